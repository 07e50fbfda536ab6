// What an open file is, in words, for the messages of the Win32 file layer (Windows build).
#pragma once

#include <windows.h>

#include <string>

namespace fw {

// Empty for a regular file on a disk; otherwise "not a regular file (a folder)",
// "(a character device)" or "(a pipe)".
std::string NotRegularReason(HANDLE h);

}  // namespace fw

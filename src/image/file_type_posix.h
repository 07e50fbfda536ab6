// What a file is, in words, for the messages of the POSIX file layer (Linux build).
#pragma once

#include <sys/types.h>

#include <string>

namespace fw {

// "a FIFO", "a character device", "a folder", ... for a stat mode that is not a regular file.
std::string FileTypeName(mode_t mode);

}  // namespace fw

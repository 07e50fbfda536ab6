// The About box ABOUTBOX (Win32).
#pragma once

#include <windows.h>

namespace fw {

// Runs the About box modally on top of `owner`; returns when the user closes it.
void RunAboutBox(HINSTANCE instance, HWND owner);

// The About box while it is open (owner of its own scanner messages), else null.
HWND AboutWindow();

}  // namespace fw

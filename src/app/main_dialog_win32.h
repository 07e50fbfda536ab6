// The main dialog MAINBOX (Win32).
#pragma once

#include <windows.h>

namespace fw {

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Enables (1) or disables (0) control `id` of the main dialog, if it exists.
void EnableControl(int id, int enable);
void DisableCommands();
void EnableForImage();

// Keeps the module instance for the resources (called once by the entry point).
void SetAppInstance(HINSTANCE instance);

}  // namespace fw

// The main dialog MAINBOX (Win32).
#pragma once

#include <windows.h>

#include <vector>

#include "app/dialog_logic.h"

namespace fw {

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Enables (1) or disables (0) control `id` of the main dialog, if it exists.
void EnableControl(int id, int enable);
void DisableCommands();

// DisableCommands for work that is no command of its own; returns the states
// the controls had, for RestoreControls to put back.
std::vector<ControlState> DisableCommandsKeepingStates();
void RestoreControls(const std::vector<ControlState>& states);

// Applies a decision to the main dialog's controls: checks, texts, enabling.
void ApplyChange(const DialogChange& change);

// Keeps the module instance for the resources (called once by the entry point).
void SetAppInstance(HINSTANCE instance);

}  // namespace fw

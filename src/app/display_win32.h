// Progress, status and busy display of the main dialog, and the timer (Win32).
#pragma once

#include <windows.h>

namespace fw {

// Paints progress bar 1006 of `window` at `percent` straight into its device context.
void ShowProgress(HWND window, int percent);

// Sets the operation line 109 and the result line 1007 from string-table entries.
void ShowStatus(HINSTANCE instance, HWND window, int operation, int result);

// Dispatches at most one pending message, then shows the wait cursor again.
void PumpMessages();

void LoadWaitCursor();
void SetBusyCursor();
void RestoreCursor();

// The one-second timer's procedure: advances the commit countdown.
void CALLBACK TimerTick(HWND, UINT, UINT_PTR, DWORD);

}  // namespace fw

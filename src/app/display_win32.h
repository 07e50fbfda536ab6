// Progress, status and busy display of the main dialog, and the timer (Win32).
#pragma once

#include <windows.h>

#include "app/display_throttle.h"
#include "core/firmware_image.h"

namespace fw {

// The display's state for the run, held by the main dialog with its other state.
struct DisplayState {
    HCURSOR waitCursor = nullptr;
    // Before any operation has run, restoring shows the standard arrow.
    HCURSOR savedCursor = nullptr;
    DisplayThrottle throttle;
};

// Paints progress bar 1006 of `window` at `percent` straight into its device context.
void ShowProgress(DisplayState& display, HWND window, int percent);

// Sets the operation line 109 and the result line 1007 from string-table
// entries; a successful Open File adds the image's sum.
void ShowStatus(HINSTANCE instance, HWND window, int operation, int result,
                const FirmwareImage& image);

// Dispatches at most one pending message, then shows the wait cursor again.
void PumpMessages(DisplayState& display);

void LoadWaitCursor(DisplayState& display);
void SetBusyCursor(DisplayState& display);
void RestoreCursor(DisplayState& display);

// The one-second timer's procedure: advances the commit countdown.
void CALLBACK TimerTick(HWND, UINT, UINT_PTR, DWORD);

}  // namespace fw

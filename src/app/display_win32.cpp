// Progress bar, status lines, message pump, wait cursor and countdown timer (Win32).
#include "app/display_win32.h"

#include <string>

#include "app/dialog_logic.h"
#include "app/shell_win32.h"
#include "core/countdown.h"
#include "res/resource.h"

namespace fw {
namespace {

// Draws the main dialog's progress bar and status lines and keeps its window responsive while a
// command runs on the same thread. ShowProgress and PumpMessages share the throttle in
// DisplayState to skip repeated work. LoadWaitCursor must run before the pump or SetBusyCursor, or
// they would set a null cursor.
constexpr COLORREF kFillColour = RGB(60, 90, 200);
constexpr COLORREF kEmptyColour = RGB(255, 255, 255);

void FillPart(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
    // At 0 or 100 percent one of the two parts is empty.
    if (right <= left) return;
    RECT part{left, top, right, bottom};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &part, brush);
    DeleteObject(brush);
}

}  // namespace

void ShowProgress(DisplayState& display, HWND window, int percent) {
    // Finding the bar alone costs a round trip to the window server under Wine.
    if (RepeatsPercent(display.throttle, window, percent)) return;
    HWND bar = GetDlgItem(window, IDC_PROGRESS);
    if (!bar) return;
    RECT client;
    GetClientRect(bar, &client);
    // Leaves a one-pixel border unpainted. A client width of 200 gives left 1, right 199 and, at
    // 50 percent, split 1 + 99 = 100.
    const int left = client.left + 1, top = client.top + 1;
    const int right = client.right - 1, bottom = client.bottom - 1;
    const int split = left + ProgressSplit(right - left, percent);
    // Neighbouring percentages can share a pixel: with 50 inner pixels, 50 and 51 percent both
    // split at 25.
    if (RepeatsSplit(display.throttle, bar, split, percent)) return;
    HDC dc = GetDC(bar);
    if (!dc) return;
    FillPart(dc, left, top, split, bottom, kFillColour);
    FillPart(dc, split, top, right, bottom, kEmptyColour);
    ReleaseDC(bar, dc);
}

void ShowStatus(HINSTANCE instance, HWND window, int operation, int result,
                const FirmwareImage& image) {
    char buffer[128];
    // A missing string clears the line instead of showing an uninitialised buffer.
    if (LoadStringA(instance, static_cast<UINT>(operation), buffer, sizeof buffer) <= 0)
        buffer[0] = '\0';
    SetDlgItemTextA(window, IDC_OPERATION, buffer);
    const std::string text = StatusResultText(operation, result, image.sumAddress, image.sumValue);
    SetDlgItemTextA(window, IDC_RESULT, text.c_str());
}

void PumpMessages(DisplayState& display) {
    // Nothing dispatched since the last look in this tick, so the cursor is still ours.
    if (PeekedThisTick(display.throttle, GetTickCount64())) return;
    MSG message;
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // The dispatched message may have changed the cursor.
    SetCursor(display.waitCursor);
}

void LoadWaitCursor(DisplayState& display) {
    display.waitCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
    display.savedCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
}

// SetCursor returns the cursor it replaces, so a second call before RestoreCursor would save the
// wait cursor itself.
void SetBusyCursor(DisplayState& display) { display.savedCursor = SetCursor(display.waitCursor); }

void RestoreCursor(DisplayState& display) { SetCursor(display.savedCursor); }

void CALLBACK TimerTick(HWND, UINT, UINT_PTR, DWORD) {
    std::string text;
    // TickCountdown comes first so that the count advances even without a main window.
    if (TickCountdown(App().countdown, text) && MainWindow())
        SetDlgItemTextA(MainWindow(), IDC_RESULT, text.c_str());
}

}  // namespace fw

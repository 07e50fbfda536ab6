// Progress bar, status lines, message pump, wait cursor and countdown timer (Win32).
#include "app/display_win32.h"

#include <string>

#include "app/dialog_logic.h"
#include "app/shell_win32.h"
#include "res/resource.h"

namespace fw {
namespace {

constexpr COLORREF kFillColour = RGB(60, 90, 200);
constexpr COLORREF kEmptyColour = RGB(255, 255, 255);

HCURSOR waitCursor = nullptr;
// Before any operation has run, restoring shows the standard arrow.
HCURSOR savedCursor = nullptr;

// The split last painted, so that per-line progress calls of a long load
// paint only when the bar would look different.
int lastSplit = -1;
HWND lastBar = nullptr;
// The percent last asked for: most per-line calls repeat it, and finding the
// bar alone costs a round trip to the window server under Wine.
int lastPercent = -1;
HWND lastWindow = nullptr;

// The tick of the last look into the queue. Under Wine every look is a round
// trip to the window server (0.05-0.1 ms), which per decoded line made a
// full-size load take seconds; one look per millisecond keeps the window as alive.
ULONGLONG lastPeekTick = 0;

void FillPart(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
    if (right <= left) return;
    RECT part{left, top, right, bottom};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &part, brush);
    DeleteObject(brush);
}

}  // namespace

void ShowProgress(HWND window, int percent) {
    if (window == lastWindow && percent == lastPercent && percent != 0 && percent != 100) return;
    lastWindow = window;
    lastPercent = percent;
    HWND bar = GetDlgItem(window, IDC_PROGRESS);
    if (!bar) return;
    RECT client;
    GetClientRect(bar, &client);
    const int left = client.left + 1, top = client.top + 1;
    const int right = client.right - 1, bottom = client.bottom - 1;
    const int split = left + ProgressSplit(right - left, percent);
    // 0 and 100 always paint: they end every command and must show even after
    // the window was repainted in between.
    if (bar == lastBar && split == lastSplit && percent != 0 && percent != 100) return;
    lastBar = bar;
    lastSplit = split;
    HDC dc = GetDC(bar);
    if (!dc) return;
    FillPart(dc, left, top, split, bottom, kFillColour);
    FillPart(dc, split, top, right, bottom, kEmptyColour);
    ReleaseDC(bar, dc);
}

void ShowStatus(HINSTANCE instance, HWND window, int operation, int result) {
    char buffer[128];
    if (LoadStringA(instance, static_cast<UINT>(operation), buffer, sizeof buffer) <= 0)
        buffer[0] = '\0';
    SetDlgItemTextA(window, IDC_OPERATION, buffer);
    const FirmwareImage& image = App().image;
    const std::string text = StatusResultText(operation, result, image.sumAddress, image.sumValue);
    SetDlgItemTextA(window, IDC_RESULT, text.c_str());
}

void PumpMessages() {
    // Nothing dispatched since the last call in this tick, so the cursor is still ours.
    const ULONGLONG tick = GetTickCount64();
    if (tick == lastPeekTick) return;
    lastPeekTick = tick;
    MSG message;
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    SetCursor(waitCursor);
}

void LoadWaitCursor() {
    waitCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
    savedCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
}

void SetBusyCursor() { savedCursor = SetCursor(waitCursor); }

void RestoreCursor() { SetCursor(savedCursor); }

void CALLBACK TimerTick(HWND, UINT, UINT_PTR, DWORD) {
    std::string text;
    if (TickCountdown(App().countdown, text) && MainWindow())
        SetDlgItemTextA(MainWindow(), IDC_RESULT, text.c_str());
}

}  // namespace fw

// The About box: opened modally from the main dialog, closed with OK or Esc (Win32).
#include "about/about_box_win32.h"

namespace fw {
namespace {

HWND aboutWindow = nullptr;

INT_PTR CALLBACK AboutBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        aboutWindow = dialog;
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, 1);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void RunAboutBox(HINSTANCE instance, HWND owner) {
    DialogBoxParamA(instance, "ABOUTBOX", owner, AboutBoxProc, 0);
    aboutWindow = nullptr;
}

HWND AboutWindow() { return aboutWindow; }

}  // namespace fw

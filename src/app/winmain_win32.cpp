// Entry point of the dialog program: the timer, the main dialog, exit code 1 (Win32).
#include <windows.h>

#include "app/display_win32.h"
#include "app/main_dialog_win32.h"
#include "app/shell_win32.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // WNASPI32.DLL is loaded by name: keep the working folder out of the
    // search so a library planted there cannot be loaded in its place.
    SetDllDirectoryW(L"");
    fw::SetAppInstance(instance);
    const UINT_PTR timerId = SetTimer(nullptr, 1, 1000, fw::TimerTick);
    if (timerId == 0) {
        MessageBoxA(nullptr, "Could not create timer!", "Cation", MB_OK | MB_ICONEXCLAMATION);
        return 1;
    }
    DialogBoxParamA(instance, "MAINBOX", nullptr, fw::MainDialogProc, 0);
    fw::App().countdown.active = 0;
    KillTimer(nullptr, timerId);
    return 1;
}

// Resting while a device request is pending, woken by any window message (Win32).
#include "app/rest_win32.h"

#include <windows.h>
#include <mmsystem.h>

namespace fw {

void RestUntilMessage(int ms) {
    if (ms <= 0) return;
    timeBeginPeriod(1);
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(ms), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    timeEndPeriod(1);
}

}  // namespace fw

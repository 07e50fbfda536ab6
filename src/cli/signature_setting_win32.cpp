// [Security] RequireSignature from ZTFWLD.INI, the dialog's settings file (Win32).
#include <windows.h>

#include "cli/signature_gate.h"
#include "core/settings.h"

namespace fw {

bool RequireSignatureSetting() {
    char value[16] = {};
    GetPrivateProfileStringA(kSecuritySection, kRequireSignatureKey, "OFF", value, sizeof value, kSettingsFileName);
    return SettingIsOn(value);
}

}  // namespace fw

// Open File's signature check and the About box's signer line, only when ZTFWLD.INI asks (Win32).
#include "app/signed_open_win32.h"

#include "core/string_table.h"
#include "image/signature.h"
#include "res/resource.h"

namespace fw {

bool SignatureRequiredBySettings(Settings& settings) {
    return SettingIsOn(settings.Read(kSecuritySection, kRequireSignatureKey, "OFF", 16));
}

int CheckLoadedFileSignature(AppState& app, Host& host, const std::string& path, const std::vector<uint8_t>& text) {
    app.imageSigner.clear();
    std::string error;
    const std::vector<TrustedCert> trusted = ReadTrustedCerts({{}, DefaultTrustFolders()}, error);
    const SignatureCheck check = CheckSignature(text, path, FindSignatureFile(path, ""), trusted);
    if (!SignatureRefuses(check, true)) {
        app.imageSigner = check.signer.subject;
        return 1;
    }
    host.ShowWarning((LoadText(kStrNotSignedByTrusted) + "\n" + check.reason).c_str(), "File_Open Error");
    // Refused as a load that failed: no image, so Transfer File stays unavailable.
    app.image.loaded = LoadState::Failed;
    app.image.bytes.clear();
    app.image.bytes.shrink_to_fit();
    return 0;
}

void ShowSignerInAboutBox(HWND dialog, const AppState& app, Settings& settings) {
    if (!SignatureRequiredBySettings(settings)) return;
    HWND line = GetDlgItem(dialog, IDC_ABOUT_SIGNER);
    if (!line) return;
    RECT grow = {0, 0, 0, 26};  // dialog units: the line's height and a margin
    MapDialogRect(dialog, &grow);
    RECT box;
    GetWindowRect(dialog, &box);
    SetWindowPos(dialog, nullptr, 0, 0, box.right - box.left, box.bottom - box.top + grow.bottom,
                 SWP_NOMOVE | SWP_NOZORDER);
    const std::string signer = app.imageSigner.empty() ? LoadText(kStrNone) : app.imageSigner;
    SetWindowTextA(line, (LoadText(kStrSignedBy) + " " + signer).c_str());
    ShowWindow(line, SW_SHOW);
}

}  // namespace fw

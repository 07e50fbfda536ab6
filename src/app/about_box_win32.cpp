// The About box: shows the program's version, the loaded file and what the scanner says (Win32).
#include "app/about_box_win32.h"

#include <string>
#include <vector>

#include "about/scanner_info.h"
#include "app/links_win32.h"
#include "app/main_dialog_win32.h"
#include "app/shell_win32.h"
#include "app/signed_open_win32.h"
#include "scsi/scanner_discovery.h"

namespace fw {
namespace {

HWND aboutWindow = nullptr;

// Everything is asked before the box first shows, so it appears complete. The
// questions pump messages, and a click on the main dialog dispatched then
// would start its command on the same link: its commands are off meanwhile
// and come back as they were before the box shows.
void FillAboutBox(HWND dialog) {
    AppState& app = App();
    const std::string port = ChosenPortName();
    const std::vector<ControlState> commands = DisableCommandsKeepingStates();
    const AboutTexts texts = GatherAboutTexts(app.image, app.options, DialogScsiLink(),
                                              DialogSerialLink(), port.c_str());
    ReleaseDialogDevice();
    RestoreControls(commands);
    for (const ControlText& control : AboutControlTexts(texts))
        SetDlgItemTextA(dialog, control.id, control.text.c_str());
    ShowSignerInAboutBox(dialog, app, ProfileSettings());
}

INT_PTR CALLBACK AboutBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        // Set first: the scanner search owns its messages by this window.
        aboutWindow = dialog;
        FillAboutBox(dialog);
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        // The next SCSI command loads the manager afresh, whichever link was asked.
        ReleaseAspi(DialogScsiLink());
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

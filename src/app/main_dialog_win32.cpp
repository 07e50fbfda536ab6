// The main dialog: initial state, enabling rules, choices and commands (Win32).
#include "app/main_dialog_win32.h"

#include <vector>

#include "app/about_box_win32.h"
#include "app/commands_win32.h"
#include "app/dialog_logic.h"
#include "app/display_win32.h"
#include "app/shell_win32.h"
#include "core/string_table.h"
#include "res/resource.h"

namespace fw {
namespace {

HINSTANCE appInstance = nullptr;
HWND mainWindow = nullptr;
HHOOK keyHook = nullptr;

AppState& State() {
    static AppState state;
    return state;
}

class DialogHostImpl : public Host {
public:
    void ShowWarning(const char* text, const char* caption, Owner owner,
                     bool taskModal) override {
        HWND window = owner == Owner::MainDialog ? mainWindow
                      : owner == Owner::AboutBox ? AboutWindow()
                                                 : nullptr;
        UINT style = MB_OK | MB_ICONEXCLAMATION | (taskModal ? MB_TASKMODAL : 0u);
        MessageBoxA(window, text, caption, style);
    }
    void ShowProgress(int percent) override { fw::ShowProgress(mainWindow, percent); }
    void PumpMessages() override { fw::PumpMessages(); }
    void SetBusyCursor() override { fw::SetBusyCursor(); }
    void RestoreCursor() override { fw::RestoreCursor(); }
};

void Apply(const std::vector<ControlState>& rule) {
    for (const ControlState& step : rule) EnableControl(step.id, step.enable ? 1 : 0);
}

bool IsChecked(int id) { return IsDlgButtonChecked(mainWindow, id) == BST_CHECKED; }

// Alt+O gives the hidden option command. The dialog manager skips the
// mnemonic of a hidden button, so the key is caught before it gets there,
// and only while the dialog is idle (Open File enabled).
LRESULT CALLBACK CatchOptionKey(int code, WPARAM wParam, LPARAM lParam) {
    auto* message = reinterpret_cast<MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && mainWindow &&
        message->message == WM_SYSKEYDOWN && message->wParam == 'O' &&
        (message->hwnd == mainWindow || IsChild(mainWindow, message->hwnd)) &&
        IsWindowEnabled(GetDlgItem(mainWindow, IDC_OPEN_FILE))) {
        message->message = WM_NULL;
        PostMessageA(mainWindow, WM_COMMAND, MAKEWPARAM(IDC_OPTION, BN_CLICKED), 0);
    }
    return CallNextHookEx(keyHook, code, wParam, lParam);
}

void InitDialog(HWND dialog) {
    SetDlgItemTextA(dialog, IDC_FILE_NAME, "");
    SetDlgItemTextA(dialog, IDC_RESULT, "");
    AppState& app = State();
    CheckDlgButton(dialog, IDC_USE_SCSI, BST_CHECKED);
    CheckDlgButton(dialog, IDC_USE_SERIAL, BST_UNCHECKED);
    app.options.useSerial = 0;
    app.image.kind = 0;
    CheckDlgButton(dialog, IDC_PRE, BST_CHECKED);
    CheckDlgButton(dialog, IDC_POST, BST_UNCHECKED);
    app.options.postImprinter = 0;
    LoadWaitCursor();
    const std::string sw = ProfileSettings().Read("Option", "SW", "OFF", 32);
    SendDlgItemMessageA(dialog, IDC_PORT_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("COM1"));
    SendDlgItemMessageA(dialog, IDC_PORT_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("COM2"));
    SendDlgItemMessageA(dialog, IDC_PORT_LIST, CB_SETCURSEL, 0, 0);
    app.options.optionMode = sw == "ON" ? 1 : 0;
    Apply(InitialDisabledControls());
    if (!keyHook) keyHook = SetWindowsHookExA(WH_GETMESSAGE, CatchOptionKey, nullptr, GetCurrentThreadId());
}

void OptionCommand() {
    AppState& app = State();
    app.options.optionMode = 1;
    if (app.image.loaded == 1) EnableControl(IDC_WRITE_FILE, 1);
    char text[32];
    if (LoadStringA(appInstance, kStrOptionOn, text, sizeof text) <= 0) text[0] = '\0';
    SetDlgItemTextA(mainWindow, IDC_OPTION_INDICATOR, text);
}

void CancelCommand(HWND dialog) {
    ReleaseAspiLibrary();
    State().image.Release();
    if (keyHook) {
        UnhookWindowsHookEx(keyHook);
        keyHook = nullptr;
    }
    EndDialog(dialog, 1);
}

void InterfaceChoice(int id) {
    if (!IsChecked(id)) return;
    const bool serial = id == IDC_USE_SERIAL;
    CheckDlgButton(mainWindow, serial ? IDC_USE_SCSI : IDC_USE_SERIAL, BST_UNCHECKED);
    State().options.useSerial = serial ? 1 : 0;
    EnableControl(IDC_PORT_LIST, serial ? 1 : 0);
}

void ImprinterChoice(int id) {
    if (!IsChecked(id)) return;
    const bool post = id == IDC_POST;
    CheckDlgButton(mainWindow, post ? IDC_PRE : IDC_POST, BST_UNCHECKED);
    State().options.postImprinter = post ? 1 : 0;
}

}  // namespace

HINSTANCE AppInstance() { return appInstance; }
HWND MainWindow() { return mainWindow; }
AppState& App() { return State(); }

Host& DialogHost() {
    static DialogHostImpl host;
    return host;
}

std::string ResourceString(int id, size_t bufferSize) {
    std::vector<char> buffer(bufferSize + 1, '\0');
    if (LoadStringA(appInstance, static_cast<UINT>(id), buffer.data(), static_cast<int>(bufferSize)) <= 0)
        return {};
    return buffer.data();
}

void SetAppInstance(HINSTANCE instance) { appInstance = instance; }

void EnableControl(int id, int enable) {
    if (HWND control = GetDlgItem(mainWindow, id)) EnableWindow(control, enable ? TRUE : FALSE);
}

void DisableCommands() { Apply(DisableCommandsRule()); }

void EnableForImage() {
    AppState& app = State();
    // An image that does not offer the serial link sets the choice back to SCSI.
    if (!OffersSerial(app.image.kind) && app.options.useSerial == 1) {
        CheckDlgButton(mainWindow, IDC_USE_SCSI, BST_CHECKED);
        CheckDlgButton(mainWindow, IDC_USE_SERIAL, BST_UNCHECKED);
        app.options.useSerial = 0;
        EnableControl(IDC_PORT_LIST, 0);
    }
    Apply(EnableForImageRule(app.image.kind, app.options));
}

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    mainWindow = dialog;
    if (message == WM_INITDIALOG) {
        InitDialog(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    const int id = LOWORD(wParam);
    switch (id) {
    case IDC_OPEN_FILE: OpenFileCommand(); return TRUE;
    case IDC_WRITE_FILE: WriteFileCommand(); return TRUE;
    case IDC_TRANSFER_FILE: TransferFileCommand(); return TRUE;
    case IDC_ABOUT: RunAboutBox(appInstance, dialog); return TRUE;
    case IDC_USE_SCSI:
    case IDC_USE_SERIAL: InterfaceChoice(id); return TRUE;
    case IDC_PRE:
    case IDC_POST: ImprinterChoice(id); return TRUE;
    case IDC_OPTION: OptionCommand(); return TRUE;
    case IDC_CANCEL:
        // The close box and Escape arrive as this command even while Cancel
        // is disabled; a running command must not be left that way.
        if (IsWindowEnabled(GetDlgItem(dialog, IDC_CANCEL))) CancelCommand(dialog);
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace fw

// The main dialog: initial state, enabling rules, choices and commands (Win32).
#include "app/main_dialog_win32.h"

#include <string>
#include <vector>

#include "app/about_box_win32.h"
#include "app/commands_win32.h"
#include "app/display_win32.h"
#include "serial/machine_ports_win32.h"
#include "app/port_list.h"
#include "app/rest_win32.h"
#include "app/shell_win32.h"
#include "res/resource.h"

namespace fw {
namespace {

// What the dialog program keeps for its run, in one place.
struct DialogShell {
    HINSTANCE instance = nullptr;
    HWND window = nullptr;
    HHOOK keyHook = nullptr;
    AppState app;
    DisplayState display;
};

DialogShell& Shell() {
    static DialogShell shell;
    return shell;
}

class DialogHostImpl : public Host {
public:
    void ShowWarning(const char* text, const char* caption, Owner owner,
                     bool taskModal) override {
        HWND window = owner == Owner::MainDialog ? Shell().window
                      : owner == Owner::AboutBox ? AboutWindow()
                                                 : nullptr;
        UINT style = MB_OK | MB_ICONEXCLAMATION | (taskModal ? MB_TASKMODAL : 0u);
        MessageBoxA(window, text, caption, style);
    }
    void ShowProgress(int percent) override {
        fw::ShowProgress(Shell().display, Shell().window, percent);
    }
    void PumpMessages() override { fw::PumpMessages(Shell().display); }
    void RestWhilePending(int ms) override { RestUntilMessage(ms); }
    void SetBusyCursor() override { fw::SetBusyCursor(Shell().display); }
    void RestoreCursor() override { fw::RestoreCursor(Shell().display); }
};

void Apply(const std::vector<ControlState>& rule) {
    for (const ControlState& step : rule) EnableControl(step.id, step.enable ? 1 : 0);
}

bool IsCommandButton(int id) {
    return id == IDC_OPEN_FILE || id == IDC_WRITE_FILE || id == IDC_TRANSFER_FILE || id == IDC_ABOUT;
}

bool IsChecked(int id) { return IsDlgButtonChecked(Shell().window, id) == BST_CHECKED; }

// Alt+O gives the hidden option command. The dialog manager skips the
// mnemonic of a hidden button, so the key is caught before it gets there,
// and only while the dialog is idle (Open File enabled).
LRESULT CALLBACK CatchOptionKey(int code, WPARAM wParam, LPARAM lParam) {
    auto* message = reinterpret_cast<MSG*>(lParam);
    HWND window = Shell().window;
    if (code == HC_ACTION && wParam == PM_REMOVE && window &&
        message->message == WM_SYSKEYDOWN && message->wParam == 'O' &&
        (message->hwnd == window || IsChild(window, message->hwnd)) &&
        IsWindowEnabled(GetDlgItem(window, IDC_OPEN_FILE))) {
        message->message = WM_NULL;
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_OPTION, BN_CLICKED), 0);
    }
    return CallNextHookEx(Shell().keyHook, code, wParam, lParam);
}

// COM1 and COM2 go in as entries 0 and 1 and entry 0 is selected; the
// machine's other ports follow. The list sorts what it is given to add, so
// those are inserted at its end, where their numeric order stays.
void FillPortList(HWND dialog) {
    const std::vector<std::string> entries = PortListEntries(MachineSerialPorts());
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto text = reinterpret_cast<LPARAM>(entries[i].c_str());
        if (i < 2)
            SendDlgItemMessageA(dialog, IDC_PORT_LIST, CB_ADDSTRING, 0, text);
        else
            SendDlgItemMessageA(dialog, IDC_PORT_LIST, CB_INSERTSTRING, static_cast<WPARAM>(-1), text);
    }
    SendDlgItemMessageA(dialog, IDC_PORT_LIST, CB_SETCURSEL, 0, 0);
}

void InitDialog(HWND dialog) {
    DialogShell& shell = Shell();
    const DialogChange change = InitialiseDialog(shell.app, ProfileSettings());
    LoadWaitCursor(shell.display);
    FillPortList(dialog);
    ApplyChange(change);
    if (!shell.keyHook)
        shell.keyHook = SetWindowsHookExA(WH_GETMESSAGE, CatchOptionKey, nullptr, GetCurrentThreadId());
}

void CancelCommand(HWND dialog) {
    DialogShell& shell = Shell();
    ReleaseAspiLibrary();
    shell.app.image.Release();
    if (shell.keyHook) {
        UnhookWindowsHookEx(shell.keyHook);
        shell.keyHook = nullptr;
    }
    EndDialog(dialog, 1);
}

}  // namespace

HINSTANCE AppInstance() { return Shell().instance; }
HWND MainWindow() { return Shell().window; }
AppState& App() { return Shell().app; }

Host& DialogHost() {
    static DialogHostImpl host;
    return host;
}

void SetAppInstance(HINSTANCE instance) { Shell().instance = instance; }

void EnableControl(int id, int enable) {
    if (HWND control = GetDlgItem(Shell().window, id)) EnableWindow(control, enable ? TRUE : FALSE);
}

void DisableCommands() { Apply(DisableCommandsRule()); }

std::vector<ControlState> DisableCommandsKeepingStates() {
    std::vector<ControlState> states = DisableCommandsRule();
    for (ControlState& state : states) {
        HWND control = GetDlgItem(Shell().window, state.id);
        state.enable = control && IsWindowEnabled(control);
    }
    DisableCommands();
    return states;
}

void RestoreControls(const std::vector<ControlState>& states) { Apply(states); }

void ApplyChange(const DialogChange& change) {
    HWND window = Shell().window;
    for (const ButtonCheck& check : change.checks)
        CheckDlgButton(window, check.id, check.checked ? BST_CHECKED : BST_UNCHECKED);
    for (const DialogText& text : change.texts) SetDlgItemTextA(window, text.id, text.text.c_str());
    Apply(change.enables);
}

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    DialogShell& shell = Shell();
    shell.window = dialog;
    if (message == WM_INITDIALOG) {
        InitDialog(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    const int id = LOWORD(wParam);
    // A click that reaches a disabled command button (a click message sent to
    // it, which the pump of a running command dispatches) starts nothing.
    if (IsCommandButton(id) && !IsWindowEnabled(GetDlgItem(dialog, id))) return TRUE;
    switch (id) {
    case IDC_OPEN_FILE: OpenFileCommand(); return TRUE;
    case IDC_WRITE_FILE: WriteFileCommand(); return TRUE;
    case IDC_TRANSFER_FILE: TransferFileCommand(); return TRUE;
    case IDC_ABOUT: RunAboutBox(shell.instance, dialog); return TRUE;
    case IDC_USE_SCSI:
    case IDC_USE_SERIAL: ApplyChange(InterfaceChoice(id, IsChecked(id), shell.app.options)); return TRUE;
    case IDC_PRE:
    case IDC_POST: ApplyChange(ImprinterChoice(id, IsChecked(id), shell.app.options)); return TRUE;
    case IDC_OPTION: ApplyChange(OptionCommand(shell.app)); return TRUE;
    case IDC_CANCEL:
        // The close box and Escape arrive as this command even while Cancel
        // is disabled; a running command must not be left that way.
        if (IsWindowEnabled(GetDlgItem(dialog, IDC_CANCEL))) CancelCommand(dialog);
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace fw

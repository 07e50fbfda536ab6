// The Open File, Write File and Transfer File commands of the main dialog (Win32).
#include "app/commands_win32.h"

#include "app/command_outcome.h"
#include "app/display_win32.h"
#include "app/file_commands.h"
#include "app/links_win32.h"
#include "app/main_dialog_win32.h"
#include "app/port_list.h"
#include "app/shell_win32.h"
#include "core/device_lock.h"
#include "core/string_table.h"
#include "res/resource.h"
#include "scsi/manager_choice_win32.h"
#include "scsi/scanner_discovery.h"
#include "scsi/scanner_lock.h"
#include "scsi/scsi_download.h"
#include "serial/port_lock.h"
#include "serial/port_win32.h"
#include "serial/serial_download.h"

namespace fw {
namespace {

void ShowProcessing(int operation) {
    ShowStatus(AppInstance(), MainWindow(), operation, kStrProcessing, App().image);
}

// What every command ends with: its outcome in the status lines, the controls
// enabled again, the bar at rest.
void EndCommand(const CommandEnd& end) {
    ReleaseDialogDevice();
    ShowStatus(AppInstance(), MainWindow(), end.operation, end.result, App().image);
    if (end.releaseAspi) ReleaseAspi(DialogScsiLink());
    ApplyChange(end.change);
    DialogHost().ShowProgress(0);
}

// The whole text of a control of the main dialog.
std::string DialogItemText(int id) {
    HWND control = GetDlgItem(MainWindow(), id);
    const int length = control ? GetWindowTextLengthA(control) : 0;
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    const int copied = GetWindowTextA(control, text.data(), length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

// The scanner or port the dialog talks to, held from when it is found (or
// opened) to the end of the command: a command-line run on the same device is
// refused meanwhile, and the dialog shows "Scanner is busy." while one runs.
DeviceLock& DialogDevice() {
    static DeviceLock lock;
    return lock;
}

}  // namespace

ScsiLink& DialogScsiLink() {
    static std::unique_ptr<AspiLoader> loader = MakeWindowsAspiLoader();
    static ScsiLink link(*loader, DialogHost());
    link.claimScanner = [](ScsiTarget found) {
        std::string heldBy;
        return LockScsiScanner({}, found, {}, DialogDevice(), heldBy);
    };
    return link;
}

SerialLink& DialogSerialLink() {
    static Win32SerialPort port;
    static SerialLink link;
    link.port = &port;
    link.host = &DialogHost();
    link.claimPort = [](const char* portName) {
        std::string heldBy;
        return LockSerialPort(portName, DialogDevice(), heldBy);
    };
    return link;
}

void ReleaseDialogDevice() { DialogDevice().Release(); }

std::string ChosenPortName() {
    HWND list = GetDlgItem(MainWindow(), IDC_PORT_LIST);
    const int selection = static_cast<int>(SendMessageA(list, CB_GETCURSEL, 0, 0));
    const int count = static_cast<int>(SendMessageA(list, CB_GETCOUNT, 0, 0));
    const WPARAM entry = static_cast<WPARAM>(PortEntryToOpen(selection, count));
    const LRESULT length = SendMessageA(list, CB_GETLBTEXTLEN, entry, 0);
    if (length <= 0) return {};
    std::string name(static_cast<size_t>(length) + 1, '\0');
    SendMessageA(list, CB_GETLBTEXT, entry, reinterpret_cast<LPARAM>(name.data()));
    name.resize(static_cast<size_t>(length));
    return name;
}

void OpenFileCommand() {
    DisableCommands();
    AppState& app = App();
    const OpenFileStart start = KeepForCancel(app.image.loaded, DialogItemText(IDC_FILE_NAME));
    SetDlgItemTextA(MainWindow(), IDC_FILE_NAME, "");
    ShowProcessing(kStrOpenFile);
    const int returned = OpenFirmwareFile();
    EndCommand(FinishOpenFile(start, returned, app));
}

void WriteFileCommand() {
    DisableCommands();
    ShowProcessing(kStrWriteFile);
    WriteResult writeResult = WriteResult::Failed;
    const int returned = WriteSumFile(&writeResult);
    EndCommand(FinishWriteFile(returned, writeResult, App()));
}

void TransferFileCommand() {
    DisableCommands();
    ShowProcessing(kStrTransFile);
    AppState& app = App();
    const bool serial = app.options.useSerial == TransferLink::Serial;
    int returned = 0;
    if (serial) {
        const std::string port = ChosenPortName();
        returned = SerialDownload(DialogSerialLink(), app.image, port.c_str());
    } else {
        returned = DownloadScsi(DialogScsiLink(), app);
    }
    EndCommand(FinishTransferFile(serial, returned, app));
}

void ReleaseAspiLibrary() { ReleaseAspi(DialogScsiLink()); }

}  // namespace fw

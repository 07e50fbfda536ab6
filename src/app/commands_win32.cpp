// The Open File, Write File and Transfer File commands of the main dialog (Win32).
#include "app/commands_win32.h"

#include "app/display_win32.h"
#include "app/file_commands.h"
#include "app/links_win32.h"
#include "app/main_dialog_win32.h"
#include "app/shell_win32.h"
#include "core/string_table.h"
#include "res/resource.h"
#include "scsi/aspi_loader_win32.h"
#include "scsi/scanner_discovery.h"
#include "scsi/scsi_download.h"
#include "serial/port_win32.h"
#include "serial/serial_download.h"

namespace fw {
namespace {


void Status(int operation, int result) { ShowStatus(AppInstance(), MainWindow(), operation, result); }

// What every command ends with: the commands enabled again, the bar at rest.
void EndCommand() {
    EnableControl(IDC_OPEN_FILE, 1);
    EnableControl(IDC_ABOUT, 1);
    EnableControl(IDC_CANCEL, 1);
    ShowProgress(MainWindow(), 0);
}

void EnableLoaded() {
    EnableControl(IDC_TRANSFER_FILE, 1);
    EnableForImage();
}

}  // namespace

ScsiLink& DialogScsiLink() {
    static Wnaspi32Loader loader;
    static ScsiLink link(loader, DialogHost());
    return link;
}

SerialLink& DialogSerialLink() {
    static Win32SerialPort port;
    static SerialLink link;
    link.port = &port;
    link.host = &DialogHost();
    return link;
}

std::string ChosenPortName() {
    HWND list = GetDlgItem(MainWindow(), IDC_PORT_LIST);
    const int selection = static_cast<int>(SendMessageA(list, CB_GETCURSEL, 0, 0));
    const WPARAM entry = static_cast<WPARAM>(PortEntryToOpen(selection));
    const LRESULT length = SendMessageA(list, CB_GETLBTEXTLEN, entry, 0);
    if (length <= 0) return {};
    std::string name(static_cast<size_t>(length) + 1, '\0');
    SendMessageA(list, CB_GETLBTEXT, entry, reinterpret_cast<LPARAM>(name.data()));
    name.resize(static_cast<size_t>(length));
    return name;
}

void OpenFileCommand() {
    DisableCommands();
    FirmwareImage& image = App().image;
    const int previousLoaded = image.loaded;
    char savedFileName[32] = {};
    GetDlgItemTextA(MainWindow(), IDC_FILE_NAME, savedFileName, sizeof savedFileName);
    SetDlgItemTextA(MainWindow(), IDC_FILE_NAME, "");
    Status(kStrOpenFile, kStrProcessing);
    const int result = OpenFirmwareFile();
    if (result == 1 && image.loaded == 1) {
        Status(kStrOpenFile, kStrCompleted);
        EnableLoaded();
    } else if (image.loaded == 2) {
        // A cancelled dialog leaves the earlier image standing.
        if (previousLoaded == 1) {
            image.loaded = 1;
            SetDlgItemTextA(MainWindow(), IDC_FILE_NAME, savedFileName);
            EnableLoaded();
        }
        Status(kStrOpenFile, kStrCanceled);
    } else {
        Status(kStrOpenFile, kStrFailed);
    }
    EndCommand();
}

void WriteFileCommand() {
    DisableCommands();
    Status(kStrWriteFile, kStrProcessing);
    int writeResult = 0;
    const int result = WriteSumFile(&writeResult);
    Status(kStrWriteFile, result == 1 && writeResult == 1 ? kStrCompleted
                            : writeResult == 2             ? kStrCanceled
                                                           : kStrFailed);
    EnableControl(IDC_TRANSFER_FILE, 1);
    EnableForImage();
    EndCommand();
}

void TransferFileCommand() {
    DisableCommands();
    Status(kStrTransFile, kStrProcessing);
    AppState& app = App();
    if (app.options.useSerial == 0) {
        if (DownloadScsi(DialogScsiLink(), app) == 1) {
            Status(kStrTransFile, kStrCompleted);
        } else {
            Status(kStrTransFile, kStrFailed);
            // The next SCSI use loads the manager afresh.
            ReleaseAspi(DialogScsiLink());
        }
    } else {
        const std::string port = ChosenPortName();
        const int result = SerialDownload(DialogSerialLink(), app.image, port.c_str());
        Status(kStrTransFile, result == 1 ? kStrCompleted : kStrFailed);
    }
    EnableControl(IDC_TRANSFER_FILE, 1);
    EnableForImage();
    EndCommand();
}

void ReleaseAspiLibrary() { ReleaseAspi(DialogScsiLink()); }

}  // namespace fw

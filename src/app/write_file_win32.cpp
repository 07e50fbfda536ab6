// The Write File command's Save dialog and .sum file, on the dialog program's shell (Windows build).
#include <windows.h>
#include <commdlg.h>

#include <cstring>

#include "app/shell_win32.h"
#include "app/file_commands.h"
#include "app/file_dialogs.h"
#include "image/file_io.h"
#include "image/file_settings.h"
#include "image/sum_file.h"

namespace fw {

int WriteSumFile(int* writeResult) {
    Host& host = DialogHost();
    Settings& settings = ProfileSettings();
    *writeResult = 0;

    const DialogStart start = ReadDialogStart(settings, SystemDirectory());
    char path[256] = {};
    std::strncpy(path, ProposedSumName(start.name).c_str(), sizeof path - 1);

    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = MainWindow();
    ofn.lpstrFilter = "Sum Files(*.sum)\0*.sum\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.lpstrInitialDir = start.folder.c_str();
    ofn.Flags = OFN_OVERWRITEPROMPT;  // 2, and no default extension: a name is used as typed
    if (!::GetSaveFileNameA(&ofn)) return SaveDialogGaveNoFile(::CommDlgExtendedError(), host, writeResult);
    if (!SaveSumFile(App().image, host, settings, path)) return 0;
    *writeResult = 1;
    return 1;
}

}  // namespace fw

// The Write File command's Save dialog and .sum file, on the dialog program's shell (Windows build).
#include <windows.h>
#include <commdlg.h>

#include <cstring>

#include "app/shell_win32.h"
#include "app/file_commands.h"
#include "app/file_dialog_block_win32.h"
#include "app/file_dialogs.h"
#include "image/file_io.h"
#include "image/file_settings.h"
#include "image/sum_file.h"

namespace fw {

int WriteSumFile(WriteResult* writeResult) {
    Host& host = DialogHost();
    Settings& settings = ProfileSettings();
    *writeResult = WriteResult::Failed;

    const DialogStart start = ReadDialogStart(settings, SystemDirectory());
    char path[256] = {};
    std::strncpy(path, ProposedSumName(start.name).c_str(), sizeof path - 1);

    // OFN_OVERWRITEPROMPT (2) alone, and no default extension: a name is used as typed.
    OPENFILENAMEA ofn = FileDialogBlock("Sum Files(*.sum)\0*.sum\0", path, sizeof path, start.folder.c_str(),
                                        OFN_OVERWRITEPROMPT);
    if (!::GetSaveFileNameA(&ofn)) return SaveDialogGaveNoFile(::CommDlgExtendedError(), host, writeResult);
    if (!SaveSumFile(App().image, host, settings, path)) return 0;
    *writeResult = WriteResult::Written;
    return 1;
}

}  // namespace fw

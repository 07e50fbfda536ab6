// What a file dialog that closed without a file means (all platforms).
#include "app/file_dialogs.h"

namespace fw {

int OpenDialogGaveNoFile(unsigned long extendedError, FirmwareImage& image, Host& host) {
    if (extendedError != 0) {
        image.loaded = LoadState::Failed;
        host.ShowWarning("File Open failed!!", "File_Open Error");
        return 0;
    }
    image.loaded = LoadState::Cancelled;
    return 0;
}

int SaveDialogGaveNoFile(unsigned long extendedError, Host& host, WriteResult* writeResult) {
    if (extendedError != 0) {
        *writeResult = WriteResult::Failed;
        host.ShowWarning("File write failed!!", "File_Write Error");
        return 0;
    }
    *writeResult = WriteResult::Cancelled;
    return 1;
}

}  // namespace fw

// The common file dialog's request block as Open File and Write File fill it (Win32).
#include "app/file_dialog_block_win32.h"

#include "app/shell_win32.h"

namespace fw {

OPENFILENAMEA FileDialogBlock(const char* filter, char* path, DWORD pathSize, const char* folder, DWORD flags) {
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = MainWindow();
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path;
    ofn.nMaxFile = pathSize;
    ofn.lpstrInitialDir = folder;
    ofn.Flags = flags;
    return ofn;
}

}  // namespace fw

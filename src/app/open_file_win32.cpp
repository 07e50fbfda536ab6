// The Open File command's Open dialog and load, on the dialog program's shell (Windows build).
#include <windows.h>
#include <commdlg.h>

#include <cstring>
#include <vector>

#include "app/shell_win32.h"
#include "app/file_commands.h"
#include "app/file_dialog_block_win32.h"
#include "app/file_dialogs.h"
#include "app/signed_open_win32.h"
#include "image/file_io.h"
#include "image/file_settings.h"
#include "image/load_firmware.h"

namespace fw {
namespace {

constexpr int kFileNameControl = 1008;
constexpr DWORD kOpenOptions = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;  // 0x1800, nothing else

}  // namespace

int OpenFirmwareFile() {
    FirmwareImage& image = App().image;
    Host& host = DialogHost();
    Settings& settings = ProfileSettings();
    image.loaded = LoadState::Failed;

    const DialogStart start = ReadDialogStart(settings, SystemDirectory());
    char path[256] = {};
    std::strncpy(path, start.name.c_str(), sizeof path - 1);

    OPENFILENAMEA ofn = FileDialogBlock("Sum Files(*.sum)\0*.sum\0Sform Files(*.mot)\0*.mot\0", path,
                                        sizeof path, start.folder.c_str(), kOpenOptions);
    if (!::GetOpenFileNameA(&ofn)) return OpenDialogGaveNoFile(::CommDlgExtendedError(), image, host);
    App().imageSigner.clear();
    // Only when ZTFWLD.INI asks is the file kept whole and its signature checked.
    const bool signatureRequired = SignatureRequiredBySettings(settings);
    std::vector<uint8_t> text;
    const int loaded = LoadFirmwareFile(
        image, host, settings, path,
        [](const std::string& name) { ::SetDlgItemTextA(MainWindow(), kFileNameControl, name.c_str()); }, nullptr,
        FileReading::WholeFile, signatureRequired ? &text : nullptr);
    if (loaded != 1 || !signatureRequired) return loaded;
    return CheckLoadedFileSignature(App(), host, path, text);
}

}  // namespace fw

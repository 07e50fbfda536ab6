// Whether the process's standard output is a given file: volume serial number and file index (Windows build).
#include <windows.h>

#include "cli/standard_output.h"

namespace fw {

bool StandardOutputIsFile(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION out{}, file{};
    HANDLE stdOut = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (stdOut == nullptr || stdOut == INVALID_HANDLE_VALUE || ::GetFileType(stdOut) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(stdOut, &out))
        return false;
    // No access asked for: enough to read the file's identity, and never blocked by a sharing mode.
    HANDLE h = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool known = ::GetFileInformationByHandle(h, &file) != 0;
    ::CloseHandle(h);
    return known && out.dwVolumeSerialNumber == file.dwVolumeSerialNumber &&
           out.nFileIndexHigh == file.nFileIndexHigh && out.nFileIndexLow == file.nFileIndexLow;
}

}  // namespace fw

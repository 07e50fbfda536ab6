// The one way an output file is written, with the Win32 file functions (Windows build).
#include <windows.h>

#include "core/interrupt.h"
#include "image/file_io.h"
#include "image/file_type_win32.h"
#include "image/output_file.h"

namespace fw {
namespace {

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Writes everything in pieces a DWORD can count.
bool WriteAll(HANDLE h, const uint8_t* data, size_t size) {
    while (size > 0) {
        const DWORD piece = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(h, data, piece, &written, nullptr)) return false;
        if (written == 0) {
            ::SetLastError(ERROR_DISK_FULL);
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// An existing file opened only to look at it (links followed); none when missing.
HANDLE OpenToLook(const std::string& path) {
    return ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool Missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

bool OutputFile::CreateBeside(const std::string& target, const std::string& input, TargetName name) {
    std::string final = target;
    bool exists = false;
    DWORD keptAttributes = 0;
    HANDLE look = OpenToLook(target);
    if (look == INVALID_HANDLE_VALUE) {
        if (!Missing(::GetLastError())) return Fail(SystemErrorText());
    } else {
        exists = true;
        const std::string why = NotRegularReason(look);
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = ::GetFileInformationByHandle(look, &info) != 0;
        if (known)
            keptAttributes = info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                      FILE_ATTRIBUTE_ARCHIVE |
                                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        // A link's own name stays for the image dump; the user's link leads to its target.
        const DWORD attributes = ::GetFileAttributesA(target.c_str());
        if (name == TargetName::Users && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            char resolved[MAX_PATH + 8] = {};
            const DWORD n = ::GetFinalPathNameByHandleA(look, resolved, sizeof resolved,
                                                        FILE_NAME_NORMALIZED);
            if (n > 0 && n < sizeof resolved) final = resolved;
        }
        ::CloseHandle(look);
        if (!why.empty()) return Fail(why + ", so it is not replaced");
        if (!input.empty() && known) {
            HANDLE in = OpenToLook(input);
            BY_HANDLE_FILE_INFORMATION inInfo{};
            const bool same = in != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(in, &inInfo) &&
                              inInfo.dwVolumeSerialNumber == info.dwVolumeSerialNumber &&
                              inInfo.nFileIndexHigh == info.nFileIndexHigh &&
                              inInfo.nFileIndexLow == info.nFileIndexLow;
            if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
            if (same) return Fail("the same file as the input " + input + ", so it is not replaced");
        }
    }

    char temp[MAX_PATH + 1] = {};
    // Unique number 0: the system picks a free name and creates the file exclusively.
    if (::GetTempFileNameA(FolderOf(final).c_str(), "fwo", 0, temp) == 0) return Fail(SystemErrorText());
    tempPath_ = temp;
    HANDLE h = ::CreateFileA(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail(SystemErrorText());
    handle_ = reinterpret_cast<intptr_t>(h);
    target_ = final;
    replaces_ = exists && name == TargetName::Users;
    attributes_ = replaces_ ? keptAttributes : 0;
    return true;
}

bool OutputFile::Write(const uint8_t* data, size_t size) {
    if (handle_ == -1) return false;
    if (InterruptRequested()) return Stopped();
    if (!WriteAll(AsHandle(handle_), data, size)) return Fail(SystemErrorText());
    return true;
}

bool OutputFile::Commit() {
    if (handle_ == -1) return false;
    if (InterruptRequested()) return Stopped();
    HANDLE h = AsHandle(handle_);
    if (!::FlushFileBuffers(h)) return Fail(SystemErrorText());
    handle_ = -1;
    if (!::CloseHandle(h)) return Fail(SystemErrorText());
    // Replacing keeps the replaced file's attributes and security; a new
    // target (or a replace the file system refuses) is moved into place.
    const bool replaced = replaces_ && ::ReplaceFileA(target_.c_str(), tempPath_.c_str(), nullptr,
                                                      REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    if (!replaced && !::MoveFileExA(tempPath_.c_str(), target_.c_str(),
                                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return Fail(SystemErrorText());
    tempPath_.clear();  // it is the target now
    // Not every file system's replace carries the attributes over (Wine's does not).
    if (attributes_ != 0) (void)::SetFileAttributesA(target_.c_str(), attributes_);
    return true;
}

void OutputFile::Discard() {
    if (handle_ != -1) ::CloseHandle(AsHandle(handle_));
    handle_ = -1;
    if (!tempPath_.empty()) ::DeleteFileA(tempPath_.c_str());
    tempPath_.clear();
}

}  // namespace fw

// The file layer's readers and the image dump with the Win32 file functions (Windows build).
#include <windows.h>

#include "image/file_io.h"
#include "image/file_type_win32.h"
#include "image/output_file.h"

namespace fw {
namespace {

// Reads regular files through a Win32 handle kept as an integer, and hands the temporary dump to
// the shared output writer. Open drops any earlier handle and checks what the new one refers to
// before keeping it. Length and Read work on that handle, and Length rewinds to the start, so it
// belongs before the first Read. Their failures leave a text in error_.
HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string SystemErrorText() {
    // Fetched before anything else, because FormatMessageA can replace the thread's last error.
    const DWORD code = ::GetLastError();
    char text[256] = {};
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               code, 0, text, sizeof text, nullptr);
    // System messages usually end in a full stop and a line break; these go so that the error
    // number can follow on the same line.
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' ||
                     text[n - 1] == '.'))
        text[--n] = '\0';
    return (n > 0 ? std::string(text) : std::string("system error")) + " (error " +
           std::to_string(code) + ")";
}

// An empty result means the handle is accepted. GetFileType singles out devices and pipes, but a
// folder on a disk also reports FILE_TYPE_DISK, so its attributes have to be asked for separately.
std::string NotRegularReason(HANDLE h) {
    const DWORD type = ::GetFileType(h);
    if (type == FILE_TYPE_CHAR) return "not a regular file (a character device)";
    if (type == FILE_TYPE_PIPE) return "not a regular file (a pipe)";
    if (type != FILE_TYPE_DISK) return "not a regular file";
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(h, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return "not a regular file (a folder)";
    return {};
}

std::string FolderOf(const std::string& path) {
    size_t at = path.find_last_of("\\/");
    if (at == std::string::npos) {
        // "C:a.sum" lies in the drive's current folder
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
    }
    while (at > 0 && IsSeparator(path[at - 1])) --at;
    // A path such as "\a.sum" lies in the root, which is returned with the separator it was
    // written with.
    if (at == 0) return path.substr(0, 1);
    // The separator stays, because "C:" alone would mean the drive's current folder rather than
    // its root.
    if (at == 2 && path[1] == ':') return path.substr(0, 3);  // "C:\"
    return path.substr(0, at);
}

// handle_ is -1 when closed, which is also INVALID_HANDLE_VALUE.

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::string& path) {
    Close();
    error_.clear();
    // Sharing for reading only: while this handle is open, others cannot open the file for
    // writing, and the open fails if someone already has.
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error_ = SystemErrorText();
        return false;
    }
    // A device (CON, COM1, NUL) or a pipe would make the reads wait or never end.
    error_ = NotRegularReason(h);
    if (!error_.empty()) {
        ::CloseHandle(h);
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(h);
    return true;
}

bool InputFile::Length(uint64_t* length) {
    LARGE_INTEGER zero{}, end{};
    // Moving by zero from the end yields the length in end; the second call puts the position back
    // for Read.
    if (!::SetFilePointerEx(AsHandle(handle_), zero, &end, FILE_END) ||
        !::SetFilePointerEx(AsHandle(handle_), zero, nullptr, FILE_BEGIN)) {
        error_ = SystemErrorText();
        return false;
    }
    *length = static_cast<uint64_t>(end.QuadPart);
    return true;
}

bool InputFile::Read(uint8_t* buffer, size_t size) {
    while (size > 0) {
        // ReadFile counts in 32 bits, so large requests go in pieces: 0x90000000 bytes are read as
        // 0x40000000, 0x40000000 and 0x10000000.
        const DWORD piece = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD got = 0;
        if (!::ReadFile(AsHandle(handle_), buffer, piece, &got, nullptr)) {
            error_ = SystemErrorText();
            return false;
        }
        // At the end of a file ReadFile succeeds with zero bytes; without this test the loop would
        // never finish.
        if (got == 0) {
            error_ = "the file ended early (it shrank while read)";
            return false;
        }
        buffer += got;
        size -= got;
    }
    return true;
}

void InputFile::Close() {
    if (handle_ != -1) ::CloseHandle(AsHandle(handle_));
    handle_ = -1;
}

std::string TempDumpPath() {
    char folder[MAX_PATH + 1] = {};
    char name[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathA(sizeof folder, folder);
    // When the buffer is too small the call returns the size it needs instead of the length
    // written, so a large result is a failure too.
    if (length == 0 || length > MAX_PATH) return {};
    // A non-zero unique number only builds the name; the file is not created here.
    if (::GetTempFileNameA(folder, "fwl", 1, name) == 0) return {};
    return name;
}

bool WriteTempDump(const uint8_t* data, size_t size) {
    const std::string path = TempDumpPath();
    // An empty path means the system gave no folder or name, so there is nothing to write to.
    if (path.empty()) return false;
    std::string ignored;
    return WriteOutputFile(path, data, size, ignored, {}, TargetName::Own);
}

std::string SystemDirectory() {
    char folder[256] = {};
    const UINT length = ::GetSystemDirectoryA(folder, sizeof folder);
    // A result as large as the buffer or larger means the folder did not fit; that and a failure
    // both give an empty string.
    return length > 0 && length < sizeof folder ? folder : "";
}

}  // namespace fw

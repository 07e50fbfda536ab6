// The file layer of Open File and Write File with the Win32 file functions (Windows build).
#include <windows.h>

#include "image/file_io.h"

namespace fw {
namespace {

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Writes everything in pieces a DWORD can count.
bool WriteAll(HANDLE h, const uint8_t* data, size_t size) {
    while (size > 0) {
        const DWORD piece = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(h, data, piece, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash + 1);
}

}  // namespace

// handle_ is -1 when closed, which is also INVALID_HANDLE_VALUE.

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::string& path) {
    Close();
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    handle_ = reinterpret_cast<intptr_t>(h);
    return true;
}

bool InputFile::Length(uint64_t* length) {
    LARGE_INTEGER zero{}, end{};
    if (!::SetFilePointerEx(AsHandle(handle_), zero, &end, FILE_END)) return false;
    if (!::SetFilePointerEx(AsHandle(handle_), zero, nullptr, FILE_BEGIN)) return false;
    *length = static_cast<uint64_t>(end.QuadPart);
    return true;
}

bool InputFile::Read(uint8_t* buffer, size_t size) {
    while (size > 0) {
        const DWORD piece = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD got = 0;
        if (!::ReadFile(AsHandle(handle_), buffer, piece, &got, nullptr) || got == 0) return false;
        buffer += got;
        size -= got;
    }
    return true;
}

void InputFile::Close() {
    if (handle_ != -1) ::CloseHandle(AsHandle(handle_));
    handle_ = -1;
}

ReplacingFile::~ReplacingFile() { Discard(); }

bool ReplacingFile::Create(const std::string& target) {
    Discard();
    char temp[MAX_PATH + 1] = {};
    // Unique number 0: the system picks a free name and creates the file.
    if (::GetTempFileNameA(FolderOf(target).c_str(), "fws", 0, temp) == 0) return false;
    HANDLE h = ::CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ::DeleteFileA(temp);
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(h);
    tempPath_ = temp;
    target_ = target;
    return true;
}

bool ReplacingFile::Write(const uint8_t* data, size_t size) {
    return handle_ != -1 && WriteAll(AsHandle(handle_), data, size);
}

bool ReplacingFile::Commit() {
    if (handle_ == -1) return false;
    HANDLE h = AsHandle(handle_);
    handle_ = -1;
    const bool flushed = ::FlushFileBuffers(h) != 0;
    const bool closed = ::CloseHandle(h) != 0;
    if (!flushed || !closed ||
        !::MoveFileExA(tempPath_.c_str(), target_.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        Discard();
        return false;
    }
    tempPath_.clear();  // it is the target now
    return true;
}

void ReplacingFile::Discard() {
    if (handle_ != -1) ::CloseHandle(AsHandle(handle_));
    handle_ = -1;
    if (!tempPath_.empty()) ::DeleteFileA(tempPath_.c_str());
    tempPath_.clear();
}

std::string TempDumpPath() {
    char folder[MAX_PATH + 1] = {};
    char name[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > MAX_PATH) return {};
    // A non-zero unique number only builds the name; the file is not created here.
    if (::GetTempFileNameA(folder, "fwl", 1, name) == 0) return {};
    return name;
}

bool WriteTempDump(const uint8_t* data, size_t size) {
    const std::string path = TempDumpPath();
    if (path.empty()) return false;
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    WriteAll(h, data, size);
    ::CloseHandle(h);
    return true;
}

std::string SystemDirectory() {
    char folder[256] = {};
    const UINT length = ::GetSystemDirectoryA(folder, sizeof folder);
    return length > 0 && length < sizeof folder ? folder : "";
}

}  // namespace fw

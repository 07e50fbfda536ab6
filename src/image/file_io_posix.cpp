// The file layer of Open File and Write File with POSIX calls (Linux build).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "image/file_io.h"

namespace fw {
namespace {

// Writes everything, going on after partial writes and interruptions.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::string& path) {
    Close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    handle_ = fd;
    return true;
}

bool InputFile::Length(uint64_t* length) {
    const int fd = static_cast<int>(handle_);
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0 || ::lseek(fd, 0, SEEK_SET) != 0) return false;
    *length = static_cast<uint64_t>(size);
    return true;
}

bool InputFile::Read(uint8_t* buffer, size_t size) {
    const int fd = static_cast<int>(handle_);
    while (size > 0) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // the file shrank or could not be read
        buffer += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void InputFile::Close() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

ReplacingFile::~ReplacingFile() { Discard(); }

bool ReplacingFile::Create(const std::string& target) {
    Discard();
    const std::string pattern = FolderOf(target) + "/.fwsumXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    ::fchmod(fd, 0644);  // mkstemp makes it private; a .sum file is an ordinary file
    handle_ = fd;
    tempPath_ = name.data();
    target_ = target;
    return true;
}

bool ReplacingFile::Write(const uint8_t* data, size_t size) {
    return handle_ >= 0 && WriteAll(static_cast<int>(handle_), data, size);
}

bool ReplacingFile::Commit() {
    if (handle_ < 0) return false;
    const int fd = static_cast<int>(handle_);
    handle_ = -1;
    const bool synced = ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!synced || !closed || ::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        Discard();
        return false;
    }
    tempPath_.clear();  // it is the target now
    return true;
}

void ReplacingFile::Discard() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
}

std::string TempDumpPath() {
    const char* dir = std::getenv("TMPDIR");
    std::string folder = dir && *dir ? dir : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder + "fwl1.TMP";
}

bool WriteTempDump(const uint8_t* data, size_t size) {
    const int fd = ::open(TempDumpPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    WriteAll(fd, data, size);
    ::close(fd);
    return true;
}

std::string SystemDirectory() { return "."; }

}  // namespace fw

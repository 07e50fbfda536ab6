// The file layer's readers and the image dump with POSIX calls (Linux build).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "image/file_io.h"
#include "image/file_type_posix.h"
#include "image/output_file.h"

namespace fw {

// Reads regular files through a descriptor and hands the temporary dump to the shared output
// writer. Open has to succeed before Length or Read, and Length rewinds to the start, so it
// belongs before the first Read. Error texts come from errno, so they are built before any further
// call, such as close, can overwrite it.
std::string SystemErrorText() { return std::strerror(errno); }

std::string FileTypeName(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a file";
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    while (slash > 0 && path[slash - 1] == '/') --slash;
    // For "//a.sum" the search stops at 1 and the loop steps back to 0. The root keeps its slash
    // here, since substr(0, 0) would be empty.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::string& path) {
    // An object opened again gives up its earlier descriptor first, which would otherwise leak.
    Close();
    error_.clear();
    // O_NONBLOCK: opening a FIFO without a writer, or a device, must not wait.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error_ = SystemErrorText();
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error_ = SystemErrorText();
        ::close(fd);
        return false;
    }
    // The type is taken from the open descriptor, not the path, so it describes the very file that
    // will be read even if the name changes hands meanwhile.
    if (!S_ISREG(st.st_mode)) {
        error_ = "not a regular file (" + FileTypeName(st.st_mode) + ")";
        ::close(fd);
        return false;
    }
    // A regular file never blocks; reads go back to the ordinary mode.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Stored only after every check has passed; a failed Open leaves the object closed.
    handle_ = fd;
    return true;
}

bool InputFile::Length(uint64_t* length) {
    const int fd = static_cast<int>(handle_);
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        error_ = SystemErrorText();
        return false;
    }
    *length = static_cast<uint64_t>(size);
    return true;
}

bool InputFile::Read(uint8_t* buffer, size_t size) {
    const int fd = static_cast<int>(handle_);
    while (size > 0) {
        // A read may deliver less than asked: 60 of 100 bytes move the buffer on by 60 and leave
        // 40 for the next round. A size of 0 succeeds without reading.
        const ssize_t n = ::read(fd, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {  // the file shrank or could not be read
            error_ = n == 0 ? "the file ended early (it shrank while read)" : SystemErrorText();
            return false;
        }
        buffer += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void InputFile::Close() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    // Marks the object closed, so the destructor after an explicit Close does not close a
    // descriptor number that may since have been reused.
    handle_ = -1;
}

std::string TempDumpPath() {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, which also keeps back() below from being called on an empty
    // string.
    std::string folder = dir && *dir ? dir : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder + "fwl1.TMP";
}

bool WriteTempDump(const uint8_t* data, size_t size) {
    std::string ignored;
    return WriteOutputFile(TempDumpPath(), data, size, ignored, {}, TargetName::Own);
}

std::string SystemDirectory() { return "."; }

}  // namespace fw

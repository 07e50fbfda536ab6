// The one way an output file is written, with POSIX calls (Linux build).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "core/interrupt.h"
#include "image/file_io.h"
#include "image/file_type_posix.h"
#include "image/output_file.h"

namespace fw {
namespace {

constexpr int kMaxLinks = 40;  // as many as the kernel follows

// Writes everything, going on after partial writes; a signal's interruption
// ends the write only when it asked the command to stop.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR && !InterruptRequested()) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Where a chain of symbolic links starting at `path` ends; `st` is filled and
// `exists` set when something is there. False (errno set) on a loop or an error,
// and (errno 0) when the chain leads into /proc: /dev/stdout and its kind name a
// stream of this process, which is not a file to replace.
bool FollowLinks(std::string& path, struct stat& st, bool& exists) {
    for (int i = 0; i < kMaxLinks; ++i) {
        if (path.rfind("/proc/", 0) == 0) {
            errno = 0;
            return false;
        }
        if (::lstat(path.c_str(), &st) != 0) {
            exists = false;
            return errno == ENOENT;
        }
        exists = true;
        if (!S_ISLNK(st.st_mode)) return true;
        std::vector<char> link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<size_t>(n) >= link.size()) return false;
        const std::string next(link.data(), static_cast<size_t>(n));
        path = next.front() == '/' ? next : FolderOf(path) + "/" + next;
    }
    errno = ELOOP;
    return false;
}

// A name no other writer uses: the process, the time and a random part (a
// name that is taken all the same is tried again with another).
std::string UniqueSuffix() {
    const unsigned random = std::random_device{}();
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    char text[40];
    std::snprintf(text, sizeof text, "%x.%llx.%x", static_cast<unsigned>(::getpid()),
                  static_cast<unsigned long long>(ticks) & 0xFFFFFFFFull, random);
    return text;
}

}  // namespace

bool OutputFile::CreateBeside(const std::string& target, const std::string& input, TargetName name) {
    std::string final = target;
    struct stat st {};
    bool exists = false;
    if (name == TargetName::Users) {
        if (!FollowLinks(final, st, exists))
            return Fail(errno == 0 ? "a stream of this process (" + final + "), so it is not replaced"
                                   : SystemErrorText());
    } else if (::lstat(final.c_str(), &st) == 0) {
        exists = true;
        if (S_ISLNK(st.st_mode)) st.st_mode = S_IFREG;  // the link itself is replaced
    } else if (errno != ENOENT) {
        return Fail(SystemErrorText());
    }
    if (exists && !S_ISREG(st.st_mode))
        return Fail("not a regular file (" + FileTypeName(st.st_mode) + "), so it is not replaced");

    if (!input.empty() && exists) {
        struct stat in {};
        if (::stat(input.c_str(), &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino)
            return Fail("the same file as the input " + input + ", so it is not replaced");
    }

    const bool keep = exists && name == TargetName::Users;
    const std::string folder = FolderOf(final);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = (folder == "/" ? "" : folder) + "/.fwout-" + UniqueSuffix();
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              keep ? 0600 : 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return Fail(SystemErrorText());
        handle_ = fd;
        tempPath_ = temp;
        break;
    }
    if (handle_ < 0) return Fail("no free temporary name in " + folder);
    if (keep) {
        // The owner first: changing it clears set-ID bits that the mode then restores.
        // Whoever may not give files away keeps at least the group where allowed.
        // A group that cannot be kept either leaves the creator's: as far as allowed.
        if (::fchown(static_cast<int>(handle_), st.st_uid, st.st_gid) != 0 &&
            ::fchown(static_cast<int>(handle_), static_cast<uid_t>(-1), st.st_gid) != 0) {
        }
        (void)::fchmod(static_cast<int>(handle_), st.st_mode & 07777);
    }
    target_ = final;
    return true;
}

bool OutputFile::Write(const uint8_t* data, size_t size) {
    if (handle_ < 0) return false;
    if (InterruptRequested()) return Stopped();
    if (!WriteAll(static_cast<int>(handle_), data, size))
        return InterruptRequested() ? Stopped() : Fail(SystemErrorText());
    return true;
}

bool OutputFile::Commit() {
    if (handle_ < 0) return false;
    const int fd = static_cast<int>(handle_);
    if (InterruptRequested()) return Stopped();
    if (::fsync(fd) != 0) return Fail(SystemErrorText());
    handle_ = -1;
    if (::close(fd) != 0) return Fail(SystemErrorText());
    if (::rename(tempPath_.c_str(), target_.c_str()) != 0) return Fail(SystemErrorText());
    tempPath_.clear();  // it is the target now
    return true;
}

void OutputFile::Discard() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
}

}  // namespace fw

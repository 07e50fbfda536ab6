// One program per scanner on Linux: flock on the device node, its holder read from /proc/locks (Linux).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/device_lock.h"

namespace fw {
namespace {

// The process /proc/locks names for a lock on the file open as `fd`; empty when none is found.
std::string HolderOf(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return {};
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    for (int lines = 0; lines < 100000 && std::getline(locks, line); ++lines) {
        std::istringstream words(line);
        std::string number, kind, mode, access, pid, where;
        words >> number >> kind;
        if (kind == "->") continue;  // a waiter, not the holder
        words >> mode >> access >> pid >> where;
        if (where == device && pid != "-1") return pid;
    }
    return {};
}

}  // namespace

void DeviceLock::Release() {
    if (handle_ == kNone) return;
    ::close(static_cast<int>(handle_));  // lets go of the flock
    handle_ = kNone;
}

bool TakeDeviceLock(const std::string& key, bool create, DeviceLock& lock, std::string& heldBy) {
    lock.Release();
    const int flags = (create ? O_RDWR | O_CREAT : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = ::open(key.c_str(), flags, 0644);
    if (fd < 0) {
        // A terminal another program keeps exclusive (TIOCEXCL) refuses the open itself.
        if (errno != EBUSY) return true;
        heldBy = "another program";
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            ::close(fd);
            return true;  // a file that takes no lock at all
        }
        const std::string pid = HolderOf(fd);
        ::close(fd);
        heldBy = pid.empty() ? "another program" : "process " + pid;
        return false;
    }
    lock.handle_ = fd;
    return true;
}

}  // namespace fw

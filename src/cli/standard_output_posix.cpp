// Whether the process's standard output is a given file: device and inode (Linux).
#include <sys/stat.h>
#include <unistd.h>

#include "cli/standard_output.h"

namespace fw {

bool StandardOutputIsFile(const std::string& path) {
    struct stat out {}, file {};
    if (::fstat(STDOUT_FILENO, &out) != 0 || ::stat(path.c_str(), &file) != 0) return false;
    return out.st_dev == file.st_dev && out.st_ino == file.st_ino;
}

}  // namespace fw

// One history line appended with one write on a descriptor in append mode (Linux).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/history.h"
#include "image/file_type_posix.h"

namespace fw {

bool AppendHistoryText(const std::string& path, const std::string& line, std::string& error) {
    const auto fail = [&](const std::string& why) {
        error = path + ": " + why;
        return false;
    };
    // O_NONBLOCK: a FIFO without a reader, or a device, must not hold the run.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) return fail(errno == EISDIR ? "not a regular file (a folder)" : std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const std::string why = S_ISREG(st.st_mode) ? std::strerror(errno)
                                                    : "not a regular file (" + FileTypeName(st.st_mode) + ")";
        ::close(fd);
        return fail(why);
    }
    // A last line without its line feed (junk, or what a full disk left) keeps
    // its own line: the entry starts on the next one.
    char last = '\n';
    const bool feedFirst = st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
    // Built with reserve and push_back: GCC 12 at -O2 warns falsely of an
    // overlapping copy when a literal is assigned and the line appended.
    std::string text;
    text.reserve(line.size() + 2);
    if (feedFirst) text.push_back('\n');
    text.append(line);
    text.push_back('\n');
    // The whole entry in one write: in append mode each write lands at the end
    // as a whole, so entries of runs sharing the file never interleave.
    ssize_t written = -1;
    do {
        written = ::write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (written < 0) return fail(std::strerror(writeError));
    if (static_cast<size_t>(written) != text.size())
        return fail("only " + std::to_string(written) + " of " + std::to_string(text.size()) + " bytes written");
    if (!closed) return fail(std::strerror(errno));
    return true;
}

}  // namespace fw

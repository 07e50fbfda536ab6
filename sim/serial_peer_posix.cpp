// The simulated scanner on one side of a pseudo-terminal pair (POSIX).
#include "sim/serial_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include "sim/serial_inprocess.h"

namespace fw {

// Opens a pseudo-terminal pair and relays bytes between the side the host opens and the simulated
// scanner. Open has to succeed before Run, which polls the master descriptor. Run hands what it
// reads to the scanner, takes the chunks produced and queues each byte with the time it is due, so
// one thread serves both directions. The destructor closes the descriptors and removes the link.
SerialPeer::SerialPeer(SerialScanner& scanner) : scanner_(scanner) {}

SerialPeer::~SerialPeer() {
    if (!linkPath_.empty()) {
        char target[256] = {};
        ssize_t n = readlink(linkPath_.c_str(), target, sizeof target - 1);
        // readlink adds no terminator, so the length comes from n. The link is removed only while
        // it still names this object's terminal; one pointed elsewhere since then stays.
        if (n > 0 && ttyName_ == std::string(target, static_cast<size_t>(n))) unlink(linkPath_.c_str());
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

bool SerialPeer::Open(const std::string& linkPath, std::string& error) {
    // Raw mode passes bytes through unchanged; otherwise the line discipline could act on protocol
    // values such as 03 or echo them back.
    termios raw{};
    cfmakeraw(&raw);
    cfsetispeed(&raw, B19200);
    cfsetospeed(&raw, B19200);
    char name[128] = {};
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
        error = std::string("openpty: ") + std::strerror(errno);
        return false;
    }
    ttyName_ = name;
    // Never block on a host that does not read: an answer it misses is dropped.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (linkPath.empty()) return true;

    struct stat existing {};
    // lstat looks at the link itself, so a dangling link is found and replaced too.
    if (lstat(linkPath.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            error = linkPath + " exists and is not a symbolic link";
            return false;
        }
        unlink(linkPath.c_str());
    }
    if (symlink(ttyName_.c_str(), linkPath.c_str()) != 0) {
        error = "symlink " + linkPath + ": " + std::strerror(errno);
        return false;
    }
    // Set only once symlink has succeeded, so the destructor never tries to remove a link that was
    // not made here.
    linkPath_ = linkPath;
    return true;
}

void SerialPeer::Run(const std::atomic<bool>& stop) {
    using Clock = std::chrono::steady_clock;
    struct Arrival {
        Clock::time_point at;
        uint8_t byte;
    };
    std::deque<Arrival> outgoing;
    const auto byteTime = scanner_.Pacing() ? Clock::duration(kSerialByteTime) : Clock::duration::zero();

    while (!stop.load() && !(scanner_.ExitRequested() && outgoing.empty())) {
        auto wait = std::chrono::milliseconds(50);
        if (!outgoing.empty()) {
            auto until = std::chrono::duration_cast<std::chrono::milliseconds>(outgoing.front().at - Clock::now());
            // An overdue byte gives a negative difference; it is raised to 0 because poll takes a
            // negative timeout as no limit.
            wait = std::max(std::chrono::milliseconds(0), std::min(wait, until));
        }
        pollfd fd{master_, POLLIN, 0};
        int ready = poll(&fd, 1, static_cast<int>(wait.count()));
        if (ready > 0 && (fd.revents & POLLIN)) {
            uint8_t buffer[4096];
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n > 0) {
                size_t accepted = scanner_.Accept(buffer, static_cast<size_t>(n));
                // The answer starts only after the request has crossed the line: with pacing, 269
                // accepted bytes take 269 * 572 us, about 154 ms.
                Clock::time_point last = Clock::now() + byteTime * static_cast<int64_t>(accepted);
                // A new answer queues behind bytes still waiting, which keeps the due times in
                // ascending order for the loop below.
                if (!outgoing.empty()) last = std::max(last, outgoing.back().at);
                for (const SerialChunk& chunk : scanner_.TakeOutput()) {
                    last += std::chrono::milliseconds(chunk.pauseMs);
                    for (uint8_t byte : chunk.bytes) {
                        last += byteTime;
                        outgoing.push_back(Arrival{last, byte});
                    }
                }
            }
        } else if (ready > 0) {
            // POLLHUP or POLLERR cannot last while we hold the other side; avoid a busy loop anyway.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<uint8_t> due;
        while (!outgoing.empty() && outgoing.front().at <= Clock::now()) {
            due.push_back(outgoing.front().byte);
            outgoing.pop_front();
        }
        if (!due.empty() && write(master_, due.data(), due.size()) < 0) {
            // the host's input queue is full: the answer is lost, as on a real line
        }
    }
    if (scanner_.ExitRequested()) {
        // Give the host time to read the last answer before the line goes away.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

}  // namespace fw

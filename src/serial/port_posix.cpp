// The serial port seam over a POSIX terminal device (Linux and other POSIX systems).
#include "serial/port_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/deadline.h"
#include "serial/line_settings.h"

namespace fw {

bool MakeLineTermios(termios& tio, const LineSettings& line) {
    if (line.baudRate != 19200 || line.dataBits != 8) return false;  // all the scanner speaks
    cfmakeraw(&tio);
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNPAR | PARMRK | IXON | IXOFF | IXANY);
    if (line.parity != 0) tio.c_iflag |= INPCK;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL | HUPCL;
    if (line.parity == kEvenParity) tio.c_cflag |= PARENB;
    if (line.stopBits != kOneStopBit) tio.c_cflag |= CSTOPB;
    if (line.flowControl & kFlowRtsCts) tio.c_cflag |= CRTSCTS;
    // Reads never block in the driver; poll() does the waiting.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return cfsetispeed(&tio, B19200) == 0 && cfsetospeed(&tio, B19200) == 0;
}

namespace {

// Whether the device now runs at the line's speed, size, stop bits and handshake.
bool HoldsTheLine(int fd, const termios& wanted) {
    termios now{};
    if (tcgetattr(fd, &now) != 0) return false;
    const tcflag_t kept = CSIZE | CSTOPB | CRTSCTS;
    return cfgetospeed(&now) == cfgetospeed(&wanted) &&
           (now.c_cflag & kept) == (wanted.c_cflag & kept) &&
           (now.c_iflag & INPCK) == (wanted.c_iflag & INPCK);
}

bool ApplyLineSettings(int fd, const LineSettings& line) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0 || !MakeLineTermios(tio, line)) return false;
    if (tcsetattr(fd, TCSANOW, &tio) == 0) return true;
    // The C library also reports failure when the device took none of the changes
    // because it already held all it can: a pseudo-terminal has no parity bit.
    return HoldsTheLine(fd, tio);
}

enum class Ready { Yes, TimedOut, LineDown };

// Waits until `fd` is ready for `events` or the deadline passes. A hang-up or
// an error reported without the event asked for means the line is down.
Ready WaitReady(int fd, short events, const Deadline& deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int64_t left = deadline.RemainingMs();
        const int r = poll(&p, 1, static_cast<int>(left > 1000 ? 1000 : left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return Ready::LineDown;
        if (r > 0) return (p.revents & events) != 0 ? Ready::Yes : Ready::LineDown;
        if (deadline.Expired()) return Ready::TimedOut;
    }
}

// The ports open now, for RestoreOpenPortsNow: a slot is claimed and filled
// before its descriptor is published, so a signal handler reads whole ones.
struct OpenPortSlot {
    std::atomic<int> fd{-1};
    termios saved{};
};
OpenPortSlot g_openPorts[kMaxOpenPorts];

// False when every slot is taken: the port is then not opened, so that no
// open port is left out of what a second stop puts back.
bool Publish(int fd, const termios& saved) {
    for (OpenPortSlot& slot : g_openPorts) {
        int expected = -1;
        // -2 marks a slot being filled.
        if (!slot.fd.compare_exchange_strong(expected, -2)) continue;
        slot.saved = saved;
        slot.fd.store(fd);
        return true;
    }
    return false;
}

void Withdraw(int fd) {
    for (OpenPortSlot& slot : g_openPorts) {
        int expected = fd;
        if (slot.fd.compare_exchange_strong(expected, -1)) return;
    }
}

}  // namespace

bool IsVirtualConsole(unsigned major, unsigned minor) {
    constexpr unsigned kTtyMajor = 4;          // tty0-tty63 here; ttyS* from minor 64 on
    constexpr unsigned kFirstSerialMinor = 64;
    constexpr unsigned kAuxTtyMajor = 5;       // minor 1 is /dev/console
    return (major == kTtyMajor && minor < kFirstSerialMinor) || (major == kAuxTtyMajor && minor == 1);
}

namespace {

// What a descriptor that was just opened says against it: not a terminal or a console.
PortProblem DeviceProblem(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd)) return PortProblem::NotATerminal;
    if (IsVirtualConsole(::major(st.st_rdev), ::minor(st.st_rdev))) return PortProblem::VirtualConsole;
    return PortProblem::None;
}

}  // namespace

PortProblem ProbePort(const char* name, int& error) {
    error = 0;
    const int fd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        switch (error) {
            case ENOENT:
            case ENXIO:
            case ENODEV: return PortProblem::NoSuchDevice;
            case EBUSY: return PortProblem::InUse;  // TIOCEXCL set by its holder
            case EACCES:
            case EPERM: return PortProblem::NoPermission;
            case EISDIR: return PortProblem::NotATerminal;
            default: return PortProblem::Other;
        }
    }
    PortProblem problem = DeviceProblem(fd);
    int exclusive = 0;
    if (problem == PortProblem::None &&
        (flock(fd, LOCK_EX | LOCK_NB) != 0 || (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0)))
        problem = PortProblem::InUse;
    ::close(fd);  // releases the lock too
    return problem;
}

const char* PortProblemText(PortProblem problem) {
    switch (problem) {
        case PortProblem::NoSuchDevice: return "no such device";
        case PortProblem::NotATerminal: return "not a terminal";
        case PortProblem::VirtualConsole: return "a virtual console, not a serial port";
        case PortProblem::InUse: return "in use by another process";
        case PortProblem::NoPermission: return "permission denied";
        case PortProblem::None:
        case PortProblem::Other: break;
    }
    return "";
}

void RestoreOpenPortsNow() {
    for (OpenPortSlot& slot : g_openPorts) {
        const int fd = slot.fd.load();
        if (fd < 0) continue;
        (void)tcsetattr(fd, TCSANOW, &slot.saved);
        (void)ioctl(fd, TIOCNXCL);
    }
}

bool PosixSerialPort::Open(const char* name) {
    Close();
    const int fd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // Only a terminal that can be a serial line: a console is driven by the system.
    if (DeviceProblem(fd) != PortProblem::None) {
        ::close(fd);
        return false;
    }
    // The lock first: a port that another program holds is left exactly as it is.
    // TIOCEXCL then keeps other openers out (root excepted); one already set
    // belongs to another program, whose open root could not be kept out of.
    int exclusive = 0;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) ||
        tcgetattr(fd, &saved_) != 0) {
        ::close(fd);  // releases the lock too
        return false;
    }
    if (!Publish(fd, saved_)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    if (ioctl(fd, TIOCEXCL) != 0 || !ApplyLineSettings(fd, kScannerLine)) {
        Close();  // puts back what was changed
        return false;
    }
    tcflush(fd, TCIOFLUSH);
    // A pseudo-terminal has no modem lines; DTR then simply fails.
    int dtr = TIOCM_DTR;
    (void)ioctl(fd, TIOCMBIS, &dtr);
    return true;
}

int PosixSerialPort::Read(uint8_t* buffer, size_t count) {
    if (fd_ < 0) return -1;
    const Deadline deadline(readLimitMs);
    size_t got = 0;
    // Whether poll() has just said there is something to read. A raw terminal
    // read with nothing waiting returns 0; after poll() said readable, 0 is the
    // end of the line (the peer closed it).
    bool readable = false;
    while (got < count) {
        const ssize_t r = ::read(fd_, buffer + got, count - got);
        if (r > 0) {
            got += static_cast<size_t>(r);
            readable = false;
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        const bool failed = r < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
        if (failed || (r == 0 && readable)) break;  // hung up, closed or in error
        switch (WaitReady(fd_, POLLIN, deadline)) {
            case Ready::Yes: readable = true; continue;
            case Ready::TimedOut: return static_cast<int>(got);
            case Ready::LineDown: break;
        }
        break;
    }
    if (got == count) return static_cast<int>(got);
    return got > 0 ? static_cast<int>(got) : -1;
}

int PosixSerialPort::Write(const uint8_t* data, size_t count) {
    if (fd_ < 0) return -1;
    const Deadline deadline(writeLimitMs);
    size_t sent = 0;
    while (sent < count) {
        const ssize_t w = ::write(fd_, data + sent, count - sent);
        if (w > 0) {
            sent += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return sent > 0 ? static_cast<int>(sent) : -1;
        if (WaitReady(fd_, POLLOUT, deadline) != Ready::Yes) break;
    }
    return static_cast<int>(sent);
}

void PosixSerialPort::PurgeReceive() {
    if (fd_ >= 0) tcflush(fd_, TCIFLUSH);
}

void PosixSerialPort::Close() {
    if (fd_ < 0) return;
    int dtr = TIOCM_DTR;
    (void)ioctl(fd_, TIOCMBIC, &dtr);
    tcflush(fd_, TCIOFLUSH);
    // The line goes back to the settings it had when opened (a terminal stays
    // usable), and the device to anyone.
    (void)tcsetattr(fd_, TCSANOW, &saved_);
    (void)ioctl(fd_, TIOCNXCL);
    Withdraw(fd_);
    (void)flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace fw

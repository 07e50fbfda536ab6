// The serial port seam over a POSIX terminal device (Linux and other POSIX systems).
#pragma once

#include <termios.h>

#include "serial/line_settings.h"
#include "serial/port.h"

namespace fw {

// Turns `tio` into the line of `line`: raw bytes, 8 data bits, even parity
// checked on input, one stop bit, RTS/CTS handshake, no XON/XOFF, modem status
// ignored, DTR dropped on the last close. False for a line the scanner does not speak.
bool MakeLineTermios(termios& tio, const LineSettings& line);

// Why a device cannot be the scanner's port, for the command line's message.
enum class PortProblem {
    None,            // nothing found against it: it may be opened
    NoSuchDevice,    // the path does not exist
    NotATerminal,    // a regular file, a FIFO, a folder, /dev/null, ...
    VirtualConsole,  // the system console or a virtual terminal: no serial line
    InUse,           // another process holds it (its lock or its exclusive flag)
    NoPermission,    // this user may not open it
    Other,           // another error of the system (errno kept by ProbePort)
};

// The system console and the virtual terminals (/dev/tty0 to /dev/tty63, and
// /dev/console) by their device numbers; serial ports (/dev/ttyS*) and
// pseudo-terminals are not among them.
bool IsVirtualConsole(unsigned major, unsigned minor);

// Looks at `name` as PosixSerialPort::Open does, without keeping it open or
// changing its settings, and says why Open refuses it. `error` gets the errno
// of the call that failed (0 when none did).
PortProblem ProbePort(const char* name, int& error);

// The reason as the command line words it ("in use by another process", ...);
// empty for None and Other.
const char* PortProblemText(PortProblem problem);

// A tty opened for this program alone (TIOCEXCL and an exclusive flock, so a
// port another program holds is refused), raw, 19200 baud 8E1 with RTS/CTS,
// DTR raised while open. Close (also the one of a failed Open, and the
// destructor) puts back the line settings found at open, clears TIOCEXCL and
// releases the lock. Reads and writes wait with poll() and return as soon
// as the requested count is done, or after their limit with what was done.
// How many ports this program holds open at once at most: every one of them
// is put back by RestoreOpenPortsNow; one more is refused at its open.
inline constexpr int kMaxOpenPorts = 256;

// Puts every port that is open now back as it was found (line settings,
// TIOCEXCL cleared), without closing it. Async-signal-safe: for a program
// that ends at once on a second stop signal.
void RestoreOpenPortsNow();

class PosixSerialPort final : public SerialPortDevice {
public:
    PosixSerialPort() = default;
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;
    ~PosixSerialPort() override { Close(); }

    bool Open(const char* name) override;
    int Read(uint8_t* buffer, size_t count) override;
    int Write(const uint8_t* data, size_t count) override;
    void PurgeReceive() override;
    void Close() override;

    // The open descriptor, -1 while closed.
    int Descriptor() const { return fd_; }

    int readLimitMs = 500;
    int writeLimitMs = 500;

private:
    int fd_ = -1;
    termios saved_{};  // the line as it was found

};

}  // namespace fw

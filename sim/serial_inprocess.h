// A serial port wired straight to the simulated scanner in this process (all platforms).
#pragma once

#include <chrono>
#include <deque>
#include <string>

#include "serial/port.h"
#include "sim/serial_scanner.h"

namespace fw {

struct InProcessSerialOptions {
    bool openFails = false;  // the port is held by another program
    int timeoutMs = 500;     // the read and write limits; tests may shorten them
};

// Bytes the scanner sends become readable at the time they would arrive on the
// line (with pacing, 11 bits a byte at 19200 baud); no thread is needed. Once
// the script has made the peer go (`exit`), the line is down as a hung-up
// terminal is: reads give what had been sent, then -1 at once; writes -1.
class InProcessSerialPort : public SerialPortDevice {
public:
    explicit InProcessSerialPort(SerialScanner& scanner, InProcessSerialOptions options = {});

    bool Open(const char* name) override;
    int Read(uint8_t* buffer, size_t count) override;
    int Write(const uint8_t* data, size_t count) override;
    void PurgeReceive() override;
    void Close() override;

    bool IsOpen() const { return open_; }
    const std::string& OpenedName() const { return name_; }
    int OpenCount() const { return openCount_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Arrival {
        Clock::time_point at;
        uint8_t byte;
    };

    SerialScanner& scanner_;
    InProcessSerialOptions options_;
    std::deque<Arrival> incoming_;
    bool open_ = false;
    std::string name_;
    int openCount_ = 0;
};

// The time one byte takes on the line: 11 bits at 19200 baud.
inline constexpr std::chrono::microseconds kSerialByteTime{11 * 1000000 / 19200};

}  // namespace fw

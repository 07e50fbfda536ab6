// A serial port wired straight to the simulated scanner in this process (all platforms).
#include "sim/serial_inprocess.h"

#include <algorithm>
#include <thread>

namespace fw {

InProcessSerialPort::InProcessSerialPort(SerialScanner& scanner, InProcessSerialOptions options)
    : scanner_(scanner), options_(options) {}

bool InProcessSerialPort::Open(const char* name) {
    if (open_ || options_.openFails || name == nullptr) return false;
    open_ = true;
    name_ = name;
    ++openCount_;
    incoming_.clear();
    scanner_.LineOpened();
    return true;
}

int InProcessSerialPort::Write(const uint8_t* data, size_t count) {
    if (!open_ || (data == nullptr && count > 0)) return -1;
    if (scanner_.ExitRequested()) return -1;  // the peer has gone: the line is down
    size_t accepted = scanner_.Accept(data, count);
    if (accepted < count) std::this_thread::sleep_for(std::chrono::milliseconds(options_.timeoutMs));

    Clock::duration byteTime = scanner_.Pacing() ? Clock::duration(kSerialByteTime) : Clock::duration::zero();
    Clock::time_point last = Clock::now() + byteTime * static_cast<int64_t>(accepted);
    if (!incoming_.empty()) last = std::max(last, incoming_.back().at);
    for (const SerialChunk& chunk : scanner_.TakeOutput()) {
        last += std::chrono::milliseconds(chunk.pauseMs);
        for (uint8_t byte : chunk.bytes) {
            last += byteTime;
            incoming_.push_back(Arrival{last, byte});
        }
    }
    return static_cast<int>(accepted);
}

int InProcessSerialPort::Read(uint8_t* buffer, size_t count) {
    if (!open_ || (buffer == nullptr && count > 0)) return -1;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options_.timeoutMs);
    size_t got = 0;
    for (;;) {
        // A byte that arrives after the read's limit is left for the next read,
        // however late this thread got to look.
        const Clock::time_point now = std::min(Clock::now(), deadline);
        while (got < count && !incoming_.empty() && incoming_.front().at <= now) {
            buffer[got++] = incoming_.front().byte;
            incoming_.pop_front();
        }
        if (got == count || Clock::now() >= deadline) return static_cast<int>(got);
        // The peer has gone: what it sent before still arrives, then the line is down.
        if (incoming_.empty() && scanner_.ExitRequested()) return got > 0 ? static_cast<int>(got) : -1;
        Clock::time_point wake = deadline;
        if (!incoming_.empty()) wake = std::min(wake, incoming_.front().at);
        std::this_thread::sleep_until(wake);
    }
}

void InProcessSerialPort::PurgeReceive() {
    // Only what has arrived is in the queue; bytes still on the line come later.
    auto now = Clock::now();
    while (!incoming_.empty() && incoming_.front().at <= now) incoming_.pop_front();
}

void InProcessSerialPort::Close() {
    open_ = false;
    incoming_.clear();
}

}  // namespace fw

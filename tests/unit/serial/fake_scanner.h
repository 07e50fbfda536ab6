// A scripted scanner behind the serial port seam (tests, all platforms).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "serial/frames.h"
#include "serial/port.h"
#include "support/recording_host.h"

namespace fw::test {

using Bytes = std::vector<uint8_t>;

// A reply frame: STX, status, 0x00, payload length, payload, ETX, check byte.
inline Bytes ReplyFrame(uint8_t status, const Bytes& payload = {}) {
    const size_t m = payload.size();
    Bytes r(m + kFrameOverhead);
    r[0] = kStx;
    r[1] = status;
    r[3] = static_cast<uint8_t>(m >> 8);
    r[4] = static_cast<uint8_t>(m);
    std::copy(payload.begin(), payload.end(), r.begin() + 5);
    r[5 + m] = kEtx;
    r[6 + m] = FrameCheckByte(r.data() + 1, m + 5);
    return r;
}

// The scanner: answers each frame with ACK (or a scripted byte) and each ENQ
// with a reply, by default status 0x00 and no payload. What it sends is queued as
// pieces; one Read returns bytes of the first piece only, as if the line paused
// between pieces.
class FakeScanner : public SerialPortDevice {
public:
    explicit FakeScanner(EventLog& log) : log_(log) {}

    bool Open(const char* name) override {
        openedName = name;
        if (openFails) return false;
        isOpen = true;
        return true;
    }
    void Close() override {
        if (!isOpen) return;
        isOpen = false;
        log_.push_back("close");
    }
    void PurgeReceive() override {
        ++purges;
        if (purgeDropsPending) pending.clear();
    }

    int Read(uint8_t* buffer, size_t count) override {
        readRequests.push_back(count);
        if (pending.empty() || readsFindingNothing > 0) {
            if (readsFindingNothing > 0) --readsFindingNothing;
            // Stands for the port's read limit, shortened.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return silentReadResult;
        }
        Bytes& piece = pending.front();
        const size_t n = std::min(count, piece.size());
        std::copy(piece.begin(), piece.begin() + static_cast<long>(n), buffer);
        piece.erase(piece.begin(), piece.begin() + static_cast<long>(n));
        if (piece.empty()) pending.pop_front();
        return static_cast<int>(n);
    }

    int Write(const uint8_t* data, size_t count) override {
        const Bytes bytes(data, data + count);
        if (count == 1 && data[0] == kEnq) {
            if (!ctsRaised) return 0;
            ++enqs;
            Reply();
            return 1;
        }
        const size_t index = frameWrites++;
        if (failWrites.count(index)) return -1;
        frames.push_back(bytes);
        const size_t frame = frames.size() - 1;
        const auto answer = answerToFrame.find(frame);
        if (answer == answerToFrame.end()) {
            pending.push_back({kAck});
        } else if (answer->second >= 0) {
            pending.push_back({static_cast<uint8_t>(answer->second)});
        }
        return static_cast<int>(count);
    }

    // Scripted replies to ENQ, used in order; once they run out every ENQ gets
    // `defaultReply` (empty: no answer at all).
    std::deque<std::vector<Bytes>> replies;
    Bytes defaultReply = ReplyFrame(0x00);
    // Byte sent after the n-th frame instead of ACK (-1: nothing at all).
    std::map<size_t, int> answerToFrame;
    // Zero-based numbers of frame write calls that report failure.
    std::set<size_t> failWrites;
    bool openFails = false;
    bool ctsRaised = true;
    bool purgeDropsPending = false;
    int silentReadResult = 0;     // what a read that finds nothing returns
    int readsFindingNothing = 0;  // reads that find nothing even with bytes waiting

    std::deque<Bytes> pending;
    std::vector<Bytes> frames;  // frames that went out, in order
    std::vector<size_t> readRequests;
    std::string openedName;
    size_t frameWrites = 0;
    int enqs = 0;
    int purges = 0;
    bool isOpen = false;

private:
    void Reply() {
        if (!replies.empty()) {
            for (Bytes& piece : replies.front()) pending.push_back(piece);
            replies.pop_front();
        } else if (!defaultReply.empty()) {
            pending.push_back(defaultReply);
        }
    }

    EventLog& log_;
};

}  // namespace fw::test

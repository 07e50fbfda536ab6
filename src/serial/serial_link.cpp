// The serial link to the scanner: port, buffers, acknowledge and poll (all platforms).
#include "serial/serial_link.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/deadline.h"
#include "serial/frames.h"

namespace fw {
namespace {

// A reply head is STX, status, one byte, the payload length; the payload is
// followed by ETX and the check byte.
constexpr size_t kReplyHeadLength = 5;
constexpr size_t kReplyTailLength = 2;
// What to expect behind a head that came in short.
constexpr size_t kRestAfterShortHead = 10;

void Pump(SerialLink& link) {
    if (link.host) link.host->PumpMessages();
}

// Lets the rest of a reply that came too late arrive for one read time, and
// drops it with whatever else waits, so the next ENQ's reply is read from its
// first byte.
void DropLateReply(SerialLink& link) {
    uint8_t late[kReplyBufferSize];
    (void)link.port->Read(late, sizeof late);
    link.port->PurgeReceive();
}

// After a poll that sent ENQ more than once, the scanner may still answer the
// ENQs it answered late: in order, right behind the reply just taken. Lets
// them in and drops them until a read time passes without a byte (at most one
// read per ENQ sent again), so none is read where the next acknowledgement belongs.
void DropTrailingReplies(SerialLink& link) {
    uint8_t late[kReplyBufferSize];
    for (int reads = 0; reads <= link.failedPolls; ++reads)
        if (link.port->Read(late, sizeof late) <= 0) break;
    link.port->PurgeReceive();
}

// Writes ENQ until it goes out. False once a failed write takes the count of
// failed attempts past its limit.
bool SendEnq(SerialLink& link) {
    for (;;) {
        if (link.port->Write(&kEnq, 1) == 1) return true;
        if (++link.failedPolls > kMaxFailedPolls) return false;
        Pump(link);
    }
}

// Reads until `total` bytes of the reply are in, behind the `have` bytes already
// in replyBuffer. Bytes past the buffer are read and dropped. False when the rest
// did not come within replyRestWaitMs.
bool ReadReplyRest(SerialLink& link, size_t have, size_t total) {
    uint8_t overflow[256];
    const Deadline deadline(link.replyRestWaitMs);
    while (have < total) {
        const size_t missing = total - have;
        uint8_t* into = overflow;
        size_t want = std::min(missing, sizeof overflow);
        if (have < kReplyBufferSize) {
            into = link.replyBuffer + have;
            want = std::min(missing, kReplyBufferSize - have);
        }
        const int got = link.port->Read(into, want);
        if (got < 0) return false;  // the line is down: the rest will not come
        if (got > 0) have += std::min(static_cast<size_t>(got), want);
        if (have >= total) break;
        if (deadline.Expired()) return false;
        Pump(link);
    }
    link.replyLength = std::min(total, kReplyBufferSize);
    return true;
}

}  // namespace

void ResetLineSettings(SerialLink& link) {
    if (!link.holdOpen) link.open = false;
}

void KeepPortName(SerialLink& link, const char* name) {
    std::memset(link.portName, 0, sizeof link.portName);
    std::strncpy(link.portName, name, sizeof link.portName - 1);
}

int OpenSerialPort(SerialLink& link, const char* name) {
    KeepPortName(link, name);
    if (link.holdOpen && link.open && link.heldPort == name) {
        // Held since the run began: what a step before left unread is dropped, as a fresh open would.
        link.port->PurgeReceive();
        return 1;
    }
    link.open = link.port->Open(name);
    return link.open ? 1 : 0;
}

int HoldSerialPort(SerialLink& link, const char* name) {
    LetGoOfSerialPort(link);
    if (!OpenSerialPort(link, name)) return 0;
    link.holdOpen = true;
    link.heldPort = name;
    return 1;
}

void LetGoOfSerialPort(SerialLink& link) {
    link.holdOpen = false;
    link.heldPort.clear();
    CloseSerialPort(link);
}

void CloseSerialPort(SerialLink& link) {
    if (!link.open || link.holdOpen) return;
    link.port->Close();
    link.open = false;
}

bool WriteFrame(SerialLink& link, size_t length) {
    length = std::min(length, kFrameBufferSize);
    return link.port->Write(link.frameBuffer, length) >= 0;
}

bool SendFrameOrTell(SerialLink& link, size_t length, const char* writeFailedText,
                     int maxRewrites) {
    for (int rewrites = 0;; ++rewrites) {
        if (WriteFrame(link, length)) return true;
        if (rewrites >= maxRewrites) return false;
        link.host->ShowWarning(writeFailedText, kSerialErrorCaption, Owner::MainDialog);
    }
}

void GiveUpSerial(SerialLink& link, const char* text) {
    CloseSerialPort(link);
    link.host->RestoreCursor();
    link.host->ShowWarning(text, kSerialErrorCaption, Owner::MainDialog);
}

int PollScanner(SerialLink& link) {
    link.failedPolls = 0;
    link.busyTooLong = false;
    link.busyMs = 0;
    bool busy = false;  // the last reply said 0x20 or 0x80
    Deadline busySince(link.busyLimitMs);
    auto busyStart = std::chrono::steady_clock::now();
    int64_t nextNoticeMs = link.busyNoticeMs;
    bool dropLate = false;
    for (;;) {
        if (link.failedPolls > kMaxFailedPolls) return 0;
        if (dropLate) DropLateReply(link);
        dropLate = false;
        if (!SendEnq(link)) return 0;

        const int got = link.port->Read(link.replyBuffer, kReplyHeadLength);
        if (got <= 0) {
            ++link.failedPolls;
            dropLate = got == 0;  // a line that is down has nothing late to give
            continue;
        }
        const size_t have = std::min(static_cast<size_t>(got), kReplyHeadLength);
        size_t total = have + kRestAfterShortHead;
        if (have == kReplyHeadLength) {
            const size_t payload =
                static_cast<size_t>(link.replyBuffer[3]) << 8 | link.replyBuffer[4];
            total = kReplyHeadLength + payload + kReplyTailLength;
        }
        if (!ReadReplyRest(link, have, total)) {
            // Whatever of this reply comes late must not open the next one.
            link.port->PurgeReceive();
            ++link.failedPolls;
            dropLate = true;
            continue;
        }
        link.port->PurgeReceive();

        if (link.replyBuffer[0] != kStx) return 0;
        const uint8_t status = link.replyBuffer[1];
        if (status == kStatusBusy20 || status == kStatusBusy80) {
            if (!busy) {
                busySince = Deadline(link.busyLimitMs);
                busyStart = std::chrono::steady_clock::now();
                nextNoticeMs = link.busyNoticeMs;
            }
            busy = true;
            link.busyMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - busyStart)
                              .count();
            if (busySince.Expired()) {
                link.busyTooLong = true;
                return 0;
            }
            if (link.busyMs >= nextNoticeMs) {
                nextNoticeMs += link.busyNoticeMs;
                if (link.stillBusy) link.stillBusy(link.busyMs);
            }
            if (link.busyPauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(link.busyPauseMs));
            continue;
        }
        if (link.failedPolls > 0) DropTrailingReplies(link);
        return 1;
    }
}

int WaitAckAndPoll(SerialLink& link) {
    link.acknowledged = false;
    const Deadline deadline(link.ackWaitMs);
    for (;;) {
        const int got = link.port->Read(link.replyBuffer, 1);
        Pump(link);
        if (got == 1) break;
        // A line that is down brings no acknowledgement however long we wait.
        if (got < 0 || deadline.Expired()) return 0;
    }
    // A NAK or any other byte ends the exchange; the frame is not sent again.
    if (link.replyBuffer[0] != kAck) return 0;
    link.acknowledged = true;
    if (!PollScanner(link)) return 0;
    return link.replyBuffer[1] == kStatusDone ? 1 : 0;
}

}  // namespace fw

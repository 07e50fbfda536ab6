// The serial link to the scanner: port, buffers, acknowledge and poll (all platforms).
#include "serial/serial_link.h"

#include <algorithm>
#include <cstring>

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

void ResetLineSettings(SerialLink& link) { link.open = false; }

int OpenSerialPort(SerialLink& link, const char* name) {
    std::memset(link.portName, 0, sizeof link.portName);
    std::strncpy(link.portName, name, sizeof link.portName - 1);
    link.open = link.port->Open(name);
    return link.open ? 1 : 0;
}

void CloseSerialPort(SerialLink& link) {
    if (!link.open) return;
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
    bool busy = false;  // the last reply said 0x20 or 0x80
    Deadline busySince(link.busyLimitMs);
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
            if (!busy) busySince = Deadline(link.busyLimitMs);
            busy = true;
            if (busySince.Expired()) {
                link.busyTooLong = true;
                return 0;
            }
            continue;
        }
        return 1;
    }
}

int WaitAckAndPoll(SerialLink& link) {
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
    if (!PollScanner(link)) return 0;
    return link.replyBuffer[1] == kStatusDone ? 1 : 0;
}

}  // namespace fw

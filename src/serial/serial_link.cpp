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
        if (got > 0) have += std::min(static_cast<size_t>(got), want);
        if (have >= total) break;
        if (deadline.Expired()) return false;
        Pump(link);
    }
    link.replyLength = std::min(total, kReplyBufferSize);
    return true;
}

}  // namespace

int PortEntryToOpen(int selection) { return selection == 0 || selection == 1 ? selection : 0; }

void ResetLineSettings(SerialLink& link) {
    link.lineSettings = kScannerLine;
    link.open = false;
}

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

int PollScanner(SerialLink& link) {
    link.failedPolls = 0;
    for (;;) {
        if (link.failedPolls > kMaxFailedPolls) return 0;
        if (!SendEnq(link)) return 0;

        const int got = link.port->Read(link.replyBuffer, kReplyHeadLength);
        if (got <= 0) {
            ++link.failedPolls;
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
            continue;
        }
        link.port->PurgeReceive();

        if (link.replyBuffer[0] != kStx) return 0;
        const uint8_t status = link.replyBuffer[1];
        if (status == kStatusBusy20 || status == kStatusBusy80) continue;
        return 1;
    }
}

int WaitAckAndPoll(SerialLink& link) {
    const Deadline deadline(link.ackWaitMs);
    for (;;) {
        const int got = link.port->Read(link.replyBuffer, 1);
        Pump(link);
        if (got == 1) break;
        if (deadline.Expired()) return 0;
    }
    // A NAK or any other byte ends the exchange; the frame is not sent again.
    if (link.replyBuffer[0] != kAck) return 0;
    if (!PollScanner(link)) return 0;
    return link.replyBuffer[1] == kStatusDone ? 1 : 0;
}

}  // namespace fw

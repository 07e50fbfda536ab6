// The simulated scanner's serial side (all platforms).
#include "sim/serial_scanner.h"

#include <algorithm>
#include <cstdio>

#include "sim/scsi_scanner.h"

namespace fw {
namespace {

// Plays the scanner's end of a framed serial protocol. Accept feeds host bytes one by one into a
// small state machine: a frame is gathered from its STX, checked and answered with ACK or NAK, and
// an acknowledged request decides what the reply to the next ENQ carries. Answers collect in a
// queue that TakeOutput empties. The public methods that touch changing state take the mutex, and
// the private ones rely on it being held. Configured rules can replace, delay, split or suppress
// an answer.
constexpr uint8_t STX = 0x02, ETX = 0x03, ENQ = 0x05, ACK = 0x06, NAK = 0x15;
constexpr uint8_t kVersionRequest = 0x01, kDownload = 0x60;
constexpr size_t kDownloadHeader = 6;     // unit, 0, 32-bit offset
// The 6 header bytes plus one 256-byte block.
constexpr size_t kDownloadData = 262;
constexpr size_t kDataBlock = 256;
// The scanner's firmware store: a data frame may reach no further.
constexpr uint32_t kStoreSize = 0x20000;

// After these statuses OnEnq keeps the pending reply, so the next ENQ is answered with the same
// kind of payload again.
bool PollAgain(uint8_t status) { return status == 0x20 || status == 0x80; }

// Reads the big-endian offset behind the unit byte and the zero byte: 00 01 FF 00 gives 0x1FF00.
// The payload must hold at least kDownloadHeader bytes.
uint32_t OffsetOf(const std::vector<uint8_t>& frame) {
    return static_cast<uint32_t>(frame[7]) << 24 | static_cast<uint32_t>(frame[8]) << 16 |
           static_cast<uint32_t>(frame[9]) << 8 | frame[10];
}

// A data frame whose block would lie outside the store is refused like a bad frame.
bool OffsetFits(const std::vector<uint8_t>& frame) {
    const size_t n = frame.size() - 7;
    if (frame[1] != kDownload || n != kDownloadData) return true;
    // The last offset accepted is 0x20000 - 0x100 = 0x1FF00. Subtracting on the constant side
    // avoids the wrap that adding to a huge offset could cause.
    return OffsetOf(frame) <= kStoreSize - kDataBlock;
}

}  // namespace

uint8_t XorBytes(const uint8_t* bytes, size_t count) {
    uint8_t x = 0;
    for (size_t i = 0; i < count; ++i) x = static_cast<uint8_t>(x ^ bytes[i]);
    return x;
}

// The check byte covers everything from the status through ETX but not STX. Status 0 without
// payload gives 02 00 00 00 00 03 03. The length field has 16 bits, so the payload must not exceed
// 65535 bytes.
std::vector<uint8_t> ReplyFrame(uint8_t status, const std::vector<uint8_t>& payload) {
    size_t m = payload.size();
    std::vector<uint8_t> frame(m + 7, 0);
    frame[0] = STX;
    frame[1] = status;
    frame[3] = static_cast<uint8_t>(m >> 8);
    frame[4] = static_cast<uint8_t>(m & 0xFF);
    std::copy(payload.begin(), payload.end(), frame.begin() + 5);
    frame[5 + m] = ETX;
    frame[6 + m] = XorBytes(frame.data() + 1, m + 5);
    return frame;
}

SerialScanner::SerialScanner(const SimConfig& config, SimRecord& record)
    : config_(config), record_(record), rules_(config.rules), versionPayload_(config.serialVersionPayload) {}

void SerialScanner::LineOpened() {
    std::lock_guard lock(mutex_);
    // Only the half-received frame goes; a running download and the pending reply carry over to
    // the new session.
    partial_.clear();
}

size_t SerialScanner::Accept(const uint8_t* data, size_t count) {
    std::lock_guard lock(mutex_);
    if (!config_.ctsRaised) {
        record_.Note("serial line held: CTS never raised, " + std::to_string(count) + " bytes not taken");
        return 0;
    }
    for (size_t i = 0; i < count; ++i) OnByte(data[i]);
    return count;
}

std::vector<SerialChunk> SerialScanner::TakeOutput() {
    std::lock_guard lock(mutex_);
    std::vector<SerialChunk> out;
    out.swap(output_);
    return out;
}

bool SerialScanner::ExitRequested() {
    std::lock_guard lock(mutex_);
    return exitRequested_;
}

void SerialScanner::OnByte(uint8_t byte) {
    if (!partial_.empty()) {
        // Inside a frame each byte is data, so an ENQ or STX value in the payload starts nothing.
        partial_.push_back(byte);
        // The length is known once five bytes are in; the frame is complete at n + 7 bytes, for
        // example 13 for a 6-byte payload.
        size_t n = partial_.size() >= 5 ? (static_cast<size_t>(partial_[3]) << 8 | partial_[4]) : 0;
        if (partial_.size() >= 5 && partial_.size() == n + 7) OnFrame();
        return;
    }
    if (byte == ENQ) {
        OnEnq();
    } else if (byte == STX) {
        partial_.push_back(byte);
    } else {
        SerialRecordEntry entry{SerialRecordEntry::Kind::Stray, {byte}, false, {}};
        char text[64];
        std::snprintf(text, sizeof text, "serial stray byte %02X", byte);
        record_.AddSerial(entry, text);
    }
}

void SerialScanner::OnFrame() {
    std::vector<uint8_t> frame;
    // Emptying partial_ first lets the next byte start afresh, even when this frame turns out bad.
    frame.swap(partial_);
    size_t n = frame.size() - 7;
    // The scanner checks frames with its own code, not the host's: a fault in
    // the host's frame building must show here.
    bool valid = frame[5 + n] == ETX && frame[6 + n] == XorBytes(frame.data() + 1, n + 5);
    const bool fits = OffsetFits(frame);

    std::optional<SimAction> action = rules_.Match(RuleQuery{SimEvent::Frame, 0, 0, 0, 0, 0, frame[1]});
    std::vector<uint8_t> answer;
    // A silent rule wins over a forced answer byte, and a forced byte wins over the scanner's own
    // verdict.
    if (!(action && action->silent))
        answer.push_back(action && action->ackByte ? *action->ackByte : valid && fits ? ACK : NAK);
    if (!answer.empty()) output_.push_back(SerialChunk{action ? action->delayMs : 0, answer});
    if (action && action->exitAfter) exitRequested_ = true;

    char text[160];
    std::snprintf(text, sizeof text, "serial frame cmd=%02X len=%zu check=%s", frame[1], n, valid ? "ok" : "BAD");
    std::string line = text;
    if (frame[1] == kDownload && n >= kDownloadHeader) {
        std::snprintf(text, sizeof text, " unit=%u offset=0x%05X%s", frame[5], OffsetOf(frame),
                      fits ? "" : " (outside the store)");
        line += text;
    }
    line += answer.empty() ? " -> (silent)" : " -> " + HexBytes(answer);
    record_.AddSerial(SerialRecordEntry{SerialRecordEntry::Kind::Frame, frame, valid, answer}, line);

    // The request takes effect only if the frame was good and ACK was really sent: a rule forcing
    // NAK or silence leaves the state alone, and a forced ACK does not make a bad frame count.
    if (valid && fits && answer == std::vector<uint8_t>{ACK}) TakeRequest(frame);
}

// A request the scanner acknowledged: what it does and what its next reply carries.
void SerialScanner::TakeRequest(const std::vector<uint8_t>& frame) {
    size_t n = frame.size() - 7;
    nextReply_ = Reply::Plain;
    if (frame[1] == kVersionRequest) {
        nextReply_ = Reply::Version;
        return;
    }
    if (frame[1] != kDownload || n < kDownloadHeader) return;
    uint8_t unit = frame[5];
    if (n == kDownloadData && downloading_) {
        record_.PlaceSerialBlock(unit, OffsetOf(frame),
                                 std::vector<uint8_t>(frame.begin() + 11, frame.begin() + 11 + kDataBlock));
        // Counted so that the next header-only frame is taken as the end of the download, not as
        // another start.
        ++dataFrames_;
    } else if (n == kDownloadHeader && downloading_ && dataFrames_ > 0) {
        // The image is stored under the unit named at the start, not the one in this closing
        // frame. FollowStore comes second because it reads the stored image back.
        record_.StoreSerialFirmware(downloadUnit_);
        FollowStore(downloadUnit_);
        downloading_ = false;
        // The exit waits for the next final reply, so the host can still ask how the download
        // ended.
        if (config_.exitAfterDownload) exitAfterNextReply_ = true;
    } else if (n == kDownloadHeader) {
        // A header-only frame with no data before it starts a download, or restarts one with a new
        // unit.
        downloading_ = true;
        downloadUnit_ = unit;
        dataFrames_ = 0;
        record_.Note("serial download start unit=" + std::to_string(unit));
    }
}

// The unit a store was for reports the stored image's version from then on,
// as the SCSI side does.
void SerialScanner::FollowStore(uint8_t unit) {
    if (!config_.versionsFollowStore) return;
    size_t field;
    // The configured unit is tested first, so it keeps offset 8 even if it is set to 2 or 3.
    if (unit == config_.serialMechaUnit) field = 8;
    else if (unit == 2 || unit == 3) field = 12;
    else return;
    const auto stored = record_.SerialStored();
    const auto image = stored.find(unit);
    if (image == stored.end()) return;
    const auto version = StoredVersionText(image->second);
    if (!version) return;
    // A short payload grows with zeros to hold the field: offset 12 needs 16 bytes.
    if (versionPayload_.size() < field + 4) versionPayload_.resize(field + 4, 0);
    std::copy(version->begin(), version->end(), versionPayload_.begin() + static_cast<std::ptrdiff_t>(field));
}

void SerialScanner::OnEnq() {
    std::optional<SimAction> action = rules_.Match(RuleQuery{SimEvent::Enq, 0, 0, 0, 0, 0, ENQ});
    std::vector<uint8_t> reply;
    uint8_t status = action && action->replyStatus ? *action->replyStatus : 0x00;
    if (!(action && action->silent)) {
        std::vector<uint8_t> payload;
        if (nextReply_ == Reply::Version) payload = versionPayload_;
        // Cuts the payload or pads it with zeros; the frame built from it still has a matching
        // length and check.
        if (action && action->payloadLength) payload.resize(*action->payloadLength, 0x00);
        reply = ReplyFrame(status, payload);
        // The check does not cover the first byte, so only the start marker is wrong.
        if (action && action->noStx) reply[0] = 0xFF;
        // A split at 0 or at the full length or beyond leaves the reply in one piece.
        size_t split = action ? std::min(action->splitAt, reply.size()) : 0;
        int pause = action ? action->delayMs : 0;
        if (split > 0 && split < reply.size()) {
            output_.push_back(SerialChunk{pause, std::vector<uint8_t>(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(split))});
            output_.push_back(SerialChunk{action->splitPauseMs, std::vector<uint8_t>(reply.begin() + static_cast<std::ptrdiff_t>(split), reply.end())});
        } else {
            output_.push_back(SerialChunk{pause, reply});
        }
        // A final status uses up the pending reply. A silent ENQ never gets here, so its reply
        // stays pending.
        if (!PollAgain(status)) {
            nextReply_ = Reply::Plain;
            if (exitAfterNextReply_) exitRequested_ = true;
        }
    }
    if (action && action->exitAfter) exitRequested_ = true;
    record_.AddSerial(SerialRecordEntry{SerialRecordEntry::Kind::Enq, {ENQ}, true, reply},
                      "serial enq -> " + (reply.empty() ? std::string("(silent)") : HexBytes(reply, 24)));
}

}  // namespace fw

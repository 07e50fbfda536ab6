// iSCSI protocol data units: the 48-byte header, a bounded reader of a byte stream and text keys (all platforms).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fw {

// Operation codes (header byte 0, bits 0-5).
inline constexpr uint8_t kIscsiNopOut = 0x00;
inline constexpr uint8_t kIscsiScsiCommand = 0x01;
inline constexpr uint8_t kIscsiTaskRequest = 0x02;
inline constexpr uint8_t kIscsiLoginRequest = 0x03;
inline constexpr uint8_t kIscsiTextRequest = 0x04;
inline constexpr uint8_t kIscsiDataOut = 0x05;
inline constexpr uint8_t kIscsiLogoutRequest = 0x06;
inline constexpr uint8_t kIscsiNopIn = 0x20;
inline constexpr uint8_t kIscsiScsiResponse = 0x21;
inline constexpr uint8_t kIscsiTaskResponse = 0x22;
inline constexpr uint8_t kIscsiLoginResponse = 0x23;
inline constexpr uint8_t kIscsiTextResponse = 0x24;
inline constexpr uint8_t kIscsiDataIn = 0x25;
inline constexpr uint8_t kIscsiLogoutResponse = 0x26;
inline constexpr uint8_t kIscsiR2T = 0x31;
inline constexpr uint8_t kIscsiReject = 0x3F;

// Reject reasons.
inline constexpr uint8_t kRejectProtocolError = 0x04;
inline constexpr uint8_t kRejectCommandNotSupported = 0x05;
inline constexpr uint8_t kRejectInvalidPduField = 0x09;

inline constexpr uint32_t kIscsiReservedTag = 0xFFFFFFFF;
inline constexpr size_t kIscsiHeaderLength = 48;
// What a login or text exchange may carry before the operational keys say more.
inline constexpr uint32_t kIscsiDefaultSegmentLength = 8192;

struct IscsiPdu {
    std::array<uint8_t, kIscsiHeaderLength> bhs{};
    std::vector<uint8_t> ahs;   // additional header segments, unpadded as received
    std::vector<uint8_t> data;  // the data segment without its padding

    uint8_t Opcode() const { return bhs[0] & 0x3F; }
    bool Immediate() const { return (bhs[0] & 0x40) != 0; }
    uint8_t Flags() const { return bhs[1]; }
    uint32_t Get32(size_t at) const;
    uint16_t Get16(size_t at) const;
    void Put32(size_t at, uint32_t value);
    void Put16(size_t at, uint16_t value);
    uint32_t Itt() const { return Get32(16); }
    uint64_t Lun() const;

    // The header with the data segment's length filled in, the data and its padding.
    std::vector<uint8_t> Serialize() const;
};

// A new target PDU of `opcode` with byte 1 set to `flags`.
IscsiPdu MakeIscsiPdu(uint8_t opcode, uint8_t flags);

// Cuts PDUs out of a byte stream. Nothing is allocated for a length the sender
// only claims: a data segment longer than the limit is an error before any of
// it is kept, and the buffer never holds more than one PDU and the last chunk.
class IscsiPduReader {
public:
    enum class Result { NeedMore, Pdu, Error };

    // The longest data segment accepted (the MaxRecvDataSegmentLength this side declared).
    void SetMaxDataSegment(uint32_t bytes) { maxData_ = bytes; }
    uint32_t MaxDataSegment() const { return maxData_; }

    void Feed(const uint8_t* bytes, size_t count);
    // The next whole PDU, or NeedMore; Error (with the reason and, when read,
    // the offending header in `pdu`) leaves the stream unusable.
    Result Next(IscsiPdu& pdu, std::string& error);
    size_t Buffered() const { return buffer_.size() - start_; }

private:
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
    uint32_t maxData_ = kIscsiDefaultSegmentLength;
    bool failed_ = false;
};

// Text keys: "key=value" pairs, each ended by a zero byte.
using IscsiKeys = std::vector<std::pair<std::string, std::string>>;
// False when a pair has no '=' or a key is empty or longer than 63 bytes.
bool ParseIscsiKeys(const std::vector<uint8_t>& data, IscsiKeys& keys);
std::vector<uint8_t> FormatIscsiKeys(const IscsiKeys& keys);

// An iSCSI number: decimal, or 0x and hexadecimal; false for anything else or above `max`.
bool ParseIscsiNumber(const std::string& text, uint64_t max, uint64_t& value);

}  // namespace fw

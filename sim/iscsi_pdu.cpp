// iSCSI protocol data units and text keys (all platforms).
#include "sim/iscsi_pdu.h"

#include <algorithm>

#include "sim/number_text.h"

namespace fw {
namespace {

// Turns header fields and data segments into wire bytes and back. An outgoing PDU starts in
// MakeIscsiPdu, gets its big-endian fields through the Put methods and becomes bytes in Serialize.
// Incoming bytes go in through Feed, and Next is then called until it says NeedMore; a reader that
// failed stays failed. Text keys are packed into and read from a data segment separately. Both
// directions round the data up to four bytes with Padded: 5 becomes 8, and 8 stays 8.
size_t Padded(size_t length) { return (length + 3) & ~size_t{3}; }

}  // namespace

uint32_t IscsiPdu::Get32(size_t at) const {
    // The cast comes before the shift because a byte of 0x80 or more, promoted to int, would be
    // shifted into the sign bit.
    return static_cast<uint32_t>(bhs[at]) << 24 | static_cast<uint32_t>(bhs[at + 1]) << 16 |
           static_cast<uint32_t>(bhs[at + 2]) << 8 | bhs[at + 3];
}

uint16_t IscsiPdu::Get16(size_t at) const { return static_cast<uint16_t>(bhs[at] << 8 | bhs[at + 1]); }

void IscsiPdu::Put32(size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bhs[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void IscsiPdu::Put16(size_t at, uint16_t value) {
    bhs[at] = static_cast<uint8_t>(value >> 8);
    bhs[at + 1] = static_cast<uint8_t>(value);
}

uint64_t IscsiPdu::Lun() const {
    uint64_t lun = 0;
    for (size_t i = 8; i < 16; ++i) lun = lun << 8 | bhs[i];
    return lun;
}

std::vector<uint8_t> IscsiPdu::Serialize() const {
    std::vector<uint8_t> out(bhs.begin(), bhs.end());
    const auto length = static_cast<uint32_t>(data.size());
    out[4] = 0;  // this side sends no additional header segments
    out[5] = static_cast<uint8_t>(length >> 16);
    out[6] = static_cast<uint8_t>(length >> 8);
    out[7] = static_cast<uint8_t>(length);
    out.insert(out.end(), data.begin(), data.end());
    // The length field counts the real bytes only: 5 data bytes give a length of 5 and a PDU of 48
    // + 8 = 56 bytes.
    out.resize(kIscsiHeaderLength + Padded(data.size()), 0);
    return out;
}

IscsiPdu MakeIscsiPdu(uint8_t opcode, uint8_t flags) {
    IscsiPdu pdu;
    pdu.bhs[0] = opcode;
    pdu.bhs[1] = flags;
    return pdu;
}

void IscsiPduReader::Feed(const uint8_t* bytes, size_t count) {
    if (failed_) return;
    // What was read is dropped once it is no less than what is left, so bytes
    // fed one at a time are not moved again for each.
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > 0 && start_ >= buffer_.size() - start_) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + count);
}

IscsiPduReader::Result IscsiPduReader::Next(IscsiPdu& pdu, std::string& error) {
    if (failed_) {
        error = "the stream failed before";
        return Result::Error;
    }
    const size_t available = buffer_.size() - start_;
    if (available < kIscsiHeaderLength) return Result::NeedMore;
    const uint8_t* head = buffer_.data() + start_;
    // Copied before the length check, so that on an error the caller has the header to send back.
    std::copy_n(head, kIscsiHeaderLength, pdu.bhs.begin());
    const size_t ahsLength = size_t{head[4]} * 4;
    const uint32_t dataLength = uint32_t{head[5]} << 16 | uint32_t{head[6]} << 8 | head[7];
    if (dataLength > maxData_) {
        failed_ = true;
        error = "a data segment of " + std::to_string(dataLength) + " bytes is over the limit of " +
                std::to_string(maxData_);
        return Result::Error;
    }
    // Nothing is consumed before the padding has arrived too; after NeedMore the same header is
    // read again. With 8 bytes of AHS and 5 of data, total is 48 + 8 + 8 = 64.
    const size_t total = kIscsiHeaderLength + ahsLength + Padded(dataLength);
    if (available < total) return Result::NeedMore;
    pdu.ahs.assign(head + kIscsiHeaderLength, head + kIscsiHeaderLength + ahsLength);
    const uint8_t* dataStart = head + kIscsiHeaderLength + ahsLength;
    pdu.data.assign(dataStart, dataStart + dataLength);
    start_ += total;
    return Result::Pdu;
}

bool ParseIscsiKeys(const std::vector<uint8_t>& data, IscsiKeys& keys) {
    size_t at = 0;
    while (at < data.size()) {
        // A last pair without its zero byte still counts: the search stops at the end of the data
        // and the loop ends after it.
        auto end = std::find(data.begin() + static_cast<std::ptrdiff_t>(at), data.end(), uint8_t{0});
        std::string pair(data.begin() + static_cast<std::ptrdiff_t>(at), end);
        at = static_cast<size_t>(end - data.begin()) + 1;
        if (pair.empty()) continue;  // padding or a doubled terminator
        const size_t eq = pair.find('=');
        if (eq == std::string::npos || eq == 0 || eq > 63) return false;
        // The split is at the first '=', so a value may contain more of them. Repeated keys are
        // all kept, in order.
        keys.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
    }
    return true;
}

std::vector<uint8_t> FormatIscsiKeys(const IscsiKeys& keys) {
    std::vector<uint8_t> out;
    for (const auto& [key, value] : keys) {
        out.insert(out.end(), key.begin(), key.end());
        out.push_back('=');
        out.insert(out.end(), value.begin(), value.end());
        out.push_back(0);
    }
    return out;
}

bool ParseIscsiNumber(const std::string& text, uint64_t max, uint64_t& value) {
    return ParseNumberText(text, max, value);
}

}  // namespace fw

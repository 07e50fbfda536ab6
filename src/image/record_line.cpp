// The S-record line reader (all platforms).
#include "image/record_line.h"

#include <array>
#include <cstring>

namespace fw {
namespace {

constexpr const char* kCaption = "LineRead Error";

constexpr int DigitValue(unsigned char c) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'e') return c - 'a' + 10;
    return 15;
}

// One table for the whole byte range keeps the decode free of branches.
constexpr std::array<uint8_t, 256> kDigitTable = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<uint8_t>(DigitValue(static_cast<unsigned char>(i)));
    return t;
}();

// The byte that two 7-bit characters stand for, indexed by the first
// character plus 128 times the second: one look-up per data byte instead of
// two. Small enough to be built by the compiler and to stay in the cache.
constexpr std::array<uint8_t, 128 * 128> kPairTable = [] {
    std::array<uint8_t, 128 * 128> t{};
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = static_cast<uint8_t>(kDigitTable[i & 0x7F] << 4 | kDigitTable[i >> 7]);
    return t;
}();

inline uint32_t Digit(const uint8_t* line, size_t i) { return kDigitTable[line[i]]; }

inline uint8_t HexByte(const uint8_t* line, size_t i) {
    const uint32_t first = line[i];
    const uint32_t second = line[i + 1];
    if ((first | second) < 0x80) return kPairTable[first | second << 7];
    return static_cast<uint8_t>(kDigitTable[first] << 4 | kDigitTable[second]);
}

uint32_t Reject(Host& host, const char* text, LoadReason* why, LoadReason reason) {
    if (why) *why = reason;
    host.ShowWarning(text, kCaption);
    return 0;
}

}  // namespace

int HexDigitValue(char c) { return DigitValue(static_cast<unsigned char>(c)); }

uint32_t ReadRecordLine(const uint8_t* pos, const uint8_t* end, uint8_t* data,
                        RecordLine& record, Host& host, LoadReason* why) {
    const size_t available = static_cast<size_t>(end - pos);
    const size_t window = available < kMaxLineLength ? available : kMaxLineLength;
    const void* lf = window ? std::memchr(pos, '\n', window) : nullptr;

    // lineLength is L: the characters before the line feed. Without a line
    // feed inside the window the line is either too long (L = 1024, never
    // passes the length test) or the file's last line, checked as if CR LF
    // followed it.
    size_t lineLength;
    uint32_t consumed;
    if (lf) {
        lineLength = static_cast<size_t>(static_cast<const uint8_t*>(lf) - pos);
        consumed = static_cast<uint32_t>(lineLength + 1);
    } else if (available >= kMaxLineLength) {
        lineLength = kMaxLineLength;
        consumed = static_cast<uint32_t>(kMaxLineLength + 1);
    } else {
        lineLength = available;
        if (lineLength == 0 || pos[lineLength - 1] != '\r') ++lineLength;  // the missing CR
        consumed = static_cast<uint32_t>(available);
    }
    // Every position read below is below `known`, the characters really there.
    const size_t known = available < lineLength ? available : lineLength;

    if (known == 0 || pos[0] != 'S') {
        const bool empty = known == 0 || pos[0] == '\r' || pos[0] == '\n';
        return Reject(host, "First Char is not 'S'!", why, empty ? LoadReason::EmptyLine : LoadReason::NotRecord);
    }

    // (L - 5) / 2 in unsigned arithmetic: a line shorter than 5 never passes,
    // and one too short to hold its count byte is such a line.
    if (known < 4) return Reject(host, "Length Code is bad value!", why, LoadReason::LengthMismatch);
    const uint32_t count = HexByte(pos, 2);
    if (static_cast<uint32_t>(lineLength - 5) / 2 != count) {
        // The usual cause: a line feed without a CR before it, on a line that
        // a CR would make right.
        const bool bareLineFeed = lf && (lineLength == 0 || pos[lineLength - 1] != '\r') &&
                                  static_cast<uint32_t>(lineLength + 1 - 5) / 2 == count;
        const LoadReason reason = !lf && available >= kMaxLineLength ? LoadReason::LineTooLong
                                  : bareLineFeed                    ? LoadReason::BareLineFeed
                                                                    : LoadReason::LengthMismatch;
        return Reject(host, "Length Code is bad value!", why, reason);
    }

    const uint32_t type = Digit(pos, 1);
    if (type == 0) {
        record = {kHeaderRecord, 0};
        return consumed;
    }
    if (type == 7 || type == 8 || type == 9) {
        record = {kEndRecord, 0};
        return consumed;
    }
    if (type < 1 || type > 3)
        return Reject(host, "Address Type Code is bad value!", why, LoadReason::UnsupportedType);

    const uint32_t addressBytes = type + 1;  // S1 2, S2 3, S3 4
    // A count too small for the address and checksum would mean a negative
    // number of data bytes.
    if (count < addressBytes + 1)
        return Reject(host, "Length Code is bad value!", why, LoadReason::CountTooSmall);

    uint32_t address = 0;
    for (size_t i = 0; i < addressBytes; ++i) address = address << 8 | HexByte(pos, 4 + 2 * i);

    // The data end at position 2 * count + 2, which is below L.
    const uint32_t n = count - addressBytes - 1;
    const size_t first = 4 + 2 * addressBytes;
    for (size_t i = 0; i < n; ++i) data[i] = HexByte(pos, first + 2 * i);

    record = {n, address};
    return consumed;
}

}  // namespace fw

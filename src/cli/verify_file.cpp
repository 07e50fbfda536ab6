// What Open File lets pass without a word, found by a second look at the file (all platforms).
#include "cli/verify_file.h"

#include <cstdio>
#include <functional>

#include "image/record_line.h"
#include "image/sum_bytes.h"

namespace fw {
namespace {

// The loader's own warnings are not repeated here: the load has shown them.
class SilentHost final : public Host {
public:
    void ShowWarning(const char*, const char*, Owner, bool) override {}
    void ShowProgress(int) override {}
    void PumpMessages() override {}
    void SetBusyCursor() override {}
    void RestoreCursor() override {}
};

bool IsHexDigit(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

uint32_t HexByteAt(const uint8_t* line, size_t i) {
    return static_cast<uint32_t>(HexDigitValue(static_cast<char>(line[i])) << 4 |
                                 HexDigitValue(static_cast<char>(line[i + 1])));
}

// One accepted line as the loader saw it.
struct Line {
    size_t number;
    const uint8_t* text;  // from its 'S'
    RecordLine record;
};

// Calls `visit` for every line the loader accepts, up to and including the
// first end record; returns where reading stopped (after the end record, or
// at the rejected line, or at the end).
const uint8_t* WalkLines(const uint8_t* text, size_t length,
                         const std::function<void(const Line&)>& visit) {
    SilentHost silent;
    uint8_t data[kRecordDataSize];
    const uint8_t* pos = text;
    const uint8_t* const end = text + length;
    size_t number = 0;
    while (pos < end) {
        RecordLine record;
        const uint32_t consumed = ReadRecordLine(pos, end, data, record, silent);
        if (consumed == 0) return pos;
        visit(Line{++number, pos, record});
        pos += consumed;
        if (record.recordCount == kEndRecord) return pos;
    }
    return pos;
}

std::string Format(const char* format, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

}  // namespace

std::vector<FileWarning> TolerationWarnings(const uint8_t* text, size_t length) {
    std::vector<FileWarning> warnings;
    size_t lastLine = 0;
    bool ended = false;
    const uint8_t* stop = WalkLines(text, length, [&](const Line& line) {
        lastLine = line.number;
        ended = line.record.recordCount == kEndRecord;
        // An accepted line holds the count byte's worth of digits after it:
        // positions 4 .. 2 * count + 3, the checksum last.
        const uint32_t count = HexByteAt(line.text, 2);
        const size_t lastDigit = 2 * static_cast<size_t>(count) + 3;
        for (size_t i = 2; i <= lastDigit; ++i) {
            if (!IsHexDigit(line.text[i])) {
                warnings.push_back({line.number, Format("character %u is not a hexadecimal digit (read as F)",
                                                        static_cast<uint32_t>(i + 1))});
                break;
            }
        }
        uint32_t sum = 0;
        for (size_t i = 2; i <= lastDigit; i += 2) sum += HexByteAt(line.text, i);
        if ((sum & 0xFF) != 0xFF) {
            const uint32_t written = HexByteAt(line.text, lastDigit - 1);
            const uint32_t expected = (written + 0xFF - sum) & 0xFF;
            warnings.push_back({line.number, Format("S-record checksum is %02X, the line's bytes need %02X",
                                                    written, expected)});
        }
        const uint32_t top = line.record.recordCount >> 24;
        const uint64_t a = line.record.recordAddress;
        const uint32_t n = line.record.recordCount;
        if (top == 0 && a + n > kImageSize)
            warnings.push_back({line.number, Format("record at 0x%X with %u bytes reaches past the image and is dropped",
                                                    static_cast<uint32_t>(a), n)});
    });
    if (ended) {
        const uint8_t* const end = text + length;
        for (const uint8_t* p = stop; p < end; ++p) {
            // Blank lines and the end-of-file byte after the end record are ordinary.
            if (*p == '\r' || *p == '\n' || *p == ' ' || *p == '\t' || *p == 0x1A) continue;
            warnings.push_back({lastLine + 1, "text after the end record is not read"});
            break;
        }
    }
    return warnings;
}

std::vector<FileWarning> SumByteWarnings(const FirmwareImage& image, size_t line) {
    std::vector<FileWarning> warnings;
    if (image.sumAddress == 0 || image.sumAddress >= image.bytes.size()) return warnings;
    // The byte the loader places: the sum with the blank (0xFF) position included.
    const uint32_t expected = (ByteSum(image.bytes.data(), image.sumAddress) + 0xFFu) & 0xFF;
    const uint32_t actual = image.bytes[image.sumAddress];
    if (actual != expected)
        warnings.push_back({line, Format("sum byte 0x%02X at 0x%06X does not match the image's bytes (0x%02X)",
                                         actual, image.sumAddress, expected)});
    return warnings;
}

size_t LineWritingAddress(const uint8_t* text, size_t length, uint32_t address) {
    size_t found = 0;
    WalkLines(text, length, [&](const Line& line) {
        const uint64_t a = line.record.recordAddress;
        const uint32_t n = line.record.recordCount;
        if ((n >> 24) == 0 && a + n <= kImageSize && a <= address && address < a + n)
            found = line.number;
    });
    return found;
}

}  // namespace fw

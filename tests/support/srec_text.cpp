// S-record text written by the tests themselves, record by record (all platforms).
#include "support/srec_text.h"

#include <cstdio>

namespace fw::test {

std::string DataLine(int type, uint32_t address, const std::vector<uint8_t>& data, const std::string& lineEnd) {
    // An S1 record has 2 address bytes, S2 has 3 and S3 has 4.
    const int addressBytes = type + 1;
    // The count covers address, data and the checksum byte. It must stay within 255 to keep two
    // digits, so an S2 record takes at most 251 data bytes.
    const unsigned count = static_cast<unsigned>(data.size()) + static_cast<unsigned>(addressBytes) + 1;
    char buf[16];
    std::string line = "S";
    line += static_cast<char>('0' + type);
    std::snprintf(buf, sizeof buf, "%02X", count);
    line += buf;
    unsigned sum = count;
    for (int i = addressBytes - 1; i >= 0; --i) {
        const unsigned b = (address >> (8 * i)) & 0xFF;
        std::snprintf(buf, sizeof buf, "%02X", b);
        line += buf;
        sum += b;
    }
    for (uint8_t b : data) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        line += buf;
        sum += b;
    }
    // The checksum is the ones' complement of the sum's low byte: a sum of 0x1C2 gives 0xFF - 0xC2
    // = 0x3D.
    std::snprintf(buf, sizeof buf, "%02X", 0xFF - (sum & 0xFF));
    return line + buf + lineEnd;
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::string TextRecords(uint32_t address, const std::string& text) {
    std::string out;
    // The last piece may be shorter than 16 bytes, and an empty text gives no record.
    for (size_t i = 0; i < text.size(); i += 16) {
        const std::string piece = text.substr(i, 16);
        out += DataLine(2, address + static_cast<uint32_t>(i), Bytes(piece));
    }
    return out;
}

}  // namespace fw::test

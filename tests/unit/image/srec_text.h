// Builders of S-record text for the image tests (native and Windows).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fw {

// One data record of type 1, 2 or 3 with a correct checksum, ended by CR LF.
inline std::string DataLine(int type, uint32_t address, const std::vector<uint8_t>& data) {
    const int addressBytes = type + 1;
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
    std::snprintf(buf, sizeof buf, "%02X", 0xFF - (sum & 0xFF));
    return line + buf + "\r\n";
}

inline std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A text placed as S2 records of 16 bytes at `address`.
inline std::string TextRecords(uint32_t address, const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i += 16) {
        const std::string piece = text.substr(i, 16);
        out += DataLine(2, address + static_cast<uint32_t>(i), Bytes(piece));
    }
    return out;
}

inline const char* kHeaderLine = "S00600004844521B\r\n";
inline const char* kEndLine = "S804000000FB\r\n";

}  // namespace fw

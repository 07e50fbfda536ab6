// Numbers as the simulated scanner's configuration and an iSCSI initiator's
// keys write them (all platforms).
#pragma once

#include <cstdint>
#include <string>

namespace fw {

// Decimal digits, or "0x" and hexadecimal digits; nothing else (no sign, no
// blanks). A leading zero is just a zero: "010" is ten. False above `max`.
inline bool ParseNumberText(const std::string& text, uint64_t max, uint64_t& value) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t first = hex ? 2 : 0;
    if (text.size() <= first) return false;
    uint64_t v = 0;
    for (size_t i = first; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        // Checked before it grows, so no digit string can wrap around.
        if (v > max / (hex ? 16 : 10)) return false;
        v = v * (hex ? 16 : 10) + digit;
        if (v > max) return false;
    }
    value = v;
    return true;
}

}  // namespace fw

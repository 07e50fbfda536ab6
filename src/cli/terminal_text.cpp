// Text from a file or a scanner made safe to print (all platforms).
#include "cli/terminal_text.h"

#include <cstdio>

namespace fw {
namespace {

std::string Escaped(const std::string& text, bool asciiOnly) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || (asciiOnly && byte > 0x7E)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string Printable(const std::string& text) { return Escaped(text, false); }

std::string PrintableField(const std::string& text) { return Escaped(text, true); }

}  // namespace fw

// A firmware file's line ends made the CR LF the loader reads (all platforms).
#include "cli/line_ends.h"

namespace fw {

size_t WithCrLfLineEnds(const std::vector<uint8_t>& text, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(text.size() + text.size() / 16);
    size_t changed = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t byte = text[i];
        if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out.push_back('\r');
            out.push_back('\n');
            ++i;
        } else if (byte == '\r' || byte == '\n') {
            out.push_back('\r');
            out.push_back('\n');
            ++changed;
        } else {
            out.push_back(byte);
        }
    }
    return changed;
}

}  // namespace fw

// Counting what a simulated scanner's record says (Windows, tests).
#include "driver/text_count.h"

#include <cstdlib>
#include <cstring>

namespace fw::gui {

namespace {

// The record writes a run of identical lines once, followed by a line
// "  (N more times)"; the run counts as 1 + N.
size_t RepeatsAfter(const std::string& text, size_t at) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return 0;
    const std::string marker = "  (";
    if (text.compare(end + 1, marker.size(), marker) != 0) return 0;
    const char* digits = text.c_str() + end + 1 + marker.size();
    char* rest = nullptr;
    const unsigned long n = std::strtoul(digits, &rest, 10);
    if (rest == digits || std::strncmp(rest, " more times)", 12) != 0) return 0;
    return n;
}

}  // namespace

size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n += 1 + RepeatsAfter(text, at);
    return n;
}

}  // namespace fw::gui

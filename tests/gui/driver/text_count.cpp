// Counting what a simulated scanner's record says (Windows, tests).
#include "driver/text_count.h"

namespace fw::gui {

size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace fw::gui

// Counting what a simulated scanner's record says (Windows, tests).
#pragma once

#include <cstddef>
#include <string>

namespace fw::gui {

// How often `part` stands in `text`, overlapping places counted too.
size_t CountOf(const std::string& text, const std::string& part);

}  // namespace fw::gui

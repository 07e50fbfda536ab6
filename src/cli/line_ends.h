// A firmware file's line ends made the CR LF the loader reads (all platforms).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fw {

// `text` with every bare LF and every bare CR made CR LF; CR LF pairs and a
// last line without an end stay as they are. Returns how many line ends it changed.
size_t WithCrLfLineEnds(const std::vector<uint8_t>& text, std::vector<uint8_t>& out);

}  // namespace fw

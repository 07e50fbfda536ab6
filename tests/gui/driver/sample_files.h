// Firmware files that a GUI test writes for itself to open (Windows, tests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fw::gui {

// S-record text (S1 lines of up to 16 bytes, CR LF, end record S9) placing
// `bytes` at address `start`.
std::string MotText(const std::vector<uint8_t>& bytes, uint32_t start = 0);

// Writes `content` as the file `name` in the test's temporary folder and
// returns its full Windows path.
std::string WriteTempFile(const std::string& name, const std::string& content);

}  // namespace fw::gui

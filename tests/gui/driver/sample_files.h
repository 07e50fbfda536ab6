// Firmware files that a GUI test writes for itself to open (Windows, tests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fw::gui {

// S-record text (S1 lines of up to 16 bytes, CR LF, end record S9) placing
// `bytes` at address `start`.
std::string MotText(const std::vector<uint8_t>& bytes, uint32_t start = 0);

// S-record text with S2 records (24-bit addresses) for every 16 bytes of
// `image` below `end` that are not all blank (0xFF), between a header and an
// S8 end record, each line ended by `lineEnd`. Blank stretches are left out,
// as the loader fills them with 0xFF.
std::string S2Text(const std::vector<uint8_t>& image, uint32_t end,
                   const std::string& lineEnd = "\r\n");

// Writes `content` as the file `name` in the test's temporary folder and
// returns its full Windows path.
std::string WriteTempFile(const std::string& name, const std::string& content);

// The folder that WriteTempFile writes into, without its trailing backslash.
std::string TempFolder();

}  // namespace fw::gui

// What Open File lets pass without a word, found by a second look at the file (all platforms).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/firmware_image.h"

namespace fw {

struct FileWarning {
    size_t line = 0;  // 1-based
    std::string text;
};

// Walks the lines of `text` as the loader reads them, up to the first end
// record, and warns of: an S-record checksum that does not match the line,
// characters that are not hexadecimal digits (read as 15), a data record that
// reaches past the image and is dropped, and anything but blank lines after
// the end record. Lines the loader would reject end the walk without a
// warning of their own (the loader tells). Changes nothing that loading does.
std::vector<FileWarning> TolerationWarnings(const uint8_t* text, size_t length);

// For a loaded .sum file: a warning when the sum byte at image.sumAddress is
// not what the loader would have placed for these bytes; `line` is the last
// line that wrote the sum address (0 when none did).
std::vector<FileWarning> SumByteWarnings(const FirmwareImage& image, size_t line);

// The last line of `text` whose data record covers `address` (0 when none).
size_t LineWritingAddress(const uint8_t* text, size_t length, uint32_t address);

}  // namespace fw

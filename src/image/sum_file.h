// Writing the loaded image as a .sum file of S2 records (all platforms).
#pragma once

#include <cstdint>
#include <string>

#include "core/host.h"
#include "core/settings.h"
#include "core/firmware_image.h"

namespace fw {

// Appends to `out` one S2 line (CR LF) per 16-byte step of bytes[first ..
// first + count) that holds anything but 0xFF, then the S8 end line carrying
// `first`, CR LF and the end-of-file byte 0x1A. Moves the progress bar and
// pumps once per step.
void WriteSumRecords(std::string& out, const uint8_t* bytes, uint32_t first, uint32_t count,
                     Host& host);

// The range a .sum file holds for the image's kind. False for no kind (1..8).
bool SumFileRange(const FirmwareImage& image, uint32_t* first, uint32_t* count);

// Write File after the user has chosen `path`: writes the loaded image's .sum
// file through an OutputFile (it replaces `path` only once everything was
// written, and never a device, a FIFO, a folder or the file `input`), then
// records the file in the settings and returns 1. On failure shows "File write
// failed!!", puts the cause into `reason` (if given) and returns 0; the settings
// and any file at `path` stay as they were.
int SaveSumFile(const FirmwareImage& image, Host& host, Settings& settings,
                const std::string& path, const std::string& input = {},
                std::string* reason = nullptr);

}  // namespace fw

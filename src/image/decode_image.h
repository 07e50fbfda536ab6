// Decoding a whole S-record file buffer into the image (all platforms).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/host.h"
#include "core/firmware_image.h"

namespace fw {

// Fills image.bytes (which must hold kImageSize bytes) with 0xFF and places
// every data record of `text` up to the first end record; records reaching
// past the image are dropped whole. Sets lowestAddress and highestAddress.
// Progress runs from 60 to 100 with one pump step per line. `data` is the
// caller's kRecordDataSize-byte record buffer, so nothing is allocated here.
// Returns 1 at the end record; 0 after a rejected line or when the text ends
// before an end record, the warning ("LineRead Error") already shown.
int DecodeImage(const uint8_t* text, size_t length, uint8_t* data, FirmwareImage& image,
                Host& host);

}  // namespace fw

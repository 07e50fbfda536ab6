// Recognising a decoded image from the plain text inside it (all platforms).
#pragma once

#include "core/firmware_image.h"

namespace fw {

// Sets kind, targetUnit, scannerName, unitName and fileVersion from the family
// signature, the "UNIT = " text and the "VERSION = " text found in `bytes`
// below highestAddress. Returns 1 when the image was recognised, 0 (showing
// nothing) when no signature was found or a family 2, 3 or 4 image names no
// unit. `image.bytes` must be allocated.
int IdentifyImage(FirmwareImage& image);

}  // namespace fw

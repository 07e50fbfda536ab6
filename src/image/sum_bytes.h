// The image's sum byte: summing, placing it with its guard, and the image regions (all platforms).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/host.h"
#include "core/firmware_image.h"

namespace fw {

// The sum of `length` bytes, kept in 8 bits.
uint8_t ByteSum(const uint8_t* data, size_t length);

// Places ByteSum(bytes, end) at end - 1, the blank (0xFF) sum position itself
// included in the sum. Returns 0 without changing anything, after the warning
// "Valid code exists in SUM address !!", when that position holds code.
// `bytes` must hold at least `end` bytes; end >= 1.
int PlaceSumByte(uint8_t* bytes, uint32_t end, Host& host);

// The end of the region that the exclusive end address `a` falls into:
// 0x4000, 0x1C000, 0x20000 or 0x70000.
uint32_t RegionEnd(uint32_t a);

// Where the sum byte of an image of `kind` sits: 0x6FFFF for kinds 5 and 7,
// 0x1FFFF for the other kinds 1..8, and 0 for no kind.
uint32_t SumAddressForKind(ImageKind kind);

}  // namespace fw

// The image's sum byte and the image regions (all platforms).
#include "image/sum_bytes.h"

#include <cstring>

namespace fw {

uint8_t ByteSum(const uint8_t* data, size_t length) {
    // Eight bytes a step: the even and the odd bytes of a word are added into
    // four 16-bit lanes, emptied before they can overflow (128 steps add at most
    // 128 * 2 * 255 = 65280 to a lane). Only the low eight bits are kept.
    constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
    constexpr size_t kStepsPerFlush = 128;
    uint32_t sum = 0;
    size_t i = 0;
    while (length - i >= 8) {
        uint64_t lanes = 0;
        for (size_t step = 0; step < kStepsPerFlush && length - i >= 8; ++step, i += 8) {
            uint64_t word;
            std::memcpy(&word, data + i, sizeof word);
            lanes += (word & kEvenBytes) + ((word >> 8) & kEvenBytes);
        }
        sum += static_cast<uint32_t>((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) +
                                     ((lanes >> 32) & 0xFFFF) + (lanes >> 48));
    }
    for (; i < length; ++i) sum += data[i];
    return static_cast<uint8_t>(sum);
}

int PlaceSumByte(uint8_t* bytes, uint32_t end, Host& host) {
    if (bytes[end - 1] != 0xFF) {
        host.ShowWarning("Valid code exists in SUM address !!", "SumCalc Error");
        return 0;
    }
    bytes[end - 1] = ByteSum(bytes, end);
    return 1;
}

uint32_t RegionEnd(uint32_t a) {
    if (a <= 0x4000) return 0x4000;
    if (a <= 0x1C000) return 0x1C000;
    if (a <= 0x20000) return 0x20000;
    return 0x70000;
}

uint32_t SumAddressForKind(ImageKind kind) {
    switch (kind) {
        case 5:
        case 7:
            return 0x6FFFF;
        case 1:
        case 2:
        case 3:
        case 4:
        case 6:
        case 8:
            return 0x1FFFF;
        default:
            return 0;
    }
}

}  // namespace fw

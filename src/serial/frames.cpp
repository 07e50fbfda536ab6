// Building the request frames of the scanner's serial protocol (all platforms).
#include "serial/frames.h"

#include <algorithm>
#include <array>

namespace fw {
namespace {

// Download payload head: unit, 0x00, the block's image offset big-endian.
std::array<uint8_t, 6> DownloadHead(TargetUnit unit, uint32_t offset) {
    // An offset of 0x00012300 goes out as 00 01 23 00.
    return {unit,
            0x00,
            static_cast<uint8_t>(offset >> 24),
            static_cast<uint8_t>(offset >> 16),
            static_cast<uint8_t>(offset >> 8),
            static_cast<uint8_t>(offset)};
}

}  // namespace

// Starts from zero, so a count of 0 gives 0 and leaves `bytes` unread.
uint8_t FrameCheckByte(const uint8_t* bytes, size_t count) {
    uint8_t check = 0;
    for (size_t i = 0; i < count; ++i) check = static_cast<uint8_t>(check ^ bytes[i]);
    return check;
}

size_t BuildFrame(std::span<uint8_t> out, uint8_t command, std::span<const uint8_t> payload) {
    const size_t n = payload.size();
    // Tested before the first write, so a refused frame leaves `out` untouched. The length field
    // has two bytes, so a payload over 65535 bytes is refused however large `out` is.
    if (n > 0xFFFF || out.size() < n + kFrameOverhead) return 0;
    out[0] = kStx;
    out[1] = command;
    out[2] = 0x00;
    // High byte first: a 262-byte payload gives 0x01, 0x06.
    out[3] = static_cast<uint8_t>(n >> 8);
    out[4] = static_cast<uint8_t>(n);
    std::copy(payload.begin(), payload.end(), out.begin() + 5);
    out[5 + n] = kEtx;
    // The ETX is part of the sum, so it must be stored before this; the STX is skipped.
    out[6 + n] = FrameCheckByte(out.data() + 1, n + 5);
    return n + kFrameOverhead;
}

size_t BuildDownloadStartFrame(std::span<uint8_t> out, TargetUnit unit) {
    // The payload is the head alone, with offset 0 and no image data: 6 + 7 = 13 bytes.
    const auto head = DownloadHead(unit, 0);
    return BuildFrame(out, kDownloadCommand, head);
}

size_t BuildDownloadEndFrame(std::span<uint8_t> out, TargetUnit unit) {
    return BuildDownloadStartFrame(out, unit);
}

size_t BuildDownloadDataFrame(std::span<uint8_t> out, TargetUnit unit, uint32_t offset,
                              std::span<const uint8_t, kDownloadBlockSize> block) {
    // BuildFrame takes one contiguous payload, so head and block are joined here first: 6 + 256
    // bytes, 269 once framed. The block's size is fixed by its type, so a caller with less data
    // must fill it up itself.
    std::array<uint8_t, 6 + kDownloadBlockSize> payload{};
    const auto head = DownloadHead(unit, offset);
    std::copy(head.begin(), head.end(), payload.begin());
    std::copy(block.begin(), block.end(), payload.begin() + head.size());
    return BuildFrame(out, kDownloadCommand, payload);
}

size_t BuildVersionRequestFrame(std::span<uint8_t> out) {
    // Zeros leave the check byte to the command, length and ETX: 0x01 ^ 0x08 ^ 0x03 = 0x0A.
    const std::array<uint8_t, 8> zeros{};
    return BuildFrame(out, kVersionCommand, zeros);
}

}  // namespace fw

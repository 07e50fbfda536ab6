// Building the request frames of the scanner's serial protocol (all platforms).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/firmware_image.h"

namespace fw {

inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEtx = 0x03;
inline constexpr uint8_t kEnq = 0x05;
inline constexpr uint8_t kAck = 0x06;

inline constexpr uint8_t kDownloadCommand = 0x60;
inline constexpr uint8_t kVersionCommand = 0x01;

// STX, command, 0x00, two length bytes, payload, ETX, check byte.
inline constexpr size_t kFrameOverhead = 7;
inline constexpr size_t kDownloadBlockSize = 256;
inline constexpr size_t kDownloadStartFrameLength = 13;
inline constexpr size_t kDownloadDataFrameLength = 269;
inline constexpr size_t kVersionRequestFrameLength = 15;

// XOR of `count` bytes. A frame's check byte is this over its bytes from the
// command to the ETX (count = payload length + 5).
uint8_t FrameCheckByte(const uint8_t* bytes, size_t count);

// Each builder writes one whole frame, check byte included, to the start of
// `out` and returns its length; 0 (and nothing written) when `out` is too small.
size_t BuildFrame(std::span<uint8_t> out, uint8_t command, std::span<const uint8_t> payload);
size_t BuildDownloadStartFrame(std::span<uint8_t> out, TargetUnit unit);
// The end frame is byte for byte the start frame.
size_t BuildDownloadEndFrame(std::span<uint8_t> out, TargetUnit unit);
size_t BuildDownloadDataFrame(std::span<uint8_t> out, TargetUnit unit, uint32_t offset,
                              std::span<const uint8_t, kDownloadBlockSize> block);
size_t BuildVersionRequestFrame(std::span<uint8_t> out);

}  // namespace fw

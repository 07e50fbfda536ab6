// Decoding S-record text while it is read, through one small buffer used over
// and over instead of a copy of the whole file (all platforms).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/firmware_image.h"
#include "core/host.h"
#include "image/load_failure.h"

namespace fw {

// Reads exactly `size` bytes into `buffer`; false when not all of them could be read.
using ReadExactly = std::function<bool(uint8_t* buffer, size_t size)>;

// The buffer the command line streams a file through.
inline constexpr size_t kStreamBufferSize = 0x8000;

enum class StreamOutcome { Decoded, Refused, ReadFailed };

// Decodes the `length` bytes that `read` delivers to the same image, bounds,
// result and warning as DecodeImage gives for the same text held whole.
// The text passes through `buffer` (`capacity` bytes, at least kMaxLineLength)
// a piece at a time; a line is decoded once its line feed, kMaxLineLength of
// its characters or the text's end is in the buffer. All `length` bytes are
// read before the outcome is known, also behind the end record or a rejected
// line, so that, as when the whole file is read before its decode, a read that
// fails anywhere gives ReadFailed with nothing shown. Decoded and Refused
// match DecodeImage's 1 and 0 (its warning shown). Progress runs from 0 to 100
// by the bytes read, with one pump step per piece. `failure` as for DecodeImage.
StreamOutcome DecodeStream(uint64_t length, const ReadExactly& read, uint8_t* buffer, size_t capacity,
                           uint8_t* data, FirmwareImage& image, Host& host, LoadFailure* failure = nullptr);

}  // namespace fw

// Decoding S-record text into the image: the whole-buffer decode of Open File
// and the steps it shares with the command line's streamed decode (all platforms).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/host.h"
#include "core/firmware_image.h"
#include "image/load_failure.h"

namespace fw {

// Fills image.bytes (which must hold kImageSize bytes) with 0xFF and places
// every data record of `text` up to the first end record; records reaching
// past the image are dropped whole. Sets lowestAddress and highestAddress.
// Progress runs from 60 to 100 with one pump step per line. `data` is the
// caller's kRecordDataSize-byte record buffer, so nothing is allocated here.
// Returns 1 at the end record; 0 after a rejected line or when the text ends
// before an end record, the warning ("LineRead Error") already shown.
// `failure` (if given) receives the cause and line of a refusal and the data
// records dropped for reaching past the image.
int DecodeImage(const uint8_t* text, size_t length, uint8_t* data, FirmwareImage& image,
                Host& host, LoadFailure* failure = nullptr);

// The steps of a decode, one call per line, so that every way of reading the
// text places records alike. A decode is BeginDecode, then DecodeLine for each
// line in file order until it answers Rejected or End, and MissingEndRecord
// when the text runs out first.

// Every byte of image.bytes (kImageSize of them) 0xFF, no bounds yet.
void BeginDecode(FirmwareImage& image);

enum class LineOutcome { Rejected, Next, End };

// Reads the line at `pos` (never looking at `end` or beyond: `end` must be the
// text's own end, or lie kMaxLineLength or more characters on, or behind the
// line's line feed) and places its record. `*consumed` receives the characters
// the line took; after Rejected the warning has been shown and nothing changed.
// `failure` (if given) counts the line and notes a rejection or a dropped record.
LineOutcome DecodeLine(const uint8_t* pos, const uint8_t* end, uint8_t* data, FirmwareImage& image,
                       Host& host, uint32_t* consumed, LoadFailure* failure = nullptr);

// The text ended before its end record: shows the warning and returns 0.
int MissingEndRecord(Host& host, LoadFailure* failure = nullptr);

}  // namespace fw

// The S-record line reader: one line of a firmware file checked and decoded (all platforms).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/host.h"
#include "image/load_failure.h"

namespace fw {

inline constexpr size_t kMaxLineLength = 1024;
inline constexpr size_t kRecordDataSize = 1024;  // the caller's data buffer

// recordCount's top byte tells the record classes apart.
inline constexpr uint32_t kHeaderRecord = 0xAA000000;
inline constexpr uint32_t kEndRecord = 0xFF000000;

struct RecordLine {
    uint32_t recordCount = 0;    // data bytes (0..252), kHeaderRecord or kEndRecord
    uint32_t recordAddress = 0;  // load address of a data record, else 0
};

// 0..15: digits and a-e (either case) as usual; every other character reads as 15.
int HexDigitValue(char c);

// Reads the line that starts at `pos`, never looking at `end` or beyond.
// Returns the characters consumed (the line and its line feed; a last line
// without one is consumed to `end` and checked as if it ended in CR LF).
// Returns 0 when the line is rejected: the warning ("LineRead Error") has been
// shown and `record` and `data` keep their previous contents. `data` must hold
// kRecordDataSize bytes; at most 252 are written. After a rejection `why`
// (if given) receives which of the message's causes it was.
uint32_t ReadRecordLine(const uint8_t* pos, const uint8_t* end, uint8_t* data,
                        RecordLine& record, Host& host, LoadReason* why = nullptr);

}  // namespace fw

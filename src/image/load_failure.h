// Why a firmware file was refused and at which line, beside the loader's messages (all platforms).
#pragma once

#include <cstdint>

namespace fw {

// The cause behind the message a refused file got. The message itself stays
// the loader's; this only says which of its several causes it was.
enum class LoadReason {
    None,             // loaded, or refused for a cause outside the text (open, read, memory)
    EmptyFile,        // "Short of Memory!!" for a file of no bytes
    EmptyLine,        // "First Char is not 'S'!" for a line with nothing before its line end
    NotRecord,        // "First Char is not 'S'!" for any other line
    BareLineFeed,     // "Length Code is bad value!": a line ending in LF without CR
    LengthMismatch,   // "Length Code is bad value!": the count byte and the line's length differ
    LineTooLong,      // "Length Code is bad value!": no line feed within kMaxLineLength characters
    CountTooSmall,    // "Length Code is bad value!": the count leaves no room for the address
    UnsupportedType,  // "Address Type Code is bad value!"
    NoEndRecord,      // the text ends before its end record
    NotRecognised,    // no scanner family or no unit named (no message of the loader's)
    SumTaken,         // "Valid code exists in SUM address !!"
};

struct LoadFailure {
    LoadReason reason = LoadReason::None;
    uint64_t line = 0;       // 1-based line the refusal is about; 0: the file as a whole
    char recordType = 0;     // the type character of an UnsupportedType line
    uint64_t lines = 0;      // lines decoded so far
    // Data records dropped because they reach past the image: how many, and the first.
    uint64_t droppedRecords = 0;
    uint64_t droppedLine = 0;
    uint32_t droppedAddress = 0;
    uint32_t sumAddress = 0;  // for SumTaken
};

}  // namespace fw

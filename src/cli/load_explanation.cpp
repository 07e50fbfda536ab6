// Plain words for why a firmware file was refused (all platforms).
#include "cli/load_explanation.h"

#include <cstdio>

#include "core/firmware_image.h"
#include "image/record_line.h"

namespace fw {
namespace {

// Words a refused firmware file's LoadFailure for the user. LoadReasonText picks the text by the
// failure's reason: most causes have a fixed sentence, while a few are built from the failure's
// own fields, such as the record type or an address. The helpers format addresses and add what is
// known of dropped data records. No state is kept, so the result depends on the failure alone.
std::string Hex(uint32_t value) {
    // "0x", at most eight digits and the terminator need 11 of these 16 characters.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// A record that reaches past the image is dropped without a word; when
// nothing recognisable is left, that is worth saying.
std::string DroppedText(const LoadFailure& failure) {
    // Empty text leaves the caller's sentence as it is; otherwise the text starts with "; "
    // because it is appended to one.
    if (failure.droppedRecords == 0) return {};
    std::string text = "; the data record on line " + std::to_string(failure.droppedLine) + " at " +
                       Hex(failure.droppedAddress) + " reaches past the image's " + Hex(kImageSize) +
                       " bytes and was left out";
    // The record named above is not counted again: with droppedRecords at 3 this adds "as were 2
    // more".
    if (failure.droppedRecords > 1)
        text += ", as were " + std::to_string(failure.droppedRecords - 1) + " more";
    return text;
}

}  // namespace

std::string LoadReasonText(const LoadFailure& failure) {
    switch (failure.reason) {
        case LoadReason::None: return {};
        case LoadReason::EmptyFile: return "the file is empty";
        case LoadReason::EmptyLine: return "the line is empty; every line up to the end record is an S record";
        case LoadReason::NotRecord: return "the line does not begin with an upper-case S; every line up to the end record is an S record";
        case LoadReason::BareLineFeed:
            return "the line ends in a bare LF; the loader reads CR LF lines, and fwload-cli convert writes them";
        case LoadReason::LengthMismatch:
            return "the count byte (characters 3-4) does not match the length of the line";
        case LoadReason::LineTooLong:
            return "no line end within the first " + std::to_string(kMaxLineLength) + " characters";
        case LoadReason::CountTooSmall: return "the count byte is too small to hold the record's address";
        case LoadReason::UnsupportedType: {
            // Only a visible ASCII character is quoted, so '5' gives "an S5 record" while a tab or
            // a byte above 0x7E gives the general wording and never reaches the terminal.
            const char type = failure.recordType;
            const std::string name = type > ' ' && type < 0x7F ? std::string("an S") + type + " record"
                                                              : std::string("a record of no known type");
            return name + "; the loader reads S0 headers, S1, S2 and S3 data and S7, S8 and S9 end records only";
        }
        case LoadReason::NoEndRecord:
            return "no end record (S7, S8 or S9) came before the end of the file";
        case LoadReason::NotRecognised:
            return "the image is not recognised (no scanner family, or no unit named)" + DroppedText(failure);
        case LoadReason::SumTaken:
            return "the sum byte's place " + Hex(failure.sumAddress) +
                   " already holds code; a .mot file leaves it 0xFF for the sum";
    }
    // Reached only by a value without a case above, which then reads like None.
    return {};
}

}  // namespace fw

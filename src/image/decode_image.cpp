// Decoding S-record text into the image (all platforms).
#include "image/decode_image.h"

#include <cstring>

#include "core/string_table.h"
#include "image/record_line.h"

namespace fw {

// Turns S-record text into a fixed-size memory image, one line per step. The bounds start
// inverted, lowest at its maximum and highest at 0, so the first record placed sets both. A line
// is parsed into the caller's record buffer and copied from there only when it fits whole, so the
// image never holds part of a record.
void BeginDecode(FirmwareImage& image) {
    std::memset(image.bytes.data(), 0xFF, kImageSize);
    image.highestAddress = 0;
    image.lowestAddress = 0xFFFFFFFF;
}

LineOutcome DecodeLine(const uint8_t* pos, const uint8_t* end, uint8_t* data, FirmwareImage& image,
                       Host& host, uint32_t* consumed, LoadFailure* failure) {
    RecordLine record;
    LoadReason why = LoadReason::None;
    *consumed = ReadRecordLine(pos, end, data, record, host, &why);
    if (failure) ++failure->lines;
    if (*consumed == 0) {
        if (failure) {
            failure->reason = why;
            failure->line = failure->lines;
            if (why == LoadReason::UnsupportedType) failure->recordType = static_cast<char>(pos[1]);
        }
        return LineOutcome::Rejected;
    }

    // The top byte of recordCount tells the kinds apart; when it is 0, the whole value is the
    // number of data bytes.
    const uint32_t top = record.recordCount >> 24;
    if (top == 0xFF) return LineOutcome::End;
    if (top != 0) return LineOutcome::Next;  // header

    const uint64_t a = record.recordAddress;
    const uint32_t n = record.recordCount;
    // The sum is taken in 64 bits: 0x20 bytes at 0xFFFFFFF0 give 0x100000010 instead of wrapping
    // round to 0x10.
    if (a + n > kImageSize) {  // does not fit: dropped whole, silently
        // Only the first dropped record leaves its line and address; later ones just raise the
        // count.
        if (failure && failure->droppedRecords++ == 0) {
            failure->droppedLine = failure->lines;
            failure->droppedAddress = static_cast<uint32_t>(a);
        }
        return LineOutcome::Next;
    }
    if (n == 0) return LineOutcome::Next;  // nothing placed, so the bounds stay
    std::memcpy(image.bytes.data() + a, data, n);
    if (a <= image.lowestAddress) image.lowestAddress = static_cast<uint32_t>(a);
    // The upper bound is inclusive: 16 bytes at 0x100 give 0x10F. With a and n both 0 the
    // subtraction would wrap, which the return above prevents.
    if (a + n - 1 >= image.highestAddress) image.highestAddress = static_cast<uint32_t>(a + n - 1);
    return LineOutcome::Next;
}

int MissingEndRecord(Host& host, LoadFailure* failure) {
    if (failure) {
        failure->reason = LoadReason::NoEndRecord;
        failure->line = failure->lines;
    }
    host.ShowWarning(StringText(kStrNoEndRecord), "LineRead Error");
    return 0;
}

int DecodeImage(const uint8_t* text, size_t length, uint8_t* data, FirmwareImage& image,
                Host& host, LoadFailure* failure) {
    BeginDecode(image);
    const uint8_t* pos = text;
    const uint8_t* const end = text + length;
    uint64_t remaining = length;
    while (pos < end) {
        uint32_t consumed = 0;
        const LineOutcome outcome = DecodeLine(pos, end, data, image, host, &consumed, failure);
        if (outcome == LineOutcome::Rejected) return 0;
        pos += consumed;
        remaining -= consumed;
        // Decoding fills the last 40 percent: half the text left gives 80, none left gives 100.
        // The loop runs only for a non-zero length, so the division is defined.
        host.ShowProgress(static_cast<int>(100 - remaining * 40 / length));
        host.PumpMessages();
        if (outcome == LineOutcome::End) return 1;
    }
    return MissingEndRecord(host, failure);
}

}  // namespace fw

// Decoding a whole S-record file buffer into the image (all platforms).
#include "image/decode_image.h"

#include <cstring>

#include "core/string_table.h"
#include "image/record_line.h"

namespace fw {

int DecodeImage(const uint8_t* text, size_t length, uint8_t* data, FirmwareImage& image,
                Host& host) {
    std::memset(image.bytes.data(), 0xFF, kImageSize);
    image.highestAddress = 0;
    image.lowestAddress = 0xFFFFFFFF;

    const uint8_t* pos = text;
    const uint8_t* const end = text + length;
    uint64_t remaining = length;
    RecordLine record;
    while (pos < end) {
        const uint32_t consumed = ReadRecordLine(pos, end, data, record, host);
        if (consumed == 0) return 0;
        pos += consumed;
        remaining -= consumed;
        host.ShowProgress(static_cast<int>(100 - remaining * 40 / length));
        host.PumpMessages();

        const uint32_t top = record.recordCount >> 24;
        if (top == 0xFF) return 1;
        if (top != 0) continue;  // header

        const uint64_t a = record.recordAddress;
        const uint32_t n = record.recordCount;
        if (a + n > kImageSize) continue;  // does not fit: dropped whole, silently
        if (n == 0) continue;  // nothing placed, so the bounds stay
        std::memcpy(image.bytes.data() + a, data, n);
        if (a <= image.lowestAddress) image.lowestAddress = static_cast<uint32_t>(a);
        if (a + n - 1 >= image.highestAddress) image.highestAddress = static_cast<uint32_t>(a + n - 1);
    }
    host.ShowWarning(StringText(kStrNoEndRecord), "LineRead Error");
    return 0;
}

}  // namespace fw

// libFuzzer target: decode -> .sum -> decode. For every image Open File accepts from
// a .mot file, the .sum text written for it decodes again, with the same bytes over
// the written range (the sum byte included wherever the range holds its address).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/decode_image.h"
#include "image/identify_image.h"
#include "image/record_line.h"
#include "image/sum_bytes.h"
#include "image/sum_file.h"
#include "support/quiet_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<uint8_t> file(data, data + size);
    static fw::FirmwareImage first, second;
    static std::vector<uint8_t> record(fw::kRecordDataSize);
    if (!first.Allocated()) first.bytes.assign(fw::kImageSize, 0);
    if (!second.Allocated()) second.bytes.assign(fw::kImageSize, 0);
    fw::test::QuietHost host;

    // Open File on a .mot file: decode, identify, place the sum byte.
    if (!fw::DecodeImage(file.data(), file.size(), record.data(), first, host)) return 0;
    if (!fw::IdentifyImage(first)) return 0;
    const uint32_t sumAddress = fw::SumAddressForKind(first.kind);
    if (!fw::PlaceSumByte(first.bytes.data(), sumAddress + 1, host)) return 0;
    first.sumAddress = sumAddress;
    first.sumValue = first.bytes[sumAddress];
    first.loaded = fw::LoadState::Loaded;

    uint32_t from = 0, count = 0;
    if (!fw::SumFileRange(first, &from, &count)) __builtin_trap();  // identified images have a range
    std::string text;
    fw::WriteSumRecords(text, first.bytes.data(), from, count, host);

    const std::vector<uint8_t> sum(text.begin(), text.end());
    if (fw::DecodeImage(sum.data(), sum.size(), record.data(), second, host) != 1) __builtin_trap();
    if (std::memcmp(first.bytes.data() + from, second.bytes.data() + from, count) != 0) __builtin_trap();
    if (sumAddress >= from && sumAddress < from + count && second.bytes[sumAddress] != first.sumValue)
        __builtin_trap();
    return 0;
}

// libFuzzer target: verify's second look at an arbitrary file (the warnings of what
// Open File lets pass, the line that wrote the sum address, the sum byte check),
// over the exact bytes, beside the decode the warnings describe (native, clang).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cli/verify_file.h"
#include "image/decode_image.h"
#include "image/identify_image.h"
#include "image/record_line.h"
#include "image/sum_bytes.h"
#include "support/quiet_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);  // exact size: reads past the end are caught
    const auto warnings = fw::TolerationWarnings(file.data(), file.size());
    for (const auto& warning : warnings)
        if (warning.text.empty()) __builtin_trap();  // every warning says something

    static fw::FirmwareImage image;
    static std::vector<uint8_t> record(fw::kRecordDataSize);
    if (!image.Allocated()) image.bytes.assign(fw::kImageSize, 0);
    fw::test::QuietHost host;
    if (size == 0 || !fw::DecodeImage(file.data(), file.size(), record.data(), image, host)) return 0;
    if (!fw::IdentifyImage(image)) return 0;
    image.sumAddress = fw::SumAddressForKind(image.kind);
    image.sumValue = image.bytes[image.sumAddress];
    const size_t line = fw::LineWritingAddress(file.data(), file.size(), image.sumAddress);
    // A line number is one of the file's lines: never more than its line feeds and one.
    size_t lines = 1;
    for (uint8_t c : file) lines += c == '\n';
    if (line > lines) __builtin_trap();
    const auto sumWarnings = fw::SumByteWarnings(image, line);
    // The loader's own byte for these bytes, with the sum position blank.
    const uint8_t held = image.bytes[image.sumAddress];
    image.bytes[image.sumAddress] = 0xFF;
    const uint8_t placed = fw::ByteSum(image.bytes.data(), image.sumAddress + 1);
    image.bytes[image.sumAddress] = held;
    if (sumWarnings.empty() != (placed == held)) __builtin_trap();  // warned exactly when they differ
    return 0;
}

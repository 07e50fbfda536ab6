// libFuzzer target: the whole decode of an arbitrary file buffer, then identification
// and the sum byte, as Open File runs them (native, clang).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/decode_image.h"
#include "image/identify_image.h"
#include "image/record_line.h"
#include "image/sum_bytes.h"
#include "tests/fuzz/quiet_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;  // an empty file never reaches the decode
    // An exact-size copy, so any read past the file's end is caught.
    std::vector<uint8_t> file(data, data + size);
    // The image and the record buffer live across runs: the decode fills the
    // image afresh each time, and allocating 0x70000 bytes per run would cost
    // more than the decode itself.
    static fw::FirmwareImage image;
    static std::vector<uint8_t> record(fw::kRecordDataSize);
    if (!image.Allocated()) image.bytes.assign(fw::kImageSize, 0);
    fw::QuietHost host;
    if (!fw::DecodeImage(file.data(), file.size(), record.data(), image, host)) return 0;
    if (image.lowestAddress != 0xFFFFFFFF && image.lowestAddress > image.highestAddress) __builtin_trap();
    if (!fw::IdentifyImage(image)) return 0;
    const uint32_t sumAddress = fw::SumAddressForKind(image.kind);
    if (sumAddress == 0) __builtin_trap();  // every recognised image has a kind
    fw::PlaceSumByte(image.bytes.data(), sumAddress + 1, host);
    return 0;
}

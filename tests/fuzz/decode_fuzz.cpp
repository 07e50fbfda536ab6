// libFuzzer target: the whole decode of an arbitrary file buffer, then identification
// and the sum byte, as Open File runs them; and the command line's decode of the
// same text read piece by piece, which must come to the same image, bounds, result
// and warning (native, clang).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/decode_image.h"
#include "image/decode_stream.h"
#include "image/identify_image.h"
#include "image/record_line.h"
#include "image/sum_bytes.h"
#include "support/quiet_host.h"

namespace {

// The smallest buffer the streamed decode takes, so that the most lines of an
// input are cut by its edges; exactly sized, so any access past it is caught.
void DecodeStreamedAlike(const std::vector<uint8_t>& file, int wholeResult, const fw::test::QuietHost& wholeHost,
                         const fw::FirmwareImage& whole) {
    static fw::FirmwareImage image;
    static std::vector<uint8_t> record(fw::kRecordDataSize);
    static const std::unique_ptr<uint8_t[]> buffer(new uint8_t[fw::kMaxLineLength]);
    if (!image.Allocated()) image.bytes.assign(fw::kImageSize, 0);
    size_t offset = 0;
    const fw::ReadExactly read = [&](uint8_t* to, size_t size) {
        if (size > fw::kMaxLineLength || size > file.size() - offset) __builtin_trap();  // past the buffer or the file
        std::memcpy(to, file.data() + offset, size);
        offset += size;
        return true;
    };
    fw::test::QuietHost host;
    const fw::StreamOutcome outcome =
        fw::DecodeStream(file.size(), read, buffer.get(), fw::kMaxLineLength, record.data(), image, host);
    if (outcome == fw::StreamOutcome::ReadFailed || offset != file.size()) __builtin_trap();
    if ((outcome == fw::StreamOutcome::Decoded) != (wholeResult == 1)) __builtin_trap();
    if (host.warnings != wholeHost.warnings || host.lastWarning != wholeHost.lastWarning) __builtin_trap();
    if (wholeResult != 1) return;
    if (image.lowestAddress != whole.lowestAddress || image.highestAddress != whole.highestAddress)
        __builtin_trap();
    // Both began all 0xFF and every placed byte lies within the bounds (they
    // move with each record placed), so this compares the whole images.
    if (image.lowestAddress <= image.highestAddress &&
        std::memcmp(image.bytes.data() + image.lowestAddress, whole.bytes.data() + whole.lowestAddress,
                    image.highestAddress - image.lowestAddress + 1) != 0)
        __builtin_trap();
}

}  // namespace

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
    fw::test::QuietHost host;
    const int result = fw::DecodeImage(file.data(), file.size(), record.data(), image, host);
    DecodeStreamedAlike(file, result, host, image);
    if (!result) return 0;
    if (image.lowestAddress != 0xFFFFFFFF && image.lowestAddress > image.highestAddress) __builtin_trap();
    if (!fw::IdentifyImage(image)) return 0;
    const uint32_t sumAddress = fw::SumAddressForKind(image.kind);
    if (sumAddress == 0) __builtin_trap();  // every recognised image has a kind
    fw::PlaceSumByte(image.bytes.data(), sumAddress + 1, host);
    return 0;
}

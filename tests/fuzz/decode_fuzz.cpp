// libFuzzer target: the whole decode of an arbitrary file buffer, then identification
// and the sum byte, as Open File runs them (native, clang).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/host.h"
#include "image/decode_image.h"
#include "image/identify_image.h"
#include "image/record_line.h"
#include "image/sum_bytes.h"

namespace {

class QuietHost : public fw::Host {
public:
    void ShowWarning(const char*, const char*, fw::Owner, bool) override {}
    void ShowProgress(int percent) override {
        if (percent < 0 || percent > 100) __builtin_trap();  // a bar never leaves 0..100
    }
    void PumpMessages() override {}
    void SetBusyCursor() override {}
    void RestoreCursor() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;  // an empty file never reaches the decode
    // An exact-size copy, so any read past the file's end is caught.
    std::vector<uint8_t> file(data, data + size);
    std::vector<uint8_t> record(fw::kRecordDataSize);
    // One image for all runs: the decode fills it afresh each time, and a
    // 0x70000-byte allocation per run would slow the fuzzer tenfold.
    static fw::FirmwareImage image;
    if (!image.Allocated()) image.bytes.assign(fw::kImageSize, 0);
    QuietHost host;
    if (!fw::DecodeImage(file.data(), file.size(), record.data(), image, host)) return 0;
    if (image.lowestAddress != 0xFFFFFFFF && image.lowestAddress > image.highestAddress) __builtin_trap();
    if (!fw::IdentifyImage(image)) return 0;
    const uint32_t sumAddress = fw::SumAddressForKind(image.kind);
    if (sumAddress == 0) __builtin_trap();  // every recognised image has a kind
    fw::PlaceSumByte(image.bytes.data(), sumAddress + 1, host);
    return 0;
}

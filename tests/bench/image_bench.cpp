// Benchmarks of Open File's decode + identify + sum over a full 0x70000-byte image,
// and of writing its .sum text (native, Google Benchmark).
//
// The S-record text comes from the file named by FW_BENCH_MOT when set (so the
// figure can stand beside other tools run on the same file), else it is built
// here: S2 records of 16 bytes with CR LF, about 1.3 MB.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/host.h"
#include "image/decode_image.h"
#include "image/identify_image.h"
#include "image/record_line.h"
#include "image/sum_bytes.h"
#include "image/sum_file.h"
#include "support/quiet_host.h"

namespace {

std::string BuiltText() {
    std::vector<uint8_t> image(fw::kImageSize);
    for (uint32_t a = 0; a < fw::kImageSize; ++a) image[a] = static_cast<uint8_t>(a * 7 + 3);
    const char* marks[] = {"JQ-Z4077", "UNIT = MECHA-CONTROL", "VERSION = 9.99"};
    for (int i = 0; i < 3; ++i) std::memcpy(image.data() + 0x1000 + 0x100 * i, marks[i], std::strlen(marks[i]));
    image[fw::kImageSize - 1] = 0xFF;
    std::string text;
    fw::test::QuietHost host;
    fw::WriteSumRecords(text, image.data(), 0, fw::kImageSize, host);
    return text;
}

const std::string& Text() {
    static const std::string text = [] {
        if (const char* path = std::getenv("FW_BENCH_MOT")) {
            std::ifstream in(path, std::ios::binary);
            std::string t{std::istreambuf_iterator<char>(in), {}};
            if (!t.empty()) return t;
            std::fprintf(stderr, "cannot read %s; using the built text\n", path);
        }
        return BuiltText();
    }();
    return text;
}

void BM_DecodeIdentifySum(benchmark::State& state) {
    const std::string& text = Text();
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    std::vector<uint8_t> record(fw::kRecordDataSize);
    fw::FirmwareImage image;
    image.bytes.assign(fw::kImageSize, 0);
    fw::test::QuietHost host;
    for (auto _ : state) {
        if (!fw::DecodeImage(data, text.size(), record.data(), image, host) || !fw::IdentifyImage(image)) {
            state.SkipWithError("the text does not load");
            break;
        }
        const uint32_t sumAddress = fw::SumAddressForKind(image.kind);
        image.bytes[sumAddress] = 0xFF;
        fw::PlaceSumByte(image.bytes.data(), sumAddress + 1, host);
        benchmark::DoNotOptimize(image.bytes[sumAddress]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DecodeIdentifySum)->Unit(benchmark::kMillisecond);

void BM_WriteSumText(benchmark::State& state) {
    const std::string& text = Text();
    std::vector<uint8_t> record(fw::kRecordDataSize);
    fw::FirmwareImage image;
    image.bytes.assign(fw::kImageSize, 0);
    fw::test::QuietHost host;
    fw::DecodeImage(reinterpret_cast<const uint8_t*>(text.data()), text.size(), record.data(), image, host);
    std::string out;
    for (auto _ : state) {
        out.clear();
        fw::WriteSumRecords(out, image.bytes.data(), 0, fw::kImageSize, host);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_WriteSumText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

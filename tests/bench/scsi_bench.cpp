// The host's own cost of the SCSI download per 8192-byte block (native).
//
// The manager here finishes every request inside the send call, so what is
// measured is ours: building the request block, sending it, polling its
// status, decoding the result, painting progress and pumping. The peer is a
// plain 8192-byte copy, the least any manager does with a block.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "scsi/scsi_download.h"
#include "scsi/scsi_request.h"

namespace fw {
namespace {

class InstantManager : public AspiLoader {
public:
    LoadResult Load(AspiEntryPoints& entry) override {
        entry.getSupportInfo = [] { return uint32_t{0x0101}; };
        entry.sendCommand = [](void* block) {
            auto* srb = static_cast<SRB_ExecSCSICmd*>(block);
            if (srb->CDBByte[0] == 0x12) {
                std::memcpy(srb->SRB_BufPointer + 8, "TORVANEXJQ-Z407 fb      1.00", 28);
                srb->SRB_BufPointer[0] = 0x06;
            }
            srb->SRB_Status = SS_COMP;
            return uint32_t{SS_COMP};
        };
        return LoadResult::Loaded;
    }
    void Unload() override {}
};

class NullHost : public Host {
public:
    void ShowWarning(const char*, const char*, Owner, bool) override {}
    void ShowProgress(int percent) override { benchmark::DoNotOptimize(percent); }
    void PumpMessages() override {}
    void SetBusyCursor() override {}
    void RestoreCursor() override {}
};

void BM_CopyBlockPeer(benchmark::State& state) {
    std::vector<uint8_t> from(8192, 0x5A), to(8192);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 8192);
}
BENCHMARK(BM_CopyBlockPeer);

// One block as a pass sends it: request, wait, progress, one pump.
void BM_SendBlock(benchmark::State& state) {
    InstantManager manager;
    NullHost host;
    ScsiLink link{manager, host};
    manager.Load(link.entry);
    std::vector<uint8_t> image(kImageSize, 0x5A);
    uint32_t offset = 0;
    for (auto _ : state) {
        const ScsiResult r = WriteMicrocode(link, 3, 8192, image.data() + offset, offset, 0);
        benchmark::DoNotOptimize(r);
        host.ShowProgress(static_cast<int>(100 - uint64_t{offset} * 100 / kImageSize));
        host.PumpMessages();
        offset = (offset + 8192) % kImageSize;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 8192);
}
BENCHMARK(BM_SendBlock);

// A whole download of a full image: search, ready test, 56 blocks, final request.
void BM_DownloadFullImage(benchmark::State& state) {
    InstantManager manager;
    NullHost host;
    ScsiLink link{manager, host};
    AppState app;
    app.image.bytes.assign(kImageSize, 0x5A);
    app.image.kind = 5;
    app.image.sumAddress = kImageSize - 1;
    app.image.loaded = 1;
    for (auto _ : state) {
        const int result = DownloadScsi(link, app);
        if (result != 1) state.SkipWithError("download failed");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 56);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
}
BENCHMARK(BM_DownloadFullImage);

}  // namespace
}  // namespace fw

BENCHMARK_MAIN();

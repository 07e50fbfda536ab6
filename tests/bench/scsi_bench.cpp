// The host's own cost of the SCSI download per 8192-byte block (native).
//
// The manager here finishes every request inside the send call, so what is
// measured is ours: building the request block, sending it, polling its
// status, decoding the result, painting progress and pumping. The peer is a
// plain 8192-byte copy, the least any manager does with a block.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "cli/console_host.h"
#include "scsi/scsi_download.h"
#include "scsi/scsi_request.h"
#include "support/quiet_host.h"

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
    test::QuietHost host;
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
    test::QuietHost host;
    ScsiLink link{manager, host};
    AppState app;
    app.image.bytes.assign(kImageSize, 0x5A);
    app.image.kind = 5;
    app.image.sumAddress = kImageSize - 1;
    app.image.loaded = LoadState::Loaded;
    for (auto _ : state) {
        const int result = DownloadScsi(link, app);
        if (result != 1) state.SkipWithError("download failed");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 56);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
}
BENCHMARK(BM_DownloadFullImage);

// A manager that completes every request from a thread of its own a fixed
// time after it was sent, as a real one completes a short request.
class DelayedManager : public AspiLoader {
public:
    explicit DelayedManager(std::chrono::microseconds delay) : delay_(delay), worker_([this] { Run(); }) {}
    ~DelayedManager() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }
    LoadResult Load(AspiEntryPoints& entry) override {
        entry.getSupportInfo = [] { return uint32_t{0x0101}; };
        entry.sendCommand = [this](void* block) { return Send(block); };
        return LoadResult::Loaded;
    }
    void Unload() override {}

    uint32_t Send(void* block) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back({static_cast<SRB_ExecSCSICmd*>(block), Clock::now() + delay_});
        }
        wake_.notify_all();
        return SS_PENDING;
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Due {
        SRB_ExecSCSICmd* srb;
        Clock::time_point at;
    };
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            const Due due = queue_.front();
            queue_.pop_front();
            lock.unlock();
            std::this_thread::sleep_until(due.at);
            std::atomic_thread_fence(std::memory_order_release);
            due.srb->SRB_Status = SS_COMP;
            lock.lock();
        }
    }

    std::chrono::microseconds delay_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Due> queue_;
    bool stopping_ = false;
    std::thread worker_;
};

constexpr std::chrono::microseconds kShortRequest{100};

// The peer: the same manager's request polled without any pause and without
// anything else to do. What a request costs beyond this is the wait's own
// latency (its rests and pumps).
void BM_CompletedAfter100us_BusyPollPeer(benchmark::State& state) {
    DelayedManager manager(kShortRequest);
    AspiEntryPoints entry;
    manager.Load(entry);
    SRB_ExecSCSICmd srb{};
    for (auto _ : state) {
        srb.SRB_Status = SS_PENDING;
        entry.sendCommand(&srb);
        while (srb.SRB_Status == SS_PENDING) {
        }
        std::atomic_thread_fence(std::memory_order_acquire);
    }
}
BENCHMARK(BM_CompletedAfter100us_BusyPollPeer)->UseRealTime();

// One request through the wait with the command line's host, which rests
// between polls: wall time against the peer above is the added latency; the
// CPU column shows what the wait costs.
void BM_CompletedAfter100us_Wait(benchmark::State& state) {
    DelayedManager manager(kShortRequest);
    std::ostringstream discard;
    ConsoleHost host(discard, false);
    ScsiLink link{manager, host};
    manager.Load(link.entry);
    for (auto _ : state) {
        const ScsiResult r = TestUnitReady(link, 3);
        if (r != 0) state.SkipWithError("request failed");
    }
}
BENCHMARK(BM_CompletedAfter100us_Wait)->UseRealTime();

}  // namespace
}  // namespace fw

BENCHMARK_MAIN();

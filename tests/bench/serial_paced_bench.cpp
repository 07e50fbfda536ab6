// One whole serial download at the scanner's line speed, against the time the line itself needs (native, Linux).
//
// The simulated scanner plays the serial peer on a pseudo-terminal and paces
// the line at 19200 baud, 11 bits a byte, both ways; the host side is the real
// POSIX port and the real download. The line carries, at the least, the first
// poll (ENQ and a 7-byte reply) and for each of the 514 frames the frame, its
// ACK, ENQ and a 7-byte reply: 142,388 bytes, 81.6 seconds. The figure that
// counts is the ratio of the measured time to that; it must not pass 1.02.
// Runs once: it takes well over a minute.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "serial/port_posix.h"
#include "serial/serial_download.h"
#include "sim/serial_peer.h"
#include "support/quiet_host.h"

namespace fw {
namespace {

constexpr double kLineBytes = 8 + 2 * (13 + 1 + 1 + 7) + 512 * (269 + 1 + 1 + 7);
constexpr double kLineSeconds = kLineBytes * 11 / 19200;
constexpr double kLimit = 1.02;

void BM_PacedSerialDownload(benchmark::State& state) {
    static_assert(kLineBytes == 142388);
    SimConfig config;
    config.serialPacing = true;
    SimRecord record;
    SerialScanner scanner(config, record);
    SerialPeer peer(scanner);
    std::string error;
    if (!peer.Open("", error)) {
        state.SkipWithError(("pseudo-terminal: " + error).c_str());
        return;
    }
    std::atomic<bool> stop{false};
    std::thread line([&] { peer.Run(stop); });

    FirmwareImage image;
    image.bytes.resize(kImageSize);
    for (size_t i = 0; i < kImageSize; ++i) image.bytes[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    image.targetUnit = 2;

    PosixSerialPort port;
    test::QuietHost host;
    SerialLink link;
    link.port = &port;
    link.host = &host;

    double seconds = 0;
    int result = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        result = SerialDownload(link, image, peer.TtyName().c_str());
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
    }
    stop = true;
    line.join();

    const auto stored = record.SerialStored();
    const bool whole = stored.count(2) == 1 && stored.at(2).size() == kSerialDownloadSize &&
                       std::equal(stored.at(2).begin(), stored.at(2).end(), image.bytes.begin());
    const double ratio = seconds / kLineSeconds;
    state.counters["line_s"] = kLineSeconds;
    state.counters["measured_s"] = seconds;
    state.counters["ratio"] = ratio;
    if (result != 1 || !whole)
        state.SkipWithError(("the download failed: " + host.lastWarning).c_str());
    else if (ratio > kLimit)
        state.SkipWithError("slower than the line allows: ratio above 1.02");
}
BENCHMARK(BM_PacedSerialDownload)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace fw

BENCHMARK_MAIN();

// fwsim-serial: the simulated scanner as a serial peer on a pseudo-terminal (Linux).
//
//   fwsim-serial [--config FILE] [--link PATH] [--record DIR]
//
// Prints "fwsim-serial: serving <tty>" once the line is ready; ends on SIGTERM,
// SIGINT or when the configuration says so. A record that cannot be written
// ends it at once with exit status 1 and the reason on standard error.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/record_folder.h"
#include "sim/serial_peer.h"
#include "sim/serial_scanner.h"
#include "sim/sim_config.h"
#include "sim/sim_record.h"

namespace {

std::atomic<bool> stopRequested{false};
std::atomic<bool> recordFailed{false};

void OnSignal(int) { stopRequested.store(true); }

int Usage() {
    std::fprintf(stderr, "usage: fwsim-serial [--config FILE] [--link PATH] [--record DIR]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string configPath, linkPath, recordDir;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        if (arg == "--config") configPath = argv[++i];
        else if (arg == "--link") linkPath = argv[++i];
        else if (arg == "--record") recordDir = argv[++i];
        else return Usage();
    }

    std::string error;
    // Not one conditional expression: GCC 12 at -O3 takes its temporary for
    // uninitialised (-Wmaybe-uninitialized).
    std::optional<fw::SimConfig> config;
    if (configPath.empty())
        config.emplace();
    else
        config = fw::LoadSimConfigFile(configPath, error);
    if (!config) {
        std::fprintf(stderr, "fwsim-serial: %s\n", error.c_str());
        return 2;
    }
    fw::SimRecord record;
    const auto failed = [](const std::string& text) {
        std::fprintf(stderr, "fwsim-serial: the record cannot be written: %s\n", text.c_str());
        recordFailed.store(true);
        stopRequested.store(true);
    };
    if (!recordDir.empty() && !fw::AttachRecordFolder(record, recordDir, error, failed)) {
        std::fprintf(stderr, "fwsim-serial: the record cannot be written: %s\n", error.c_str());
        return 2;
    }
    fw::SerialScanner scanner(*config, record);
    fw::SerialPeer peer(scanner);
    if (!peer.Open(linkPath, error)) {
        std::fprintf(stderr, "fwsim-serial: %s\n", error.c_str());
        return 1;
    }

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    std::printf("fwsim-serial: serving %s\n", peer.TtyName().c_str());
    std::fflush(stdout);
    record.Note("serial peer serving " + peer.TtyName() + (linkPath.empty() ? "" : " at " + linkPath));
    peer.Run(stopRequested);
    record.Note("serial peer ended");
    return recordFailed.load() ? 1 : 0;
}

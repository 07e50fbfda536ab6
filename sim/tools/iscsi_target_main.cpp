// fwsim-iscsi: the simulated scanner as an iSCSI target on a loopback TCP port (Linux).
//
//   fwsim-iscsi [--config FILE] [--listen A.B.C.D:PORT] [--record DIR] [--allow-remote]
//
// Prints "fwsim-iscsi: serving iscsi://A.B.C.D:PORT/TARGET-NAME/0" for every
// scanner of the configuration once it listens (port 0: a free port), then
// serves until SIGTERM or SIGINT. A record that cannot be written ends it with
// exit status 1 and the reason on standard error.
#include <csignal>
#include <cstdio>
#include <string>

#include "sim/iscsi_server.h"
#include "sim/record_folder.h"
#include "sim/scsi_scanner.h"
#include "sim/sim_config.h"
#include "sim/sim_record.h"

namespace {

std::atomic<bool> stopRequested{false};
std::atomic<bool> recordFailed{false};

void OnSignal(int) { stopRequested.store(true); }

int Usage() {
    std::fprintf(stderr,
                 "usage: fwsim-iscsi [--config FILE] [--listen A.B.C.D:PORT] [--record DIR] [--allow-remote]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string configPath, recordDir, listen = "127.0.0.1:3260";
    bool allowRemote = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--allow-remote") {
            allowRemote = true;
            continue;
        }
        if (i + 1 >= argc) return Usage();
        if (arg == "--config") configPath = argv[++i];
        else if (arg == "--listen") listen = argv[++i];
        else if (arg == "--record") recordDir = argv[++i];
        else return Usage();
    }

    std::string error;
    std::optional<fw::SimConfig> config = configPath.empty() ? fw::SimConfig{} : fw::LoadSimConfigFile(configPath, error);
    if (!config) {
        std::fprintf(stderr, "fwsim-iscsi: %s\n", error.c_str());
        return 2;
    }
    fw::SimRecord record;
    const auto failed = [](const std::string& text) {
        std::fprintf(stderr, "fwsim-iscsi: the record cannot be written: %s\n", text.c_str());
        recordFailed.store(true);
        stopRequested.store(true);
    };
    if (!recordDir.empty() && !fw::AttachRecordFolder(record, recordDir, error, failed)) {
        std::fprintf(stderr, "fwsim-iscsi: the record cannot be written: %s\n", error.c_str());
        return 2;
    }
    fw::ScsiScanner scanner(*config, record);
    fw::IscsiServer server(*config, scanner, record);
    if (!server.Listen(listen, allowRemote, error)) {
        std::fprintf(stderr, "fwsim-iscsi: %s\n", error.c_str());
        return 1;
    }

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    for (const fw::IscsiTarget& target : server.Targets()) {
        const std::string url = "iscsi://" + server.Address() + "/" + target.name + "/0";
        std::printf("fwsim-iscsi: serving %s\n", url.c_str());
        record.Note("iscsi target serving " + url);
    }
    std::fflush(stdout);
    server.Run(stopRequested);
    record.Note("iscsi target ended");
    return recordFailed.load() ? 1 : 0;
}

// The simulated ASPI manager: takes request blocks and completes them later from a worker thread (all platforms).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

#include "scsi/aspi.h"
#include "sim/scsi_scanner.h"

namespace fw {

// Serves GetASPI32SupportInfo and SendASPI32Command for one ScsiScanner. An
// execute request stays SS_PENDING until the worker completes it, after the
// scanner's completion delay plus whatever the request itself takes; a request
// scripted to hang completes only through SC_ABORT_SRB (with SS_ABORTED).
// Requests to different targets are pending side by side; a request to a
// target with one still pending takes its time after that one's end.
class SimAspiManager {
public:
    explicit SimAspiManager(ScsiScanner& scanner);
    // Stops the worker. Requests still pending are dropped without touching
    // their blocks: their callers have given up on them.
    ~SimAspiManager();
    SimAspiManager(const SimAspiManager&) = delete;
    SimAspiManager& operator=(const SimAspiManager&) = delete;

    uint32_t GetSupportInfo();
    uint32_t SendCommand(void* srb);

    // Requests not yet completed (for tests).
    size_t PendingCount();

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        SRB_ExecSCSICmd* srb;
        ScsiReply reply;
        Clock::time_point due;
    };

    uint32_t Execute(SRB_ExecSCSICmd* srb);
    uint32_t Abort(SRB_Abort* abort);
    void Run();
    static void Complete(SRB_ExecSCSICmd* srb, const ScsiReply& reply, uint8_t status);

    ScsiScanner& scanner_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::list<Pending> pending_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace fw

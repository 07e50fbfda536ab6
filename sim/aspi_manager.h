// The simulated ASPI manager: takes request blocks and completes them later from a worker thread (all platforms).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "scsi/aspi.h"
#include "sim/scsi_scanner.h"

namespace fw {

// Serves GetASPI32SupportInfo and SendASPI32Command for one ScsiScanner. An
// execute request stays SS_PENDING until the worker completes it, after the
// scanner's completion delay plus whatever the request itself takes; a request
// scripted to hang completes only through SC_ABORT_SRB (with SS_ABORTED).
// Requests to one target reach the scanner strictly one after another: one
// sent while another to its target is running waits in line and reaches the
// scanner when that one has ended (or was aborted). Requests to different
// targets run side by side.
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
    // For tests: how often a request reached the scanner while another to its
    // target was still running (0 unless the line is broken), and the most
    // targets that had a request running at one time.
    size_t Overlaps();
    size_t MostTargetsAtOnce();

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        SRB_ExecSCSICmd* srb;
        ScsiRequest request;
        ScsiReply reply;
        Clock::time_point due;
        bool started = false;  // it has reached the scanner
        bool aborted = false;  // its target no longer waits for it
    };

    uint32_t Execute(SRB_ExecSCSICmd* srb);
    uint32_t Abort(SRB_Abort* abort);
    void Run();
    static void Complete(SRB_ExecSCSICmd* srb, const ScsiReply& reply, uint8_t status);
    // With mutex_ held: hands `it` to the scanner and starts its time.
    void Start(std::list<Pending>::iterator it);
    // With mutex_ held: the target is free again; the next in its line starts.
    void Ended(uint8_t adapter, uint8_t target);

    ScsiScanner& scanner_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::list<Pending> pending_;
    std::map<uint16_t, int> running_;  // by adapter << 8 | target
    size_t overlaps_ = 0;
    size_t mostTargets_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace fw

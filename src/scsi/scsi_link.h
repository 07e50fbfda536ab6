// The SCSI link's records: request blocks, the packed result, where the scanner is (all platforms).
//
// One ScsiLink lives for the whole run of the dialog program (the command line
// and the tests make their own). Every SCSI operation works through it, so
// nothing of the link is global.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/host.h"
#include "core/outcome.h"
#include "scsi/aspi.h"

namespace fw {

// 0 good; 0x0001..0x00FF another target status (0x0008 BUSY); 0x0100 + ASPI
// status a transport failure; 0x0200 + ASPI status CHECK CONDITION with the
// sense in the request's LastSense (Outcome::sense).
using ScsiResult = uint16_t;

inline constexpr ScsiResult kScsiFailedMask = 0x0F00;
inline constexpr ScsiResult kScsiCheckCondition = 0x0200;
// What a request that the manager did not finish in time gives back (the
// request has then been aborted); Cause::TimedOut tells it from a request that
// the manager itself ended with SS_ABORTED.
inline constexpr ScsiResult kScsiTimedOut = 0x0100 + SS_ABORTED;

inline constexpr int64_t kRequestTimeoutMs = 60 * 1000;
// The final WRITE BUFFER: the scanner stores its new firmware meanwhile.
inline constexpr int64_t kCommitTimeoutMs = 10 * 60 * 1000;
// How long an aborted request may take to leave the manager.
inline constexpr int64_t kAbortGraceMs = 2 * 1000;

inline constexpr size_t kInquiryLength = 96;

// A request's Outcome as a ScsiResult (see above); the only place one is made.
ScsiResult ResultOf(const Outcome& outcome);

struct ScsiTarget {
    uint8_t adapter = 0;
    uint8_t target = 0;
};

// Copied byte for byte from an INQUIRY reply, blanks kept, each NUL-terminated.
struct ScannerIdentity {
    char vendor[9] = {};
    char product[17] = {};
    char revision[5] = {};
};

struct ScsiLink {
    ScsiLink(AspiLoader& aspiLoader, Host& userHost);
    // A request still held by its manager outlives the link: its loader keeps it.
    ~ScsiLink();
    ScsiLink(const ScsiLink&) = delete;
    ScsiLink& operator=(const ScsiLink&) = delete;

    AspiLoader& loader;
    Host& host;  // pumped while a request is pending; shows the scanner messages

    // AspiModule: a library is held once Load got past loading it; the entry
    // points are usable only when both were found.
    bool libraryLoaded = false;
    bool entryPointsReady = false;
    AspiEntryPoints entry;

    std::unique_ptr<RequestSlot> slot6;   // TEST UNIT READY, INQUIRY
    std::unique_ptr<RequestSlot> slot10;  // SET WINDOW, WRITE BUFFER, version read
    // Requests that were aborted but that the manager had not completed within
    // abortGraceMs: kept untouched until it does. While one is outstanding the
    // manager is not released.
    std::vector<std::unique_ptr<RequestSlot>> setAside;
    SRB_ExecSCSICmd& Block6() { return slot6->srb; }
    SRB_ExecSCSICmd& Block10() { return slot10->srb; }

    uint8_t inquiryData[kInquiryLength] = {};

    ScsiTarget target;
    ScannerIdentity identity;

    // Time limits of a request; tests shorten them.
    int64_t requestTimeoutMs = kRequestTimeoutMs;
    int64_t commitTimeoutMs = kCommitTimeoutMs;
    int64_t abortGraceMs = kAbortGraceMs;

    // The command line's additions; the dialog program leaves them as they are.
    // How long the ready test keeps asking a scanner that answers "becoming
    // ready" or BUSY, a second apart, after its eleven quick attempts (0: not).
    int64_t readyPatienceMs = 0;
    // Told of every request once it has ended or been given up (a trace).
    std::function<void(const SRB_ExecSCSICmd& srb, const Outcome& reply)> requestEnded;
    // Told when a pass over the image begins again after a failed one (pass 2
    // or 3 of `passes`), before its first block.
    std::function<void(int pass, int passes)> passAgain;

    // The dialog's addition: asked once FindScanner has found the scanner,
    // before any request of the transfer or the About box goes to it; false
    // when another program holds it, and the search ends as with a busy scanner.
    std::function<bool(ScsiTarget found)> claimScanner;
};

}  // namespace fw

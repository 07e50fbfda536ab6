// SCSI requests through the ASPI manager: one request call, the five commands and the wait (all
// platforms).
//
// A request is a command block (scsi/cdb.h), its data, its own time limit and
// the step it serves; SendRequest fills the request block, hands it to the
// manager and returns its Outcome. None of this shows a message; the caller
// decides from the Outcome (or from the ScsiResult made of it). The host
// adapter is link.target.adapter; the logical unit is always 0.
#pragma once

#include <cstdint>

#include "scsi/cdb.h"
#include "scsi/scsi_link.h"

namespace fw {

struct ScsiCommand {
    Step step = Step::None;  // what a failure of this request is a failure of
    uint8_t target = 0;
    Cdb cdb;
    uint8_t direction = SRB_DIR_OUT;  // SRB_DIR_IN or SRB_DIR_OUT
    uint32_t length = 0;              // bytes sent or read
    const uint8_t* out = nullptr;     // what is sent: `length` bytes (none when null)
    uint8_t* in = nullptr;            // receives `length` bytes once the request is GOOD
    int64_t timeoutMs = kRequestTimeoutMs;  // negative: no limit
    // A stop (core/interrupt.h) aborts a pending request at once, except one
    // that must be waited for: the final request, while the scanner stores
    // its firmware.
    bool waitThroughStop = false;
};

// Sends `request` in the link's 6-byte or 10-byte request block (by the
// command block's length) and waits for it (WaitForRequest), and tells
// link.requestEnded. Ok when the manager completed it and the target
// answered GOOD; otherwise request.step with why: Stopped, TimedOut,
// CheckCondition (with the sense), Transport (the manager's status), Busy or
// TargetStatus. Without a usable manager it fails at once, as a manager that
// did not initialise would; once a stop was requested it sends nothing and
// the Outcome says Stopped.
Outcome SendRequest(ScsiLink& link, const ScsiCommand& request);

// The requests of the five commands, each waiting link.requestTimeoutMs, each
// for its step: TEST UNIT READY Ready, INQUIRY Search, SET WINDOW Window,
// WRITE BUFFER Blocks (the caller of the final one makes it Commit), the
// version read Versions.
ScsiCommand TestUnitReadyCommand(const ScsiLink& link, uint8_t target);
ScsiCommand InquiryCommand(ScsiLink& link, uint8_t target);  // into link.inquiryData
ScsiCommand SetWindowCommand(const ScsiLink& link, uint8_t target);
ScsiCommand WriteMicrocodeCommand(const ScsiLink& link, uint8_t target, uint32_t length,
                                  const uint8_t* data, uint32_t offset, uint8_t bufferId);
ScsiCommand ReadUnitVersionsCommand(const ScsiLink& link, uint8_t target, uint8_t length,
                                    uint8_t* buffer);

// Waits for the slot's request to leave SS_PENDING, pumping one window message
// per poll and resting between polls (RestMsWhilePending) in the host, which
// wakes at once for a window message, and returns the request's Outcome as
// SendRequest describes it, failed for `step`. When `timeoutMs` passes, the
// request is aborted through the manager (Cause::TimedOut); a negative
// `timeoutMs` waits without limit. A stop aborts it too (Cause::Stopped) unless
// `waitThroughStop`. An aborted request that the manager has not completed
// within link.abortGraceMs is set aside (link.setAside) and `slot` is replaced
// by a fresh one.
Outcome WaitForRequest(ScsiLink& link, std::unique_ptr<RequestSlot>& slot, Step step,
                       int64_t timeoutMs, bool waitThroughStop = false);

// How long the wait rests before it looks again at a request that has been
// pending for `pendingUs` microseconds: 0 (look at once) for a request that
// may still end within a fraction of a millisecond, longer as it goes on.
int RestMsWhilePending(int64_t pendingUs);

// Waits `ms` between two requests while the host keeps pumping, one message
// every 20 ms; a stop ends the pause at once.
void Pause(ScsiLink& link, int64_t ms);

// Whether a request that was aborted may still be written into by its manager.
// While one is, the manager must stay loaded.
bool RequestOutstanding(ScsiLink& link);

// The commands by their own names, for the steps that test a ScsiResult.
// TEST UNIT READY, no data.
ScsiResult TestUnitReady(ScsiLink& link, uint8_t target);

// INQUIRY for 96 bytes into link.inquiryData.
ScsiResult Inquiry(ScsiLink& link, uint8_t target);

// SET WINDOW with no window data.
ScsiResult SetWindow(ScsiLink& link, uint8_t target);

// WRITE BUFFER mode 5 (download microcode and save) of `length` bytes at
// `data` to buffer offset `offset`; the low 24 bits of both are sent. `data`
// may be anything when `length` is 0. The first form waits link.requestTimeoutMs.
ScsiResult WriteMicrocode(ScsiLink& link, uint8_t target, uint32_t length,
                          const uint8_t* data, uint32_t offset, uint8_t bufferId);
ScsiResult WriteMicrocode(ScsiLink& link, uint8_t target, uint32_t length,
                          const uint8_t* data, uint32_t offset, uint8_t bufferId,
                          int64_t timeoutMs);

// The vendor's version read (operation code 0xE0) of `length` bytes (12, 20
// or 24) into `buffer`, which holds at least `length` bytes.
ScsiResult ReadUnitVersions(ScsiLink& link, uint8_t target, uint8_t length, uint8_t* buffer);

}  // namespace fw

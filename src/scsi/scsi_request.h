// SCSI requests through the ASPI manager: the five commands and the wait (all platforms).
//
// Each command clears its request block, fills it, hands it to the manager and
// returns what WaitForRequest makes of it. None shows a message; the caller
// decides from the ScsiResult and link.lastSense. The host adapter is
// link.target.adapter; the logical unit is always 0.
#pragma once

#include <cstdint>

#include "scsi/scsi_link.h"

namespace fw {

// Waits for the slot's request to leave SS_PENDING, pumping one window message
// per poll and resting between polls (RestMsWhilePending) in the host, which
// wakes at once for a window message. Clears link.lastSense and link.timedOut
// first. When `timeoutMs` passes, the request is aborted through the manager
// and the result is kScsiTimedOut with link.timedOut set; a negative
// `timeoutMs` waits without limit. An aborted request that the manager has not
// completed within link.abortGraceMs is set aside (link.setAside) and `slot`
// is replaced by a fresh one.
ScsiResult WaitForRequest(ScsiLink& link, std::unique_ptr<RequestSlot>& slot, int64_t timeoutMs);

// How long the wait rests before it looks again at a request that has been
// pending for `pendingUs` microseconds: 0 (look at once) for a request that
// may still end within a fraction of a millisecond, longer as it goes on.
int RestMsWhilePending(int64_t pendingUs);

// Waits `ms` between two requests while the host keeps pumping, one message
// every 20 ms.
void Pause(ScsiLink& link, int64_t ms);

// Whether a request that was aborted may still be written into by its manager.
// While one is, the manager must stay loaded.
bool RequestOutstanding(ScsiLink& link);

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

// Asking the scanner TEST UNIT READY until it is ready: one loop for the
// download, the About box and the check after a download (all platforms).
#pragma once

#include <cstdint>

#include "scsi/scsi_link.h"

namespace fw {

struct ReadyPolicy {
    // Requests sent one straight after the other before any pause.
    int quickAttempts = 11;
    // Whether a condition the download tolerates (IsToleratedCondition) counts as ready.
    bool toleratedIsReady = true;
    // Whether a request that got no answer in time ends the test.
    bool stopOnTimeout = true;
    // After the quick attempts, one request a second for this long (0: none).
    int64_t patienceMs = 0;
    // Whether the patience is only for a scanner that answers "becoming
    // ready" (02/04/01) or BUSY; otherwise it is for any failure.
    bool patientOnlyWhileBecomingReady = true;
    // Whether no request may outlast what is left of the patience (by more than a second).
    bool requestWithinPatience = false;
};

// The download's: eleven quick attempts, then link.readyPatienceMs.
ReadyPolicy DownloadReadyPolicy(const ScsiLink& link);

struct ReadyAnswer {
    bool ready = false;
    Outcome last;  // of the last request
};

// Sends TEST UNIT READY to link.target until the scanner is ready or the
// policy gives up. Shows nothing.
ReadyAnswer TestUntilReady(ScsiLink& link, const ReadyPolicy& policy);

// Whether a failed ready test is one that waiting may cure.
bool IsBecomingReady(const Outcome& reply);

}  // namespace fw

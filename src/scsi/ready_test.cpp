// Asking the scanner TEST UNIT READY until it is ready (all platforms).
#include "scsi/ready_test.h"

#include <algorithm>

#include "core/deadline.h"
#include "core/interrupt.h"
#include "scsi/scanner_messages.h"
#include "scsi/scsi_request.h"

namespace fw {
namespace {

inline constexpr int64_t kPatiencePeriodMs = 1000;

bool IsTolerated(const Outcome& reply) {
    return reply.cause == Cause::CheckCondition &&
           IsToleratedCondition(reply.sense.key, reply.sense.asc, reply.sense.ascq);
}

}  // namespace

ReadyPolicy DownloadReadyPolicy(const ScsiLink& link) {
    ReadyPolicy policy;
    policy.patienceMs = link.readyPatienceMs;
    return policy;
}

bool IsBecomingReady(const Outcome& reply) {
    if (reply.cause == Cause::CheckCondition)
        return reply.sense.key == 0x02 && reply.sense.asc == 0x04 && reply.sense.ascq == 0x01;
    return reply.cause == Cause::Busy;
}

ReadyAnswer TestUntilReady(ScsiLink& link, const ReadyPolicy& policy) {
    // The clock starts before the first request, so time spent on the quick attempts counts
    // against the patience.
    Deadline patience(policy.patienceMs);
    ReadyAnswer answer;
    for (int attempt = 1;; ++attempt) {
        ScsiCommand request = TestUnitReadyCommand(link, link.target.target);
        // The floor of 1000 ms keeps a nearly spent patience from giving a request no time: with
        // 300 ms left it still gets 1000, unless its own limit is shorter.
        if (policy.requestWithinPatience)
            request.timeoutMs = std::min(request.timeoutMs, std::max<int64_t>(patience.RemainingMs(), 1000));
        answer.last = SendRequest(link, request);
        // A tolerated condition sets ready while last keeps the failed outcome, so callers must
        // test ready, not last.Ok().
        if (answer.last.Ok() || (policy.toleratedIsReady && IsTolerated(answer.last))) {
            answer.ready = true;
            return answer;
        }
        if (answer.last.cause == Cause::Stopped || InterruptRequested()) return answer;
        if (answer.last.cause == Cause::TimedOut && policy.stopOnTimeout) return answer;
        // With quickAttempts at 11, attempts 1 to 10 loop at once and the 11th is the first to
        // reach the patience checks.
        if (attempt < policy.quickAttempts) continue;
        const bool waitMore = !policy.patientOnlyWhileBecomingReady || IsBecomingReady(answer.last);
        if (policy.patienceMs <= 0 || !waitMore || patience.Expired()) return answer;
        // The final pause shrinks to the time left, and one more request follows it before
        // Expired() ends the loop.
        Pause(link, std::min(kPatiencePeriodMs, patience.RemainingMs()));
    }
}

}  // namespace fw

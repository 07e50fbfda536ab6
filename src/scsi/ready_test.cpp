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

bool IsTolerated(const RequestResult& reply) {
    return reply.targetStatus == kTargetCheckCondition && !reply.timedOut &&
           IsToleratedCondition(reply.sense.key, reply.sense.asc, reply.sense.ascq);
}

}  // namespace

ReadyPolicy DownloadReadyPolicy(const ScsiLink& link) {
    ReadyPolicy policy;
    policy.patienceMs = link.readyPatienceMs;
    return policy;
}

bool IsBecomingReady(const RequestResult& reply) {
    if (reply.timedOut) return false;
    if (reply.targetStatus == kTargetCheckCondition)
        return reply.sense.key == 0x02 && reply.sense.asc == 0x04 && reply.sense.ascq == 0x01;
    return reply.aspiStatus == SS_COMP && reply.targetStatus == kTargetBusy;
}

ReadyAnswer TestUntilReady(ScsiLink& link, const ReadyPolicy& policy) {
    Deadline patience(policy.patienceMs);
    ReadyAnswer answer;
    for (int attempt = 1;; ++attempt) {
        ScsiCommand request = TestUnitReadyCommand(link, link.target.target);
        if (policy.requestWithinPatience)
            request.timeoutMs = std::min(request.timeoutMs, std::max<int64_t>(patience.RemainingMs(), 1000));
        answer.last = SendRequest(link, request);
        if (ResultOf(answer.last) == 0 || (policy.toleratedIsReady && IsTolerated(answer.last))) {
            answer.ready = true;
            return answer;
        }
        if (answer.last.stopped || InterruptRequested()) return answer;
        if (answer.last.timedOut && policy.stopOnTimeout) return answer;
        if (attempt < policy.quickAttempts) continue;
        const bool waitMore = !policy.patientOnlyWhileBecomingReady || IsBecomingReady(answer.last);
        if (policy.patienceMs <= 0 || !waitMore || patience.Expired()) return answer;
        Pause(link, std::min(kPatiencePeriodMs, patience.RemainingMs()));
    }
}

}  // namespace fw

// What the command line's exit code tells a script: from the outcome of a step (all platforms).
#include "cli/exit_codes.h"

namespace fw {

int ExitCodeFor(const Outcome& outcome) {
    if (outcome.Ok()) return kExitOk;
    // Whatever was being asked, a request that got no answer is a time-out.
    if (outcome.cause == Cause::TimedOut) return kExitTimeout;
    switch (outcome.step) {
        case Step::None: return kExitOk;
        case Step::Manager:
        case Step::Search:
        case Step::PortOpen:
        case Step::VersionRequest: return kExitNoScanner;
        case Step::Ready:
        case Step::Poll: return kExitNotReady;
        case Step::Accept: return kExitWrongModel;
        case Step::Window:
        case Step::Blocks:
        case Step::StartFrame:
        case Step::DataFrames: return kExitTransferFailed;
        case Step::Commit:
        case Step::EndFrame: return kExitCommitFailed;
        case Step::Versions: return kExitFailed;
    }
    return kExitFailed;
}

}  // namespace fw

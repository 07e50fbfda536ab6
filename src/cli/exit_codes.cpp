// What the command line's exit code tells a script: from the outcome of a step (all platforms).
#include "cli/exit_codes.h"

#include <algorithm>

namespace fw {

// The static local is built on the first call and lives until the program ends, so the returned
// reference and the pointers to its entries stay valid. Row order matters: ExitCodeFor takes the
// first row that lists a step or sense category, so one listed in two rows would end with the
// earlier one. A row without steps or categories, such as the time-out, is not reached through
// those searches, and a row without a name reads as "failed" in ResultName.
const std::vector<ExitEntry>& ExitTable() {
    static const std::vector<ExitEntry> table = {
        {kExitOk, "success", "completed"},
        {kExitFailed, "the operation failed (the message says why)", "failed", {Step::Versions}},
        {kExitUsage,
         "bad usage; or send without --yes when standard input is not a terminal; or --device names a path "
         "that is no SCSI generic node (a regular file, another driver's device, a missing path)"},
        {kExitFileRefused,
         "the file cannot be read or is refused (also a file verify --strict warns about, unless --force); a "
         "simulator configuration (--simulate) that cannot be read or parsed; a history file that is not a "
         "regular file (a FIFO, a device, a folder) or cannot be read"},
        {kExitNoScanner, "no scanner, no ASPI manager, or the serial port cannot be opened", "no scanner",
         {Step::Manager, Step::Search, Step::PortOpen, Step::VersionRequest}},
        {kExitSeveralScanners, "several scanners answer and none was named with --device"},
        {kExitWrongModel, "the file does not suit the scanner's model or options", "wrong model or option", {Step::Accept}},
        {kExitNotReady, "the scanner did not become ready", "not ready", {Step::Ready, Step::Poll},
         {SenseCategory::NotReady}},
        {kExitTransferFailed, "the transfer failed", "transfer failed",
         {Step::Window, Step::Blocks, Step::StartFrame, Step::DataFrames}},
        {kExitTimeout, "the scanner did not answer in time", "time-out"},
        {kExitCommitFailed, "the scanner did not confirm storing the firmware", "commit failed", {Step::Commit, Step::EndFrame}},
        {kExitNotVerified, "not verified (send --verify): no unit version changed, or none could be read", "not verified"},
        {kExitCancelled, "cancelled by the user", "cancelled"},
        {kExitSomeFailed,
         "send to several devices: at least one failed (each device's own code is in the table at the end and in "
         "its JSON result)",
         "some devices failed"},
        {kExitBusy, "the scanner or the port is in use by another run or program; nothing was sent to it", "in use"},
        {kExitSignatureRefused,
         "the file's signature is bad, its signer is not trusted or its certificate is expired, not yet valid or "
         "not for signing; or it has none and a signature is required (--require-signature, or [Security] "
         "RequireSignature=ON in the settings file); nothing was sent (--force does not change this)",
         "signature refused"},
        {kExitReinstall,
         "send --yes: the scanner already runs the version the file carries, on the unit the file is for (a "
         "reinstall); nothing was sent to it (--reinstall sends it again)",
         "reinstall refused"},
    };
    return table;
}

// Tests run from the most general cause to the most specific place: success, then no answer in
// time, then the sense category, then the failed step. The time-out test has to precede the step
// search, or a commit that got no answer would end with 10 instead of 9.
int ExitCodeFor(const Outcome& outcome) {
    if (outcome.Ok()) return kExitOk;
    // Whatever was being asked, a request that got no answer is a time-out.
    if (outcome.cause == Cause::TimedOut) return kExitTimeout;
    // A scanner that says it is not ready before the first block has not become ready.
    const bool nothingSent = outcome.step == Step::Ready || outcome.step == Step::Window;
    // Example: a CHECK CONDITION of category NotReady at Step::Window ends with 7 here, though the
    // step search below would give 8. With a category no row lists, the loop finds nothing and the
    // step decides after all.
    if (outcome.cause == Cause::CheckCondition && nothingSent)
        for (const ExitEntry& entry : ExitTable())
            if (std::find(entry.categories.begin(), entry.categories.end(), outcome.Category()) != entry.categories.end())
                return entry.code;
    // A new Step has to be entered in one row of the table to get a code of its own here.
    for (const ExitEntry& entry : ExitTable())
        if (std::find(entry.steps.begin(), entry.steps.end(), outcome.step) != entry.steps.end()) return entry.code;
    // Reached when no row lists the step; the general failure code keeps such an outcome from
    // looking like success.
    return kExitFailed;
}

// A row whose name is null is passed over, so 2, 3 and 5 give "failed", as does a code the table
// does not hold. The result is a string literal, never null, and needs no freeing.
const char* ResultName(int code) {
    for (const ExitEntry& entry : ExitTable())
        if (entry.code == code && entry.name) return entry.name;
    return "failed";
}

}  // namespace fw

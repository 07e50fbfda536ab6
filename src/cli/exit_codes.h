// What the command line's exit code tells a script (all platforms).
#pragma once

#include <vector>

#include "core/outcome.h"

namespace fw {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;         // any other failure; the message says why
inline constexpr int kExitUsage = 2;          // bad usage, or a write without --yes and no terminal
inline constexpr int kExitFileRefused = 3;    // the file cannot be read, or is refused
inline constexpr int kExitNoScanner = 4;      // no scanner, no ASPI manager, no port
inline constexpr int kExitSeveralScanners = 5;  // several scanners and none named with --device
inline constexpr int kExitWrongModel = 6;     // the file does not suit the scanner or its options
inline constexpr int kExitNotReady = 7;       // the scanner did not become ready
inline constexpr int kExitTransferFailed = 8;  // the firmware did not go out whole
inline constexpr int kExitTimeout = 9;        // a request got no answer in time
inline constexpr int kExitCommitFailed = 10;  // the scanner did not confirm storing the firmware
inline constexpr int kExitNotVerified = 11;   // --verify: no unit version changed, or none could be read
inline constexpr int kExitCancelled = 12;     // the user answered no
inline constexpr int kExitSomeFailed = 13;    // several devices: at least one of them failed
inline constexpr int kExitBusy = 14;          // the scanner or port is held by another run or program
inline constexpr int kExitSignatureRefused = 15;  // no, a bad or an untrusted signature; nothing sent
inline constexpr int kExitReinstall =
    16;  // --yes: the scanner already runs this version; nothing sent

// One exit code, as the one table below gives it.
struct ExitEntry {
    int code;
    const char* text;              // what it means (--help, the manual page, README.txt)
    const char* name = nullptr;    // the result's word in JSON and the history; null: "failed"
    std::vector<Step> steps = {};  // the failed steps that end with it (no answer in time aside)
    // The sense categories of a CHECK CONDITION that end with it whatever the
    // step, while nothing of the firmware has gone out yet.
    std::vector<SenseCategory> categories = {};
};

// The exit codes a command chooses, 0 first: the one list of them, from which
// ExitCodeFor, ResultName, the help, the manual page's EXIT STATUS and
// README.txt all come.
const std::vector<ExitEntry>& ExitTable();

// The exit code of a transfer, search or version read that ended so: a
// request that got no answer in time is a time-out whatever was asked; a
// CHECK CONDITION before any firmware went out ends with the entry that names
// its sense category; else the entry that names the failed step.
int ExitCodeFor(const Outcome& outcome);

// The word for a run that ended with `code`: "completed", "time-out", ...
const char* ResultName(int code);

}  // namespace fw

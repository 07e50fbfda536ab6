// A plan file: one line per device of a many-device send, read whole and checked before anything is sent (all platforms).
#pragma once

#include <string>
#include <vector>

#include "cli/cli_args.h"

namespace fw {

// One device of the plan: the send it asks for and where it was asked.
struct PlanEntry {
    std::string where;  // "plan.txt:3"
    std::string device;  // "0:1", "/dev/sg2", "/dev/ttyUSB0"
    CliArgs args;        // the run's options with the line's own
};

// The format, one device a line:
//   scsi DEVICE FILE [OPTIONS]     DEVICE is ADAPTER:TARGET or a /dev/sgN node
//   serial PORT FILE [OPTIONS]
// OPTIONS are --imprinter pre|post (SCSI), --force, --reinstall, --verify (SCSI),
// --timeout S, --commit-timeout S (SCSI) and --wait-ready S; they add to the
// command line's. A '#' starting a word starts a comment to the end of the
// line; blank lines are skipped; "double quotes" keep a word with blanks in
// it. A relative FILE is taken from the plan file's own folder.
//
// Reads `path` on top of `run` (the command line's options): kExitOk, or with
// `error` set ("plan.txt:3: what is wrong") kExitUsage at the first bad line (an
// unknown link or option, a missing word, a device named a second time; also
// for a plan without a device), kExitFileRefused when the plan is no regular
// file of at most 4 MiB or a line's firmware file is missing.
int ReadPlanFile(const std::string& path, const CliArgs& run, std::vector<PlanEntry>& entries, std::string& error);

// Splits one plan line into words (comments dropped); false for an unclosed quote.
bool PlanWords(const std::string& line, std::vector<std::string>& words);

}  // namespace fw

// The command line's words turned into one request (all platforms).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fw {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

enum class CliCommand { None, Info, Convert, Verify, Send, About, List };

struct CliArgs {
    CliCommand command = CliCommand::None;
    std::vector<std::string> files;  // the positional words after the command
    bool help = false;
    bool json = false;
    bool strict = false;
    bool scsi = false;
    std::optional<std::string> serialPort;
    int postImprinter = 0;  // 0 Pre, 1 Post
    std::optional<std::string> simulate;  // a simulated scanner's configuration file
    std::optional<std::string> record;    // where the simulated scanner writes its record
    std::optional<std::string> dump;      // info: the raw image into this file
};

// Parses `words` (without the program name). Returns nothing and sets `error`
// (one line saying what is wrong) for bad usage; a --help anywhere wins over
// every other mistake but an unknown command.
std::optional<CliArgs> ParseCliArgs(const std::vector<std::string>& words, std::string& error);

// The usage text of `command` (None: the whole program's).
std::string UsageText(CliCommand command);

}  // namespace fw

// The command line's words turned into one request (all platforms).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_codes.h"

namespace fw {

enum class CliCommand { None, Info, Convert, Verify, Send, About, List, History, Help };

struct CliArgs {
    CliCommand command = CliCommand::None;
    std::vector<std::string> files;  // the positional words after the command
    bool help = false;               // --help: the command's usage instead of the command
    bool version = false;            // --version
    CliCommand helpTopic = CliCommand::None;  // help COMMAND
    bool json = false;
    int verbosity = 0;  // -v 1, -vv 2
    bool quiet = false;
    bool strict = false;
    bool scsi = false;
    std::optional<std::string> serialPort;
    int postImprinter = 0;  // 0 Pre, 1 Post
    std::optional<std::string> device;    // A:T or a /dev/sgN node (the first one given)
    // send to several devices: every --device and --serial given, --all, --plan FILE
    std::vector<std::string> devices;
    std::vector<std::string> serialPorts;
    bool all = false;
    std::optional<std::string> plan;
    std::optional<std::string> simulate;  // a simulated scanner's configuration file
    std::optional<std::string> record;    // where the simulated scanner writes its record
    std::optional<std::string> dump;      // info: the raw image into this file
    bool yes = false;
    bool dryRun = false;
    bool force = false;
    bool reinstall = false;  // send: also a version the scanner already runs
    bool verify = false;
    std::optional<std::string> signature;  // the detached signature, when not beside the file
    std::vector<std::string> trust;        // --trust: trusted signer or CA certificates
    bool requireSignature = false;
    std::optional<std::string> historyFile;
    bool noHistory = false;
    std::optional<int64_t> timeoutMs;        // each request
    std::optional<int64_t> commitTimeoutMs;  // the final request
    std::optional<int64_t> waitReadyMs;      // before and after the download
};

// Parses `words` (without the program name). Returns nothing and sets `error`
// (one line saying what is wrong) for bad usage; a --help anywhere wins over
// every other mistake but an unknown command.
std::optional<CliArgs> ParseCliArgs(const std::vector<std::string>& words, std::string& error);

// Whole seconds, 0 .. one day, into `ms` as milliseconds; false with `error`
// naming `name` for any other value.
bool ParseSeconds(const std::string& name, const std::string& value, std::optional<int64_t>& ms,
                  std::string& error);

// The command named `name` (None for an unknown name).
CliCommand CommandNamed(const std::string& name);

// What --device takes, for its refusals. The bus search asks targets 0..7 of
// each adapter, as the dialog's does, so a target 8..15 is out of range on
// every manager (the system's own node for one too).
inline constexpr const char* kDeviceRange =
    "ADAPTER:TARGET (adapter 0-255, target 0-7, as list shows them) or a /dev/sgN node";

// A --device value: "A:T" with adapter 0..255 and target 0..7; false otherwise.
bool ParseAdapterTarget(const std::string& text, uint8_t& adapter, uint8_t& target);

}  // namespace fw

// The command line's words turned into one request (all platforms).
#include "cli/cli_args.h"

#include <algorithm>
#include <charconv>

namespace fw {
namespace {

struct CommandSpec {
    CliCommand command;
    const char* name;
    std::vector<std::string> options;  // those taking a value end in '='
    size_t minFiles;
    size_t maxFiles;
};

// Options every command takes.
const std::vector<std::string> kCommon = {"--json", "-v", "-vv", "--verbose", "-q", "--quiet"};

const std::vector<std::string> kLinkOptions = {
    "--scsi",    "--serial=",  "--device=",  "--simulate=",       "--record=",
    "--timeout=", "--wait-ready="};

const std::vector<CommandSpec>& Commands() {
    static const std::vector<CommandSpec> commands = [] {
        std::vector<std::string> send = kLinkOptions;
        for (const char* o : {"--imprinter=", "--yes", "-y", "--dry-run", "--force", "--verify", "--history=",
                              "--no-history", "--commit-timeout="})
            send.push_back(o);
        return std::vector<CommandSpec>{
            {CliCommand::Info, "info", {"--dump="}, 1, 1},
            {CliCommand::Convert, "convert", {}, 2, 2},
            {CliCommand::Verify, "verify", {"--strict"}, 1, 1},
            {CliCommand::Send, "send", send, 1, 1},
            {CliCommand::About, "about", kLinkOptions, 0, 1},
            {CliCommand::List, "list", {"--simulate=", "--record=", "--timeout="}, 0, 0},
            {CliCommand::History, "history", {"--history=", "--device="}, 0, 0},
            {CliCommand::Help, "help", {}, 0, 1},
        };
    }();
    return commands;
}

const CommandSpec* FindCommand(const std::string& name) {
    for (const auto& entry : Commands())
        if (name == entry.name) return &entry;
    return nullptr;
}

bool IsHelp(const std::string& word) { return word == "--help" || word == "-h"; }

bool Has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Whole seconds, 0 .. one day, as milliseconds.
bool ParseSeconds(const std::string& name, const std::string& value, std::optional<int64_t>& ms,
                  std::string& error) {
    int64_t seconds = -1;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (ec != std::errc() || end != value.data() + value.size() || seconds < 0 || seconds > 86400) {
        error = name + " takes whole seconds from 0 to 86400, not '" + value + "'";
        return false;
    }
    ms = seconds * 1000;
    return true;
}

// Stores one option's value; false with `error` set for a value it cannot take.
bool Apply(CliArgs& args, const std::string& name, const std::string& value, std::string& error) {
    if (name == "--json") args.json = true;
    else if (name == "-v" || name == "--verbose") args.verbosity = std::min(args.verbosity + 1, 2);
    else if (name == "-vv") args.verbosity = 2;
    else if (name == "-q" || name == "--quiet") args.quiet = true;
    else if (name == "--strict") args.strict = true;
    else if (name == "--scsi") args.scsi = true;
    else if (name == "--serial") args.serialPort = value;
    else if (name == "--device") args.device = value;
    else if (name == "--simulate") args.simulate = value;
    else if (name == "--record") args.record = value;
    else if (name == "--dump") args.dump = value;
    else if (name == "--yes" || name == "-y") args.yes = true;
    else if (name == "--dry-run") args.dryRun = true;
    else if (name == "--force") args.force = true;
    else if (name == "--verify") args.verify = true;
    else if (name == "--history") args.historyFile = value;
    else if (name == "--no-history") args.noHistory = true;
    else if (name == "--timeout") return ParseSeconds(name, value, args.timeoutMs, error);
    else if (name == "--commit-timeout") return ParseSeconds(name, value, args.commitTimeoutMs, error);
    else if (name == "--wait-ready") return ParseSeconds(name, value, args.waitReadyMs, error);
    else if (name == "--imprinter") {
        if (value == "pre") args.postImprinter = 0;
        else if (value == "post") args.postImprinter = 1;
        else {
            error = "--imprinter takes pre or post, not '" + value + "'";
            return false;
        }
    }
    return true;
}

bool Check(CliArgs& args, const CommandSpec& entry, bool imprinterGiven, std::string& error) {
    if (args.files.size() < entry.minFiles || args.files.size() > entry.maxFiles) {
        error = std::string(entry.name) + ": wrong number of file arguments";
        return false;
    }
    if (args.command == CliCommand::Help && !args.files.empty()) {
        args.helpTopic = CommandNamed(args.files[0]);
        if (args.helpTopic == CliCommand::None || args.helpTopic == CliCommand::Help) {
            error = "help: no command named '" + args.files[0] + "'";
            return false;
        }
    }
    if (Has(entry.options, "--scsi") && args.scsi == args.serialPort.has_value()) {
        error = std::string(entry.name) + ": give either --scsi or --serial PORT";
        return false;
    }
    if (imprinterGiven && !args.scsi) {
        error = "--imprinter goes with --scsi only (the serial link has no imprinter choice)";
        return false;
    }
    if (args.device && args.command != CliCommand::History) {
        uint8_t a = 0, t = 0;
        if (!args.scsi) {
            error = "--device goes with --scsi only (over the serial link the port names the scanner)";
            return false;
        }
        if (!ParseAdapterTarget(*args.device, a, t) && args.device->rfind("/dev/", 0) != 0) {
            error = "--device takes ADAPTER:TARGET (as list shows them) or a /dev/sgN node, not '" +
                    *args.device + "'";
            return false;
        }
    }
    if (args.record && !args.simulate) {
        error = "--record goes with --simulate only";
        return false;
    }
    if (args.serialPort && args.serialPort->empty()) {
        error = "--serial needs a port name";
        return false;
    }
    if (args.historyFile && args.noHistory) {
        error = "--history and --no-history exclude each other";
        return false;
    }
    if (args.quiet && args.verbosity > 0) {
        error = "-q and -v exclude each other";
        return false;
    }
    if (args.dryRun && args.verify) {
        error = "--verify has nothing to check after --dry-run";
        return false;
    }
    if (args.commitTimeoutMs && args.serialPort) {
        error = "--commit-timeout goes with --scsi only";
        return false;
    }
    return true;
}

}  // namespace

CliCommand CommandNamed(const std::string& name) {
    const CommandSpec* entry = FindCommand(name);
    return entry ? entry->command : CliCommand::None;
}

bool ParseAdapterTarget(const std::string& text, uint8_t& adapter, uint8_t& target) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
    unsigned a = 0, t = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto first = std::from_chars(begin, begin + colon, a);
    const auto second = std::from_chars(begin + colon + 1, end, t);
    if (first.ec != std::errc() || first.ptr != begin + colon || second.ec != std::errc() || second.ptr != end)
        return false;
    if (a > 255 || t > 7) return false;
    adapter = static_cast<uint8_t>(a);
    target = static_cast<uint8_t>(t);
    return true;
}

std::optional<CliArgs> ParseCliArgs(const std::vector<std::string>& words, std::string& error) {
    CliArgs args;
    if (words.empty()) {
        error = "no command given";
        return std::nullopt;
    }
    if (IsHelp(words[0])) {
        args.help = true;
        return args;
    }
    if (words[0] == "--version" || words[0] == "-V") {
        args.version = true;
        return args;
    }
    const CommandSpec* entry = FindCommand(words[0]);
    if (!entry) {
        error = "unknown command '" + words[0] + "'";
        return std::nullopt;
    }
    args.command = entry->command;
    if (std::any_of(words.begin() + 1, words.end(), IsHelp)) {
        args.help = true;
        return args;
    }

    bool optionsEnded = false;
    bool imprinterGiven = false;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A lone "-" is a file name: standard output where a command writes one.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            args.files.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        const bool takesValue = Has(entry->options, name + "=");
        const bool isFlag = Has(entry->options, name) || Has(kCommon, name);
        if (!takesValue && !isFlag) {
            error = std::string(entry->name) + ": unknown option '" + name + "'";
            return std::nullopt;
        }
        std::string value;
        if (takesValue) {
            if (equals != std::string::npos) {
                value = word.substr(equals + 1);
            } else if (i + 1 < words.size()) {
                value = words[++i];
            } else {
                error = name + " needs a value";
                return std::nullopt;
            }
        } else if (equals != std::string::npos) {
            error = name + " takes no value";
            return std::nullopt;
        }
        if (name == "--imprinter") imprinterGiven = true;
        if (!Apply(args, name, value, error)) return std::nullopt;
    }
    if (!Check(args, *entry, imprinterGiven, error)) return std::nullopt;
    return args;
}

}  // namespace fw

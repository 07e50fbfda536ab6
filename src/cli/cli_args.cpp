// The command line's words turned into one request (all platforms).
#include "cli/cli_args.h"

#include <algorithm>

namespace fw {
namespace {

struct CommandSpec {
    CliCommand command;
    const char* name;
    std::vector<std::string> options;  // those taking a value end in '='
    size_t minFiles;
    size_t maxFiles;
};

const std::vector<CommandSpec>& Commands() {
    static const std::vector<CommandSpec> commands = {
        {CliCommand::Info, "info", {"--json", "--dump="}, 1, 1},
        {CliCommand::Convert, "convert", {}, 2, 2},
        {CliCommand::Verify, "verify", {"--strict"}, 1, 1},
        {CliCommand::Send, "send",
         {"--scsi", "--serial=", "--imprinter=", "--simulate=", "--record="}, 1, 1},
        {CliCommand::About, "about", {"--scsi", "--serial=", "--simulate=", "--record="}, 0, 1},
        {CliCommand::List, "list", {"--simulate=", "--record="}, 0, 0},
    };
    return commands;
}

const CommandSpec* FindCommand(const std::string& name) {
    for (const auto& entry : Commands())
        if (name == entry.name) return &entry;
    return nullptr;
}

bool IsHelp(const std::string& word) { return word == "--help" || word == "-h"; }

// Stores one option's value; false with `error` set for a value it cannot take.
bool Apply(CliArgs& args, const std::string& name, const std::string& value, std::string& error) {
    if (name == "--json") args.json = true;
    else if (name == "--strict") args.strict = true;
    else if (name == "--scsi") args.scsi = true;
    else if (name == "--serial") args.serialPort = value;
    else if (name == "--simulate") args.simulate = value;
    else if (name == "--record") args.record = value;
    else if (name == "--dump") args.dump = value;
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

bool Check(const CliArgs& args, const CommandSpec& entry, bool imprinterGiven, std::string& error) {
    if (args.files.size() < entry.minFiles || args.files.size() > entry.maxFiles) {
        error = std::string(entry.name) + ": wrong number of file arguments";
        return false;
    }
    const bool hasLink = std::find(entry.options.begin(), entry.options.end(), "--scsi") != entry.options.end();
    if (hasLink && args.scsi == args.serialPort.has_value()) {
        error = std::string(entry.name) + ": give either --scsi or --serial PORT";
        return false;
    }
    if (imprinterGiven && !args.scsi) {
        error = "--imprinter goes with --scsi only (the serial link has no imprinter choice)";
        return false;
    }
    if (args.record && !args.simulate) {
        error = "--record goes with --simulate only";
        return false;
    }
    if (args.serialPort && args.serialPort->empty()) {
        error = "--serial needs a port name";
        return false;
    }
    return true;
}

}  // namespace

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
        const bool takesValue =
            std::find(entry->options.begin(), entry->options.end(), name + "=") != entry->options.end();
        const bool isFlag =
            std::find(entry->options.begin(), entry->options.end(), name) != entry->options.end();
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

std::string UsageText(CliCommand command) {
    switch (command) {
        case CliCommand::Info:
            return "usage: fwload-cli info FILE [--json] [--dump IMAGE.bin]\n"
                   "Loads FILE as Open File does and prints what it is: kind, target unit,\n"
                   "scanner and unit name, file version, address range, sum value and address.\n"
                   "  --json             machine-readable output\n"
                   "  --dump IMAGE.bin   also write the whole loaded image (0x70000 bytes)\n";
        case CliCommand::Convert:
            return "usage: fwload-cli convert FILE OUT.sum\n"
                   "Loads FILE and writes the image, sum byte included, as a .sum file\n"
                   "(Write File). OUT.sum is replaced only once it has been written whole.\n";
        case CliCommand::Verify:
            return "usage: fwload-cli verify FILE [--strict]\n"
                   "Tells whether Open File accepts FILE, and warns with line numbers of what\n"
                   "it lets pass: wrong S-record checksums, records beyond the image, digits\n"
                   "that are not hexadecimal, text after the end record, and a .sum file\n"
                   "whose sum byte does not match its bytes.\n"
                   "  --strict   fail (exit 1) when there is any warning\n";
        case CliCommand::Send:
            return "usage: fwload-cli send FILE --scsi [--imprinter pre|post] [--simulate CONFIG [--record DIR]]\n"
                   "       fwload-cli send FILE --serial PORT [--simulate CONFIG [--record DIR]]\n"
                   "Loads FILE and sends it to the scanner as Transfer File does.\n"
                   "  --scsi              over SCSI (the first scanner found on any adapter)\n"
                   "  --imprinter WHICH   pre (default) or post, for imprinter images\n"
                   "  --serial PORT       over the serial port PORT (COM1, /dev/ttyS0, ...)\n"
                   "  --simulate CONFIG   talk to the simulated scanner configured by CONFIG\n"
                   "  --record DIR        write the simulated scanner's record into DIR\n";
        case CliCommand::About:
            return "usage: fwload-cli about [FILE] (--scsi | --serial PORT) [--simulate CONFIG [--record DIR]]\n"
                   "Prints what the About box shows: the program's version, what FILE (if\n"
                   "given) says about itself, and what the scanner reports over the link.\n";
        case CliCommand::List:
            return "usage: fwload-cli list [--simulate CONFIG [--record DIR]]\n"
                   "Lists the SCSI devices that answer INQUIRY on every adapter.\n";
        case CliCommand::None:
            break;
    }
    return "usage: fwload-cli COMMAND [OPTIONS]\n"
           "Loads firmware into document scanners, with the same checks and messages as\n"
           "the dialog program.\n"
           "Commands:\n"
           "  info FILE          what a firmware file is (--json for machines)\n"
           "  convert FILE OUT   write the loaded image as a .sum file\n"
           "  verify FILE        whether the file loads, and what it lets pass\n"
           "  send FILE          send the firmware over --scsi or --serial PORT\n"
           "  about              what the About box shows\n"
           "  list               the SCSI devices on every adapter\n"
           "'fwload-cli COMMAND --help' tells more. Exit codes: 0 success, 1 the\n"
           "operation failed (the message says why), 2 bad usage.\n";
}

}  // namespace fw

// The command line's words turned into one request (all platforms).
#include "cli/cli_args.h"

#include <algorithm>
#include <charconv>

#include "cli/command_table.h"

namespace fw {

// Turns the words of a command line into a CliArgs in stages. ParseCliArgs settles help, version
// and the command's name, ParseOptions then walks the remaining words and lets each option's table
// entry store its value, and Check judges the finished combination. Check has to run last, since a
// rule about two options can only be decided once every word is read. The first failure fills the
// shared error text and ends the parse, so a caller gets either a complete request or none.
bool ParseSeconds(const std::string& name, const std::string& value, std::optional<int64_t>& ms,
                  std::string& error) {
    int64_t seconds = -1;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // The end test refuses trailing text: "30s" stops at the s. An empty value or a leading plus
    // fails in from_chars, while "-5" parses and is refused by the range.
    if (ec != std::errc() || end != value.data() + value.size() || seconds < 0 || seconds > 86400) {
        error = name + " takes whole seconds from 0 to 86400, not '" + value + "'";
        return false;
    }
    ms = seconds * 1000;
    return true;
}

namespace {

bool IsHelp(const std::string& word) { return word == "--help" || word == "-h"; }

// Digits, a colon, digits: an address, whatever its numbers.
bool LooksLikeAdapterTarget(const std::string& text) {
    // Splits at the first colon, so "1:2:3" leaves "2:3" as the second part and fails. Only the
    // wording of a refusal depends on this: "0:9" is called out of range, "0:x" is not.
    const size_t colon = text.find(':');
    const auto digits = [](const std::string& part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string::npos;
    };
    return colon != std::string::npos && digits(text.substr(0, colon)) && digits(text.substr(colon + 1));
}



// One option as it was typed, and its entry.
struct Given {
    // The name without any "=value", so "--device=0:1" is kept as "--device" and compares equal to
    // the names in the table.
    std::string form;
    // Never null: ParseOptions returns before storing an option it did not find. The entry is not
    // owned.
    const OptionEntry* entry;
};

// The rules run in order and the first one broken supplies the message. Those for --plan stand
// before the link rule, which leaves a plan out because it names its own links.
bool Check(CliArgs& args, const CommandEntry& entry, const std::vector<Given>& given, std::string& error) {
    // The pairs the table says exclude each other, named as they were typed.
    for (const Given& option : given)
        for (const char* other : option.entry->excludes)
            for (const Given& second : given)
                if (second.form == other) {
                    // Each ordered pair is tried, so it is enough for one of the two entries to
                    // list the other.
                    error = option.form + " and " + second.form + " exclude each other";
                    return false;
                }
    if (args.files.size() < entry.minWords || args.files.size() > entry.maxWords) {
        error = "wrong number of file arguments";
        return false;
    }
    if (args.command == CliCommand::Help && !args.files.empty()) {
        args.helpTopic = CommandNamed(args.files[0]);
        if (args.helpTopic == CliCommand::None) {
            error = "no command named '" + args.files[0] + "'";
            return false;
        }
    }
    // True when both are missing or both are given: send needs files or a plan, exactly one of
    // them.
    if (args.command == CliCommand::Send && args.files.empty() == !args.plan) {
        error = args.plan ? "--plan names the files; give no FILE with it" : "wrong number of file arguments";
        return false;
    }
    if (args.command != CliCommand::Send && (args.devices.size() > 1 || args.serialPorts.size() > 1)) {
        error = std::string(args.devices.size() > 1 ? "--device" : "--serial") +
                " is given more than once; only send loads several devices";
        return false;
    }
    // postImprinter is 0 by default and also for Pre, so only the typed options show whether
    // --imprinter was given.
    const bool imprinterGiven =
        std::any_of(given.begin(), given.end(), [](const Given& g) { return g.form == "--imprinter"; });
    if (args.plan && (args.scsi || args.serialPort || args.device || args.all || imprinterGiven)) {
        error = "--plan names each device, its link and its options; give no --scsi, --serial, --device, --all or "
                "--imprinter with it";
        return false;
    }
    if (args.plan && args.signature) {
        error = "--plan names several files; their signatures are found beside them (FILE.p7s or FILE.jcat), not "
                "with --signature";
        return false;
    }
    if (args.all && !args.scsi) {
        error = "--all goes with --scsi (every accepted scanner that list marks)";
        return false;
    }
    // Equal values mean that neither link or both were chosen; exactly one passes.
    if (entry.chooseLink && !args.plan && args.scsi == args.serialPort.has_value()) {
        error = "give either --scsi or --serial PORT";
        return false;
    }
    // An option the chosen link has no use for would be silently ignored.
    if (args.serialPort) {
        for (const Given& option : given) {
            if (option.entry->link != LinkUse::ScsiOnly) continue;
            const char* why = option.entry->notOverSerial;
            error = option.form + " is not used with --serial (" + (why ? why : "SCSI only") + ")";
            return false;
        }
    }
    // The parsed numbers are dropped here, as only the form is checked. A node passes on its
    // "/dev/" prefix alone; whether it exists is not tested.
    if (args.scsi) {
        for (const std::string& device : args.devices) {
            uint8_t a = 0, t = 0;
            if (!ParseAdapterTarget(device, a, t) && device.rfind("/dev/", 0) != 0) {
                error = "--device takes " + std::string(kDeviceRange) + ", not '" + device + "'" +
                        (LooksLikeAdapterTarget(device) ? " (out of range)" : "");
                return false;
            }
        }
    }
    if (args.record && !args.simulate) {
        error = "--record goes with --simulate only";
        return false;
    }
    // An empty name can come from "--serial=" or from an empty word after --serial.
    if (std::any_of(args.serialPorts.begin(), args.serialPorts.end(), [](const std::string& p) { return p.empty(); })) {
        error = "--serial needs a port name";
        return false;
    }
    return true;
}

// The words after the command; `error` says what is wrong without naming the command.
bool ParseOptions(CliArgs& args, const CommandEntry& entry, const std::vector<std::string>& words,
                  std::string& error) {
    bool optionsEnded = false;
    std::vector<Given> given;
    // Starts at 1 because words[0] is the command, already looked up by ParseCliArgs.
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
        // Without an equals sign the position is npos, and substr then yields the whole word as
        // the name.
        const size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        const OptionEntry* option = FindOption(entry.command, name);
        if (!option) {
            error = IsKnownOption(name) ? name + " is not used by " + entry.name : "unknown option '" + name + "'";
            return false;
        }
        std::string value;
        if (option->value) {
            if (equals != std::string::npos) {
                value = word.substr(equals + 1);
            } else if (i + 1 < words.size()) {
                // The next word is taken as it stands, even if it begins with a dash, and the
                // increment keeps it from being read again as an option or file.
                value = words[++i];
            } else {
                error = name + " needs a value";
                return false;
            }
        } else if (equals != std::string::npos) {
            error = name + " takes no value";
            return false;
        }
        // Recorded beside the value in args because Check needs the typed names, which args does
        // not keep.
        given.push_back({name, option});
        if (!option->apply(args, name, value, error)) return false;
    }
    return Check(args, entry, given, error);
}

}  // namespace

CliCommand CommandNamed(const std::string& name) {
    const CommandEntry* entry = FindCommandEntry(name);
    return entry ? entry->command : CliCommand::None;
}

bool ParseAdapterTarget(const std::string& text, uint8_t& adapter, uint8_t& target) {
    const size_t colon = text.find(':');
    // Both sides of the colon need at least one character, so ":3" and "5:" are refused.
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
    unsigned a = 0, t = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto first = std::from_chars(begin, begin + colon, a);
    const auto second = std::from_chars(begin + colon + 1, end, t);
    // Each number must fill its side completely, which refuses "1:2x". A minus sign fails too,
    // because from_chars accepts none for an unsigned type.
    if (first.ec != std::errc() || first.ptr != begin + colon || second.ec != std::errc() || second.ptr != end)
        return false;
    // Tested before narrowing to 8 bits, where 256 would turn into adapter 0. "255:7" is the
    // highest address accepted.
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
    // --help and --version answer with --json too, on either side of it.
    const bool json = std::find(words.begin(), words.end(), "--json") != words.end();
    // Skips leading --json words, so "--json --version" is recognized; a line holding nothing else
    // counts as having no command.
    const auto first = std::find_if(words.begin(), words.end(), [](const std::string& word) { return word != "--json"; });
    if (first == words.end()) {
        error = "no command given";
        return std::nullopt;
    }
    if (IsHelp(*first)) {
        args.help = true;
        args.json = json;
        return args;
    }
    if (*first == "--version" || *first == "-V") {
        args.version = true;
        args.json = json;
        return args;
    }
    // Looks at words[0] rather than *first: a command must be the first word, since ParseOptions
    // begins at the second.
    const CommandEntry* entry = FindCommandEntry(words[0]);
    if (!entry) {
        error = "unknown command '" + words[0] + "'";
        return std::nullopt;
    }
    args.command = entry->command;
    // Runs before the options are parsed, so a wrong option elsewhere does not block the help.
    // That is also why json is copied by hand here.
    if (std::any_of(words.begin() + 1, words.end(), IsHelp)) {
        args.help = true;
        args.json = json;
        return args;
    }
    if (!ParseOptions(args, *entry, words, error)) {
        // ParseOptions and Check leave the command out of their messages; its name is put in front
        // here, once for all of them.
        error = std::string(entry->name) + ": " + error;
        return std::nullopt;
    }
    return args;
}

}  // namespace fw

// The command line's one table of commands, options and exit codes: the parser,
// --help, the manual page, the completion and README.txt all come from it (all platforms).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/exit_codes.h"

namespace fw {

// What a command's words or an option's value are, for the completion.
enum class ValueKind { None, Firmware, File, Folder, Device, Port, Seconds, Choice, Command };

// Which link an option serves on a command that talks over --scsi or --serial.
enum class LinkUse { Either, ScsiOnly };

struct CommandEntry {
    CliCommand command;
    const char* name;
    const char* words;    // the words after the name in the list of commands: "FILE OUT"
    const char* summary;  // one line in the list of commands
    std::vector<const char*> synopses;  // the usage lines, without "fwload-cli "
    const char* text;                   // what the command does (one paragraph)
    size_t minWords;
    size_t maxWords;
    ValueKind wordKind;
    bool chooseLink;  // needs --scsi or --serial PORT
};

struct OptionEntry {
    std::vector<const char*> forms;  // "--yes", "-y": the first names it in messages
    const char* value;               // the value's name ("SECONDS"); null for a flag
    ValueKind valueKind;
    const char* choices;               // ValueKind::Choice: the values, separated by blanks
    const char* text;                  // what it does (one paragraph)
    std::vector<CliCommand> commands;  // the commands that use it
    LinkUse link;
    const char*
        notOverSerial;  // why a ScsiOnly option has no use over the serial link; may be null
    // Stores the value given with `form` (one of `forms`); false with `error`
    // for a value it cannot take.
    bool (*apply)(CliArgs& args, const std::string& form, const std::string& value, std::string& error);
    bool onPlanLine = false;           // a send --plan line may carry it
    std::vector<const char*> excludes = {};  // forms that may not be given with it
};

const std::vector<CommandEntry>& CommandTable();
const std::vector<OptionEntry>& OptionTable();
// The exit statuses of a command stopped by a signal or a console event (cli/interrupt.h).
const std::vector<ExitEntry>& StopTable();

// The entry of `command`; null for None.
const CommandEntry* FindCommandEntry(CliCommand command);
const CommandEntry* FindCommandEntry(const std::string& name);

// The entry `form` names on `command`; null when the command does not use it.
const OptionEntry* FindOption(CliCommand command, const std::string& form);
// Whether any command uses an option written `form`.
bool IsKnownOption(const std::string& form);
bool UsesOption(const OptionEntry& option, CliCommand command);

// The options `command` uses over `link`, in the table's order: over the serial
// link those that serve SCSI only are left out; `serial` false keeps them all.
std::vector<const OptionEntry*> OptionsOf(CliCommand command, bool serial = false);

// "--timeout SECONDS", "-y, --yes", "--imprinter pre|post".
std::string OptionHeading(const OptionEntry& option);

}  // namespace fw

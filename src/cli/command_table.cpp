// The command line's one table of commands, options and exit codes (all platforms).
#include "cli/command_table.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "cli/exit_codes.h"

namespace fw {
namespace {

using C = CliCommand;

// Option rows name the commands that accept them, and these three lists are the sets that several
// rows share. This one is every command of CommandTable except help, and --quiet uses it. A new
// command takes part in such an option only once it is added here too. OptionTable copies the
// lists into its rows on its first call, so that call must come after this file's globals are
// initialised, not from another file's static initialiser.
const std::vector<C> kLoaded = {C::Info, C::Convert, C::Verify, C::Send, C::About, C::List, C::History};
// The commands that may talk to a device, used by --simulate, --record and --verbose. List belongs
// here although its chooseLink is false: it accepts no --scsi or --serial, but it still searches
// the adapters, real or simulated.
const std::vector<C> kLinked = {C::Send, C::About, C::List};
// The list above plus help, for --json: help can answer in JSON, while it has no progress or notes
// for --quiet to silence.
const std::vector<C> kAnswering = {C::Info, C::Convert, C::Verify, C::Send, C::About, C::List, C::History, C::Help};

// The std::string on the left makes this compare characters, not pointers. The match is exact:
// "--time" does not find "--timeout", and a form with "=value" still attached would not match
// either.
bool HasForm(const OptionEntry& option, const std::string& form) {
    return std::any_of(option.forms.begin(), option.forms.end(), [&](const char* f) { return form == f; });
}

// The setters of the plainest options: a flag, a text, whole seconds.
template <bool CliArgs::*flag>
bool SetFlag(CliArgs& args, const std::string&, const std::string&, std::string&) {
    // The form, value and error parameters go unused because a flag has none to store or refuse.
    // Applying it twice leaves the same result as applying it once.
    args.*flag = true;
    return true;
}

// The member to fill is a template argument, so each instantiation is an ordinary function whose
// address fits OptionEntry::apply. A lambda that captured the member would not convert to that
// plain function pointer.
template <std::optional<std::string> CliArgs::*text>
bool SetText(CliArgs& args, const std::string&, const std::string& value, std::string&) {
    // A later value replaces an earlier one, so applying --history A and then --history B leaves
    // B. Options that collect their values need a setter of their own, as --device, --serial and
    // --trust have.
    args.*text = value;
    return true;
}

// --device: the first names the device; each one given is another device of a send.
bool AddDevice(CliArgs& args, const std::string&, const std::string& value, std::string&) {
    // After --device 0:3 --device 1:2, device is 0:3 and devices holds both in the order given.
    // Code that handles one device can read the single field, and a send to several reads the
    // list. Duplicates are kept here, and the text is stored without checking its shape.
    if (!args.device) args.device = value;
    args.devices.push_back(value);
    return true;
}

// Unlike the two setters above, this one can refuse a value: the result of ParseSeconds is passed
// on as it is, with the message in error. The form goes along because several options share this
// setter.
template <std::optional<int64_t> CliArgs::*ms>
bool SetSeconds(CliArgs& args, const std::string& form, const std::string& value, std::string& error) {
    return ParseSeconds(form, value, args.*ms, error);
}

}  // namespace

const std::vector<CommandEntry>& CommandTable() {
    // Built on the first call and kept for the rest of the run, so references and entry pointers
    // taken from it stay valid. Each row ends with the fewest and the most words, the kind of
    // those words, and whether a link must be chosen. convert needs exactly 2 words; send takes 0
    // to 1, because with --plan the files are named in the plan instead. The words are raw text
    // for the usage pages, so a change of behaviour elsewhere must be carried into them by hand.
    static const std::vector<CommandEntry> table = {
        {C::Info, "info", "FILE", "what a firmware file is",
         {"info FILE [--json] [--dump IMAGE.bin]"},
         "Loads FILE as Open File does and prints what it is: kind, target unit, scanner and unit name, file "
         "version, address range, sum value and address, and the file's SHA-256.",
         1, 1, ValueKind::Firmware, false},
        {C::Convert, "convert", "FILE OUT", "write the loaded image as a .sum file ('-': standard output)",
         {"convert FILE OUT.sum", "convert FILE -"},
         "Loads FILE and writes the image, sum byte included, as a .sum file (Write File); '-' writes it to "
         "standard output. OUT.sum is replaced only once it has been written whole. Warns of what verify --strict "
         "warns about, and when the written range leaves out the sum byte.",
         2, 2, ValueKind::Firmware, false},
        {C::Verify, "verify", "FILE", "whether the file loads, and what it lets pass",
         {"verify FILE [--strict]"},
         "Tells whether Open File accepts FILE, and warns with line numbers of what it lets pass: wrong S-record "
         "checksums, records beyond the image, digits that are not hexadecimal, text after the end record, and a "
         ".sum file whose sum byte does not match its bytes.",
         1, 1, ValueKind::Firmware, false},
        {C::Send, "send", "FILE", "send the firmware over --scsi or --serial PORT",
         {"send FILE --scsi [--device DEVICE] [--imprinter pre|post] [OPTIONS]", "send FILE --serial PORT [OPTIONS]",
          "send FILE --scsi (--device DEVICE --device DEVICE ... | --all) [OPTIONS]",
          "send FILE --serial PORT --serial PORT ... [OPTIONS]", "send --plan PLAN [OPTIONS]"},
         "Loads FILE and sends it to the scanner as Transfer File does. Before the first byte goes out it prints a "
         "summary (file, SHA-256, kind, unit, version, sum byte; the scanner and the unit versions it reports now; the buffer or unit it will write to) and asks for a yes on a terminal; without a terminal "
         "it needs --yes. After the download it reads the unit versions again (over SCSI once the scanner answers "
         "again) and prints them before -> after. Every send that reaches a scanner adds a line to the history. "
         "Several devices (--device or --serial given more than once, --all, or a plan file) are loaded at once, "
         "each by a worker of its own with its own link: one summary lists every device, one question (or --yes) "
         "goes for all, a device that fails ends alone while the others go on; a line per device while they run "
         "(the device first), a table of every device at the end, a history line each. A scanner another run or "
         "program holds is refused (exit 14), nothing sent.",
         0, 1, ValueKind::Firmware, true},
        {C::About, "about", "", "what the About box shows",
         {"about [FILE] --scsi [--device DEVICE] [OPTIONS]", "about [FILE] --serial PORT [OPTIONS]"},
         "Prints what the About box shows: the program's version, what FILE (if given) says about itself, and what "
         "the scanner reports over the link.",
         0, 1, ValueKind::Firmware, true},
        {C::List, "list", "", "the SCSI devices on every adapter",
         {"list [--simulate CONFIG [--record DIR]]"},
         "Lists the SCSI devices that answer INQUIRY on every adapter: adapter:target, the /dev/sgN node on Linux, "
         "type, vendor, product and revision; '*' marks the scanner a download without --device would use.",
         0, 0, ValueKind::None, false},
        {C::History, "history", "", "the downloads done so far",
         {"history [--device DEVICE] [--history FILE]"},
         "Shows the downloads kept in the history file, oldest first: time (UTC), host, device, file, version, "
         "result and the unit versions before -> after. The file is $XDG_STATE_HOME/fwload/history.jsonl "
         "(~/.local/state/fwload/history.jsonl when XDG_STATE_HOME is not set) on Linux and "
         "%LOCALAPPDATA%\\fwload\\history.jsonl on Windows; one JSON object a line.",
         0, 0, ValueKind::None, false},
        {C::Help, "help", "[COMMAND]", "the list of commands, or what a command does",
         {"help [COMMAND] [--json]"},
         "Prints the program's usage, or the usage of COMMAND (the same as 'fwload-cli COMMAND --help').",
         0, 1, ValueKind::Command, false},
    };
    return table;
}

const std::vector<OptionEntry>& OptionTable() {
    // A form may stand in several rows as long as their command lists do not overlap: --device
    // selects a scanner for send and about but filters the runs for history, and --history is
    // split the same way. The last two fields of a row may be left out, meaning not allowed on a
    // plan line and excluding nothing; a row with excludes must therefore spell out the flag
    // before them. The rows that set that flag are the ones the text of --plan lists, so the two
    // have to be changed together.
    static const std::vector<OptionEntry> table = {
        {{"--scsi"}, nullptr, ValueKind::None, nullptr,
         "Over SCSI: the ASPI manager on Windows (WNASPI32.DLL, else the built-in pass-through manager), the SCSI "
         "generic driver on Linux (/dev/sgN, read-write access needed).",
         {C::Send, C::About}, LinkUse::Either, nullptr,
         SetFlag<&CliArgs::scsi>},
        {{"--serial"}, "PORT", ValueKind::Port, nullptr,
         "Over the serial port PORT: on Windows COM1, COM2, ...; on Linux a device path such as /dev/ttyS0 (COM "
         "names are Windows names and are refused there). A port that cannot be opened is named with the reason: no "
         "such device, not a terminal (a file, a FIFO, /dev/null), in use by another process, or a virtual console "
         "(/dev/console, /dev/tty0 ... /dev/tty63), which is no serial port; pseudo-terminals are accepted. While "
         "the scanner answers busy, ENQ goes out again every few milliseconds, a \"still waiting\" line follows "
         "every 10 s, and after 10 minutes the run ends saying how long the scanner answered busy. Given more "
         "than once, send loads the scanner on every port named, all at once.",
         {C::Send, C::About}, LinkUse::Either, nullptr,
         [](CliArgs& args, const std::string&, const std::string& value, std::string&) {
             // The same pattern as AddDevice: the first port fills the single field, and each
             // port, the first included, joins the list. COM1 and then COM2 give serialPort COM1
             // and serialPorts COM1, COM2.
             if (!args.serialPort) args.serialPort = value;
             args.serialPorts.push_back(value);
             return true;
         }},
        {{"--device"}, "DEVICE", ValueKind::Device, nullptr,
         "The scanner at ADAPTER:TARGET (as list shows them: adapter 0-255, target 0-7, the targets the bus "
         "search asks), or on Linux behind the node /dev/sgN; needed when several scanners answer. Given more "
         "than once, send loads every device named, all at once.",
         {C::Send, C::About}, LinkUse::ScsiOnly, "over the serial link the port names the scanner",
         AddDevice},
        {{"--device"}, "DEVICE", ValueKind::Device, nullptr,
         "Only the runs on this device: ADAPTER:TARGET, node or port, as the history shows it.",
         {C::History}, LinkUse::Either, nullptr,
         AddDevice},
        {{"--all"}, nullptr, ValueKind::None, nullptr,
         "Every accepted scanner that list marks, all at once (with --scsi; not with --device).",
         {C::Send}, LinkUse::ScsiOnly, "the serial link names each scanner by its port",
         SetFlag<&CliArgs::all>, false, {"--device"}},
        {{"--plan"}, "PLAN", ValueKind::File, nullptr,
         "Load the devices PLAN names, all at once, instead of FILE and --scsi, --serial, --device, --all, "
         "--imprinter. One device a line: 'scsi DEVICE FILE [OPTIONS]' or 'serial PORT FILE [OPTIONS]'; a FILE "
         "with blanks in double quotes, relative to the plan's folder; '#' starts a comment; a line's own "
         "options: --imprinter, --force, --reinstall, --verify, --timeout, --commit-timeout, --wait-ready. The command line's "
         "other options hold for every line. A bad line, or a device named twice, is refused as PLAN:LINE before "
         "anything is sent.",
         {C::Send}, LinkUse::Either, nullptr,
         SetText<&CliArgs::plan>},
        {{"--imprinter"}, "WHICH", ValueKind::Choice, "pre post",
         "pre (the default) or post: which imprinter an imprinter image is for.",
         {C::Send}, LinkUse::ScsiOnly, "the serial link has no imprinter choice",
         [](CliArgs& args, const std::string&, const std::string& value, std::string& error) {
             // The accepted words stand twice, here and in the row's choices string "pre post",
             // which OptionHeading prints. A new choice needs both, and line by line the
             // comparison is case-sensitive, so "Post" is refused. On refusal postImprinter keeps
             // the value it had.
             if (value != "pre" && value != "post") {
                 error = "--imprinter takes pre or post, not '" + value + "'";
                 return false;
             }
             args.postImprinter = value == "post" ? 1 : 0;
             return true;
         }, true},
        {{"--yes", "-y"}, nullptr, ValueKind::None, nullptr,
         "Write without asking (needed when standard input is not a terminal).",
         {C::Send}, LinkUse::Either, nullptr,
         SetFlag<&CliArgs::yes>},
        {{"--dry-run"}, nullptr, ValueKind::None, nullptr,
         "Find the scanner, test it ready, check model and options, print the summary, and stop without writing "
         "(also the summary when the file does not suit the scanner). With --verify, it says that nothing is "
         "verified in a dry run.",
         {C::Send}, LinkUse::Either, nullptr,
         SetFlag<&CliArgs::dryRun>},
        {{"--force"}, nullptr, ValueKind::None, nullptr,
         "Send a file that verify --strict warns about.",
         {C::Send}, LinkUse::Either, nullptr,
         SetFlag<&CliArgs::force>, true},
        {{"--reinstall"}, nullptr, ValueKind::None, nullptr,
         "Send the firmware also where the scanner already runs the version the file carries, on the unit the "
         "file is for (a reinstall). Without it the summary names the reinstall and a terminal is asked once "
         "more; with --yes such a send is refused (exit 16), nothing sent. Where the versions cannot be "
         "compared (none read, none in the file, the unit not reported) nothing changes.",
         {C::Send}, LinkUse::Either, nullptr,
         SetFlag<&CliArgs::reinstall>, true},
        {{"--verify"}, nullptr, ValueKind::None, nullptr,
         "Fail (exit 11) unless a unit version read after the download differs from the one read before it. "
         "Verified means: the scanner answered again and reports a changed version. It does not mean that the "
         "scanner checked or runs these very bytes.",
         {C::Send}, LinkUse::Either, nullptr,
         SetFlag<&CliArgs::verify>, true},
        {{"--timeout"}, "SECONDS", ValueKind::Seconds, nullptr,
         "How long each SCSI request may take (default 60).",
         {C::Send, C::About, C::List}, LinkUse::ScsiOnly, nullptr,
         SetSeconds<&CliArgs::timeoutMs>, true},
        {{"--commit-timeout"}, "SECONDS", ValueKind::Seconds, nullptr,
         "How long the final request, the scanner storing the firmware, may take (default 600). After the "
         "countdown has reached 00 a line says every 10 seconds that the scanner is still awaited.",
         {C::Send}, LinkUse::ScsiOnly, nullptr,
         SetSeconds<&CliArgs::commitTimeoutMs>, true},
        {{"--wait-ready"}, "SECONDS", ValueKind::Seconds, nullptr,
         "Before the download, keep asking a scanner that is becoming ready or busy, once a second, this long "
         "(default 0: eleven quick attempts, as the dialog); after it, how long to wait for the scanner to answer "
         "again (default 120).",
         {C::Send}, LinkUse::ScsiOnly, nullptr,
         SetSeconds<&CliArgs::waitReadyMs>, true},
        {{"--history"}, "FILE", ValueKind::File, nullptr,
         "Append the run to FILE instead of the default history file.",
         {C::Send}, LinkUse::Either, nullptr,
         SetText<&CliArgs::historyFile>, false, {"--no-history"}},
        {{"--history"}, "FILE", ValueKind::File, nullptr,
         "Read FILE instead of the default history file.",
         {C::History}, LinkUse::Either, nullptr,
         SetText<&CliArgs::historyFile>, false, {"--no-history"}},
        {{"--no-history"}, nullptr, ValueKind::None, nullptr,
         "Keep no history of this run.",
         {C::Send}, LinkUse::Either, nullptr,
         SetFlag<&CliArgs::noHistory>},
        {{"--simulate"}, "CONFIG", ValueKind::File, nullptr,
         "Talk to the simulated scanner configured by CONFIG instead of the machine's SCSI manager and serial "
         "ports.",
         kLinked, LinkUse::Either, nullptr,
         SetText<&CliArgs::simulate>},
        {{"--record"}, "DIR", ValueKind::Folder, nullptr,
         "Write the simulated scanner's record into DIR (with --simulate only).",
         kLinked, LinkUse::Either, nullptr,
         SetText<&CliArgs::record>},
        {{"--signature"}, "SIG", ValueKind::File, nullptr,
         "The file's detached signature: a CMS/PKCS#7 signature (DER or PEM, as openssl cms -sign -binary "
         "writes it) or a .jcat file (jcat-tool sign). Without it FILE.p7s, then FILE.jcat beside FILE is used "
         "when there is one. A signature that is present is always checked: a bad one, or one whose signer is "
         "not trusted, refuses the file (exit 15). docs/signing.md tells how to sign.",
         {C::Info, C::Verify, C::Send}, LinkUse::Either, nullptr,
         SetText<&CliArgs::signature>},
        {{"--trust"}, "CERT.pem", ValueKind::File, nullptr,
         "Trust the signer certificate, or the CA that issued it, in CERT.pem (PEM or DER; may be given more than "
         "once), besides those in the trust folder: $XDG_CONFIG_HOME/fwload/trusted (~/.config/fwload/trusted) on "
         "Linux; the folder 'trusted' beside the program and %PROGRAMDATA%\\fwload\\trusted on Windows. The "
         "system's web CAs are never trusted for firmware.",
         {C::Info, C::Verify, C::Send}, LinkUse::Either, nullptr,
         [](CliArgs& args, const std::string&, const std::string& value, std::string&) {
             // Each certificate is added to those before it, which is what lets the option be
             // given more than once. Only the path is stored here; nothing is opened or checked
             // yet.
             args.trust.push_back(value);
             return true;
         }},
        {{"--require-signature"}, nullptr, ValueKind::None, nullptr,
         "Refuse (exit 15) a file that no trusted signer signed, before anything is sent; also set by "
         "RequireSignature=ON in the [Security] section of the settings file ($XDG_CONFIG_HOME/fwload/fwload.ini "
         "on Linux, ZTFWLD.INI on Windows). Without it a file with no signature is sent, with a note.",
         {C::Verify, C::Send}, LinkUse::Either, nullptr,
         SetFlag<&CliArgs::requireSignature>},
        {{"--dump"}, "IMAGE.bin", ValueKind::File, nullptr,
         "Also write the whole loaded image (0x70000 bytes) into IMAGE.bin.",
         {C::Info}, LinkUse::Either, nullptr,
         SetText<&CliArgs::dump>},
        {{"--strict"}, nullptr, ValueKind::None, nullptr,
         "Fail (exit 3) when there is any warning.",
         {C::Verify}, LinkUse::Either, nullptr,
         SetFlag<&CliArgs::strict>},
        {{"--json"}, nullptr, ValueKind::None, nullptr,
         "Machine-readable output: one JSON object a line, the same key for the same fact in every command "
         "(docs/json.md); what is not known is null; a failure ends with {\"error\": ..., \"code\": ...}. "
         "Messages and progress go to standard error as JSON lines when it is not a terminal. --help and "
         "--version answer with JSON too.",
         kAnswering, LinkUse::Either, nullptr,
         SetFlag<&CliArgs::json>},
        {{"--verbose", "-v", "-vv"}, nullptr, ValueKind::None, nullptr,
         "Tell more: -v every SCSI command with its CDB, status and sense, every pass over the image and retry of "
         "the ready test, every serial frame and reply; -vv (or -v twice) also the bytes.",
         kLinked, LinkUse::Either, nullptr,
         [](CliArgs& args, const std::string& form, const std::string&, std::string&) {
             // -v and --verbose add one level while -vv sets the top level outright, and 2 is the
             // ceiling. So -v -v gives 2, -vv -v stays at min(3, 2) = 2, and -v -vv also gives 2.
             // The setter needs the form for this, since all three spellings share one row.
             args.verbosity = form == "-vv" ? 2 : std::min(args.verbosity + 1, 2);
             return true;
         }},
        {{"--quiet", "-q"}, nullptr, ValueKind::None, nullptr,
         "Only results and errors: no progress and no notes.",
         kLoaded, LinkUse::Either, nullptr,
         SetFlag<&CliArgs::quiet>, false, {"-v", "--verbose", "-vv"}},
    };
    return table;
}

// The codes follow the shell's convention of 128 plus the signal number: SIGHUP is 1 and gives
// 129, SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143. Ctrl+Break arrives on Windows as
// SIGBREAK, 21, hence 149. They are kept apart from the codes a command returns when it ends by
// itself.
const std::vector<ExitEntry>& StopTable() {
    static const std::vector<ExitEntry> table = {
        {129, "stopped by SIGHUP (on Windows: the console closing)"},
        {130, "stopped by SIGINT (on Windows: Ctrl+C)"},
        {143, "stopped by SIGTERM"},
        {149, "stopped by Ctrl+Break (Windows)"},
    };
    return table;
}

// A linear search, enough for a table this short. The pointer leads into the static table, so the
// caller must not free it, and must test it for null because a CliCommand value without a row is
// possible.
const CommandEntry* FindCommandEntry(CliCommand command) {
    for (const CommandEntry& entry : CommandTable())
        if (entry.command == command) return &entry;
    return nullptr;
}

// The name must match whole and in the same case: "Send" and "sen" both give null. A null result
// is how a word that is no command shows itself.
const CommandEntry* FindCommandEntry(const std::string& name) {
    for (const CommandEntry& entry : CommandTable())
        if (name == entry.name) return &entry;
    return nullptr;
}

// Looks only at the row's command list. The link plays no part here, so --imprinter counts as used
// by send even when the send goes over a serial port.
bool UsesOption(const OptionEntry& option, CliCommand command) {
    return std::find(option.commands.begin(), option.commands.end(), command) != option.commands.end();
}

// Both tests are needed because a form alone can be ambiguous: "--history" with Send finds the row
// that appends to a file, and with History the row that reads one. The first matching row wins, so
// two rows sharing a form and a command would leave the second unreachable.
const OptionEntry* FindOption(CliCommand command, const std::string& form) {
    for (const OptionEntry& option : OptionTable())
        if (HasForm(option, form) && UsesOption(option, command)) return &option;
    return nullptr;
}

// Together with FindOption this separates two mistakes: for send, "--dump" gives null there but
// true here, an option that belongs to another command, while a misspelt form gives null and
// false.
bool IsKnownOption(const std::string& form) {
    const auto& table = OptionTable();
    return std::any_of(table.begin(), table.end(), [&](const OptionEntry& option) { return HasForm(option, form); });
}

// The pointers lead into the static table and stay valid, while the vector belongs to the caller.
// For send with serial set, --device, --all, --imprinter, --timeout, --commit-timeout and
// --wait-ready drop out, and the Either rows remain. Filtering by link is separate from UsesOption
// so that the full list can still be had.
std::vector<const OptionEntry*> OptionsOf(CliCommand command, bool serial) {
    std::vector<const OptionEntry*> options;
    for (const OptionEntry& option : OptionTable())
        if (UsesOption(option, command) && !(serial && option.link == LinkUse::ScsiOnly)) options.push_back(&option);
    return options;
}

// Works on a copy of the forms, because the table is const and its own order matters: the first
// form there is the one messages use.
std::string OptionHeading(const OptionEntry& option) {
    // Short forms first, as they are usually typed.
    std::vector<const char*> forms = option.forms;
    // Anything that does not begin with two dashes counts as short, so -vv is short as well as -v.
    const auto isShort = [](const char* form) { return std::strncmp(form, "--", 2) != 0; };
    // The sort must be stable, since the comparison only tells short from long and leaves forms of
    // one kind equal. "--verbose", "-v", "-vv" thus becomes "-v, -vv, --verbose", with -v still
    // ahead of -vv.
    std::stable_sort(forms.begin(), forms.end(),
                     [&](const char* a, const char* b) { return isShort(a) && !isShort(b); });
    // Appended piece by piece: GCC 12 at -O2 warns falsely of an overlapping
    // copy in `" " + std::string&&`.
    std::string heading;
    // The separator goes in front of each form but the first, which the still empty heading
    // reveals.
    for (const char* form : forms) {
        if (!heading.empty()) heading += ", ";
        heading += form;
    }
    // A Choice row shows its values instead of its value name: --imprinter prints "pre|post", not
    // "WHICH". Such a row must have a choices string, because a std::string cannot be built from
    // null. A flag has a null value name and takes neither branch, so its heading is the forms
    // alone.
    if (option.valueKind == ValueKind::Choice) {
        std::string choices = option.choices;
        // Each blank becomes one bar, so the choices must be separated by single blanks, with none
        // at either end.
        std::replace(choices.begin(), choices.end(), ' ', '|');
        heading += ' ';
        heading += choices;
    } else if (option.value) {
        heading += ' ';
        heading += option.value;
    }
    return heading;
}

}  // namespace fw

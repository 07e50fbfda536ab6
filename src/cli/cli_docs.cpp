// The parts of the manual page, the bash completion and README.txt that are
// written from the command table (all platforms).
#include "cli/cli_docs.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>

#include "cli/cli_help.h"
#include "cli/command_table.h"

namespace fw {
namespace {

// Text as roff prints it: a backslash and a minus kept as they are.
std::string RoffEscaped(const std::string& text) {
    // Characters are escaped in one pass, so the backslash put before a minus is not escaped
    // again: "--yes" becomes "\-\-yes", while a backslash in the text becomes "\e".
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

// A paragraph as roff text lines; a line starting with '.' or '\'' would be a request.
std::string RoffParagraph(const std::string& text) {
    // Escaping comes before filling. The escapes hold no blanks and Wrapped breaks only at blanks,
    // so none is ever split over two lines.
    const std::string filled = Wrapped("", RoffEscaped(text), 0);
    std::string out;
    std::istringstream lines(filled);
    std::string line;
    while (std::getline(lines, line)) {
        // Filling decides which word starts a line, so the test has to run on the filled lines and
        // not on the text as given. The "\&" prints nothing but keeps the dot or quote from being
        // the line's first character.
        if (!line.empty() && (line[0] == '.' || line[0] == '\'')) out += "\\&";
        out += line + "\n";
    }
    return out;
}

// Takes raw text and escapes it here, so text that is already escaped must not be passed in. The
// closing "\fR" goes back to roman, not to the font before, so Bold and Italic cannot be nested.
std::string Bold(const std::string& text) { return "\\fB" + RoffEscaped(text) + "\\fR"; }
std::string Italic(const std::string& text) { return "\\fI" + RoffEscaped(text) + "\\fR"; }

// A word of a synopsis: what is typed as it stands in bold, what stands for a
// value (FILE, OUT.sum) in italics, brackets and bars plain.
std::string SynopsisWord(const std::string& word) {
    // "[--yes|FILE]" gives a plain "[", bold "--yes", a plain "|", italic "FILE" and a plain "]":
    // each bracket or bar ends the piece gathered so far.
    std::string out;
    std::string piece;
    const auto flush = [&] {
        // Two brackets in a row, or one at the start of the word, leave nothing gathered; without
        // this test an empty pair of font changes would be written.
        if (piece.empty()) return;
        // The first character alone decides, so "OUT.sum" is a value in spite of its lower-case
        // ending. The cast is needed because islower is undefined for negative char values.
        const bool typed = piece[0] == '-' || std::islower(static_cast<unsigned char>(piece[0]));
        out += typed ? Bold(piece) : Italic(piece);
        piece.clear();
    };
    for (const char c : word) {
        if (c == '[' || c == ']' || c == '(' || c == ')' || c == '|') {
            flush();
            out += c;
        } else {
            piece += c;
        }
    }
    // A word that does not end in a bracket or bar still has its last piece waiting here; a plain
    // "FILE" would otherwise vanish.
    flush();
    return out;
}

std::string OptionHeadingRoff(const OptionEntry& option) {
    // The heading's words, rendered one by one: "-y, --yes", "--timeout SECONDS", "--imprinter
    // pre|post".
    std::istringstream words(OptionHeading(option));
    std::string word;
    std::string out;
    while (words >> word) {
        // The comma is taken off before the font is chosen and put back after it, so it is printed
        // plain: "-y," becomes a bold "-y" and a roman comma.
        const bool comma = word.back() == ',';
        if (comma) word.pop_back();
        if (!out.empty()) out += ' ';
        // An option's form is set in bold as a whole. Other words go through SynopsisWord, which
        // splits "pre|post" at the bar and leaves "SECONDS" in italics.
        if (word[0] == '-')
            out += Bold(word);
        else
            out += SynopsisWord(word);
        if (comma) out += ',';
    }
    return out;
}

// "send --scsi, about --scsi, list".
std::string UsedBy(const OptionEntry& option) {
    std::string out;
    for (const CliCommand command : option.commands) {
        // The entry is used without a null test, so each command an option lists must have a row
        // in the command table.
        const CommandEntry* entry = FindCommandEntry(command);
        if (!out.empty()) out += ", ";
        out += entry->name;
        // The link is named only where the command lets the user choose one; a command without
        // that choice is listed by its bare name even for a ScsiOnly option.
        if (entry->chooseLink && option.link == LinkUse::ScsiOnly) out += " --scsi";
    }
    return out;
}

std::string Joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
    return out;
}

std::vector<std::string> OptionWords(CliCommand command, bool serial) {
    std::vector<std::string> words;
    for (const OptionEntry* option : OptionsOf(command, serial))
        for (const char* form : option->forms) words.push_back(form);
    // Added by hand for each command, so the list is never empty.
    words.push_back("--help");
    return words;
}

// The generated shell functions echo these words, so the completion code that reads them must
// change along with them. The switch has no default, which lets a compiler that checks enum
// switches point out a kind added later.
const char* KindWord(ValueKind kind) {
    switch (kind) {
        case ValueKind::Firmware:
            return "firmware";
        case ValueKind::File:
            return "file";
        case ValueKind::Folder:
            return "folder";
        case ValueKind::Device:
            return "device";
        case ValueKind::Port:
            return "port";
        case ValueKind::Seconds:
            return "seconds";
        case ValueKind::Choice:
            return "choice";
        case ValueKind::Command:
            return "command";
        case ValueKind::None:
            break;
    }
    return "none";
}

}  // namespace

std::string ManSynopsis() {
    std::string out;
    for (const CommandEntry& entry : CommandTable()) {
        for (const char* synopsis : entry.synopses) {
            std::istringstream words(synopsis);
            std::string word;
            std::string line = Bold("fwload-cli");
            // Appended in two steps: GCC 12 at -O2 warns falsely of an
            // overlapping copy in `" " + std::string&&` here.
            while (words >> word) {
                line += ' ';
                line += SynopsisWord(word);
            }
            // The ".br" keeps roff from filling one synopsis into the next; the last line,
            // --version, needs none after it.
            out += line + "\n.br\n";
        }
    }
    return out + Bold("fwload-cli") + " " + Bold("--version") + "\n";
}

std::string ManCommands() {
    std::string out;
    for (const CommandEntry& entry : CommandTable())
        out += ".TP\n" + Bold(entry.name) + "\n" + RoffParagraph(entry.text);
    return out;
}

std::string ManOptions() {
    std::string out;
    for (const OptionEntry& option : OptionTable()) {
        out += ".TP\n" + OptionHeadingRoff(option) + "\n" + RoffParagraph(option.text);
        std::string used = "Used by " + UsedBy(option) + ".";
        if (option.notOverSerial) {
            std::string why = option.notOverSerial;
            // The table's reason is made a sentence of its own: its first letter is raised here
            // and the full stop added below, so the table should hold a clause without one.
            why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
            used += " " + why + ".";
        }
        // No request stands between this and the option's text, so roff fills both into one
        // indented paragraph.
        out += RoffParagraph(used);
    }
    return out;
}

std::string ManExitStatus() {
    std::string out;
    for (const auto* table : {&ExitTable(), &StopTable()})
        for (const ExitEntry& exit : *table)
            out += ".TP\n.B " + std::to_string(exit.code) + "\n" + RoffParagraph(exit.text);
    return out;
}

std::string CompletionWords() {
    std::vector<std::string> names;
    for (const CommandEntry& entry : CommandTable()) names.push_back(entry.name);
    // The words go into double-quoted shell strings unescaped, here and in the functions below, so
    // names and option forms must hold no quote, dollar sign, backquote or backslash.
    std::string out = "_fwload_cli_commands=\"" + Joined(names) + "\"\n\n";

    out +=
        "# The options COMMAND uses; LINK serial leaves out those of SCSI only.\n"
        "_fwload_cli_options() {  # COMMAND LINK\n"
        "    case $1/$2 in\n";
    for (const CommandEntry& entry : CommandTable()) {
        const std::string all = Joined(OptionWords(entry.command, false));
        const std::string serial = Joined(OptionWords(entry.command, true));
        if (entry.chooseLink && serial != all)
            out += "        " + std::string(entry.name) + "/serial) echo \"" + serial + "\" ;;\n";
        out += "        " + std::string(entry.name) + "/*) echo \"" + all + "\" ;;\n";
    }
    out += "    esac\n}\n\n";

    // One kind per option form: the table gives a form used by several rows the same value.
    std::map<std::string, std::string> kinds;
    for (const OptionEntry& option : OptionTable()) {
        if (!option.value) continue;
        std::string kind = KindWord(option.valueKind);
        // A choice carries its allowed values after the kind word, so the reader gets both from
        // one echo.
        if (option.valueKind == ValueKind::Choice) kind += std::string(" ") + option.choices;
        for (const char* form : option.forms) kinds[form] = kind;
    }
    out +=
        "# What the value after OPTION is (nothing: OPTION takes none).\n"
        "_fwload_cli_value() {  # OPTION\n"
        "    case $1 in\n";
    // The map runs in the order of the forms, so the output does not depend on the order of the
    // table's rows.
    for (const auto& [form, kind] : kinds)
        out += "        " + form + ") echo \"" + kind + "\" ;;\n";
    out += "    esac\n}\n\n";

    out +=
        "# What the words of COMMAND are.\n"
        "_fwload_cli_words() {  # COMMAND\n"
        "    case $1 in\n";
    for (const CommandEntry& entry : CommandTable())
        out +=
            "        " + std::string(entry.name) + ") echo " + KindWord(entry.wordKind) + " ;;\n";
    out += "    esac\n}\n";
    return out;
}

std::string ReadmeCommandLine() {
    std::string out =
        "Open a command prompt in this folder and type fwload-cli with a command:\n\n";
    for (const CommandEntry& entry : CommandTable()) {
        // Tests the first character, so a command without words needs an empty string in the
        // table, not a null pointer; the test also avoids a trailing blank.
        std::string words =
            std::string("fwload-cli ") + entry.name + (*entry.words ? " " : "") + entry.words;
        out += Wrapped("  " + words, entry.summary, 30, 76);
    }
    out += Wrapped("  fwload-cli --version", "the program's version and build", 30, 76);
    out +=
        "\n'fwload-cli help COMMAND' tells what a command does and which options it\n"
        "takes. The command line reads [SCSI] Manager from the settings file but\n"
        "never changes it.\n\n";
    out += "Exit codes:\n";
    for (const auto* table : {&ExitTable(), &StopTable()})
        for (const ExitEntry& exit : *table) {
            char number[16];
            // Five columns for the number and two blanks make the indent of 7 passed to Wrapped,
            // so the first line's text starts where the following lines do. Change the two
            // together.
            std::snprintf(number, sizeof number, "%5d", exit.code);
            out += Wrapped(number, exit.text, 7, 76);
        }
    return out;
}

}  // namespace fw

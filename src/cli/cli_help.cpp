// The command line's help texts, written from its command table (all platforms).
#include "cli/cli_help.h"

#include <cstdio>
#include <sstream>

#include "cli/command_table.h"

namespace fw {
namespace {

// Shared by the option list of one command and the command list of the whole program. A lead of up
// to 19 characters fits, since Wrapped wants two blanks before the text.
constexpr size_t kOptionColumn = 21;

std::string Row(int code, const char* text) {
    char number[16];
    // Four columns plus two blanks give the indent of 6 below: code 3 is printed as three blanks,
    // "3", two blanks and the text.
    std::snprintf(number, sizeof number, "%4d", code);
    return Wrapped(number, text, 6);
}

// What an option does on `entry`'s command.
std::string OptionText(const CommandEntry& entry, const OptionEntry& option) {
    std::string why = option.text;
    // Where the command offers no choice of link, the remark is left out and the table's text
    // stands alone.
    if (entry.chooseLink && option.link == LinkUse::ScsiOnly) why += " Only over SCSI.";
    return why;
}

nlohmann::ordered_json ExitCodesJson() {
    // Started as an array, not as a null value, so that it would be written as [] even with
    // nothing added.
    nlohmann::ordered_json codes = nlohmann::ordered_json::array();
    for (const auto* table : {&ExitTable(), &StopTable()})
        for (const ExitEntry& exit : *table) codes.push_back({{"code", exit.code}, {"text", exit.text}});
    return codes;
}

std::string CommandUsage(const CommandEntry& entry) {
    std::string text;
    for (const char* synopsis : entry.synopses)
        text += std::string(text.empty() ? "usage: " : "       ") + "fwload-cli " + synopsis + "\n";
    text += Wrapped("", entry.text, 0);
    const auto options = OptionsOf(entry.command);
    if (!options.empty()) text += "Options:\n";
    for (const OptionEntry* option : options)
        text += Wrapped("  " + OptionHeading(*option), OptionText(entry, *option), kOptionColumn);
    // The one command whose usage ends with the exit codes; HelpJson makes the same choice, so
    // change both together.
    if (entry.command == CliCommand::Send) text += ExitCodeTable();
    return text;
}

}  // namespace

// Text is split at white space, so line breaks and runs of blanks in it are lost and it always
// comes out as one paragraph.
std::string Wrapped(const std::string& lead, const std::string& text, size_t indent, size_t width) {
    std::string line = lead;
    // A lead too long for the column leaves two blanks before the text.
    if (lead.size() + 2 <= indent)
        line.append(indent - lead.size(), ' ');
    else if (!lead.empty())
        line += "  ";
    bool lineHasWord = false;
    std::string result;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        // The 1 is the blank that would join the word. With a width of 79, a line of 70 still
        // takes a word of 8 but not one of 9. A line without a word is never broken, so a word
        // longer than the width is put there whole instead of leaving an empty line before it.
        if (lineHasWord && line.size() + 1 + word.size() > width) {
            result += line + "\n";
            line.assign(indent, ' ');
            lineHasWord = false;
        }
        if (lineHasWord) line += ' ';
        line += word;
        lineHasWord = true;
    }
    // The last line is still unfinished here; with empty text it is just the padded lead.
    return result + line + "\n";
}

std::string ExitCodeTable() {
    std::string text = "Exit codes:\n";
    for (const ExitEntry& exit : ExitTable()) text += Row(exit.code, exit.text);
    for (const ExitEntry& stop : StopTable()) text += Row(stop.code, stop.text);
    return text;
}

std::string SeeHelpLine(CliCommand command) {
    const CommandEntry* entry = FindCommandEntry(command);
    // Both forms must end in exactly one line end: RunCli cuts off the last character when it
    // sends the line as a JSON note.
    return entry ? std::string("see 'fwload-cli help ") + entry->name + "'\n"
                 : "see 'fwload-cli help'\n";
}

nlohmann::ordered_json HelpJson(CliCommand command) {
    // Every key is set up front, so a command's help and the whole program's have the same keys in
    // the same order; what does not apply stays null or empty.
    nlohmann::ordered_json help = {{"command", nullptr},
                           {"synopses", nlohmann::ordered_json::array()},
                           {"text", ""},
                           {"commands", nlohmann::ordered_json::array()},
                           {"options", nlohmann::ordered_json::array()},
                           {"exitCodes", nlohmann::ordered_json::array()}};
    if (const CommandEntry* entry = FindCommandEntry(command)) {
        help["command"] = entry->name;
        for (const char* synopsis : entry->synopses) help["synopses"].push_back(std::string("fwload-cli ") + synopsis);
        help["text"] = entry->text;
        for (const OptionEntry* option : OptionsOf(command)) {
            nlohmann::ordered_json forms = nlohmann::ordered_json::array();
            for (const char* form : option->forms) forms.push_back(form);
            // A null value pointer is turned into a JSON null explicitly, since a string cannot be
            // built from it.
            help["options"].push_back({{"forms", forms},
                                       {"value", option->value ? nlohmann::ordered_json(option->value) : nlohmann::ordered_json(nullptr)},
                                       {"text", OptionText(*entry, *option)}});
        }
        if (command == CliCommand::Send) help["exitCodes"] = ExitCodesJson();
        return {{"help", help}};
    }
    // Reached when the command has no row in the table: "command" stays null and "options" empty,
    // while the command list and all exit codes are filled in.
    help["synopses"].push_back("fwload-cli COMMAND [OPTIONS]");
    help["text"] = "Loads firmware into document scanners, with the same checks and messages as the dialog program.";
    for (const CommandEntry& entry : CommandTable())
        help["commands"].push_back({{"name", entry.name}, {"words", entry.words}, {"summary", entry.summary}});
    help["exitCodes"] = ExitCodesJson();
    return {{"help", help}};
}

std::string UsageText(CliCommand command) {
    if (const CommandEntry* entry = FindCommandEntry(command)) return CommandUsage(*entry);
    std::string text =
        "usage: fwload-cli COMMAND [OPTIONS]\n"
        "Loads firmware into document scanners, with the same checks and messages as\n"
        "the dialog program.\n"
        "Commands:\n";
    for (const CommandEntry& entry : CommandTable()) {
        // As in ReadmeCommandLine, the blank is added only when the command takes words.
        std::string words = std::string(entry.name) + (*entry.words ? " " : "") + entry.words;
        text += Wrapped("  " + words, entry.summary, kOptionColumn);
    }
    text +=
        "'fwload-cli help COMMAND' or 'fwload-cli COMMAND --help' tells more;\n"
        "'fwload-cli --version' the program's version and build.\n";
    return text + ExitCodeTable();
}

}  // namespace fw

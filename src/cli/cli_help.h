// The command line's help texts, written from its command table (all platforms).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "cli/cli_args.h"

namespace fw {

// The usage text of `command` (None: the whole program's, with every exit status).
std::string UsageText(CliCommand command);

// The same as one JSON object: {"help": {"command", "synopses", "text",
// "commands", "options", "exitCodes"}} (command null for the whole program's).
nlohmann::ordered_json HelpJson(CliCommand command);

// What follows a usage error's one line: "see 'fwload-cli help send'".
std::string SeeHelpLine(CliCommand command);

// The exit codes and the statuses of a stopped command, one "%4d  text" row each.
std::string ExitCodeTable();

// `text` filled into lines of at most `width` columns, each ending in '\n': the
// first starts with `lead` (padded to `indent` when it fits there), the others
// with `indent` blanks.
std::string Wrapped(const std::string& lead, const std::string& text, size_t indent,
                    size_t width = 79);

}  // namespace fw

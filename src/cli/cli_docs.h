// The parts of the manual page, the bash completion and README.txt that are
// written from the command table, so none of them can drift from the parser (all platforms).
#pragma once

#include <string>

namespace fw {

// The manual page's SYNOPSIS, COMMANDS, OPTIONS and EXIT STATUS bodies (roff).
std::string ManSynopsis();
std::string ManCommands();
std::string ManOptions();
std::string ManExitStatus();

// The completion's word lists: bash functions that name the commands, each
// command's options per link, what each option's value is and what each
// command's words are.
std::string CompletionWords();

// README.txt's section on the command line, after its heading.
std::string ReadmeCommandLine();

}  // namespace fw

// The manual page, the bash completion and README.txt say what the command table says (POSIX: reads
// the source tree).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_docs.h"
#include "cli/command_table.h"

namespace fw {
namespace {

// This file sits in tests/unit/cli of the source tree.
std::filesystem::path SourceRoot() {
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Part {
    std::string name;
    std::string text;
};

// `file` with the lines between "<comment>BEGIN GENERATED name" and
// "<comment>END GENERATED name" replaced by each part's text; a missing pair is an error.
std::string WithParts(std::string file, const std::string& comment, const std::vector<Part>& parts,
                      std::string& error) {
    for (const Part& part : parts) {
        const std::string begin = comment + "BEGIN GENERATED " + part.name + "\n";
        const std::string end = comment + "END GENERATED " + part.name + "\n";
        const size_t from = file.find(begin);
        const size_t to = file.find(end);
        if (from == std::string::npos || to == std::string::npos || to < from) {
            error += "no generated part '" + part.name + "'; ";
            continue;
        }
        file.replace(from + begin.size(), to - from - begin.size(), part.text);
    }
    return file;
}

// Compares `path` with what the table makes of it; FW_UPDATE_DOCS=1 writes it instead.
void ExpectCurrent(const std::filesystem::path& path, const std::string& current,
                   const std::string& wanted) {
    if (current == wanted) return;
    const char* update = std::getenv("FW_UPDATE_DOCS");
    if (update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << wanted;
        return;
    }
    size_t line = 1;
    size_t at = 0;
    while (at < current.size() && at < wanted.size() && current[at] == wanted[at])
        line += current[at++] == '\n';
    ADD_FAILURE()
        << path.string() << " differs from the command table from line " << line
        << "; FW_UPDATE_DOCS=1 build/native/tests/unit_cli --gtest_filter='Docs*' rewrites it";
}

TEST(DocsTest, TheManualPageCompletionAndReadmeComeFromTheCommandTable) {
    const std::filesystem::path root = SourceRoot();
    ASSERT_TRUE(std::filesystem::exists(root / "src/cli/command_table.cpp")) << root;

    const auto man = root / "docs/man/fwload-cli.1";
    std::string error;
    const std::string page = ReadText(man);
    ExpectCurrent(man, page,
                  WithParts(page, ".\\\" ",
                            {{"synopsis", ManSynopsis()},
                             {"commands", ManCommands()},
                             {"options", ManOptions()},
                             {"exit status", ManExitStatus()}},
                            error));

    const auto completion = root / "docs/completion/fwload-cli.bash";
    const std::string script = ReadText(completion);
    ExpectCurrent(completion, script,
                  WithParts(script, "# ", {{"words", CompletionWords()}}, error));
    EXPECT_TRUE(error.empty()) << error;

    // README.txt's last section is the command line's, all of it from the table.
    const auto readme = root / "tools/dist/README.txt";
    const std::string text = ReadText(readme);
    const std::string heading = "\nThe command line\n----------------\n";
    const size_t section = text.find(heading);
    ASSERT_NE(section, std::string::npos);
    ExpectCurrent(readme, text, text.substr(0, section + heading.size()) + ReadmeCommandLine());
}

// A form names one option per command: a second row would never be read.
TEST(DocsTest, EveryOptionIsDescribedAndNamesOneRowPerCommand) {
    for (const OptionEntry& option : OptionTable()) {
        EXPECT_NE(option.text[0], '\0') << option.forms[0];
        EXPECT_FALSE(option.commands.empty()) << option.forms[0];
        for (const CliCommand command : option.commands)
            for (const char* form : option.forms)
                EXPECT_EQ(FindOption(command, form), &option) << form;
    }
}

}  // namespace
}  // namespace fw

// Refusals that name the facts the user needs, and usage errors that point to a help that works (all platforms).
#include "unit/cli/cli_fixture.h"

namespace fw {
namespace {

// What follows "see " on the last line of a usage error, as words to run.
std::vector<std::string> HelpNamed(const std::string& err) {
    // The search runs from the end, so when a message holds several such hints the last one
    // counts. An error without a hint gives an empty list, which the caller treats as a failure
    // instead of running the program with no words.
    const size_t at = err.rfind("see 'fwload-cli ");
    if (at == std::string::npos) return {};
    // The program's own name is skipped, because Cli takes the words after it: "see 'fwload-cli
    // help send'" becomes {"help", "send"}.
    const size_t start = at + std::string("see 'fwload-cli ").size();
    // The hint ends at its closing quote. Were that quote absent, find would return npos and the
    // length would reach past the end, which substr cuts to the rest of the text.
    std::istringstream words(err.substr(start, err.find('\'', start) - start));
    std::vector<std::string> help;
    for (std::string word; words >> word;) help.push_back(word);
    return help;
}

// Each case makes two runs: the faulty command, then the help its error names. A hint that has
// gone stale, such as one for a renamed command, therefore fails here even though the error text
// itself still matches.
TEST_F(CliTest, EveryUsageErrorPointsToAHelpThatWorks) {
    const std::string mot = Write("k5.mot", Kind5Text());
    const std::string config = Write("s.conf", "");
    struct Case {
        const char* name;
        std::vector<std::string> words;
        // A part of standard error, not the whole of it. The newline after 'scanner' matters: it
        // shows that no "(out of range)" follows for a word that is no address, while 0:8 and 1:15
        // are well formed and get that reason.
        const char* says;
    } cases[] = {
        {"unknown topic of help", {"help", "nosuch"}, "no command named 'nosuch'"},
        {"unknown command", {"nosuch"}, "unknown command 'nosuch'"},
        {"no link", {"send", mot}, "give either --scsi or --serial PORT"},
        {"target beyond 7", {"send", mot, "--scsi", "--device", "0:8"},
         "--device takes ADAPTER:TARGET (adapter 0-255, target 0-7, as list shows them) or a /dev/sgN node, not "
         "'0:8' (out of range)"},
        {"target 15 for about", {"about", "--scsi", "--device", "1:15"}, "(out of range)"},
        {"not an address", {"about", "--scsi", "--device", "scanner"}, "not 'scanner'\n"},
        {"no --yes off a terminal", {"send", mot, "--scsi", "--simulate", config}, "give --yes (-y)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = Cli(c.words);
        // Exit code 2 is shared by all the cases, so the text below is what tells one usage error
        // from another.
        EXPECT_EQ(run.code, 2) << run.err;
        EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
        const std::vector<std::string> help = HelpNamed(run.err);
        // Without words there is no help to run, so this ends the test instead of going on with an
        // empty command.
        ASSERT_FALSE(help.empty()) << run.err;
        const CliRun read = Cli(help);
        EXPECT_EQ(read.code, 0) << read.err;
        // With a start position of 0, rfind can match at the very beginning alone, so this is a
        // test for a prefix: nothing may be printed ahead of the usage line.
        EXPECT_EQ(read.out.rfind("usage: fwload-cli ", 0), 0u) << read.out;
    }
    // The help of help is asked for separately, because the cases above follow whatever hint their
    // error gives and need not arrive at it.
    const CliRun helpHelp = Cli({"help", "help"});
    EXPECT_EQ(helpHelp.code, 0);
    EXPECT_EQ(helpHelp.out.rfind("usage: fwload-cli help [COMMAND]", 0), 0u) << helpHelp.out;
}

TEST_F(CliTest, AWrongModelIsNamedAfterTheScannersOwnMessageInADryRunToo) {
    const std::string mot = Write("k5.mot", Kind5Text());
    // The product name is what makes the file unsuitable: the file is for a JQ-Z4077, and this
    // simulated scanner calls itself a JQ-ZT962 n.
    const std::string config = Write("zt962.conf", "device = 0:0 product=\"JQ-ZT962 n\"\n");
    // Both lines are looked for as one string, so their order and adjacency are checked too: the
    // scanner's own message first, then directly the line naming both models.
    const std::string named =
        "DownLoad Message: This file cannot use with the current scanner !\n"
        "fwload-cli: the file is for JQ-Z4077 MECHA-CONTROL; the scanner at 0:0 is JQ-ZT962 n\n";
    for (const char* mode : {"--yes", "--dry-run"}) {
        SCOPED_TRACE(mode);
        const CliRun run = Cli({"send", mot, "--scsi", "--simulate", config, mode, "--no-history"});
        // The dry run ends with the same code as the real send, so a script can learn of the
        // mismatch without writing.
        EXPECT_EQ(run.code, 6);
        EXPECT_TRUE(Contains(run.err, named)) << run.err;
        // The dry run shows what it found; a real send asks nothing of a scanner the file does not suit.
        EXPECT_EQ(Contains(run.out, "About to send "), std::string(mode) == "--dry-run") << run.out;
        // In JSON the two lines of text become two fields, "message" and "reason", and the
        // "fwload-cli: " prefix is dropped. The error is the last line of the output.
        const CliRun json = Cli({"send", mot, "--scsi", "--simulate", config, mode, "--no-history", "--json"});
        const auto error = JsonLines(json.out).back();
        EXPECT_EQ(error["code"], 6);
        EXPECT_EQ(error["message"], "DownLoad Message: This file cannot use with the current scanner !");
        EXPECT_EQ(error["reason"], "the file is for JQ-Z4077 MECHA-CONTROL; the scanner at 0:0 is JQ-ZT962 n");
        EXPECT_TRUE(error["file"].is_null());
    }
}

TEST_F(CliTest, ASerialPortTheMachineLacksIsRefusedBeforeTheSummaryNamingItsPorts) {
    // The list of ports is fixed here, so the expected text does not depend on the machine that
    // runs the test.
    platform_.serialPorts = [] { return std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0"}; };
    // Opening fails with the same words for whichever port is asked. What differs between the
    // cases below therefore comes from whether the port is in the list, not from the failure.
    platform_.portOpenFailure = [](const std::string&) { return std::string("no such device"); };
    const std::string mot = Write("k4.mot", Kind4Text());
    struct Case {
        const char* port;
        const char* mode;
        const char* says;
    } cases[] = {
        {"/dev/ttyUSB9", "--yes",
         "Serial Communication error: Serial Open Error\n"
         "fwload-cli: /dev/ttyUSB9: no such device; the serial ports this machine has: /dev/ttyS0, /dev/ttyUSB0\n"},
        {"/dev/ttyUSB9", "--dry-run", "the serial ports this machine has: /dev/ttyS0, /dev/ttyUSB0\n"},
        // One of the machine's own (held here by another program): its reason alone.
        {"/dev/ttyS0", "--yes", "fwload-cli: /dev/ttyS0: no such device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " " + c.mode);
        const CliRun run = Cli({"send", mot, "--serial", c.port, c.mode, "--no-history"});
        EXPECT_EQ(run.code, 4);
        EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
        // Holds for the dry run as well, unlike a wrong model, where the dry run still prints its
        // summary: here the port fails before there is a scanner to describe.
        EXPECT_FALSE(Contains(run.out, "About to send")) << run.out;
    }
    // The JSON reason is the list of ports alone; the port's name and "no such device", which lead
    // the line in plain text, are not part of it.
    const CliRun json = Cli({"send", mot, "--serial", "/dev/ttyUSB9", "--yes", "--no-history", "--json"});
    EXPECT_EQ(JsonLines(json.out).back()["reason"], "the serial ports this machine has: /dev/ttyS0, /dev/ttyUSB0");
}

TEST_F(CliTest, ADryRunWithVerifyRunsAndSaysNothingIsVerified) {
    const std::string mot = Write("k5.mot", Kind5Text());
    const std::string config = Write("two.conf", "device = 0:0\ndevice = 0:5\n");
    // In a plan --verify belongs to a line, so the notice must also come when the option is absent
    // from the command line itself.
    const std::string plan = Write("line.plan", "scsi 0:0 k5.mot --verify\nscsi 0:5 k5.mot --verify\n");
    const std::vector<std::vector<std::string>> runs = {
        {"send", mot, "--scsi", "--device", "0:0", "--simulate", config, "--dry-run", "--verify"},
        {"send", "--plan", plan, "--simulate", config, "--dry-run"},
    };
    for (const auto& words : runs) {
        SCOPED_TRACE(words[1]);
        const CliRun run = Cli(words);
        // Asking for both is no usage error: the run succeeds and the notice goes to standard
        // error.
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_TRUE(Contains(run.err, "nothing is verified in a dry run")) << run.err;
    }
    const CliRun json = Cli({"send", mot, "--scsi", "--device", "0:0", "--simulate", config, "--dry-run", "--verify",
                             "--json"});
    const auto result = JsonLines(json.out).back();
    EXPECT_EQ(result["result"]["result"], "dry run");
    // Null, not false: false would read as a check that was made and failed.
    EXPECT_TRUE(result["result"]["verified"].is_null());
}

TEST_F(CliTest, ConvertGivesBareLineEndsTheCrLfTheLoaderReads) {
    const std::string crLf = Kind5Text();
    std::string lf, cr;
    // One pass builds both variants from the same text: the CR is dropped, and each LF is kept in
    // lf and turned into a CR in cr. "A\r\nB\r\n" gives "A\nB\n" and "A\rB\r".
    for (const char c : crLf) {
        if (c == '\r') continue;
        lf += c;
        cr += c == '\n' ? '\r' : c;
    }
    // The first line ends in CR LF, the others in a bare LF.
    const std::string mixed = crLf.substr(0, crLf.find('\n') + 1) + lf.substr(lf.find('\n') + 1);
    // The proper CR LF file is converted first; its output is the yardstick for the three
    // variants.
    ASSERT_EQ(Cli({"convert", Write("crlf.mot", crLf), Path("crlf.sum")}).code, 0);
    const std::string expected = Read("crlf.sum");
    // Two empty outputs would compare equal, so an empty yardstick would let the loop below pass
    // without proving anything.
    ASSERT_FALSE(expected.empty());
    for (const auto& [name, text] : {std::pair<const char*, std::string>{"lf", lf}, {"cr", cr}, {"mixed", mixed}}) {
        SCOPED_TRACE(name);
        const std::string mot = Write(std::string(name) + ".mot", text);
        // Open File's rules are unchanged: the file itself is refused...
        EXPECT_EQ(Cli({"info", mot}).code, 3);
        // ...and convert writes the CR LF file it reads.
        const CliRun convert = Cli({"convert", mot, Path(std::string(name) + ".sum")});
        EXPECT_EQ(convert.code, 0) << convert.err;
        EXPECT_TRUE(Contains(convert.err, "read as CR LF")) << convert.err;
        // The line ends must leave no trace: the output is the same, byte for byte, as that of the
        // CR LF file.
        EXPECT_EQ(Read(std::string(name) + ".sum"), expected);
        EXPECT_EQ(Cli({"info", Path(std::string(name) + ".sum")}).code, 0);
    }
}

}  // namespace
}  // namespace fw

// send to a scanner that already runs the file's version on the file's unit: the summary names the reinstall, a terminal is asked again, --yes alone refuses it, several devices decide each alone (all platforms).
#include <optional>

#include "cli/exit_codes.h"
#include "cli/history.h"
#include "unit/cli/cli_fixture.h"

namespace fw {
namespace {

// The end of the summary's note, on standard output. Its small "this" keeps it apart from the
// question in kAgain, which starts with a capital and goes to standard error.
constexpr const char* kNote = "this is a reinstall\n";
constexpr const char* kAgain =
    "This is a reinstall: the scanner already runs P200 on its Mecha-Control Unit. Write the same version again? "
    "[y/N] ";

// Written reads the record in the folder "rec", so a test that uses it must pass --record with
// that folder and empty it before each run. It looks for a SCSI command and so says nothing about
// a serial send.
class ReinstallTest : public CliTest {
protected:
    // Whether the simulated scanner was sent any block of firmware.
    bool Written() { return Contains(Read("rec/record.txt"), "WRITE_BUFFER"); }
};

// Each case is one send checked from several sides: exit code, summary, what was stored, the
// history, and the second question. The rule behind the table is that a reinstall needs a version
// reported for the file's own unit that equals the file's version; an unknown version counts as no
// reinstall.
TEST_F(ReinstallTest, TheSameVersionIsNamedAskedAgainAndRefusedWithYesAlone) {
    // The default simulated scanner reports Mecha-Control P200, Post-Imprinter
    // I500, Pre-Imprinter F600; its serial side Mecha-Control M105.
    const std::string same = Write("same.mot", Kind5Text("P200"));
    const std::string other = Write("other.mot", Kind5Text("1.23"));
    const std::string plain = Write("plain.conf", "");
    // One configuration serves both imprinter cases, and their files are made by the same
    // Kind6Text. The outcomes differ through --imprinter alone: the post-imprinter is refused, the
    // pre-imprinter is written. Comparing with the wrong unit would swap them.
    const std::string imprinters = Write("imprinters.conf",
                                         "device = 0:3 product=\"JQ-Z4077 nfb\"\n"
                                         "unit_versions = \"B100P200T300M4003.00F600\"\n");
    // The serial side would otherwise report M105, as noted above. This payload takes the place of
    // that answer, so the serial case meets the version its file carries.
    const std::string serial = Write("serial.conf", "serial_version_payload = hex: 00000000 0200 0000 322E3030 49323030\n");
    struct Case {
        const char* name;
        std::string file;
        std::string config;
        std::vector<std::string> options;
        // No value means a run off a terminal. That is not the same as an empty string, which
        // would be a terminal whose input ends at once.
        std::optional<std::string> typed;  // on a terminal: what the user types
        int code;
        bool named;    // the summary names a reinstall
        bool written;  // firmware went out
    };
    // named and written vary independently: a dry run is named but not written, another version is
    // written but not named. Input that ends at the second question counts as a no, with the same
    // kExitCancelled as a typed "n", so a lost terminal does not start a write.
    const Case cases[] = {
        {"terminal: yes, and yes again", same, plain, {"--scsi"}, "y\ny\n", kExitOk, true, true},
        {"terminal: yes, then no to the reinstall", same, plain, {"--scsi"}, "y\nn\n", kExitCancelled, true, false},
        {"terminal: the input ends at the second question", same, plain, {"--scsi"}, "y\n", kExitCancelled, true,
         false},
        {"terminal with --reinstall: one question", same, plain, {"--scsi", "--reinstall"}, "y\n", kExitOk, true, true},
        {"--yes alone refuses", same, plain, {"--scsi", "--yes"}, std::nullopt, kExitReinstall, true, false},
        {"--yes --reinstall sends", same, plain, {"--scsi", "--yes", "--reinstall"}, std::nullopt, kExitOk, true,
         true},
        {"a dry run names it and refuses nothing", same, plain, {"--scsi", "--dry-run"}, std::nullopt, kExitOk, true,
         false},
        {"another version", other, plain, {"--scsi", "--yes"}, std::nullopt, kExitOk, false, true},
        {"the unit is not reported (only the 12-byte read answers)", same,
         Write("twelve.conf", "on read_versions alloc=20 -> check=05/24/00\non read_versions alloc=24 -> "
                              "check=05/24/00\n"),
         {"--scsi", "--yes"}, std::nullopt, kExitOk, false, true},
        {"no version read", same, Write("none.conf", "on read_versions -> check=05/24/00\n"), {"--scsi", "--yes"},
         std::nullopt, kExitOk, false, true},
        {"the post-imprinter runs it", Write("k6.mot", Kind6Text()), imprinters,
         {"--scsi", "--imprinter", "post", "--yes"}, std::nullopt, kExitReinstall, true, false},
        {"the pre-imprinter runs another", Write("k6.mot", Kind6Text()), imprinters,
         {"--scsi", "--imprinter", "pre", "--yes"}, std::nullopt, kExitOk, false, true},
        {"serial: the mechanism controller runs it", Write("k4.mot", Kind4Text()), serial,
         {"--serial", "COM2", "--yes"}, std::nullopt, kExitReinstall, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Record and history would otherwise carry over between cases: an old WRITE_BUFFER line
        // would make Written true for a refused send, and the history would hold more than the
        // single entry expected below.
        std::filesystem::remove_all(Path("rec"));
        std::filesystem::remove(Path("history.jsonl"));
        std::vector<std::string> words = {"send", c.file, "--simulate", c.config, "--record", Path("rec")};
        words.insert(words.end(), c.options.begin(), c.options.end());
        // The choice of runner decides whether the command sees a terminal, and with it whether it
        // may ask or has to refuse.
        const CliRun run = c.typed ? CliTyping(words, *c.typed) : Cli(words);
        EXPECT_EQ(run.code, c.code) << run.err << run.out;
        EXPECT_EQ(Contains(run.out, kNote), c.named) << run.out;
        // This line is expected for serial sends as well, so it covers all the cases; the record
        // is then a second witness for SCSI.
        EXPECT_EQ(Contains(run.out, "simulated scanner stored"), c.written) << run.out;
        // WRITE_BUFFER is a SCSI command, so the serial case, whose first option is --serial, is
        // left out.
        if (c.options[0] == "--scsi") {
            EXPECT_EQ(Written(), c.written);
        }
        if (c.code == kExitReinstall) {
            EXPECT_TRUE(Contains(run.err, "a reinstall is not sent with --yes alone (--reinstall sends it)")) << run.err;
            std::vector<nlohmann::ordered_json> history;
            // The lines of the log are folded into entries through AddHistoryLine, and the checks
            // below are made on the entries, not on the raw lines.
            for (auto& line : JsonLines(Read("history.jsonl"))) AddHistoryLine(history, nlohmann::ordered_json(line));
            // A refused send still leaves its entry. The count is asserted because the next lines
            // read the first element.
            ASSERT_EQ(history.size(), 1u);
            EXPECT_EQ(history[0]["result"], "reinstall refused");
            EXPECT_EQ(history[0]["code"], kExitReinstall);
        }
        // The second question comes only where the user has not said already.
        if (c.typed) {
            // A single option means that --scsi stands alone, without --reinstall. With {"--scsi",
            // "--reinstall"} the size is 2, so the summary names the reinstall but the second
            // question must be absent.
            EXPECT_EQ(Contains(run.err, kAgain), c.named && c.options.size() == 1) << run.err;
        }
    }
    // The table looks for the end of the note; here the whole line is compared once, with the
    // version, the unit and the column layout.
    EXPECT_TRUE(Contains(Cli({"send", same, "--scsi", "--simulate", plain, "--dry-run"}).out,
                         "  note         the scanner already runs P200 on its Mecha-Control Unit, the version of "
                         "this file: this is a reinstall\n"));
}

TEST_F(ReinstallTest, TheJsonSummarySaysWhetherItIsAReinstall) {
    const std::string config = Write("plain.conf", "");
    // With the 20 and 24 byte reads refused, the version of the file's unit stays unknown,
    // although the file is the same as in the first case.
    const std::string twelve = Write("twelve.conf", "on read_versions alloc=20 -> check=05/24/00\n"
                                                    "on read_versions alloc=24 -> check=05/24/00\n");
    struct Case {
        std::string file, config;
        // Three values: true, false, and null for a version that could not be compared. Reporting
        // false for the last would claim knowledge the run does not have.
        nlohmann::json reinstall;
    };
    const Case cases[] = {
        {Write("same.mot", Kind5Text("P200")), config, true},
        {Write("other.mot", Kind5Text("1.23")), config, false},
        {Write("same.mot", Kind5Text("P200")), twelve, nullptr},
    };
    for (const Case& c : cases) {
        // A dry run refuses no reinstall, so all three cases end with 0 and can be compared
        // through the summary alone.
        const CliRun run = Cli({"send", c.file, "--scsi", "--simulate", c.config, "--dry-run", "--json"});
        ASSERT_EQ(run.code, 0) << run.err;
        const auto lines = JsonLines(run.out);
        ASSERT_FALSE(lines.empty());
        // The summary has to be the first line printed. The comparison is between JSON values, so
        // null and false do not match.
        EXPECT_EQ(lines[0]["summary"]["reinstall"], c.reinstall) << run.out;
    }
}

TEST_F(ReinstallTest, SeveralDevicesDecideEachAlone) {
    const std::string config = Write("three.conf", "device = 0:1\ndevice = 0:2\ndevice = 0:3\n");
    Write("same.mot", Kind5Text("P200"));
    Write("other.mot", Kind5Text("1.23"));
    // All three scanners start from the same default version. 0:1 and 0:2 get the same file and
    // differ in --reinstall alone; 0:3 gets another version and needs no leave.
    const std::string plan = Write("plan.txt",
                                   "scsi 0:1 same.mot\n"
                                   "scsi 0:2 same.mot --reinstall   # this one is meant\n"
                                   "scsi 0:3 other.mot\n");
    // A scanner counts as written when its own firmware file under "rec" holds bytes, so each run
    // checked here must record to that folder.
    const auto stored = [this](int target) {
        return !Read("rec/scsi_0-" + std::to_string(target) + "_firmware_id0.bin").empty();
    };

    const CliRun yes = Cli({"send", "--plan", plan, "--simulate", config, "--record", Path("rec"), "--yes"});
    // The run as a whole reports that some devices failed; the device's own code, 16, appears in
    // the table instead.
    EXPECT_EQ(yes.code, kExitSomeFailed) << yes.err << yes.out;
    EXPECT_TRUE(Contains(yes.out, "reinstall refused  16")) << yes.out;
    // A refused reinstall counts as a failure, while the option on the line of 0:2 does not spread
    // to 0:1.
    EXPECT_TRUE(Contains(yes.err, "1 of 3 devices failed")) << yes.err;
    EXPECT_FALSE(stored(1));
    EXPECT_TRUE(stored(2));
    EXPECT_TRUE(stored(3));

    // On a terminal: one question for all, then one more naming the reinstalls.
    std::filesystem::remove_all(Path("rec"));
    // The "y" answers for the whole group and the "n" for the reinstalls alone, so 0:1 drops out
    // and the other two are still written.
    const CliRun typed = CliTyping({"send", "--plan", plan, "--simulate", config, "--record", Path("rec")}, "y\nn\n");
    EXPECT_EQ(typed.code, kExitSomeFailed) << typed.err << typed.out;
    EXPECT_TRUE(Contains(typed.err, "Write this firmware to these 3 scanners? [y/N] ")) << typed.err;
    // The count is 1 although two scanners already run the version: 0:2 has its answer in the plan
    // and is not asked about again.
    EXPECT_TRUE(Contains(typed.err, "This is a reinstall on 1 of them (0:1)")) << typed.err;
    // A no from the user is told apart from a refusal under --yes: "cancelled" with 12 here,
    // "reinstall refused" with 16 above.
    EXPECT_TRUE(Contains(typed.out, "cancelled  12")) << typed.out;
    EXPECT_FALSE(stored(1));
    EXPECT_TRUE(stored(2));
    EXPECT_TRUE(stored(3));
}

}  // namespace
}  // namespace fw

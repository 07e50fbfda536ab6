// send end to end against the simulated scanner: choosing the scanner, the look before writing, the check after it, the history and every exit code (all platforms).
#include <algorithm>
#include <chrono>

#include "cli/history.h"
#include "cli/sha256.h"
#include "unit/cli/cli_fixture.h"

namespace fw {
namespace {

// The history's entries, each completed by its completion line.
std::vector<nlohmann::ordered_json> HistoryOf(const std::string& text) {
    // Completion lines are folded into the entry they complete, so the vector's size counts runs
    // and not lines of the file. Lines that are not JSON objects are passed over. Entries keep
    // file order, which lets the tests below use an index as the run number.
    std::vector<nlohmann::ordered_json> entries;
    for (auto& line : JsonLines(text))
        if (line.is_object()) AddHistoryLine(entries, nlohmann::ordered_json(line));
    return entries;
}

// The plain successful SCSI send with output that is not a terminal. The later tests change one
// condition at a time against this one: the terminal, the delay, the imprinter, the link or the
// rules in the configuration.
TEST_F(CliTest, SendOverScsiToTheSimulatedScanner) {
    const std::string mot = Write("k5.mot", Kind5Text());
    const std::string config = Write("scanner.conf", "");
    const CliRun run = Cli({"send", mot, "--scsi", "--simulate", config, "--yes"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "Trans File : Completed.\n"));
    // The range is inclusive: 458752 is 0x70000, so the last byte compared is 0x6FFFF. Buffer ID 0
    // is where the kind 5 image goes; compare ID 2 for the post-imprinter image below.
    EXPECT_TRUE(Contains(run.out, "stored 458752 bytes (buffer ID 0): equal to the image's bytes 0x0..0x6FFFF"))
        << run.out;
    // Not a terminal: plain lines, no carriage returns or escape sequences.
    EXPECT_TRUE(Contains(run.err, "Sending 100%\n")) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos);
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
    // Thirteen newlines leave room for the ten tenths and three other lines. Progress printed per
    // block or per percent would go over the limit.
    EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 13) << "one line per tenth";
}

// The second argument, true, makes the run behave as on a terminal, which turns the separate
// progress lines into a bar redrawn with a carriage return.
TEST_F(CliTest, OnATerminalTheBarRedrawsOneLine) {
    const std::string mot = Write("k5.mot", Kind5Text());
    const CliRun run = Cli({"send", mot, "--scsi", "--simulate", Write("s.conf", ""), "--yes"}, true);
    ASSERT_EQ(run.code, 0) << run.err;
    // The first redraw and the closing 100% mark the span to check. Both must be found before the
    // substr below, because a start of npos would make it throw instead of reporting a failed
    // expectation.
    const size_t start = run.err.find("\rSending [");
    const size_t end = run.err.find("] 100%\n");
    ASSERT_NE(start, std::string::npos) << run.err;
    ASSERT_NE(end, std::string::npos) << run.err;
    EXPECT_EQ(run.err.substr(start, end - start).find('\n'), std::string::npos) << "the bar stays on one line";
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
}

// The delay decides how many ticks can be seen: with 2300 ms the one-second ticks fall at 1 s and
// 2 s and show 15 and 14. A delay under 2000 ms would lose the second expectation.
TEST_F(CliTest, TheCountdownTicksWhileTheScannerStoresTheFirmware) {
    const std::string mot = Write("k5.mot", Kind5Text());
    const CliRun run =
        Cli({"send", mot, "--scsi", "--simulate", Write("slow.conf", "commit_delay_ms = 2300\n"), "--yes"});
    ASSERT_EQ(run.code, 0) << run.err;
    // Kind 5 counts down from 16; the first tick shows 15.
    EXPECT_TRUE(Contains(run.err, "Now Writing... 15 SEC\n")) << run.err;
    EXPECT_TRUE(Contains(run.err, "Now Writing... 14 SEC\n")) << run.err;
}

// The product must be one that takes a kind 6 image, and --imprinter post selects buffer ID 2. The
// end address 0x1FFFF belongs to a stored size of 0x20000, or 131072 bytes.
TEST_F(CliTest, PostImprinterImageGoesToBufferTwo) {
    const CliRun run = Cli({"send", Write("k6.mot", Kind6Text()), "--scsi", "--imprinter", "post", "--simulate",
                            Write("b.conf", "device = 0:0 product=\"JQ-Z4077 b\"\n"), "--yes"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "(buffer ID 2): equal to the image's bytes 0x0..0x1FFFF")) << run.out;
}

// The serial report names a unit where the SCSI report names a buffer ID. The 131072 bytes are
// 0x20000, so the inclusive range ends at 0x1FFFF.
TEST_F(CliTest, SendOverTheSerialLink) {
    const std::string config = Write("scanner.conf", "");
    const CliRun run = Cli({"send", Write("k4.mot", Kind4Text()), "--serial", "COM2", "--simulate", config, "--yes"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "stored 131072 bytes (unit 1): equal to the image's bytes 0x0..0x1FFFF"))
        << run.out;
}

// Each row is run twice, first for the text output and the history, then with --json for the
// closing object. A new exit code needs a row here with the message that belongs to it.
TEST_F(CliTest, EveryWayASendEndsHasItsOwnExitCode) {
    struct Case {
        const char* name;
        std::string image;
        // The text "\x01" is the marker for running without --simulate. It is compared in the loop
        // below and is not written to a configuration file.
        std::string config;  // null text: no simulation, the machine has no ASPI manager
        // Words added to the command line, except --no-yes, which belongs to this table alone: the
        // loop takes it out and leaves off --yes instead of passing it on.
        std::vector<std::string> extra;
        int code;
        const char* message;
        // Decides whether the run must leave a history entry. It is true for the wrong model too,
        // since that refusal comes after a scanner has been chosen, and false where the run ends
        // before one is.
        bool reachesScanner;
        bool transferCompletes = false;  // the transfer itself ended "Completed." whatever came after
    };
    // The rows separate faults that look alike. A fault on a block gives 8, while one on the final
    // request gives 10. The rule times=1-3 refuses the block at 0x4000 three times, which ends the
    // transfer; the verbose test below refuses it once and the send still succeeds on pass 2. Two
    // scanners give 5, because the choice is left to the user, but none gives 4.
    const Case cases[] = {
        {"completed", Kind5Text(), "", {}, 0, "", true},
        {"usage: no --yes without a terminal", Kind5Text(), "", {"--no-yes"}, 2, "give --yes", false},
        {"file refused", Kind5WithBadChecksum(), "", {}, 3, ":5: warning: S-record checksum", false},
        {"no scanner", Kind5Text(), "adapters = 0\n", {}, 4, "Scanner Error: No Target Device !!\n", false},
        {"no manager", Kind5Text(), "\x01", {}, 4, "Source Message: Load Library error !!\n", false},
        {"several scanners", Kind5Text(), "device = 0:0\ndevice = 0:5\n", {}, 5, "2 scanners answer", false},
        {"wrong model", Kind5Text(), "device = 0:0 product=\"JQ-ZT962\"\n", {}, 6,
         "DownLoad Message: This file cannot use with the current scanner !\n", true},
        {"imprinter missing", Kind6Text(), "device = 0:0 product=\"JQ-Z4077 b\"\n", {"--imprinter", "pre"}, 6,
         "DownLoad Message: This file cannot use with the current scanner !\n", true},
        {"not ready", Kind5Text(), "on tur -> check=02/04/01\n", {}, 7, "Scanner Message: Scanner is becoming ready.\n",
         true},
        {"transfer failed", Kind5Text(), "on write_buffer offset=0x4000 times=1-3 -> check=0B/80/01\n", {}, 8,
         "Scanner Message: Image transfer error occured.\n", true},
        // A block is taken only with GOOD: CONDITION MET and INTERMEDIATE store nothing.
        {"a block answered CONDITION MET", Kind5Text(), "on write_buffer offset=0x4000 -> status=0x04\n", {"--verify"},
         8, "Trans File : Failed.", true},
        {"a block answered INTERMEDIATE", Kind5Text(), "on write_buffer offset=0x4000 -> status=0x10\n", {"--verify"},
         8, "Trans File : Failed.", true},
        // The simulated scanner kept other bytes than were sent: no success.
        {"the simulated scanner stored other bytes", Kind5Text(), "on write_buffer offset=0x4000 -> garble\n", {}, 8,
         "the simulated scanner did not store the image that was sent", true, true},
        {"the final request answered CONDITION MET", Kind5Text(), "on commit -> status=0x04\n", {}, 10,
         "Trans File : Failed.", true},
        {"time-out", Kind5Text(), "on set_window -> hang\n", {"--timeout", "1"}, 9, "", true},
        {"commit failed", Kind5Text(), "on commit -> check=04/44/00\n", {}, 10, "Trans File : Failed.", true},
        {"not verified", Kind5Text(), "versions_follow_store = no\n", {"--verify"}, 11,
         "", true},
    };
    for (const Case& c : cases) {
        // Clears what the previous case left, including anything its JSON run added, so that the
        // size checked below counts this case's first run alone. On the first case there may be no
        // file, which remove accepts without an error.
        std::filesystem::remove(Path("history.jsonl"));
        std::vector<std::string> words = {"send", Write("f.mot", c.image), "--scsi"};
        if (c.config != "\x01") {
            words.push_back("--simulate");
            words.push_back(Write("f.conf", c.config));
        }
        // Consent is the default because output here is not a terminal: without --yes a real send
        // stops with code 2, which is what the --no-yes row checks.
        bool yes = true;
        for (const auto& word : c.extra) {
            if (word == "--no-yes") yes = false;
            else words.push_back(word);
        }
        if (yes) words.push_back("--yes");
        const CliRun run = Cli(words);
        EXPECT_EQ(run.code, c.code) << c.name << ": " << run.err;
        EXPECT_TRUE(Contains(run.err, c.message)) << c.name << ": " << run.err;
        // Both sides are booleans, so this also fails when the text appears where it should not.
        // Code 11 counts as completed because the transfer was done and only the check of the
        // versions afterwards did not succeed.
        EXPECT_EQ(Contains(run.out, "Trans File : Completed."), c.code == 0 || c.code == 11 || c.transferCompletes)
            << c.name;
        // A history line for each run that reached a scanner, with its exit code.
        auto history = HistoryOf(Read("history.jsonl"));
        // Must stop the test on a mismatch, since the next check indexes entry 0. It runs before
        // the JSON run below, which uses the same history file.
        ASSERT_EQ(history.size(), c.reachesScanner ? 1u : 0u) << c.name;
        if (c.reachesScanner) {
            EXPECT_EQ(history[0]["code"], c.code) << c.name;
        }

        // The same run speaks JSON: its last line is the error object.
        words.push_back("--json");
        const CliRun json = Cli(words);
        auto lines = JsonLines(json.out);
        ASSERT_FALSE(lines.empty()) << c.name;
        // The two endings have different shapes: a failure closes with an object holding code and
        // error at its top level, a success with a result object whose own result field is
        // "completed".
        if (c.code != 0) {
            EXPECT_EQ(lines.back()["code"], c.code) << c.name;
            EXPECT_TRUE(lines.back()["error"].is_string()) << c.name;
        } else {
            EXPECT_EQ(lines.back()["result"]["result"], "completed") << c.name;
        }
    }
}

// The result names the sense a run failed on and its category; a scanner
// that is not ready when SET WINDOW comes has not become ready.
TEST_F(CliTest, TheResultNamesTheSenseAndItsCategory) {
    // The configuration writes sense bytes in hexadecimal and the JSON reports them as plain
    // numbers, so check=0B/80/01 becomes key 11, ASC 128 and ASCQ 1. The nested braces build a
    // JSON object because each pair starts with a string, and nullptr becomes JSON null.
    struct Case {
        // Rows one and two fail the same command, SET WINDOW, and differ in the sense key alone:
        // key 2 gives code 7 and key 6 gives code 8. The row with status=0x04 fails without a
        // CHECK CONDITION, so there is no sense to report and null is expected, as after a
        // success.
        const char* config;
        int code;
        nlohmann::json sense;
    } cases[] = {
        {"on set_window -> check=02/04/00\n", 7, {{"key", 2}, {"asc", 4}, {"ascq", 0}, {"category", "not ready"}}},
        {"on set_window -> check=06/29/00\n", 8,
         {{"key", 6}, {"asc", 0x29}, {"ascq", 0}, {"category", "unit attention"}}},
        {"on write_buffer offset=0x4000 times=1-3 -> check=0B/80/01\n", 8,
         {{"key", 0x0B}, {"asc", 0x80}, {"ascq", 1}, {"category", "aborted command"}}},
        {"on commit -> check=04/44/00\n", 10,
         {{"key", 4}, {"asc", 0x44}, {"ascq", 0}, {"category", "medium or hardware error"}}},
        {"on write_buffer offset=0x4000 -> status=0x04\n", 8, nullptr},
        {"", 0, nullptr},
    };
    const std::string mot = Write("f.mot", Kind5Text());
    for (const Case& c : cases) {
        const CliRun run = Cli({"send", mot, "--scsi", "--simulate", Write("f.conf", c.config), "--yes",
                                "--no-history", "--json"});
        EXPECT_EQ(run.code, c.code) << c.config << run.err;
        // Starts as null and is filled by searching, because a failed run ends with its error
        // object and the result is not its last line. If no line carries a result, the is_object
        // check below stops the test.
        nlohmann::json result;
        for (const auto& line : JsonLines(run.out))
            if (line.contains("result")) result = line["result"];
        ASSERT_TRUE(result.is_object()) << c.config << run.out;
        EXPECT_EQ(result["sense"], c.sense) << c.config;
    }
}

TEST_F(CliTest, TheSummaryComesBeforeTheFirstByteAndNamesFileScannerAndBuffer) {
    const std::string text = Kind6Text();
    const std::string mot = Write("k6.mot", text);
    const std::string config = Write("b.conf", "device = 0:3 product=\"JQ-Z4077 b\" revision=\"2.10\"\n");
    const CliRun run = Cli({"send", mot, "--scsi", "--imprinter", "post", "--simulate", config, "--yes"});
    ASSERT_EQ(run.code, 0) << run.err;
    // The expected hash is taken from the text in memory, while the program hashes the file, so
    // the two agree only if the file holds exactly these bytes, line endings included.
    const std::string sha = Sha256Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_TRUE(Contains(run.out, "About to send " + mot + "\n  SHA-256      " + sha + "\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "  image        kind 6, unit 2, JQ-Z4077 IMPRINTER, version 3.00, sum byte 0x"))
        << run.out;
    EXPECT_TRUE(Contains(run.out, "  scanner      SCSI 0:3: Q.L.Z.   JQ-Z4077 b       2.10\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "  now          Post-Imprinter Unit Version: I500\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "  writes to    buffer ID 2\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "  imprinter    post-imprinter slot: --imprinter post\n")) << run.out;
    // Both texts go to standard output, so their positions give the order: the user sees what will
    // be written before the transfer is reported as done.
    EXPECT_LT(run.out.find("About to send"), run.out.find("Trans File : Completed."));

    // The same kind 6 image without --imprinter: for this product the program picks the
    // pre-imprinter slot itself and writes to buffer ID 3, where the run above was told post and
    // used ID 2.
    const std::string both = Write("nfb.conf", "device = 0:3 product=\"JQ-Z4077 nfb\"\n");
    const CliRun json = Cli({"send", mot, "--scsi", "--simulate", both, "--dry-run", "--json"});
    auto lines = JsonLines(json.out);
    // A dry run in JSON puts exactly two lines on standard output, the summary and then the
    // result. The count must hold before the lines are indexed.
    ASSERT_EQ(lines.size(), 2u) << json.out;
    const auto& summary = lines[0]["summary"];
    EXPECT_EQ(summary["file"]["sha256"], sha);
    EXPECT_EQ(summary["device"]["address"], "0:3");
    EXPECT_EQ(summary["writeTo"]["bufferId"], 3);
    EXPECT_EQ(summary["imprinter"]["slot"], "pre");
    EXPECT_EQ(lines[1]["result"]["result"], "dry run");
}

TEST_F(CliTest, ADryRunTalksToTheScannerButWritesNothing) {
    const std::string config = Write("s.conf", "");
    const std::string record = Path("rec");
    // No --yes is given although this is not a terminal. A dry run needs no consent, whereas a
    // real send in the same situation ends with code 2.
    const CliRun run = Cli({"send", Write("k5.mot", Kind5Text()), "--scsi", "--dry-run", "--simulate", config,
                            "--record", record});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "About to send")) << run.out;
    EXPECT_FALSE(Contains(run.out, "Trans File")) << run.out;
    EXPECT_TRUE(Contains(run.err, "dry run: nothing was written")) << run.err;
    // The recording shows what was really asked of the scanner, which the program's own messages
    // cannot prove. A file that failed to open would leave the text empty, and the check for
    // TEST_UNIT_READY would then fail.
    std::ifstream log(std::filesystem::path(record) / "record.txt");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string seen((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(Contains(seen, "TEST_UNIT_READY")) << seen;
    EXPECT_FALSE(Contains(seen, "WRITE_BUFFER")) << seen;
    auto history = HistoryOf(Read("history.jsonl"));
    // A dry run reaches the scanner, so it is entered in the history as well, with a result that
    // sets it apart from a completed send.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["result"], "dry run");

    const CliRun serial = Cli({"send", Write("k4.mot", Kind4Text()), "--serial", "COM2", "--dry-run", "--simulate",
                               config});
    ASSERT_EQ(serial.code, 0) << serial.err;
    EXPECT_TRUE(Contains(serial.out, "  scanner      serial port COM2\n")) << serial.out;
    EXPECT_TRUE(Contains(serial.out, "  now          Mecha-Control Unit Version: M105\n")) << serial.out;
    EXPECT_TRUE(Contains(serial.out, "  writes to    unit 1\n")) << serial.out;
    EXPECT_FALSE(Contains(serial.out, "stored")) << serial.out;
}

// Without --yes on a terminal the program asks, and the last argument of CliTyping is what the
// user types. Code 12 is a refusal by the user, distinct from code 2, where nobody could be asked.
TEST_F(CliTest, OnATerminalTheUserIsAskedFirst) {
    const std::string mot = Write("k5.mot", Kind5Text());
    const std::string config = Write("s.conf", "");
    const CliRun no = CliTyping({"send", mot, "--scsi", "--simulate", config}, "n\n");
    EXPECT_EQ(no.code, 12) << no.err;
    EXPECT_TRUE(Contains(no.err, "Write this firmware to the scanner? [y/N] ")) << no.err;
    EXPECT_TRUE(Contains(no.err, "cancelled: nothing was written")) << no.err;
    EXPECT_FALSE(Contains(no.out, "stored")) << no.out;
    // Input that ends without an answer counts as a refusal, so a closed input cannot start a
    // write.
    EXPECT_EQ(CliTyping({"send", mot, "--scsi", "--simulate", config}, "").code, 12) << "end of input is no yes";

    const CliRun yes = CliTyping({"send", mot, "--scsi", "--simulate", config}, "y\n");
    EXPECT_EQ(yes.code, 0) << yes.err;
    EXPECT_TRUE(Contains(yes.out, "equal to the image's bytes")) << yes.out;

    const CliRun serial = CliTyping({"send", Write("k4.mot", Kind4Text()), "--serial", "COM2", "--simulate", config},
                                    "no\n");
    EXPECT_EQ(serial.code, 12);
}

TEST_F(CliTest, ForceSendsAFileThatVerifyWarnsAbout) {
    const CliRun run = Cli({"send", Write("bad.mot", Kind5WithBadChecksum()), "--scsi", "--simulate",
                            Write("s.conf", ""), "--yes", "--force"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, ":5: warning: S-record checksum")) << run.err;
    EXPECT_TRUE(Contains(run.err, "(sent with --force)")) << run.err;
}

TEST_F(CliTest, AfterTheDownloadTheVersionsAreReadAgain) {
    // The version is given to the image so that it can be recognised afterwards: the unit's
    // version changes from P200 to 2.34, and the two imprinter units, which this image does not
    // touch, stay as they were and get no "(changed)".
    const std::string mot = Write("k5.mot", Kind5Text("2.34"));
    const CliRun run = Cli({"send", mot, "--scsi", "--simulate", Write("s.conf", ""), "--yes", "--verify"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "Unit versions, before -> after:\n"
                                  "  Mecha-Control Unit Version: P200 -> 2.34  (changed)\n"
                                  "  Pre-Imprinter Unit Version: F600 -> F600\n"
                                  "  Post-Imprinter Unit Version: I500 -> I500\n"))
        << run.out;
    EXPECT_TRUE(Contains(run.out, "verified: a unit version changed")) << run.out;

    // With versions_follow_store = no the simulated scanner stores the image but goes on reporting
    // its old versions. The transfer is complete, so this is code 11, not verified, and not a
    // failed transfer.
    const CliRun same = Cli({"send", mot, "--scsi", "--simulate", Write("n.conf", "versions_follow_store = no\n"),
                             "--yes", "--verify"});
    EXPECT_EQ(same.code, 11);
    EXPECT_TRUE(Contains(same.out, "NOT verified: no unit version changed")) << same.out;

    // The scanner answers no more after storing: the wait is bounded and says so.
    const CliRun gone = Cli({"send", mot, "--scsi", "--yes", "--verify", "--wait-ready", "1", "--simulate",
                             Write("g.conf", "on tur times=2-1000 -> check=02/04/01\n")});
    EXPECT_EQ(gone.code, 11) << gone.err;
    EXPECT_TRUE(Contains(gone.out, "NOT verified: the scanner did not answer within 1 s")) << gone.out;

    auto history = HistoryOf(Read("history.jsonl"));
    // The three runs above share one history file, so index 0 is the verified run and index 2 the
    // one whose scanner stopped answering. No versions could be read there, which is kept as null
    // and not as a copy of the earlier ones.
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0]["versionsBefore"]["mechaUnit"], "P200");
    EXPECT_EQ(history[0]["versionsAfter"]["mechaUnit"], "2.34");
    EXPECT_TRUE(history[2]["versionsAfter"].is_null());
}

// The scanner the demo sends to: the shipped JQ-ZT962 configuration reports a
// kind 4 image's version after the store on both links, so --verify passes.
TEST_F(CliTest, TheShippedJqZt962ScannerShowsAKind4StoreOnBothLinks) {
    // The path is found from this source file, three folders up from tests/unit/cli, so the test
    // reads the configuration in the source tree and not a copy. Moving either file means changing
    // the relative part.
    const std::string config =
        (std::filesystem::path(__FILE__).parent_path() / "../../../sim/configs/jq_zt962.conf").string();
    struct Case {
        const char* link;
        // Null for --scsi, which takes no value here. For --serial the port must follow the link
        // word directly, and the loop adds it before any other option.
        const char* port;
        const char* change;
    };
    // One image and one configuration, but the version before the store depends on the link that
    // asks: P200 over SCSI and M105 over serial. Both must end at 2.00, the version in the kind 4
    // image.
    const Case cases[] = {
        {"--scsi", nullptr, "  Mecha-Control Unit Version: P200 -> 2.00  (changed)\n"},
        {"--serial", "COM2", "  Mecha-Control Unit Version: M105 -> 2.00  (changed)\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"send", Write("k4.mot", Kind4Text()), c.link};
        if (c.port) words.push_back(c.port);
        // The word --simulate has to stay last in this list, because the configuration path added
        // next is its value.
        for (const char* word : {"--yes", "--verify", "--no-history", "--simulate"}) words.push_back(word);
        words.push_back(config);
        const CliRun run = Cli(words);
        EXPECT_EQ(run.code, 0) << c.link << ": " << run.err;
        EXPECT_TRUE(Contains(run.out, c.change)) << c.link << ": " << run.out;
    }
}

// Over the serial link the versions are asked as the About box asks them, before and after.
TEST_F(CliTest, TheSerialLinkIsVerifiedToo) {
    // Serial has two unit versions to compare, mecha-control and imprinter, where SCSI has three.
    // The simulated scanner keeps both after the store, so the send completes but ends with code
    // 11.
    const CliRun run = Cli({"send", Write("k4.mot", Kind4Text()), "--serial", "COM2", "--yes", "--verify",
                            "--simulate", Write("n.conf", "versions_follow_store = no\n")});
    EXPECT_EQ(run.code, 11) << run.err;
    EXPECT_TRUE(Contains(run.out, "  now          Mecha-Control Unit Version: M105\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "Unit versions, before -> after:\n"
                                  "  Mecha-Control Unit Version: M105 -> M105\n"
                                  "  Imprinter Unit Version: I200 -> I200\n"))
        << run.out;
    EXPECT_TRUE(Contains(run.out, "NOT verified: no unit version changed")) << run.out;
    auto history = HistoryOf(Read("history.jsonl"));
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["versionsBefore"]["mechaUnit"], "M105");
    // The history uses a single imprinterUnit for this link. The versions read after the store are
    // kept even though nothing changed, so the entry shows why the run was not verified.
    EXPECT_EQ(history[0]["versionsAfter"]["imprinterUnit"], "I200");
    EXPECT_EQ(history[0]["code"], 11);
}

TEST_F(CliTest, WaitReadyKeepsAskingAScannerThatIsBecomingReady) {
    const std::string mot = Write("k5.mot", Kind5Text());
    // Not ready for the eleven quick attempts and two more.
    const std::string config = Write("w.conf", "on tur times=1-13 -> check=02/04/01\n");
    // Without --wait-ready the quick attempts are all used up on refusals, which gives code 7.
    // Both runs read the same rule, and its count starts again for the second one.
    EXPECT_EQ(Cli({"send", mot, "--scsi", "--simulate", config, "--yes"}).code, 7);
    // Measured with the steady clock, so a change of the system time cannot disturb the result.
    const auto start = std::chrono::steady_clock::now();
    const CliRun run = Cli({"send", mot, "--scsi", "--simulate", config, "--yes", "--wait-ready", "10"});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.code, 0) << run.err;
    // Attempts 12 and 13 are refused as well, and the slow attempts are a second apart, so at
    // least about two seconds must pass. The limit of 1900 ms leaves a little room for timer
    // rounding; much less would mean the scanner was asked without pause.
    EXPECT_GE(took, std::chrono::milliseconds(1900)) << "a second apart";
    // A scanner that reports another fault is not waited for.
    const CliRun fault = Cli({"send", mot, "--scsi", "--yes", "--wait-ready", "10", "--simulate",
                              Write("f.conf", "on tur -> check=02/3A/00\n")});
    EXPECT_EQ(fault.code, 7);
}

// The store takes 4000 ms and --commit-timeout allows one second, so the final request times out.
// That gives code 9, whereas a scanner that answers the final request with an error gives code 10.
TEST_F(CliTest, TheCommitTimeOutIsTheCommandLinesToChoose) {
    const CliRun run = Cli({"send", Write("k5.mot", Kind5Text()), "--scsi", "--yes", "--commit-timeout", "1",
                            "--simulate", Write("slow.conf", "commit_delay_ms = 4000\n")});
    EXPECT_EQ(run.code, 9) << run.err;
    EXPECT_TRUE(Contains(run.err, "Trans File : Failed.")) << run.err;
}

TEST_F(CliTest, DeviceNamesTheScannerAmongSeveral) {
    // The disk at 1:2 has type=0 and must not be taken for a scanner. The two others would be
    // ambiguous without --device, which is the "several scanners" row with code 5.
    const std::string config = Write("two.conf", "adapters = 2\ndevice = 0:0\ndevice = 1:6 product=\"JQ-Z4077 b\"\n"
                                                 "device = 1:2 type=0 vendor=DISKCO product=BIGDISK\n");
    const std::string mot = Write("k5.mot", Kind5Text());
    const CliRun run = Cli({"send", mot, "--scsi", "--device", "1:6", "--simulate", config, "--yes", "-v"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "  scanner      SCSI 1:6: ")) << run.out;
    // The CDB shows the first block: WRITE BUFFER to buffer ID 0 at offset 0 with length 0x002000,
    // or 8192 bytes. The offset 0x4000 used by the rules in these tests therefore lies two such
    // blocks into the image.
    EXPECT_TRUE(Contains(run.err, "scsi 1:6 cdb 3B 05 00 00 00 00 00 20 00 00 -> status 0x00 GOOD")) << run.err;

    // Three ways for --device to miss: an address with no device, a device that is not a supported
    // scanner, and a path not in use. The names in the second message keep their INQUIRY padding,
    // 8 characters for the vendor and 16 for the product.
    const struct {
        const char* device;
        const char* message;
    } refused[] = {
        {"1:5", "no device answers at 1:5"},
        {"1:2", "the device at 1:2 (DISKCO   BIGDISK         ) is not a scanner this program loads"},
        {"/dev/sg4", "/dev/sg4: not among the SCSI generic devices in use"},
    };
    for (const auto& r : refused) {
        const CliRun bad = Cli({"send", mot, "--scsi", "--device", r.device, "--simulate", config, "--yes"});
        EXPECT_EQ(bad.code, 4) << r.device;
        EXPECT_TRUE(Contains(bad.err, r.message)) << r.device << ": " << bad.err;
    }
}

TEST_F(CliTest, VerboseShowsEveryRequestPassAndFrame) {
    // Two faults that the program recovers from, so the log has something to show while the run
    // still ends with 0: the first TEST UNIT READY is answered busy and succeeds on attempt 2, and
    // one refused block leads to pass 2 over the image.
    const CliRun scsi = Cli({"send", Write("k5.mot", Kind5Text()), "--scsi", "--yes", "-v", "--simulate",
                             Write("s.conf", "on write_buffer offset=0x4000 times=1 -> check=0B/80/01\n"
                                             "on tur times=1 -> busy\n")});
    ASSERT_EQ(scsi.code, 0) << scsi.err;
    for (const char* line : {"scsi 0:0 cdb 12 00 00 00 60 00 -> status 0x00 GOOD; data 06 00 02 02 5B 00 00 00 ...\n",
                             "scsi 0:0 cdb 00 00 00 00 00 00 -> status 0x08\n",
                             "cdb 00 00 00 00 00 00 (attempt 2) -> status 0x00 GOOD\n",
                             "-> CHECK CONDITION, sense key 0B ASC 80 ASCQ 01\n", "pass 2 over the image\n"})
        EXPECT_TRUE(Contains(scsi.err, line)) << "missing: " << line << "\nin:\n" << scsi.err;

    // A serial send with -v or -q.
    auto sendSerial = [this](const char* loudness) {
        return Cli({"send", Write("k4.mot", Kind4Text()), "--serial", "COM2", "--yes", loudness, "--simulate",
                    Write("p.conf", "")});
    };
    const CliRun serial = sendSerial("-v");
    ASSERT_EQ(serial.code, 0) << serial.err;
    for (const char* line : {"serial: open COM2\n", "serial -> ", "serial <- "})
        EXPECT_TRUE(Contains(serial.err, line)) << "missing: " << line << "\nin:\n" << serial.err;

    const CliRun quiet = sendSerial("-q");
    ASSERT_EQ(quiet.code, 0) << quiet.err;
    // With -q a successful send leaves standard error completely empty, progress included, and the
    // summary is dropped from standard output. Consent must come from --yes, as no question could
    // be shown.
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;
    EXPECT_FALSE(Contains(quiet.out, "About to send")) << quiet.out;
}

TEST_F(CliTest, ProgressIsJsonLinesWhenNotATerminal) {
    // The delay of 1300 ms is over one second so that at least one countdown tick falls inside the
    // store; a shorter one could end before the first tick.
    const CliRun run = Cli({"send", Write("k5.mot", Kind5Text()), "--scsi", "--yes", "--json", "--simulate",
                            Write("s.conf", "commit_delay_ms = 1300\n")});
    ASSERT_EQ(run.code, 0) << run.err;
    // In JSON mode progress goes to standard error and the result to standard output, so a caller
    // can read the two streams separately.
    const auto events = JsonLines(run.err);
    int progress = 0, countdown = 0;
    for (const auto& event : events) {
        if (event["event"] == "progress") ++progress;
        if (event["event"] == "countdown") ++countdown;
    }
    EXPECT_GE(progress, 2) << run.err;
    EXPECT_GE(countdown, 1) << run.err;
    // Nothing on standard error is anything but a JSON line.
    EXPECT_EQ(events.size(), static_cast<size_t>(std::count(run.err.begin(), run.err.end(), '\n'))) << run.err;
}

TEST_F(CliTest, HistoryKeepsEveryRunAndShowsItByDevice) {
    const std::string mot = Write("k4.mot", Kind4Text());
    const std::string config = Write("s.conf", "adapters = 2\ndevice = 0:0 product=\"JQ-ZT962\"\ndevice = 1:1 product=\"JQ-ZT962\"\n");
    // Two SCSI scanners and one serial port are sent to once each, and the fourth run uses
    // --no-history. Three entries are therefore expected below, in the order of the runs.
    ASSERT_EQ(Cli({"send", mot, "--scsi", "--device", "0:0", "--simulate", config, "--yes"}).code, 0);
    ASSERT_EQ(Cli({"send", mot, "--scsi", "--device", "1:1", "--simulate", config, "--yes"}).code, 0);
    ASSERT_EQ(Cli({"send", mot, "--serial", "COM2", "--simulate", config, "--yes"}).code, 0);
    ASSERT_EQ(Cli({"send", mot, "--serial", "COM2", "--simulate", config, "--yes", "--no-history"}).code, 0);

    const CliRun all = Cli({"history", "--json"});
    ASSERT_EQ(all.code, 0) << all.err;
    // One entry a line, in the names every command uses.
    const auto entries = JsonLines(all.out);
    ASSERT_EQ(entries.size(), 3u) << all.out;
    const auto& first = entries[0];
    EXPECT_EQ(first["host"], "line-3");
    EXPECT_EQ(first["device"]["link"], "scsi");
    EXPECT_EQ(first["device"]["address"], "0:0");
    EXPECT_EQ(first["file"]["path"], mot);
    EXPECT_EQ(first["file"]["kind"], 4);
    EXPECT_EQ(first["file"]["targetUnit"], 1);
    EXPECT_EQ(first["file"]["fileVersion"], "2.00");
    EXPECT_EQ(first["result"], "completed");
    EXPECT_EQ(first["code"], 0);
    // SHA-256 is 32 bytes, written as two hexadecimal digits each.
    EXPECT_EQ(first["file"]["sha256"].get<std::string>().size(), 64u);
    EXPECT_EQ(first["time"].get<std::string>().size(), 20u);
    // A serial entry identifies its device by port, where a SCSI entry uses the address.
    EXPECT_EQ(entries[2]["device"]["port"], "COM2");
    // The serial link reads the versions too.
    EXPECT_EQ(entries[2]["versionsBefore"]["mechaUnit"], "M105");

    const CliRun one = Cli({"history", "--device", "1:1"});
    ASSERT_EQ(one.code, 0);
    // Of the three entries one belongs to 1:1, and the text form prints one line per entry.
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 1) << one.out;
    EXPECT_TRUE(Contains(one.out, "line-3  scsi 1:1  JQ-ZT962          " + mot + "  2.00  completed (exit 0)"))
        << one.out;

    // A history that cannot be written is no reason to fail a download that was done.
    const CliRun blocked = Cli({"send", mot, "--serial", "COM2", "--simulate", config, "--yes", "--history",
                                mot + "/h.jsonl"});
    EXPECT_EQ(blocked.code, 0) << blocked.err;
    EXPECT_TRUE(Contains(blocked.err, "warning: history not written: " + mot)) << blocked.err;
    // One that is no regular file is refused before anything is sent.
    std::filesystem::create_directories(Path("folder"));
    // The opposite outcome to the run above: a folder can be recognised before the transfer, so
    // the run ends with code 3 while the scanner is still untouched.
    const CliRun folder = Cli({"send", mot, "--serial", "COM2", "--simulate", config, "--yes", "--history",
                               Path("folder")});
    EXPECT_EQ(folder.code, 3) << folder.err;
    EXPECT_TRUE(Contains(folder.err, Path("folder") + ": not a regular file (a folder)")) << folder.err;
    EXPECT_FALSE(Contains(folder.out, "Completed")) << folder.out;
}

TEST_F(CliTest, SerialFailuresHaveTheirExitCodes) {
    const std::string k4 = Write("k4.mot", Kind4Text());
    const std::string config = Write("s.conf", "");
    // Without --simulate the run goes to the platform's own port, which cannot be opened here.
    // That is code 4, the same as for a SCSI scanner that is not found.
    const CliRun held = Cli({"send", k4, "--serial", "COM2", "--yes"});
    EXPECT_EQ(held.code, 4);
    EXPECT_TRUE(Contains(held.err, "Serial Communication error: Serial Open Error\n")) << held.err;
    // The port opens, but the link does not carry kind 5 images. This is code 6, as for a scanner
    // of the wrong model, and not a usage error.
    const CliRun kind5 = Cli({"send", Write("k5.mot", Kind5Text()), "--serial", "COM2", "--simulate", config, "--yes"});
    EXPECT_EQ(kind5.code, 6);
    EXPECT_TRUE(Contains(kind5.err, "the serial link takes no image of kind 5")) << kind5.err;
    // The port opens and the scanner leaves the enquiry unanswered, which counts as not ready,
    // code 7, and not as a time-out.
    const CliRun silent = Cli({"send", k4, "--serial", "COM2", "--yes", "--simulate", Write("q.conf", "on enq -> silent\n")});
    EXPECT_EQ(silent.code, 7) << silent.err;

    // COM names are Windows names; elsewhere the port is a device path.
    CliPlatform linux = platform_;
    linux.comPortNames = false;
    std::ostringstream out, err;
    // RunCli is called directly so that the changed platform can be passed in. A COM name is
    // refused here as a usage error, code 2, where the first run of this test got as far as
    // opening the port and ended with 4.
    EXPECT_EQ(RunCli({"send", k4, "--serial", "COM1", "--yes"}, out, err, false, linux), 2);
    EXPECT_TRUE(Contains(err.str(), "COM1: COM port names are Windows names")) << err.str();
}

}  // namespace
}  // namespace fw

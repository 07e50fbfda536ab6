// send to several devices at once against one simulated scanner with several faces: each device's own image, a failing device alone, a bad plan, a held device, a stop (all platforms).
#include <chrono>
#include <csignal>
#include <thread>

#include "cli/exit_codes.h"
#include "cli/history.h"
#include "cli/plan_file.h"
#include "core/interrupt.h"
#include "scsi/scanner_lock.h"
#include "unit/cli/cli_fixture.h"

namespace fw {
namespace {

// Each line ends in a newline, so a test can append settings or rules of its own directly behind
// the list.
constexpr const char* kFourScanners =
    "device = 0:1\n"
    "device = 0:2\n"
    "device = 0:3\n"
    "device = 0:4\n";

// Turns the text of history.jsonl into entries through AddHistoryLine, passing over lines that are
// not JSON objects. The tests expect one entry for each device of a run.
std::vector<nlohmann::ordered_json> HistoryOf(const std::string& text) {
    std::vector<nlohmann::ordered_json> entries;
    for (auto& line : JsonLines(text))
        if (line.is_object()) AddHistoryLine(entries, nlohmann::ordered_json(line));
    return entries;
}

// Counts occurrences to show that something is printed once and not repeated. The search goes on
// one character after each match, so overlapping matches count too: "aa" is found twice in "aaa".
size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class SendManyTest : public CliTest {
protected:
    // A requested stop outlives the run that received it. Left set, it would reach the next test
    // in the same process, so it is cleared even where a test ended early.
    void TearDown() override {
        ClearInterrupt();
        CliTest::TearDown();
    }

    // A plan giving each of the four scanners an image of its own version 1.0N.
    std::string FourImagePlan(const std::string& extra = {}) {
        // extra goes directly behind the file name, so it has to bring its own leading blank. For
        // n = 1 the loop writes v1.mot with version 1.01 and adds the line "scsi 0:1  v1.mot".
        std::string plan = "# four scanners, each its own image\n";
        for (int n = 1; n <= 4; ++n) {
            // Appended piece by piece: GCC 12 at -O2 warns falsely of an overlapping
            // copy in `"literal" + std::string&&`.
            const std::string number = std::to_string(n);
            std::string version = "1.0";
            version += number;
            std::string file = "v";
            file += number;
            file += ".mot";
            // The images lie beside the plan, which names them without a folder.
            Write(file, Kind5Text(version));
            plan += "scsi 0:";
            plan += number;
            plan += "  ";
            plan += file;
            plan += extra;
            plan += "\n";
        }
        return Write("plan.txt", plan);
    }

    // The simulator's copy of what this scanner stored; it needs a run with --record Path("rec").
    std::string Stored(int target) { return Read("rec/scsi_0-" + std::to_string(target) + "_firmware_id0.bin"); }
};

// Two things are shown at once: the sends overlap in time, and no image ends up in another
// scanner.
TEST_F(SendManyTest, FourScannersStoreEachItsOwnImage) {
    // The long commit makes the timing check meaningful: one after another, the four commits alone
    // would take 12 s, well clear of the time the rest of the work needs.
    const std::string config = Write("four.conf", std::string(kFourScanners) + "commit_delay_ms = 3000\n");
    const auto start = std::chrono::steady_clock::now();
    const CliRun run = Cli({"send", "--plan", FourImagePlan(), "--simulate", config, "--record", Path("rec"), "--yes"});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(run.code, 0) << run.err << run.out;
    for (int n = 1; n <= 4; ++n) {
        const std::string device = "0:" + std::to_string(n);
        // The size and the range agree: 458752 is 0x70000, so the last byte is at 0x6FFFF.
        EXPECT_TRUE(Contains(run.out, device + ": simulated scanner stored 458752 bytes (buffer ID 0): equal to "
                                               "the image's bytes 0x0..0x6FFFF"))
            << run.out;
        const std::string stored = Stored(n);
        ASSERT_EQ(stored.size(), 458752u) << device;
        EXPECT_TRUE(Contains(stored, "VERSION = 1.0" + std::to_string(n))) << device << " got another's image";
        // Having the right version is not enough, since a buffer shared between workers could
        // leave pieces of two images; the other three versions must be absent as well.
        for (int other = 1; other <= 4; ++other) {
            if (other != n) {
                EXPECT_FALSE(Contains(stored, "VERSION = 1.0" + std::to_string(other))) << device;
            }
        }
    }
    // The four commits overlap: far less than four of them one after another.
    EXPECT_LT(took, std::chrono::milliseconds(4 * 3000)) << "the devices were loaded one after another";
    // The table: every device with its result, code and versions.
    EXPECT_TRUE(Contains(run.out, "DEVICE")) << run.out;
    // Result and code stand next to each other in the table, two blanks apart, so this counts the
    // rows that ended well.
    EXPECT_EQ(CountOf(run.out, "completed  0"), 4u) << run.out;
    const auto history = HistoryOf(Read("history.jsonl"));
    ASSERT_EQ(history.size(), 4u);
    for (const auto& entry : history) EXPECT_EQ(entry["result"], "completed") << entry;
}

// The same four sends run with one scanner broken in two ways: before any block is written, and in
// the middle of the image. In both, the other three must finish and 0:3 must keep its own exit
// code.
TEST_F(SendManyTest, AFailingScannerFailsAloneWhileTheOthersComplete) {
    struct Case {
        const char* name;
        // The rule carries target=3, so the other scanners behave normally. With times=3-100000
        // the first two blocks are taken and the device is gone from the third on.
        const char* rule;  // what goes wrong with 0:3
        // Shown in the table and in the history; the process itself ends with kExitSomeFailed.
        int code;          // its own exit code
    };
    const Case cases[] = {
        {"busy forever", "on tur target=3 -> busy\n", 7},
        {"vanishes while sending", "on write_buffer target=3 times=3-100000 -> nodevice\n", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so firmware stored for 0:3 or history entries from an
        // earlier case would spoil the counts below.
        std::filesystem::remove_all(Path("rec"));
        std::filesystem::remove(Path("history.jsonl"));
        const std::string config = Write("four.conf", std::string(kFourScanners) + c.rule);
        // --wait-ready 2 keeps the case that is busy forever short.
        const CliRun run = Cli({"send", Write("k5.mot", Kind5Text()), "--scsi", "--device", "0:1", "--device", "0:2",
                                "--device", "0:3", "--device", "0:4", "--wait-ready", "2", "--simulate", config,
                                "--record", Path("rec"), "--yes"});
        EXPECT_EQ(run.code, kExitSomeFailed) << run.err;
        EXPECT_TRUE(Contains(run.err, "1 of 4 devices failed")) << run.err;
        EXPECT_TRUE(Contains(run.out, "0:3 ")) << run.out;
        // The blanks on both sides tie the number to a column of the table, so a 7 or 8 inside
        // some other number does not match.
        EXPECT_TRUE(Contains(run.out, "  " + std::to_string(c.code) + "  ")) << run.out;
        for (int n : {1, 2, 4}) EXPECT_EQ(Stored(n).size(), 458752u) << "0:" << n;
        // Empty also for the scanner that vanished after taking two blocks: a partial image is not
        // stored.
        EXPECT_TRUE(Stored(3).empty());
        const auto history = HistoryOf(Read("history.jsonl"));
        ASSERT_EQ(history.size(), 4u);
        int completed = 0;
        for (const auto& entry : history) {
            // The entry that is not completed must carry the failing scanner's code; the count
            // after the loop then proves that there is exactly one such entry.
            if (entry["result"] == "completed") ++completed;
            else EXPECT_EQ(entry["code"], c.code) << entry;
        }
        EXPECT_EQ(completed, 3);
    }
}

// A plan is checked as a whole before the first device is touched, so one bad line stops the good
// ones too.
TEST_F(SendManyTest, ABadPlanLineIsRefusedBeforeAnythingIsSent) {
    Write("a.mot", Kind5Text());
    struct Case {
        const char* line3;
        const char* says;
        // Most cases are usage errors and leave this out; the missing firmware file sets its own
        // code.
        int code = kExitUsage;
    };
    const Case cases[] = {
        {"scsi 0:3", "plan.txt:3: give the device and the file"},
        {"usb 0:3 a.mot", "plan.txt:3: a line starts with scsi or serial"},
        {"scsi 0:3 a.mot --yes", "plan.txt:3: '--yes' is not an option of a plan line"},
        // A missing firmware file is the file's fault, as for a single send.
        {"scsi 0:3 missing.mot", "missing.mot: no such file", kExitFileRefused},
        {"scsi 0:1 a.mot", "plan.txt:3: 0:1 is named a second time (first at "},
        {"scsi 0:3 a.mot --imprinter sideways", "plan.txt:3: --imprinter takes pre or post"},
        {"scsi 0:3 \"a.mot", "plan.txt:3: a quote is not closed"},
    };
    const std::string config = Write("four.conf", kFourScanners);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line3);
        std::filesystem::remove_all(Path("rec"));
        const std::string plan =
            Write("plan.txt", "# line 1\nscsi 0:1 a.mot\n" + std::string(c.line3) + "\nscsi 0:4 a.mot\n");
        const CliRun run = Cli({"send", "--plan", plan, "--simulate", config, "--record", Path("rec"), "--yes"});
        EXPECT_EQ(run.code, c.code);
        EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
        EXPECT_TRUE(Contains(run.err, "nothing was sent")) << run.err;
        // Stricter than looking for firmware: the record may not show any request to a scanner,
        // not even a harmless one such as reading its versions.
        EXPECT_FALSE(Contains(Read("rec/record.txt"), "scsi 0:")) << "a request went out";
    }
}

// Repeating --device is how several scanners are named, so the same address twice must be caught:
// two workers would otherwise write to one scanner. The whole run is refused, not just the
// repetition.
TEST_F(SendManyTest, TheSameDeviceTwiceIsRefused) {
    const CliRun run = Cli({"send", Write("k5.mot", Kind5Text()), "--scsi", "--device", "0:1", "--device", "0:1",
                            "--simulate", Write("four.conf", kFourScanners), "--yes"});
    EXPECT_EQ(run.code, kExitUsage);
    EXPECT_TRUE(Contains(run.err, "0:1 is named twice; nothing was sent")) << run.err;
}

TEST_F(SendManyTest, AHeldScannerIsRefusedAndNothingIsSent) {
    const std::string config = Write("four.conf", kFourScanners);
    // Another run holds 0:2.
    DeviceLock other;
    std::string heldBy;
    // The lock is taken for this configuration and target 0:2, the same pair the runs below name;
    // with another configuration path it would not stand for the same scanner.
    ASSERT_TRUE(LockScsiScanner(config, ScsiTarget{0, 2}, "", other, heldBy));
    const std::string mot = Write("k5.mot", Kind5Text());

    // With a single device its own code, kExitBusy, becomes the exit code of the program. In the
    // run of two below it is replaced by kExitSomeFailed.
    const CliRun one = Cli({"send", mot, "--scsi", "--device", "0:2", "--simulate", config, "--record", Path("rec"),
                            "--yes"});
    EXPECT_EQ(one.code, kExitBusy);
    EXPECT_TRUE(Contains(one.err, "0:2: the scanner is in use by ")) << one.err;
    EXPECT_FALSE(Contains(Read("rec/record.txt"), "WRITE_BUFFER")) << "firmware went to a held scanner";

    // In a run of several, the held one fails alone.
    const CliRun two = Cli({"send", mot, "--scsi", "--device", "0:1", "--device", "0:2", "--simulate", config,
                            "--record", Path("rec2"), "--yes"});
    EXPECT_EQ(two.code, kExitSomeFailed) << two.err;
    // The second run records to "rec2", so what is read here cannot stem from the first.
    EXPECT_EQ(Read("rec2/scsi_0-1_firmware_id0.bin").size(), 458752u);
    EXPECT_TRUE(Read("rec2/scsi_0-2_firmware_id0.bin").empty());

    // Once the lock is released the same command succeeds, which proves that the lock was the
    // cause of the refusals and that a refused run leaves no lock of its own behind.
    other.Release();
    const CliRun free = Cli({"send", mot, "--scsi", "--device", "0:2", "--simulate", config, "--yes"});
    EXPECT_EQ(free.code, 0) << free.err;
}

// The stop has to arrive while all four scanners are storing, a moment at which breaking off would
// be worst. Each worker waits for its final write to end, skips what follows, and leaves an entry
// saying how far it came.
TEST_F(SendManyTest, AStopEndsEveryWorkerWithAHistoryLineEach) {
    // Four seconds hold all the final writes open together, long enough for the thread below to
    // see them in the record.
    const std::string config = Write("four.conf", std::string(kFourScanners) + "commit_delay_ms = 4000\n");
    const std::string record = Path("rec");
    // Stops once all four are storing their firmware.
    std::thread stopper([&] {
        // Up to 1000 looks 20 ms apart, about 20 s. After that the stop is requested anyway, so
        // the test fails on its checks instead of hanging.
        for (int i = 0; i < 1000; ++i) {
            if (CountOf(Read("rec/record.txt"), "WRITE_BUFFER(final)") >= 4) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Makes the request directly, with the signal's number, so no real signal is raised in the
        // test process.
        RequestInterrupt(SIGINT);
    });
    const auto start = std::chrono::steady_clock::now();
    // The commit timeout of 30 s lies well above the 12 s limit checked below, so a worker that
    // sat out its timeout would be noticed.
    const CliRun run = Cli({"send", Write("k5.mot", Kind5Text()), "--scsi", "--device", "0:1", "--device", "0:2",
                            "--device", "0:3", "--device", "0:4", "--commit-timeout", "30", "--simulate", config,
                            "--record", record, "--yes"});
    // Joined ahead of the checks: an ASSERT that returned with the thread still joinable would end
    // the whole process.
    stopper.join();
    EXPECT_NE(run.code, 0);
    // The final request is waited for, never the check after it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(12));
    const auto history = HistoryOf(Read("history.jsonl"));
    ASSERT_EQ(history.size(), 4u) << Read("history.jsonl");
    for (const auto& entry : history) {
        EXPECT_TRUE(Contains(entry["result"].get<std::string>(), "stopped by")) << entry;
        ASSERT_TRUE(entry.contains("stoppedAt")) << entry;
        EXPECT_TRUE(Contains(entry["stoppedAt"].get<std::string>(), "after the scanner had stored the firmware"))
            << entry;
    }
    // Each worker reports its own stop on standard error, with its device in front, so four
    // messages are due and not one for the run.
    EXPECT_EQ(CountOf(run.err, ": fwload-cli: stopped after the scanner had stored"), 4u) << run.err;
}

// The output of several workers is mixed, so a reader can sort the lines only by the device each
// one carries.
TEST_F(SendManyTest, JsonLinesCarryTheirDevice) {
    const CliRun run = Cli({"send", Write("k5.mot", Kind5Text()), "--scsi", "--device", "0:1", "--device", "0:2",
                            "--simulate", Write("four.conf", kFourScanners), "--yes", "--json"});
    ASSERT_EQ(run.code, 0) << run.err;
    int results = 0;
    for (const auto& line : JsonLines(run.out)) {
        // The keys differ by one letter: "result" is the end of a single device, "results" the
        // closing table. contains compares whole keys, so the table is not counted as a device.
        if (line.contains("result")) {
            ++results;
            EXPECT_TRUE(line["deviceName"] == "0:1" || line["deviceName"] == "0:2") << line;
            EXPECT_EQ(line["result"]["code"], 0) << line;
        }
        if (line.contains("results")) {
            ASSERT_EQ(line["results"].size(), 2u) << line;
            for (const auto& device : line["results"]) {
                // The name used to label the lines must equal the address in the table's device
                // object, so the two can be joined.
                EXPECT_EQ(device["device"]["address"], device["deviceName"]) << device;
                EXPECT_EQ(device["code"], 0) << device;
            }
        }
    }
    EXPECT_EQ(results, 2);
    for (const auto& line : JsonLines(run.err)) EXPECT_TRUE(line.contains("deviceName")) << line;
}

TEST_F(SendManyTest, OffATerminalOneSummaryOneNameALineAndARetryToldAsOne) {
    // 0:2 is held by another run, 0:3 never becomes ready, 0:4 refuses a block once.
    const std::string config = Write("four.conf", std::string(kFourScanners) +
                                                      "on tur target=3 -> busy\n"
                                                      "on write_buffer target=4 offset=0x4000 times=1 -> "
                                                      "check=0B/80/01\n");
    // The lock stays with this test until it ends, so 0:2 is held in both modes.
    DeviceLock other;
    std::string heldBy;
    ASSERT_TRUE(LockScsiScanner(config, ScsiTarget{0, 2}, "", other, heldBy));
    const std::string mot = Write("k5.mot", Kind5Text());
    for (const char* mode : {"--yes", "--dry-run"}) {
        SCOPED_TRACE(mode);
        // --all takes the devices from the configuration, which leaves 0:1 and 0:4 that can be
        // written and 0:2 and 0:3 that cannot.
        const CliRun run = Cli({"send", mot, "--scsi", "--all", "--simulate", config, mode});
        // The dry run reports the same failure, because a held or busy scanner is found before any
        // write.
        EXPECT_EQ(run.code, kExitSomeFailed) << run.err;
        // One summary: the file once, then every device that can be written.
        EXPECT_EQ(CountOf(run.out, "About to send"), 1u) << run.out;
        EXPECT_TRUE(Contains(run.out, "About to send " + mot + " to 2 devices\n")) << run.out;
        EXPECT_TRUE(Contains(run.out, "  scanner      SCSI 0:1: ")) << run.out;
        EXPECT_TRUE(Contains(run.out, "  scanner      SCSI 0:4: ")) << run.out;
        EXPECT_TRUE(Contains(run.out, "2 of the 4 devices cannot be written")) << run.out;
        // Every line names its device once.
        EXPECT_TRUE(Contains(run.err, "0:3: fwload-cli: not ready\n")) << run.err;
        EXPECT_TRUE(Contains(run.err, "0:2: fwload-cli: the scanner is in use by ")) << run.err;
        // The device already stands in front of the line, so the message behind it must not name
        // it again.
        EXPECT_FALSE(Contains(run.err, "0:3: fwload-cli: SCSI 0:3")) << run.err;
        EXPECT_FALSE(Contains(run.err, "0:2: fwload-cli: 0:2")) << run.err;
        // The refused block appears in the real send alone, since a dry run writes none. The rule
        // has times=1, so the second pass gets through and 0:4 does not join the failures.
        EXPECT_EQ(Contains(run.err, "0:4: pass 2 of 3: a block was not taken; the image goes out again"),
                  std::string(mode) == "--yes")
            << run.err;
    }
    // A plan of two files: each file once, with its devices.
    Write("a.mot", Kind5Text("1.01"));
    Write("b.mot", Kind5Text("1.02"));
    // The two lines for a.mot are not neighbours, yet they share one summary: grouping goes by
    // file, not by the order of the plan. 0:2, still locked, is left out.
    const CliRun plan = Cli({"send", "--plan", Write("plan.txt", "scsi 0:1 a.mot\nscsi 0:3 b.mot\nscsi 0:4 a.mot\n"),
                             "--simulate", Write("two.conf", kFourScanners), "--dry-run"});
    EXPECT_EQ(plan.code, 0) << plan.err;
    EXPECT_EQ(CountOf(plan.out, "About to send"), 2u) << plan.out;
    EXPECT_TRUE(Contains(plan.out, "a.mot to 2 devices\n")) << plan.out;
    // The name is followed directly by the end of the line: a file for a single device has no "to
    // N devices".
    EXPECT_TRUE(Contains(plan.out, "b.mot\n")) << plan.out;
}

// Standard input on a terminal where the user answers only after `delay`.
class SlowAnswer final : public std::streambuf {
public:
    explicit SlowAnswer(std::chrono::milliseconds delay) : delay_(delay) {}

protected:
    // The stream calls this when it has no characters left. The first call sleeps and then offers
    // "y\n"; the next one reports the end of the input, so a second question would get no answer.
    int_type underflow() override {
        if (answered_) return traits_type::eof();
        std::this_thread::sleep_for(delay_);
        answered_ = true;
        // The read pointers refer to the member array, which lives as long as the buffer object.
        setg(answer_, answer_, answer_ + 2);
        // The character is returned without being consumed, as underflow requires; the reader
        // takes it from the area set above.
        return traits_type::to_int_type(answer_[0]);
    }

private:
    std::chrono::milliseconds delay_;
    bool answered_ = false;
    char answer_[2] = {'y', '\n'};
};

TEST_F(SendManyTest, ADevicesTimeLeavesOutTheWaitForTheAnswer) {
    const std::string config = Write("two.conf", "device = 0:1\ndevice = 0:2\n");
    const std::vector<std::string> words = {"send", Write("k5.mot", Kind5Text()), "--scsi", "--all",
                                            "--simulate", config, "--json"};
    // Collects the seconds of each device from the closing table, so the order of the lines before
    // it does not matter.
    const auto secondsOf = [](const std::string& out) {
        std::vector<double> seconds;
        for (const auto& line : JsonLines(out))
            if (line.contains("results"))
                for (const auto& device : line["results"]) seconds.push_back(device["seconds"].get<double>());
        return seconds;
    };
    // Longer than the 2.0 s allowed below, so a time that included the wait would be sure to
    // exceed the limit.
    constexpr auto kAnswerAfter = std::chrono::milliseconds(2500);
    SlowAnswer slow(kAnswerAfter);
    std::istream in(&slow);
    // A copy is changed, so the later run through Cli still uses the fixture's own platform_ and
    // not the slow terminal.
    CliPlatform terminal = platform_;
    terminal.in = &in;
    terminal.inputTerminal = true;
    std::ostringstream out, err;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunCli(words, out, err, true, terminal), 0) << err.str();
    // Proves that the question was asked and waited for. Had the run skipped it, the short times
    // below would say nothing.
    ASSERT_GE(std::chrono::steady_clock::now() - start, kAnswerAfter);

    std::vector<std::string> piped = words;
    // The second run has no terminal to ask on, so it needs --yes; otherwise it would end as a
    // usage error.
    piped.push_back("--yes");
    const CliRun yes = Cli(piped);
    ASSERT_EQ(yes.code, 0) << yes.err;
    // The same sends, measured alike: neither holds the user's 2.5 s.
    for (const auto& run : {out.str(), yes.out}) {
        const std::vector<double> seconds = secondsOf(run);
        // Both devices must be present, because an empty list would pass the loop below unchecked.
        ASSERT_EQ(seconds.size(), 2u) << run;
        for (double s : seconds) EXPECT_LT(s, 2.0) << run;
    }
}

// Splitting a plan line is tested directly, without a run of the program.
TEST(PlanWords, QuotesKeepBlanksAndHashStartsAComment) {
    std::vector<std::string> words;
    // The blank inside the quotes stays in the word and the quotes themselves are removed. The
    // apostrophe in "line's" comes after the hash and must not count as an open quote, which would
    // make the line an error.
    ASSERT_TRUE(PlanWords("  scsi 0:1 \"my file.mot\" --force # the line's note", words));
    EXPECT_EQ(words, (std::vector<std::string>{"scsi", "0:1", "my file.mot", "--force"}));
    // The same vector is passed again, still holding four words: the call has to empty it, and a
    // line with nothing but a comment is a success with no words.
    ASSERT_TRUE(PlanWords("   # only a comment", words));
    EXPECT_TRUE(words.empty());
}

}  // namespace
}  // namespace fw

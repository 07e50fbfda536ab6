// A stop at every stage of a send ends the run within a second (the final
// request: within a second of its end), says truly where it came, keeps the
// record of a firmware that was stored, and leaves the serial port as it was
// found, also after a second stop (Linux).
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <memory>

#include "support/sample_images.h"
#include "support/serial_peer_process_posix.h"
#include "unit/cli/child_process_posix.h"

namespace fw {
namespace {

using namespace test;
using Clock = std::chrono::steady_clock;

struct StopCase {
    const char* name;
    bool serial;
    const char* config;
    std::vector<std::string> options;
    const char* stopWhen;  // the stop comes once the simulated scanner's record (or with
                           // `whenSaid`, the program's standard error) holds this
    int stopAfterMs;       // ... and this much later
    bool second;           // a second stop 1 ms after the first
    const char* stage;     // what the stop line says
    bool stored;           // the firmware was stored: the history keeps it
    const char* waitsFor;  // the stop waits until the record holds this (the final request), or null
    bool whenSaid = false;
};

class StopStages : public ::testing::TestWithParam<StopCase> {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("fwstopstage_" + std::to_string(getpid()) + "_" + GetParam().name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        peer_.reset();
        fs::remove_all(dir_);
    }

    // The serial peer on a pseudo-terminal at `link`; its record in `record`.
    void StartPeer(const fs::path& config, const fs::path& link, const fs::path& record) {
        peer_ = std::make_unique<test::SerialPeerProcess>(link, record, config);
    }

    fs::path dir_;
    std::unique_ptr<test::SerialPeerProcess> peer_;
};

TEST_P(StopStages, EndsAtOnceSaysWhereAndKeepsTheRecord) {
    const StopCase& c = GetParam();
    const fs::path cli = BuildFolder() / "fwload-cli";
    const fs::path record = dir_ / "rec", history = dir_ / "history.jsonl", config = dir_ / "scanner.conf";
    WriteText(config, c.config);
    // A kind 4 image for the serial link; a kind 5 image of a few KiB (the default
    // simulated scanner's family).
    WriteText(dir_ / "image.mot", c.serial ? Kind4Text() : Kind5Text("1.23", 2048));
    std::vector<std::string> args = {cli.string(), "send", (dir_ / "image.mot").string(), "--history",
                                     history.string()};
    int watcher = -1;
    Line before{};
    if (c.serial) {
        const fs::path link = dir_ / "tty";
        StartPeer(config, link, record);
        watcher = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(watcher, 0);
        before = LineOf(watcher);
        args.insert(args.end(), {"--serial", link.string()});
    } else {
        args.insert(args.end(), {"--scsi", "--simulate", config.string(), "--record", record.string()});
    }
    args.insert(args.end(), c.options.begin(), c.options.end());

    // At the question the input is a terminal; elsewhere --yes answers it.
    int terminal = -1, typist = -1;
    ChildSetup setup;
    if (std::find(c.options.begin(), c.options.end(), "--yes") == c.options.end()) {
        ASSERT_EQ(openpty(&typist, &terminal, nullptr, nullptr, nullptr), 0);
        setup.input = terminal;
    }
    const pid_t child = Start(args, setup, dir_);
    const fs::path watched = c.whenSaid ? fs::path(dir_.string() + ".err") : record / "record.txt";
    ASSERT_TRUE(WaitForText(watched, c.stopWhen, 20000)) << ReadAll(watched);
    std::this_thread::sleep_for(std::chrono::milliseconds(c.stopAfterMs));
    const auto stop = Clock::now();
    kill(child, SIGINT);
    if (c.second) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(child, SIGINT);
    }
    auto waited = stop;
    if (c.waitsFor) {
        ASSERT_TRUE(WaitForText(record / "record.txt", c.waitsFor, 20000));
        waited = Clock::now();
    }
    const Ran ran = Wait(child, dir_);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - waited).count();
    ASSERT_FALSE(ran.timedOut) << ran.err;
    RecordProperty("stopLatencyMs", std::to_string(took));
    std::printf("[ stop     ] %s: ended %lld ms after the stop%s\n", c.name, static_cast<long long>(took),
                c.waitsFor ? " (counted from the end of the final request)" : "");
    EXPECT_LE(took, 1000) << ran.err;
    EXPECT_EQ(ran.status, 130) << ran.err;
    if (!c.second) {
        EXPECT_NE(ran.err.find(std::string("stopped by SIGINT ") + c.stage), std::string::npos) << ran.err;
    }
    if (c.waitsFor) {
        EXPECT_NE(ran.err.find("stopping after the scanner has stored the firmware"), std::string::npos) << ran.err;
    }

    const std::string lines = ReadAll(history);
    EXPECT_EQ(lines.find("\"stored\":true") != std::string::npos, c.stored) << lines;
    if (c.serial) {
        int exclusive = 0;
        ASSERT_EQ(ioctl(watcher, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0);
        EXPECT_TRUE(LineOf(watcher) == before) << "the port's line settings were not put back";
        close(watcher);
    }
    if (terminal >= 0) {
        close(terminal);
        close(typist);
    }
}

const StopCase kCases[] = {
    {"discovery", false, "on inquiry -> hang\n", {"--yes"}, "support info", 800, false,
     "while talking to the scanner over SCSI: finding it (nothing was written)", false, nullptr},
    {"ready_wait", false, "on tur -> check=02/04/01\n", {"--yes", "--wait-ready", "60"}, "TEST_UNIT_READY", 1200,
     false, "while talking to the scanner over SCSI: waiting for it to become ready (nothing was written)", false,
     nullptr},
    {"question", false, "", {}, "[y/N]", 300, false, "at the question (nothing was written)", false, nullptr, true},
    {"blocks", false, "on write_buffer -> delay=300\n", {"--yes"}, "WRITE_BUFFER", 500, false,
     "while talking to the scanner over SCSI: sending the firmware (the scanner did not store it)", false, nullptr},
    {"final_request", false, "commit_delay_ms = 2500\n", {"--yes"}, "offset=0x06E000", 300, false,
     "after the scanner had stored the firmware (the final request was waited for)", true,
     "stored scsi firmware"},
    // The final request is waited for through the stop, and then fails: not stored.
    {"final_request_fails", false, "on commit -> delay=800 check=04/44/00\n", {"--yes"}, "offset=0x06E000", 300,
     false, "while the scanner was to store the firmware (the final request was waited for, and it failed: not stored)",
     false, nullptr},
    {"after_download_wait", false, "on tur times=2-100000 -> check=02/04/01\n", {"--yes"}, "stored scsi firmware",
     1500, false,
     "while talking to the scanner over SCSI: waiting for it to answer after the download (the firmware was stored)",
     true, nullptr},
    {"after_download_wait_second_stop", false, "on tur times=2-100000 -> check=02/04/01\n", {"--yes"},
     "stored scsi firmware", 1500, true, "", true, nullptr},
    {"serial_busy_poll", true, "on enq -> status=0x20\n", {"--yes"}, "serial enq", 1000, false,
     "while talking to the scanner on", false, nullptr},
    // The end frame was acknowledged, then the poll after it is cut short (the
    // scanner answers the 517th ENQ, that poll, 3 s late): the scanner stores the firmware.
    {"serial_after_end_frame", true, "on enq times=517-100000 -> delay=3000\n", {"--yes"}, "stored serial firmware", 300,
     false, "after the scanner had stored the firmware (the end frame was acknowledged", true, nullptr},
    {"serial_blocks", true, "serial_pacing = yes\n", {"--yes"}, "serial frame", 1000, false,
     "while talking to the scanner on", false, nullptr},
    {"serial_blocks_second_stop", true, "serial_pacing = yes\n", {"--yes"}, "serial frame", 1000, true, "", false,
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Stages, StopStages, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// history on a file that takes seconds to read: a stop ends it within a second,
// with the rows shown so far, and the stop line says whether reading had begun.
struct HistoryStop {
    const char* name;
    int signal;
    int status;
    bool atStart;       // the signal is already waiting when the program starts
    const char* stage;  // after "stopped by SIGNAL "
};

class HistoryStops : public ::testing::TestWithParam<HistoryStop> {};

TEST_P(HistoryStops, EndTheStreamAtOnce) {
    const HistoryStop& c = GetParam();
    const fs::path dir = fs::temp_directory_path() / ("fwstophistory_" + std::to_string(getpid()) + "_" + c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path history = dir / "h.jsonl";
    constexpr int kEntries = 60000;  // about 28 MB
    {
        std::ofstream out(history, std::ios::binary);
        const std::string line = "{\"time\":\"2026-01-31T12:00:00Z\",\"device\":{\"address\":\"0:2\"},"
                                 "\"result\":\"completed\",\"pad\":\"" + std::string(400, 'p') + "\"}\n";
        for (int i = 0; i < kEntries; ++i) out << line;
    }
    ChildSetup setup;
    if (c.atStart) setup.pendingSignal = c.signal;
    const pid_t child = Start({(BuildFolder() / "fwload-cli").string(), "history", "--history", history.string()},
                              setup, dir);
    // Once rows come out the stream is under way, however long the program took to start.
    if (!c.atStart) {
        ASSERT_TRUE(WaitForText(dir.string() + ".out", "completed", 20000));
    }
    const auto stop = Clock::now();
    if (!c.atStart) kill(child, c.signal);
    const Ran ran = Wait(child, dir);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stop).count();
    ASSERT_FALSE(ran.timedOut) << ran.err;
    std::printf("[ stop     ] history %s: ended %lld ms after %s\n", c.name, static_cast<long long>(took),
                c.atStart ? "it was started" : "the stop");
    if (!c.atStart) {
        EXPECT_LE(took, 1000) << ran.err;
    }
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_NE(ran.err.find(std::string("stopped by ") + (c.signal == SIGINT ? "SIGINT " : "SIGTERM ") + c.stage +
                           " " + history.string()),
              std::string::npos)
        << ran.err;
    const auto rows = std::count(ran.out.begin(), ran.out.end(), '\n');
    EXPECT_LT(rows, kEntries) << "the whole file was read";
    if (c.atStart) {
        EXPECT_EQ(rows, 0);
    }
    fs::remove_all(dir);
}

const HistoryStop kHistoryStops[] = {
    {"sigint_while_reading", SIGINT, 130, false, "while reading"},
    {"sigterm_while_reading", SIGTERM, 143, false, "while reading"},
    {"sigterm_before_reading", SIGTERM, 143, true, "before reading"},
};

INSTANTIATE_TEST_SUITE_P(History, HistoryStops, ::testing::ValuesIn(kHistoryStops),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace fw

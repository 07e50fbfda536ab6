// A device another run holds is asked nothing, one that never answers fails alone, a port is held for the whole run (all platforms).
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <streambuf>
#include <thread>

#include "cli/exit_codes.h"
#include "cli_fixture.h"
#include "core/device_lock.h"
#include "scsi/scanner_lock.h"
#include "serial/port_lock.h"

namespace fw {
namespace {

// Runs whole command lines inside the test process and judges them by exit code, messages and the
// record of what was asked of the devices. Most tests write a simulation config and a firmware
// file, then call Cli with both; this text is the config with three scanners that several of them
// start from. One test replaces the ASPI loader instead, to give the transport a short limit. The
// last one runs two sends at once and uses a blocking input stream to keep the first at its
// question while the second tries the same port.
constexpr const char* kThreeScanners =
    "device = 0:1\n"
    "device = 0:2\n"
    "device = 0:3\n";

// Counts overlapping matches too, since the search resumes one character after the last hit: "aa"
// is found twice in "aaa". Text without the part gives 0.
size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

using HeldDeviceTest = CliTest;

// The test itself holds the lock on 0:2 through `other`, with the same config path that the runs
// get, until Release near the end.
TEST_F(HeldDeviceTest, AHeldScannerIsAskedNothingBySendAboutOrList) {
    const std::string config = Write("three.conf", kThreeScanners);
    DeviceLock other;  // another run holds 0:2
    std::string heldBy;
    ASSERT_TRUE(LockScsiScanner(config, ScsiTarget{0, 2}, "", other, heldBy));
    const std::string mot = Write("k5.mot", Kind5Text());

    // Without --device two free scanners remain beside the held one, so send still cannot choose
    // and ends with kExitSeveralScanners, not kExitBusy.
    const struct {
        const char* name;
        std::vector<std::string> words;
        int code;
    } cases[] = {
        {"send", {"send", mot, "--scsi", "--device", "0:2", "--yes"}, kExitBusy},
        {"send without --device", {"send", mot, "--scsi", "--yes"}, kExitSeveralScanners},
        {"about", {"about", "--scsi", "--device", "0:2"}, kExitBusy},
        {"list", {"list"}, kExitOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases record into the same folder; emptying it first keeps an earlier case's
        // requests out of the counts below.
        std::filesystem::remove_all(Path("rec"));
        std::vector<std::string> words = c.words;
        for (const std::string& word : {std::string("--simulate"), config, std::string("--record"), Path("rec")})
            words.push_back(word);
        const CliRun run = Cli(words);
        EXPECT_EQ(run.code, c.code) << run.err;
        const std::string record = Read("rec/record.txt");
        EXPECT_EQ(CountOf(record, "scsi 0:2"), 0u) << "a held scanner was asked something:\n" << record;
        if (c.code == kExitBusy) {
            EXPECT_TRUE(Contains(run.err, "0:2: the scanner is in use by process ")) << run.err;
        }
        if (std::string(c.name) == "list") {
            EXPECT_TRUE(Contains(run.out, "held: in use by process ")) << run.out;
            // Three scanners less the held one make two INQUIRY entries; a third would mean that
            // 0:2 was asked as well.
            EXPECT_EQ(CountOf(record, "INQUIRY"), 2u) << "the free ones are asked:\n" << record;
        }
    }

    const CliRun json = Cli({"list", "--json", "--simulate", config});
    const auto lines = JsonLines(json.out);
    ASSERT_EQ(lines.size(), 1u) << json.out;
    ASSERT_EQ(lines[0]["devices"].size(), 3u);
    EXPECT_TRUE(lines[0]["devices"][0]["heldBy"].is_null());
    // With position 0, rfind can match only at the very start, so this tests the prefix and leaves
    // open what follows it.
    EXPECT_EQ(lines[0]["devices"][1]["heldBy"].get<std::string>().rfind("process ", 0), 0u) << json.out;

    // The same send that was refused above now succeeds, which shows that the lock alone stood in
    // its way.
    other.Release();
    const CliRun free = Cli({"send", mot, "--scsi", "--device", "0:2", "--simulate", config, "--yes"});
    EXPECT_EQ(free.code, kExitOk) << free.err;
}

TEST_F(HeldDeviceTest, AScannerThatNeverAnswersInquiryFailsAlone) {
    const std::string config = Write("three.conf", std::string(kThreeScanners) + "on inquiry target=3 -> hang\n");
    const std::string mot = Write("k5.mot", Kind5Text());

    // The silent one is not among the devices named: nothing of it is waited for.
    const CliRun one = Cli({"send", mot, "--scsi", "--device", "0:1", "--simulate", config, "--record", Path("rec"),
                            "--yes", "--timeout", "2"});
    EXPECT_EQ(one.code, kExitOk) << one.err;
    EXPECT_EQ(CountOf(Read("rec/record.txt"), "scsi 0:3"), 0u);

    const CliRun several = Cli({"send", mot, "--scsi", "--device", "0:1", "--device", "0:3", "--simulate", config,
                                "--record", Path("rec2"), "--yes", "--timeout", "2"});
    EXPECT_EQ(several.code, kExitSomeFailed) << several.err;
    // The healthy scanner gets its whole firmware although its neighbour in the same run fails.
    EXPECT_EQ(Read("rec2/scsi_0-1_firmware_id0.bin").size(), 458752u) << several.err;
    EXPECT_TRUE(Contains(several.err, "0:3: fwload-cli: the device did not answer INQUIRY in time")) << several.err;

    // list leaves it out and shows the others.
    const CliRun list = Cli({"list", "--simulate", config, "--timeout", "2"});
    EXPECT_EQ(list.code, kExitOk) << list.err;
    // The space after the target ends the match, so a line for 0:10 could not pass for 0:1.
    EXPECT_TRUE(Contains(list.out, "0:1 ")) << list.out;
    EXPECT_FALSE(Contains(list.out, "0:3 ")) << list.out;
}

TEST_F(HeldDeviceTest, ADeviceNamedTwiceInTwoSpellingsIsRefusedAsNamedTwice) {
    const std::string config = Write("three.conf", kThreeScanners);
    const std::string mot = Write("k5.mot", Kind5Text());
    // 0:1 and 0:01 are the same target, so comparing the words as typed would miss the repeat. The
    // message quotes the second spelling.
    const CliRun scsi = Cli({"send", mot, "--scsi", "--device", "0:1", "--device", "0:01", "--simulate", config,
                             "--record", Path("rec"), "--yes"});
    EXPECT_EQ(scsi.code, kExitUsage);
    EXPECT_TRUE(Contains(scsi.err, "0:01 is named twice; nothing was sent")) << scsi.err;
    EXPECT_FALSE(Contains(Read("rec/record.txt"), "scsi 0:")) << "a request went out";

    // A link to a port and the port (where the system makes symbolic links: not under Wine).
    const std::string port = Write("ttyFAKE", "");
    // With an error code create_symlink reports failure instead of throwing, and the link case is
    // skipped where links cannot be made.
    std::error_code noLinks;
    std::filesystem::create_symlink(port, Path("by-id"), noLinks);
    if (!noLinks) {
        const CliRun serial = Cli({"send", Write("k3.mot", Kind4Text()), "--serial", port, "--serial",
                                   Path("by-id"), "--simulate", config, "--yes"});
        EXPECT_EQ(serial.code, kExitUsage);
        EXPECT_TRUE(Contains(serial.err, "is named twice; nothing was sent")) << serial.err;
    }

    // The plan file has to meet the same rule, here with the extra zero in the first number: 00:1
    // repeats 0:1.
    const std::string plan = Write("plan.txt", "scsi 0:1 " + mot + "\nscsi 00:1 " + mot + "\n");
    const CliRun planned = Cli({"send", "--plan", plan, "--simulate", config, "--yes"});
    EXPECT_EQ(planned.code, kExitUsage);
    EXPECT_TRUE(Contains(planned.err, "00:1 is named a second time")) << planned.err;
}

// A manager whose transport waits at most a minute for one request, with one scanner it knows by type.
class MinuteTransport final : public AspiLoader {
public:
    LoadResult Load(AspiEntryPoints& entry) override {
        entry.getSupportInfo = [] { return 0x0101u; };
        // Every request fails with SS_NO_DEVICE except the type query for target 1. SCSI commands
        // are counted before they fail, so even an unsuccessful one shows. The lambda keeps
        // `this`, so it must not be called once the loader is destroyed.
        entry.sendCommand = [this](void* block) -> uint32_t {
            auto* header = static_cast<SRB_Header*>(block);
            if (header->SRB_Cmd == SC_EXEC_SCSI_CMD) ++*commands;
            uint8_t status = SS_NO_DEVICE;
            if (header->SRB_Cmd == SC_GET_DEV_TYPE && static_cast<SRB_GDEVBlock*>(block)->SRB_Target == 1) {
                static_cast<SRB_GDEVBlock*>(block)->SRB_DeviceType = 6;
                status = SS_COMP;
            }
            header->SRB_Status = status;
            return status;
        };
        entry.longestRequestMs = 60 * 1000;
        return LoadResult::Loaded;
    }
    void Unload() override {}
    // Shared because the run receives the loader as a unique_ptr: the test puts its own counter
    // here and can still read it after the run.
    std::shared_ptr<int> commands = std::make_shared<int>(0);
};

TEST_F(HeldDeviceTest, ACommitLimitTheTransportCannotWaitIsRefusedWithTheLimitNamed) {
    auto commands = std::make_shared<int>(0);
    platform_.makeAspiLoader = [commands] {
        auto loader = std::make_unique<MinuteTransport>();
        loader->commands = commands;
        return loader;
    };
    const std::string mot = Write("k5.mot", Kind5Text());
    const CliRun run = Cli({"send", mot, "--scsi", "--commit-timeout", "120", "--yes"});
    EXPECT_EQ(run.code, kExitUsage) << run.err;
    // The limit named is 55 s, five less than the transport's 60 s, and the 120 s asked for
    // exceeds it.
    EXPECT_TRUE(Contains(run.err, "--commit-timeout 120 s is longer than the SCSI transport can wait for one "
                                  "request (at most 55 s); nothing was sent"))
        << run.err;
    // Type queries are not counted, so looking for scanners is allowed here; only SC_EXEC_SCSI_CMD
    // would raise the number.
    EXPECT_EQ(*commands, 0) << "a command went out";
}

// Standard input on which the answer comes only once the test lets it.
class HeldAnswer final : public std::streambuf {
public:
    // Returns when the run starts reading its answer, or after 30 s, so a run that never asks
    // cannot hang the test.
    void WaitUntilAsked() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30), [this] { return asked_; });
    }
    void Answer() {
        std::lock_guard lock(mutex_);
        answered_ = true;
        changed_.notify_all();
    }

protected:
    // The stream calls this when it has no characters left. The first call reports the question,
    // blocks until Answer or for 30 s, then hands out "y" and a line feed. By the second call gptr
    // is set, so the input ends without another wait. Waiting releases the mutex, which lets
    // Answer take it.
    int_type underflow() override {
        std::unique_lock lock(mutex_);
        if (gptr() != nullptr) return traits_type::eof();  // one line only
        asked_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(30), [this] { return answered_; });
        setg(line_, line_, line_ + 2);
        return traits_type::to_int_type(line_[0]);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Both flags are guarded by mutex_ and serve as wait conditions, so a notification sent before
    // the other thread waits is not lost.
    bool asked_ = false;
    bool answered_ = false;
    char line_[2] = {'y', '\n'};
};

TEST_F(HeldDeviceTest, ASerialPortIsHeldFromTheVersionReadToTheCheckAfterTheQuestionIncluded) {
    const std::string config = Write("serial.conf", "");
    const std::string mot = Write("k4.mot", Kind4Text());
    HeldAnswer answer;
    std::istream typed(&answer);
    // A copy, so the blocking input and the terminal setting apply to the first run only and
    // platform_ stays as it was.
    CliPlatform platform = platform_;
    platform.in = &typed;
    platform.inputTerminal = true;
    int firstCode = -1;
    std::string firstErr;
    // This run has no --yes, so it stops at the question. It writes firstCode and firstErr, which
    // may be read only after the join.
    std::thread first([&] {
        std::ostringstream out, err;
        firstCode = RunCli({"send", mot, "--serial", "COM2", "--simulate", config, "--record", Path("rec1"), "-v"},
                           out, err, true, platform);
        firstErr = err.str();
    });
    answer.WaitUntilAsked();
    // At the question the first run still holds the port: the second is refused and sends nothing.
    const CliRun second = Cli({"send", mot, "--serial", "COM2", "--simulate", config, "--record", Path("rec2"),
                               "--yes"});
    // Must come after the second run has ended; answered earlier, the first run could finish and
    // free the port, and the second would not be refused.
    answer.Answer();
    first.join();
    EXPECT_EQ(second.code, kExitBusy) << second.err;
    EXPECT_TRUE(Contains(second.err, "COM2: the port is in use by ")) << second.err;
    EXPECT_TRUE(Read("rec2/record.txt").find("serial") == std::string::npos) << Read("rec2/record.txt");

    EXPECT_EQ(firstCode, kExitOk) << firstErr;
    // One open and one close: the version read, the download and the check after share them.
    EXPECT_EQ(CountOf(firstErr, "serial: open COM2"), 1u) << firstErr;
    EXPECT_EQ(CountOf(firstErr, "serial: closed"), 1u) << firstErr;
}

}  // namespace
}  // namespace fw

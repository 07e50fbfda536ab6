// A hostile scanner on either link: every fault at every step of a download ends
// honestly, with the right message, nothing sent after it, nothing stored
// unless the whole image went out, and the port or manager let go (all platforms).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "image/identify_image.h"
#include "scsi/scanner_discovery.h"
#include "scsi/scsi_download.h"
#include "scsi/scsi_request.h"
#include "serial/serial_download.h"
#include "sim/aspi_inprocess.h"
#include "sim/serial_inprocess.h"

namespace fw {
namespace {

using Log = std::vector<std::string>;

// What the user would see, in order: cursor changes and "text | caption" of each warning.
class LogHost : public Host {
public:
    void ShowWarning(const char* text, const char* caption, Owner, bool) override {
        log.push_back(std::string(text) + " | " + caption);
    }
    void ShowProgress(int) override {}
    void PumpMessages() override {}
    void SetBusyCursor() override { log.push_back("busy"); }
    void RestoreCursor() override { log.push_back("restore"); }

    // The warnings alone, one a line.
    std::string Warnings() const {
        std::string all;
        for (const std::string& line : log)
            if (line != "busy" && line != "restore") all += (all.empty() ? "" : "\n") + line;
        return all;
    }

    Log log;
};

// The last lines of the simulator's record, to show what the scanner saw.
std::string Tail(const std::vector<std::string>& lines, size_t count = 12) {
    std::string text;
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) text += lines[i] + "\n";
    return text;
}

SimConfig Parse(const std::string& text) {
    std::string error;
    auto parsed = ParseSimConfig(text, error);
    if (!parsed) throw std::runtime_error("configuration: " + error);
    return *parsed;
}

// An image that names its family and unit; its bytes differ from block to
// block, so a block stored at the wrong place shows.
FirmwareImage MarkedImage(const std::string& marks, uint32_t sumAddress) {
    FirmwareImage image;
    image.bytes.resize(kImageSize);
    for (size_t i = 0; i < image.bytes.size(); ++i) image.bytes[i] = static_cast<uint8_t>(i * 13 + (i >> 13));
    std::memcpy(image.bytes.data() + 0x100, marks.data(), marks.size());
    image.highestAddress = kImageSize - 1;
    if (IdentifyImage(image) != 1) throw std::runtime_error("the test image was not recognised");
    image.sumAddress = sumAddress;
    image.loaded = LoadState::Loaded;
    return image;
}

// ---- SCSI -------------------------------------------------------------------

constexpr const char* kBusy = "Scanner is busy. | Source Message";
constexpr const char* kNoSense = "No sense ! | Scanner Message";
constexpr const char* kTransferError = "Image transfer error occured. | Scanner Message";
constexpr const char* kNoAnswer = "Scanner did not answer in time !! | Source Message";
constexpr const char* kBecomingReady = "Scanner is becoming ready. | Scanner Message";

// The last request the scanner sees: the one that failed, or the final request.
enum class Last { ReadyTest, SetWindow, Block, Final };

struct ScsiCell {
    std::string name;
    std::string script;
    int result;
    const char* message;  // null: none
    Last last;
};

Last LastRequest(const ScsiRecordEntry& e) {
    if (e.cdb[0] == kOpTestUnitReady) return Last::ReadyTest;
    if (e.cdb[0] == kOpSetWindow) return Last::SetWindow;
    return e.length == 0 ? Last::Final : Last::Block;
}

// One download as the dialog runs it: DownloadScsi, then ReleaseAspi after a failure.
struct ScsiRun {
    explicit ScsiRun(const std::string& script)
        : config(Parse("completion_delay_ms = 0\ncommit_delay_ms = 0\n" + script)),
          scanner(config, record),
          loader(scanner),
          link(loader, host) {
        link.requestTimeoutMs = 100;
        link.commitTimeoutMs = 100;
        link.abortGraceMs = 50;
        app.image = MarkedImage("JQ-Z4077 UNIT = MECHA-CONTROL VERSION = 1.00", 0x6FFFF);
    }
    ~ScsiRun() { ReleaseAspi(link); }

    int Download() {
        const int result = DownloadScsi(link, app);
        if (result == 0) ReleaseAspi(link);
        return result;
    }

    std::string Warnings() const { return host.Warnings(); }

    SimConfig config;
    SimRecord record;
    ScsiScanner scanner;
    InProcessAspiLoader loader;
    LogHost host;
    ScsiLink link;
    AppState app;
};

std::vector<ScsiCell> ScsiCells() {
    std::vector<ScsiCell> cells;
    const struct {
        const char* name;
        const char* action;
        const char* message;  // the message once the request has failed for good
    } statuses[] = {
        {"BUSY", "status=0x08", kBusy},
        {"RESERVATION CONFLICT", "status=0x18", kNoSense},
        {"TASK SET FULL", "status=0x28", kNoSense},
        {"CHECK CONDITION", "check=0B/80/01", kTransferError},
    };
    for (const auto& s : statuses) {
        const std::string a = s.action;
        const std::string name = s.name;
        cells.push_back({name + " on a block in one pass", "on write_buffer offset=0x4000 times=1 -> " + a, 1,
                         nullptr, Last::Final});
        cells.push_back({name + " on a block in two passes", "on write_buffer offset=0x4000 times=1-2 -> " + a, 1,
                         nullptr, Last::Final});
        cells.push_back({name + " on a block in three passes", "on write_buffer offset=0x4000 times=1-3 -> " + a,
                         0, s.message, Last::Block});
        cells.push_back({name + " on the final request", "on commit -> " + a, 0, s.message, Last::Final});
        cells.push_back({name + " on SET WINDOW", "on set_window -> " + a, 0, s.message, Last::SetWindow});
    }
    cells.push_back({"a block that never completes", "on write_buffer offset=0x4000 -> hang", 0, kNoAnswer,
                     Last::Block});
    cells.push_back({"a final request that never completes", "on commit -> hang", 0, kNoAnswer, Last::Final});
    // The iSCSI face closes its connection; the ASPI manager has none and holds the request.
    cells.push_back({"a block whose link drops", "on write_buffer offset=0x4000 -> drop", 0, kNoAnswer, Last::Block});
    cells.push_back({"a SET WINDOW that never completes", "on set_window -> hang", 0, kNoAnswer, Last::SetWindow});
    cells.push_back({"a ready test that never completes", "on tur -> hang", 0, kNoAnswer, Last::ReadyTest});
    cells.push_back({"not ready for ever", "on tur -> check=02/04/01", 0, kBecomingReady, Last::ReadyTest});
    cells.push_back({"busy for ever", "on tur -> busy", 0, kBusy, Last::ReadyTest});
    return cells;
}

TEST(ScsiFaultMatrix, EveryFaultEndsHonestly) {
    for (const ScsiCell& cell : ScsiCells()) {
        SCOPED_TRACE(cell.name);
        ScsiRun run(cell.script);
        EXPECT_EQ(run.Download(), cell.result);
        EXPECT_EQ(run.Warnings(), cell.message ? cell.message : "");

        const auto entries = run.record.Scsi();
        ASSERT_FALSE(entries.empty());
        // Nothing went to the scanner after the request that failed.
        EXPECT_EQ(LastRequest(entries.back()), cell.last) << "last request: " << int(entries.back().cdb[0]);
        const auto stored = run.record.ScsiStored();
        if (cell.result == 1) {
            ASSERT_EQ(stored.count(0), 1u);
            const std::vector<uint8_t> sent(run.app.image.bytes.begin(), run.app.image.bytes.begin() + 0x70000);
            EXPECT_TRUE(stored.at(0) == sent) << "the stored firmware differs from the image";
        } else {
            EXPECT_TRUE(stored.empty()) << "firmware stored after a failed download";
            // The dialog releases the manager after a failure; nothing holds it.
            EXPECT_FALSE(run.loader.IsLoaded());
        }
        EXPECT_EQ(run.app.countdown.active, 0);
    }
}

TEST(ScsiFaultMatrix, ABlockThatFailsIsSentAgainOnlyFromTheNextPass) {
    // A failed pass starts again from offset 0 and no block of a failed pass
    // follows the one that failed.
    ScsiRun run("on write_buffer offset=0x4000 times=1-2 -> status=0x08");
    ASSERT_EQ(run.Download(), 1);
    std::vector<uint32_t> offsets;
    for (const ScsiRecordEntry& e : run.record.Scsi())
        if (e.cdb[0] == kOpWriteBuffer && e.length != 0) offsets.push_back(e.offset);
    ASSERT_EQ(offsets.size(), 3u + 3u + 56u);
    EXPECT_EQ(std::vector<uint32_t>(offsets.begin(), offsets.begin() + 7),
              (std::vector<uint32_t>{0, 0x2000, 0x4000, 0, 0x2000, 0x4000, 0}));
}

// An aborted request that the manager completes only after the grace time: its
// block is never reused and the manager stays loaded until it has let go.
TEST(ScsiAbort, ABlockTheManagerStillHoldsIsNeitherReusedNorIsTheManagerReleased) {
    ScsiRun run("abort_delay_ms = 300\non commit times=1 -> hang");
    EXPECT_EQ(run.Download(), 0);
    EXPECT_EQ(run.Warnings(), kNoAnswer);
    EXPECT_TRUE(RequestOutstanding(run.link));
    ASSERT_EQ(run.link.setAside.size(), 1u);
    const SRB_ExecSCSICmd* held = &run.link.setAside.front()->srb;
    EXPECT_NE(held, &run.link.Block10());
    // The dialog released the manager after the failure: it stayed loaded.
    EXPECT_TRUE(run.loader.IsLoaded());
    EXPECT_TRUE(run.loader.Kept());
    EXPECT_NE(run.loader.Manager(), nullptr);

    // The link carries on with fresh blocks while the late completion lands.
    run.host.log.clear();
    ASSERT_EQ(FindScanner(run.link, Owner::MainDialog), 1);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(SetWindow(run.link, 0), 0);
        EXPECT_EQ(TestUnitReady(run.link, 0), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(RequestOutstanding(run.link)) << "the manager never completed the aborted request";
    EXPECT_TRUE(run.link.setAside.empty());
    EXPECT_EQ(run.host.Warnings(), "");
}

// ---- Serial -------------------------------------------------------------------

constexpr const char* kNoScanner = "No Scanner !";
constexpr const char* kStartFailed = "Sending Start code failed !";
constexpr const char* kDataFailed = "Sending Intermediate code failed !";
constexpr const char* kEndFailed = "Sending End code failed !";

// Where in the download the fault strikes: the ENQ and the frame that the
// scanner sees there (counted from 1), and the message that failure brings.
struct Place {
    const char* name;
    int enq;
    int frame;  // 0: no frame (the first poll)
    const char* message;
};

constexpr Place kPlaces[] = {
    {"the first poll", 1, 0, kNoScanner},
    {"the start frame", 2, 1, kStartFailed},
    {"a middle data frame", 258, 257, kDataFailed},
    {"the last data frame", 514, 513, kDataFailed},
    {"the end frame", 515, 514, kEndFailed},
};

struct Fault {
    const char* name;
    bool onFrame;           // the frame is answered wrongly
    const char* action;     // for ENQ faults, from the place's ENQ on for ever unless `once`
    const char* firstPoll;  // for frame faults, what the first poll gets instead (null: no cell there)
    bool once;
    bool completes;         // the download still succeeds
};

constexpr Fault kFaults[] = {
    {"NAK", true, "ack=0x15", nullptr, true, false},
    {"no ACK", true, "silent", nullptr, true, false},
    {"reply without STX", false, "nostx", nullptr, true, false},
    {"silence", false, "silent", nullptr, false, false},
    {"busy for ever", false, "status=0x20", nullptr, false, false},
    // The peer closes its end of the line instead of answering.
    {"a vanished peer", true, "silent exit", "silent exit", true, false},
    // One reply comes after the read time: it is dropped and the next ENQ's
    // reply is read in step.
    {"a late reply", false, "delay=30", nullptr, true, true},
};

struct SerialRun {
    explicit SerialRun(const std::string& script)
        : config(Parse(script)),
          scanner(config, record),
          port(scanner, InProcessSerialOptions{false, 20}) {
        link.port = &port;
        link.host = &host;
        link.ackWaitMs = 60;
        link.replyRestWaitMs = 60;
        link.busyLimitMs = 80;
    }

    size_t Count(SerialRecordEntry::Kind kind) const {
        size_t n = 0;
        for (const SerialRecordEntry& e : record.Serial()) n += e.kind == kind ? e.repeats : 0;
        return n;
    }

    SimConfig config;
    SimRecord record;
    SerialScanner scanner;
    InProcessSerialPort port;
    LogHost host;
    SerialLink link;
};

TEST(SerialFaultMatrix, EveryFaultAtEveryStepEndsHonestly) {
    const FirmwareImage image = MarkedImage("JQ-ZT962 UNIT = NUMBERING     VERSION = 2.01", 0x1FFFF);
    const std::vector<uint8_t> whole(image.bytes.begin(), image.bytes.begin() + kSerialDownloadSize);
    for (const Fault& fault : kFaults) {
        for (const Place& place : kPlaces) {
            if (fault.onFrame && place.frame == 0 && !fault.firstPoll) continue;
            SCOPED_TRACE(std::string(fault.name) + " at " + place.name);
            std::string script;
            if (fault.onFrame && place.frame == 0) {
                script = std::string("on enq times=1 -> ") + fault.firstPoll;
            } else if (fault.onFrame) {
                script = "on frame cmd=0x60 times=" + std::to_string(place.frame) + " -> " + fault.action;
            } else {
                const std::string times = fault.once ? std::to_string(place.enq)
                                                     : std::to_string(place.enq) + "-4000000000";
                script = "on enq times=" + times + " -> " + fault.action;
            }
            SerialRun run(script);
            const auto start = std::chrono::steady_clock::now();
            const int result = SerialDownload(run.link, image, "COM1");
            const auto took = std::chrono::steady_clock::now() - start;

            EXPECT_FALSE(run.port.IsOpen());
            EXPECT_EQ(run.port.OpenCount(), 1);
            // Bounded: every wait of this run is a fraction of a second.
            EXPECT_LT(took, std::chrono::seconds(10));
            const auto stored = run.record.SerialStored();
            if (fault.completes) {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(run.host.log, (Log{"busy", "restore"}));
                ASSERT_EQ(stored.count(2), 1u);
                EXPECT_TRUE(stored.at(2) == whole) << "the stored firmware differs from the image";
                EXPECT_EQ(run.Count(SerialRecordEntry::Kind::Frame), 514u);
                continue;
            }
            EXPECT_EQ(result, 0);
            EXPECT_EQ(run.host.log,
                      (Log{"busy", "restore", std::string(place.message) + " | Serial Communication Error"}));
            // No frame after the one that failed (none at all after the first poll).
            EXPECT_EQ(run.Count(SerialRecordEntry::Kind::Frame), static_cast<size_t>(place.frame));
            // Nothing stored unless the end frame was acknowledged and the
            // scanner said so only too late to be heard.
            if (place.frame != 514) {
                EXPECT_TRUE(stored.empty()) << "firmware stored after a failed download";
            }
        }
    }
}

// The late reply from the last data frame's poll on: every reply misses its
// read time. The download fails before the end frame, and nothing is stored;
// a single late reply there is dropped and the download completes.
TEST(SerialFaultMatrix, LateRepliesAtTheLastDataFrameFailHonestlyOrComplete) {
    const FirmwareImage image = MarkedImage("JQ-ZT962 UNIT = NUMBERING     VERSION = 2.01", 0x1FFFF);
    const struct {
        const char* times;
        int result;
        size_t frames;
        size_t stored;
    } cases[] = {
        {"514-4000000000", 0, 513, 0},
        {"514", 1, 514, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.times);
        SerialRun run(std::string("on enq times=") + c.times + " -> delay=30");
        EXPECT_EQ(SerialDownload(run.link, image, "COM1"), c.result) << Tail(run.record.Lines());
        EXPECT_EQ(run.Count(SerialRecordEntry::Kind::Frame), c.frames);
        EXPECT_EQ(run.record.SerialStored().size(), c.stored);
        EXPECT_EQ(run.Count(SerialRecordEntry::Kind::Stray), 0u) << "a reply byte was taken for something else";
        if (c.result == 0) {
            EXPECT_EQ(run.host.log.back(), std::string(kDataFailed) + " | Serial Communication Error");
        }
    }
}

}  // namespace
}  // namespace fw

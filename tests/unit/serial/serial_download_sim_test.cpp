// Transfer File over the serial link against the simulated scanner in this process: what the scanner stores (all platforms).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_scanner.h"
#include "image/identify_image.h"
#include "serial/serial_download.h"
#include "serial/serial_link.h"
#include "sim/serial_inprocess.h"
#include "support/recording_host.h"

namespace fw {
namespace {

using test::EventLog;

constexpr const char* kNoScanner = "warn No Scanner ! | Serial Communication Error";
constexpr const char* kDataFailed = "warn Sending Intermediate code failed ! | Serial Communication Error";

// A family-2 numbering-unit image (kind 3, unit 2) whose bytes differ from
// block to block, so a block stored at the wrong offset shows. Bytes past the
// first 0x20000 hold a value of their own: none of them may go out.
FirmwareImage NumberingImage() {
    FirmwareImage image;
    image.bytes.resize(kImageSize);
    for (size_t i = 0; i < kSerialDownloadSize; ++i) image.bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    std::fill(image.bytes.begin() + kSerialDownloadSize, image.bytes.end(), 0x11);
    const std::string marks = "JQ-ZT962 UNIT = NUMBERING     VERSION = 2.01";
    std::copy(marks.begin(), marks.end(), image.bytes.begin() + 0x40);
    image.highestAddress = kImageSize - 1;
    if (IdentifyImage(image) != 1) throw std::runtime_error("the test image was not recognised");
    image.sumAddress = 0x1FFFF;
    image.loaded = LoadState::Loaded;
    return image;
}

// One scanner from a configuration text behind an in-process port, and the
// link the download runs on, its waits shortened.
class SerialDownloadSim : public ::testing::Test {
protected:
    void Start(const std::string& configText, int portTimeoutMs = 500) {
        port.reset();
        scanner.reset();
        std::string error;
        auto parsed = ParseSimConfig(configText, error);
        ASSERT_TRUE(parsed) << error;
        config = *parsed;
        record = std::make_unique<SimRecord>();
        scanner = std::make_unique<SerialScanner>(config, *record);
        port = std::make_unique<InProcessSerialPort>(*scanner, InProcessSerialOptions{false, portTimeoutMs});
        link.port = port.get();
        link.host = &host;
        link.ackWaitMs = 200;
        link.replyRestWaitMs = 200;
    }

    int Download() { return SerialDownload(link, image, "COM1"); }

    size_t Count(SerialRecordEntry::Kind kind) const {
        const auto entries = record->Serial();
        size_t n = 0;
        for (const SerialRecordEntry& e : entries) n += e.kind == kind ? e.repeats : 0;
        return n;
    }

    std::vector<uint8_t> Sent() const {
        return {image.bytes.begin(), image.bytes.begin() + kSerialDownloadSize};
    }

    FirmwareImage image = NumberingImage();
    SimConfig config;
    std::unique_ptr<SimRecord> record;
    std::unique_ptr<SerialScanner> scanner;
    std::unique_ptr<InProcessSerialPort> port;
    test::RecordingHost host;
    EventLog& log = host.log;
    SerialLink link;
};

TEST_F(SerialDownloadSim, NumberingImageIsStoredWholeInUnitTwo) {
    ASSERT_EQ(image.kind, 3);
    ASSERT_EQ(image.targetUnit, 2);
    Start("");

    ASSERT_EQ(Download(), 1);
    EXPECT_EQ(log, (EventLog{"busy", "restore"}));
    EXPECT_FALSE(port->IsOpen());
    EXPECT_EQ(port->OpenedName(), "COM1");

    const auto stored = record->SerialStored();
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_EQ(stored.count(2), 1u);
    ASSERT_EQ(stored.at(2).size(), kSerialDownloadSize);
    EXPECT_TRUE(stored.at(2) == Sent()) << "the stored firmware differs from the image";

    // Start, 512 data frames and end, every one well formed and acknowledged;
    // one poll after opening and one after each frame.
    EXPECT_EQ(Count(SerialRecordEntry::Kind::Frame), 514u);
    EXPECT_EQ(Count(SerialRecordEntry::Kind::Enq), 515u);
    EXPECT_EQ(Count(SerialRecordEntry::Kind::Stray), 0u);
    for (const SerialRecordEntry& e : record->Serial()) {
        EXPECT_TRUE(e.valid);
        if (e.kind == SerialRecordEntry::Kind::Frame) {
            EXPECT_EQ(e.answer, std::vector<uint8_t>{0x06});
        }
    }
    ASSERT_EQ(host.progress.size(), 512u);
    EXPECT_EQ(host.progress.front(), 1);
    EXPECT_EQ(host.progress.back(), 100);
}

TEST_F(SerialDownloadSim, BusyPollsAreWaitedOutAndNotCountedAsFailures) {
    // The first poll after opening, one after the start frame and one in the
    // middle of the data answer "still working" before "done".
    Start(R"(on enq times=1-2 -> status=0x20
             on enq times=4 -> status=0x80
             on enq times=300-302 -> status=0x20)");

    ASSERT_EQ(Download(), 1);
    EXPECT_EQ(log, (EventLog{"busy", "restore"}));
    EXPECT_EQ(link.failedPolls, 0);
    EXPECT_EQ(Count(SerialRecordEntry::Kind::Enq), 515u + 6u);
    const auto stored = record->SerialStored();
    ASSERT_EQ(stored.count(2), 1u);
    EXPECT_TRUE(stored.at(2) == Sent());
}

// The scanner answers the first ENQ only after the poll has sent it twice more;
// it answers in order, so three replies arrive back to back on a paced line.
// The first is taken, the other two must not be read where the version
// request's acknowledgement belongs. The times keep 100 ms from every limit.
TEST_F(SerialDownloadSim, RepliesToEnqsSentAgainNeverJoinTheNextExchange) {
    Start("serial_pacing = yes\non enq times=1 -> delay=900\n", 200);
    ResetLineSettings(link);
    ASSERT_EQ(OpenSerialPort(link, "COM1"), 1);
    EXPECT_EQ(PollScanner(link), 1);
    EXPECT_EQ(link.failedPolls, 2);
    EXPECT_EQ(Count(SerialRecordEntry::Kind::Enq), 3u);

    const size_t length = BuildVersionRequestFrame(link.frameBuffer);
    ASSERT_TRUE(WriteFrame(link, length));
    EXPECT_EQ(WaitAckAndPoll(link), 1);
    EXPECT_EQ(link.failedPolls, 0);
    EXPECT_EQ(link.replyBuffer[0], kStx);
    EXPECT_EQ(link.replyLength, kFrameOverhead + static_cast<size_t>(link.replyBuffer[4]));
    EXPECT_EQ(Count(SerialRecordEntry::Kind::Stray), 0u);
    CloseSerialPort(link);
}

// A scanner that never stops answering busy ends the download with that cause.
TEST_F(SerialDownloadSim, AScannerBusyForeverEndsWithTheBusyCause) {
    Start("on enq -> status=0x20\n");
    link.busyLimitMs = 100;
    const Outcome outcome = SendSerialImage(link, image, "COM1");
    EXPECT_EQ(outcome.step, Step::Poll);
    EXPECT_EQ(outcome.cause, Cause::Busy);
    EXPECT_GE(link.busyMs, 90);
    EXPECT_EQ(log, (EventLog{"busy", "restore", kNoScanner}));
}

TEST_F(SerialDownloadSim, NakOnTheThirdDataFrameEndsTheDownloadWithoutTheEndFrame) {
    // The start frame is the first download frame the scanner sees.
    Start("on frame cmd=0x60 times=4 -> ack=0x15");

    EXPECT_EQ(Download(), 0);
    EXPECT_EQ(log, (EventLog{"busy", "restore", kDataFailed}));
    EXPECT_FALSE(port->IsOpen());

    const auto entries = record->Serial();
    std::vector<SerialRecordEntry> frames;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(frames),
                 [](const SerialRecordEntry& e) { return e.kind == SerialRecordEntry::Kind::Frame; });
    ASSERT_EQ(frames.size(), 4u);  // start and three data frames; no end frame followed
    EXPECT_EQ(frames.back().bytes.size(), 269u);
    EXPECT_EQ(frames.back().answer, std::vector<uint8_t>{0x15});
    // No ENQ after the refused frame: the poll after the open and the first three frames.
    EXPECT_EQ(Count(SerialRecordEntry::Kind::Enq), 4u);
    EXPECT_TRUE(record->SerialStored().empty());
    EXPECT_EQ(host.progress, (std::vector<int>{1, 1}));
}

struct NoScannerCase {
    const char* name;
    const char* config;
    size_t enqsSeen;  // ENQs that reached the scanner
};

TEST_F(SerialDownloadSim, NoScannerOnTheLineIsToldAfterElevenFailedPolls) {
    const NoScannerCase cases[] = {
        {"scanner silent", "on enq -> silent", 11},
        {"CTS never raised", "serial_cts = no", 0},
    };
    for (const NoScannerCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        Start(c.config, 20);

        EXPECT_EQ(Download(), 0);
        EXPECT_EQ(log, (EventLog{"busy", "restore", kNoScanner}));
        EXPECT_EQ(link.failedPolls, 11);
        EXPECT_EQ(Count(SerialRecordEntry::Kind::Enq), c.enqsSeen);
        EXPECT_EQ(Count(SerialRecordEntry::Kind::Frame), 0u);
        EXPECT_FALSE(port->IsOpen());
        EXPECT_EQ(port->OpenCount(), 1);
    }
}

}  // namespace
}  // namespace fw

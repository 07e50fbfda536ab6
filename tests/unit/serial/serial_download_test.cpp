// Transfer File over the serial link: frames, progress, messages and their order.
#include "serial/serial_download.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_scanner.h"
#include "support/recording_host.h"

namespace fw {
namespace {

using test::Bytes;
using test::EventLog;
using test::ReplyFrame;

// Warnings are logged as "warn text | caption" and compared as whole strings, so spelling, spacing
// and the capital in "Error" all count.
constexpr const char* kOpenError = "warn Serial Open Error | Serial Communication error";
constexpr const char* kNoScanner = "warn No Scanner ! | Serial Communication Error";
// A start frame that cannot be written and one that is not acknowledged differ only in "Startcode"
// against "Start code". Data and end frames use one text for both failures.
constexpr const char* kStartWrite = "warn Sending Startcode failed ! | Serial Communication Error";
constexpr const char* kStartAck = "warn Sending Start code failed ! | Serial Communication Error";
constexpr const char* kData =
    "warn Sending Intermediate code failed ! | Serial Communication Error";
constexpr const char* kEnd = "warn Sending End code failed ! | Serial Communication Error";

// Frame numbers as the scanner sees them: 0 start, 1..512 data, 513 end.
constexpr size_t kStartFrame = 0;
// 0x20000 bytes in frames of 256 make 512 data frames, so the end frame follows at 513.
constexpr size_t kEndFrame = 513;

class SerialDownloadTest : public ::testing::Test {
protected:
    // The short waits keep the cases without an answer quick. The 0xFF fill and unit 2 are values
    // the tests look for in the frames sent.
    SerialDownloadTest() {
        link.port = &scanner;
        link.host = &host;
        link.ackWaitMs = 50;
        link.replyRestWaitMs = 50;
        image.bytes.assign(kImageSize, 0xFF);
        image.targetUnit = 2;
    }

    int Download() { return SerialDownload(link, image, "COM2"); }

    test::RecordingHost host;
    // Host and scanner write to this one log, which is what lets a test check a warning against
    // "close". It must stay declared after host and before scanner, since members are initialised
    // in that order.
    EventLog& log = host.log;
    test::FakeScanner scanner{log};
    SerialLink link;
    FirmwareImage image;
};

TEST_F(SerialDownloadTest, SendsTheFirst0x20000BytesInFramesOf256WithProgress) {
    // Only the first 0x8000 bytes were loaded; the rest keeps the fill value.
    // Bytes past 0x1FFFF must not go out.
    for (size_t i = 0; i < 0x8000; ++i) image.bytes[i] = static_cast<uint8_t>(i ^ (i >> 8));
    for (size_t i = kSerialDownloadSize; i < kImageSize; ++i) image.bytes[i] = 0x11;

    EXPECT_EQ(Download(), 1);
    EXPECT_EQ(scanner.openedName, "COM2");
    ASSERT_EQ(scanner.frames.size(), 514u);
    uint8_t start[kDownloadStartFrameLength];
    BuildDownloadStartFrame(start, 2);
    EXPECT_EQ(scanner.frames.front(), Bytes(start, start + sizeof start));
    EXPECT_EQ(scanner.frames.back(), scanner.frames.front());

    Bytes sent;
    for (size_t k = 0; k < 512; ++k) {
        const Bytes& f = scanner.frames[1 + k];
        ASSERT_EQ(f.size(), kDownloadDataFrameLength);
        // The offset is stored high byte first: the fifth data frame (k = 4) carries 0x400 as 00
        // 00 04 00.
        const uint32_t offset =
            uint32_t(f[7]) << 24 | uint32_t(f[8]) << 16 | uint32_t(f[9]) << 8 | f[10];
        ASSERT_EQ(offset, k * 256) << k;
        EXPECT_EQ(f[5], 2);
        // The check byte covers bytes 1 to 267, leaving out the first byte and itself; the 256
        // image bytes are 11 to 266.
        EXPECT_EQ(f[268], FrameCheckByte(f.data() + 1, 267)) << k;
        sent.insert(sent.end(), f.begin() + 11, f.begin() + 267);
    }
    EXPECT_EQ(sent, Bytes(image.bytes.begin(), image.bytes.begin() + kSerialDownloadSize));
    EXPECT_EQ(sent[0x8000], 0xFF);

    ASSERT_EQ(host.progress.size(), 512u);
    // The expected values fit 100 * frames / 512 rounded up: 506 frames give 98.8, shown as 99,
    // and 507 give 99.02, shown as 100.
    EXPECT_EQ(host.progress[0], 1);
    EXPECT_EQ(host.progress[255], 50);
    EXPECT_EQ(host.progress[505], 99);
    for (size_t k = 506; k < 512; ++k) EXPECT_EQ(host.progress[k], 100) << k;
    for (size_t k = 1; k < 512; ++k) EXPECT_LE(host.progress[k - 1], host.progress[k]);

    EXPECT_EQ(log, (EventLog{"busy", "close", "restore"}));
    // One poll comes before the start frame, then one after each of the 514 acknowledged frames.
    EXPECT_EQ(scanner.enqs, 1 + 514);
}

TEST_F(SerialDownloadTest, PortThatCannotBeOpenedShowsItsMessageBeforeTheCursorComesBack) {
    scanner.openFails = true;
    EXPECT_EQ(Download(), 0);
    // No "close" is logged, because the port never opened.
    EXPECT_EQ(log, (EventLog{"busy", kOpenError, "restore"}));
    EXPECT_TRUE(scanner.frames.empty());
    EXPECT_EQ(scanner.enqs, 0);
}

// The dialog asks for the port before opening it; one another program holds is busy.
TEST_F(SerialDownloadTest, APortHeldElsewhereIsBusyAndNeverOpened) {
    std::string asked;
    link.claimPort = [&asked](const char* portName) {
        asked = portName;
        return false;
    };
    EXPECT_EQ(Download(), 0);
    EXPECT_EQ(asked, "COM2");
    EXPECT_EQ(log, (EventLog{"busy", "warn Scanner is busy. | Serial Communication Error", "restore"}));
    EXPECT_TRUE(scanner.openedName.empty());
    EXPECT_EQ(scanner.enqs, 0);
}

TEST_F(SerialDownloadTest, NoScannerClosesAndRestoresBeforeTheMessage) {
    scanner.defaultReply.clear();
    EXPECT_EQ(Download(), 0);
    EXPECT_EQ(log, (EventLog{"busy", "close", "restore", kNoScanner}));
    // Eleven silent attempts end a poll, and no frame goes out without a successful first poll.
    EXPECT_EQ(scanner.enqs, 11);
    EXPECT_TRUE(scanner.frames.empty());
}

TEST_F(SerialDownloadTest, FrameNotAcknowledgedEndsTheDownloadWithItsMessage) {
    // The refused frame has reached the scanner, so it counts in framesSent, but progress moves
    // only after a data frame is acknowledged: refusing frame 3 leaves 4 frames sent and 2
    // progress calls.
    const struct {
        size_t frame;
        int answer;  // byte instead of ACK; -1 none at all
        const char* message;
        size_t framesSent;
        size_t progressShown;
    } cases[] = {
        {kStartFrame, 0x15, kStartAck, 1, 0},
        {kStartFrame, -1, kStartAck, 1, 0},
        {3, 0x15, kData, 4, 2},  // the third data frame
        {512, 0x00, kData, 513, 511},
        {kEndFrame, 0x15, kEnd, 514, 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        test::RecordingHost recorder;
        EventLog& events = recorder.log;
        test::FakeScanner peer(events);
        peer.answerToFrame[c.frame] = c.answer;
        link.port = &peer;
        link.host = &recorder;
        EXPECT_EQ(Download(), 0);
        EXPECT_EQ(events, (EventLog{"busy", "close", "restore", c.message}));
        EXPECT_EQ(peer.frames.size(), c.framesSent);
        EXPECT_EQ(recorder.progress.size(), c.progressShown);
        if (c.frame == 3) {
            EXPECT_EQ(recorder.progress.back(), 1);
        }
    }
}

TEST_F(SerialDownloadTest, AcknowledgedFrameWithAnotherStatusFails) {
    // One entry answers each ENQ: the first poll, the start frame, then two for the first data
    // frame. There 0x20 means busy and only brings another ENQ; 0x41 then fails the frame although
    // its ACK came.
    scanner.replies = {
        {ReplyFrame(0x00)}, {ReplyFrame(0x00)}, {ReplyFrame(0x20)}, {ReplyFrame(0x41)}};
    EXPECT_EQ(Download(), 0);
    EXPECT_EQ(log, (EventLog{"busy", "close", "restore", kData}));
    EXPECT_EQ(scanner.frames.size(), 2u);
}

TEST_F(SerialDownloadTest, FailedWriteIsShownAndTheFrameWrittenAgain) {
    // Writes are counted from 0 and include the failed ones, so 5 is the first try of the fifth
    // data frame and 6 its rewrite. Hence 514 frames arrive from 516 writes.
    scanner.failWrites = {5, 6};  // the fifth data frame fails twice, then goes out
    EXPECT_EQ(Download(), 1);
    EXPECT_EQ(log, (EventLog{"busy", kData, kData, "close", "restore"}));
    EXPECT_EQ(scanner.frames.size(), 514u);
    EXPECT_EQ(scanner.frameWrites, 516u);
    EXPECT_EQ(scanner.frames[5][9], 0x04);  // offset 0x400, the fifth data frame
    EXPECT_EQ(host.progress.size(), 512u);
}

TEST_F(SerialDownloadTest, AFrameWhoseWriteKeepsFailingIsGivenUpAfterThreeRewrites) {
    // For firstWrite 101 the start frame and 100 data frames have gone out, which gives framesSent
    // 101.
    const struct {
        size_t firstWrite;
        const char* message;
        size_t framesSent;
    } cases[] = {
        {0, kStartWrite, 0},
        {1 + 100, kData, 101},
        {kEndFrame, kEnd, 513},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        test::RecordingHost recorder;
        EventLog& events = recorder.log;
        test::FakeScanner peer(events);
        // Ten failing writes are more than the four tries a frame gets, so a fifth try would fail
        // too and show up in frameWrites.
        for (size_t i = 0; i < 10; ++i) peer.failWrites.insert(c.firstWrite + i);
        link.port = &peer;
        link.host = &recorder;
        EXPECT_EQ(Download(), 0);
        // The first three failures are shown while the port is open, each followed by a rewrite.
        // The fourth ends the download, and its message waits until the port is closed and the
        // cursor restored.
        EXPECT_EQ(events, (EventLog{"busy", c.message, c.message, c.message, "close", "restore",
                                    c.message}));
        EXPECT_EQ(peer.frameWrites, c.framesSent + 4);
        EXPECT_EQ(peer.frames.size(), c.framesSent);
    }
}

TEST_F(SerialDownloadTest, ImageWithoutItsBytesIsRefusedBeforeThePortIsTouched) {
    image.Release();
    EXPECT_EQ(Download(), 0);
    // The log holds no "busy" either: the image is checked before the cursor changes.
    EXPECT_EQ(log, (EventLog{"warn Not Open File ! | Serial Communication Error"}));
    EXPECT_TRUE(scanner.openedName.empty());
}

}  // namespace
}  // namespace fw

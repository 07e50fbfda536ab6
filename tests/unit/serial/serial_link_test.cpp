// Opening the port, polling the scanner and waiting for acknowledgements.
#include "serial/serial_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <vector>

#include "fake_scanner.h"
#include "support/recording_host.h"

namespace fw {
namespace {

using test::Bytes;
using test::ReplyFrame;

class SerialLinkTest : public ::testing::Test {
protected:
    SerialLinkTest() {
        link.port = &scanner;
        link.host = &host;
        link.ackWaitMs = 50;
        link.replyRestWaitMs = 50;
        ResetLineSettings(link);
        EXPECT_EQ(OpenSerialPort(link, "COM1"), 1);
    }

    test::RecordingHost host;
    test::EventLog& log = host.log;
    test::FakeScanner scanner{log};
    SerialLink link;
};

TEST(SerialPortOpen, AFailedOpenLeavesThePortClosedAndCloseDoesNothing) {
    test::EventLog log;
    test::FakeScanner scanner(log);
    scanner.openFails = true;
    SerialLink link;
    link.port = &scanner;
    ResetLineSettings(link);
    EXPECT_EQ(OpenSerialPort(link, "COM2"), 0);
    EXPECT_FALSE(link.open);
    EXPECT_STREQ(link.portName, "COM2");
    CloseSerialPort(link);
    EXPECT_TRUE(log.empty());
}

TEST(SerialPortOpen, PortNameKeepsSevenCharactersButTheWholeNameIsOpened) {
    test::EventLog log;
    test::FakeScanner scanner(log);
    SerialLink link;
    link.port = &scanner;
    ResetLineSettings(link);
    ASSERT_EQ(OpenSerialPort(link, "/dev/ttyUSB0"), 1);
    EXPECT_STREQ(link.portName, "/dev/tt");
    EXPECT_EQ(scanner.openedName, "/dev/ttyUSB0");
    CloseSerialPort(link);
    CloseSerialPort(link);
    EXPECT_EQ(log, test::EventLog{"close"});
}

// Polls that end with a reply: which ENQ's reply is kept, and what counts as a failed poll.
TEST_F(SerialLinkTest, APollKeepsTheReplyToItsLastEnq) {
    const struct {
        const char* name;
        std::deque<std::vector<Bytes>> replies;  // to each ENQ in turn
        int readsFindingNothing;
        int failedPolls;
        Bytes reply;
    } cases[] = {
        // Busy is answered by asking again, without counting a failure.
        {"busy 0x20, then done", {{ReplyFrame(kStatusBusy20)}, {ReplyFrame(0x00, {0xAB})}}, 0, 0,
         ReplyFrame(0x00, {0xAB})},
        {"busy 0x80, then done", {{ReplyFrame(kStatusBusy80)}, {ReplyFrame(0x00, {0xAB})}}, 0, 0,
         ReplyFrame(0x00, {0xAB})},
        // The first reply is not there when the head is read, but arrives
        // before the next ENQ: it must not be taken for the second ENQ's reply,
        // nor stay behind to be read where the next acknowledgement belongs.
        {"a reply that comes too late", {{ReplyFrame(0x00, {0x01})}, {ReplyFrame(0x00, {0x02})}}, 1, 1,
         ReplyFrame(0x00, {0x02})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scanner.replies = c.replies;
        scanner.readsFindingNothing = c.readsFindingNothing;
        scanner.enqs = 0;
        EXPECT_EQ(PollScanner(link), 1);
        EXPECT_EQ(scanner.enqs, 2);
        EXPECT_EQ(link.failedPolls, c.failedPolls);
        EXPECT_EQ(Bytes(link.replyBuffer, link.replyBuffer + link.replyLength), c.reply);
        EXPECT_TRUE(scanner.pending.empty());
    }
}

// A read that brings nothing, whether it returns 0 or fails, is a silent attempt.
TEST_F(SerialLinkTest, ElevenSilentAttemptsFail) {
    scanner.defaultReply.clear();
    for (int silentReadResult : {0, -1}) {
        SCOPED_TRACE(silentReadResult);
        scanner.silentReadResult = silentReadResult;
        scanner.enqs = 0;
        EXPECT_EQ(PollScanner(link), 0);
        EXPECT_EQ(scanner.enqs, 11);
        EXPECT_EQ(link.failedPolls, 11);
    }
}

TEST_F(SerialLinkTest, AScannerBusyForTooLongEndsThePoll) {
    link.busyLimitMs = 30;
    for (uint8_t busy : {kStatusBusy20, kStatusBusy80}) {
        SCOPED_TRACE(busy);
        scanner.enqs = 0;
        scanner.defaultReply = ReplyFrame(busy);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(PollScanner(link), 0);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
        EXPECT_TRUE(link.busyTooLong);
        EXPECT_EQ(link.failedPolls, 0);
        EXPECT_GT(scanner.enqs, 1);
    }
    // Busy answers after an ACK end the same way.
    scanner.pending.push_back({kAck});
    EXPECT_EQ(WaitAckAndPoll(link), 0);
    EXPECT_TRUE(link.busyTooLong);
}

// While the scanner answers busy, ENQ goes out again after a pause (a pseudo-terminal
// would otherwise be polled thousands of times a second), the wait is reported
// every busyNoticeMs, and busyMs says how long it lasted.
TEST_F(SerialLinkTest, ABusyScannerIsPolledWithPausesAndReportedWhileItWaits) {
    link.busyLimitMs = 200;
    link.busyPauseMs = 10;
    link.busyNoticeMs = 50;
    std::vector<int64_t> notices;
    link.stillBusy = [&notices](int64_t busyMs) { notices.push_back(busyMs); };
    scanner.defaultReply = ReplyFrame(kStatusBusy80);
    EXPECT_EQ(PollScanner(link), 0);
    EXPECT_TRUE(link.busyTooLong);
    EXPECT_GE(link.busyMs, 190);
    EXPECT_GE(scanner.enqs, 5);
    EXPECT_LE(scanner.enqs, 200 / 10 + 2);
    ASSERT_GE(notices.size(), 3u);
    EXPECT_LE(notices.size(), 4u);
    for (size_t i = 0; i < notices.size(); ++i) EXPECT_GE(notices[i], static_cast<int64_t>(50 * (i + 1))) << i;

    // A scanner that stops being busy ends the poll with its reply and no notice.
    notices.clear();
    scanner.enqs = 0;
    scanner.replies = {{ReplyFrame(kStatusBusy20)}, {ReplyFrame(0x00)}};
    EXPECT_EQ(PollScanner(link), 1);
    EXPECT_FALSE(link.busyTooLong);
    EXPECT_EQ(scanner.enqs, 2);
    EXPECT_TRUE(notices.empty());
}

TEST_F(SerialLinkTest, EnqThatNeverGoesOutFailsAfterElevenWrites) {
    scanner.ctsRaised = false;
    EXPECT_EQ(PollScanner(link), 0);
    EXPECT_EQ(link.failedPolls, 11);
    EXPECT_EQ(scanner.enqs, 0);
    EXPECT_TRUE(scanner.readRequests.empty());
}

TEST_F(SerialLinkTest, SilenceCountsAndALaterAnswerStillSucceeds) {
    scanner.replies = {{}, {}, {ReplyFrame(0x00)}};
    EXPECT_EQ(PollScanner(link), 1);
    EXPECT_EQ(link.failedPolls, 2);
    EXPECT_EQ(scanner.enqs, 3);
}

TEST_F(SerialLinkTest, ZeroPayloadReplyReadsTwoMoreBytesAndEmptiesTheReceiveQueue) {
    scanner.replies = {{ReplyFrame(0x00)}};
    EXPECT_EQ(PollScanner(link), 1);
    EXPECT_EQ(scanner.readRequests, (std::vector<size_t>{5, 2}));
    EXPECT_EQ(link.replyLength, 7u);
    EXPECT_EQ(scanner.purges, 1);
}

TEST_F(SerialLinkTest, ShortHeadAwaitsTenBytesBehindIt) {
    const Bytes reply = ReplyFrame(0x00, {1, 2, 3, 4, 5, 6});  // 13 bytes
    scanner.replies = {{Bytes(reply.begin(), reply.begin() + 3),
                        Bytes(reply.begin() + 3, reply.begin() + 8),
                        Bytes(reply.begin() + 8, reply.end())}};
    EXPECT_EQ(PollScanner(link), 1);
    EXPECT_EQ(scanner.readRequests, (std::vector<size_t>{5, 10, 5}));
    EXPECT_EQ(Bytes(link.replyBuffer, link.replyBuffer + link.replyLength), reply);
}

TEST_F(SerialLinkTest, ARestThatNeverComesIsAFailedAttemptAndEnqGoesAgain) {
    const Bytes reply = ReplyFrame(0x00, Bytes(10, 0x44));
    scanner.purgeDropsPending = true;
    scanner.replies = {{Bytes(reply.begin(), reply.begin() + 8)}, {reply}};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PollScanner(link), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(link.replyRestWaitMs));
    EXPECT_EQ(link.failedPolls, 1);
    EXPECT_EQ(scanner.enqs, 2);
    EXPECT_EQ(Bytes(link.replyBuffer, link.replyBuffer + link.replyLength), reply);
}

TEST_F(SerialLinkTest, ReplyNotBeginningWithStxFailsAtOnce) {
    scanner.replies = {{Bytes{0x15, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00}}};
    EXPECT_EQ(PollScanner(link), 0);
    EXPECT_EQ(scanner.enqs, 1);
}

TEST_F(SerialLinkTest, OverlongReplyIsReadToItsEndAndKeepsTheBufferFull) {
    Bytes payload(2000);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i % 251);
    const Bytes reply = ReplyFrame(0x00, payload);
    scanner.replies = {{reply}};
    const int64_t fieldBehindBuffer = link.ackWaitMs;
    EXPECT_EQ(PollScanner(link), 1);
    EXPECT_EQ(link.replyLength, kReplyBufferSize);
    EXPECT_EQ(Bytes(link.replyBuffer, link.replyBuffer + kReplyBufferSize),
              Bytes(reply.begin(), reply.begin() + kReplyBufferSize));
    EXPECT_TRUE(scanner.pending.empty());
    EXPECT_EQ(link.ackWaitMs, fieldBehindBuffer);
}

TEST_F(SerialLinkTest, AckThenDoneIsAcknowledged) {
    scanner.pending.push_back({kAck});
    EXPECT_EQ(WaitAckAndPoll(link), 1);
    EXPECT_EQ(scanner.enqs, 1);
}

TEST_F(SerialLinkTest, AnotherByteThanAckFailsWithoutPolling) {
    scanner.pending.push_back({0x15});
    EXPECT_EQ(WaitAckAndPoll(link), 0);
    EXPECT_EQ(scanner.enqs, 0);
}

TEST_F(SerialLinkTest, AckFollowedByAnotherStatusIsNotAcknowledged) {
    scanner.pending.push_back({kAck});
    scanner.replies = {{ReplyFrame(0x01)}};
    EXPECT_EQ(WaitAckAndPoll(link), 0);
    EXPECT_EQ(link.replyBuffer[1], 0x01);
    scanner.replies = {{ReplyFrame(0x01)}};
    EXPECT_EQ(PollScanner(link), 1);
}

TEST_F(SerialLinkTest, AckThatNeverComesEndsTheWaitAfterItsLimit) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitAckAndPoll(link), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(link.ackWaitMs));
    EXPECT_EQ(scanner.enqs, 0);
    EXPECT_GT(host.pumps, 0);
}

TEST_F(SerialLinkTest, EmptyReadsWaitForTheAckButALineThatIsDownEndsTheWaitAtOnce) {
    const struct {
        const char* name;
        int emptyRead;  // what each of three reads before the ACK returns
        int result;
        size_t reads;
        int enqs;
    } cases[] = {
        // three empty reads, the ACK, the reply's two reads
        {"nothing arrived yet", 0, 1, 4 + 2, 1},
        // the port said the line is hung up, closed or in error: no ACK can come
        {"line down", -1, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scanner.readRequests.clear();
        scanner.pending.clear();
        scanner.enqs = 0;
        scanner.silentReadResult = c.emptyRead;
        scanner.readsFindingNothing = 3;
        scanner.pending.push_back({kAck});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(WaitAckAndPoll(link), c.result);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(link.ackWaitMs));
        EXPECT_EQ(scanner.readRequests.size(), c.reads);
        EXPECT_EQ(scanner.enqs, c.enqs);
    }
}

}  // namespace
}  // namespace fw

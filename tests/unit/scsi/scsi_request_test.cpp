// The SCSI requests: request blocks, CDBs, the result coding and the bounded wait.
#include "scsi/scsi_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "core/interrupt.h"
#include "scsi/scanner_discovery.h"
#include "support/recording_host.h"
#include "unit/scsi/fake_aspi.h"

namespace fw {
namespace {

using test::FakeAspi;
using test::Outcome;
using test::RecordingHost;
using test::Sent;

// Runs the SCSI request functions against a fake manager and checks what was sent, how the ending
// was coded and how long the wait lasted. A test puts outcomes into aspi.script under a command's
// opcode, sends through link, then compares the reply with what the fake recorded in aspi.sent and
// aspi.aborted. Short calls such as TestUnitReady return the packed result alone, while
// SendRequest returns the full outcome, which ResultOf packs into the same coding. SetUp must run
// a search first, because a link that has had none fails its requests without sending.
class ScsiRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The keys are adapter and target, so the scanners that the tests address as 3 and 5 both
        // sit on adapter 0.
        aspi.devices[{0, 3}] = test::Device{};
        aspi.devices[{0, 5}] = test::Device{};
        ASSERT_EQ(FindScanner(link, Owner::MainDialog), 1);
        // The search sends requests of its own. They are dropped here so that aspi.sent holds just
        // what a test sends.
        aspi.sent.clear();
        link.target.adapter = 0;
    }

    // Valid only after a request has gone out, since back() on an empty container is undefined.
    // The reference dies when aspi.sent is cleared.
    const Sent& Last() const { return aspi.sent.back(); }

    FakeAspi aspi;
    RecordingHost host;
    // Declared after aspi and host because members are built in declaration order and the link is
    // constructed from both. It is also destroyed before them.
    ScsiLink link{aspi, host};
    // Sized for the longest version read below, 24 bytes.
    uint8_t buffer[24] = {};
    uint8_t image[8192] = {};
};

struct CommandCase {
    const char* name;
    // Each entry gets the link, a writable buffer and the image, and uses just those its command
    // needs, so one loop can run them all.
    std::function<ScsiResult(ScsiLink&, uint8_t*, const uint8_t*)> run;
    uint8_t flags;
    uint32_t bufLen;
    // Compared as a whole vector, so the length of 6 or 10 bytes is checked along with the
    // contents.
    std::vector<uint8_t> cdb;
    int buffer;  // 0 none, 1 filled by the manager, 3 the image's bytes sent
};

TEST_F(ScsiRequestTest, EachCommandFillsItsBlockAndCdb) {
    // Multi-byte CDB fields go high byte first. Writing 8192 bytes at 0x6E000 puts 06 E0 00 in
    // bytes 3 to 5 and 00 20 00 in bytes 6 to 8, with the last argument, 3, in byte 2. The address
    // 0xAB123456 loses its top byte and goes out as 12 34 56. A write of no bytes still sends a
    // full CDB, but with no buffer.
    const CommandCase cases[] = {
        {"TestUnitReady", [](ScsiLink& l, uint8_t*, const uint8_t*) { return TestUnitReady(l, 5); },
         SRB_DIR_OUT, 0, {0x00, 0, 0, 0, 0, 0}, 0},
        {"Inquiry", [](ScsiLink& l, uint8_t*, const uint8_t*) { return Inquiry(l, 5); },
         SRB_DIR_IN, 96, {0x12, 0, 0, 0, 0x60, 0}, 1},
        {"SetWindow", [](ScsiLink& l, uint8_t*, const uint8_t*) { return SetWindow(l, 5); },
         SRB_DIR_OUT, 0, {0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"WriteMicrocode 8192 at 0x6E000",
         [](ScsiLink& l, uint8_t*, const uint8_t* d) { return WriteMicrocode(l, 5, 8192, d, 0x6E000, 3); },
         SRB_DIR_OUT, 8192, {0x3B, 0x05, 0x03, 0x06, 0xE0, 0x00, 0x00, 0x20, 0x00, 0x00}, 3},
        {"WriteMicrocode empty",
         [](ScsiLink& l, uint8_t*, const uint8_t* d) { return WriteMicrocode(l, 5, 0, d, 0, 0); },
         SRB_DIR_OUT, 0, {0x3B, 0x05, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"WriteMicrocode sends the low 24 bits",
         [](ScsiLink& l, uint8_t*, const uint8_t* d) { return WriteMicrocode(l, 5, 0x1234, d, 0xAB123456, 2); },
         SRB_DIR_OUT, 0x1234, {0x3B, 0x05, 0x02, 0x12, 0x34, 0x56, 0x00, 0x12, 0x34, 0x00}, 3},
        {"ReadUnitVersions 12",
         [](ScsiLink& l, uint8_t* b, const uint8_t*) { return ReadUnitVersions(l, 5, 12, b); },
         SRB_DIR_IN, 12, {0xE0, 0, 0x83, 0, 0, 0, 0, 0, 0x0C, 0}, 1},
        {"ReadUnitVersions 20",
         [](ScsiLink& l, uint8_t* b, const uint8_t*) { return ReadUnitVersions(l, 5, 20, b); },
         SRB_DIR_IN, 20, {0xE0, 0, 0x83, 0, 0, 0, 0, 0, 0x14, 0}, 1},
        {"ReadUnitVersions 24",
         [](ScsiLink& l, uint8_t* b, const uint8_t*) { return ReadUnitVersions(l, 5, 24, b); },
         SRB_DIR_IN, 24, {0xE0, 0, 0x83, 0, 0, 0, 0, 0, 0x18, 0}, 1},
    };
    link.target.adapter = 0;
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        aspi.sent.clear();
        EXPECT_EQ(c.run(link, buffer, image), 0);
        // Stops the test if nothing was sent, because Last() needs an entry. A count of one also
        // shows that each call sends a single block.
        ASSERT_EQ(aspi.sent.size(), 1u);
        const Sent& s = Last();
        EXPECT_EQ(s.cmd, SC_EXEC_SCSI_CMD);
        EXPECT_EQ(s.haId, 0);
        EXPECT_EQ(s.target, 5);
        EXPECT_EQ(s.lun, 0);
        EXPECT_EQ(s.senseLen, 14);
        EXPECT_EQ(s.postProc, nullptr);
        EXPECT_EQ(s.flags, c.flags);
        EXPECT_EQ(s.bufLen, c.bufLen);
        EXPECT_EQ(s.cdb, c.cdb);
        EXPECT_TRUE(s.restZero);
        // The manager gets a buffer of the request's own, so that an aborted
        // request it never lets go of cannot write into the caller's memory.
        EXPECT_EQ(s.buffer == nullptr, c.buffer == 0);
        // The buffer's address cannot be matched against the image, so the bytes the fake recorded
        // are compared instead.
        if (c.buffer == 3) {
            EXPECT_TRUE(s.dataOut == std::vector<uint8_t>(image, image + c.bufLen));
        }
    }
}

TEST_F(ScsiRequestTest, RequestsGoToTheCurrentAdapterInTheirOwnBlock) {
    std::vector<void*> seen;
    // The capture copies the old entry before the assignment replaces it. Calling
    // link.entry.sendCommand from inside the lambda would call the lambda itself without end.
    link.entry.sendCommand = [&seen, send = link.entry.sendCommand](void* srb) {
        seen.push_back(srb);
        return send(srb);
    };
    // The adapter is read from the link at each request, so changing it after the search is enough
    // to redirect the block. What these calls return is not checked, just where they went.
    link.target.adapter = 2;
    TestUnitReady(link, 1);
    EXPECT_EQ(Last().haId, 2);
    Inquiry(link, 1);
    SetWindow(link, 1);
    WriteMicrocode(link, 1, 0, image, 0, 0);
    ReadUnitVersions(link, 1, 12, buffer);
    void* b6 = &link.Block6();
    void* b10 = &link.Block10();
    // The 6-byte commands, TEST UNIT READY and INQUIRY, share one block and the three 10-byte
    // commands share the other. Blocks are reused, so nothing from one request may leak into the
    // next.
    EXPECT_EQ(seen, (std::vector<void*>{b6, b6, b10, b10, b10}));
}

// The sense a request's outcome keeps: eom, ili, key, asc, ascq.
struct SenseBytes {
    // The zero defaults let a case written as {} mean that no sense is expected.
    uint8_t eom = 0, ili = 0, key = 0, asc = 0, ascq = 0;
};

struct ResultCase {
    const char* name;
    Outcome outcome;
    ScsiResult result;
    SenseBytes sense;
};

TEST_F(ScsiRequestTest, OutcomesAreCodedIntoTheResultAndTheSense) {
    // The high byte tells which layer ended the request and the low byte gives its status. Target
    // status 0x08 alone gives 0x0008, SS_NO_DEVICE (0x82) gives 0x0182, and a check condition
    // gives 0x02 with the ASPI status below it. A check condition wins over a transport error, so
    // SS_INVALID_HA with sense becomes 0x0281, not 0x0181. The first sense byte is split by masks
    // without shifting: 0xEF yields 0x40, 0x20 and key 0x0F.
    const ResultCase cases[] = {
        {"GOOD", Outcome::Good(), 0x0000, {}},
        {"BUSY", Outcome::Target(0x08), 0x0008, {}},
        {"invalid adapter", Outcome::Transport(SS_INVALID_HA), 0x0181, {}},
        {"no device", Outcome::Transport(SS_NO_DEVICE), 0x0182, {}},
        {"failed init", Outcome::Transport(SS_FAILED_INIT), 0x01E4, {}},
        {"aborted by the manager", Outcome::Transport(SS_ABORTED), 0x0102, {}},
        {"check condition", Outcome::Check(0x0B, 0x80, 0x01), 0x0204, {0, 0, 0x0B, 0x80, 0x01}},
        {"check condition with no sense", Outcome::Check(0, 0, 0), 0x0204, {}},
        {"check condition, ASPI status kept", Outcome::Check(0x02, 0x04, 0x01, SS_COMP), 0x0201,
         {0, 0, 0x02, 0x04, 0x01}},
        {"sense flags kept as found, bit 7 dropped", Outcome::Check(0xEF, 0x12, 0x34), 0x0204,
         {0x40, 0x20, 0x0F, 0x12, 0x34}},
        {"check condition before the ASPI status", Outcome::Check(0x06, 0x29, 0x00, SS_INVALID_HA),
         0x0281, {0, 0, 0x06, 0x29, 0x00}},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        aspi.script[0x00] = {c.outcome};
        // Plain Outcome means the fake's scripted answer here, through the using declaration
        // above. The fw:: prefix selects the type that a request returns.
        const fw::Outcome reply = SendRequest(link, TestUnitReadyCommand(link, 3));
        EXPECT_EQ(ResultOf(reply), c.result);
        EXPECT_EQ(reply.sense.eom, c.sense.eom);
        EXPECT_EQ(reply.sense.ili, c.sense.ili);
        EXPECT_EQ(reply.sense.key, c.sense.key);
        EXPECT_EQ(reply.sense.asc, c.sense.asc);
        EXPECT_EQ(reply.sense.ascq, c.sense.ascq);
        // An abort reported by the manager, SS_ABORTED, is a transport ending and must stay
        // distinct from the wait running out.
        EXPECT_NE(reply.cause, Cause::TimedOut);
    }
}

TEST_F(ScsiRequestTest, EveryReplyCarriesItsOwnSenseAndNoneOfTheRequestBefore) {
    // The two outcomes are used in order by two writes that go through the same 10-byte block. The
    // second has no sense, so 0x0B, 0x80 or 0x01 in its reply would be left over from the first.
    aspi.script[0x3B] = {Outcome::Check(0x0B, 0x80, 0x01), Outcome::Transport(SS_ERR)};
    const fw::Outcome first = SendRequest(link, WriteMicrocodeCommand(link, 3, 0, image, 0, 0));
    EXPECT_EQ(ResultOf(first), 0x0204);
    EXPECT_EQ(first.sense.key, 0x0B);
    const fw::Outcome second = SendRequest(link, WriteMicrocodeCommand(link, 3, 0, image, 0, 0));
    EXPECT_EQ(ResultOf(second), 0x0104);
    EXPECT_EQ(second.sense.key, 0);
    EXPECT_EQ(second.sense.asc, 0);
    EXPECT_EQ(second.sense.ascq, 0);
}

TEST_F(ScsiRequestTest, WaitsForAManagerThatCompletesFromAnotherThread) {
    // The answer arrives after the send call has returned, so the request has to wait for it
    // instead of finding it already there.
    aspi.completeOnThread = true;
    aspi.script[0x3B] = {Outcome::Check(0x04, 0x0C, 0x80)};
    const fw::Outcome reply = SendRequest(link, WriteMicrocodeCommand(link, 3, 8192, image, 0, 0));
    EXPECT_EQ(ResultOf(reply), 0x0204);
    EXPECT_EQ(reply.sense.asc, 0x0C);
    EXPECT_EQ(reply.sense.ascq, 0x80);
    EXPECT_GT(host.pumps, 0);  // the window was kept alive meanwhile
    EXPECT_EQ(Inquiry(link, 3), 0);
    // Standard INQUIRY data holds the vendor name in bytes 8 to 15, padded with spaces and without
    // a terminating zero, so the length is given explicitly.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(link.inquiryData) + 8, 8), "Q.L.Z.  ");
}

TEST_F(ScsiRequestTest, ARequestThatNeverEndsIsAbortedAtItsTimeLimit) {
    link.requestTimeoutMs = 50;
    aspi.script[0x00] = {Outcome::Hang()};
    const auto start = std::chrono::steady_clock::now();
    const fw::Outcome reply = SendRequest(link, TestUnitReadyCommand(link, 3));
    EXPECT_EQ(ResultOf(reply), kScsiTimedOut);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(reply.cause, Cause::TimedOut);
    // The lower bound is exact, as the request may not be given up early. The upper one is loose
    // to allow for a busy machine.
    EXPECT_GE(took, std::chrono::milliseconds(50));
    EXPECT_LT(took, std::chrono::milliseconds(2000));
    ASSERT_EQ(aspi.aborted.size(), 1u);
    // The abort has to name the block of the request that hung, which for TEST UNIT READY is the
    // 6-byte one.
    EXPECT_EQ(aspi.aborted[0], &link.Block6());
    EXPECT_EQ(link.slot6->abort.SRB_Cmd, SC_ABORT_SRB);
    EXPECT_EQ(link.slot6->abort.SRB_HaId, 0);
    // The next request starts afresh.
    const fw::Outcome next = SendRequest(link, TestUnitReadyCommand(link, 3));
    // The script held a single Hang, now used up, so the fake answers GOOD. Any abort state kept
    // from the last request would show here.
    EXPECT_EQ(ResultOf(next), 0);
    EXPECT_TRUE(next.Ok());
}

TEST_F(ScsiRequestTest, AManagerThatIgnoresTheAbortStillLetsTheWaitEnd) {
    link.requestTimeoutMs = 20;
    // A second limit, for the wait that follows the abort. Without it, a manager that never
    // completes the aborted block would hold the caller forever.
    link.abortGraceMs = 20;
    aspi.honourAbort = false;
    aspi.script[0x3B] = {Outcome::Hang()};
    const auto start = std::chrono::steady_clock::now();
    const fw::Outcome reply = SendRequest(link, WriteMicrocodeCommand(link, 3, 0, image, 0, 0));
    EXPECT_EQ(ResultOf(reply), kScsiTimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_EQ(reply.cause, Cause::TimedOut);
    // The abort is sent once and not repeated when it brings no answer.
    EXPECT_EQ(aspi.aborted.size(), 1u);
}

TEST_F(ScsiRequestTest, TheFinalWriteBufferGetsItsOwnLimit) {
    link.requestTimeoutMs = 0;
    aspi.completeOnThread = true;  // finishes after about 20 ms
    // Both the limit passed and the link's own are 0 here, so an answer after about 20 ms comes
    // too late.
    EXPECT_EQ(WriteMicrocode(link, 3, 0, image, 0, 0, 0), kScsiTimedOut);
    // The limit given outlasts a slow but answering manager, whatever the usual one.
    EXPECT_EQ(WriteMicrocode(link, 3, 0, image, 0, 0, 5000), 0);
    // The one abort belongs to the first write. The second ended normally within its 5000 ms
    // although the link's limit was still 0.
    EXPECT_EQ(aspi.aborted.size(), 1u);
}

// Uses no fixture, so no search has run on this link.
TEST(ScsiRequestWithoutManager, FailsWithoutSending) {
    FakeAspi aspi;
    RecordingHost host;
    ScsiLink link{aspi, host};
    // The same code as a transport failure with SS_FAILED_INIT, so callers need no separate case
    // for a missing manager.
    EXPECT_EQ(TestUnitReady(link, 0), 0x01E4);
    EXPECT_TRUE(aspi.sent.empty());
}

}  // namespace
}  // namespace fw

namespace fw {
namespace {

// How a request ends gives both its outcome, failed for the command's step,
// and the packed result made from that outcome.
TEST_F(ScsiRequestTest, EachEndGivesThePackedResultAndTheOutcome) {
    // Completed cases use the two status bytes of the case. For the other two, the wait itself
    // gives up and those bytes stay 0.
    enum class End { Completed, NoAnswer, Stop };
    struct Case {
        const char* what;
        End end;
        uint8_t aspi, target;
        ScsiResult result;
        bool done;
        Cause cause;
    } cases[] = {
        {"GOOD", End::Completed, SS_COMP, kTargetGood, 0x0000, true, Cause::None},
        // A scanner's block is taken only with GOOD.
        {"CONDITION MET", End::Completed, SS_COMP, kTargetConditionMet, 0x0004, false,
         Cause::TargetStatus},
        {"INTERMEDIATE", End::Completed, SS_COMP, kTargetIntermediate, 0x0010, false,
         Cause::TargetStatus},
        {"BUSY", End::Completed, SS_COMP, kTargetBusy, 0x0008, false, Cause::Busy},
        {"RESERVATION CONFLICT", End::Completed, SS_COMP, kTargetReservationConflict, 0x0018, false,
         Cause::TargetStatus},
        {"CHECK CONDITION", End::Completed, SS_ERR, kTargetCheckCondition, 0x0204, false,
         Cause::CheckCondition},
        {"manager error", End::Completed, SS_ERR, kTargetGood, 0x0104, false, Cause::Transport},
        {"no device", End::Completed, SS_NO_DEVICE, kTargetGood, 0x0182, false, Cause::Transport},
        {"no answer in time", End::NoAnswer, 0, 0, kScsiTimedOut, false, Cause::TimedOut},
        {"stop requested", End::Stop, 0, 0, kScsiTimedOut, false, Cause::Stopped},
    };
    link.requestTimeoutMs = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every scripted answer carries sense 0x02, 0x3A, 0x01, even with GOOD or BUSY. The checks
        // below therefore show that sense is taken over for a check condition alone.
        test::Outcome answer{c.aspi, c.target, 0x02, 0x3A, 0x01, false};
        if (c.end == End::NoAnswer) answer = test::Outcome::Hang();
        aspi.script[0x3B] = {answer};
        // Set before sending, so the wait meets a stop that is already pending. The packed result
        // equals that of a timeout, and only the cause tells the two apart.
        if (c.end == End::Stop) RequestInterrupt(SIGINT);
        const fw::Outcome outcome =
            SendRequest(link, WriteMicrocodeCommand(link, 3, 0, image, 0, 0));
        // The stop request is not part of the fixture and would end the requests of later tests
        // too.
        ClearInterrupt();
        // Drops an answer the request may have left unused, so that it cannot reach the next case.
        aspi.script[0x3B].clear();
        EXPECT_EQ(ResultOf(outcome), c.result);
        EXPECT_EQ(outcome.Ok(), c.done);
        // Success names no step. Blocks is the step a WRITE BUFFER command carries unless the
        // caller changes it.
        EXPECT_EQ(outcome.step, c.done ? Step::None : Step::Blocks);
        EXPECT_EQ(outcome.cause, c.cause);
        const bool check = c.cause == Cause::CheckCondition;
        EXPECT_EQ(outcome.sense.key, check ? 0x02 : 0);
        EXPECT_EQ(outcome.sense.asc, check ? 0x3A : 0);
        EXPECT_EQ(outcome.sense.ascq, check ? 0x01 : 0);
        // Sense key 0x02 is NOT READY, which gives the category for the check condition case.
        // Without sense the category is None.
        EXPECT_EQ(outcome.Category(), check ? SenseCategory::NotReady : SenseCategory::None);
    }
}

// The final block is the commit step; the other commands name their own.
TEST_F(ScsiRequestTest, AFailedRequestNamesItsCommandsStep) {
    // Differs from an ordinary block write in its step alone. The opcode is the same, so the step
    // cannot be derived from the CDB.
    ScsiCommand commit = WriteMicrocodeCommand(link, 3, 0, image, 0, 0);
    commit.step = Step::Commit;
    const struct {
        const char* what;
        uint8_t opcode;
        ScsiCommand command;
        Step step;
    } cases[] = {
        {"TEST UNIT READY", kOpTestUnitReady, TestUnitReadyCommand(link, 3), Step::Ready},
        {"INQUIRY", kOpInquiry, InquiryCommand(link, 3), Step::Search},
        {"SET WINDOW", kOpSetWindow, SetWindowCommand(link, 3), Step::Window},
        {"WRITE BUFFER", kOpWriteBuffer, WriteMicrocodeCommand(link, 3, 0, image, 0, 0),
         Step::Blocks},
        {"final WRITE BUFFER", kOpWriteBuffer, commit, Step::Commit},
        {"version read", kOpReadUnitVersions, ReadUnitVersionsCommand(link, 3, 12, buffer),
         Step::Versions},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // BUSY brings no sense and gives the same cause for each command, so the step is the one
        // thing that varies between the cases.
        aspi.script[c.opcode] = {test::Outcome::Target(kTargetBusy)};
        const fw::Outcome outcome = SendRequest(link, c.command);
        EXPECT_EQ(outcome.step, c.step);
        EXPECT_EQ(outcome.cause, Cause::Busy);
    }
}

}  // namespace
}  // namespace fw

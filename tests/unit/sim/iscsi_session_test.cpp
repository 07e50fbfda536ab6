// The simulated scanner's iSCSI connection driven byte by byte: login, commands, writes, task management, faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "sim/iscsi_session.h"
#include "unit/sim/iscsi_initiator.h"

namespace fw {
namespace {

using namespace iscsitest;
using Clock = IscsiConnection::Clock;

// Drives one iSCSI connection without sockets or threads, so that timing and byte order are in the
// test's hands. Exchange serializes a PDU into the connection at the fixture's current time and
// parses what it puts out; Advance moves that time and ticks the connection. Start has to come
// first, and most tests then call LogIn, which reaches the full feature phase and uses up the unit
// attention. Run sends numbered commands from there. The counters `itt` and `cmdSn` are shared
// state: after a Run they hold the last tag used and the next free CmdSN, and the tests build
// further PDUs from them.
const std::vector<uint8_t> kTestUnitReady{0x00, 0, 0, 0, 0, 0};
// The allocation length 0x60 asks for 96 bytes, which is also the size of the model's standard
// INQUIRY data.
const std::vector<uint8_t> kInquiry{0x12, 0, 0, 0, 0x60, 0};

// One connection to a scanner from a configuration text, on a clock the test moves.
class IscsiSession : public ::testing::Test {
protected:
    // Can be called again within a test for a fresh scanner and connection; `record` and `now`
    // carry on from before. A text that does not parse fails the test and leaves Start early.
    void Start(const std::string& text = "completion_delay_ms = 0\ncommit_delay_ms = 200") {
        std::string error;
        auto parsed = ParseSimConfig(text, error);
        ASSERT_TRUE(parsed) << error;
        config = *parsed;
        scanner = std::make_unique<ScsiScanner>(config, record);
        portal.address = "127.0.0.1:3260";
        portal.targets = IscsiTargetsOf(config);
        // The 7 comes back as the TSIH in the final login answer.
        connection = std::make_unique<IscsiConnection>(portal, *scanner, record, 7);
        // A new session numbers its commands from the login's CmdSN again.
        cmdSn = 1;
        itt = 0;
    }
    // Returns whatever the connection has ready, which may be nothing, or answers to other tasks
    // as well. Time stands still here, so a delayed answer needs Advance.
    std::vector<IscsiPdu> Exchange(const IscsiPdu& pdu) {
        const auto bytes = pdu.Serialize();
        connection->Receive(bytes.data(), bytes.size(), now);
        return Parse(connection->TakeOutput());
    }
    // Steps add up: Advance(150) and then Advance(60) puts the clock 210 ms ahead.
    std::vector<IscsiPdu> Advance(int ms) {
        now += std::chrono::milliseconds(ms);
        connection->Tick(now);
        return Parse(connection->TakeOutput());
    }
    // A whole login: security stage, then the operational keys, into the full feature phase.
    void LogIn(bool initialR2T = true, bool immediateData = true, uint32_t firstBurst = 65536) {
        // The answers are checked with ASSERT, which leaves only LogIn; the calling test goes on
        // after a failure.
        auto security = Exchange(Login(0, 1, NormalLoginKeys()));
        ASSERT_EQ(security.size(), 1u);
        ASSERT_EQ(security[0].Get16(36), 0u);
        auto operational = Exchange(Login(1, 3, OperationalKeys(initialR2T, immediateData, firstBurst)));
        ASSERT_EQ(operational.size(), 1u);
        ASSERT_EQ(operational[0].Get16(36), 0u);
        ASSERT_TRUE(connection->FullFeature());
        // The unit attention after login, as a scanner after power-on.
        Run(kTestUnitReady, 0, false);
    }
    // Sends a command and returns the target's PDUs for it.
    std::vector<IscsiPdu> Run(const std::vector<uint8_t>& cdb, uint32_t expected, bool read, bool write = false,
                              std::vector<uint8_t> immediate = {}, uint8_t lun = 0) {
        // Both counters move even when no answer comes, so a test that needs the tag or CmdSN of a
        // command that stays unanswered has to note them beforehand or work from `itt` afterwards.
        return Exchange(Command(++itt, cmdSn++, cdb, expected, read, write, std::move(immediate), true, lun));
    }
    // The status of a command's last PDU: a SCSI Response or Data-In with the S bit.
    static int StatusOf(const std::vector<IscsiPdu>& pdus) {
        // -1 stands for no status at all, such as an R2T as the last PDU, and so cannot be taken
        // for GOOD (0).
        if (pdus.empty()) return -1;
        const IscsiPdu& last = pdus.back();
        // A nonzero iSCSI response code is lifted above the byte range of SCSI status: target
        // failure, code 1, becomes 0x101.
        if (last.Opcode() == kIscsiScsiResponse) return last.bhs[2] == 0 ? last.bhs[3] : 0x100 | last.bhs[2];
        if (last.Opcode() == kIscsiDataIn && (last.Flags() & 0x01)) return last.bhs[3];
        return -1;
    }
    static std::string SenseOf(const IscsiPdu& response) {
        // The data segment opens with a two-byte sense length, so sense bytes 2, 12 and 13 (key,
        // ASC, ASCQ) lie at 4, 14 and 15. Reading byte 15 needs at least 16 bytes.
        if (response.data.size() < 16) return "none";
        char text[16];
        std::snprintf(text, sizeof text, "%02X/%02X/%02X", response.data[4] & 0x0F, response.data[14],
                      response.data[15]);
        return text;
    }
    // 13 is odd, so the bytes run through all 256 values before repeating, and data shifted by a
    // few bytes does not compare equal.
    static std::vector<uint8_t> Pattern(size_t length, uint8_t seed) {
        std::vector<uint8_t> bytes(length);
        for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + seed);
        return bytes;
    }

    // The connection is declared after the scanner, portal and record it is built with, and so is
    // destroyed before them.
    SimConfig config;
    SimRecord record;
    std::unique_ptr<ScsiScanner> scanner;
    IscsiPortal portal;
    std::unique_ptr<IscsiConnection> connection;
    // Real time only sets the start; afterwards the clock moves through Advance alone.
    Clock::time_point now = Clock::now();
    uint32_t itt = 0;
    uint32_t cmdSn = 1;
};

TEST_F(IscsiSession, LoginSettlesTheOperationalKeys) {
    Start();
    auto security = Exchange(Login(0, 1, NormalLoginKeys()));
    ASSERT_EQ(security.size(), 1u);
    EXPECT_EQ(security[0].Opcode(), kIscsiLoginResponse);
    EXPECT_EQ(security[0].Flags(), 0x81);  // transit from security to operational
    EXPECT_EQ(Key(KeysOf(security[0]), "AuthMethod"), "None");
    EXPECT_EQ(Key(KeysOf(security[0]), "TargetPortalGroupTag"), "1");

    // The offer now names HeaderDigest twice, first "None" and then a list with CRC32C. The answer
    // must still settle on None, and the unknown key must be answered rather than ignored.
    IscsiKeys offer = OperationalKeys(false, true, 16384);
    offer.emplace_back("HeaderDigest", "CRC32C,None");
    offer.emplace_back("X-private.key", "1");
    auto operational = Exchange(Login(1, 3, offer));
    ASSERT_EQ(operational.size(), 1u);
    const IscsiPdu& r = operational[0];
    EXPECT_EQ(r.Flags(), 0x87);  // transit to the full feature phase
    EXPECT_EQ(r.Get16(14), 7u);  // TSIH
    // The tag that Login puts into its requests.
    EXPECT_EQ(r.Get32(16), 0x100u);
    const IscsiKeys keys = KeysOf(r);
    EXPECT_EQ(Key(keys, "HeaderDigest"), "None");
    // This length is declared by each side for itself and is not negotiated: 65536 is what the
    // target accepts, while our 8192 limits what it sends. Params() shows the two as recvSegment
    // and sendSegment.
    EXPECT_EQ(Key(keys, "MaxRecvDataSegmentLength"), "65536");
    EXPECT_EQ(Key(keys, "InitialR2T"), "No");
    EXPECT_EQ(Key(keys, "ImmediateData"), "Yes");
    EXPECT_EQ(Key(keys, "FirstBurstLength"), "16384");
    EXPECT_EQ(Key(keys, "MaxOutstandingR2T"), "1");
    EXPECT_EQ(Key(keys, "X-private.key"), "NotUnderstood");
    EXPECT_TRUE(connection->FullFeature());
    EXPECT_EQ(connection->Params().sendSegment, 8192u);
    EXPECT_EQ(connection->Params().recvSegment, 65536u);
    EXPECT_FALSE(connection->Params().initialR2T);
}

TEST_F(IscsiSession, RefusedLoginsEndTheConnection) {
    struct Case {
        const char* name;
        IscsiPdu request;
        uint16_t status;
    };
    IscsiKeys noInitiator = NormalLoginKeys();
    // Relies on the order in NormalLoginKeys: InitiatorName comes first and AuthMethod last.
    noInitiator.erase(noInitiator.begin());
    IscsiKeys chapOnly = NormalLoginKeys();
    chapOnly.back().second = "CHAP";
    IscsiPdu newerVersion = Login(0, 1, NormalLoginKeys());
    // Byte 3 is the lowest version the initiator accepts; 1 rules out version 0.
    newerVersion.bhs[3] = 1;
    IscsiPdu existingSession = Login(0, 1, NormalLoginKeys());
    // A TSIH other than 0 asks to join a session that already exists.
    existingSession.Put16(14, 3);
    IscsiPdu malformed = Login(0, 1, {});
    malformed.data = {'n', 'o', 'e', 'q', 0};
    const Case cases[] = {
        {"unknown target", Login(0, 1, NormalLoginKeys("iqn.2026-12.fwload.sim:scanner9")), 0x0203},
        {"no InitiatorName", Login(0, 1, noInitiator), 0x0207},
        {"authentication we do not offer", Login(0, 1, chapOnly), 0x0201},
        {"a newer protocol version", newerVersion, 0x0205},
        {"a connection for an existing session", existingSession, 0x020A},
        {"text without '='", malformed, 0x0200},
        {"the full feature phase as the first stage", Login(3, 3, NormalLoginKeys()), 0x0200},
        {"a reserved next stage", Login(0, 2, NormalLoginKeys()), 0x0200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused login closes its connection, so every case needs a new one.
        Start();
        auto answer = Exchange(c.request);
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_EQ(answer[0].Opcode(), kIscsiLoginResponse);
        EXPECT_EQ(answer[0].Get16(36), c.status);
        EXPECT_TRUE(connection->Closing());
        EXPECT_FALSE(connection->FullFeature());
    }
}

TEST_F(IscsiSession, AnythingButALoginFirstClosesSilently) {
    Start();
    // No Reject and no login answer: before a login, the target gives a stranger nothing.
    EXPECT_TRUE(Exchange(NopOut(1, 1)).empty());
    EXPECT_TRUE(connection->Closing());
}

TEST_F(IscsiSession, UnitAttentionOnceAfterLoginThenTheModelAnswers) {
    Start();
    // The login is spelled out because LogIn would consume the unit attention this test is about.
    Exchange(Login(0, 1, NormalLoginKeys()));
    Exchange(Login(1, 3, OperationalKeys(true, true)));
    // INQUIRY passes a pending unit attention; the first other command gets it.
    auto inquiry = Run(kInquiry, 96, true);
    ASSERT_EQ(inquiry.size(), 1u);
    EXPECT_EQ(StatusOf(inquiry), 0);
    auto first = Run(kTestUnitReady, 0, false);
    ASSERT_EQ(StatusOf(first), kTargetCheckCondition);
    EXPECT_EQ(SenseOf(first[0]), "06/29/00");
    // Reported once, the condition is cleared, and the same command now succeeds.
    EXPECT_EQ(StatusOf(Run(kTestUnitReady, 0, false)), 0);
}

TEST_F(IscsiSession, InquiryVitalProductDataAndReportLuns) {
    Start(R"(completion_delay_ms = 0
             device = 0:2 type=0x06 vendor="Q.L.Z." product="JQ-Z4077 nfb" revision="2.10")");
    LogIn();
    auto standard = Run({0x12, 0, 0, 0, 0xFF, 0}, 255, true);
    ASSERT_EQ(standard.size(), 1u);
    EXPECT_EQ(standard[0].Opcode(), kIscsiDataIn);
    EXPECT_EQ(standard[0].Flags(), 0x80 | 0x02 | 0x01);  // final, underflow, status
    // The residual is what was expected but not sent: 255 - 96 = 159.
    EXPECT_EQ(standard[0].Get32(44), 255u - 96u);
    ASSERT_EQ(standard[0].data.size(), 96u);
    EXPECT_EQ(standard[0].data[0], 0x06);
    // The revision field takes bytes 32 to 35 of standard INQUIRY data.
    EXPECT_EQ(std::string(standard[0].data.begin() + 32, standard[0].data.begin() + 36), "2.10");

    auto pages = Run({0x12, 0x01, 0x00, 0, 0xFF, 0}, 255, true);
    ASSERT_EQ(pages.size(), 1u);
    // Byte 3 counts the entries that follow: pages 00, 80 and 83.
    EXPECT_EQ(pages[0].data, (std::vector<uint8_t>{0x06, 0x00, 0x00, 0x03, 0x00, 0x80, 0x83}));
    auto ident = Run({0x12, 0x01, 0x83, 0, 0xFF, 0}, 255, true);
    ASSERT_EQ(ident.size(), 1u);
    // Two spaces follow the vendor because its field is 8 characters wide and "Q.L.Z." fills 6.
    EXPECT_NE(std::string(ident[0].data.begin(), ident[0].data.end()).find("Q.L.Z.  JQ-Z4077 nfb"), std::string::npos);
    auto unknownPage = Run({0x12, 0x01, 0xB0, 0, 0xFF, 0}, 255, true);
    EXPECT_EQ(StatusOf(unknownPage), kTargetCheckCondition);
    // ILLEGAL REQUEST, invalid field in CDB: the page asked for is not one of the three listed
    // above.
    EXPECT_EQ(SenseOf(unknownPage.back()), "05/24/00");

    auto luns = Run({0xA0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0, 0}, 256, true);
    ASSERT_EQ(luns.size(), 1u);
    // A list length of 8, four reserved bytes, then a single eight-byte entry for LUN 0.
    EXPECT_EQ(luns[0].data, (std::vector<uint8_t>{0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // LUN 1 is no unit: INQUIRY says so, the rest is refused.
    auto other = Run(kInquiry, 96, true, false, {}, 1);
    ASSERT_FALSE(other.empty());
    // 0x7F is how INQUIRY data says that no device is present at this LUN; the command itself is
    // still answered with data.
    EXPECT_EQ(other[0].data[0], 0x7F);
    auto otherTur = Run(kTestUnitReady, 0, false, false, {}, 1);
    EXPECT_EQ(SenseOf(otherTur.back()), "05/25/00");
    // Unknown commands go to the model: ILLEGAL REQUEST, recorded.
    auto modeSense = Run({0x1A, 0, 0x3F, 0, 0xFF, 0}, 255, true);
    EXPECT_EQ(SenseOf(modeSense.back()), "05/20/00");
    EXPECT_EQ(modeSense.back().Get32(44), 255u);  // nothing sent of what was expected
    const auto lines = record.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "scsi 0:2 OTHER cdb=1A 00 3F 00 FF 00 -> aspi=0x04 CHECK 05/20/00"),
              lines.end());
}

// A WRITE BUFFER block reaches the model whole by each way the data may come.
TEST_F(IscsiSession, WriteDataByImmediateUnsolicitedAndSolicitedTransfers) {
    struct Case {
        const char* name;
        bool initialR2T, immediateData;
        uint32_t firstBurst;
        size_t immediate;     // bytes sent with the command
        size_t unsolicited;   // then in Data-Out without an R2T
        size_t expectedR2Ts;
    };
    // In every case the immediate and unsolicited bytes together stay within the first burst.
    // Whatever is missing from 8192 must be fetched with one R2T: for example 4096 immediate bytes
    // leave 4096 to ask for.
    const Case cases[] = {
        {"all immediate", true, true, 65536, 8192, 0, 0},
        {"immediate then an R2T", true, true, 4096, 4096, 0, 1},
        {"unsolicited Data-Out then an R2T", false, false, 2048, 0, 2048, 1},
        {"immediate and unsolicited", false, true, 8192, 1024, 7168, 0},
        {"only R2Ts", true, false, 65536, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        LogIn(c.initialR2T, c.immediateData, c.firstBurst);
        const std::vector<uint8_t> block = Pattern(8192, static_cast<uint8_t>(c.immediate + c.unsolicited));
        // The tag is kept because the Data-Out PDUs below must name the same task.
        const uint32_t task = ++itt;
        auto answers = Exchange(Command(task, cmdSn++, WriteBufferCdb(0, 0x4000, 8192), 8192, false, true,
                                        std::vector<uint8_t>(block.begin(), block.begin() + c.immediate),
                                        c.unsolicited == 0));
        // The unsolicited data goes out in two halves to exercise DataSN. In the fourth case 1024
        // bytes came with the command, so 3584 follow at offset 1024 with DataSN 0 and 3584 at
        // 4608 with DataSN 1, which makes 8192. Only the last one has the F bit, and until then no
        // answer may come.
        if (c.unsolicited > 0) {
            const size_t half = c.unsolicited / 2;
            EXPECT_TRUE(Exchange(DataOut(task, kIscsiReservedTag, static_cast<uint32_t>(c.immediate),
                                         std::vector<uint8_t>(block.begin() + c.immediate,
                                                              block.begin() + c.immediate + half),
                                         false))
                            .empty());
            answers = Exchange(DataOut(task, kIscsiReservedTag, static_cast<uint32_t>(c.immediate + half),
                                       std::vector<uint8_t>(block.begin() + c.immediate + half,
                                                            block.begin() + c.immediate + c.unsolicited),
                                       true, 1));
        }
        size_t r2ts = 0;
        // An R2T must continue where the data sent so far ends and ask for all the rest. DataOut's
        // default DataSN of 0 is right here, because every R2T starts a new sequence.
        while (!answers.empty() && answers[0].Opcode() == kIscsiR2T) {
            ++r2ts;
            const uint32_t offset = answers[0].Get32(40), length = answers[0].Get32(44);
            ASSERT_EQ(offset, c.immediate + c.unsolicited);
            ASSERT_EQ(offset + length, 8192u);
            answers = Exchange(DataOut(task, answers[0].Get32(20), offset,
                                       std::vector<uint8_t>(block.begin() + offset, block.begin() + offset + length),
                                       true));
        }
        EXPECT_EQ(r2ts, c.expectedR2Ts);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(StatusOf(answers), 0);
        const auto assembled = record.ScsiAssembled();
        ASSERT_EQ(assembled.count(0), 1u);
        // The assembled image counts from offset 0, so a block written at 0x4000 makes it 16384 +
        // 8192 = 24576 bytes long.
        ASSERT_EQ(assembled.at(0).size(), 0x4000u + 8192u);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), assembled.at(0).begin() + 0x4000));
    }
}

TEST_F(IscsiSession, CommitAnswersAfterItsDelayWhilePingsAreAnsweredAtOnce) {
    Start();
    LogIn();
    Run(WriteBufferCdb(0, 0, 8), 8, false, true, {1, 2, 3, 4, 5, 6, 7, 8});
    // The zero-length write starts the commit and must stay unanswered until its 200 ms are over.
    EXPECT_TRUE(Run(WriteBufferCdb(0, 0, 0), 0, false).empty());
    auto ping = Exchange(NopOut(0x77, cmdSn, {'p', 'i', 'n', 'g'}));
    ASSERT_EQ(ping.size(), 1u);
    EXPECT_EQ(ping[0].Opcode(), kIscsiNopIn);
    EXPECT_EQ(ping[0].Get32(16), 0x77u);
    EXPECT_EQ(ping[0].data, (std::vector<uint8_t>{'p', 'i', 'n', 'g'}));
    // 150 ms is still short of the commit delay, so neither a status nor a stored image may exist;
    // the further 60 ms bring it to 210.
    EXPECT_TRUE(Advance(150).empty());
    EXPECT_TRUE(record.ScsiStored().empty());
    auto done = Advance(60);
    EXPECT_EQ(StatusOf(done), 0);
    ASSERT_EQ(record.ScsiStored().count(0), 1u);
    EXPECT_EQ(record.ScsiStored().at(0), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(IscsiSession, StatusNumbersFollowEachAnswer) {
    Start();
    LogIn();
    auto a = Run(kTestUnitReady, 0, false);
    auto b = Exchange(NopOut(0x50, cmdSn));
    auto c = Run(kTestUnitReady, 0, false);
    // Checked as one ASSERT since the lines below index the first PDU of all three answers.
    ASSERT_TRUE(a.size() == 1 && b.size() == 1 && c.size() == 1);
    // StatSN at byte 24 grows by one with every answer, the NOP-In included.
    EXPECT_EQ(b[0].Get32(24), a[0].Get32(24) + 1);
    EXPECT_EQ(c[0].Get32(24), b[0].Get32(24) + 1);
    // The ping was immediate and used no number, so the target expects exactly the fixture's next
    // CmdSN.
    EXPECT_EQ(c[0].Get32(28), cmdSn);  // ExpCmdSN
    // MaxCmdSN is the last number the target accepts, hence the - 1: the window includes ExpCmdSN
    // itself.
    EXPECT_EQ(c[0].Get32(32), cmdSn + kIscsiCommandWindow - 1);
    // A command outside the window is dropped unanswered.
    EXPECT_TRUE(Exchange(Command(0x900, cmdSn + 100, kTestUnitReady, 0, false, false)).empty());
    // The dropped command must not have moved ExpCmdSN, or this one with the regular number would
    // fail.
    EXPECT_EQ(StatusOf(Run(kTestUnitReady, 0, false)), 0);
}

TEST_F(IscsiSession, TasksBeyondTheWindowAreRejectedNotKept) {
    Start();
    LogIn();
    // Writes whose data never comes: each waits for its Data-Out.
    for (uint32_t i = 0; i < kIscsiCommandWindow; ++i) {
        // LogIn settled InitialR2T=Yes and no immediate data is sent, so an R2T is the direct
        // answer and the task stays open.
        auto r2t = Run(WriteBufferCdb(0, i * 8192, 8192), 8192, false, true);
        ASSERT_EQ(r2t.size(), 1u);
        ASSERT_EQ(r2t[0].Opcode(), kIscsiR2T);
    }
    // The CmdSN is in order, as the window moved on with the commands already taken. It is the
    // number of open tasks that is at its limit, and the connection survives the refusal.
    auto refused = Run(WriteBufferCdb(0, 0, 8192), 8192, false, true);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Opcode(), kIscsiReject);
    EXPECT_FALSE(connection->Closing());
}

TEST_F(IscsiSession, WritesBeyondWhatAConnectionMayHoldGetTaskSetFull) {
    Start();
    LogIn();
    // Writes whose data is still to come, as many as the connection's bound takes.
    for (uint32_t i = 0; i < kIscsiMaxConnectionWriteBytes / kIscsiMaxWriteBytes; ++i) {
        // The expected length is set to the largest write although the CDB asks for 8192: the
        // bound counts what the initiator announces, not what has arrived.
        auto r2t = Run(WriteBufferCdb(0, i * 8192, 8192), kIscsiMaxWriteBytes, false, true);
        ASSERT_EQ(r2t.size(), 1u);
        ASSERT_EQ(r2t[0].Opcode(), kIscsiR2T);
    }
    const auto full = Run(WriteBufferCdb(0, 0, 8192), 8192, false, true);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].Opcode(), kIscsiScsiResponse);
    EXPECT_EQ(StatusOf(full), 0x28);  // TASK SET FULL
    EXPECT_FALSE(connection->Closing());
    EXPECT_EQ(StatusOf(Run(kTestUnitReady, 0, false)), 0);  // other commands still run
}

TEST_F(IscsiSession, FaultRulesOfTheModelAndOfThisFace) {
    // The write rules are keyed by buffer offset, so each write below picks its fault by its
    // offset. For NOPs, times=2 means the second one, not the first two.
    Start(R"(completion_delay_ms = 0
             on write_buffer offset=0x2000 -> busy
             on write_buffer offset=0x4000 -> check=0B/80/01
             on write_buffer offset=0x6000 -> aspi=0xE4
             on write_buffer offset=0x8000 -> delay=300
             on nop times=2 -> silent
             on nop times=3 -> delay=100
             on write_buffer offset=0xA000 -> drop)");
    LogIn();
    EXPECT_EQ(StatusOf(Run(WriteBufferCdb(0, 0x2000, 4), 4, false, true, {1, 2, 3, 4})), kTargetBusy);
    auto check = Run(WriteBufferCdb(0, 0x4000, 4), 4, false, true, {1, 2, 3, 4});
    EXPECT_EQ(StatusOf(check), kTargetCheckCondition);
    EXPECT_EQ(SenseOf(check.back()), "0B/80/01");
    // An adapter-level error has no SCSI status to carry it, so it comes as iSCSI response code 1,
    // which StatusOf turns into 0x101.
    EXPECT_EQ(StatusOf(Run(WriteBufferCdb(0, 0x6000, 4), 4, false, true, {1, 2, 3, 4})), 0x101);  // target failure
    EXPECT_TRUE(Run(WriteBufferCdb(0, 0x8000, 4), 4, false, true, {1, 2, 3, 4}).empty());
    EXPECT_EQ(StatusOf(Advance(301)), 0);

    // Ping 1 matches no rule and is answered, ping 2 is swallowed, and ping 3 is answered 100 ms
    // late. The one PDU after Advance is therefore the third ping's.
    EXPECT_EQ(Exchange(NopOut(0x61, cmdSn)).size(), 1u);
    EXPECT_TRUE(Exchange(NopOut(0x62, cmdSn)).empty());
    EXPECT_TRUE(Exchange(NopOut(0x63, cmdSn)).empty());
    EXPECT_EQ(Advance(101).size(), 1u);

    // Comes last because the drop closes the connection.
    EXPECT_TRUE(Run(WriteBufferCdb(0, 0xA000, 4), 4, false, true, {1, 2, 3, 4}).empty());
    EXPECT_TRUE(connection->Closing());
    // 0x8000 + 4 is the end of the delayed write. Had the dropped one at 0xA000 been placed too,
    // the size would be 0xA004.
    EXPECT_EQ(record.ScsiAssembled().at(0).size(), 0x8004u);  // only the delayed block was placed
}

TEST_F(IscsiSession, AbortAndLunResetEndHangingCommands) {
    Start(R"(completion_delay_ms = 0
             on commit -> hang)");
    LogIn();
    Run(WriteBufferCdb(0, 0, 4), 4, false, true, {1, 2, 3, 4});
    // Noted before the Run that uses them: it raises `itt` first and takes `cmdSn` as it stands.
    const uint32_t hanging = itt + 1;
    const uint32_t hangingSn = cmdSn;
    EXPECT_TRUE(Run(WriteBufferCdb(0, 0, 0), 0, false).empty());
    EXPECT_TRUE(Advance(60000).empty());
    // A hanging command has no due time, so the connection must not report one and make its caller
    // wake for nothing.
    EXPECT_FALSE(connection->NextDue());
    // Answered while the command hangs.
    EXPECT_EQ(Exchange(NopOut(0x70, cmdSn)).size(), 1u);

    // The abort names both the tag and the CmdSN of the hanging commit.
    auto abort = Exchange(TaskRequest(0x71, cmdSn, 1, hanging, hangingSn));
    ASSERT_EQ(abort.size(), 1u);
    EXPECT_EQ(abort[0].Opcode(), kIscsiTaskResponse);
    EXPECT_EQ(abort[0].bhs[2], 0);  // function complete
    EXPECT_TRUE(record.ScsiStored().empty());
    // Again: the task is gone but was received before, so the abort is complete too.
    EXPECT_EQ(Exchange(TaskRequest(0x72, cmdSn, 1, hanging, hangingSn))[0].bhs[2], 0);
    // This CmdSN lies ahead of what the target has received, so the task can't have existed:
    // response 1, task does not exist. In the repeated abort above the CmdSN was already past.
    EXPECT_EQ(Exchange(TaskRequest(0x73, cmdSn, 1, 0x5555, cmdSn + 3))[0].bhs[2], 1);  // never seen

    // Leaves a second command hanging, so that the LUN reset has something to end.
    EXPECT_TRUE(Run(WriteBufferCdb(0, 0, 0), 0, false).empty());
    auto reset = Exchange(TaskRequest(0x74, cmdSn, 5));
    ASSERT_EQ(reset.size(), 1u);
    EXPECT_EQ(reset[0].bhs[2], 0);
    // The reset raises a unit attention again; it answers the first command and is gone for the
    // second.
    EXPECT_EQ(SenseOf(Run(kTestUnitReady, 0, false).back()), "06/29/00");
    EXPECT_EQ(StatusOf(Run(kTestUnitReady, 0, false)), 0);
    EXPECT_EQ(Exchange(TaskRequest(0x75, cmdSn, 3))[0].bhs[2], 5);  // CLEAR ACA: not supported
}

TEST_F(IscsiSession, BadInputIsRejectedOrEndsTheConnection) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool rejected;   // a Reject PDU comes back
        bool closing;
    };
    IscsiPdu unknown = MakeIscsiPdu(0x1C, 0x80);
    IscsiPdu snack = MakeIscsiPdu(0x10, 0x80);
    // One byte more than the 65536 the target declared at login.
    IscsiPdu oversized = NopOut(0x10, 2, std::vector<uint8_t>(65537, 0));
    std::vector<uint8_t> huge = NopOut(0x11, 2).Serialize();
    huge[5] = huge[6] = huge[7] = 0xFF;  // claims 16 MiB and sends none of it
    IscsiPdu loginAgain = Login(0, 1, NormalLoginKeys());
    IscsiPdu misplaced = DataOut(0x999, 0x1234, 0, {1, 2, 3, 4}, true);
    IscsiPdu target = MakeIscsiPdu(kIscsiScsiResponse, 0x80);
    const Case cases[] = {
        {"an unknown opcode", unknown.Serialize(), true, false},
        {"a SNACK", snack.Serialize(), true, false},
        {"a target opcode", target.Serialize(), true, false},
        {"a login in the full feature phase", loginAgain.Serialize(), true, false},
        {"a data segment over the declared length", oversized.Serialize(), true, true},
        {"a claimed length of 16 MiB", huge, true, true},
        {"Data-Out for an R2T never sent", misplaced.Serialize(), true, false},
        {"a truncated header", std::vector<uint8_t>(47, 0), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        LogIn();
        connection->Receive(c.bytes.data(), c.bytes.size(), now);
        auto answers = Parse(connection->TakeOutput());
        // ASSERT guards the index below: answers[0] exists only where a Reject was expected.
        ASSERT_EQ(answers.size(), c.rejected ? 1u : 0u);
        if (c.rejected) {
            EXPECT_EQ(answers[0].Opcode(), kIscsiReject);
            // A Reject carries the header of the PDU it refuses, so its data must match the start
            // of the bytes sent.
            EXPECT_TRUE(std::equal(answers[0].data.begin(), answers[0].data.end(), c.bytes.begin()));
        }
        EXPECT_EQ(connection->Closing(), c.closing);
        // A connection that stays up still answers.
        if (!c.closing && c.bytes.size() >= kIscsiHeaderLength) {
            // The truncated header is left out, since the first byte of this command would
            // complete it and be read as part of it.
            EXPECT_EQ(StatusOf(Run(kTestUnitReady, 0, false)), 0);
        }
    }
}

TEST_F(IscsiSession, MisplacedWriteDataAndOversizedWrites) {
    Start();
    LogIn();
    // A write longer than the target keeps is refused before its data comes.
    auto big = Run(WriteBufferCdb(0, 0, 0xFFFFFF), 0xFFFFFFFF, false, true);
    // Refused with a sense code like any faulty command; no R2T goes out, and the session goes on.
    EXPECT_EQ(SenseOf(big.back()), "05/24/00");
    EXPECT_FALSE(connection->Closing());
    // Data-Out at another offset than the R2T asked for.
    auto r2t = Exchange(Command(++itt, cmdSn++, WriteBufferCdb(0, 0, 8192), 8192, false, true));
    ASSERT_EQ(r2t.size(), 1u);
    ASSERT_EQ(r2t[0].Opcode(), kIscsiR2T);
    // The R2T asked for 8192 bytes from offset 0, but this data claims to start at 4096. The tag
    // is right, so the offset alone decides.
    auto wrong = Exchange(DataOut(itt, r2t[0].Get32(20), 4096, std::vector<uint8_t>(4096, 0), true));
    ASSERT_EQ(wrong.size(), 1u);
    EXPECT_EQ(wrong[0].Opcode(), kIscsiReject);
    EXPECT_TRUE(connection->Closing());
    // Neither the refused write nor the misplaced data may leave a trace in the model.
    EXPECT_TRUE(record.ScsiAssembled().empty());
}

TEST_F(IscsiSession, DiscoveryListsEveryScannerAndRefusesCommands) {
    Start(R"(device = 0:0
             device = 0:4)");
    // A discovery session names no target, and this login goes directly to the full feature phase.
    Exchange(Login(0, 3, {{"InitiatorName", "iqn.x"}, {"SessionType", "Discovery"}, {"AuthMethod", "None"}}));
    ASSERT_TRUE(connection->FullFeature());
    // Not immediate, so it takes CmdSN 1 and the command further down has to carry 2.
    IscsiPdu text = Request(kIscsiTextRequest, 0x80, 0x20, 1);
    // The reserved target tag starts a new text exchange rather than continuing one.
    text.Put32(20, kIscsiReservedTag);
    text.data = Keys({{"SendTargets", "All"}});
    auto answer = Exchange(text);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].Opcode(), kIscsiTextResponse);
    // Names follow the order of the devices in the configuration, not their IDs: device 0:4 is
    // scanner1. The keys repeat and their order counts, since an address belongs to the name
    // before it.
    const IscsiKeys expected{{"TargetName", "iqn.2026-12.fwload.sim:scanner0"},
                             {"TargetAddress", "127.0.0.1:3260,1"},
                             {"TargetName", "iqn.2026-12.fwload.sim:scanner1"},
                             {"TargetAddress", "127.0.0.1:3260,1"}};
    EXPECT_EQ(KeysOf(answer[0]), expected);
    auto command = Exchange(Command(1, 2, kTestUnitReady, 0, false, false));
    ASSERT_EQ(command.size(), 1u);
    EXPECT_EQ(command[0].Opcode(), kIscsiReject);
}

TEST_F(IscsiSession, CommandsAfterACmdSnGapWaitForItAndRunInOrder) {
    Start();
    // InitialR2T=No is needed here, as the write below sends its data without being asked.
    LogIn(false, true, 8192);
    // Commands are built by hand in this test because Run would number them in sending order.
    const uint32_t first = cmdSn;
    const std::vector<uint8_t> block = Pattern(4096, 9);
    // CmdSN first+2 (a write with its unsolicited data) and first+1 come before first.
    EXPECT_TRUE(Exchange(Command(0x72, first + 2, WriteBufferCdb(0, 0, 4096), 4096, false, true, {}, false)).empty());
    // The data arrives while its command is still held, so the target has to keep it until the
    // command may run.
    EXPECT_TRUE(Exchange(DataOut(0x72, kIscsiReservedTag, 0, block, true)).empty());
    EXPECT_TRUE(Exchange(Command(0x71, first + 1, kTestUnitReady, 0, false, false)).empty());
    // The same CmdSN again while it is held: dropped.
    EXPECT_TRUE(Exchange(Command(0x79, first + 1, kTestUnitReady, 0, false, false)).empty());
    EXPECT_TRUE(record.ScsiAssembled().empty()) << "a command ran before the one missing";

    // Fills the gap, which releases the two held commands within the same call.
    const auto answers = Exchange(Command(0x70, first, kInquiry, 96, true, false));
    // Answers come in CmdSN order (0x70, 0x71, 0x72), the reverse of the order in which the
    // commands arrived. The dropped duplicate 0x79 gets none.
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].Itt(), 0x70u);
    EXPECT_EQ(answers[1].Itt(), 0x71u);
    EXPECT_EQ(answers[2].Itt(), 0x72u);
    EXPECT_EQ(StatusOf({answers[2]}), 0);
    EXPECT_EQ(answers[2].Get32(28), first + 3);  // ExpCmdSN past all three
    ASSERT_EQ(record.ScsiAssembled().count(0), 1u);
    EXPECT_EQ(record.ScsiAssembled().at(0), block);
    EXPECT_FALSE(connection->Closing());
}

TEST_F(IscsiSession, ReadResidualsTellUnderflowAndOverflow) {
    struct Case {
        const char* name;
        uint32_t expected;  // the initiator's expected length; the INQUIRY allocation is 96
        size_t bytes;
        uint8_t flag;       // 0x04 overflow, 0x02 underflow
        uint32_t residual;
    };
    // The device sends 96 bytes. With 36 expected, 96 - 36 = 60 are cut off and reported as
    // overflow; with 200 expected, 200 - 96 = 104 are missing and reported as underflow.
    const Case cases[] = {
        {"all of it", 96, 96, 0x00, 0},
        {"less expected than the device sends", 36, 36, 0x04, 60},
        {"more expected than the device sends", 200, 96, 0x02, 104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        LogIn();
        const auto answers = Run(kInquiry, c.expected, true);
        ASSERT_EQ(answers.size(), 1u);
        const IscsiPdu& in = answers[0];
        ASSERT_EQ(in.Opcode(), kIscsiDataIn);
        EXPECT_EQ(in.data.size(), c.bytes);
        // The mask keeps the O and U bits and leaves out the F and S bits of the same byte.
        EXPECT_EQ(in.Flags() & 0x06, c.flag);
        EXPECT_EQ(in.Get32(44), c.residual);
    }
}

TEST_F(IscsiSession, DataOutOutOfSequenceEndsTheConnection) {
    Start();
    LogIn();
    auto r2t = Run(WriteBufferCdb(0, 0, 8192), 8192, false, true);
    ASSERT_EQ(r2t.size(), 1u);
    ASSERT_EQ(r2t[0].Opcode(), kIscsiR2T);
    const uint32_t ttt = r2t[0].Get32(20);
    // Half of the burst without the F bit: the target stays quiet and waits for the rest.
    EXPECT_TRUE(Exchange(DataOut(itt, ttt, 0, std::vector<uint8_t>(4096, 1), false, 0)).empty());
    // The second PDU of the burst says DataSN 0 again.
    const auto answer = Exchange(DataOut(itt, ttt, 4096, std::vector<uint8_t>(4096, 2), true, 0));
    // Offset, length and tag all fit the R2T, so the repeated DataSN, which should be 1, is the
    // only ground for ending the connection.
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].Opcode(), kIscsiReject);
    EXPECT_TRUE(connection->Closing());
    EXPECT_TRUE(record.ScsiAssembled().empty());
}

TEST_F(IscsiSession, DelayedNopInsAreBounded) {
    Start(R"(completion_delay_ms = 0
             on nop -> delay=5000)");
    LogIn();
    // Pings are immediate and may share one CmdSN. All of them are sent at the same clock time,
    // and each answer is held for 5 s.
    for (uint32_t i = 0; i < kIscsiMaxQueuedNops; ++i) EXPECT_TRUE(Exchange(NopOut(0x200 + i, cmdSn)).empty());
    const auto refused = Exchange(NopOut(0x300, cmdSn));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Opcode(), kIscsiReject);
    EXPECT_EQ(refused[0].bhs[2], 0x06);  // too many immediate commands
    EXPECT_FALSE(connection->Closing());
    // Exactly the held pings come due together; the refused one left nothing behind.
    EXPECT_EQ(Advance(5000).size(), kIscsiMaxQueuedNops);
}

TEST_F(IscsiSession, ALoginThatDoesNotEndInTimeIsClosed) {
    Start();
    connection->Tick(now);  // accepted now
    ASSERT_EQ(Exchange(Login(0, 1, NormalLoginKeys())).size(), 1u);
    // 9 s of the 10 s allowed have passed, and having finished the security stage does not restart
    // the limit.
    EXPECT_TRUE(Advance(9000).empty());
    EXPECT_FALSE(connection->Closing());
    ASSERT_TRUE(connection->NextDue());
    // The deadline must be announced, or a caller that sleeps until NextDue would miss it. At most
    // 1 s is left.
    EXPECT_LE(*connection->NextDue(), now + std::chrono::seconds(1));
    Advance(1000);
    EXPECT_TRUE(connection->Closing());
    const auto lines = record.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("the login did not end within 10 s") != std::string::npos;
    }));
    // A login that ended stays up however long it is idle.
    Start();
    connection->Tick(now);
    LogIn();
    // 60 s is far beyond the login limit, which must have been lifted when the login ended.
    Advance(60000);
    EXPECT_FALSE(connection->Closing());
}

TEST_F(IscsiSession, DeviceIdentificationLengthsHoldForLongTexts) {
    Start();
    // The portal is changed after Start built the connection, so the test relies on the connection
    // reading the fixture's portal; the vendor check at the end would fail otherwise.
    portal.targets[0].device.vendor = std::string(300, 'V');
    portal.targets[0].device.product = std::string(300, 'P');
    LogIn();
    // The allocation length 0xFFFF keeps the page from being cut by the request, so the lengths
    // are compared with the page as the target built it.
    const auto answers = Run({0x12, 0x01, 0x83, 0xFF, 0xFF, 0}, 0xFFFF, true);
    ASSERT_EQ(answers.size(), 1u);
    const std::vector<uint8_t>& page = answers[0].data;
    ASSERT_GE(page.size(), 8u);
    EXPECT_EQ(size_t{page[2]} << 8 | page[3], page.size() - 4);  // page length
    // The designator length is a single byte and can state at most 255, so 600 characters of
    // vendor and product have to be shortened before it is written.
    EXPECT_EQ(size_t{page[7]}, page.size() - 8);                  // designator length
    EXPECT_EQ(std::string(page.begin() + 8, page.begin() + 16), "VVVVVVVV");  // the T10 vendor field
}

TEST_F(IscsiSession, LogoutAnswersAndCloses) {
    Start();
    LogIn();
    // Logout is immediate: it carries the next CmdSN but leaves it unused.
    auto answer = Exchange(Request(kIscsiLogoutRequest, 0x80, 0x33, cmdSn, true));
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].Opcode(), kIscsiLogoutResponse);
    // Response 0 says that the connection was closed successfully; the answer has to go out before
    // the closing takes effect.
    EXPECT_EQ(answer[0].bhs[2], 0);
    EXPECT_TRUE(connection->Closing());
}

}  // namespace
}  // namespace fw

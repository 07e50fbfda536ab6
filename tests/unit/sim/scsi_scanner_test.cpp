// The simulated scanner behind the in-process ASPI manager: answers, scripts, firmware, timing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sim/aspi_inprocess.h"
#include "unit/sim/srb_helpers.h"

namespace fw {
namespace {

using simtest::MakeSrb;
using simtest::WaitSrb;
using simtest::WriteBufferCdb;

// Six-byte command with every field zero. Tests count its repeats against "on tur" rules, so each
// extra send moves the script on by one.
const std::vector<uint8_t> kTestUnitReady{0x00, 0, 0, 0, 0, 0};
// Byte 4 is the allocation length: 0x60 is 96, the size of the reply buffer in the inquiry test.
const std::vector<uint8_t> kInquiry{0x12, 0, 0, 0, 0x60, 0};

// One scanner from a configuration text, loaded through the in-process manager.
class SimScsi : public ::testing::Test {
protected:
    // The ASSERT lines return from Start only, not from the calling test, so after a bad
    // configuration text the test body still goes on. A second call in one test builds a new
    // scanner and loader and fills entry again, so block counts and stored images held by the old
    // scanner do not carry over.
    void Start(const std::string& text) {
        std::string error;
        auto parsed = ParseSimConfig(text, error);
        ASSERT_TRUE(parsed) << error;
        config = *parsed;
        scanner = std::make_unique<ScsiScanner>(config, record);
        loader = std::make_unique<InProcessAspiLoader>(*scanner);
        ASSERT_EQ(loader->Load(entry), AspiLoader::LoadResult::Loaded);
    }
    // Sends and waits; returns the block as the manager left it.
    SRB_ExecSCSICmd Run(uint8_t adapter, uint8_t target, std::vector<uint8_t> cdb, uint8_t flags = SRB_DIR_OUT,
                        uint8_t* buffer = nullptr, uint32_t length = 0) {
        // The manager writes the status through this address while the request is pending, so the
        // block must stay in place until WaitSrb returns. The caller gets the finished block by
        // value; tests that look at a pending request or abort it therefore build their own block
        // and call sendCommand directly.
        SRB_ExecSCSICmd srb = MakeSrb(adapter, target, cdb, flags, buffer, length);
        entry.sendCommand(&srb);
        WaitSrb(srb);
        return srb;
    }

    // Declaration order matters: members are destroyed in reverse, so the loader goes before the
    // scanner it was built on, and the scanner before the record it was given.
    SimConfig config;
    SimRecord record;
    std::unique_ptr<ScsiScanner> scanner;
    std::unique_ptr<InProcessAspiLoader> loader;
    AspiEntryPoints entry;
};

TEST_F(SimScsi, AnswersInquiryAndTheManagerStatusesOfEmptyPlaces) {
    Start(R"(adapters = 2
             support_status = 0x01
             device = 1:3 type=0x26 vendor="MELOX" product="JQ-Z802 f" revision="0.9")");
    // The low byte is the adapter count and the next byte the support status: 0x01 and 2 adapters
    // give 0x0102.
    EXPECT_EQ(entry.getSupportInfo(), 0x0102u);

    uint8_t data[96];
    // A non-zero fill proves that the padding below was written by the scanner and not left over
    // in the buffer.
    std::memset(data, 0xAA, sizeof data);
    SRB_ExecSCSICmd found = Run(1, 3, kInquiry, SRB_DIR_IN, data, sizeof data);
    EXPECT_EQ(found.SRB_Status, SS_COMP);
    EXPECT_EQ(found.SRB_TargStat, 0);
    EXPECT_EQ(data[0], 0x26);
    // Text fields have fixed widths and are padded with spaces: vendor 8 bytes from 8, product 16
    // from 16, revision 4 from 32. "MELOX" thus gains three spaces and "0.9" one.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 8), 8), "MELOX   ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 16), 16), "JQ-Z802 f       ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 32), 4), "0.9 ");

    struct Case {
        uint8_t adapter, target, status;
    };
    // Adapters 0 and 1 exist, so an empty target there gives SS_NO_DEVICE, while adapters 2 and 7
    // lie past the count and give SS_INVALID_HA. 0:3 shares its target number with the real device
    // 1:3, which shows that both numbers select a device.
    for (Case c : {Case{1, 2, SS_NO_DEVICE}, Case{0, 3, SS_NO_DEVICE}, Case{2, 3, SS_INVALID_HA},
                   Case{7, 0, SS_INVALID_HA}}) {
        EXPECT_EQ(Run(c.adapter, c.target, kInquiry, SRB_DIR_IN, data, sizeof data).SRB_Status, c.status)
            << int(c.adapter) << ":" << int(c.target);
    }
}

TEST_F(SimScsi, RequestsStayPendingForTheCompletionDelay) {
    Start("completion_delay_ms = 80");
    SRB_ExecSCSICmd srb = MakeSrb(0, 0, kTestUnitReady);
    // The clock starts before the send, so the measured time covers the whole delay. The bound of
    // 75 ms leaves 5 ms of slack below the configured 80.
    auto start = std::chrono::steady_clock::now();
    entry.sendCommand(&srb);
    // sendCommand returns before the request has ended; the final status arrives later in the same
    // block.
    EXPECT_EQ(srb.SRB_Status, SS_PENDING);
    EXPECT_EQ(WaitSrb(srb), SS_COMP);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(75));
}

TEST_F(SimScsi, PlaysAScriptedReadySequence) {
    // The rules count test-unit-ready commands from 1: two busy answers, one check condition, one
    // manager error. The fifth command matches no rule and gets the normal good answer.
    Start(R"(on tur times=1-2 -> busy
             on tur times=3 -> check=02/04/01 eom
             on tur times=4 -> aspi=0xE4)");
    SRB_ExecSCSICmd r1 = Run(0, 0, kTestUnitReady);
    SRB_ExecSCSICmd r2 = Run(0, 0, kTestUnitReady);
    // Busy is the target's answer, not a transport failure, so the manager status is still SS_COMP
    // and only SRB_TargStat carries 0x08.
    EXPECT_EQ(r1.SRB_Status, SS_COMP);
    EXPECT_EQ(r1.SRB_TargStat, 0x08);
    EXPECT_EQ(r2.SRB_TargStat, 0x08);

    SRB_ExecSCSICmd check = Run(0, 0, kTestUnitReady);
    EXPECT_EQ(check.SRB_Status, SS_ERR);
    EXPECT_EQ(check.SRB_TargStat, kTargetCheckCondition);
    EXPECT_EQ(check.SenseArea[2], 0x42);  // key 2 with the end-of-medium bit
    EXPECT_EQ(check.SenseArea[12], 0x04);
    EXPECT_EQ(check.SenseArea[13], 0x01);

    SRB_ExecSCSICmd transport = Run(0, 0, kTestUnitReady);
    // An aspi rule sets the manager status itself, and the target status stays 0.
    EXPECT_EQ(transport.SRB_Status, 0xE4);
    EXPECT_EQ(transport.SRB_TargStat, 0);

    SRB_ExecSCSICmd ready = Run(0, 0, kTestUnitReady);
    EXPECT_EQ(ready.SRB_Status, SS_COMP);
    EXPECT_EQ(ready.SRB_TargStat, 0);
}

TEST_F(SimScsi, AssemblesAndStoresTheFirmwareAcrossAFailedPass) {
    Start(R"(commit_delay_ms = 150
             on write_buffer offset=0x2000 times=1 -> check=0B/80/01)");
    std::vector<uint8_t> image(0x5000);
    // With i * 7 alone the bytes would repeat every 256, making all blocks alike. Adding i >> 8
    // shifts each page: the block at 0 starts with 0x00 and the one at 0x2000 with 0x20, so a
    // misplaced block shows up in the comparison.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 8));

    auto sendPass = [&]() {
        // An image of 0x5000 bytes goes out as 0x2000, 0x2000 and a last short block of 0x1000.
        for (uint32_t offset = 0; offset < image.size(); offset += 0x2000) {
            uint32_t length = std::min<uint32_t>(0x2000, static_cast<uint32_t>(image.size()) - offset);
            SRB_ExecSCSICmd srb = Run(0, 0, WriteBufferCdb(2, offset, length), SRB_DIR_OUT, image.data() + offset, length);
            // A pass stops at the first refused block, so the first pass sends two blocks and
            // never reaches 0x4000.
            if (srb.SRB_TargStat == kTargetCheckCondition) return false;
        }
        return true;
    };
    EXPECT_FALSE(sendPass());
    EXPECT_TRUE(sendPass());

    auto start = std::chrono::steady_clock::now();
    // A write of length zero is the commit: it carries no data and makes the scanner store what it
    // has assembled for that buffer, here after 150 ms.
    SRB_ExecSCSICmd final = MakeSrb(0, 0, WriteBufferCdb(2, 0, 0), SRB_DIR_OUT, image.data(), 0);
    entry.sendCommand(&final);
    EXPECT_EQ(WaitSrb(final), SS_COMP);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(145));

    // The key is the buffer id from the command. The second pass starts again at offset 0, and the
    // result must equal the image byte for byte despite the broken first pass.
    EXPECT_EQ(record.ScsiStored().at(2), image);
    std::vector<ScsiRecordEntry> sent = record.Scsi();
    // Two blocks of the failed pass, three of the full one and the commit. Index 1 is the refused
    // block, index 4 the short last block, index 5 the commit.
    ASSERT_EQ(sent.size(), 2u + 3u + 1u);
    EXPECT_EQ(sent[1].offset, 0x2000u);
    EXPECT_EQ(sent[1].key, 0x0B);
    EXPECT_EQ(sent[4].offset, 0x4000u);
    EXPECT_EQ(sent[4].length, 0x1000u);
    EXPECT_EQ(sent[4].bufferId, 2);
    EXPECT_EQ(sent[5].length, 0u);
}

// The scanner holds one memory image: a block that reaches past its end is
// refused with ILLEGAL REQUEST and takes no memory; the last block that fits is taken.
TEST_F(SimScsi, RefusesABlockPastTheEndOfItsMemory) {
    Start("");
    std::vector<uint8_t> block(0x1000, 0x5A);
    struct Case {
        uint32_t offset;
        uint8_t status;
    } cases[] = {
        {0xFFF000, kTargetCheckCondition},
        {0x06F001, kTargetCheckCondition},
        {0x06F000, 0},
    };
    for (const Case& c : cases) {
        SRB_ExecSCSICmd srb = Run(0, 0, WriteBufferCdb(0, c.offset, 0x1000), SRB_DIR_OUT, block.data(), 0x1000);
        EXPECT_EQ(srb.SRB_TargStat, c.status) << std::hex << c.offset;
    }
    EXPECT_EQ(record.Scsi().front().key, 0x05);
    EXPECT_EQ(record.Scsi().front().asc, 0x24);
    // The one accepted block alone brings the size to 0x70000; a refused block that had still
    // taken memory would make it larger.
    EXPECT_EQ(record.ScsiAssembled().at(0).size(), 0x70000u);
}

TEST_F(SimScsi, AnswersTheVersionReadByAllocationLength) {
    Start(R"(unit_versions = "B100P200T300M400I500F600"
             on read_versions alloc=20 -> check=05/24/00)");
    uint8_t buffer[24];
    std::memset(buffer, 0, sizeof buffer);
    // Byte 8 of the command is the allocation length. The rule names 20 only, so 12 and 24 are
    // answered normally.
    SRB_ExecSCSICmd twelve = Run(0, 0, {0xE0, 0, 0x83, 0, 0, 0, 0, 0, 12, 0}, SRB_DIR_IN, buffer, 12);
    EXPECT_EQ(twelve.SRB_Status, SS_COMP);
    // All 24 bytes are compared, so the zeros after the first 12 prove that a short read writes
    // nothing past its allocation length.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 24), std::string("B100P200T300") + std::string(12, '\0'));

    SRB_ExecSCSICmd twenty = Run(0, 0, {0xE0, 0, 0x83, 0, 0, 0, 0, 0, 20, 0}, SRB_DIR_IN, buffer, 20);
    EXPECT_EQ(twenty.SRB_TargStat, kTargetCheckCondition);

    SRB_ExecSCSICmd all = Run(0, 0, {0xE0, 0, 0x83, 0, 0, 0, 0, 0, 24, 0}, SRB_DIR_IN, buffer, 24);
    EXPECT_EQ(all.SRB_TargStat, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 24), "B100P200T300M400I500F600");
}

// Several devices store distinct images, their downloads and commits interleaved:
// each device's version read shows its own image, never the one stored last.
TEST_F(SimScsi, EachDeviceKeepsItsOwnImagesVersionsAndFaults) {
    Start(R"(commit_delay_ms = 0
             device = 0:1
             device = 0:2
             device = 0:3
             device = 1:4
             adapters = 2
             on write_buffer offset=0x1000 times=1 -> check=0B/80/01)");
    const std::vector<std::pair<uint8_t, uint8_t>> devices{{0, 1}, {0, 2}, {0, 3}, {1, 4}};
    // Each image has its own fill byte and its own version text, such as "VERSION = 7.01" for
    // device 1. The text sits at 0x1800, inside the second block, the one that is refused once and
    // sent again.
    auto imageOf = [](size_t n) {
        std::vector<uint8_t> image(0x2000, static_cast<uint8_t>(0x30 + n));
        const std::string mark = "VERSION = 7.0" + std::to_string(n);
        std::copy(mark.begin(), mark.end(), image.begin() + 0x1800);
        return image;
    };
    std::vector<std::vector<uint8_t>> images;
    for (size_t n = 0; n < devices.size(); ++n) images.push_back(imageOf(n));
    // Block by block, every device in turn: the rule fails each device's first block at 0x1000.
    struct Pass {
        uint32_t offset;
        uint8_t targetStatus;
    };
    // Offset 0x1000 is sent twice: each device must see its own first try refused and its second
    // accepted. With one count shared by all, only the first device would be refused.
    for (Pass pass : {Pass{0x0000, 0}, Pass{0x1000, kTargetCheckCondition}, Pass{0x1000, 0}}) {
        for (size_t n = 0; n < devices.size(); ++n) {
            const auto [a, t] = devices[n];
            SRB_ExecSCSICmd srb = Run(a, t, WriteBufferCdb(0, pass.offset, 0x1000), SRB_DIR_OUT,
                                      images[n].data() + pass.offset, 0x1000);
            EXPECT_EQ(srb.SRB_TargStat, pass.targetStatus)
                << int(a) << ":" << int(t) << " offset " << pass.offset << ": a fault counted across devices";
        }
    }
    // Stored in the reverse order, so the last store is the first device's.
    for (size_t n = devices.size(); n-- > 0;) {
        const auto [a, t] = devices[n];
        EXPECT_EQ(Run(a, t, WriteBufferCdb(0, 0, 0)).SRB_Status, SS_COMP);
    }
    const auto byFace = record.ScsiStoredByFace();
    uint8_t versions[24];
    for (size_t n = 0; n < devices.size(); ++n) {
        const auto [a, t] = devices[n];
        // Stored images are keyed by the face, made from adapter and target, together with the
        // buffer id, here 0.
        EXPECT_EQ(byFace.at({SimRecord::FaceOf(a, t), 0}), images[n]) << "device " << n;
        std::memset(versions, 0, sizeof versions);
        ASSERT_EQ(Run(a, t, {0xE0, 0, 0x83, 0, 0, 0, 0, 0, 24, 0}, SRB_DIR_IN, versions, 24).SRB_Status, SS_COMP);
        // The reply consists of four-byte fields. Bytes 4 to 7, "P200" in the configured text,
        // show the version found in the image committed to buffer 0.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(versions) + 4, 4), "7.0" + std::to_string(n))
            << int(a) << ":" << int(t) << " reports another device's version";
    }
    // A device that stored nothing still answers the configured versions.
    Start("device = 0:1\ndevice = 0:2\ncommit_delay_ms = 0\n");
    std::vector<uint8_t> image = imageOf(9);
    Run(0, 1, WriteBufferCdb(0, 0, 0x2000), SRB_DIR_OUT, image.data(), 0x2000);
    Run(0, 1, WriteBufferCdb(0, 0, 0));
    // The buffer still holds the last reply from the loop above, so the full comparison also shows
    // that all 24 bytes were written anew.
    ASSERT_EQ(Run(0, 2, {0xE0, 0, 0x83, 0, 0, 0, 0, 0, 24, 0}, SRB_DIR_IN, versions, 24).SRB_Status, SS_COMP);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(versions), 24), "B100P200T300M400I500F600");
}

TEST_F(SimScsi, AHangingRequestEndsOnlyThroughAbort) {
    Start("on commit -> hang");
    uint8_t none = 0;
    SRB_ExecSCSICmd final = MakeSrb(0, 0, WriteBufferCdb(0, 0, 0), SRB_DIR_OUT, &none, 0);
    entry.sendCommand(&final);
    // The wait gives up after 150 ms and returns the status as it stands, still pending.
    EXPECT_EQ(WaitSrb(final, 150), SS_PENDING);

    // The abort is a block of its own that points at the request to end, so that request must
    // still be at the same address. Both statuses are final once sendCommand returns.
    SRB_Abort abort{};
    abort.SRB_Cmd = SC_ABORT_SRB;
    abort.SRB_ToAbort = &final;
    entry.sendCommand(&abort);
    EXPECT_EQ(abort.SRB_Status, SS_COMP);
    EXPECT_EQ(final.SRB_Status, SS_ABORTED);
    EXPECT_EQ(loader->Manager()->PendingCount(), 0u);
    // The hanging request was the commit, so ending it by abort must leave no stored image.
    EXPECT_TRUE(record.ScsiStored().empty());
}

TEST(SimAspiLoader, LoadFailsAsScripted) {
    SimConfig config;
    SimRecord record;
    ScsiScanner scanner(config, record);
    struct Case {
        AspiLoader::LoadResult result;
        bool support, send;
    };
    // A failed load still hands out the entry point it did find: without support info only
    // sendCommand is set, without sendCommand only getSupportInfo, and without a library neither.
    for (Case c : {Case{AspiLoader::LoadResult::NoLibrary, false, false},
                   Case{AspiLoader::LoadResult::NoSupportInfo, false, true},
                   Case{AspiLoader::LoadResult::NoSendCommand, true, false}}) {
        InProcessAspiLoader loader(scanner, c.result);
        // A fresh block each round keeps a pointer from an earlier case from passing the checks.
        AspiEntryPoints entry;
        EXPECT_EQ(loader.Load(entry), c.result);
        EXPECT_EQ(bool(entry.getSupportInfo), c.support);
        EXPECT_EQ(bool(entry.sendCommand), c.send);
        loader.Unload();
        EXPECT_FALSE(loader.IsLoaded());
    }
}


// Requests the scanner has seen, identical ones in a row included.
size_t RequestsSeen(const SimRecord& record) {
    size_t seen = 0;
    // Like requests in a row share one entry with a repeat count, so the number of entries alone
    // would be too low for the repeated test-unit-ready commands below.
    for (const ScsiRecordEntry& entry : record.Scsi()) seen += entry.repeats;
    return seen;
}

// Two workers on one target: the second request reaches the scanner only once
// the first has ended; on two targets both run at once.
TEST_F(SimScsi, RequestsToOneTargetReachTheScannerOneAfterAnother) {
    // The 300 ms delay keeps the first request running while the count is taken right after both
    // sends.
    Start("adapters = 1\ndevice = 0:1\ndevice = 0:2\ncompletion_delay_ms = 300\n");
    struct Case {
        const char* name;
        uint8_t second;     // the target of the second worker
        size_t seenAtOnce;  // requests the scanner has seen right after both went out
        size_t targets;     // the most targets running at one time
    };
    for (const Case& c : {Case{"one target", 1, 1, 1}, Case{"two targets", 2, 2, 2}}) {
        SCOPED_TRACE(c.name);
        // The record keeps growing over both cases, so each case counts from where it began.
        const size_t before = RequestsSeen(record);
        SRB_ExecSCSICmd first = MakeSrb(0, 1, kTestUnitReady);
        SRB_ExecSCSICmd second = MakeSrb(0, c.second, kTestUnitReady);
        std::thread other([&] { entry.sendCommand(&second); });
        entry.sendCommand(&first);
        // Joining makes sure that both requests are handed over before the count; it does not wait
        // for them to complete. Either one may have gone first.
        other.join();
        EXPECT_EQ(RequestsSeen(record) - before, c.seenAtOnce);
        EXPECT_EQ(WaitSrb(first), SS_COMP);
        EXPECT_EQ(WaitSrb(second), SS_COMP);
        EXPECT_EQ(RequestsSeen(record) - before, 2u);
    }
    // Many requests from two workers on one target never overlap.
    std::vector<std::thread> workers;
    // Both workers add to this counter. Their 2 x 5 requests run one at a time at 300 ms each, so
    // this part takes at least 3 seconds.
    std::atomic<int> good{0};
    for (int w = 0; w < 2; ++w)
        workers.emplace_back([&] {
            for (int i = 0; i < 5; ++i)
                if (Run(0, 1, kTestUnitReady).SRB_Status == SS_COMP) ++good;
        });
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(good.load(), 10);
    EXPECT_EQ(loader->Manager()->Overlaps(), 0u);
    // The 2 comes from the "two targets" case above, since the workers here use a single target
    // and the manager is the same for the whole test.
    EXPECT_EQ(loader->Manager()->MostTargetsAtOnce(), 2u);
}

// A request waiting behind one that hangs can be aborted without ever reaching
// the scanner; aborting the hung one frees the target for the next.
TEST_F(SimScsi, ARequestInLineIsAbortedWithoutReachingTheScanner) {
    Start("adapters = 1\ndevice = 0:1\ncompletion_delay_ms = 1\non tur times=1 -> hang\n");
    SRB_ExecSCSICmd hung = MakeSrb(0, 1, kTestUnitReady);
    // An inquiry, so that its opcode would tell it apart from the hung command in the record.
    SRB_ExecSCSICmd waiting = MakeSrb(0, 1, kInquiry);
    entry.sendCommand(&hung);
    entry.sendCommand(&waiting);
    EXPECT_EQ(WaitSrb(waiting, 100), SS_PENDING);
    // The waiting request is aborted first. Aborting the hung one first would free the target and
    // could let the waiting one through to the scanner.
    for (SRB_ExecSCSICmd* srb : {&waiting, &hung}) {
        SRB_Abort abort{};
        abort.SRB_Cmd = SC_ABORT_SRB;
        abort.SRB_ToAbort = srb;
        entry.sendCommand(&abort);
        EXPECT_EQ(srb->SRB_Status, SS_ABORTED);
    }
    const auto seen = record.Scsi();
    ASSERT_EQ(seen.size(), 1u) << "the request in line reached the scanner";
    EXPECT_EQ(seen[0].cdb[0], kTestUnitReady[0]);
    // The hang rule covers only the first test-unit-ready, so this second one completes, provided
    // the abort really freed the target.
    EXPECT_EQ(Run(0, 1, kTestUnitReady).SRB_Status, SS_COMP);
}

}  // namespace
}  // namespace fw

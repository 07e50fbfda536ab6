// Loading the ASPI manager and searching the buses for the scanner.
#include <gtest/gtest.h>

#include "scsi/scanner_discovery.h"
#include "support/recording_host.h"
#include "unit/scsi/fake_aspi.h"

namespace fw {
namespace {

using test::Device;
using test::FakeAspi;
using test::Outcome;
using test::RecordingHost;

// Checks how FindScanner loads the ASPI manager, reads its adapter count and sends INQUIRY (opcode
// 0x12) by adapter, then by target ID, until it accepts a scanner. A fake manager answers from a
// device map or from scripted outcomes and logs the requests, while a recording host keeps the
// warnings; a test prepares the fake, searches, then reads both and the link. The link carries the
// held library, the target and the identity from one search to the next. Tests that walk a table
// therefore build a new fake, host and link per case.
class DiscoveryTest : public ::testing::Test {
protected:
    // (adapter, target ID) of every INQUIRY sent.
    std::vector<std::pair<int, int>> Inquiries() const {
        std::vector<std::pair<int, int>> out;
        for (const test::Sent& s : aspi.SentWith(0x12)) out.emplace_back(s.haId, s.target);
        return out;
    }
    // Uses EXPECT because the ASSERT macros of gtest need a function that returns void. With no
    // warning it yields an empty string rather than indexing an empty list, so the caller's
    // comparison fails in a readable way.
    std::string OnlyWarning() const {
        EXPECT_EQ(host.warnings.size(), 1u);
        return host.warnings.empty() ? "" : host.warnings[0].text + " | " + host.warnings[0].caption;
    }

    FakeAspi aspi;
    RecordingHost host;
    // Declared after the fake and the host, since members are initialised in declaration order and
    // the link is built from those two.
    ScsiLink link{aspi, host};
};

TEST_F(DiscoveryTest, ManagerFailuresAreReportedToTheOwner) {
    struct Case {
        AspiLoader::LoadResult load;
        uint32_t support;
        const char* message;
        bool held;  // a library is held afterwards
    };
    // The low byte of the support word is the adapter count and the next byte the status, with
    // 0x01 for success. 0x0101 is one adapter on a working manager; 0x0001, 0xE800 and 0x0401 have
    // status 0x00, 0xE8 and 0x04 and end the search before the count matters.
    const Case cases[] = {
        {AspiLoader::LoadResult::NoLibrary, 0x0101, "Load Library error !! | Source Message", false},
        {AspiLoader::LoadResult::NoAccess, 0x0101,
         "No access to the SCSI ports !!\nPlease start the program as administrator. | Source Message", false},
        {AspiLoader::LoadResult::NoSupportInfo, 0x0101, "GetSupportInfo Adress error !! | Source Message", true},
        {AspiLoader::LoadResult::NoSendCommand, 0x0101, "GetASPICommand Adress error !! | Source Message", true},
        {AspiLoader::LoadResult::Loaded, 0x0001, "ASPI for Windows is not initialized !! | Source Message", true},
        {AspiLoader::LoadResult::Loaded, 0xE800, "ASPI for Windows is not initialized !! | Source Message", true},
        {AspiLoader::LoadResult::Loaded, 0x0401, "ASPI for Windows is not initialized !! | Source Message", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        FakeAspi fake;
        RecordingHost h;
        ScsiLink l{fake, h};
        fake.loadResult = c.load;
        fake.supportInfo = c.support;
        EXPECT_EQ(FindScanner(l, Owner::AboutBox), 0);
        ASSERT_EQ(h.warnings.size(), 1u);
        EXPECT_EQ(h.warnings[0].text + " | " + h.warnings[0].caption, c.message);
        EXPECT_EQ(h.warnings[0].owner, Owner::AboutBox);
        // Not even an INQUIRY may go out once loading or the status check has failed.
        EXPECT_TRUE(fake.sent.empty());
        EXPECT_EQ(l.libraryLoaded, c.held);
        // A library that lacks an entry point is still held and must be unloaded once; with none
        // held, the release must leave the unload count at 0.
        ReleaseAspi(l);
        EXPECT_EQ(fake.unloads, c.held ? 1 : 0);
    }
}

TEST_F(DiscoveryTest, NoAdaptersMeansNoInquiryAndNoTargetDevice) {
    // A good status with an adapter count of zero: the manager works, but there is no bus to scan.
    aspi.supportInfo = 0x0100;
    EXPECT_EQ(FindScanner(link, Owner::AboutBox), 0);
    EXPECT_TRUE(aspi.sent.empty());
    EXPECT_EQ(OnlyWarning(), "No Target Device !! | Scanner Error");
    // That box belongs to the main dialog whoever searched, and is not task-modal.
    EXPECT_EQ(host.warnings[0].owner, Owner::MainDialog);
    EXPECT_FALSE(host.warnings[0].taskModal);
}

TEST_F(DiscoveryTest, FirstAcceptedScannerByAdapterThenIdWins) {
    // Three adapters. The devices are entered out of scan order, so the result depends on the scan
    // and not on the order of insertion.
    aspi.supportInfo = 0x0103;
    aspi.devices[{2, 0}] = Device{0x06, "TORVANEX", "JQ-ZT96 n       ", "2.00"};
    aspi.devices[{1, 6}] = Device{0x06, "MELOX   ", "JQ-Z802 f       ", "3.00"};
    aspi.devices[{1, 4}] = Device{0x06, "Q.L.Z.  ", "JQ-Z407 b       ", "4.00"};
    EXPECT_EQ(FindScanner(link, Owner::MainDialog), 1);
    EXPECT_EQ(link.target.adapter, 1);
    EXPECT_EQ(link.target.target, 4);
    EXPECT_STREQ(link.identity.vendor, "Q.L.Z.  ");
    EXPECT_STREQ(link.identity.product, "JQ-Z407 b       ");
    EXPECT_STREQ(link.identity.revision, "4.00");
    EXPECT_TRUE(host.warnings.empty());
    std::vector<std::pair<int, int>> expected;
    // Adapter 0 is asked at all eight IDs without success and adapter 1 up to the hit at ID 4,
    // which makes 8 + 5 = 13 requests. The scanners at 1:6 and 2:0 are never asked.
    for (int id = 0; id < 8; ++id) expected.emplace_back(0, id);
    for (int id = 0; id < 5; ++id) expected.emplace_back(1, id);
    EXPECT_EQ(Inquiries(), expected);
}

TEST_F(DiscoveryTest, OnlyScannersOfTheAcceptedVendorsAreTaken) {
    struct Case {
        uint8_t typeByte;
        const char* vendor;
        bool accepted;
    };
    // The device type is the low five bits: 0x26 and 0xE6 both reduce to 0x06, while 0x16 stays
    // 0x16 and is refused. The vendor must match over its full eight bytes, case and trailing
    // spaces included, so "MELOX" without its padding fails.
    const Case cases[] = {
        {0x06, "Q.L.Z.  ", true},  {0x06, "TORVANEX", true}, {0x06, "MELOX   ", true},
        {0x26, "MELOX   ", true},  // qualifier bits are not looked at
        {0xE6, "TORVANEX", true},  {0x03, "TORVANEX", false}, {0x16, "TORVANEX", false},
        {0x06, "torvanex", false}, {0x06, "Q.L.Z.", false},   {0x06, "MELOX", false},
        {0x06, "MELOXXXX", false}, {0x06, "TORVANE ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vendor << " type " << int{c.typeByte});
        FakeAspi fake;
        RecordingHost h;
        ScsiLink l{fake, h};
        fake.devices[{0, 2}] = Device{c.typeByte, c.vendor, "JQ-Z407         ", "1.00"};
        EXPECT_EQ(FindScanner(l, Owner::MainDialog), c.accepted ? 1 : 0);
        if (!c.accepted) {
            EXPECT_EQ(h.warnings.at(0).text, "No Target Device !!");
        }
    }
}

TEST_F(DiscoveryTest, UnknownAdapterSkipsItsOtherIdsAndNoDeviceTriesTheNextId) {
    aspi.supportInfo = 0x0103;
    // The outcomes are used up in the order of the requests, whatever their address. SS_INVALID_HA
    // and SS_FAILED_INIT both make the search leave the adapter, whereas no device, a busy status
    // and a check condition only move it to the next ID.
    aspi.script[0x12] = {Outcome::Transport(SS_INVALID_HA),                       // adapter 0, ID 0
                         Outcome::Transport(SS_NO_DEVICE), Outcome::Target(0x08),  // adapter 1, IDs 0-1
                         Outcome::Check(0x06, 0x29, 0x00), Outcome::Transport(SS_FAILED_INIT)};
    // By the time adapter 2 is reached the script is empty, so the device map answers again.
    aspi.devices[{2, 1}] = Device{};
    EXPECT_EQ(FindScanner(link, Owner::MainDialog), 1);
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {2, 1}};
    EXPECT_EQ(Inquiries(), expected);
    EXPECT_EQ(link.target.adapter, 2);
    EXPECT_EQ(link.target.target, 1);
}

// The first device has a foreign vendor and the second a foreign type, so both are refused, yet
// the answer of the later one stays in the link. Callers have to go by the return value and not by
// a filled identity.
TEST_F(DiscoveryTest, AFailedSearchLeavesTheIdentityOfTheLastDeviceThatAnswered) {
    aspi.supportInfo = 0x0102;
    aspi.devices[{0, 5}] = Device{0x06, "OTHERCO ", "FLATBED 9000    ", "0.10"};
    aspi.devices[{1, 7}] = Device{0x01, "Q.L.Z.  ", "TAPE DRIVE      ", "9.99"};
    EXPECT_EQ(FindScanner(link, Owner::MainDialog), 0);
    EXPECT_STREQ(link.identity.vendor, "Q.L.Z.  ");
    EXPECT_STREQ(link.identity.product, "TAPE DRIVE      ");
    EXPECT_EQ(link.target.adapter, 1);
    EXPECT_EQ(OnlyWarning(), "No Target Device !! | Scanner Error");
}

TEST_F(DiscoveryTest, ALoadedManagerIsUsedAgainAndReleasedOnce) {
    aspi.devices[{0, 0}] = Device{};
    EXPECT_EQ(FindScanner(link, Owner::MainDialog), 1);
    EXPECT_EQ(FindScanner(link, Owner::MainDialog), 1);
    EXPECT_EQ(aspi.loads, 1);
    EXPECT_EQ(aspi.supportCalls, 2);  // each search asks for the adapters again
    ReleaseAspi(link);
    // The second release finds no library held and must not unload again.
    ReleaseAspi(link);
    EXPECT_EQ(aspi.unloads, 1);
    EXPECT_EQ(FindScanner(link, Owner::MainDialog), 1);
    EXPECT_EQ(aspi.loads, 2);
}

// NoSendCommand leaves the library held but unusable. The next search has to unload it before
// loading anew, hence two loads and one unload.
TEST_F(DiscoveryTest, ALibraryLeftWithoutEntryPointsIsLoadedAfresh) {
    aspi.loadResult = AspiLoader::LoadResult::NoSendCommand;
    EXPECT_EQ(FindScanner(link, Owner::MainDialog), 0);
    // The caller forgot ReleaseAspi: the next search must not call a missing entry point.
    aspi.loadResult = AspiLoader::LoadResult::Loaded;
    aspi.devices[{0, 1}] = Device{};
    EXPECT_EQ(FindScanner(link, Owner::MainDialog), 1);
    EXPECT_EQ(aspi.loads, 2);
    EXPECT_EQ(aspi.unloads, 1);
}

TEST_F(DiscoveryTest, AManagerThatStopsAnsweringEndsTheSearch) {
    // Kept short because the test really waits this long for the hung request.
    link.requestTimeoutMs = 20;
    aspi.supportInfo = 0x0102;
    aspi.script[0x12] = {Outcome::Transport(SS_NO_DEVICE), Outcome::Hang()};
    // This scanner would be accepted if the search went on after the time-out, so a result of 0
    // proves that it stopped.
    aspi.devices[{1, 0}] = Device{};
    EXPECT_EQ(FindScanner(link, Owner::AboutBox), 0);
    EXPECT_EQ(aspi.SentWith(0x12).size(), 2u);
    EXPECT_EQ(aspi.aborted.size(), 1u);
    // The time-out is the sole message; "No Target Device !!" must not follow it.
    EXPECT_EQ(OnlyWarning(), "Scanner did not answer in time !! | Source Message");
    EXPECT_EQ(host.warnings[0].owner, Owner::AboutBox);
}

}  // namespace
}  // namespace fw

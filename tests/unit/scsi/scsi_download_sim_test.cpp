// The SCSI download against the simulated scanner in this process: what the scanner receives and stores (all platforms).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/identify_image.h"
#include "scsi/scanner_discovery.h"
#include "scsi/scsi_download.h"
#include "sim/aspi_inprocess.h"
#include "support/recording_host.h"
#include "unit/scsi/fake_aspi.h"

namespace fw {
namespace {

constexpr uint32_t kBlock = 0x2000;

// An image that names its family and unit, with bytes that differ from block
// to block so a block placed at the wrong offset shows. The sum position
// holds a byte of its own too.
std::vector<uint8_t> MarkedImage(const std::string& signature, const std::string& unit) {
    std::vector<uint8_t> bytes(kImageSize);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + (i >> 13));
    const std::string marks = signature + " UNIT = " + unit + " VERSION = 1.00";
    std::memcpy(bytes.data() + 0x100, marks.data(), marks.size());
    return bytes;
}

// One scanner from a configuration text, reached through the in-process
// manager, and an image identified from its own bytes.
struct Bench {
    explicit Bench(const std::string& configText) {
        std::string error;
        auto parsed = ParseSimConfig(configText, error);
        if (!parsed) throw std::runtime_error("configuration: " + error);
        config = *parsed;
        scanner = std::make_unique<ScsiScanner>(config, record);
        loader = std::make_unique<InProcessAspiLoader>(*scanner);
        link = std::make_unique<ScsiLink>(*loader, host);
    }
    // The manager goes before the scanner and the record that it serves.
    ~Bench() { ReleaseAspi(*link); }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    void LoadImage(const std::string& signature, const std::string& unit) {
        FirmwareImage& image = app.image;
        image.bytes = MarkedImage(signature, unit);
        image.highestAddress = kImageSize - 1;
        ASSERT_EQ(IdentifyImage(image), 1);
        image.sumAddress = image.kind == 5 || image.kind == 7 ? 0x6FFFF : 0x1FFFF;
        image.loaded = LoadState::Loaded;
    }

    int Download() {
        const int result = DownloadScsi(*link, app);
        EXPECT_EQ(app.countdown.active, 0);
        return result;
    }

    std::vector<ScsiRecordEntry> WriteBuffers() const {
        std::vector<ScsiRecordEntry> out;
        for (const ScsiRecordEntry& e : record.Scsi())
            if (!e.cdb.empty() && e.cdb[0] == 0x3B) out.push_back(e);
        return out;
    }

    std::string Warnings() const {
        std::string all;
        for (const test::ShownWarning& w : host.warnings) all += w.text + " | " + w.caption + "\n";
        return all;
    }

    // Image bytes 0 .. sumAddress, what the scanner should end up storing.
    std::vector<uint8_t> Sent() const {
        return {app.image.bytes.begin(), app.image.bytes.begin() + app.image.sumAddress + 1};
    }

    SimConfig config;
    SimRecord record;
    std::unique_ptr<ScsiScanner> scanner;
    std::unique_ptr<InProcessAspiLoader> loader;
    test::RecordingHost host;
    std::unique_ptr<ScsiLink> link;
    AppState app;
};

TEST(ScsiDownloadSim, MechanismImageIsStoredWholeInBufferZero) {
    Bench b(R"(device = 0:0 type=0x06 vendor="Q.L.Z.  " product="JQ-Z4077 nfb"
               commit_delay_ms = 50)");
    b.LoadImage("JQ-Z4077", "MECHA-CONTROL");
    ASSERT_EQ(b.app.image.kind, 5);

    ASSERT_EQ(b.Download(), 1) << b.Warnings();
    EXPECT_EQ(b.Warnings(), "");

    const std::vector<ScsiRecordEntry> writes = b.WriteBuffers();
    ASSERT_EQ(writes.size(), 57u);
    for (size_t i = 0; i < 56; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(writes[i].offset, i * kBlock);
        EXPECT_EQ(writes[i].length, kBlock);
        EXPECT_EQ(writes[i].bufferId, 0);
        EXPECT_EQ(writes[i].aspiStatus, SS_COMP);
    }
    EXPECT_EQ(writes[55].offset, 0x6E000u);
    EXPECT_EQ(writes.back().offset, 0u);
    EXPECT_EQ(writes.back().length, 0u);
    EXPECT_EQ(writes.back().bufferId, 0);

    const auto stored = b.record.ScsiStored();
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_EQ(stored.count(0), 1u);
    EXPECT_TRUE(stored.at(0) == b.Sent()) << "stored " << stored.at(0).size() << " bytes";
    ASSERT_FALSE(b.host.progress.empty());
    EXPECT_EQ(b.host.progress.back(), 100);
}

// The dialog asks for the scanner it found before any request of its own; a
// scanner another program holds is told as busy and sent nothing past INQUIRY.
TEST(ScsiDownloadSim, AScannerHeldElsewhereIsBusyAndSentNothing) {
    Bench b(R"(adapters = 2
               device = 1:4 type=0x06 vendor="Q.L.Z.  " product="JQ-Z4077 nfb"
               commit_delay_ms = 1)");
    b.LoadImage("JQ-Z4077", "MECHA-CONTROL");
    std::vector<ScsiTarget> asked;
    b.link->claimScanner = [&asked](ScsiTarget found) {
        asked.push_back(found);
        return false;
    };

    EXPECT_EQ(b.Download(), 0);
    EXPECT_EQ(b.Warnings(), "Scanner is busy. | Source Message\n");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].adapter, 1);
    EXPECT_EQ(asked[0].target, 4);
    for (const ScsiRecordEntry& e : b.record.Scsi())
        EXPECT_EQ(e.cdb.at(0), 0x12) << "a request past INQUIRY went out";
    EXPECT_TRUE(b.record.ScsiStored().empty());

    // Once it is free the same link sends the image.
    b.link->claimScanner = [](ScsiTarget) { return true; };
    ReleaseAspi(*b.link);
    ASSERT_EQ(b.Download(), 1) << b.Warnings();
    EXPECT_EQ(b.record.ScsiStored().count(0), 1u);
}

TEST(ScsiDownloadSim, AFailedPassIsSentAgainFromTheStartAndTheStoredImageIsWhole) {
    Bench b(R"(device = 0:0 type=0x06 vendor="Q.L.Z.  " product="JQ-Z4077"
               commit_delay_ms = 1
               on write_buffer offset=0x4000 times=1 -> check=0B/80/01)");
    b.LoadImage("JQ-Z4077", "MECHA-CONTROL");

    ASSERT_EQ(b.Download(), 1) << b.Warnings();
    const std::vector<ScsiRecordEntry> writes = b.WriteBuffers();
    // Three blocks of the failed pass, the whole second pass, the final request.
    ASSERT_EQ(writes.size(), 3u + 56u + 1u);
    EXPECT_EQ(writes[2].key, 0x0B);
    EXPECT_EQ(writes[3].offset, 0u);
    const auto stored = b.record.ScsiStored();
    ASSERT_EQ(stored.count(0), 1u);
    EXPECT_TRUE(stored.at(0) == b.Sent());
}

// The scanner sits on the second adapter behind a disk of an accepted vendor.
TEST(ScsiDownloadSim, NumberingImageGoesToBufferTwoOnlyOnAScannerWithNumbering) {
    const struct {
        const char* product;
        int result;
        const char* warnings;
    } cases[] = {
        {"JQ-ZT96 n", 1, ""},
        {"JQ-ZT96 fb", 0, "This file cannot use with the current scanner ! | DownLoad Message\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        Bench b(std::string(R"(adapters = 2
                 device = 0:2 type=0x00 vendor="TORVANEX" product="DISK"
                 device = 1:5 type=0x06 vendor="TORVANEX" product=")") +
                c.product + "\"\ncommit_delay_ms = 1");
        b.LoadImage("JQ-ZT962", "NUMBERING");
        ASSERT_EQ(b.app.image.kind, 3);

        EXPECT_EQ(b.Download(), c.result);
        EXPECT_EQ(b.Warnings(), c.warnings);
        EXPECT_EQ(b.link->target.adapter, 1);
        EXPECT_EQ(b.link->target.target, 5);
        const std::vector<ScsiRecordEntry> writes = b.WriteBuffers();
        const auto stored = b.record.ScsiStored();
        if (c.result != 1) {
            EXPECT_TRUE(writes.empty());
            EXPECT_TRUE(stored.empty());
            continue;
        }
        ASSERT_EQ(writes.size(), 17u);
        for (const ScsiRecordEntry& e : writes) {
            EXPECT_EQ(e.bufferId, 2);
            EXPECT_EQ(e.adapter, 1);
            EXPECT_EQ(e.target, 5);
        }
        EXPECT_EQ(writes[15].offset, 0x1E000u);
        EXPECT_EQ(writes[16].length, 0u);
        ASSERT_EQ(stored.count(2), 1u);
        EXPECT_TRUE(stored.at(2) == b.Sent()) << "stored " << stored.at(2).size() << " bytes";
    }
}

// A request that the scanner never finishes is aborted after the link's time
// limit and reported; nothing is stored and nothing is left pending.
TEST(ScsiDownloadSim, ARequestThatNeverEndsIsAbortedAndReported) {
    const struct {
        const char* rule;
        size_t writeBuffers;  // what the scanner saw before the host gave up
    } cases[] = {
        {"on tur -> hang", 0},
        {"on write_buffer offset=0x2000 -> hang", 2},
        {"on commit -> hang", 57},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        Bench b(std::string("device = 0:0 type=0x06 vendor=\"MELOX\" product=\"JQ-Z4077\"\n") + c.rule);
        b.LoadImage("JQ-Z4077", "MECHA-CONTROL");
        b.link->requestTimeoutMs = 150;
        b.link->commitTimeoutMs = 250;
        b.link->abortGraceMs = 500;
        Outcome last;
        b.link->requestEnded = [&last](const SRB_ExecSCSICmd&, const Outcome& reply) {
            last = reply;
        };

        EXPECT_EQ(b.Download(), 0);
        EXPECT_EQ(b.Warnings(), "Scanner did not answer in time !! | Source Message\n");
        EXPECT_EQ(last.cause, Cause::TimedOut);
        EXPECT_EQ(b.WriteBuffers().size(), c.writeBuffers);
        EXPECT_TRUE(b.record.ScsiStored().empty());
        ASSERT_NE(b.loader->Manager(), nullptr);
        EXPECT_EQ(b.loader->Manager()->PendingCount(), 0u);
    }
}

}  // namespace
}  // namespace fw

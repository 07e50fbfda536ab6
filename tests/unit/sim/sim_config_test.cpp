// The simulated scanner's configuration text.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "sim/sim_config.h"

namespace fw {
namespace {

// Checks how a configuration text becomes a SimConfig: the values a full text yields, the defaults
// of an empty one, the lines that are refused, the number formats and the version field map.
// ParseSimConfig gives a result that tests false on failure and then leaves a message in its error
// argument that starts with the line number. Most tests walk a table of texts with their expected
// outcome. The last one loads the example files from the source tree, so it depends on where this
// source lies relative to them.
TEST(SimConfig, ReadsIdentityTimingAndRules) {
    std::string error;
    // In a raw string the \0 in the product name reaches the parser as a backslash and a zero, and
    // the parser makes the NUL from it.
    auto config = ParseSimConfig(R"(
# two adapters, the scanner on the second
adapters = 2
support_status=0x01
device = 1:5 type=0x26 vendor="TORVANEX" product="JQ-ZT96\0n" revision="2.1"
device = 0:0 type=0 vendor="Q.L.Z.  " product="DISK" revision="0001"
commit_delay_ms = 16000
unit_versions = hex: 41 42 00 44
serial_pacing = yes
serial_cts = no
on write_buffer offset=0x4000 times=1-3 -> check=0B/80/01
on tur times=1,3-4 -> busy delay=20
on enq times=2 -> status=0x20 split=3:100
on frame cmd=0x60 times=3 -> ack=0x15
)",
                                 error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->adapterCount, 2);
    EXPECT_EQ(config->supportStatus, 1);
    ASSERT_EQ(config->devices.size(), 2u);
    const SimDevice& scanner = config->devices[0];
    EXPECT_EQ(scanner.adapter, 1);
    EXPECT_EQ(scanner.target, 5);
    EXPECT_EQ(scanner.type, 0x26);
    // The explicit length keeps the expected string from ending at its NUL: 9 characters plus 7
    // blanks make 16.
    EXPECT_EQ(scanner.product, std::string("JQ-ZT96\0n       ", 16));  // NUL kept, blank-padded
    EXPECT_EQ(scanner.revision, "2.1 ");
    EXPECT_EQ(config->commitDelayMs, 16000);
    EXPECT_EQ(config->unitVersions, (std::vector<uint8_t>{0x41, 0x42, 0x00, 0x44}));
    EXPECT_TRUE(config->serialPacing);
    EXPECT_FALSE(config->ctsRaised);

    ASSERT_EQ(config->rules.size(), 4u);
    const SimRule& block = config->rules[0];
    EXPECT_EQ(block.event, SimEvent::WriteBuffer);
    EXPECT_EQ(block.offset, 0x4000u);
    EXPECT_EQ(block.times, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 3}}));
    EXPECT_TRUE(block.action.check);
    // The three check values are read as hex without a prefix, so 80 means 0x80.
    EXPECT_EQ(block.action.key, 0x0B);
    EXPECT_EQ(block.action.asc, 0x80);
    EXPECT_EQ(block.action.ascq, 0x01);
    const SimRule& tur = config->rules[1];
    // Ranges are inclusive pairs, and a single count n is kept as {n, n}.
    EXPECT_EQ(tur.times, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}, {3, 4}}));
    // The word busy becomes 0x08, the SCSI BUSY status.
    EXPECT_EQ(tur.action.targetStatus, 0x08);
    EXPECT_EQ(tur.action.delayMs, 20);
    EXPECT_EQ(config->rules[2].action.replyStatus, 0x20);
    // split=3:100 means 3 bytes, then a pause of 100 ms before the rest.
    EXPECT_EQ(config->rules[2].action.splitAt, 3u);
    EXPECT_EQ(config->rules[2].action.splitPauseMs, 100);
    EXPECT_EQ(config->rules[3].command, 0x60);
    EXPECT_EQ(config->rules[3].action.ackByte, 0x15);
}

// An empty text is valid and not an error: it gives one device on one adapter, of type 6, the SCSI
// code for a scanner.
TEST(SimConfig, EmptyTextGivesTheDefaultScanner) {
    std::string error;
    auto config = ParseSimConfig("", error);
    ASSERT_TRUE(config);
    ASSERT_EQ(config->devices.size(), 1u);
    EXPECT_EQ(config->devices[0].vendor, "Q.L.Z.  ");
    EXPECT_EQ(config->devices[0].type, 6);
    EXPECT_EQ(config->adapterCount, 1);
}

TEST(SimConfig, RefusesBadLinesNamingTheLine) {
    struct Case {
        const char* text;
        const char* why;
    };
    // Several rows sit just past a limit. Sense key 10 is hex, so it is 16 and beyond 15. A
    // version field is 4 bytes wide, so one at offset 21 would end at 25 of 24 bytes, while offset
    // 20 still fits.
    const Case cases[] = {
        {"adapters = 256", "number too large"},
        {"adapters = two", "not a number"},
        {"colour = red", "unknown key"},
        {"device = 0:8", "target beyond 7"},
        {"device = 0:1 vendor=\"TOO LONG VENDOR\"", "vendor longer than 8"},
        {"device = 0:1 vendor=\"Q.L.Z.", "unterminated quote"},
        {"unit_versions = hex:4", "odd hex digits"},
        {"on tur -> check=10/00/00", "sense key beyond 15"},
        {"on tur times=0 -> busy", "counts start at 1"},
        {"on tur times=3-1 -> busy", "empty range"},
        {"on tur", "no action"},
        {"on scanner -> busy", "unknown event"},
        {"on tur -> explode", "unknown action"},
        {"adapters = -1", "a sign"},
        {"adapters = +1", "a sign"},
        {"adapters = 0x", "hex prefix without digits"},
        {"adapters = 0b1", "binary"},
        {"commit_delay_ms = 1e3", "exponent"},
        {"commit_delay_ms = 0x1G", "bad hex digit"},
        {"scsi_version_fields =", "no pairs"},
        {"scsi_version_fields = 1", "no offset"},
        {"scsi_version_fields = 1:21", "field beyond the version read's 24 bytes"},
        {"scsi_version_fields = 1:4 1:8", "one buffer ID twice"},
        {"scsi_version_fields = 256:4", "buffer ID beyond a byte"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseSimConfig(std::string("# first\n") + c.text, error)) << c.why;
        // rfind with position 0 can match only at the start, so this demands that the message
        // begins with the line number. The reason in the table is printed on failure but not
        // compared.
        EXPECT_EQ(error.rfind("line 2:", 0), 0u) << c.why << ": " << error;
    }
}

// Numbers are decimal unless written 0x...; a leading zero is no octal prefix.
TEST(SimConfig, NumbersAreDecimalUnlessHex) {
    struct Case {
        const char* text;
        int commitDelayMs;
        int adapters;
    };
    // Read as octal, 010 would give 8 and 08 would be invalid. The prefix may be 0x or 0X, zero
    // adapters are accepted, and 255 is the highest count because 256 is refused above.
    const Case cases[] = {
        {"commit_delay_ms = 010\nadapters = 08", 10, 8},
        {"commit_delay_ms = 0\nadapters = 00", 0, 0},
        {"commit_delay_ms = 0x10\nadapters = 0X0A", 16, 10},
        {"commit_delay_ms = 0009\nadapters = 255", 9, 255},
    };
    for (const Case& c : cases) {
        std::string error;
        auto config = ParseSimConfig(c.text, error);
        ASSERT_TRUE(config) << c.text << ": " << error;
        EXPECT_EQ(config->commitDelayMs, c.commitDelayMs) << c.text;
        EXPECT_EQ(config->adapterCount, c.adapters) << c.text;
    }
}

}  // namespace
}  // namespace fw

namespace fw {
namespace {

// Where each buffer ID's stored version shows in the version read: the list
// replaces the default map, so an ID it leaves out shows nowhere.
TEST(SimConfig, VersionFieldsPerBufferId) {
    struct Case {
        const char* text;
        std::map<uint8_t, size_t> fields;
    };
    // A pair is a buffer ID and a byte offset, each decimal or hex, so 0x2:0x10 becomes {2, 16}.
    // The first row is the default map.
    const Case cases[] = {
        {"", {{0, 4}, {1, 12}, {2, 16}, {3, 20}}},
        {"scsi_version_fields = 1:4", {{1, 4}}},
        {"scsi_version_fields = 0x2:0x10 7:0", {{2, 16}, {7, 0}}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto config = ParseSimConfig(c.text, error);
        ASSERT_TRUE(config) << c.text << ": " << error;
        EXPECT_EQ(config->scsiVersionFields, c.fields) << c.text;
    }
}

TEST(SimConfig, ShippedExamplesParse) {
    // __FILE__ is the path given to the compiler, so the source tree must still be there when the
    // test runs.
    std::filesystem::path folder = std::filesystem::path(__FILE__).parent_path() / "../../../sim/configs";
    int seen = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        if (file.path().extension() != ".conf") continue;
        std::string error;
        EXPECT_TRUE(LoadSimConfigFile(file.path().string(), error)) << file.path() << ": " << error;
        ++seen;
    }
    // Without this, a folder with no .conf files would pass with nothing checked.
    EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace fw

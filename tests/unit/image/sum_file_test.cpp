// The .sum file's exact bytes: line layout, checksums, skipped blank records, range by kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/sum_file.h"
#include "support/recording_host.h"

namespace fw {
namespace {

using test::RecordingHost;

// Fixes the exact text written for a range of an image, and the range chosen for each image kind.
// The fixture holds a blank image; a test sets a few bytes, Write turns a range into text, and
// Lines cuts that text at each CR LF so that records can be compared one by one. The part after
// the last CR LF is kept as a line too, which is where the closing 0x1A shows up.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Stepping on by 2 passes both CR and LF.
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(text.substr(start, at - start));
    lines.push_back(text.substr(start));  // what follows the last CR LF
    return lines;
}

class SumFileTest : public ::testing::Test {
protected:
    std::string Write(uint32_t first, uint32_t count) {
        std::string out;
        WriteSumRecords(out, bytes.data(), first, count, host);
        return out;
    }
    // GoogleTest builds a new fixture for each test, so bytes set in one never reach another.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kImageSize, 0xFF);
    RecordingHost host;
};

TEST_F(SumFileTest, FirstRecordOfAKind2Image) {
    bytes[0] = 1, bytes[1] = 2, bytes[2] = 3, bytes[3] = 4;
    const auto lines = Lines(Write(0, 0x20000));
    ASSERT_EQ(lines.size(), 3u);
    // Count 0x14 is 3 address bytes, 16 data bytes and the checksum. 0x14 + 1 + 2 + 3 + 4 + 12 *
    // 0xFF is 0xC12, and 0xFF - 0x12 gives ED.
    EXPECT_EQ(lines[0], "S21400000001020304" + std::string(24, 'F') + "ED");
    EXPECT_EQ(lines[1], "S804000000FB");
    EXPECT_EQ(lines[2], "\x1A");
}

TEST_F(SumFileTest, SumByteRecordAndBlankRecordsLeftOut) {
    bytes[0x1FFFF] = 0x0E;
    const std::string text = Write(0, 0x20000);
    // 0x1FFFF is the last byte of the record at 0x1FFF0, so 15 blank bytes stand before 0E.
    EXPECT_EQ(text, "S21401FFF0" + std::string(30, 'F') + "0EFC\r\nS804000000FB\r\n\x1A");
}

TEST_F(SumFileTest, BlankRangeHasOnlyTheEndLine) {
    EXPECT_EQ(Write(0, 0x70000), "S804000000FB\r\n\x1A");
    EXPECT_EQ(host.progress.size(), 0x7000u);  // one step per record, written or not
    EXPECT_EQ(host.progress.back(), 100);
}

TEST_F(SumFileTest, RangeStartingOffTheGridKeepsTrueAddresses) {
    // Each byte is the low byte of its address, so the data shows where it was read: 16 bytes from
    // 0x4003, then 4 from 0x4013.
    for (uint32_t a = 0x4003; a < 0x4003 + 20; ++a) bytes[a] = static_cast<uint8_t>(a);
    const auto lines = Lines(Write(0x4003, 20));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(0, 10), "S214004003");
    EXPECT_EQ(lines[0].substr(10, 4), "0304");
    // The last record is shorter: 4 bytes, count 8.
    EXPECT_EQ(lines[1], "S208004013" "13141516" "52");
    EXPECT_EQ(lines[2], "S804004003B8");
}

TEST_F(SumFileTest, EndLineCarriesTheFirstAddress) {
    // With no data the end line still comes: 04 + 40 is 0x44, and 0xFF - 0x44 gives BB.
    EXPECT_EQ(Lines(Write(0x4000, 0))[0], "S804004000BB");
}

struct RangeCase {
    ImageKind kind;
    uint32_t lowest, highest;
    bool has;
    uint32_t first, count;
};

TEST(SumFileRange, ByKind) {
    // Only kind 1 depends on the addresses used: a highest address of 0x3FFF ends the range at
    // 0x4000, and the count is that end less the first address.
    const RangeCase cases[] = {
        {1, 0x4000, 0x5000, true, 0x4000, 0x1C000 - 0x4000},
        {1, 0x4000, 0x1BFFF, true, 0x4000, 0x1C000 - 0x4000},  // sum byte at 0x1FFFF not in the file
        {1, 0x0, 0x1FFFF, true, 0x0, 0x20000},
        {1, 0x10, 0x3FFF, true, 0x10, 0x4000 - 0x10},
        {1, 0xFFFFFFFF, 0, true, 0xFFFFFFFF, 0},  // nothing placed: nothing written
        {2, 0x4000, 0x5000, true, 0, 0x20000}, {3, 5, 6, true, 0, 0x20000},
        {4, 5, 6, true, 0, 0x20000},          {6, 5, 6, true, 0, 0x20000},
        {8, 5, 6, true, 0, 0x20000},          {5, 5, 6, true, 0, 0x70000},
        {7, 5, 6, true, 0, 0x70000},          {0, 5, 6, false, 0, 0},
        {9, 5, 6, false, 0, 0}};
    for (const RangeCase& c : cases) {
        FirmwareImage image;
        image.kind = c.kind;
        image.lowestAddress = c.lowest;
        image.highestAddress = c.highest;
        uint32_t first = 0, count = 0;
        ASSERT_EQ(SumFileRange(image, &first, &count), c.has) << int(c.kind);
        if (!c.has) continue;
        EXPECT_EQ(first, c.first) << int(c.kind);
        EXPECT_EQ(count, c.count) << int(c.kind) << " " << std::hex << c.highest;
    }
}

}  // namespace
}  // namespace fw

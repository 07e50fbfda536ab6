// Request frames and their check bytes.
#include "serial/frames.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace fw {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Frame(const uint8_t* buffer, size_t length) { return Bytes(buffer, buffer + length); }

// The check byte is the XOR of what follows the leading 0x02: 0x01 ^ 0x08 ^ 0x03 = 0x0A. With the
// 0x02 included it would be 0x08.
TEST(Frames, VersionRequestIsFifteenBytesWithCheckByte0A) {
    uint8_t out[512];
    const size_t n = BuildVersionRequestFrame(out);
    EXPECT_EQ(Frame(out, n),
              (Bytes{0x02, 0x01, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x0A}));
}

TEST(Frames, StartAndEndFramesCarryTheUnitAndCheckByte65XorUnit) {
    const struct {
        TargetUnit unit;
        uint8_t check;
    } cases[] = {{0, 0x65}, {1, 0x64}, {2, 0x67}, {3, 0x66}};
    for (const auto& c : cases) {
        uint8_t start[512];
        uint8_t end[512];
        const size_t n = BuildDownloadStartFrame(start, c.unit);
        ASSERT_EQ(n, kDownloadStartFrameLength);
        EXPECT_EQ(Frame(start, n),
                  (Bytes{0x02, 0x60, 0x00, 0x00, 0x06, c.unit, 0, 0, 0, 0, 0, 0x03, c.check}));
        ASSERT_EQ(BuildDownloadEndFrame(end, c.unit), n);
        // Start and end are the same bytes, so only their place in the download tells them apart.
        EXPECT_EQ(Frame(end, n), Frame(start, n)) << int(c.unit);
    }
}

TEST(Frames, DataFrameCarriesOffsetBigEndianAndBlockAndXorOfAll) {
    std::array<uint8_t, 256> block;
    // 7 is odd, so the 256 values all differ and a shifted or reordered block fails the comparison
    // below.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + 3);
    uint8_t out[512];
    const uint32_t offset = 0x0001FF00;
    const size_t n = BuildDownloadDataFrame(out, 2, offset, block);
    ASSERT_EQ(n, kDownloadDataFrameLength);
    // The length 0x0106 is 262: the unit, a zero, four offset bytes and the 256 of the block.
    EXPECT_EQ(Frame(out, 11),
              (Bytes{0x02, 0x60, 0x00, 0x01, 0x06, 0x02, 0x00, 0x00, 0x01, 0xFF, 0x00}));
    EXPECT_EQ(Bytes(out + 11, out + 267), Bytes(block.begin(), block.end()));
    EXPECT_EQ(out[267], 0x03);
    // 0x64 is the fixed part, 0x60 ^ 0x01 ^ 0x06 ^ 0x03; the unit and the offset bytes follow.
    uint8_t expected = 0x64 ^ 0x02 ^ 0x00 ^ 0x01 ^ 0xFF ^ 0x00;
    for (uint8_t b : block) expected ^= b;
    EXPECT_EQ(out[268], expected);
}

TEST(Frames, BuilderRefusesABufferTooSmallAndWritesNothing) {
    std::array<uint8_t, 14> out;
    // The fill makes a partial write visible, since the return value of 0 alone would not show it.
    out.fill(0xEE);
    EXPECT_EQ(BuildVersionRequestFrame(out), 0u);
    for (uint8_t b : out) EXPECT_EQ(b, 0xEE);
    std::array<uint8_t, 15> exact;
    EXPECT_EQ(BuildVersionRequestFrame(exact), 15u);
}

// A count of zero gives 0, the neutral value of XOR; the four bytes together give 0x99.
TEST(Frames, CheckByteIsTheXorOfCountBytes) {
    const uint8_t bytes[] = {0x5A, 0xFF, 0x0F, 0x33};
    EXPECT_EQ(FrameCheckByte(bytes, 0), 0x00);
    EXPECT_EQ(FrameCheckByte(bytes, 1), 0x5A);
    EXPECT_EQ(FrameCheckByte(bytes, 4), 0x5A ^ 0xFF ^ 0x0F ^ 0x33);
}

}  // namespace
}  // namespace fw

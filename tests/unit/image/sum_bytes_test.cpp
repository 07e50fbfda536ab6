// The sum byte: the summed range, the guard on the sum position, and the regions.
#include <gtest/gtest.h>

#include <vector>

#include "image/sum_bytes.h"
#include "support/recording_host.h"

namespace fw {
namespace {

using test::RecordingHost;

TEST(ByteSum, WrapsAt256) {
    const std::vector<uint8_t> data = {0xFF, 0x02, 0x80, 0x80};
    EXPECT_EQ(ByteSum(data.data(), data.size()), 0x01);
    EXPECT_EQ(ByteSum(data.data(), 0), 0x00);
}

// The sum is taken several bytes a step: every length and start (odd ones, and
// ranges long enough to need more than one emptying of its lanes) must give the
// byte-by-byte result, also for bytes that are all 0xFF.
TEST(ByteSum, AnyStartAndLengthGivesTheByteByByteSum) {
    std::vector<uint8_t> data(0x2100);
    uint32_t seed = 12345;
    for (auto& b : data) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    std::vector<uint8_t> ones(0x2100, 0xFF);
    for (const auto* bytes : {&data, &ones}) {
        for (size_t start : {0u, 1u, 3u, 7u}) {
            for (size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 1023u, 1024u, 1025u, 0x2000u}) {
                uint32_t expected = 0;
                for (size_t i = 0; i < length; ++i) expected += (*bytes)[start + i];
                EXPECT_EQ(ByteSum(bytes->data() + start, length), static_cast<uint8_t>(expected))
                    << "start " << start << " length " << length;
            }
        }
    }
}

struct PlaceCase {
    const char* name;
    uint32_t end;
    std::vector<std::pair<uint32_t, uint8_t>> set;
    uint8_t expected;
};

class PlaceSumByteTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceSumByteTest, SumsUpToAndIncludingTheBlankPosition) {
    const PlaceCase& c = GetParam();
    std::vector<uint8_t> bytes(kImageSize, 0xFF);
    for (auto [at, value] : c.set) bytes[at] = value;
    RecordingHost host;
    ASSERT_EQ(PlaceSumByte(bytes.data(), c.end, host), 1);
    EXPECT_EQ(bytes[c.end - 1], c.expected);
    EXPECT_TRUE(host.warnings.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Images, PlaceSumByteTest,
    ::testing::Values(PlaceCase{"kind1_first_four", 0x20000, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, 0x0E},
                      PlaceCase{"blank_kind1", 0x20000, {}, 0x00},
                      PlaceCase{"blank_kind5", 0x70000, {}, 0x00},
                      // Bytes above the sum position do not count.
                      PlaceCase{"data_above_ignored", 0x20000, {{0x20000, 0x12}}, 0x00},
                      // One byte less than a blank image's sum of 0 gives a sum of 0xFF.
                      PlaceCase{"sum_may_be_ff", 0x20000, {{0, 0xFE}}, 0xFF}),
    [](const ::testing::TestParamInfo<PlaceCase>& p) { return std::string(p.param.name); });

TEST(PlaceSumByte, RefusesCodeAtTheSumPosition) {
    std::vector<uint8_t> bytes(kImageSize, 0xFF);
    bytes[0] = 0x10;
    bytes[0x6FFFF] = 0x00;
    const std::vector<uint8_t> before = bytes;
    RecordingHost host;
    EXPECT_EQ(PlaceSumByte(bytes.data(), 0x70000, host), 0);
    EXPECT_EQ(bytes, before);
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_EQ(host.warnings[0].text, "Valid code exists in SUM address !!");
    EXPECT_EQ(host.warnings[0].caption, "SumCalc Error");
}

TEST(RegionEnd, EndsAreInclusiveAndTheNextAddressMovesOn) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 0x4000},           {1, 0x4000},         {0x4000, 0x4000},     {0x4001, 0x1C000},
        {0x1C000, 0x1C000},    {0x1C001, 0x20000},  {0x20000, 0x20000},   {0x20001, 0x70000},
        {0x70000, 0x70000},    {0xFFFFFFFF, 0x70000}};
    for (auto [a, end] : cases) EXPECT_EQ(RegionEnd(a), end) << std::hex << a;
}

TEST(SumAddressForKind, ByKind) {
    const uint32_t expected[] = {0, 0x1FFFF, 0x1FFFF, 0x1FFFF, 0x1FFFF, 0x6FFFF, 0x1FFFF, 0x6FFFF, 0x1FFFF, 0};
    for (ImageKind kind = 0; kind < 10; ++kind) EXPECT_EQ(SumAddressForKind(kind), expected[kind]) << int(kind);
}

}  // namespace
}  // namespace fw

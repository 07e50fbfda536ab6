// The S-record line reader: what each kind of line yields or why it is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/record_line.h"
#include "support/recording_host.h"
#include "support/srec_text.h"

namespace fw {
namespace {

using test::DataLine;
using test::RecordingHost;

// The three texts a refused line can be expected to give. Each bad line gives exactly one of them.
constexpr const char* kFirstChar = "First Char is not 'S'!";
constexpr const char* kLength = "Length Code is bad value!";
constexpr const char* kType = "Address Type Code is bad value!";

// One text and the reader's full answer to it. For a refused line the count, address and data are
// not looked at, so those cases leave them at zero and empty.
struct LineCase {
    const char* name;
    std::string text;  // the whole data handed to the reader, exactly sized
    // Characters used up, line ending included. In S107400001020304AE the count 07 covers 2
    // address bytes, 4 data bytes and 1 checksum, so the line has 2 + 2 + 14 characters and CR LF
    // makes 20. One trailing blank is allowed and gives 21.
    uint32_t consumed;  // 0: rejected
    const char* warning;
    // The number of data bytes, without address and checksum, or kHeaderRecord or kEndRecord for
    // lines that carry no image data.
    uint32_t count;
    // Zero for header and end records even if the line holds another value: the S7 case carries
    // 1234 and still expects 0.
    uint32_t address;
    std::vector<uint8_t> data;
};

class ReadRecordLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadRecordLineTest, DecodesOrRejects) {
    const LineCase& c = GetParam();
    // An exact-size heap copy lets the sanitizer catch any read past the data.
    std::vector<uint8_t> file(c.text.begin(), c.text.end());
    RecordingHost host;
    // Filled with 0xEE so that a refused line that wrote into the buffer can be seen.
    std::vector<uint8_t> data(kRecordDataSize, 0xEE);
    // Start values that no case expects as a result, so the checks can tell a kept field from a
    // written one.
    RecordLine record{0x12345678, 0x9ABCDEF0};
    const uint32_t consumed =
        ReadRecordLine(file.data(), file.data() + file.size(), data.data(), record, host);

    EXPECT_EQ(consumed, c.consumed);
    if (c.consumed == 0) {
        // The warning must come exactly once. An ASSERT, because the lines below read the first
        // entry.
        ASSERT_EQ(host.warnings.size(), 1u);
        EXPECT_EQ(host.warnings[0].text, c.warning);
        EXPECT_EQ(host.warnings[0].caption, "LineRead Error");
        EXPECT_EQ(record.recordCount, 0x12345678u);  // kept on rejection
        EXPECT_EQ(record.recordAddress, 0x9ABCDEF0u);
        EXPECT_EQ(data[0], 0xEE);
        // The checks below are for accepted lines only.
        return;
    }
    EXPECT_TRUE(host.warnings.empty());
    EXPECT_EQ(record.recordCount, c.count);
    EXPECT_EQ(record.recordAddress, c.address);
    // Takes only as many bytes as the case expects; what lies behind them in the buffer is not
    // checked. With no data bytes both sides are empty.
    const std::vector<uint8_t> got(data.begin(), data.begin() + static_cast<long>(c.data.size()));
    EXPECT_EQ(got, c.data);
}

// Sixteen bytes make an S2 line with count 0x14: 3 address bytes, 16 data bytes and 1 checksum, 46
// characters with CR LF.
const std::vector<uint8_t> k16 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The count must at least cover address and checksum: S1 with 03 is 2 + 1 and yields no data,
// while S2 with 03 and S3 with 04 have no room for the checksum and are refused. A wrong checksum
// is accepted. The line end is looked for within a limit: S1 and 1022 zeros are 1024 characters,
// so the LF behind them comes too late. The case s5FF breaks several rules at once and shows that
// the first character is checked first.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadRecordLineTest,
    ::testing::Values(
        LineCase{"S1_crlf", "S107400001020304AE\r\n", 20, "", 4, 0x4000, {1, 2, 3, 4}},
        LineCase{"S2_count14_16bytes", DataLine(2, 0x01FFF0, k16), 46, "", 16, 0x1FFF0, k16},
        LineCase{"S2_address", DataLine(2, 0x01FFFF, {0xAB}), 16, "", 1, 0x1FFFF, {0xAB}},
        LineCase{"S3_address", DataLine(3, 0x0006FFFF, {0x5A}), 18, "", 1, 0x6FFFF, {0x5A}},
        LineCase{"wrong_checksum_accepted", "S107400001020304FF\r\n", 20, "", 4, 0x4000, {1, 2, 3, 4}},
        LineCase{"lower_case_and_non_digits", "S1074000abcdGGxz00\r\n", 20, "", 4, 0x4000,
                 {0xAB, 0xCD, 0xFF, 0xFF}},
        LineCase{"characters_above_7f_read_as_f", "S1074000\xC1" "53\x80\xFF\xFF" "aB00\r\n", 20, "", 4, 0x4000,
                 {0xF5, 0x3F, 0xFF, 0xAB}},
        LineCase{"one_trailing_blank", "S107400001020304AE \r\n", 21, "", 4, 0x4000, {1, 2, 3, 4}},
        LineCase{"S1_no_data_bytes", "S1030000FC\r\n", 12, "", 0, 0, {}},
        LineCase{"S0_header", "S00600004844521B\r\n", 18, "", kHeaderRecord, 0, {}},
        LineCase{"S7_end", "S70500001234B4\r\n", 16, "", kEndRecord, 0, {}},
        LineCase{"S8_end", "S804123456FB\r\n", 14, "", kEndRecord, 0, {}},
        LineCase{"S9_end", "S9034000BC\r\n", 12, "", kEndRecord, 0, {}},
        LineCase{"last_line_without_lf", "S804000000FB", 12, "", kEndRecord, 0, {}},
        LineCase{"last_line_cr_without_lf", "S804000000FB\r", 13, "", kEndRecord, 0, {}},
        LineCase{"only_the_first_line_is_read", "S9030000FC\r\nrubbish", 12, "", kEndRecord, 0, {}},
        LineCase{"bare_lf", "S107400001020304AE\n", 0, kLength, 0, 0, {}},
        LineCase{"two_trailing_blanks", "S107400001020304AE  \r\n", 0, kLength, 0, 0, {}},
        LineCase{"empty_line", "\r\n", 0, kFirstChar, 0, 0, {}},
        LineCase{"lone_lf", "\n", 0, kFirstChar, 0, 0, {}},
        LineCase{"leading_blank", " S107400001020304AE\r\n", 0, kFirstChar, 0, 0, {}},
        LineCase{"lower_case_s", "s107400001020304AE\r\n", 0, kFirstChar, 0, 0, {}},
        LineCase{"count_lies", "S1FF400001020304AE\r\n", 0, kLength, 0, 0, {}},
        LineCase{"S2_count_below_address", "S203000000\r\n", 0, kLength, 0, 0, {}},
        LineCase{"S3_count_below_address", "S30400000000\r\n", 0, kLength, 0, 0, {}},
        LineCase{"S5", "S5030001FB\r\n", 0, kType, 0, 0, {}},
        LineCase{"S4", "S4030001FB\r\n", 0, kType, 0, 0, {}},
        LineCase{"S6", "S6030001FB\r\n", 0, kType, 0, 0, {}},
        LineCase{"SA", "SA030001FB\r\n", 0, kType, 0, 0, {}},
        LineCase{"first_check_wins", "s5FF\n", 0, kFirstChar, 0, 0, {}},
        LineCase{"short_tail_S", "S", 0, kLength, 0, 0, {}},
        LineCase{"short_tail_S1", "S1", 0, kLength, 0, 0, {}},
        LineCase{"short_tail_S10", "S10", 0, kLength, 0, 0, {}},
        LineCase{"no_lf_in_1024", "S1" + std::string(1100, '0'), 0, kLength, 0, 0, {}},
        LineCase{"exactly_1024_then_lf", "S1" + std::string(1022, '0') + "\n", 0, kLength, 0, 0, {}}),
    [](const ::testing::TestParamInfo<LineCase>& p) { return std::string(p.param.name); });

TEST(HexDigitValue, DigitsLettersAndEverythingElse) {
    const std::string digits = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(HexDigitValue(digits[static_cast<size_t>(i)]), i);
        // Digits have no upper case, so the first ten values are simply checked twice.
        EXPECT_EQ(HexDigitValue(static_cast<char>(std::toupper(digits[static_cast<size_t>(i)]))), i);
    }
    // Everything that is no hex digit gives 15, the same as F, so a caller cannot tell them apart
    // by the result. The last two characters are negative where char is signed, which would break
    // a table lookup that used the char directly as its index.
    for (char c : {' ', 'G', 'g', 'x', 'z', '\0', '\r', '\x80', '\xFF'}) EXPECT_EQ(HexDigitValue(c), 15) << int(c);
}

}  // namespace
}  // namespace fw

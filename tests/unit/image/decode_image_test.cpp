// Decoding a whole file buffer: placement, drops, bounds, progress and how the text must end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/string_table.h"
#include "image/decode_image.h"
#include "image/record_line.h"
#include "support/recording_host.h"
#include "support/srec_text.h"

namespace fw {
namespace {

using test::DataLine;
using test::RecordingHost;
using test::kEndLine;
using test::kHeaderLine;

// Feeds S-record texts to DecodeImage and compares the image, its address bounds and what the host
// was told. Decode loads the text into file, resizes the image and lends data as the buffer for
// one record's bytes; the tests then read image and host. The tests that also need the cause of a
// refusal or the dropped records call DecodeImage themselves with a LoadFailure.
class DecodeImageTest : public ::testing::Test {
protected:
    int Decode(const std::string& text) {
        file.assign(text.begin(), text.end());
        // Filled with 0 on purpose: an 0xFF found later in an untouched byte shows that
        // DecodeImage itself blanked the image.
        image.bytes.assign(kImageSize, 0);
        return DecodeImage(file.data(), file.size(), data.data(), image, host);
    }

    std::vector<uint8_t> file;
    std::vector<uint8_t> data = std::vector<uint8_t>(kRecordDataSize);
    FirmwareImage image;
    RecordingHost host;
};

TEST_F(DecodeImageTest, PlacesRecordsAtTheirAddressesInAnyOrder) {
    const std::string text = std::string(kHeaderLine) + DataLine(3, 0x300, {7, 8}) +
                             DataLine(1, 0x100, {1, 2, 3}) + DataLine(2, 0x101, {9}) +  // overwrites 2
                             kEndLine;
    ASSERT_EQ(Decode(text), 1);
    EXPECT_EQ(image.bytes[0xFF], 0xFF);
    EXPECT_EQ(image.bytes[0x100], 1);
    EXPECT_EQ(image.bytes[0x101], 9);
    EXPECT_EQ(image.bytes[0x102], 3);
    EXPECT_EQ(image.bytes[0x103], 0xFF);
    EXPECT_EQ(image.bytes[0x301], 8);
    // The bounds are the smallest and largest address written, not those of the first and last
    // record: the text starts with 0x300, yet the lowest is 0x100.
    EXPECT_EQ(image.lowestAddress, 0x100u);
    EXPECT_EQ(image.highestAddress, 0x301u);
    // Five addresses hold data: 0x100 to 0x102, 0x300 and 0x301. The record at 0x101 replaces a
    // byte and adds none.
    EXPECT_EQ(std::count(image.bytes.begin(), image.bytes.end(), 0xFF), static_cast<long>(kImageSize) - 5);
    EXPECT_TRUE(host.warnings.empty());
}

TEST_F(DecodeImageTest, DropsWholeRecordsThatDoNotFit) {
    const std::vector<uint8_t> sixteen(16, 0x42);
    // The image ends at 0x6FFFF. Sixteen bytes from 0x6FFF0 fill it to the last byte, while the
    // same sixteen from 0x6FFF1 would need 0x70000. In 32 bits 0xFFFFFFF8 + 16 wraps round to 8,
    // which a plain comparison of the end address would accept.
    const std::string text = DataLine(2, 0x6FFF0, sixteen) +      // ends exactly at 0x6FFFF: placed
                             DataLine(2, 0x6FFF1, sixteen) +      // one byte too far: dropped
                             DataLine(3, 0xFFFFFFF8, sixteen) +   // would wrap: dropped
                             DataLine(3, 0x70000, {1}) +          // beyond: dropped
                             kEndLine;
    ASSERT_EQ(Decode(text), 1);
    EXPECT_EQ(image.bytes[0x6FFF0], 0x42);
    EXPECT_EQ(image.bytes[0x6FFFF], 0x42);
    EXPECT_EQ(image.lowestAddress, 0x6FFF0u);
    EXPECT_EQ(image.highestAddress, 0x6FFFFu);
    // Wrapped bytes from 0xFFFFFFF8 would land at addresses 0 to 7 and raise this count to 24.
    EXPECT_EQ(std::count(image.bytes.begin(), image.bytes.end(), 0x42), 16);
    EXPECT_EQ(image.bytes[0], 0xFF);
    EXPECT_TRUE(host.warnings.empty());
}

TEST_F(DecodeImageTest, RecordsWithoutDataLeaveTheBounds) {
    // If the records without data counted, the bounds would widen to 0x0 and 0x9000.
    ASSERT_EQ(Decode(DataLine(2, 0x500, {1}) + DataLine(1, 0x0, {}) + DataLine(2, 0x9000, {}) + kEndLine), 1);
    EXPECT_EQ(image.lowestAddress, 0x500u);
    EXPECT_EQ(image.highestAddress, 0x500u);
}

TEST_F(DecodeImageTest, StopsAtTheFirstEndRecord) {
    // The line after the end record does not start with 'S' and would be refused if it were still
    // decoded.
    ASSERT_EQ(Decode(DataLine(2, 0x10, {1}) + kEndLine + "rubbish\r\n" + DataLine(2, 0x20, {2})), 1);
    EXPECT_EQ(image.bytes[0x20], 0xFF);
    EXPECT_TRUE(host.warnings.empty());
}

TEST_F(DecodeImageTest, ProgressRisesFrom60To100OneStepPerLine) {
    std::string text;
    for (uint32_t a = 0; a < 0x400; a += 16) text += DataLine(2, a, std::vector<uint8_t>(16, 1));
    text += kEndLine;
    ASSERT_EQ(Decode(text), 1);
    // 0x400 bytes at 16 a line make 0x40 data lines, and the end record adds one more step.
    // Messages are pumped just as often.
    ASSERT_EQ(host.progress.size(), 0x40u + 1);
    EXPECT_EQ(host.pumps, 0x41);
    EXPECT_GE(host.progress.front(), 60);
    EXPECT_TRUE(std::is_sorted(host.progress.begin(), host.progress.end()));
    EXPECT_EQ(host.progress.back(), 100);
}

TEST_F(DecodeImageTest, EndRecordWithoutLineFeedAtTheVeryEnd) {
    // The missing CR LF is accepted here because the text ends with the record.
    ASSERT_EQ(Decode(DataLine(2, 0x10, {1}) + "S804000000FB"), 1);
    EXPECT_EQ(host.progress.back(), 100);
}

struct BadText {
    const char* name;
    std::string text;
    std::string warning;
    LoadReason reason;  // which of the warning's causes
    uint64_t line;      // 1-based
};

// Takes over the buffers and the host of DecodeImageTest and adds one BadText per run.
class DecodeBadTextTest : public DecodeImageTest, public ::testing::WithParamInterface<BadText> {};

TEST_P(DecodeBadTextTest, FailsWithOneLineReadWarningItsCauseAndLine) {
    file.assign(GetParam().text.begin(), GetParam().text.end());
    image.bytes.assign(kImageSize, 0);
    LoadFailure failure;
    EXPECT_EQ(DecodeImage(file.data(), file.size(), data.data(), image, host, &failure), 0);
    // Decoding stops at the first bad line, so exactly one warning is shown even where more lines
    // follow.
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_EQ(host.warnings[0].text, GetParam().warning);
    EXPECT_EQ(host.warnings[0].caption, "LineRead Error");
    EXPECT_EQ(failure.reason, GetParam().reason);
    EXPECT_EQ(failure.line, GetParam().line);
}

const std::string kTwoLines = std::string(kHeaderLine) + DataLine(2, 0x10, {1});

// Removes the CR, the last character but one. The line must end in CR LF, and an empty string
// would make size() - 2 wrap.
std::string WithBareLineFeed(std::string line) { return line.erase(line.size() - 2, 1); }

// Several causes share one warning text, so only reason tells them apart. A line that is short by
// just its CR gives BareLineFeed; a count of FF is wrong by far more and gives LengthMismatch. S1
// with count 02 is too small because two address bytes and the checksum already need 3. Without an
// end record, the line reported is the last one of the text. The binary text passes its length of
// 10, since its zero bytes would otherwise end the string early.
INSTANTIATE_TEST_SUITE_P(
    Texts, DecodeBadTextTest,
    ::testing::Values(
        BadText{"no_end_record", kTwoLines, StringText(87), LoadReason::NoEndRecord, 2},
        BadText{"only_a_header", kHeaderLine, StringText(87), LoadReason::NoEndRecord, 1},
        BadText{"only_crlf", "\r\n\r\n", "First Char is not 'S'!", LoadReason::EmptyLine, 1},
        BadText{"empty_line_between_records", kTwoLines + "\r\n" + kEndLine, "First Char is not 'S'!",
                LoadReason::EmptyLine, 3},
        BadText{"lower_case_s", kTwoLines + "s804000000FB\r\n", "First Char is not 'S'!", LoadReason::NotRecord, 3},
        BadText{"binary", std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10), "First Char is not 'S'!",
                LoadReason::NotRecord, 1},
        BadText{"s5_after_data", kTwoLines + "S5030001FB\r\n" + kEndLine, "Address Type Code is bad value!",
                LoadReason::UnsupportedType, 3},
        BadText{"bare_lf_file", "S9030000FC\n", "Length Code is bad value!", LoadReason::BareLineFeed, 1},
        BadText{"bare_lf_from_the_second_line", kHeaderLine + WithBareLineFeed(DataLine(2, 0x10, {1, 2})) + kEndLine,
                "Length Code is bad value!", LoadReason::BareLineFeed, 2},
        // Wrong by more than the CR: the length, not the line end, is at fault.
        BadText{"two_trailing_blanks", kTwoLines + "S804000000FB  \r\n", "Length Code is bad value!",
                LoadReason::LengthMismatch, 3},
        BadText{"count_too_large_with_bare_lf", kTwoLines + "S8FF000000FB\n", "Length Code is bad value!",
                LoadReason::LengthMismatch, 3},
        BadText{"count_too_small_for_the_address", kTwoLines + "S1020000F\r\n", "Length Code is bad value!",
                LoadReason::CountTooSmall, 3},
        BadText{"long_line", kHeaderLine + ("S2" + std::string(5000, 'F') + "\r\n") + kEndLine,
                "Length Code is bad value!", LoadReason::LineTooLong, 2}),
    [](const ::testing::TestParamInfo<BadText>& p) { return std::string(p.param.name); });

TEST_F(DecodeImageTest, CountsTheRecordsDroppedPastTheImageFromTheFirst) {
    const std::vector<uint8_t> sixteen(16, 0x42);
    const std::string text = kTwoLines + DataLine(2, 0x6FFF8, sixteen) + DataLine(2, 0x6FFF0, sixteen) +
                             DataLine(3, 0x80000, {1}) + kEndLine;
    file.assign(text.begin(), text.end());
    image.bytes.assign(kImageSize, 0);
    LoadFailure failure;
    ASSERT_EQ(DecodeImage(file.data(), file.size(), data.data(), image, host, &failure), 1);
    // Dropped records are counted but are no failure, so the reason stays None and the result 1.
    EXPECT_EQ(failure.reason, LoadReason::None);
    EXPECT_EQ(failure.droppedRecords, 2u);
    EXPECT_EQ(failure.droppedLine, 3u);
    EXPECT_EQ(failure.droppedAddress, 0x6FFF8u);
    EXPECT_EQ(failure.lines, 6u);
}

}  // namespace
}  // namespace fw

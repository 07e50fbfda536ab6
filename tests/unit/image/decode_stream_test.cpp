// Decoding while reading through a small buffer gives what the whole-buffer decode
// gives, wherever the buffer's edges fall, and a failed read decides over the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/string_table.h"
#include "image/decode_image.h"
#include "image/decode_stream.h"
#include "image/record_line.h"
#include "support/recording_host.h"
#include "support/srec_text.h"

namespace fw {
namespace {

using test::DataLine;
using test::RecordingHost;
using test::kEndLine;
using test::kHeaderLine;

// Serves `text` piece by piece, as a file of that length does; fails once
// `failAt` bytes have been handed out, as a file that shrank or a bad disk does.
struct TextReader {
    std::string text;
    // The largest size_t, which no offset exceeds, so by default the reader never fails before the
    // text ends.
    size_t failAt = std::string::npos;
    size_t offset = 0;
    // The biggest request seen, with which the test checks that no read asks for more than the
    // buffer holds.
    size_t largestPiece = 0;

    // The returned function keeps a pointer to this object, so the TextReader must stay alive and
    // in place while it is used.
    ReadExactly Reader() {
        return [this](uint8_t* to, size_t size) {
            largestPiece = std::max(largestPiece, size);
            // All or nothing: a request that passes the end of the text or failAt copies nothing
            // and leaves offset alone. With 10 bytes left, asking for 20 fails instead of giving
            // 10.
            if (offset + size > text.size() || offset + size > failAt) return false;
            std::copy_n(text.data() + offset, size, to);
            offset += size;
            return true;
        };
    }
};

// What either way of decoding leaves behind, in one shape so that the two can be compared field by
// field.
struct Decoded {
    int result = 0;
    FirmwareImage image;
    RecordingHost host;
    LoadFailure failure;
};

Decoded DecodeWhole(const std::string& text) {
    Decoded d;
    const std::vector<uint8_t> file(text.begin(), text.end());
    std::vector<uint8_t> data(kRecordDataSize);
    d.image.bytes.assign(kImageSize, 0);
    d.result = DecodeImage(file.data(), file.size(), data.data(), d.image, d.host, &d.failure);
    return d;
}

// The reader is taken by reference so that the caller can look at its offset and largestPiece
// afterwards.
Decoded DecodeStreamed(TextReader& reader, size_t capacity, StreamOutcome* outcome) {
    Decoded d;
    // Exactly `capacity` bytes, so the sanitizer sees any write or read past the buffer.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity]);
    std::vector<uint8_t> data(kRecordDataSize);
    d.image.bytes.assign(kImageSize, 0);
    *outcome = DecodeStream(reader.text.size(), reader.Reader(), buffer.get(), capacity, data.data(), d.image,
                            d.host, &d.failure);
    // Maps the outcome to the 1 or 0 of DecodeImage. A failed read becomes 0 as well, which is why
    // the outcome is also handed back.
    d.result = *outcome == StreamOutcome::Decoded ? 1 : 0;
    return d;
}

// Makes one S2 line per 16 addresses, from `from` up to but not including `to`.
std::string Lines(uint32_t from, uint32_t to) {
    std::string text;
    for (uint32_t a = from; a < to; a += 16) {
        std::vector<uint8_t> bytes(16);
        // Values depend on address and position, so shifted bytes show up in the comparison: byte
        // 3 of the line at 0x1010 is 0x10 + 21 = 0x25.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(a + i * 7);
        text += DataLine(2, a, bytes);
    }
    return text;
}

struct StreamCase {
    const char* name;
    std::string text;
};

// GoogleTest finds this by its name and prints the short case name for a parameter instead of its
// contents.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class DecodeStreamTest : public ::testing::TestWithParam<StreamCase> {};

// Every buffer size from the smallest allowed to one S2 line more, so each
// line of the text is cut at every one of its characters once.
TEST_P(DecodeStreamTest, MatchesTheWholeBufferDecodeForEveryBufferSize) {
    const std::string& text = GetParam().text;
    const Decoded whole = DecodeWhole(text);
    // An S2 line with 16 data bytes has 46 characters: 2 for the type, 2 for the count, 6 for the
    // address, 32 for the data, 2 for the checksum, then CR LF.
    for (size_t capacity = kMaxLineLength; capacity <= kMaxLineLength + 46; ++capacity) {
        SCOPED_TRACE("buffer of " + std::to_string(capacity) + " bytes");
        TextReader reader{text};
        // Starts as the value the test rejects, so an outcome that was never set would fail the
        // check.
        StreamOutcome outcome = StreamOutcome::ReadFailed;
        const Decoded streamed = DecodeStreamed(reader, capacity, &outcome);
        ASSERT_NE(outcome, StreamOutcome::ReadFailed);
        EXPECT_EQ(reader.offset, text.size());  // read to its end, never beyond
        EXPECT_LE(reader.largestPiece, capacity);
        EXPECT_EQ(streamed.result, whole.result);
        // An ASSERT, because the loop below indexes both lists by the same number.
        ASSERT_EQ(streamed.host.warnings.size(), whole.host.warnings.size());
        for (size_t i = 0; i < whole.host.warnings.size(); ++i) {
            EXPECT_EQ(streamed.host.warnings[i].text, whole.host.warnings[i].text);
            EXPECT_EQ(streamed.host.warnings[i].caption, whole.host.warnings[i].caption);
        }
        // The same cause and line for a refusal, the same dropped records.
        EXPECT_EQ(streamed.failure.reason, whole.failure.reason);
        EXPECT_EQ(streamed.failure.line, whole.failure.line);
        EXPECT_EQ(streamed.failure.droppedRecords, whole.failure.droppedRecords);
        EXPECT_EQ(streamed.failure.droppedLine, whole.failure.droppedLine);
        EXPECT_EQ(streamed.image.lowestAddress, whole.image.lowestAddress);
        EXPECT_EQ(streamed.image.highestAddress, whole.image.highestAddress);
        EXPECT_TRUE(streamed.image.bytes == whole.image.bytes);
        // An empty text need not show any progress. All others must end at 100, the refused ones
        // included.
        if (!text.empty()) {
            ASSERT_FALSE(streamed.host.progress.empty());
            EXPECT_TRUE(std::is_sorted(streamed.host.progress.begin(), streamed.host.progress.end()));
            EXPECT_EQ(streamed.host.progress.back(), 100);
        }
    }
}

// At 3002 characters this line is longer than the largest buffer the test tries.
const std::string kLong = "S2" + std::string(3000, '1');
// The 64 lines alone have 64 * 46 = 2944 characters, more than two of the largest buffers, so
// whatever a case appends arrives in a later piece.
const std::string kBody = std::string(kHeaderLine) + Lines(0x1000, 0x1400);  // 64 lines, about 3000 characters

// The 1024 and 1023 character lines sit on either side of the limit: with its line feed the first
// needs 1025 bytes and does not fit the smallest buffer, while the second fills it exactly.
// Lines(0x6FFF8, 0x70018) makes two records, at 0x6FFF8 and 0x70008, and both run past the image.
// The texts after an end record must be read to their end but must neither change the image nor
// cause a warning.
INSTANTIATE_TEST_SUITE_P(
    Texts, DecodeStreamTest,
    ::testing::Values(
        StreamCase{"lines_across_pieces", kBody + kEndLine},
        StreamCase{"end_record_without_line_feed", kBody + "S804000000FB"},
        StreamCase{"end_record_ending_in_cr", kBody + "S804000000FB\r"},
        StreamCase{"no_end_record", kBody},
        StreamCase{"no_end_record_last_line_without_line_feed", kBody + "S2050000100000"},
        StreamCase{"bare_lf_line_in_a_later_piece", kBody + "S804000000FB\n"},
        StreamCase{"bad_type_in_a_later_piece", kBody + "S5030001FB\r\n" + kEndLine},
        StreamCase{"line_longer_than_the_buffer", kBody + kLong + "\r\n" + kEndLine},
        StreamCase{"line_longer_than_the_buffer_at_the_end", kBody + kLong},
        StreamCase{"line_of_1024_characters_then_line_feed",
                   kBody + "S2" + std::string(kMaxLineLength - 2, 'A') + "\n" + kEndLine},
        StreamCase{"line_of_1023_characters_then_line_feed",
                   kBody + "S2" + std::string(kMaxLineLength - 3, 'A') + "\n" + kEndLine},
        StreamCase{"rubbish_after_the_end_record",
                   kBody + kEndLine + "rubbish\r\n" + std::string(5000, '\x01') + Lines(0x2000, 0x2100)},
        StreamCase{"second_end_record_after_a_bad_line", kBody + kEndLine + "xx\r\n" + kEndLine},
        StreamCase{"trailing_blank_before_crlf", kBody + "S804000000FB \r\n"},
        StreamCase{"records_past_the_image", kBody + Lines(0x6FFF8, 0x70018) + kEndLine},
        StreamCase{"empty_lines_only", "\r\n\r\n"},
        StreamCase{"empty", ""}),
    [](const ::testing::TestParamInfo<StreamCase>& p) { return std::string(p.param.name); });

TEST(DecodeStreamFailureTest, AFailedReadDecidesOverWhatTheTextHolds) {
    struct FailCase {
        const char* name;
        std::string text;
        size_t failAt;
    };
    const std::string good = kBody + kEndLine;
    const FailCase cases[] = {
        {"bad_first_line_then_failure", "S5030001FB\r\n" + good, 2000},
        {"no_end_record_then_failure", kBody, kBody.size() - 1},
        {"failure_after_the_end_record", good + std::string(4000, ' '), good.size() + 100},
        {"failure_in_the_last_byte", good, good.size() - 1},
        {"failure_at_once", good, 0},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextReader reader{c.text, c.failAt};
        StreamOutcome outcome = StreamOutcome::Decoded;
        // The smallest allowed buffer splits these texts into several pieces, so a failure can
        // come after lines have been decoded.
        const Decoded streamed = DecodeStreamed(reader, kMaxLineLength, &outcome);
        EXPECT_EQ(outcome, StreamOutcome::ReadFailed);
        // The caller tells of the failed read; no line's warning comes before it.
        EXPECT_TRUE(streamed.host.warnings.empty());
    }
}

}  // namespace
}  // namespace fw

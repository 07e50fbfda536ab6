// iSCSI PDUs: the reader over a stream cut anywhere, its limits, text keys and numbers.
#include <gtest/gtest.h>

#include "sim/iscsi_pdu.h"

namespace fw {
namespace {

// Feeds hand-made bytes to the PDU reader and checks the serializer, the text key parser and the
// number parser against fixed cases. Header builds a bare 48-byte header whose length fields can
// claim data that is not there, which lets a test judge the reader on the claim alone. Its 0xAB at
// byte 16 is the top byte of the task tag, so a header that was read properly shows Itt() as
// 0xAB000000. The key and number cases pair a text with the verdict expected, and the parsed
// result is compared only where the text is valid.
std::vector<uint8_t> Header(uint8_t opcode, uint8_t ahsWords, uint32_t dataLength) {
    std::vector<uint8_t> h(kIscsiHeaderLength, 0);
    h[0] = opcode;
    h[4] = ahsWords;
    h[5] = static_cast<uint8_t>(dataLength >> 16);
    h[6] = static_cast<uint8_t>(dataLength >> 8);
    h[7] = static_cast<uint8_t>(dataLength);
    h[16] = 0xAB;
    return h;
}

TEST(IscsiPduReader, CutsPdusOutOfAStreamFedInAnyPieces) {
    // Two PDUs: one with a 4-byte AHS and 5 data bytes (3 of padding), one bare header.
    std::vector<uint8_t> stream = Header(0x01, 1, 5);
    stream.insert(stream.end(), {9, 9, 9, 9, 'h', 'e', 'l', 'l', 'o', 0, 0, 0});
    const std::vector<uint8_t> second = Header(0x00, 0, 0);
    stream.insert(stream.end(), second.begin(), second.end());

    // The stream is 60 + 48 = 108 bytes. The pieces cut it at every byte, across field borders
    // (7), exactly after the first header (48), one byte into the second PDU (61), and not at all.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{48}, size_t{61}, stream.size()}) {
        SCOPED_TRACE(piece);
        IscsiPduReader reader;
        std::vector<IscsiPdu> pdus;
        for (size_t at = 0; at < stream.size(); at += piece) {
            reader.Feed(stream.data() + at, std::min(piece, stream.size() - at));
            IscsiPdu pdu;
            std::string error;
            // One piece can complete more than one PDU, as the 108-byte piece does, so Next is
            // called until it has no more to give. It must then ask for more input rather than
            // fail.
            IscsiPduReader::Result r;
            while ((r = reader.Next(pdu, error)) == IscsiPduReader::Result::Pdu) pdus.push_back(pdu);
            ASSERT_EQ(r, IscsiPduReader::Result::NeedMore) << error;
        }
        ASSERT_EQ(pdus.size(), 2u);
        EXPECT_EQ(pdus[0].Opcode(), 0x01);
        EXPECT_EQ(pdus[0].ahs, (std::vector<uint8_t>{9, 9, 9, 9}));
        EXPECT_EQ(pdus[0].data, (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
        EXPECT_EQ(pdus[0].Itt(), 0xAB000000u);
        EXPECT_TRUE(pdus[1].data.empty());
        // Nothing may remain: the AHS and the 3 padding bytes have to be consumed along with the
        // PDU they belong to.
        EXPECT_EQ(reader.Buffered(), 0u);
    }
}

// Only the header is fed, so an error proves that the length was judged before any data came. The
// limit is inclusive: 8192 passes against 8192 and 8193 fails.
TEST(IscsiPduReader, RefusesALongerSegmentThanDeclaredBeforeItArrives) {
    struct Case {
        uint32_t limit;
        uint32_t claimed;
        bool accepted;
    };
    const Case cases[] = {{8192, 8192, true}, {8192, 8193, false}, {65536, 0xFFFFFF, false}, {512, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.claimed);
        IscsiPduReader reader;
        reader.SetMaxDataSegment(c.limit);
        const std::vector<uint8_t> header = Header(0x00, 0, c.claimed);
        reader.Feed(header.data(), header.size());
        IscsiPdu pdu;
        std::string error;
        const auto r = reader.Next(pdu, error);
        if (c.accepted) {
            // A claim of 0 makes the header a whole PDU; a claim of 8192 is allowed, but its data
            // is still to come.
            EXPECT_EQ(r, c.claimed == 0 ? IscsiPduReader::Result::Pdu : IscsiPduReader::Result::NeedMore);
        } else {
            EXPECT_EQ(r, IscsiPduReader::Result::Error);
            EXPECT_NE(error.find("over the limit"), std::string::npos);
            EXPECT_EQ(pdu.Itt(), 0xAB000000u);  // the header is there for the Reject
            // The stream stays failed.
            reader.Feed(header.data(), header.size());
            EXPECT_EQ(reader.Next(pdu, error), IscsiPduReader::Result::Error);
        }
    }
}

TEST(IscsiPdu, SerializesWithLengthAndPadding) {
    IscsiPdu pdu = MakeIscsiPdu(kIscsiNopIn, 0x80);
    pdu.data = {1, 2, 3, 4, 5, 6};
    pdu.Put32(16, 0x01020304);
    const auto bytes = pdu.Serialize();
    // Six data bytes are padded to eight, yet the length field at byte 7 says 6, because padding
    // is not counted. Bytes 54 and 55 are that padding.
    ASSERT_EQ(bytes.size(), 48u + 8u);
    EXPECT_EQ(bytes[7], 6);
    // Put32 writes big-endian: the highest byte of 0x01020304 lands at 16, the lowest at 19.
    EXPECT_EQ(bytes[16], 1);
    EXPECT_EQ(bytes[19], 4);
    EXPECT_EQ(bytes[54], 0);
    EXPECT_EQ(bytes[55], 0);
}

TEST(IscsiKeys, ParsesPairsAndRefusesMalformedOnes) {
    struct Case {
        std::string text;
        bool ok;
        size_t count;
    };
    using namespace std::string_literals;
    // The s suffix keeps the embedded zero bytes; a plain C string would end at the first of them.
    const Case cases[] = {
        {"A=1\0B=two\0"s, true, 2},
        {"A=\0"s, true, 1},                 // an empty value is a value
        {"A=1\0\0\0"s, true, 1},            // padding
        {"A=1"s, true, 1},                  // the last terminator missing
        {"=1\0"s, false, 0},                // no key
        {"novalue\0"s, false, 0},
        {std::string(64, 'k') + "=1\0"s, false, 0},  // a key over 63 bytes
        {""s, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        IscsiKeys keys;
        EXPECT_EQ(ParseIscsiKeys(std::vector<uint8_t>(c.text.begin(), c.text.end()), keys), c.ok);
        if (c.ok) {
            EXPECT_EQ(keys.size(), c.count);
        }
    }
    // Formatting and parsing must undo each other, also for values that hold ':' and ','.
    const IscsiKeys keys{{"TargetName", "iqn.x"}, {"TargetAddress", "127.0.0.1:3260,1"}};
    IscsiKeys back;
    ASSERT_TRUE(ParseIscsiKeys(FormatIscsiKeys(keys), back));
    EXPECT_EQ(back, keys);
}

TEST(IscsiKeys, Numbers) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t value;
    };
    // Decimal and 0x forms are both taken, so 0x2000 is 8192. The limit passed below is inclusive:
    // 16777215 is accepted and 16777216 refused. The 20-digit number does not fit in 64 bits and
    // must be refused, not wrapped into range.
    const Case cases[] = {{"8192", true, 8192},       {"0x2000", true, 8192}, {"16777215", true, 16777215},
                          {"16777216", false, 0},     {"", false, 0},         {"-1", false, 0},
                          {"12a", false, 0},          {"0x", false, 0},       {"99999999999999999999", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint64_t value = 0;
        EXPECT_EQ(ParseIscsiNumber(c.text, 16777215, value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

}  // namespace
}  // namespace fw

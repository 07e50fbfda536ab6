// The About box's field extraction: layout choice, version fields, reply fields, file texts.
#include "about/about_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace fw {
namespace {

using Bytes = std::vector<uint8_t>;

// The terminating zero is left out, so a test that needs zero bytes has to put them in itself.
Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

// The expected layout is the position, counted from one, of the last true flag, and 0 when there
// is none. All eight combinations are listed; true, false, true still gives 3, so a failed read in
// the middle does not lower the result.
TEST(VersionLayout, IsTheLastReadThatSucceeded) {
    struct Case {
        std::array<bool, 3> good;
        int layout;
    };
    const Case cases[] = {
        {{false, false, false}, 0}, {{true, false, false}, 1}, {{false, true, false}, 2},
        {{true, true, false}, 2},   {{false, false, true}, 3}, {{true, false, true}, 3},
        {{false, true, true}, 3},   {{true, true, true}, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionLayout(c.good), c.layout) << c.good[0] << c.good[1] << c.good[2];
}

TEST(VersionField, ShowsUpToFourCharactersEndingAtTheFirstZero) {
    // Thirteen bytes, so offset 9 is the last one at which a whole four-byte field still fits (9 +
    // 4 = 13).
    const Bytes reply = {'A', 'B', 'C', 'D', 'E', 0, 'G', 'H', 0, 'x', 'y', 'z', 'Q'};
    struct Case {
        size_t offset;
        std::optional<std::string> plain;
        std::optional<std::string> orNone;
    };
    const Case cases[] = {
        {0, "ABCD", "ABCD"},  // the fifth byte is not part of the field
        {4, "E", "E"},        // second byte zero: one character
        {5, "", "None"},      // first byte zero
        {8, "", "None"},
        {9, "xyzQ", "xyzQ"},               // the field ends exactly at the reply's end
        {10, std::nullopt, std::nullopt},  // one byte beyond the reply
        {13, std::nullopt, std::nullopt},
        {SIZE_MAX - 1, std::nullopt, std::nullopt},  // no wrap-around past the end
    };
    // The two functions differ only for a field that starts with zero: the plain one gives an
    // empty string, the other "None". A field that does not fit into the reply gives no value from
    // either, which callers can tell apart from an empty one.
    for (const Case& c : cases) {
        EXPECT_EQ(VersionField(reply, c.offset), c.plain) << c.offset;
        EXPECT_EQ(VersionFieldOrNone(reply, c.offset), c.orNone) << c.offset;
    }
}

TEST(IdText, IsHashAndDecimal) {
    EXPECT_EQ(IdText(0), "#0");
    EXPECT_EQ(IdText(5), "#5");
    EXPECT_EQ(IdText(255), "#255");
}

TEST(ProgramTexts, AreVersionAndDate) {
    AboutTexts texts;
    FillProgramTexts(texts);
    EXPECT_EQ(texts.versionNumber, "4.16");
    EXPECT_EQ(texts.versionInformation, "Aug.21.1998.");
}

TEST(FileTexts, ShowTheLoadedImageOrNotOpenFile) {
    // The names are filled in before any state is tried, so the placeholder can come only from the
    // load state and not from empty fields.
    FirmwareImage image;
    std::strcpy(image.scannerName, "JQ-Z4077");
    std::strcpy(image.unitName, "MECHA-CONTROL");
    std::strcpy(image.fileVersion, "V1.23");
    // Two states other than Loaded; both must hide the names that the image still holds.
    for (int loaded : {0, 2}) {
        image.loaded = static_cast<LoadState>(loaded);
        AboutTexts texts;
        FillFileTexts(texts, image);
        EXPECT_EQ(texts.scannerName, "Not Open File !") << loaded;
        EXPECT_EQ(texts.unitName, "Not Open File !") << loaded;
        EXPECT_EQ(texts.fileVersion, "Not Open File !") << loaded;
    }
    image.loaded = LoadState::Loaded;
    // A name that fills its whole field has no terminating zero.
    std::memset(image.unitName, 'U', sizeof image.unitName);
    AboutTexts texts;
    FillFileTexts(texts, image);
    EXPECT_EQ(texts.scannerName, "JQ-Z4077");
    // The reader has to stop at the field's size of sixteen characters, since no zero ends the
    // name.
    EXPECT_EQ(texts.unitName, std::string(16, 'U'));
    EXPECT_EQ(texts.fileVersion, "V1.23");
}

TEST(ScsiVersionTexts, FollowTheLayoutTable) {
    struct Case {
        int layout;
        const char* reply;  // 24 bytes; '_' stands for a zero byte
        const char* labels[4];
        const char* values[4];
    };
    // The six fields start at reply bytes 0, 4, 8, 12, 16 and 20. Layout 1 shows those at 0, 4 and
    // 8, layout 2 those at 4, 12 and 16, and layout 3 those at 4, 20 and 16, so the last two
    // change places against the reply's order. Layout 0 ignores the reply and shows the text
    // passed as the last argument.
    const Case cases[] = {
        {0, "B100P200T300M400I500F600", {"Program Version :", "", "", ""}, {"1.0a", "", "", ""}},
        {1,
         "B100P200T300M400I500F600",
         {"Boot Version :", "Program Version :", "Image Table Version :", ""},
         {"B100", "P200", "T300", ""}},
        {2,
         "B100P200T300M400I500F600",
         {"SCSI Unit Version :", "Mecha-Control Unit Version :", "Imprinter Unit Version :", ""},
         {"P200", "M400", "I500", ""}},
        {2,
         "B100P200T300M400_500F600",
         {"SCSI Unit Version :", "Mecha-Control Unit Version :", "Imprinter Unit Version :", ""},
         {"P200", "M400", "None", ""}},
        {3,
         "B100P200T300M400I500F600",
         {"Mecha-Control Unit Version :", "Pre-Imprinter Unit Version :",
          "Post-Imprinter Unit Version :", ""},
         {"P200", "F600", "I500", ""}},
        {3,
         "B100P_00T300M400_500_600",
         {"Mecha-Control Unit Version :", "Pre-Imprinter Unit Version :",
          "Post-Imprinter Unit Version :", ""},
         {"P", "None", "None", ""}},
        // Without "or None" a field that starts with zero is empty.
        {1,
         "____P200T300M400I500F600",
         {"Boot Version :", "Program Version :", "Image Table Version :", ""},
         {"", "P200", "T300", ""}},
    };
    for (const Case& c : cases) {
        uint8_t reply[kUnitVersionsSize];
        // The underscore stands in for zero because a zero inside the literal would end it as a C
        // string, also where the failure message prints it.
        for (size_t i = 0; i < kUnitVersionsSize; ++i)
            reply[i] = c.reply[i] == '_' ? 0 : static_cast<uint8_t>(c.reply[i]);
        AboutTexts texts;
        // Old texts stand in the fields that some layouts leave unused. A fill that only wrote its
        // own lines would let them show through; layout 0 has to empty the second version, and
        // every layout here the fourth line.
        texts.version4 = texts.label4 = texts.version2 = "stale";
        FillScsiVersionTexts(texts, c.layout, reply, "1.0a");
        const std::string labels[4] = {texts.label1, texts.label2, texts.label3, texts.label4};
        const std::string values[4] = {texts.version1, texts.version2, texts.version3,
                                       texts.version4};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(labels[i], c.labels[i])
                << "layout " << c.layout << " " << c.reply << " label " << i;
            EXPECT_EQ(values[i], c.values[i])
                << "layout " << c.layout << " " << c.reply << " value " << i;
        }
    }
}

// A version reply frame: 02 00 00 00 M, payload, 03, check.
Bytes ReplyWith(const Bytes& payload) {
    // The payload starts at byte 5, so payload byte 8 is reply byte 13. The last byte stays zero
    // and is not a computed check value: the cases below pass without a matching one. The length
    // has a single byte, so a payload must stay within 255 bytes.
    Bytes reply(5 + payload.size() + 2, 0x00);
    reply[0] = 0x02;
    reply[4] = static_cast<uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), reply.begin() + 5);
    reply[5 + payload.size()] = 0x03;
    return reply;
}

// The first `count` bytes of `reply`: a reply cut short.
Bytes Head(const Bytes& reply, size_t count) { return Bytes(reply.begin(), reply.begin() + count); }

TEST(SerialReplyTexts, RecogniseTheScannerAndReadTheVersions) {
    struct Case {
        const char* name;
        Bytes reply;
        const char* vendor;
        const char* product;
        const char* version1;
        const char* version2;
    };
    // Payload bytes 4 and 5 arrive as reply bytes 9 and 10. The pair 02 00 there is what names the
    // scanner; either byte different leaves vendor and product undefined.
    const Bytes known = {0, 0, 0, 0, 0x02, 0x00, 0, 0};
    // The head is taken by value, so `known` stays unchanged for the next case.
    auto payload = [](Bytes head, const char* versions) {
        Bytes tail = Text(versions);
        for (uint8_t& b : tail)
            if (b == '_') b = 0;
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // A full reply here has 5 + 16 + 2 = 23 bytes, with the versions at bytes 13 to 16 and 17 to
    // 20. Cut to 11 bytes it still holds byte 10 and names the scanner; cut to 10 it does not. A
    // version that never arrived reads "Undefined !", while one that arrived with a leading zero
    // reads "None".
    const Case cases[] = {
        {"recognised", ReplyWith(payload(known, "M105I200")), "Q.L.Z.", "JQ-ZP962", "M105", "I200"},
        {"02 01", ReplyWith(payload({0, 0, 0, 0, 0x02, 0x01, 0, 0}, "M105I200")), "Undefined !",
         "Undefined !", "M105", "I200"},
        {"01 00", ReplyWith(payload({0, 0, 0, 0, 0x01, 0x00, 0, 0}, "M105I200")), "Undefined !",
         "Undefined !", "M105", "I200"},
        {"byte 17 zero", ReplyWith(payload(known, "M_05_200")), "Q.L.Z.", "JQ-ZP962", "M", "None"},
        // The reply ends right after byte 16: bytes 17-20 never arrived.
        {"17 bytes", Head(ReplyWith(payload(known, "M105I200")), 17), "Q.L.Z.", "JQ-ZP962", "M105",
         "Undefined !"},
        {"11 bytes", Head(ReplyWith(payload(known, "M105I200")), 11), "Q.L.Z.", "JQ-ZP962",
         "Undefined !", "Undefined !"},
        {"10 bytes", Head(ReplyWith(payload(known, "M105I200")), 10), "Undefined !", "Undefined !",
         "Undefined !", "Undefined !"},
        {"empty payload", ReplyWith({}), "Undefined !", "Undefined !", "Undefined !",
         "Undefined !"},
    };
    for (const Case& c : cases) {
        AboutTexts texts;
        // A serial reply has only two versions, so the other two must be emptied, not left as they
        // were.
        texts.version3 = texts.version4 = "stale";
        FillSerialReplyTexts(texts, c.reply);
        EXPECT_EQ(texts.vendor, c.vendor) << c.name;
        EXPECT_EQ(texts.product, c.product) << c.name;
        EXPECT_EQ(texts.version1, c.version1) << c.name;
        EXPECT_EQ(texts.version2, c.version2) << c.name;
        EXPECT_EQ(texts.version3, "") << c.name;
        EXPECT_EQ(texts.version4, "") << c.name;
    }
}

}  // namespace
}  // namespace fw

// Recognising an image from the marks inside it: kinds, units and the three texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "image/identify_image.h"

namespace fw {
namespace {

using Marks = std::vector<std::pair<uint32_t, std::string>>;

// Builds an image of 0xFF bytes with the given marks copied in, without a terminating zero. The
// copy has no bounds check, so a mark must lie within kImageSize. The highest address is set
// independently of the marks, which lets a case end the search just behind a mark or in the middle
// of one.
FirmwareImage ImageWith(const Marks& marks, uint32_t highestAddress) {
    FirmwareImage image;
    image.bytes.assign(kImageSize, 0xFF);
    for (const auto& [at, text] : marks) std::memcpy(image.bytes.data() + at, text.data(), text.size());
    image.highestAddress = highestAddress;
    image.kind = 99;  // what an earlier load left
    return image;
}

struct IdentifyCase {
    const char* name;
    Marks marks;
    // The search stops short of this address. A signature of eight characters at 0x100 ends at
    // 0x107: it is found with 0x109 here but not with 0x108. The 20 characters of the
    // MECHA-CONTROL unit mark at 0x200 end at 0x213 and are missed when that is the highest
    // address.
    uint32_t highestAddress;
    // 1 for a recognised image, 0 for a refused one. A family 2, 3 or 4 signature is not enough by
    // itself: the cases whose unit mark is absent or cut off expect 0.
    int result;
    ImageKind kind;  // checked only when result is 1
    // Depends on family and unit together: MECHA-CONTROL gives 1 in family 2 but 0 in families 3
    // and 4.
    TargetUnit unit;
    // The signature itself, except in family 1, where a model text at 0x401E or above replaces it.
    // One byte lower, at 0x401D, it is ignored. Nine characters are taken there, so MW7H-0042xyz
    // gives MW7H-0042.
    const char* scannerName;
    // Known units have a fixed length, so POST-PRINTER! is cut to the nine characters POST-PRIN.
    // Other units in family 2 keep four characters, as in SCSI or OTHE.
    const char* unitName;
    // The four characters after the version mark. Family 1 skips one byte first, so V1234 gives
    // 1234 where family 3 gives V123, and it ignores a mark at 0x3000.
    const char* fileVersion;
};

class IdentifyImageTest : public ::testing::TestWithParam<IdentifyCase> {};

TEST_P(IdentifyImageTest, SetsKindUnitAndTexts) {
    const IdentifyCase& c = GetParam();
    FirmwareImage image = ImageWith(c.marks, c.highestAddress);
    ASSERT_EQ(IdentifyImage(image), c.result);
    // A refused image has no expected kind, unit or texts, so nothing further is compared.
    if (c.result == 0) return;
    EXPECT_EQ(image.kind, c.kind);
    EXPECT_EQ(image.targetUnit, c.unit);
    EXPECT_STREQ(image.scannerName, c.scannerName);
    EXPECT_STREQ(image.unitName, c.unitName);
    EXPECT_STREQ(image.fileVersion, c.fileVersion);
}

// What a text holds when its mark was not found in a recognised image.
constexpr const char* kUnknown = "I don't know.";

// Kind follows from the family and its first unit mark: in family 2 NUMBERING gives 3,
// MECHA-CONTROL 4 and anything else 2. Position in the image decides, not the order in the list:
// the signature at 0x80 wins although the one at 0x100 is listed first, and a MECHA-CONTROL mark
// at 0x300 does not count after another unit at 0x200.
INSTANTIATE_TEST_SUITE_P(
    Images, IdentifyImageTest,
    ::testing::Values(
        IdentifyCase{"family2_numbering", {{0x100, "JQ-ZT962"}, {0x200, "UNIT = NUMBERING    "}, {0x300, "VERSION = 2.05"}},
                     0x1FFFF, 1, 3, 2, "JQ-ZT962", "NUMBERING", "2.05"},
        IdentifyCase{"family2_mecha", {{0x100, "JQ-ZT962"}, {0x200, "UNIT = MECHA-CONTROL"}}, 0x1FFFF, 1, 4, 1,
                     "JQ-ZT962", "MECHA-CONTROL", kUnknown},
        IdentifyCase{"family2_other_unit", {{0x100, "JQ-ZT962"}, {0x200, "UNIT = SCSI-CONTROL"}}, 0x1FFFF, 1, 2, 0,
                     "JQ-ZT962", "SCSI", kUnknown},
        IdentifyCase{"family3_mecha", {{0x100, "JQ-Z4077"}, {0x200, "UNIT = MECHA-CONTROL"}, {0x300, "VERSION = 1.23"}},
                     0x6FFFF, 1, 5, 0, "JQ-Z4077", "MECHA-CONTROL", "1.23"},
        IdentifyCase{"family3_imprinter", {{0x100, "JQ-Z4077"}, {0x200, "UNIT = IMPRINTER-UNIT"}}, 0x1FFFF, 1, 6, 2,
                     "JQ-Z4077", "IMPRINTER", kUnknown},
        IdentifyCase{"family4_mecha", {{0x100, "JQ-Z8023"}, {0x200, "UNIT = MECHA-CONTROL"}}, 0x6FFFF, 1, 7, 0,
                     "JQ-Z8023", "MECHA-CONTROL", kUnknown},
        IdentifyCase{"family4_imprinter", {{0x100, "JQ-Z8023"}, {0x200, "UNIT = POST-PRINTER!"}}, 0x1FFFF, 1, 8, 2,
                     "JQ-Z8023", "POST-PRIN", kUnknown},
        IdentifyCase{"only_the_first_unit_counts",
                     {{0x100, "JQ-ZT962"}, {0x200, "UNIT = OTHER-THING  "}, {0x300, "UNIT = MECHA-CONTROL"}}, 0x1FFFF, 1,
                     2, 0, "JQ-ZT962", "OTHE", kUnknown},
        IdentifyCase{"family1_model_below_401E_ignored", {{0x100, "JQ-ZT31 "}, {0x401D, "JQ-ZT3100"}}, 0x1FFFF, 1, 1,
                     0, "JQ-ZT31 ", kUnknown, kUnknown},
        IdentifyCase{"family1_model_at_401E", {{0x100, "JQ-ZT31 "}, {0x401E, "MW7H-0042xyz"}}, 0x1FFFF, 1, 1, 0,
                     "MW7H-0042", kUnknown, kUnknown},
        IdentifyCase{"family1_signature_above_401E", {{0x5000, "JQ-ZT31 Q"}}, 0x1FFFF, 1, 1, 0, "JQ-ZT31 Q", kUnknown,
                     kUnknown},
        IdentifyCase{"family1_version_skips_a_byte", {{0x100, "JQ-ZT31 "}, {0x4100, "VERSION = V1234"}}, 0x1FFFF, 1, 1,
                     0, "JQ-ZT31 ", kUnknown, "1234"},
        IdentifyCase{"family1_version_below_4000_ignored", {{0x100, "JQ-ZT31 "}, {0x3000, "VERSION = V1234"}}, 0x1FFFF,
                     1, 1, 0, "JQ-ZT31 ", kUnknown, kUnknown},
        IdentifyCase{"family3_version_takes_first_four", {{0x100, "JQ-Z4077"}, {0x200, "UNIT = MECHA-CONTROL"}, {0x300, "VERSION = V1234"}},
                     0x6FFFF, 1, 5, 0, "JQ-Z4077", "MECHA-CONTROL", "V123"},
        IdentifyCase{"lowest_signature_wins", {{0x100, "JQ-Z8023"}, {0x80, "JQ-ZT962"}, {0x200, "UNIT = MECHA-CONTROL"}},
                     0x1FFFF, 1, 4, 1, "JQ-ZT962", "MECHA-CONTROL", kUnknown},
        IdentifyCase{"signature_ending_two_below_highest", {{0x100, "JQ-ZT31 "}}, 0x109, 1, 1, 0, "JQ-ZT31 ", kUnknown,
                     kUnknown},
        IdentifyCase{"signature_ending_one_below_highest", {{0x100, "JQ-ZT31 "}}, 0x108, 0, 0, 0, "", "", ""},
        IdentifyCase{"signature_ending_at_highest", {{0x100, "JQ-ZT31 "}}, 0x107, 0, 0, 0, "", "", ""},
        IdentifyCase{"family1_needs_its_blank", {{0x100, "JQ-ZT31X"}}, 0x1FFFF, 0, 0, 0, "", "", ""},
        IdentifyCase{"no_signature", {{0x100, "UNIT = MECHA-CONTROL"}}, 0x1FFFF, 0, 0, 0, "", "", ""},
        IdentifyCase{"tiny_image", {{0x0, "JQ-ZT31 "}}, 8, 0, 0, 0, "", "", ""},
        IdentifyCase{"family3_without_unit_refused", {{0x100, "JQ-Z4077"}, {0x300, "VERSION = 1.23"}}, 0x6FFFF, 0, 0, 0, "", "", ""},
        IdentifyCase{"unit_text_cut_by_highest", {{0x100, "JQ-ZT962"}, {0x200, "UNIT = MECHA-CONTROL"}}, 0x213, 0, 0, 0, "", "", ""}),
    [](const ::testing::TestParamInfo<IdentifyCase>& p) { return std::string(p.param.name); });

TEST(IdentifyImage, ResetsTextsBeforeEverySearch) {
    // Only a signature is present, so no unit or version mark can overwrite the old values set
    // below; they disappear only if IdentifyImage resets them itself.
    FirmwareImage image = ImageWith({{0x100, "JQ-ZT31 "}}, 0x1FFFF);
    std::strcpy(image.unitName, "OLD");
    std::strcpy(image.fileVersion, "OLD");
    image.targetUnit = 3;
    ASSERT_EQ(IdentifyImage(image), 1);
    EXPECT_STREQ(image.unitName, "I don't know.");
    EXPECT_STREQ(image.fileVersion, "I don't know.");
    EXPECT_EQ(image.targetUnit, 0);
}

}  // namespace
}  // namespace fw

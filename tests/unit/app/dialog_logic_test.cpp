// The main dialog's window-free decisions: enabling rules, texts, progress split.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/dialog_logic.h"
#include "res/resource.h"

namespace fw {
namespace {

bool Enables(const std::vector<ControlState>& rule, int id) {
    auto it = std::find_if(rule.begin(), rule.end(), [id](auto& s) { return s.id == id; });
    return it != rule.end() && it->enable;
}

bool Mentions(const std::vector<ControlState>& rule, int id) {
    return std::any_of(rule.begin(), rule.end(), [id](auto& s) { return s.id == id; });
}

TEST(EnableForImage, FollowsKindOptionModeAndLink) {
    struct Case {
        ImageKind kind;
        int optionMode, useSerial;
        bool writeFile, serial, portList, imprinter;
    } cases[] = {
        {1, 0, 0, false, false, false, false}, {2, 1, 0, true, false, false, false},
        {3, 0, 0, false, true, false, false},  {3, 0, 1, false, true, true, false},
        {4, 1, 1, true, true, true, false},    {5, 0, 0, false, false, false, false},
        {6, 0, 0, false, false, false, true},  {7, 0, 1, false, false, false, false},
        {8, 0, 0, false, false, false, true},
    };
    for (const Case& c : cases) {
        TransferOptions options;
        options.optionMode = c.optionMode;
        options.useSerial = c.useSerial;
        auto rule = EnableForImageRule(c.kind, options);
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind));
        EXPECT_EQ(Enables(rule, IDC_WRITE_FILE), c.writeFile);
        EXPECT_TRUE(Enables(rule, IDC_TRANSFER_MODE));
        EXPECT_TRUE(Enables(rule, IDC_USE_SCSI));
        EXPECT_EQ(Enables(rule, IDC_USE_SERIAL), c.serial);
        EXPECT_EQ(Enables(rule, IDC_PORT_LIST), c.portList);
        // The imprinter group is always set one way or the other.
        for (int id : {IDC_PRE, IDC_POST, IDC_IMPRINTER}) {
            EXPECT_TRUE(Mentions(rule, id));
            EXPECT_EQ(Enables(rule, id), c.imprinter);
        }
        // Write File is never disabled by this rule, only left alone.
        EXPECT_EQ(Mentions(rule, IDC_WRITE_FILE), c.writeFile);
    }
}

TEST(EnableForImage, DisableCommandsCoversEveryCommandButNotTheGroupBox) {
    auto rule = DisableCommandsRule();
    const std::vector<int> order = {IDC_OPEN_FILE, IDC_WRITE_FILE, IDC_TRANSFER_FILE, IDC_CANCEL,
                                    IDC_USE_SCSI,  IDC_USE_SERIAL, IDC_PORT_LIST,     IDC_PRE,
                                    IDC_POST,      IDC_IMPRINTER,  IDC_ABOUT};
    ASSERT_EQ(rule.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(rule[i].id, order[i]);
        EXPECT_FALSE(rule[i].enable);
    }
    EXPECT_FALSE(Mentions(rule, IDC_TRANSFER_MODE));
    EXPECT_FALSE(Mentions(rule, IDC_OPTION));
}

TEST(StatusText, AddsTheSumOnlyToASuccessfulOpenFile) {
    EXPECT_EQ(StatusResultText(10, 5, 0x6FFFF, 0x00),
              "Completed.\nSUM VALUE = 00 hex\nADDRESS    = 06FFFF hex");
    EXPECT_EQ(StatusResultText(10, 5, 0x1FFFF, 0x5A),
              "Completed.\nSUM VALUE = 5A hex\nADDRESS    = 01FFFF hex");
    // Only the low 24 bits of the address are shown.
    EXPECT_EQ(StatusResultText(10, 5, 0x12345678, 0xFF),
              "Completed.\nSUM VALUE = FF hex\nADDRESS    = 345678 hex");
    EXPECT_EQ(StatusResultText(10, 6, 0x1FFFF, 0x5A), "Failed.");
    EXPECT_EQ(StatusResultText(12, 5, 0x1FFFF, 0x5A), "Completed.");
    EXPECT_EQ(StatusResultText(11, 7, 0, 0), "Canceled.");
}

TEST(ProgressSplit, TruncatesAndNeverPassesTheInnerWidth) {
    EXPECT_EQ(ProgressSplit(10, 33), 3);  // columns 0 to 2 filled
    EXPECT_EQ(ProgressSplit(10, 0), 0);
    EXPECT_EQ(ProgressSplit(10, 100), 10);
    EXPECT_EQ(ProgressSplit(10, 150), 10);
    EXPECT_EQ(ProgressSplit(181, 50), 90);
}

}  // namespace
}  // namespace fw

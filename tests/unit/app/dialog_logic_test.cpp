// The main dialog's window-free decisions: enabling rules, choices, option
// command, texts, progress split.
#include "app/dialog_logic.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "res/resource.h"
#include "support/recording_settings.h"
#include "unit/app/dialog_model.h"

namespace fw {
namespace {

using test::RecordingSettings;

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
        options.useSerial = static_cast<TransferLink>(c.useSerial);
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

// Whatever state the dialog is in, a running command leaves nothing a person
// could click: no second command, no change of link, no way out. The Transfer
// Mode group box keeps the state it had.
TEST(DisableCommands, LeavesNothingClickableAndTheGroupBoxAlone) {
    for (ImageKind kind : {ImageKind{3}, ImageKind{4}, ImageKind{6}}) {
        for (int useSerial : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " serial " << useSerial);
            AppState app;
            app.image.kind = kind;
            app.image.loaded = LoadState::Loaded;
            app.options.useSerial = static_cast<TransferLink>(useSerial);
            DialogModel dialog;
            RecordingSettings settings;
            dialog.Apply(InitialiseDialog(app, settings));
            app.options.useSerial = static_cast<TransferLink>(useSerial);
            // Every enabling decision the dialog can make, at its most open.
            dialog.Apply(OptionCommand(app));
            dialog.Apply(EndCommandChange(true, kind, app.options));
            dialog.Apply(InterfaceChoice(IDC_USE_SERIAL, useSerial == 1, app.options));
            const bool groupBox = dialog.Enabled(IDC_TRANSFER_MODE);
            ASSERT_TRUE(groupBox);
            ASSERT_FALSE(dialog.EnabledClickable().empty());

            dialog.Apply(DisableCommandsRule());
            EXPECT_EQ(dialog.EnabledClickable(), std::vector<int>{});
            EXPECT_EQ(dialog.Enabled(IDC_TRANSFER_MODE), groupBox);
        }
    }
}

TEST(InitialiseDialog, OffersOnlyOpenAboutCancelWithFreshChoices) {
    AppState app;
    app.options = {TransferLink::Serial, 1, 0, "COM2"};
    app.image.kind = 5;
    RecordingSettings settings;
    DialogModel dialog;
    dialog.text[IDC_FILE_NAME] = "OLD.MOT";
    dialog.text[IDC_RESULT] = "Completed.";
    dialog.Apply(InitialiseDialog(app, settings));

    EXPECT_EQ(dialog.EnabledClickable(), (std::vector<int>{IDC_OPEN_FILE, IDC_ABOUT, IDC_CANCEL}));
    EXPECT_FALSE(dialog.Enabled(IDC_TRANSFER_MODE));
    EXPECT_FALSE(dialog.Enabled(IDC_IMPRINTER));
    EXPECT_TRUE(dialog.Checked(IDC_USE_SCSI));
    EXPECT_FALSE(dialog.Checked(IDC_USE_SERIAL));
    EXPECT_TRUE(dialog.Checked(IDC_PRE));
    EXPECT_FALSE(dialog.Checked(IDC_POST));
    EXPECT_EQ(dialog.Text(IDC_FILE_NAME), "");
    EXPECT_EQ(dialog.Text(IDC_RESULT), "");
    EXPECT_EQ(app.options.useSerial, TransferLink::Scsi);
    EXPECT_EQ(app.options.postImprinter, 0);
    EXPECT_EQ(app.image.kind, 0);
}

TEST(InitialiseDialog, OptionModeOnlyForSwExactlyOn) {
    struct Case {
        const char* value;  // nullptr: the key is missing
        int optionMode;
    } cases[] = {{"ON", 1}, {"on", 0}, {"On", 0}, {"ON ", 0}, {"OFF", 0}, {"", 0}, {nullptr, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        RecordingSettings settings;
        if (c.value) settings.values[{"Option", "SW"}] = c.value;
        AppState app;
        app.options.optionMode = 1 - c.optionMode;
        DialogModel dialog;
        dialog.Apply(InitialiseDialog(app, settings));
        EXPECT_EQ(app.options.optionMode, c.optionMode);
        // The indicator is the option command's alone.
        EXPECT_EQ(dialog.Text(IDC_OPTION_INDICATOR), "");
        EXPECT_FALSE(dialog.Enabled(IDC_WRITE_FILE));
    }
}

TEST(RadioChoices, ACheckedButtonSetsItsOptionAndUnchecksItsPartner) {
    struct Case {
        int id;
        bool checked;
        int start;                     // useSerial and postImprinter before the click
        int useSerial, postImprinter;  // after it
        int unchecked;                 // the partner unchecked, 0 when nothing changes
        int portList;                  // -1 untouched, else enabled 0/1
    } cases[] = {
        {IDC_USE_SERIAL, true, 0, 1, 0, IDC_USE_SCSI, 1},
        {IDC_USE_SCSI, true, 1, 0, 1, IDC_USE_SERIAL, 0},
        {IDC_POST, true, 0, 0, 1, IDC_PRE, -1},
        {IDC_PRE, true, 1, 1, 0, IDC_POST, -1},
        // A button that reports itself not checked changes nothing.
        {IDC_USE_SERIAL, false, 0, 0, 0, 0, -1},
        {IDC_USE_SCSI, false, 1, 1, 1, 0, -1},
        {IDC_POST, false, 0, 0, 0, 0, -1},
        {IDC_PRE, false, 1, 1, 1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " checked " << c.checked);
        TransferOptions options;
        options.useSerial = static_cast<TransferLink>(c.start);
        options.postImprinter = c.start;
        const bool interface = c.id == IDC_USE_SCSI || c.id == IDC_USE_SERIAL;
        const DialogChange change = interface ? InterfaceChoice(c.id, c.checked, options)
                                              : ImprinterChoice(c.id, c.checked, options);
        EXPECT_EQ(options.useSerial, static_cast<TransferLink>(c.useSerial));
        EXPECT_EQ(options.postImprinter, c.postImprinter);
        DialogModel dialog;
        for (int id : {IDC_USE_SCSI, IDC_USE_SERIAL, IDC_PRE, IDC_POST}) dialog.checked[id] = true;
        dialog.Apply(change);
        for (int id : {IDC_USE_SCSI, IDC_USE_SERIAL, IDC_PRE, IDC_POST})
            EXPECT_EQ(dialog.Checked(id), id != c.unchecked) << "button " << id;
        if (c.portList < 0) {
            EXPECT_EQ(dialog.enabled.count(IDC_PORT_LIST), 0u);
        } else {
            EXPECT_EQ(dialog.Enabled(IDC_PORT_LIST), c.portList == 1);
        }
    }
}

// A load of an image without the serial link takes "Use Serial I/F" back to
// "Use SCSI I/F", so Transfer File cannot run a serial download for it; an
// image that offers the link keeps the user's choice and the port list.
TEST(EnableForImageChange, FallsBackToScsiOnlyForImagesWithoutTheSerialLink) {
    struct Case {
        ImageKind kind;
        bool fallsBack;
    } cases[] = {{1, true}, {2, true}, {3, false}, {4, false},
                 {5, true}, {6, true}, {7, true},  {8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind));
        AppState app;
        RecordingSettings settings;
        DialogModel dialog;
        dialog.Apply(InitialiseDialog(app, settings));
        // An earlier kind 3 image, with the serial link chosen.
        dialog.Apply(EndCommandChange(true, 3, app.options));
        dialog.checked[IDC_USE_SERIAL] = true;
        dialog.Apply(InterfaceChoice(IDC_USE_SERIAL, true, app.options));
        ASSERT_TRUE(dialog.Enabled(IDC_PORT_LIST));

        // The next load, as the command runs it.
        dialog.Apply(DisableCommandsRule());
        dialog.Apply(EndCommandChange(true, c.kind, app.options));
        EXPECT_EQ(app.options.useSerial, c.fallsBack ? TransferLink::Scsi : TransferLink::Serial);
        EXPECT_EQ(dialog.Checked(IDC_USE_SCSI), c.fallsBack);
        EXPECT_EQ(dialog.Checked(IDC_USE_SERIAL), !c.fallsBack);
        EXPECT_EQ(dialog.Enabled(IDC_USE_SERIAL), !c.fallsBack);
        EXPECT_EQ(dialog.Enabled(IDC_PORT_LIST), !c.fallsBack);
        EXPECT_TRUE(dialog.Enabled(IDC_USE_SCSI));
    }
}

// The imprinter choice survives loads of other kinds, greyed out.
TEST(EnableForImageChange, KeepsThePreOrPostChoiceAcrossLoads) {
    AppState app;
    RecordingSettings settings;
    DialogModel dialog;
    dialog.Apply(InitialiseDialog(app, settings));
    dialog.Apply(EndCommandChange(true, 6, app.options));
    ASSERT_TRUE(dialog.Enabled(IDC_POST));
    dialog.checked[IDC_POST] = true;
    dialog.Apply(ImprinterChoice(IDC_POST, true, app.options));
    dialog.Apply(DisableCommandsRule());
    dialog.Apply(EndCommandChange(true, 5, app.options));
    EXPECT_FALSE(dialog.Enabled(IDC_POST));
    EXPECT_TRUE(dialog.Checked(IDC_POST));
    EXPECT_FALSE(dialog.Checked(IDC_PRE));
    EXPECT_EQ(app.options.postImprinter, 1);
}

TEST(OptionCommand, EnablesWriteFileAtOnceOnlyWithAnImageLoaded) {
    for (int loaded : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "loaded " << loaded);
        AppState app;
        RecordingSettings settings;
        DialogModel dialog;
        dialog.Apply(InitialiseDialog(app, settings));
        app.image.loaded = static_cast<LoadState>(loaded);
        dialog.Apply(OptionCommand(app));
        EXPECT_EQ(app.options.optionMode, 1);
        EXPECT_EQ(dialog.Text(IDC_OPTION_INDICATOR), "Option = ON");
        EXPECT_EQ(dialog.Enabled(IDC_WRITE_FILE), loaded == 1);
        // Without an image, the next successful load enables it.
        dialog.Apply(EndCommandChange(true, 5, app.options));
        EXPECT_TRUE(dialog.Enabled(IDC_WRITE_FILE));
    }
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

// How Open File, Write File and Transfer File end: status lines, what a
// cancelled Open File puts back, the controls that come back.
#include "app/command_outcome.h"

#include <gtest/gtest.h>

#include <string>

#include "app/file_dialogs.h"
#include "core/string_table.h"
#include "res/resource.h"
#include "support/recording_host.h"
#include "support/recording_settings.h"
#include "unit/app/dialog_model.h"

namespace fw {
namespace {

using test::RecordingHost;
using test::RecordingSettings;

// EnabledClickable() is compared as a whole vector, so order counts as well as content. A new
// control has to go where the model reports it, not simply at the end.
const std::vector<int> kEmpty = {IDC_OPEN_FILE, IDC_ABOUT, IDC_CANCEL};
// Write File is absent because option mode is off here, and the port list because the link is
// SCSI. Kind 5 offers neither the serial link nor the imprinter choice, so this is all a loaded
// image gives back.
const std::vector<int> kLoaded = {IDC_OPEN_FILE, IDC_TRANSFER_FILE, IDC_ABOUT, IDC_CANCEL,
                                  IDC_USE_SCSI};

// A dialog as a running command leaves it: the file name control cleared by
// Open File, every command disabled.
struct Running {
    AppState app;
    DialogModel dialog;

    // The order matters. InitialiseDialog resets the kind to 0 and the options to their defaults,
    // so the kind is assigned after it, and tests set their own options only once a Running
    // exists. Disabling comes last, so any control found enabled later was enabled by the Finish
    // function under test.
    explicit Running(ImageKind kind) {
        RecordingSettings settings;
        dialog.Apply(InitialiseDialog(app, settings));
        app.image.kind = kind;
        dialog.Apply(DisableCommandsRule());
    }
};

TEST(FinishOpenFile, ShowsTheOutcomeAndPutsBackOnlyAStandingImage) {
    struct Case {
        const char* what;
        // The state before the command decides what a cancel restores. With previousLoaded 1,
        // returned 0 and loaded 2, the state goes back to 1 and the name returns; with
        // previousLoaded 0 or 2 the state stays 2 and only the kEmpty controls come back.
        int previousLoaded, returned, loaded;  // loaded: as OpenFirmwareFile left it
        int result, loadedAfter;
        bool nameBack;
        std::vector<int> enabled;
    } cases[] = {
        {"first load", 0, 1, 1, kStrCompleted, 1, false, kLoaded},
        {"load over an image", 1, 1, 1, kStrCompleted, 1, false, kLoaded},
        {"cancel before any load", 0, 0, 2, kStrCanceled, 2, false, kEmpty},
        {"cancel after a cancel", 2, 0, 2, kStrCanceled, 2, false, kEmpty},
        {"cancel after a load", 1, 0, 2, kStrCanceled, 1, true, kLoaded},
        {"failure after a load", 1, 0, 0, kStrFailed, 0, false, kEmpty},
        {"failure before any load", 0, 0, 0, kStrFailed, 0, false, kEmpty},
        // Success needs both the result and the loaded flag.
        {"result 1 without an image", 1, 1, 0, kStrFailed, 0, false, kEmpty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Running run(5);
        // Takes the earlier state and name before the lines below overwrite both, as a load does.
        const OpenFileStart start = KeepForCancel(static_cast<LoadState>(c.previousLoaded), "EARLIER.MOT");
        // In the success rows the name is expected to stay empty only because it is set empty
        // here: FinishOpenFile is not expected to fill it in.
        run.dialog.text[IDC_FILE_NAME] = c.loaded == 0 ? "BROKEN.MOT" : "";
        run.app.image.loaded = static_cast<LoadState>(c.loaded);

        // The outcome arrives by two routes: the load state is corrected directly in run.app,
        // while the control changes are returned and take effect only once applied to the dialog.
        const CommandEnd end = FinishOpenFile(start, c.returned, run.app);
        run.dialog.Apply(end.change);
        EXPECT_EQ(end.operation, kStrOpenFile);
        EXPECT_EQ(end.result, c.result);
        EXPECT_FALSE(end.releaseAspi);
        EXPECT_EQ(run.app.image.loaded, static_cast<LoadState>(c.loadedAfter));
        // A failed file keeps its name on show; a cancel puts back the earlier one or nothing.
        const std::string name = c.nameBack ? "EARLIER.MOT" : c.loaded == 0 ? "BROKEN.MOT" : "";
        EXPECT_EQ(run.dialog.Text(IDC_FILE_NAME), name);
        EXPECT_EQ(run.dialog.EnabledClickable(), c.enabled);
    }
}

TEST(FinishOpenFile, ACancelPutsBackTheNameCutTo31Characters) {
    // This name has 45 characters, so the cut leaves "A_VERY_LONG_FIRMWARE_FILE_NAME_". The other
    // two inputs, 9 and exactly 31 characters long, must come back whole.
    const std::string name = "A_VERY_LONG_FIRMWARE_FILE_NAME_FOR_UNIT_2.MOT";
    for (const std::string& shown : {name, std::string("SHORT.MOT"), std::string(31, 'N')}) {
        SCOPED_TRACE(shown);
        Running run(5);
        const OpenFileStart start = KeepForCancel(LoadState::Loaded, shown);
        run.app.image.loaded = LoadState::Cancelled;
        run.dialog.Apply(FinishOpenFile(start, 0, run.app).change);
        EXPECT_EQ(run.dialog.Text(IDC_FILE_NAME), shown.substr(0, 31));
    }
}

// A cancel after a good load gives back the choices of the earlier image.
TEST(FinishOpenFile, ACancelAfterASerialImageKeepsTheSerialChoice) {
    // Kind 3 offers the serial link. A kind without it would fall back to SCSI when the controls
    // are enabled, and the choice would be lost.
    Running run(3);
    run.app.options.useSerial = TransferLink::Serial;
    run.app.image.loaded = LoadState::Cancelled;
    run.dialog.Apply(FinishOpenFile(KeepForCancel(LoadState::Loaded, "NUMBER.MOT"), 0, run.app).change);
    EXPECT_EQ(run.app.options.useSerial, TransferLink::Serial);
    EXPECT_TRUE(run.dialog.Enabled(IDC_USE_SERIAL));
    EXPECT_TRUE(run.dialog.Enabled(IDC_PORT_LIST));
}

TEST(FinishWriteFile, CompletedOnlyForAWrittenFile) {
    struct Case {
        // A writeResult of 2 means Canceled whichever value was returned. Otherwise both numbers
        // must be 1: 1/0 and 0/1 each end as Failed.
        int returned, writeResult, result;
    } cases[] = {
        {1, 1, kStrCompleted}, {1, 2, kStrCanceled}, {0, 2, kStrCanceled},
        {0, 0, kStrFailed},    {1, 0, kStrFailed},   {0, 1, kStrFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.returned << "/" << c.writeResult);
        Running run(6);
        run.app.image.loaded = LoadState::Loaded;
        // Option mode is what brings Write File into the expected list; kind 6 brings Pre and
        // Post.
        run.app.options.optionMode = 1;
        const CommandEnd end = FinishWriteFile(c.returned, static_cast<WriteResult>(c.writeResult), run.app);
        run.dialog.Apply(end.change);
        EXPECT_EQ(end.operation, kStrWriteFile);
        EXPECT_EQ(end.result, c.result);
        EXPECT_FALSE(end.releaseAspi);
        // The image stands whatever became of the file.
        EXPECT_EQ(run.dialog.EnabledClickable(),
                  (std::vector<int>{IDC_OPEN_FILE, IDC_WRITE_FILE, IDC_TRANSFER_FILE, IDC_ABOUT,
                                    IDC_CANCEL, IDC_USE_SCSI, IDC_PRE, IDC_POST}));
    }
}

TEST(FinishTransferFile, OnlyAFailedScsiDownloadReleasesTheManager) {
    struct Case {
        bool serial;
        int returned, result;
        bool releaseAspi;
    } cases[] = {
        {false, 1, kStrCompleted, false},
        {false, 0, kStrFailed, true},
        // Anything but 1 is a failure.
        {false, 2, kStrFailed, true},
        {false, -1, kStrFailed, true},
        {true, 1, kStrCompleted, false},
        {true, 0, kStrFailed, false},
        {true, 2, kStrFailed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.serial ? "serial " : "SCSI ") << c.returned);
        // Kind 4 offers both links, so the same image serves the serial and the SCSI rows.
        Running run(4);
        run.app.image.loaded = LoadState::Loaded;
        run.app.options.useSerial = c.serial ? TransferLink::Serial : TransferLink::Scsi;
        const CommandEnd end = FinishTransferFile(c.serial, c.returned, run.app);
        run.dialog.Apply(end.change);
        EXPECT_EQ(end.operation, kStrTransFile);
        EXPECT_EQ(end.result, c.result);
        EXPECT_EQ(end.releaseAspi, c.releaseAspi);
        std::vector<int> enabled = {IDC_OPEN_FILE, IDC_TRANSFER_FILE, IDC_ABOUT,
                                    IDC_CANCEL,    IDC_USE_SCSI,      IDC_USE_SERIAL};
        // The port list is enabled only while serial is the chosen link, and the model reports it
        // last.
        if (c.serial) enabled.push_back(IDC_PORT_LIST);
        EXPECT_EQ(run.dialog.EnabledClickable(), enabled);
    }
}

TEST(FileDialogs, ACancelIsNoFailureAndKeepsTheImageInMemory) {
    struct Case {
        unsigned long error;
        int loaded;
        const char* warning;  // nullptr: nothing shown
    } cases[] = {
        {0, 2, nullptr}, {0x3003, 0, "File Open failed!!"}, {0xFFFF, 0, "File Open failed!!"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "error " << c.error);
        FirmwareImage image;
        image.bytes.assign(kImageSize, 0x5A);
        // Starting from Failed means the cancel row passes only if the function itself sets the
        // state to 2.
        image.loaded = LoadState::Failed;
        RecordingHost host;
        // The return value is 0 for a cancel and for an error alike, so the load state alone tells
        // them apart. FinishOpenFile relies on that when it picks Canceled or Failed.
        EXPECT_EQ(OpenDialogGaveNoFile(c.error, image, host), 0);
        EXPECT_EQ(image.loaded, static_cast<LoadState>(c.loaded));
        // Whatever the dialog did, the image's block is the next load's to release.
        EXPECT_EQ(image.bytes.size(), kImageSize);
        if (c.warning) {
            // An ASSERT rather than an EXPECT, because indexing an empty list on the next line
            // would be undefined behaviour.
            ASSERT_EQ(host.warnings.size(), 1u);
            EXPECT_EQ(host.warnings[0].text, c.warning);
            EXPECT_EQ(host.warnings[0].caption, "File_Open Error");
        } else {
            EXPECT_TRUE(host.warnings.empty());
        }
    }
}

TEST(FileDialogs, ACancelledSaveIsDoneWithoutWriting) {
    struct Case {
        unsigned long error;
        // Unlike a cancelled open, a cancelled save returns 1, paired with writeResult 2.
        // FinishWriteFile turns that 1/2 pair into Canceled.
        int returned, writeResult;
        bool warned;
    } cases[] = {{0, 1, 2, false}, {0x3003, 0, 0, true}, {0x0002, 0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "error " << c.error);
        RecordingHost host;
        // No row expects 7, so each one proves that the result was written, including on the error
        // paths.
        WriteResult writeResult = static_cast<WriteResult>(7);
        EXPECT_EQ(SaveDialogGaveNoFile(c.error, host, &writeResult), c.returned);
        EXPECT_EQ(writeResult, static_cast<WriteResult>(c.writeResult));
        ASSERT_EQ(host.warnings.size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(host.warnings[0].text, "File write failed!!");
            EXPECT_EQ(host.warnings[0].caption, "File_Write Error");
        }
    }
}

}  // namespace
}  // namespace fw

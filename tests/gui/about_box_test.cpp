// The About box as a person opens and reads it, the simulated scanner behind either link (Windows,
// under Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "driver/aspi_override.h"
#include "driver/driver_error.h"
#include "driver/held_device.h"
#include "driver/host_files.h"
#include "driver/program.h"
#include "driver/sample_files.h"
#include "driver/serial_peer.h"
#include "driver/text_count.h"
#include "res/resource.h"

namespace fw::gui {
namespace {

// Compared character for character through EXPECT_EQ, the space before the mark included, so a
// change of the box's wording must be made here too.
constexpr const char* kNoDevice = "No device !";
constexpr const char* kNotOpenFile = "Not Open File !";
// Passed wherever a window appears only after a serial exchange has ended, whether that is the
// About box itself or the message that tells the failure.
constexpr int kSerialWaitMs = 20000;  // a poll that gets no answer gives up after about 6 s

using Texts = std::vector<std::pair<int, std::string>>;

// Uses EXPECT, so one run reports each wrong control by its id instead of stopping at the first.
// Controls left out of `expected` are not looked at, which is why the tables list blank labels and
// fields with "".
void ExpectTexts(const Dialog& box, const Texts& expected) {
    for (const auto& [id, text] : expected) EXPECT_EQ(box.Text(id), text) << "control " << id;
}

// Tests whose program finds the simulated ASPI manager beside it.
class AboutBoxScsi : public ::testing::Test {
protected:
    // As a fixture member this is constructed before the test body and destroyed after the body's
    // locals, so it covers the whole life of the program the body starts.
    ScopedAspiLoadOrder loadOrder_{"native"};
};
using AboutBoxScsiScreenshot = AboutBoxScsi;

// The program with the simulated ASPI manager configured by `config`.
Program StartWithScsiScanner(const HostFolder& folder, const std::string& config) {
    // Written before the start, because the new process gets only the path, through its
    // environment. The tests later read what the scanner was sent from scsi\record.txt in the same
    // folder.
    WriteText(folder.File("scsi.conf"), config);
    return Program::Start({.environment = {{"FWSIM_CONFIG", folder.File("scsi.conf")},
                                           {"FWSIM_RECORD", folder.File("scsi")}}});
}

// `ms` has to cover the questions the program asks the scanner before the box shows, so the serial
// tests pass kSerialWaitMs.
Dialog OpenAbout(const Program& app, int ms = kWaitMs) {
    app.Click(IDC_ABOUT);
    return app.WaitDialog("About", ms);
}

// The About button is checked only once the box is gone. Tests that open the box several times in
// one program rely on it being usable again.
void CloseAbout(const Program& app, const Dialog& box) {
    box.Click(IDOK);
    box.WaitClosed();
    EXPECT_TRUE(app.Enabled(IDC_ABOUT));
}

// Esc typed on the keyboard while `box` has the keyboard.
void PressEscapeIn(const Dialog& box) {
    // SendInput delivers keys to whichever window is in front and cannot name a target. The click
    // on the version text brings the box forward, and the wait keeps Esc from reaching another
    // window.
    box.MouseClick(IDC_ABOUT_VERSION);
    WaitUntil([&] { return GetForegroundWindow() == box.Handle(); },
              "the About box to come to the front", box.ProcessId());
    INPUT keys[2] = {};
    for (INPUT& key : keys) {
        key.type = INPUT_KEYBOARD;
        key.ki.wVk = VK_ESCAPE;
        key.ki.wScan = static_cast<WORD>(MapVirtualKeyW(VK_ESCAPE, MAPVK_VK_TO_VSC));
    }
    // The loop filled both entries as a key press; only the second becomes the release, so the key
    // is not left held down for later tests.
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    // SendInput returns how many events it inserted. Fewer than 2 means the key was not fully
    // typed, and a later wait for the box to close would mislead about the cause.
    if (SendInput(2, keys, sizeof(INPUT)) != 2) throw DriverError("cannot send the Esc key");
}

// With the variable unset or empty no picture is taken, and the calling test still counts through
// its text checks.
void SaveScreenshot(const Dialog& box, const std::string& name) {
    const char* folder = std::getenv("FW_SCREENSHOT_DIR");
    if (!folder || !*folder) return;
    EXPECT_TRUE(SavePng(box.Capture(), HostPath(folder) + "\\" + name + ".png"));
}

// A family-2 mechanism-controller image: the serial link is offered for it.
std::string SerialImageFile() {
    // The scanner name, unit and version in this text are what ShowsTheLoadedFile expects back
    // from the box. The 48 spaces bring the 47 characters to 95 bytes.
    std::string text = "JQ-ZT962 FW UNIT = MECHA-CONTROL VERSION = 2.05" + std::string(48, ' ');
    return WriteTempFile("about_serial.mot",
                         MotText(std::vector<uint8_t>(text.begin(), text.end())));
}

// The program with the serial image loaded and "Use Serial I/F" chosen.
Program StartOnSerial() {
    // The order matters: the image is loaded first, since the serial choice depends on it, and the
    // command must have ended before the next click. No scanner has to answer yet, so a test may
    // create its SerialPeer after this returns, and may use several peers in turn with one
    // program.
    auto app = Program::Start();
    app.Click(IDC_OPEN_FILE);
    app.WaitFileDialog().Choose(SerialImageFile());
    app.WaitCommandEnd();
    app.Click(IDC_USE_SERIAL);
    WaitUntil([&] { return app.Checked(IDC_USE_SERIAL); }, "Use Serial I/F to be chosen",
              app.ProcessId());
    return app;
}

// What the serial branch shows whatever the scanner answers. Vendor, product and the first two
// versions vary by case and are left to the caller; the blank entries make sure that no SCSI label
// or value appears.
const Texts kSerialLabels = {
    {IDC_ABOUT_LABEL1, "Mecha-Control Unit Version :"},
    {IDC_ABOUT_LABEL2, "Imprinter Unit Version :"},
    {IDC_ABOUT_LABEL3, ""},
    {IDC_ABOUT_LABEL4, ""},
    {IDC_ABOUT_HOST_LABEL, "Serial port ID :"},
    {IDC_ABOUT_HOST_ID, "COM1"},
    {IDC_ABOUT_TARGET_LABEL, ""},
    {IDC_ABOUT_TARGET_ID, ""},
    {IDC_ABOUT_VERSION3, ""},
    {IDC_ABOUT_VERSION4, ""},
};

// The serial branch after a failure: "No device !" in 102 to 105 under the serial labels.
void ExpectSerialNoDevice(const Dialog& box) {
    ExpectTexts(box, {{IDC_ABOUT_VENDOR, kNoDevice},
                      {IDC_ABOUT_PRODUCT, kNoDevice},
                      {IDC_ABOUT_VERSION1, kNoDevice},
                      {IDC_ABOUT_VERSION2, kNoDevice}});
    // A failure changes the four values only: the labels and COM1 stay as they are after a good
    // reply.
    ExpectTexts(box, kSerialLabels);
}

// About over a serial link that fails: `text` is told in a box over the main
// dialog, then the About box opens showing no device.
void ExpectSerialFailureTold(const Program& app, const char* text) {
    app.Click(IDC_ABOUT);
    // The long wait is needed here because the message comes only after the poll or request has
    // given up.
    MessageDialog message = app.WaitMessageBox(kSerialWaitMs);
    EXPECT_EQ(message.text, text);
    EXPECT_EQ(message.caption, "Serial Communication Error");
    // The About box is not up yet at this point, so the message must belong to the main dialog.
    EXPECT_EQ(GetWindow(message.Handle(), GW_OWNER), app.Handle());
    // The message has to be dismissed before the About box can appear. The exchange is over by
    // then, so the default wait is enough for the box.
    message.Ok();
    Dialog box = app.WaitDialog("About");
    ExpectSerialNoDevice(box);
    CloseAbout(app, box);
}

// No Open File comes before the About click, so the three fields about the file have nothing to
// show, while the program's own version and date still appear.
TEST_F(AboutBoxScsi, WithoutAnImageShowsTheVersionAndNotOpenFile) {
    HostFolder folder("fw-about", "noimage");
    auto app = StartWithScsiScanner(folder, "");
    Dialog box = OpenAbout(app);
    EXPECT_FALSE(IsWindowEnabled(app.Handle()));  // modal: the main dialog waits
    ExpectTexts(box, {
                         {IDC_ABOUT_VERSION, "4.16"},
                         {IDC_ABOUT_VERSION_INFO, "Aug.21.1998."},
                         {IDC_ABOUT_SCANNER_NAME, kNotOpenFile},
                         {IDC_ABOUT_UNIT_NAME, kNotOpenFile},
                         {IDC_ABOUT_FILE_VERSION, kNotOpenFile},
                     });
    CloseAbout(app, box);
}

// The longest version read that answers picks the layout: 24 bytes gives layout 3 even when the
// 20-byte read fails, 20 gives layout 2, 12 gives layout 1. With none, the only version shown is
// the device's revision, 2.07 in the last case. A check condition and an ASPI error both count as
// no answer.
TEST_F(AboutBoxScsi, ScsiLayoutFollowsTheVersionReadsThatAnswer) {
    // Versions are four-byte fields that end early at a zero. In the layout 2 case the bytes are
    // B100 at 0, P and three zeros at 4, T300 at 8, M400 at 12, four zeros at 16 and F600 at 20.
    // The box shows bytes 4 to 7 as "P", 12 to 15 as "M400" and the field at 16, which starts with
    // zero, as "None". F600 lies past the 20 bytes that were answered, so it does not appear.
    const struct {
        const char* name;
        std::string config;
        Texts texts;
    } cases[] = {
        {"all three reads: layout 3",
         "",
         {{IDC_ABOUT_LABEL1, "Mecha-Control Unit Version :"},
          {IDC_ABOUT_VERSION1, "P200"},
          {IDC_ABOUT_LABEL2, "Pre-Imprinter Unit Version :"},
          {IDC_ABOUT_VERSION2, "F600"},
          {IDC_ABOUT_LABEL3, "Post-Imprinter Unit Version :"},
          {IDC_ABOUT_VERSION3, "I500"}}},
        {"only the 12-byte read: layout 1",
         "on read_versions alloc=20 -> check=05/24/00\non read_versions alloc=24 -> "
         "check=05/24/00\n",
         {{IDC_ABOUT_LABEL1, "Boot Version :"},
          {IDC_ABOUT_VERSION1, "B100"},
          {IDC_ABOUT_LABEL2, "Program Version :"},
          {IDC_ABOUT_VERSION2, "P200"},
          {IDC_ABOUT_LABEL3, "Image Table Version :"},
          {IDC_ABOUT_VERSION3, "T300"}}},
        {"12 and 24, 20 failing: layout 3",
         "on read_versions alloc=20 -> check=05/24/00\n",
         {{IDC_ABOUT_LABEL1, "Mecha-Control Unit Version :"},
          {IDC_ABOUT_VERSION1, "P200"},
          {IDC_ABOUT_LABEL2, "Pre-Imprinter Unit Version :"},
          {IDC_ABOUT_VERSION2, "F600"},
          {IDC_ABOUT_LABEL3, "Post-Imprinter Unit Version :"},
          {IDC_ABOUT_VERSION3, "I500"}}},
        {"layout 2, byte 16 zero, one-character field",
         "unit_versions = \"B100P\\0\\0\\0T300M400\\0\\0\\0\\0F600\"\non read_versions alloc=24 -> "
         "aspi=0x04\n",
         {{IDC_ABOUT_LABEL1, "SCSI Unit Version :"},
          {IDC_ABOUT_VERSION1, "P"},
          {IDC_ABOUT_LABEL2, "Mecha-Control Unit Version :"},
          {IDC_ABOUT_VERSION2, "M400"},
          {IDC_ABOUT_LABEL3, "Imprinter Unit Version :"},
          {IDC_ABOUT_VERSION3, "None"}}},
        {"no read: layout 0",
         "device = 0:0 revision=\"2.07\"\non read_versions -> check=05/20/00\n",
         {{IDC_ABOUT_LABEL1, "Program Version :"},
          {IDC_ABOUT_VERSION1, "2.07"},
          {IDC_ABOUT_LABEL2, ""},
          {IDC_ABOUT_VERSION2, ""},
          {IDC_ABOUT_LABEL3, ""},
          {IDC_ABOUT_VERSION3, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own program, as the configuration is in place before the start, and
        // its own record, as the counts below must hold this case's reads alone.
        HostFolder folder("fw-about", "layout");
        auto app = StartWithScsiScanner(folder, c.config);
        Dialog box = OpenAbout(app);
        ExpectTexts(box, c.texts);
        // These texts do not depend on the layout. Vendor and product keep their padding to 8 and
        // 16 characters, so the trailing spaces are part of the expected values.
        ExpectTexts(box, {
                             {IDC_ABOUT_VENDOR, "Q.L.Z.  "},
                             {IDC_ABOUT_PRODUCT, "JQ-Z4077 nfb    "},
                             {IDC_ABOUT_LABEL4, ""},
                             {IDC_ABOUT_VERSION4, ""},
                             {IDC_ABOUT_HOST_LABEL, "Current SCSI Host ID :"},
                             {IDC_ABOUT_HOST_ID, "#0"},
                             {IDC_ABOUT_TARGET_LABEL, "Current SCSI Target ID :"},
                             {IDC_ABOUT_TARGET_ID, "#0"},
                         });
        // Each read is sent once, whatever the others gave.
        const std::string record = ReadText(folder.File("scsi\\record.txt"));
        // The ninth byte of each command is the allocation length: 0C is 12, 14 is 20 and 18 is
        // 24, the same numbers as `alloc=` in the configurations.
        EXPECT_EQ(CountOf(record, "cdb=E0 00 83 00 00 00 00 00 0C 00"), 1u) << record;
        EXPECT_EQ(CountOf(record, "cdb=E0 00 83 00 00 00 00 00 14 00"), 1u) << record;
        EXPECT_EQ(CountOf(record, "cdb=E0 00 83 00 00 00 00 00 18 00"), 1u) << record;
        CloseAbout(app, box);
    }
}

// Adapter 1 and target 5 both differ from the 0:0 of the layout cases, so an ID that was fixed or
// swapped would show.
TEST_F(AboutBoxScsi, ScsiShowsWhereTheScannerWasFound) {
    HostFolder folder("fw-about", "where");
    auto app = StartWithScsiScanner(folder,
                                    "adapters = 2\n"
                                    "device = 1:5 vendor=\"TORVANEX\" product=\"JQ-Z8023\"\n"
                                    "on tur times=1-3 -> check=02/04/01\n");
    Dialog box = OpenAbout(app);
    // The product is configured with 8 characters and comes back padded to 16; the vendor fills
    // its 8 exactly.
    ExpectTexts(box, {{IDC_ABOUT_VENDOR, "TORVANEX"},
                      {IDC_ABOUT_PRODUCT, "JQ-Z8023        "},
                      {IDC_ABOUT_HOST_ID, "#1"},
                      {IDC_ABOUT_TARGET_ID, "#5"}});
    const std::string record = ReadText(folder.File("scsi\\record.txt"));
    // The first three tries are answered "not ready, becoming ready" and the fourth succeeds, so
    // four in all shows that the program retried and then stopped.
    EXPECT_EQ(CountOf(record, "TEST_UNIT_READY"), 4u) << record;
    CloseAbout(app, box);
}

// About over SCSI when no scanner can be asked: `text` under `caption` is
// told first, then the About box opens showing no device.
void ExpectScsiFailureTold(const Program& app, const char* text, const char* caption) {
    // Differs from the serial failure in what the box falls back to: the labels of layout 0, with
    // the host and target IDs also reading "No device !" because no scanner was settled on.
    app.Click(IDC_ABOUT);
    MessageDialog message = app.WaitMessageBox();
    EXPECT_EQ(message.text, text);
    EXPECT_EQ(message.caption, caption);
    message.Ok();
    Dialog box = app.WaitDialog("About");
    ExpectTexts(box, {{IDC_ABOUT_VENDOR, kNoDevice},
                      {IDC_ABOUT_PRODUCT, kNoDevice},
                      {IDC_ABOUT_VERSION1, kNoDevice},
                      {IDC_ABOUT_HOST_ID, kNoDevice},
                      {IDC_ABOUT_TARGET_ID, kNoDevice},
                      {IDC_ABOUT_LABEL1, "Program Version :"},
                      {IDC_ABOUT_LABEL2, ""},
                      {IDC_ABOUT_VERSION2, ""},
                      {IDC_ABOUT_LABEL3, ""},
                      {IDC_ABOUT_VERSION3, ""},
                      {IDC_ABOUT_LABEL4, ""},
                      {IDC_ABOUT_VERSION4, ""}});
    CloseAbout(app, box);
}

TEST_F(AboutBoxScsi, ScsiWithoutAScannerShowsNoDevice) {
    HostFolder folder("fw-about", "nodevice");
    // A device does answer at 0:3, but its vendor is not one the program accepts, so the bus
    // counts as having no scanner.
    auto app = StartWithScsiScanner(folder, "device = 0:3 vendor=\"OTHERVEN\"\n");
    ExpectScsiFailureTold(app, "No Target Device !!", "Scanner Error");
}

// A scanner or port a command-line run holds is busy: the About box asks it nothing.
TEST_F(AboutBoxScsi, AScannerAnotherProgramHoldsIsBusyAndNotAsked) {
    HostFolder folder("fw-about", "held");
    auto app = StartWithScsiScanner(folder, "device = 0:2 vendor=\"Q.L.Z.  \" product=\"JQ-Z4077 nfb\"\n");
    {
        // The name must carry the same adapter and target as the configured device, 0:2, or the
        // program would find the scanner free. The block's end lets it go before the box is opened
        // again.
        HeldDevice run("fwload scanner 0:2");
        ExpectScsiFailureTold(app, "Scanner is busy.", "Source Message");
    }
    // Read before the second opening, which does question the scanner and would spoil the zero.
    const std::string record = ReadText(folder.File("scsi\\record.txt"));
    EXPECT_EQ(CountOf(record, "TEST_UNIT_READY"), 0u) << record;

    // Free again, it is asked; the open box holds it no longer than its questions.
    Dialog box = OpenAbout(app);
    EXPECT_EQ(box.Text(IDC_ABOUT_VERSION1), "P200");
    // Asked while the box is still open; after closing it, the check would no longer show that the
    // hold ends with the questions.
    EXPECT_FALSE(DeviceHeldElsewhere("fwload scanner 0:2")) << "the open About box still holds the scanner";
    CloseAbout(app, box);
}

// A family-3 mechanism-controller image (kind 5) for the default simulated
// scanner: Transfer File sends it over SCSI.
std::string ScsiImageFile() {
    // The 0x70000 bytes run past 0xFFFF, so the file uses S2 records, whose addresses have 24
    // bits. The marks at 0x40 are the only bytes that are not 0xFF.
    std::vector<uint8_t> bytes(0x70000, 0xFF);
    const std::string marks = "JQ-Z4077 UNIT = MECHA-CONTROL VERSION = 1.23";
    std::copy(marks.begin(), marks.end(), bytes.begin() + 0x40);
    return WriteTempFile("about_kind5.mot", S2Text(bytes, 0x70000));
}

// The box asks the scanner before it shows, pumping messages meanwhile: a
// click on Transfer File then must not start a download on the same link.
TEST_F(AboutBoxScsi, AClickWhileTheBoxAsksTheScannerStartsNoTransfer) {
    HostFolder folder("fw-about", "reentry");
    // The 3-second delay on the first version read keeps the box in its questions long enough for
    // the click to arrive during them.
    auto app = StartWithScsiScanner(folder, "on read_versions alloc=12 -> delay=3000\n");
    app.Click(IDC_OPEN_FILE);
    app.WaitFileDialog().Choose(ScsiImageFile());
    app.WaitCommandEnd();
    // An assertion, because a click on a disabled button does nothing and the test would then pass
    // without trying anything.
    ASSERT_TRUE(app.Enabled(IDC_TRANSFER_FILE)) << app.Text(IDC_RESULT);
    const std::string operation = app.Text(IDC_OPERATION), result = app.Text(IDC_RESULT);

    // Reads the file afresh at each call, since the record grows while the program runs.
    const auto record = [&] { return ReadText(folder.File("scsi\\record.txt")); };
    app.Click(IDC_ABOUT);
    WaitUntil([&] { return CountOf(record(), "cdb=E0 00 83 00 00 00 00 00 0C 00") == 1; },
              "the box's first version read", app.ProcessId());
    // The box's own bus search is already in the record by its first version read, so any later
    // INQUIRY would come from a second search.
    const size_t searches = CountOf(record(), "INQUIRY");
    // Wine disables the main dialog before the box initialises, so the mouse
    // cannot reach the button now, nor can a click queued before; a click
    // message sent to the button (as accessibility and test tools click) is
    // dispatched by the pump of the box's questions.
    ASSERT_FALSE(IsWindowEnabled(app.Handle()));
    // SendNotifyMessageW returns at once for a window of another process, so the test does not
    // block while the program is busy. The message is sent, not posted, and so does not wait
    // behind queued input.
    ASSERT_TRUE(SendNotifyMessageW(app.Control(IDC_TRANSFER_FILE), BM_CLICK, 0, 0));
    Dialog box = app.WaitDialog("About");
    EXPECT_EQ(box.Text(IDC_ABOUT_VERSION1), "P200");
    CloseAbout(app, box);
    // Gives a transfer that was started wrongly, or late after the box closed, time to reach the
    // record before it is read.
    Program::Settle(1000);

    const std::string after = record();
    EXPECT_EQ(CountOf(after, "SET_WINDOW"), 0u) << after;
    EXPECT_EQ(CountOf(after, "WRITE_BUFFER"), 0u) << after;
    EXPECT_EQ(CountOf(after, "INQUIRY"), searches) << "a bus search after the box's own\n" << after;
    // The dialog is as the box found it.
    EXPECT_EQ(app.Text(IDC_OPERATION), operation);
    EXPECT_EQ(app.Text(IDC_RESULT), result);
    for (int id : {IDC_OPEN_FILE, IDC_TRANSFER_FILE, IDC_ABOUT, IDC_CANCEL, IDC_USE_SCSI, IDC_TRANSFER_MODE})
        EXPECT_TRUE(app.Enabled(id)) << "control " << id;
    // The disabled controls are checked as well, because a dialog restored by enabling everything
    // would pass the loop above.
    for (int id : {IDC_WRITE_FILE, IDC_USE_SERIAL, IDC_PORT_LIST, IDC_PRE, IDC_POST, IDC_IMPRINTER})
        EXPECT_FALSE(app.Enabled(id)) << "control " << id;
}

// A plain TEST, since the AboutBoxScsi fixture would set the load order that finds the simulated
// manager.
TEST(AboutBox, WithoutAnAspiManagerTheBoxStillOpens) {
    ScopedAspiLoadOrder none("");
    auto app = Program::Start();
    app.Click(IDC_ABOUT);
    MessageDialog message = app.WaitMessageBox();
    EXPECT_EQ(message.text, "Load Library error !!");
    EXPECT_EQ(message.caption, "Source Message");
    message.Ok();
    Dialog box = app.WaitDialog("About");
    EXPECT_EQ(box.Text(IDC_ABOUT_VENDOR), kNoDevice);
    // Esc closes the box as OK does.
    PressEscapeIn(box);
    box.WaitClosed();
    // Esc must end the About box alone and not carry on to the main dialog, which would close the
    // program.
    EXPECT_TRUE(app.Running());
}

// Only the file's fields are checked here. The peer is there so that the serial questions get an
// answer and no failure message comes before the box.
TEST(AboutBox, ShowsTheLoadedFile) {
    HostFolder folder("fw-about", "loaded");
    auto app = StartOnSerial();
    SerialPeer peer(folder, "");
    Dialog box = OpenAbout(app, kSerialWaitMs);
    ExpectTexts(box, {{IDC_ABOUT_SCANNER_NAME, "JQ-ZT962"},
                      {IDC_ABOUT_UNIT_NAME, "MECHA-CONTROL"},
                      {IDC_ABOUT_FILE_VERSION, "2.05"}});
    CloseAbout(app, box);
}

// Counted from the start of the payload, bytes 4 and 5 decide vendor and product, and 8 to 11 and
// 12 to 15 hold the two versions: 4D313035 is "M105" and 49323030 is "I200". With 02 01 the names
// are undefined, yet the versions still show. In the last case 4D000000 ends after "M", and the
// zero at 12 gives "None" although 323030 follows.
TEST(AboutBox, SerialShowsTheVersionReply) {
    const struct {
        const char* name;
        std::string payload;
        Texts texts;
    } cases[] = {
        {"recognised",
         "hex:00000000 0200 0000 4D313035 49323030",
         {{IDC_ABOUT_VENDOR, "Q.L.Z."},
          {IDC_ABOUT_PRODUCT, "JQ-ZP962"},
          {IDC_ABOUT_VERSION1, "M105"},
          {IDC_ABOUT_VERSION2, "I200"}}},
        {"02 01 is not recognised",
         "hex:00000000 0201 0000 4D313035 49323030",
         {{IDC_ABOUT_VENDOR, "Undefined !"},
          {IDC_ABOUT_PRODUCT, "Undefined !"},
          {IDC_ABOUT_VERSION1, "M105"},
          {IDC_ABOUT_VERSION2, "I200"}}},
        {"byte 17 zero",
         "hex:00000000 0200 0000 4D000000 00323030",
         {{IDC_ABOUT_VENDOR, "Q.L.Z."},
          {IDC_ABOUT_PRODUCT, "JQ-ZP962"},
          {IDC_ABOUT_VERSION1, "M"},
          {IDC_ABOUT_VERSION2, "None"}}},
    };
    // One program serves all the cases, so reopening the box must show the new peer's reply and
    // nothing kept from the one before.
    auto app = StartOnSerial();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostFolder folder("fw-about", "serial");
        // Declared after its folder, so it is destroyed first, while the folder it works in still
        // exists.
        SerialPeer peer(folder, "serial_version_payload = " + c.payload + "\n");
        Dialog box = OpenAbout(app, kSerialWaitMs);
        ExpectTexts(box, c.texts);
        ExpectTexts(box, kSerialLabels);
        CloseAbout(app, box);
        const std::string record = peer.Record();
        // The folder is new for each case, so 1 means a single version request for this opening of
        // the box.
        EXPECT_EQ(CountOf(record, "serial frame cmd=01 len=8 check=ok"), 1u) << record;
    }
}

// The two cases fail at different steps: the first gets no answer to the poll, while the second
// passes the poll and has its version request answered with 0x15, NAK, instead of an
// acknowledgement.
TEST(AboutBox, SerialFailuresAreToldAndShowNoDevice) {
    const struct {
        const char* name;
        std::string config;
        const char* message;
    } cases[] = {
        {"no scanner answers", "on enq -> silent\n", "No scanner !"},
        {"request not acknowledged", "on frame cmd=0x01 -> ack=0x15\n", "Can't get Version !"},
    };
    auto app = StartOnSerial();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostFolder folder("fw-about", "serialfail");
        SerialPeer peer(folder, c.config);
        ExpectSerialFailureTold(app, c.message);
    }
}

// Wine does not keep a second program off a COM port, so a port that cannot
// be opened stands in for one held elsewhere: COM1 leads to no device.
TEST(AboutBox, SerialPortThatCannotBeOpened) {
    HostFolder folder("fw-about", "noport");
    auto app = StartOnSerial();
    // Points the COM1 link at a name that does not exist in the test's folder; -f replaces the
    // link already there and -n keeps ln from following it. It is done before the About click,
    // which is when the open fails.
    RunHostCommand(std::string("ln -sfn ") + folder.unix + "/no-such-tty " + PortLink("COM1"), folder);
    ExpectSerialFailureTold(app, "Serial Open Error !");
}

TEST(AboutBox, SerialPortAnotherProgramHoldsIsBusyAndNotOpened) {
    HostFolder folder("fw-about", "heldport");
    // A peer that would answer is running, so the zero count at the end shows that the program did
    // not ask, not that nobody was listening.
    SerialPeer peer(folder, "");
    auto app = StartOnSerial();
    {
        HeldDevice run("fwload port COM1");
        ExpectSerialFailureTold(app, "Scanner is busy.");
    }
    // Stopped before its record is read, so that no later entry can be missed.
    peer.Stop();
    EXPECT_EQ(CountOf(peer.Record(), "serial enq"), 0u) << peer.Record();
}

// `make screenshots` runs the tests named *Screenshot* with FW_SCREENSHOT_DIR set.
TEST_F(AboutBoxScsiScreenshot, Box) {
    HostFolder folder("fw-about", "shot");
    auto app = StartWithScsiScanner(folder, "");
    Dialog box = OpenAbout(app);
    // Fails the test when the picture would show a box without a scanner; the picture is still
    // saved, which helps to see why.
    EXPECT_EQ(box.Text(IDC_ABOUT_VERSION1), "P200");
    SaveScreenshot(box, "about_box_scsi");
    CloseAbout(app, box);
}

// Needs no ASPI load order, so it is a plain TEST under its own name, which still contains the
// word that `make screenshots` selects by.
TEST(AboutBoxSerialScreenshot, Box) {
    HostFolder folder("fw-about", "shot");
    auto app = StartOnSerial();
    SerialPeer peer(folder, "");
    Dialog box = OpenAbout(app, kSerialWaitMs);
    EXPECT_EQ(box.Text(IDC_ABOUT_VENDOR), "Q.L.Z.");
    SaveScreenshot(box, "about_box_serial");
    CloseAbout(app, box);
}

}  // namespace
}  // namespace fw::gui

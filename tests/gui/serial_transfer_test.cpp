// Transfer File over the serial link as a person uses it, the simulated scanner on COM1 (Windows, under Wine).
//
// How the scanner gets onto COM1: Wine opens COM1 through the symbolic link
// $WINEPREFIX/dosdevices/com1. The HKLM\Software\Wine\Ports values only feed
// that link when the prefix's services start, so setting them while a test
// runs would need a wineserver restart, which a program running inside Wine
// cannot do. Instead each test starts the native serial peer fwsim-serial
// (Wine starts host programs through CreateProcess) with --link pointing at
// that device link; the peer replaces it with a link to its pseudo-terminal
// and removes it when it ends. Nothing has to run on the host beforehand.
//
// Where fwsim-serial is found: $FWSIM_SERIAL (a host path), else the native
// build beside this program's build (build/<x>win64 -> build/<x>native), else
// build/native. The tests are skipped when it is not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/held_device.h"
#include "driver/host_files.h"
#include "driver/program.h"
#include "driver/sample_files.h"
#include "driver/serial_peer.h"
#include "driver/text_count.h"
#include "res/resource.h"

namespace fw::gui {
namespace {

constexpr uint32_t kSerialBytes = 0x20000;
constexpr uint32_t kSumAddress = 0x1FFFF;
constexpr uint32_t kImageBytes = 0x70000;
constexpr uint32_t kFrameGrey = 0x6A6A6A;  // how Wine draws a static black frame
constexpr uint32_t kBarFill = 0x3C5AC8;    // the progress bar's filled part
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr const char* kCaption = "Serial Communication Error";
constexpr int kTransferWaitMs = 120000;  // 514 exchanges over the pseudo-terminal, with room to spare
constexpr int kPeerSeconds = 180;        // the longest a peer outlives a test that never stops it

// The tests that need the scanner on the line.
class SerialTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        if (SerialPeerPath().empty()) GTEST_SKIP() << "fwsim-serial not found: build the native tree or set FWSIM_SERIAL";
    }
};

// A family-2 numbering-unit image (kind 3, unit 2): its marks near the start
// and a few bytes of its own at the head of every 256-byte block, so that a
// block stored at the wrong offset shows. The sum position is left blank.
struct NumberingImage {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kImageBytes, 0xFF);

    NumberingImage() {
        for (uint32_t block = 0; block < kSerialBytes / 256; ++block)
            for (uint32_t i = 0; i < 4; ++i) bytes[block * 256 + i] = static_cast<uint8_t>(block * 4 + i + (block >> 6));
        const std::string marks = "JQ-ZT962 UNIT = NUMBERING     VERSION = 2.01";
        std::copy(marks.begin(), marks.end(), bytes.begin() + 0x40);
    }

    std::string WriteMot() const { return WriteTempFile("serial_kind3.mot", S2Text(bytes, kSumAddress + 1)); }

    // The 0x20000 bytes as Open File leaves them: the sum byte placed at
    // 0x1FFFF, summed over the whole range with the blank position in it.
    std::string Loaded() const {
        std::string out(bytes.begin(), bytes.begin() + kSerialBytes);
        unsigned sum = 0;
        for (char c : out) sum += static_cast<unsigned char>(c);
        out.back() = static_cast<char>(sum & 0xFF);
        return out;
    }
};

// Opens the numbering image and chooses the serial link on the first port.
void OpenAndChooseSerial(const Program& app) {
    static const NumberingImage image;
    app.Click(IDC_OPEN_FILE);
    app.WaitFileDialog().Choose(image.WriteMot());
    app.WaitCommandEnd();
    ASSERT_EQ(app.Text(IDC_RESULT).rfind("Completed.\nSUM VALUE = ", 0), 0u) << app.Text(IDC_RESULT);
    ASSERT_TRUE(app.Enabled(IDC_USE_SERIAL));
    app.Click(IDC_USE_SERIAL);
    WaitUntil([&] { return app.Checked(IDC_USE_SERIAL) && app.Enabled(IDC_PORT_LIST); }, "the serial choice",
              app.ProcessId());
    ASSERT_EQ(app.ComboSelection(IDC_PORT_LIST), 0);
    ASSERT_EQ(app.ComboItems(IDC_PORT_LIST).at(0), "COM1");
}

// After a failure the dialog says so and takes every command again.
void ExpectFailedAndUsable(const Program& app) {
    app.WaitCommandEnd();
    EXPECT_EQ(app.Text(IDC_OPERATION), "Trans File : ");
    EXPECT_EQ(app.Text(IDC_RESULT), "Failed.");
    for (int id : {IDC_OPEN_FILE, IDC_TRANSFER_FILE, IDC_ABOUT, IDC_CANCEL, IDC_USE_SCSI, IDC_USE_SERIAL, IDC_PORT_LIST})
        EXPECT_TRUE(app.Enabled(id)) << "control " << id;
    EXPECT_TRUE(app.Checked(IDC_USE_SERIAL));
}

bool Overlap(HWND a, HWND b) {
    RECT ra{}, rb{}, both{};
    GetWindowRect(a, &ra);
    GetWindowRect(b, &rb);
    return IntersectRect(&both, &ra, &rb) != 0;
}

TEST_F(SerialTransfer, NumberingImageIsStoredWholeInUnitTwo) {
    HostFolder folder("fw-serial", "kind3");
    SerialPeer peer(folder, "", kPeerSeconds);
    auto app = Program::Start();
    OpenAndChooseSerial(app);

    app.Click(IDC_TRANSFER_FILE);
    app.WaitText(IDC_RESULT, "Completed.", kTransferWaitMs);
    app.WaitCommandEnd();
    EXPECT_EQ(app.Text(IDC_OPERATION), "Trans File : ");

    const std::string record = peer.Record();
    const std::string stored = peer.Stored(2);
    ASSERT_EQ(stored.size(), kSerialBytes) << record;
    EXPECT_TRUE(stored == NumberingImage().Loaded()) << "the stored firmware differs from the image";
    EXPECT_EQ(CountOf(record, "serial frame cmd=60 len=262 check=ok unit=2"), 512u) << record;
    EXPECT_EQ(CountOf(record, "serial frame cmd=60 len=6 check=ok unit=2"), 2u);
    EXPECT_EQ(CountOf(record, "serial enq -> 02 00"), 515u);
    EXPECT_EQ(CountOf(record, "check=BAD"), 0u);
    EXPECT_EQ(CountOf(record, "stored serial firmware unit=2 bytes=131072"), 1u);
}

// COM12 of the test prefix (tools/gui-env.sh): a port past COM9, which opens
// only through the device namespace.
TEST_F(SerialTransfer, AMachinePortPastCom9SendsTheImageAndTheAboutBoxNamesIt) {
    HostFolder folder("fw-serial", "com12");
    SerialPeer peer(folder, "", kPeerSeconds, "COM12");
    auto app = Program::Start();
    OpenAndChooseSerial(app);
    const std::vector<std::string> ports = app.ComboItems(IDC_PORT_LIST);
    const auto com12 = std::find(ports.begin(), ports.end(), "COM12");
    ASSERT_NE(com12, ports.end()) << "the prefix maps no COM12";
    app.ChooseComboEntry(IDC_PORT_LIST, static_cast<int>(com12 - ports.begin()));

    app.Click(IDC_TRANSFER_FILE);
    app.WaitText(IDC_RESULT, "Completed.", kTransferWaitMs);
    app.WaitCommandEnd();
    EXPECT_EQ(app.Text(IDC_OPERATION), "Trans File : ");
    EXPECT_EQ(app.ComboSelection(IDC_PORT_LIST), com12 - ports.begin()) << "the choice stands after the transfer";
    const std::string stored = peer.Stored(2);
    ASSERT_EQ(stored.size(), kSerialBytes) << peer.Record();
    EXPECT_TRUE(stored == NumberingImage().Loaded()) << "the stored firmware differs from the image";

    app.Click(IDC_ABOUT);
    Dialog box = app.WaitDialog("About");
    EXPECT_EQ(box.Text(IDC_ABOUT_HOST_LABEL), "Serial port ID :");
    EXPECT_EQ(box.Text(IDC_ABOUT_HOST_ID), "COM12");
    EXPECT_EQ(box.Text(IDC_ABOUT_VENDOR), "Q.L.Z.") << "the scanner on COM12 answered the About box";
    box.Click(IDOK);
    box.WaitClosed();
    EXPECT_EQ(CountOf(peer.Record(), "serial frame cmd=01 len=8 check=ok"), 1u) << peer.Record();
}

TEST_F(SerialTransfer, NakOnTheThirdDataFrameLeavesTheBarAtOnePercentAndSendsNoEndFrame) {
    HostFolder folder("fw-serial", "nak");
    // The start frame is the first download frame the scanner sees.
    SerialPeer peer(folder, "on frame cmd=0x60 times=4 -> ack=0x15\n", kPeerSeconds);
    auto app = Program::Start();
    OpenAndChooseSerial(app);

    app.Click(IDC_TRANSFER_FILE);
    auto box = app.WaitMessageBox();
    EXPECT_EQ(box.caption, kCaption);
    EXPECT_EQ(box.text, "Sending Intermediate code failed !");
    EXPECT_FALSE(app.Enabled(IDC_CANCEL));  // the command waits for the box

    // While the box is up the bar still shows the second frame's value, 1:
    // the first (inner width / 100) columns of its inside filled, the rest white.
    if (Overlap(box.Handle(), app.Control(IDC_PROGRESS))) {
        ADD_FAILURE() << "the message box covers the progress bar; its pixels cannot be read";
    } else {
        const Pixels bar = app.Capture(IDC_PROGRESS);
        ASSERT_GT(bar.width, 2);
        ASSERT_GT(bar.height, 2);
        EXPECT_EQ(bar.At(0, 0), kFrameGrey);
        const int inner = bar.width - 2;
        ASSERT_GE(inner, 100) << "too narrow for 1 % to fill a column";
        const int filledEnd = 1 + inner * 1 / 100;
        for (int y = 1; y < bar.height - 1; ++y)
            for (int x = 1; x < bar.width - 1; ++x)
                ASSERT_EQ(bar.At(x, y), x < filledEnd ? kBarFill : kWhite) << "x=" << x << " y=" << y;
    }
    box.Ok();
    ExpectFailedAndUsable(app);

    const std::string record = peer.Record();
    EXPECT_EQ(CountOf(record, "serial frame cmd=60 len=262"), 3u) << record;
    EXPECT_EQ(CountOf(record, "offset=0x00200 -> 15"), 1u) << record;
    EXPECT_EQ(CountOf(record, "serial frame cmd=60 len=6"), 1u) << "an end frame followed the refused frame\n" << record;
    EXPECT_EQ(CountOf(record, "stored serial firmware"), 0u);
}

TEST_F(SerialTransfer, NoAnswerToThePollsIsNoScanner) {
    HostFolder folder("fw-serial", "silent");
    SerialPeer peer(folder, "on enq -> silent\n", kPeerSeconds);
    auto app = Program::Start();
    OpenAndChooseSerial(app);

    app.Click(IDC_TRANSFER_FILE);
    // Eleven polls of 500 ms each before the box.
    auto box = app.WaitMessageBox(30000);
    EXPECT_EQ(box.caption, kCaption);
    EXPECT_EQ(box.text, "No Scanner !");
    box.Ok();
    ExpectFailedAndUsable(app);

    peer.Stop();
    const std::string record = peer.Record();
    EXPECT_EQ(CountOf(record, "serial enq -> (silent)"), 11u) << record;
    EXPECT_EQ(CountOf(record, "serial frame"), 0u) << record;
}

// One program per port: a port a command-line run holds is busy for the dialog, and never opened.
TEST_F(SerialTransfer, APortAnotherProgramHoldsIsBusyAndNotOpened) {
    HostFolder folder("fw-serial", "held");
    SerialPeer peer(folder, "", kPeerSeconds);
    auto app = Program::Start();
    OpenAndChooseSerial(app);
    {
        HeldDevice run("fwload port COM1");
        app.Click(IDC_TRANSFER_FILE);
        auto box = app.WaitMessageBox();
        EXPECT_EQ(box.caption, kCaption);
        EXPECT_EQ(box.text, "Scanner is busy.");
        box.Ok();
        ExpectFailedAndUsable(app);
    }
    peer.Stop();
    const std::string record = peer.Record();
    EXPECT_EQ(CountOf(record, "serial enq"), 0u) << record;
    EXPECT_EQ(CountOf(record, "serial frame"), 0u) << record;
}

TEST(SerialTransferOpen, APortThatCannotBeOpenedIsToldWithItsOwnCaption) {
    // Wine lets a second program open a COM port that one already holds, so a
    // held port cannot be staged here; COM1 leading to a device that does not
    // exist fails the same open.
    HostFolder folder("fw-serial", "noport");
    RunHostCommand(std::string("ln -sfn ") + folder.unix + "/no-such-tty " + PortLink("COM1"), folder);
    auto app = Program::Start();
    OpenAndChooseSerial(app);

    app.Click(IDC_TRANSFER_FILE);
    auto box = app.WaitMessageBox();
    EXPECT_EQ(box.caption, "Serial Communication error");
    EXPECT_EQ(box.text, "Serial Open Error");
    box.Ok();
    ExpectFailedAndUsable(app);
}

}  // namespace
}  // namespace fw::gui

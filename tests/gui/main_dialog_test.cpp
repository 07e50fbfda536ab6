// The main dialog as a person finds, uses and leaves it (Windows, under Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver/program.h"
#include "driver/sample_files.h"
#include "res/resource.h"

namespace fw::gui {
namespace {

// Tests the main dialog from outside by clicking, typing and closing, then comparing control
// states, texts, exit codes and screen pixels. Each test starts its own program, and Start
// rewrites or removes the settings file, so neither window state nor settings carry over. Tests
// that need loaded firmware write a small S-record file and run it through Open, which returns
// when the command has ended. The progress bar has no text to read, so it is judged by its
// captured pixels, frame and inside apart.
constexpr uint32_t kFrameGrey = 0x6A6A6A;  // how Wine draws a static black frame
constexpr uint32_t kBarFill = 0x3C5AC8;    // the progress bar's filled part
constexpr uint32_t kWhite = 0xFFFFFF;

constexpr const char* kOptionOn = "[Option]\r\nSW=ON\r\n";

// A family-1 image: signature at 0, all else blank. Its sum byte (0x1FFFF):
// the bytes below plus 0xFF for each of the other 0x20000 - 24 addresses.
const std::string kKind1Text = "JQ-ZT31 FIRMWARE SAMPLE.";
std::string Kind1File() {
    return WriteTempFile("kind1.mot", MotText(std::vector<uint8_t>(kKind1Text.begin(), kKind1Text.end())));
}
std::string Kind1Result() {
    // Modulo 256, 0xFF counts as -1, so the 131048 blank bytes add 24 to the low byte. The text's
    // characters add up to 1639, and 1639 + 24 = 1663 = 0x67F, so the dialog has to show 7F.
    unsigned sum = 0xFF * (0x20000 - static_cast<unsigned>(kKind1Text.size()));
    for (char c : kKind1Text) sum += static_cast<unsigned char>(c);
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02X", sum & 0xFF);
    return std::string("Completed.\nSUM VALUE = ") + digits + " hex\nADDRESS    = 01FFFF hex";
}

// Open File with `path` chosen, until the command has ended.
void Open(Program& app, const std::string& path) {
    // The file dialog shows that the command has begun; without waiting for it, WaitCommandEnd
    // could find Cancel still enabled and return too early.
    app.Click(IDC_OPEN_FILE);
    app.WaitFileDialog().Choose(path);
    app.WaitCommandEnd();
}

// Checks the outermost row and column on all four sides. The last ones are at width - 1 and height
// - 1, so the bar must not be empty; callers assert its width first.
void ExpectFrameIntact(const Pixels& bar) {
    for (int x = 0; x < bar.width; ++x) {
        EXPECT_EQ(bar.At(x, 0), kFrameGrey) << "top, x=" << x;
        EXPECT_EQ(bar.At(x, bar.height - 1), kFrameGrey) << "bottom, x=" << x;
    }
    for (int y = 0; y < bar.height; ++y) {
        EXPECT_EQ(bar.At(0, y), kFrameGrey) << "left, y=" << y;
        EXPECT_EQ(bar.At(bar.width - 1, y), kFrameGrey) << "right, y=" << y;
    }
}

// Every pixel inside the frame, for `check`.
void ForInside(const Pixels& bar, const std::function<void(uint32_t, int, int)>& check) {
    // Leaves out the one-pixel frame. A bar 2 pixels wide has no inside and `check` would never
    // run, which is why the tests first assert a width above 2.
    for (int y = 1; y < bar.height - 1; ++y)
        for (int x = 1; x < bar.width - 1; ++x) check(bar.At(x, y), x, y);
}

TEST(MainDialog, StartsWithOnlyOpenFileAboutAndCancelEnabled) {
    auto app = Program::Start();
    const struct {
        int id;
        bool enabled;
    } expected[] = {
        {IDC_OPEN_FILE, true},       {IDC_WRITE_FILE, false}, {IDC_TRANSFER_FILE, false}, {IDC_ABOUT, true},
        {IDC_CANCEL, true},          {IDC_USE_SCSI, false},   {IDC_USE_SERIAL, false},    {IDC_PORT_LIST, false},
        {IDC_TRANSFER_MODE, false},  {IDC_PRE, false},        {IDC_POST, false},          {IDC_IMPRINTER, false},
    };
    for (const auto& control : expected) EXPECT_EQ(app.Enabled(control.id), control.enabled) << "control " << control.id;
    EXPECT_FALSE(app.Visible(IDC_OPTION));
}

TEST(MainDialog, StartsWithEmptyStatusScsiPreAndCom1) {
    auto app = Program::Start();
    for (int id : {IDC_RESULT, IDC_FILE_NAME, IDC_OPERATION, IDC_OPTION_INDICATOR})
        EXPECT_EQ(app.Text(id), "") << "control " << id;
    EXPECT_EQ(app.Text(IDC_FILE_LABEL), "File Name : ");
    EXPECT_TRUE(app.Checked(IDC_USE_SCSI));
    EXPECT_FALSE(app.Checked(IDC_USE_SERIAL));
    EXPECT_TRUE(app.Checked(IDC_PRE));
    EXPECT_FALSE(app.Checked(IDC_POST));
    const std::vector<std::string> ports = app.ComboItems(IDC_PORT_LIST);
    // Fatal, because the next lines read the first two entries.
    ASSERT_GE(ports.size(), 2u);
    EXPECT_EQ(ports[0], "COM1");
    EXPECT_EQ(ports[1], "COM2");
    EXPECT_EQ(app.ComboSelection(IDC_PORT_LIST), 0);
}

// The port numbers the system lists for the machine (COMn values of
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM), read here as the test's own account.
std::vector<int> MachinePortNumbers() {
    std::vector<int> numbers;
    HKEY key = nullptr;
    // Without the key the list is empty, and the port test then stops at its check for COM3.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return numbers;
    // The enumeration normally ends through the break when no value is left; the bound keeps the
    // loop finite in any case.
    for (DWORD index = 0; index < 1000; ++index) {
        char name[256], data[64] = {};
        // RegEnumValueA overwrites the lengths, so they are set anew for each value. One byte of
        // `data` is held back so that the text ends in a zero even if the stored value has none.
        DWORD nameLength = sizeof name, dataLength = sizeof data - 1, type = 0;
        if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data),
                          &dataLength) != ERROR_SUCCESS)
            break;
        // Skips the prefix: "COM12" gives 12.
        if (type == REG_SZ && std::strncmp(data, "COM", 3) == 0) numbers.push_back(std::atoi(data + 3));
    }
    RegCloseKey(key);
    return numbers;
}

// The test prefix maps COM3 and COM12 (tools/gui-env.sh); the machine adds
// its own ports, COM1 among them on most.
TEST(MainDialog, PortListOffersTheMachinesPortsAfterCom1AndCom2) {
    std::vector<int> machine = MachinePortNumbers();
    // These two ports are a precondition of the environment; without them the comparison below
    // would prove little.
    ASSERT_NE(std::find(machine.begin(), machine.end(), 3), machine.end()) << "the prefix maps no COM3";
    ASSERT_NE(std::find(machine.begin(), machine.end(), 12), machine.end()) << "the prefix maps no COM12";
    std::vector<std::string> expected = {"COM1", "COM2"};
    // unique drops equal neighbours only, so the list is sorted first. Sorting numbers also puts
    // COM3 before COM12, which sorting the names would not: {12, 1, 3, 3} becomes COM1, COM2,
    // COM3, COM12.
    std::sort(machine.begin(), machine.end());
    machine.erase(std::unique(machine.begin(), machine.end()), machine.end());
    for (int number : machine)
        if (number > 2) expected.push_back("COM" + std::to_string(number));

    auto app = Program::Start();
    const std::vector<std::string> ports = app.ComboItems(IDC_PORT_LIST);
    EXPECT_EQ(ports, expected);
    EXPECT_EQ(app.ComboSelection(IDC_PORT_LIST), 0);
    std::string shown;
    for (const std::string& port : ports) shown += port + " ";
    std::printf("the dialog's ports: %s\n", shown.c_str());
}

TEST(MainDialog, OptionModeComesOnlyFromSwExactlyOn) {
    // The wrong cases differ from the right one in a single point: the value's case, the value
    // itself, the section's name, or the file's presence.
    const struct {
        std::optional<std::string> settings;
        bool optionMode;
    } cases[] = {
        {kOptionOn, true},
        {"[Option]\r\nSW=on\r\n", false},
        {"[Option]\r\nSW=OFF\r\n", false},
        {"[Open File]\r\nSW=ON\r\n", false},
        {std::nullopt, false},
    };
    std::string file = Kind1File();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.value_or("(no settings file)"));
        auto app = Program::Start({.settings = c.settings});
        // The load is needed for the comparison, because Write File is disabled before it in
        // either mode.
        Open(app, file);
        EXPECT_EQ(app.Text(IDC_RESULT), Kind1Result());
        EXPECT_TRUE(app.Enabled(IDC_TRANSFER_FILE));
        EXPECT_EQ(app.Enabled(IDC_WRITE_FILE), c.optionMode);
        EXPECT_EQ(app.Text(IDC_OPTION_INDICATOR), "");  // the setting never shows itself
    }
}

TEST(MainDialog, AltOBeforeAnyLoadShowsOptionOnAndTheNextLoadEnablesWriteFile) {
    auto app = Program::Start();
    app.PressAlt('O');
    // Keys are handled some time after they are sent, so the text is waited for rather than read
    // at once.
    app.WaitText(IDC_OPTION_INDICATOR, "Option = ON");
    // Option mode alone does not enable the button; the load that follows does.
    EXPECT_FALSE(app.Enabled(IDC_WRITE_FILE));

    Open(app, Kind1File());
    EXPECT_EQ(app.Text(IDC_RESULT), Kind1Result());
    EXPECT_TRUE(app.Enabled(IDC_WRITE_FILE));
}

TEST(MainDialog, SerialCannotBeChosenBeforeALoad) {
    auto app = Program::Start();
    // The same mouse click reaches an enabled button...
    app.MouseClick(IDC_OPEN_FILE);
    // The file dialog proves that simulated mouse clicks arrive, so a missing reaction further
    // down can be put down to the disabled button.
    app.WaitFileDialog().Cancel();
    app.WaitCommandEnd();
    // ...but not the disabled "Use Serial I/F".
    app.MouseClick(IDC_USE_SERIAL);
    // Nothing is expected to happen, so there is no condition to wait for, just time to give.
    Program::Settle();
    EXPECT_FALSE(app.Checked(IDC_USE_SERIAL));
    EXPECT_TRUE(app.Checked(IDC_USE_SCSI));
    EXPECT_FALSE(app.Enabled(IDC_PORT_LIST));
}

TEST(MainDialog, CancellingTheFirstOpenFileLeavesTheDialogEmpty) {
    auto app = Program::Start();
    app.Click(IDC_OPEN_FILE);
    app.WaitFileDialog().Cancel();
    app.WaitCommandEnd();
    EXPECT_EQ(app.Text(IDC_OPERATION), "Open File : ");
    EXPECT_EQ(app.Text(IDC_RESULT), "Canceled.");
    EXPECT_EQ(app.Text(IDC_FILE_NAME), "");
    for (int id : {IDC_OPEN_FILE, IDC_ABOUT, IDC_CANCEL}) EXPECT_TRUE(app.Enabled(id)) << "control " << id;
    for (int id : {IDC_WRITE_FILE, IDC_TRANSFER_FILE, IDC_USE_SCSI, IDC_USE_SERIAL, IDC_PRE})
        EXPECT_FALSE(app.Enabled(id)) << "control " << id;
}

TEST(MainDialog, AFailedLoadWarnsThenShowsFailedWithOnlyOpenAboutCancel) {
    auto app = Program::Start();
    // Apart from its small s the line is a valid record, so nothing else can cause the failure:
    // 0x13 counts 2 address, 16 data and 1 checksum bytes, and the checksum is the complement of
    // the sum 0x13, 0xEC.
    std::string bad = WriteTempFile("bad.mot", "s1130000" + std::string(32, '0') + "EC\r\nS9030000FC\r\n");
    app.Click(IDC_OPEN_FILE);
    app.WaitFileDialog().Choose(bad);
    auto box = app.WaitMessageBox();
    EXPECT_EQ(box.caption, "LineRead Error");
    EXPECT_EQ(box.text, "First Char is not 'S'!");
    EXPECT_FALSE(app.Enabled(IDC_CANCEL));  // the command waits for the box
    box.Ok();
    app.WaitCommandEnd();
    EXPECT_EQ(app.Text(IDC_OPERATION), "Open File : ");
    EXPECT_EQ(app.Text(IDC_RESULT), "Failed.");
    // The name is shown without its folder, and it stays although the load failed.
    EXPECT_EQ(app.Text(IDC_FILE_NAME), "bad.mot");
    for (int id : {IDC_WRITE_FILE, IDC_TRANSFER_FILE, IDC_USE_SCSI}) EXPECT_FALSE(app.Enabled(id)) << "control " << id;
}

TEST(MainDialog, EveryWayOutEndsWithExitCode1) {
    const struct {
        const char* way;
        std::function<void(Program&)> leave;
    } ways[] = {
        {"Cancel button", [](Program& app) { app.Click(IDC_CANCEL); }},
        {"close box", [](Program& app) { app.CloseBox(); }},
        {"window closed", [](Program& app) { app.Close(); }},
        {"Escape key", [](Program& app) { app.PressKey(VK_ESCAPE); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        // Leaving ends the process, so each way needs a program of its own.
        auto app = Program::Start();
        way.leave(app);
        EXPECT_EQ(app.WaitExit(), 1);
    }
}

TEST(MainDialog, CloseBoxDoesNothingWhileACommandRuns) {
    auto app = Program::Start();
    app.Click(IDC_OPEN_FILE);
    auto open = app.WaitFileDialog();
    // Fatal, because the close box is meant to be tried while a command is running.
    ASSERT_FALSE(app.Enabled(IDC_CANCEL));
    app.CloseBox();
    Program::Settle();
    EXPECT_TRUE(app.Running());
    open.Cancel();
    app.WaitCommandEnd();
    EXPECT_TRUE(app.Running());
    EXPECT_EQ(app.Text(IDC_RESULT), "Canceled.");
    // Shows that the ignored close was not merely put off and that the dialog can still be left
    // normally.
    app.Click(IDC_CANCEL);
    EXPECT_EQ(app.WaitExit(), 1);
}

TEST(ProgressBar, AtRestShowsItsFrameAndNoFill) {
    auto app = Program::Start();
    Pixels bar = app.Capture(IDC_PROGRESS);
    ASSERT_GT(bar.width, 2);
    ASSERT_GT(bar.height, 2);
    ExpectFrameIntact(bar);
    // The colour at rest is taken from the first pixel inside the frame instead of being fixed:
    // the test asks that it is not the fill colour and that the whole inside shares it.
    const uint32_t inside = bar.At(1, 1);
    EXPECT_NE(inside, kBarFill);
    ForInside(bar, [&](uint32_t colour, int x, int y) { EXPECT_EQ(colour, inside) << x << "," << y; });
}

TEST(ProgressBar, AfterACommandTheInsideIsWhite) {
    auto app = Program::Start();
    // A cancelled command is enough to turn the inside white; no file has to be loaded.
    app.Click(IDC_OPEN_FILE);
    app.WaitFileDialog().Cancel();
    app.WaitCommandEnd();
    Pixels bar = app.Capture(IDC_PROGRESS);
    ASSERT_GT(bar.width, 2);
    ExpectFrameIntact(bar);
    ForInside(bar, [](uint32_t colour, int x, int y) { EXPECT_EQ(colour, kWhite) << x << "," << y; });
}

TEST(ProgressBar, AfterALoadTheInsideIsWhiteAgain) {
    auto app = Program::Start();
    Open(app, Kind1File());
    Pixels bar = app.Capture(IDC_PROGRESS);
    ASSERT_GT(bar.width, 2);
    ExpectFrameIntact(bar);
    // Also shows that no pixel of the fill colour is left once the load has ended.
    ForInside(bar, [](uint32_t colour, int x, int y) { EXPECT_EQ(colour, kWhite) << x << "," << y; });
}

// `make screenshots` runs the tests named *Screenshot* with FW_SCREENSHOT_DIR set.
TEST(MainDialogScreenshot, AtRest) {
    auto app = Program::Start();
    Pixels shot = app.Capture();
    // The window rectangle includes title bar and borders, so the capture has to cover the whole
    // dialog, not just its client area.
    RECT area{};
    GetWindowRect(app.Handle(), &area);
    EXPECT_EQ(shot.width, area.right - area.left);
    EXPECT_EQ(shot.height, area.bottom - area.top);
    EXPECT_EQ(app.Capture(IDC_PROGRESS).At(0, 0), kFrameGrey);  // the shot shows the dialog, not a blank screen
    app.Screenshot("main_dialog_at_rest");
}

TEST(MainDialogScreenshot, AfterALoad) {
    // With option mode on, Write File is enabled after the load and the picture shows it so.
    auto app = Program::Start({.settings = kOptionOn});
    Open(app, Kind1File());
    EXPECT_EQ(app.Text(IDC_RESULT), Kind1Result());
    app.Screenshot("main_dialog_loaded");
}

}  // namespace
}  // namespace fw::gui

// The About box as a person opens and reads it, the simulated scanner behind either link (Windows,
// under Wine).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "driver/driver_error.h"
#include "driver/program.h"
#include "driver/sample_files.h"
#include "res/resource.h"

namespace fw::gui {
namespace {

constexpr const char* kNoDevice = "No device !";
constexpr const char* kNotOpenFile = "Not Open File !";
constexpr int kSerialWaitMs = 20000;  // a poll that gets no answer gives up after about 6 s

using Texts = std::vector<std::pair<int, std::string>>;

void ExpectTexts(const Dialog& box, const Texts& expected) {
    for (const auto& [id, text] : expected) EXPECT_EQ(box.Text(id), text) << "control " << id;
}

// A folder of the host (Linux) for one test's scanner files, seen from both sides.
struct HostFolder {
    std::string unix;     // /tmp/fw-about-...
    std::string windows;  // Z:\tmp\fw-about-...

    explicit HostFolder(const std::string& name) {
        static int count = 0;
        // Wine reuses small process IDs from run to run; the clock keeps runs apart.
        unix = "/tmp/fw-about-" + std::to_string(GetTickCount64()) + "-" + std::to_string(++count) +
               "-" + name;
        windows = HostPath(unix);
        CreateDirectoryA(windows.c_str(), nullptr);
    }
    std::string File(const std::string& name) const { return windows + "\\" + name; }
};

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    if (!file) throw DriverError("cannot write " + path);
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool Exists(const std::string& windowsPath) {
    return GetFileAttributesA(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Starts a command line of the host in the background (Wine starts host
// programs through CreateProcess); the test never waits on its handle.
void StartHostCommand(const std::string& script) {
    std::string commandLine = "Z:\\bin\\sh -c \"" + script + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        throw DriverError("cannot start the host shell, error " + std::to_string(GetLastError()));
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
}

// Runs a short host command and waits until it has finished.
void RunHostCommand(const std::string& script, const HostFolder& folder) {
    static int count = 0;
    const std::string marker = "done-" + std::to_string(++count);
    StartHostCommand(script + "; touch " + folder.unix + "/" + marker);
    WaitUntil([&] { return Exists(folder.File(marker)); }, "the host command " + script, 0);
}

// The Wine prefix's device link of COM1, where the serial peer puts its line.
const char* kCom1Link = "${WINEPREFIX:-$HOME/.wine}/dosdevices/com1";

// The native serial peer: $FWSIM_SERIAL, else the native build beside this
// test program's build (build/<x>win64 -> build/<x>native), else build/native.
std::string SerialPeerPath() {
    if (const char* path = std::getenv("FWSIM_SERIAL"); path && *path) return path;
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string unix = self;
    if (unix.rfind("Z:", 0) == 0 || unix.rfind("z:", 0) == 0) unix = unix.substr(2);
    for (char& c : unix)
        if (c == '\\') c = '/';
    // <root>/build/<name>/tests/gui/gui_tests.exe
    std::vector<std::string> candidates;
    const size_t build = unix.rfind("/build/");
    if (build != std::string::npos) {
        const std::string root = unix.substr(0, build);
        const size_t nameEnd = unix.find('/', build + 7);
        std::string name = unix.substr(build + 7, nameEnd - build - 7);
        if (size_t win = name.find("win64"); win != std::string::npos) {
            name.replace(win, 5, "native");
            candidates.push_back(root + "/build/" + name + "/fwsim-serial");
        }
        candidates.push_back(root + "/build/native/fwsim-serial");
    }
    for (const std::string& candidate : candidates)
        if (Exists(HostPath(candidate))) return candidate;
    return {};
}

// The simulated scanner on COM1 for as long as this object lives.
class SerialPeer {
public:
    SerialPeer(const HostFolder& folder, const std::string& config) : folder_(folder) {
        const std::string peer = SerialPeerPath();
        if (peer.empty())
            throw DriverError("fwsim-serial not found: build the native tree or set FWSIM_SERIAL");
        WriteText(folder.File("serial.conf"), config);
        // The peer ends when the test leaves the stop file, or after two minutes.
        StartHostCommand(
            peer + " --config " + folder.unix + "/serial.conf --link " + kCom1Link + " --record " +
            folder.unix + "/serial >/dev/null 2>&1 & p=$!; i=0; while [ ! -e " + folder.unix +
            "/stop ] && [ $i -lt 1200 ] && kill -0 $p 2>/dev/null; do sleep 0.1; i=$((i+1)); done; "
            "kill $p 2>/dev/null");
        WaitUntil([&] { return Record().find("serial peer serving") != std::string::npos; },
                  "the serial peer to serve", 0);
    }
    ~SerialPeer() {
        WriteText(folder_.File("stop"), "");
        try {
            WaitUntil([&] { return Record().find("serial peer ended") != std::string::npos; },
                      "the serial peer to end", 0);
        } catch (const DriverError&) {
        }
    }
    SerialPeer(const SerialPeer&) = delete;
    SerialPeer& operator=(const SerialPeer&) = delete;

    std::string Record() const { return ReadText(folder_.File("serial\\record.txt")); }

private:
    const HostFolder& folder_;
};

size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Sets how Wine loads WNASPI32.DLL for fwload.exe while it lives: "native"
// (the simulated manager beside the program) or "" (not at all: a machine
// without an ASPI manager). An override in the program's environment does not
// reach Wine's loader, the per-program registry key does.
class ScopedAspiLoadOrder {
public:
    explicit ScopedAspiLoadOrder(const std::string& order) {
        if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                            &key_, nullptr) != ERROR_SUCCESS)
            throw DriverError("cannot open the registry key of fwload.exe's DLL overrides");
        char old[64] = {};
        DWORD size = sizeof old - 1;
        DWORD type = 0;
        if (RegQueryValueExA(key_, "wnaspi32", nullptr, &type, reinterpret_cast<BYTE*>(old),
                             &size) == ERROR_SUCCESS &&
            type == REG_SZ)
            old_ = old;
        Set(order);
    }
    ~ScopedAspiLoadOrder() {
        if (old_)
            Set(*old_);
        else
            RegDeleteValueA(key_, "wnaspi32");
        RegCloseKey(key_);
    }
    ScopedAspiLoadOrder(const ScopedAspiLoadOrder&) = delete;
    ScopedAspiLoadOrder& operator=(const ScopedAspiLoadOrder&) = delete;

private:
    static constexpr const char* kKey = "Software\\Wine\\AppDefaults\\fwload.exe\\DllOverrides";
    void Set(const std::string& order) {
        RegSetValueExA(key_, "wnaspi32", 0, REG_SZ, reinterpret_cast<const BYTE*>(order.c_str()),
                       static_cast<DWORD>(order.size() + 1));
    }
    HKEY key_ = nullptr;
    std::optional<std::string> old_;
};

// Tests whose program finds the simulated ASPI manager beside it.
class AboutBoxScsi : public ::testing::Test {
protected:
    ScopedAspiLoadOrder loadOrder_{"native"};
};
using AboutBoxScsiScreenshot = AboutBoxScsi;

// The program with the simulated ASPI manager configured by `config`.
Program StartWithScsiScanner(const HostFolder& folder, const std::string& config) {
    WriteText(folder.File("scsi.conf"), config);
    return Program::Start({.environment = {{"FWSIM_CONFIG", folder.File("scsi.conf")},
                                           {"FWSIM_RECORD", folder.File("scsi")}}});
}

Dialog OpenAbout(const Program& app, int ms = kWaitMs) {
    app.Click(IDC_ABOUT);
    return app.WaitDialog("About", ms);
}

void CloseAbout(const Program& app, const Dialog& box) {
    box.Click(IDOK);
    box.WaitClosed();
    EXPECT_TRUE(app.Enabled(IDC_ABOUT));
}

// Esc typed on the keyboard while `box` has the keyboard.
void PressEscapeIn(const Dialog& box) {
    box.MouseClick(IDC_ABOUT_VERSION);
    WaitUntil([&] { return GetForegroundWindow() == box.Handle(); },
              "the About box to come to the front", box.ProcessId());
    INPUT keys[2] = {};
    for (INPUT& key : keys) {
        key.type = INPUT_KEYBOARD;
        key.ki.wVk = VK_ESCAPE;
        key.ki.wScan = static_cast<WORD>(MapVirtualKeyW(VK_ESCAPE, MAPVK_VK_TO_VSC));
    }
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    if (SendInput(2, keys, sizeof(INPUT)) != 2) throw DriverError("cannot send the Esc key");
}

void SaveScreenshot(const Dialog& box, const std::string& name) {
    const char* folder = std::getenv("FW_SCREENSHOT_DIR");
    if (!folder || !*folder) return;
    EXPECT_TRUE(SavePng(box.Capture(), HostPath(folder) + "\\" + name + ".png"));
}

// A family-2 mechanism-controller image: the serial link is offered for it.
std::string SerialImageFile() {
    std::string text = "JQ-ZT962 FW UNIT = MECHA-CONTROL VERSION = 2.05" + std::string(48, ' ');
    return WriteTempFile("about_serial.mot",
                         MotText(std::vector<uint8_t>(text.begin(), text.end())));
}

// The program with the serial image loaded and "Use Serial I/F" chosen.
Program StartOnSerial() {
    auto app = Program::Start();
    app.Click(IDC_OPEN_FILE);
    app.WaitFileDialog().Choose(SerialImageFile());
    app.WaitCommandEnd();
    app.Click(IDC_USE_SERIAL);
    WaitUntil([&] { return app.Checked(IDC_USE_SERIAL); }, "Use Serial I/F to be chosen",
              app.ProcessId());
    return app;
}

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

TEST_F(AboutBoxScsi, WithoutAnImageShowsTheVersionAndNotOpenFile) {
    HostFolder folder("noimage");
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

TEST_F(AboutBoxScsi, ScsiLayoutFollowsTheVersionReadsThatAnswer) {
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
        HostFolder folder("layout");
        auto app = StartWithScsiScanner(folder, c.config);
        Dialog box = OpenAbout(app);
        ExpectTexts(box, c.texts);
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
        EXPECT_EQ(CountOf(record, "cdb=E0 00 83 00 00 00 00 00 0C 00"), 1u) << record;
        EXPECT_EQ(CountOf(record, "cdb=E0 00 83 00 00 00 00 00 14 00"), 1u) << record;
        EXPECT_EQ(CountOf(record, "cdb=E0 00 83 00 00 00 00 00 18 00"), 1u) << record;
        CloseAbout(app, box);
    }
}

TEST_F(AboutBoxScsi, ScsiShowsWhereTheScannerWasFound) {
    HostFolder folder("where");
    auto app = StartWithScsiScanner(folder,
                                    "adapters = 2\n"
                                    "device = 1:5 vendor=\"TORVANEX\" product=\"JQ-Z8023\"\n"
                                    "on tur times=1-3 -> check=02/04/01\n");
    Dialog box = OpenAbout(app);
    ExpectTexts(box, {{IDC_ABOUT_VENDOR, "TORVANEX"},
                      {IDC_ABOUT_PRODUCT, "JQ-Z8023        "},
                      {IDC_ABOUT_HOST_ID, "#1"},
                      {IDC_ABOUT_TARGET_ID, "#5"}});
    const std::string record = ReadText(folder.File("scsi\\record.txt"));
    EXPECT_EQ(CountOf(record, "TEST_UNIT_READY"), 4u) << record;
    CloseAbout(app, box);
}

TEST_F(AboutBoxScsi, ScsiWithoutAScannerShowsNoDevice) {
    HostFolder folder("nodevice");
    auto app = StartWithScsiScanner(folder, "device = 0:3 vendor=\"OTHERVEN\"\n");
    app.Click(IDC_ABOUT);
    MessageDialog message = app.WaitMessageBox();
    EXPECT_EQ(message.text, "No Target Device !!");
    EXPECT_EQ(message.caption, "Scanner Error");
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
    EXPECT_TRUE(app.Running());
}

TEST(AboutBox, ShowsTheLoadedFile) {
    HostFolder folder("loaded");
    auto app = StartOnSerial();
    SerialPeer peer(folder, "");
    Dialog box = OpenAbout(app, kSerialWaitMs);
    ExpectTexts(box, {{IDC_ABOUT_SCANNER_NAME, "JQ-ZT962"},
                      {IDC_ABOUT_UNIT_NAME, "MECHA-CONTROL"},
                      {IDC_ABOUT_FILE_VERSION, "2.05"}});
    CloseAbout(app, box);
}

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
    auto app = StartOnSerial();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostFolder folder("serial");
        SerialPeer peer(folder, "serial_version_payload = " + c.payload + "\n");
        Dialog box = OpenAbout(app, kSerialWaitMs);
        ExpectTexts(box, c.texts);
        ExpectTexts(box, kSerialLabels);
        CloseAbout(app, box);
        const std::string record = peer.Record();
        EXPECT_EQ(CountOf(record, "serial frame cmd=01 len=8 check=ok"), 1u) << record;
    }
}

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
        HostFolder folder("serialfail");
        SerialPeer peer(folder, c.config);
        app.Click(IDC_ABOUT);
        MessageDialog message = app.WaitMessageBox(kSerialWaitMs);
        EXPECT_EQ(message.text, c.message);
        EXPECT_EQ(message.caption, "Serial Communication Error");
        EXPECT_EQ(GetWindow(message.Handle(), GW_OWNER), app.Handle());
        message.Ok();
        Dialog box = app.WaitDialog("About");
        ExpectTexts(box, {{IDC_ABOUT_VENDOR, kNoDevice},
                          {IDC_ABOUT_PRODUCT, kNoDevice},
                          {IDC_ABOUT_VERSION1, kNoDevice},
                          {IDC_ABOUT_VERSION2, kNoDevice}});
        ExpectTexts(box, kSerialLabels);
        CloseAbout(app, box);
    }
}

// Wine does not keep a second program off a COM port, so a port that cannot
// be opened stands in for one held elsewhere: COM1 leads to no device.
TEST(AboutBox, SerialPortThatCannotBeOpened) {
    HostFolder folder("noport");
    auto app = StartOnSerial();
    RunHostCommand(std::string("ln -sfn ") + folder.unix + "/no-such-tty " + kCom1Link, folder);
    app.Click(IDC_ABOUT);
    MessageDialog message = app.WaitMessageBox(kSerialWaitMs);
    EXPECT_EQ(message.text, "Serial Open Error !");
    EXPECT_EQ(message.caption, "Serial Communication Error");
    message.Ok();
    Dialog box = app.WaitDialog("About");
    ExpectTexts(box, {{IDC_ABOUT_VENDOR, kNoDevice},
                      {IDC_ABOUT_PRODUCT, kNoDevice},
                      {IDC_ABOUT_VERSION1, kNoDevice},
                      {IDC_ABOUT_VERSION2, kNoDevice}});
    ExpectTexts(box, kSerialLabels);
    CloseAbout(app, box);
}

// `make screenshots` runs the tests named *Screenshot* with FW_SCREENSHOT_DIR set.
TEST_F(AboutBoxScsiScreenshot, Box) {
    HostFolder folder("shot");
    auto app = StartWithScsiScanner(folder, "");
    Dialog box = OpenAbout(app);
    EXPECT_EQ(box.Text(IDC_ABOUT_VERSION1), "P200");
    SaveScreenshot(box, "about_box_scsi");
    CloseAbout(app, box);
}

TEST(AboutBoxSerialScreenshot, Box) {
    HostFolder folder("shot");
    auto app = StartOnSerial();
    SerialPeer peer(folder, "");
    Dialog box = OpenAbout(app, kSerialWaitMs);
    EXPECT_EQ(box.Text(IDC_ABOUT_VENDOR), "Q.L.Z.");
    SaveScreenshot(box, "about_box_serial");
    CloseAbout(app, box);
}

}  // namespace
}  // namespace fw::gui

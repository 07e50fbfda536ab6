// Transfer File over SCSI as a person uses it, the simulated ASPI manager behind it (Windows, under Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver_error.h"
#include "driver/program.h"
#include "driver/sample_files.h"
#include "res/resource.h"

namespace fw::gui {
namespace {

constexpr uint32_t kImageBytes = 0x70000;
constexpr uint32_t kBlock = 0x2000;
constexpr const char* kFailed = "Failed.";
constexpr const char* kCompleted = "Completed.";

// Removes a folder with everything in it.
void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            if (name == "." || name == "..") continue;
            const std::string path = folder + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryA(folder.c_str());
}

// A fresh folder of the host for one test's scanner files, seen from both
// sides, removed with its files at the end. Wine reuses process IDs from run
// to run, so the name carries the time as well.
struct HostFolder {
    std::string windows;  // Z:\tmp\fw-scsi-...

    explicit HostFolder(const std::string& name) {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        windows = HostPath("/tmp/fw-scsi-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(now.QuadPart) + "-" + name);
        RemoveTree(windows);
        CreateDirectoryA(windows.c_str(), nullptr);
    }
    ~HostFolder() { RemoveTree(windows); }
    HostFolder(const HostFolder&) = delete;
    HostFolder& operator=(const HostFolder&) = delete;

    std::string File(const std::string& name) const { return windows + "\\" + name; }
};

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    if (!file) throw DriverError("cannot write " + path);
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// S-record text with S2 records (24-bit addresses) for every 16 bytes of
// `image` below `end` that are not all blank; blank stretches are left out,
// as the loader fills them with 0xFF.
std::string S2Text(const std::vector<uint8_t>& image, uint32_t end) {
    std::string text = "S0030000FC\r\n";
    char field[8];
    for (uint32_t at = 0; at < end; at += 16) {
        const uint32_t n = end - at < 16 ? end - at : 16;
        bool blank = true;
        for (uint32_t i = 0; i < n; ++i) blank &= image[at + i] == 0xFF;
        if (blank) continue;
        unsigned sum = n + 4 + (at >> 16) + ((at >> 8) & 0xFF) + (at & 0xFF);
        std::snprintf(field, sizeof field, "S2%02X", n + 4);
        text += field;
        std::snprintf(field, sizeof field, "%06X", at);
        text += field;
        for (uint32_t i = 0; i < n; ++i) {
            std::snprintf(field, sizeof field, "%02X", image[at + i]);
            text += field;
            sum += image[at + i];
        }
        std::snprintf(field, sizeof field, "%02X", ~sum & 0xFF);
        text += field;
        text += "\r\n";
    }
    return text + "S804000000FB\r\n";
}

// A family-3 image for `unit`: its marks near the start and a few bytes of
// its own at the head of every 8192-byte block, so that a block stored at
// the wrong offset shows. The sum position is left blank for Open File.
struct TestImage {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kImageBytes, 0xFF);
    uint32_t sumAddress = 0;

    TestImage(const std::string& unit, uint32_t sumAt) : sumAddress(sumAt) {
        for (uint32_t block = 0; block * kBlock < sumAddress; ++block)
            for (uint32_t i = 0; i < 16; ++i) bytes[block * kBlock + i] = static_cast<uint8_t>(block * 16 + i);
        const std::string marks = "JQ-Z4077 UNIT = " + unit + " VERSION = 1.23";
        std::copy(marks.begin(), marks.end(), bytes.begin() + 0x40);
    }

    std::string WriteMot(const std::string& name) const { return WriteTempFile(name, S2Text(bytes, sumAddress + 1)); }

    // Bytes 0 .. sumAddress as Open File leaves them: the sum byte placed,
    // the sum taken over the whole range with the blank sum position in it.
    std::string Loaded() const {
        std::string out(bytes.begin(), bytes.begin() + sumAddress + 1);
        unsigned sum = 0;
        for (char c : out) sum += static_cast<unsigned char>(c);
        out.back() = static_cast<char>(sum & 0xFF);
        return out;
    }
};

const TestImage& Kind5Image() {
    static const TestImage image("MECHA-CONTROL", 0x6FFFF);
    return image;
}
const TestImage& Kind6Image() {
    static const TestImage image("IMPRINTER-UNIT", 0x1FFFF);
    return image;
}

// A healthy family-3 scanner with both imprinters, quick to answer.
constexpr const char* kScanner = R"(device = 0:0 type=0x06 vendor="Q.L.Z.  " product="JQ-Z4077 nfb"
commit_delay_ms = 100
)";

// How Wine loads WNASPI32.DLL for fwload.exe while this lives: "native" (the
// simulated manager beside the program), "builtin" (Wine's own) or "" (none
// at all). WINEDLLOVERRIDES in the program's environment does not reach
// Wine's loader; the per-program registry key does.
class ScopedAspiLoadOrder {
public:
    explicit ScopedAspiLoadOrder(const std::string& order) {
        if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr) !=
            ERROR_SUCCESS)
            throw DriverError("cannot open the registry key of fwload.exe's DLL overrides");
        char old[64] = {};
        DWORD size = sizeof old - 1;
        DWORD type = 0;
        if (RegQueryValueExA(key_, "wnaspi32", nullptr, &type, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS &&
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

// The program with the simulated ASPI manager configured by `config` (none:
// its built-in default scanner), its record in `folder`\scsi. Call it while
// a ScopedAspiLoadOrder says which manager the program gets.
Program StartWithScanner(const HostFolder& folder, const std::optional<std::string>& config) {
    std::vector<std::pair<std::string, std::string>> environment = {{"FWSIM_RECORD", folder.File("scsi")}};
    if (config) {
        WriteText(folder.File("scsi.conf"), *config);
        environment.emplace_back("FWSIM_CONFIG", folder.File("scsi.conf"));
    }
    return Program::Start({.environment = environment});
}

void Open(const Program& app, const std::string& path) {
    app.Click(IDC_OPEN_FILE);
    app.WaitFileDialog().Choose(path);
    app.WaitCommandEnd();
    ASSERT_EQ(app.Text(IDC_RESULT).rfind("Completed.\nSUM VALUE = ", 0), 0u) << app.Text(IDC_RESULT);
    ASSERT_TRUE(app.Enabled(IDC_TRANSFER_FILE));
}

std::string Record(const HostFolder& folder) { return ReadFile(folder.File("scsi\\record.txt")).value_or(""); }

// What the scanner stored in buffer `id`, none when nothing was stored there.
std::optional<std::string> Stored(const HostFolder& folder, int id) {
    return ReadFile(folder.File("scsi\\scsi_firmware_id" + std::to_string(id) + ".bin"));
}

void ExpectStored(const HostFolder& folder, int id, const std::string& expected) {
    std::optional<std::string> stored = Stored(folder, id);
    ASSERT_TRUE(stored) << "nothing stored in buffer " << id << "\nrecord:\n" << Record(folder);
    ASSERT_EQ(stored->size(), expected.size());
    EXPECT_TRUE(*stored == expected) << "buffer " << id << " differs from the image";
}

// Transfer File until it has ended with "Completed." and no message box.
void TransferCompletes(const Program& app) {
    app.Click(IDC_TRANSFER_FILE);
    app.WaitText(IDC_RESULT, kCompleted);
    app.WaitCommandEnd();
    EXPECT_EQ(app.Text(IDC_OPERATION), "Trans File : ");
}

// After a failure the dialog says so and takes every command again.
void ExpectFailedAndUsable(const Program& app) {
    app.WaitCommandEnd();
    EXPECT_EQ(app.Text(IDC_OPERATION), "Trans File : ");
    EXPECT_EQ(app.Text(IDC_RESULT), kFailed);
    for (int id : {IDC_OPEN_FILE, IDC_TRANSFER_FILE, IDC_ABOUT, IDC_CANCEL, IDC_USE_SCSI})
        EXPECT_TRUE(app.Enabled(id)) << "control " << id;
}

bool IsCountdown(const std::string& text, int from) {
    int seconds = -1;
    char tail[8] = {};
    if (std::sscanf(text.c_str(), "Now Writing... %2d %3s", &seconds, tail) != 2) return false;
    char expected[32];
    std::snprintf(expected, sizeof expected, "Now Writing... %.2d SEC", seconds);
    return text == expected && seconds >= 0 && seconds < from;
}

// Tests whose program finds the simulated ASPI manager beside it.
class ScsiTransfer : public ::testing::Test {
protected:
    ScopedAspiLoadOrder loadOrder_{"native"};
};

TEST_F(ScsiTransfer, MechanismImageIsStoredWholeWhileTheCountdownRuns) {
    HostFolder folder("kind5");
    // The scanner takes 2.5 s to store the firmware: long enough to see the countdown.
    auto app = StartWithScanner(folder, R"(device = 0:0 type=0x06 vendor="Q.L.Z.  " product="JQ-Z4077 nfb"
commit_delay_ms = 2500
)");
    Open(app, Kind5Image().WriteMot("scsi_kind5.mot"));

    app.Click(IDC_TRANSFER_FILE);
    std::string seen;
    WaitUntil(
        [&] {
            seen = app.Text(IDC_RESULT);
            return IsCountdown(seen, 16);
        },
        "the countdown in the result line", app.ProcessId());
    EXPECT_FALSE(app.Enabled(IDC_CANCEL));
    EXPECT_TRUE(Stored(folder, 0) == std::nullopt) << "stored before the final request ended";
    app.WaitText(IDC_RESULT, kCompleted);
    app.WaitCommandEnd();
    EXPECT_EQ(app.Text(IDC_OPERATION), "Trans File : ");

    ExpectStored(folder, 0, Kind5Image().Loaded());
    const std::string record = Record(folder);
    EXPECT_EQ(CountOf(record, "WRITE_BUFFER cdb=3B 05 00 "), 56u) << record;
    EXPECT_EQ(CountOf(record, "WRITE_BUFFER(final) cdb=3B 05 00 00 00 00 00 00 00 00"), 1u) << record;
    EXPECT_EQ(CountOf(record, "offset=0x06E000 length=8192"), 1u) << record;
}

TEST_F(ScsiTransfer, DoorOpenOnTheFirstReadyTestIsTolerated) {
    HostFolder folder("door");
    auto app = StartWithScanner(folder, std::string(kScanner) + "on tur times=1 -> check=02/04/80\n");
    Open(app, Kind5Image().WriteMot("scsi_kind5.mot"));
    TransferCompletes(app);
    const std::string record = Record(folder);
    EXPECT_EQ(CountOf(record, "TEST_UNIT_READY"), 1u) << record;
    ExpectStored(folder, 0, Kind5Image().Loaded());
}

TEST_F(ScsiTransfer, ImprinterImageGoesToTheBufferOfTheChosenImprinter) {
    const struct {
        const char* product;
        int choice;  // IDC_PRE or IDC_POST
        int bufferId;
    } cases[] = {
        {"JQ-Z4077 f", IDC_PRE, 3},
        {"JQ-Z4077 b", IDC_POST, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        HostFolder folder("kind6");
        auto app = StartWithScanner(folder, std::string("device = 0:0 type=0x06 vendor=\"MELOX\" product=\"") +
                                                c.product + "\"\ncommit_delay_ms = 100\n");
        Open(app, Kind6Image().WriteMot("scsi_kind6.mot"));
        ASSERT_TRUE(app.Enabled(c.choice));
        app.Click(c.choice);
        WaitUntil([&] { return app.Checked(c.choice); }, "the imprinter choice", app.ProcessId());

        TransferCompletes(app);
        ExpectStored(folder, c.bufferId, Kind6Image().Loaded());
        EXPECT_EQ(CountOf(Record(folder), "WRITE_BUFFER cdb=3B 05 0" + std::to_string(c.bufferId)), 16u);
    }
}

struct FailureCase {
    const char* name;
    std::optional<std::string> config;  // none: the manager is not ours
    const char* loadOrder;  // of WNASPI32.DLL
    const char* caption;
    const char* text;
    // Whether a second Transfer File then succeeds (the scanner's trouble was passing).
    bool secondCompletes;
};

TEST_F(ScsiTransfer, EveryFailureIsShownThenTheDialogIsUsableAgain) {
    const FailureCase cases[] = {
        {"becoming ready eleven times", std::string(kScanner) + "on tur times=1-11 -> check=02/04/01\n", "native",
         "Scanner Message", "Scanner is becoming ready.", true},
        {"image for another model", "device = 0:0 type=0x06 vendor=\"TORVANEX\" product=\"JQ-ZT96 nfb\"\n",
         "native", "DownLoad Message", "This file cannot use with the current scanner !", false},
        {"three failed passes", std::string(kScanner) + "on write_buffer offset=0x2000 times=1-3 -> check=0B/80/01\n",
         "native", "Scanner Message", "Image transfer error occured.", true},
        {"final request fails", std::string(kScanner) + "on commit times=1 -> check=04/0C/80\n", "native",
         "Scanner Message", "Microcode downloading and saveing was failed. \nPlease change board.", true},
        {"no scanner", "device = 0:3 type=0x00 vendor=\"Q.L.Z.  \" product=\"DISK\"\n", "native", "Scanner Error",
         "No Target Device !!", false},
        {"no ASPI manager at all", std::nullopt, "", "Source Message", "Load Library error !!", false},
        {"Wine's own ASPI manager", std::nullopt, "builtin", "Source Message",
         "ASPI for Windows is not initialized !!", false},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        HostFolder folder("failure");
        ScopedAspiLoadOrder loadOrder(c.loadOrder);
        auto app = StartWithScanner(folder, c.config);
        Open(app, Kind5Image().WriteMot("scsi_kind5.mot"));

        app.Click(IDC_TRANSFER_FILE);
        auto box = app.WaitMessageBox();
        EXPECT_EQ(box.caption, c.caption);
        EXPECT_EQ(box.text, c.text);
        EXPECT_FALSE(app.Enabled(IDC_CANCEL));  // the command waits for the box
        box.Ok();
        ExpectFailedAndUsable(app);
        EXPECT_TRUE(Stored(folder, 0) == std::nullopt) << "a failed transfer stored firmware";

        if (c.secondCompletes) {
            TransferCompletes(app);
            ExpectStored(folder, 0, Kind5Image().Loaded());
        }
    }
}

}  // namespace
}  // namespace fw::gui

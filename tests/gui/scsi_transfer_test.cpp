// Transfer File over SCSI as a person uses it, the simulated ASPI manager behind it (Windows, under Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "driver/aspi_override.h"
#include "driver/held_device.h"
#include "driver/host_files.h"
#include "driver/program.h"
#include "driver/sample_files.h"
#include "driver/text_count.h"
#include "res/resource.h"

namespace fw::gui {
namespace {

constexpr uint32_t kImageBytes = 0x70000;
constexpr uint32_t kBlock = 0x2000;
constexpr const char* kFailed = "Failed.";
constexpr const char* kCompleted = "Completed.";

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

std::string Record(const HostFolder& folder) { return ReadText(folder.File("scsi\\record.txt")); }

// What the scanner stored in buffer `id`, none when nothing was stored there.
std::optional<std::string> Stored(const HostFolder& folder, int id) {
    return ReadWhole(folder.File("scsi\\scsi_firmware_id" + std::to_string(id) + ".bin"));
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
    HostFolder folder("fw-scsi", "kind5", HostFolder::AtEnd::Remove);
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

// One program per scanner: a scanner a command-line run holds is busy for the
// dialog, and the dialog holds the scanner while it sends.
TEST_F(ScsiTransfer, AScannerAnotherProgramHoldsIsBusyAndTheDialogHoldsItWhileItSends) {
    HostFolder folder("fw-scsi", "held", HostFolder::AtEnd::Remove);
    auto app = StartWithScanner(folder, R"(device = 0:0 type=0x06 vendor="Q.L.Z.  " product="JQ-Z4077 nfb"
commit_delay_ms = 2500
)");
    Open(app, Kind5Image().WriteMot("scsi_kind5.mot"));
    {
        HeldDevice run("fwload scanner 0:0");
        app.Click(IDC_TRANSFER_FILE);
        auto box = app.WaitMessageBox();
        EXPECT_EQ(box.caption, "Source Message");
        EXPECT_EQ(box.text, "Scanner is busy.");
        box.Ok();
        ExpectFailedAndUsable(app);
        const std::string record = Record(folder);
        EXPECT_EQ(CountOf(record, "TEST_UNIT_READY"), 0u) << record;
        EXPECT_EQ(CountOf(record, "WRITE_BUFFER"), 0u) << record;
    }

    app.Click(IDC_TRANSFER_FILE);
    WaitUntil([&] { return IsCountdown(app.Text(IDC_RESULT), 16); }, "the countdown in the result line",
              app.ProcessId());
    EXPECT_TRUE(DeviceHeldElsewhere("fwload scanner 0:0")) << "the dialog does not hold the scanner it sends to";
    app.WaitText(IDC_RESULT, kCompleted);
    app.WaitCommandEnd();
    EXPECT_FALSE(DeviceHeldElsewhere("fwload scanner 0:0")) << "the dialog still holds the scanner after the transfer";
    ExpectStored(folder, 0, Kind5Image().Loaded());
}

TEST_F(ScsiTransfer, DoorOpenOnTheFirstReadyTestIsTolerated) {
    HostFolder folder("fw-scsi", "door", HostFolder::AtEnd::Remove);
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
        HostFolder folder("fw-scsi", "kind6", HostFolder::AtEnd::Remove);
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
        HostFolder folder("fw-scsi", "failure", HostFolder::AtEnd::Remove);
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

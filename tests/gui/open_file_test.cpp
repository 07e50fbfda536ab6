// Open File as a person uses it: loads, refusals, cancels, settings, the image dump, the choices (Windows, under Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "driver/host_files.h"
#include "driver/program.h"
#include "driver/sample_files.h"
#include "res/resource.h"

namespace fw::gui {
namespace {

// The last address of the range, 0x6FFFF, is where a kind-5 image keeps its sum byte, so that byte
// must stay blank in any image meant to load.
constexpr uint32_t kImageSize = 0x70000;
constexpr uint32_t kSmallRange = 0x20000;  // kinds other than 5 and 7 sum up to 0x1FFFF
constexpr const char* kOptionOn = "[Option]\r\nSW=ON\r\n";

using Image = std::vector<uint8_t>;

// Overwrites bytes in place with no terminator and no bounds check, so `at` plus the text length
// must stay within the image.
void Put(Image& image, uint32_t at, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) image[at + i] = static_cast<uint8_t>(text[i]);
}

// A blank image with a family signature, "UNIT = " and a 13-character unit
// text, a version, and some code after them so that every search reaches them.
Image FamilyImage(const std::string& signature, const std::string& unit) {
    // The 0xFF fill matters beyond looking blank: it leaves the sum position free, and a load is
    // refused when another value stands there.
    Image image(kImageSize, 0xFF);
    Put(image, 0x100, signature);
    // Seven characters of label and thirteen of unit text fill 0x110 to 0x123, clear of the
    // version at 0x130. A much longer unit would be overwritten by it.
    Put(image, 0x110, "UNIT = " + unit);
    Put(image, 0x130, "VERSION = 1.23");
    Put(image, 0x140, std::string(48, '\x5A'));
    return image;
}
Image Kind5() { return FamilyImage("JQ-Z4077", "MECHA-CONTROL"); }
// Four trailing spaces pad the nine letters to the 13 characters a unit text takes.
Image Kind3() { return FamilyImage("JQ-ZT962", "NUMBERING    "); }
// Shares its signature with kind 5, so only the unit text tells the two apart.
Image Kind6() { return FamilyImage("JQ-Z4077", "IMPRINTER-UNI"); }
Image Kind8() { return FamilyImage("JQ-Z8023", "POST-IMPRINTE"); }

// The result line of a load whose sum byte sits at end - 1, computed here
// from the image itself: the bytes up to end - 1 with the blank sum position.
std::string Completed(const Image& image, uint32_t end) {
    // The loop includes the sum position itself, counted as its blank 0xFF. Over a range that is a
    // multiple of 256, blank bytes act as -1 each and cancel out, leaving the sum of (byte + 1)
    // over the written bytes. For Kind5() that is 508 + 1405 + 885 + 4368 = 7166, or 0x1BFE, so
    // the text shows FE at 06FFFF.
    unsigned sum = 0;
    for (uint32_t at = 0; at < end; ++at) sum += image[at];
    char text[80];
    std::snprintf(text, sizeof text, "Completed.\nSUM VALUE = %02X hex\nADDRESS    = %06X hex", sum & 0xFF, end - 1);
    return text;
}

std::string FileOf(const std::string& name, const Image& image) {
    return WriteTempFile(name, S2Text(image, kImageSize));
}

// Where the program dumps the image: the same temporary name it asks for.
std::string DumpPath() {
    // With a nonzero number GetTempFileNameA only builds a name from the prefix and that number.
    // It creates no file and gives the same path on each call, so the test can look for a dump
    // without making one itself.
    char folder[MAX_PATH] = {};
    char name[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);
    GetTempFileNameA(folder, "fwl", 1, name);
    return name;
}

// Fits loads that raise no message box, because nothing here answers one. It does not check the
// outcome either, so callers compare the result line themselves.
void Open(Program& app, const std::string& path) {
    app.Click(IDC_OPEN_FILE);
    app.WaitFileDialog().Choose(path);
    app.WaitCommandEnd();
}

void ExpectEnabled(const Program& app, std::initializer_list<int> ids, bool enabled) {
    for (int id : ids) EXPECT_EQ(app.Enabled(id), enabled) << "control " << id;
}

// The same image is loaded with and without the SW=ON option, and only Write File differs between
// the two runs.
TEST(OpenFile, Kind5LoadsWithItsSumAndOffersScsiOnly) {
    const struct {
        std::optional<std::string> settings;
        bool writeFile;
    } cases[] = {{std::nullopt, false}, {kOptionOn, true}};
    const Image image = Kind5();
    const std::string path = FileOf("kind5.mot", image);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.value_or("(no settings file)"));
        // Each case needs its own program, started with the settings under test.
        auto app = Program::Start({.settings = c.settings});
        Open(app, path);
        EXPECT_EQ(app.Text(IDC_OPERATION), "Open File : ");
        EXPECT_EQ(app.Text(IDC_RESULT), Completed(image, kImageSize));
        EXPECT_EQ(app.Text(IDC_FILE_NAME), "kind5.mot");
        ExpectEnabled(app, {IDC_OPEN_FILE, IDC_TRANSFER_FILE, IDC_ABOUT, IDC_CANCEL, IDC_TRANSFER_MODE, IDC_USE_SCSI},
                      true);
        ExpectEnabled(app, {IDC_USE_SERIAL, IDC_PORT_LIST, IDC_IMPRINTER, IDC_PRE, IDC_POST}, false);
        EXPECT_EQ(app.Enabled(IDC_WRITE_FILE), c.writeFile);
        EXPECT_TRUE(app.Checked(IDC_USE_SCSI));
    }
}

TEST(OpenFile, CancelKeepsNothingBeforeALoadAndTheEarlierImageAfterOne) {
    auto app = Program::Start();
    app.Click(IDC_OPEN_FILE);
    app.WaitFileDialog().Cancel();
    app.WaitCommandEnd();
    EXPECT_EQ(app.Text(IDC_RESULT), "Canceled.");
    EXPECT_EQ(app.Text(IDC_FILE_NAME), "");
    EXPECT_FALSE(app.Enabled(IDC_TRANSFER_FILE));

    const Image image = Kind3();
    Open(app, FileOf("kind3.mot", image));
    // An ASSERT, because the checks after the second cancel mean nothing unless this image really
    // loaded.
    ASSERT_EQ(app.Text(IDC_RESULT), Completed(image, kSmallRange));

    app.Click(IDC_OPEN_FILE);
    app.WaitFileDialog().Cancel();
    app.WaitCommandEnd();
    EXPECT_EQ(app.Text(IDC_OPERATION), "Open File : ");
    EXPECT_EQ(app.Text(IDC_RESULT), "Canceled.");
    // The name comes from the earlier load, although the result line now reports the cancel.
    EXPECT_EQ(app.Text(IDC_FILE_NAME), "kind3.mot");
    // The kind-3 image still stands, with everything it offers.
    ExpectEnabled(app, {IDC_TRANSFER_FILE, IDC_TRANSFER_MODE, IDC_USE_SCSI, IDC_USE_SERIAL}, true);
    EXPECT_FALSE(app.Enabled(IDC_WRITE_FILE));
}

TEST(OpenFile, ALongFileNameStandsWholeButComesBackCutAfterACancel) {
    const std::string name = "a_firmware_file_with_a_long_name_for_kind5.mot";
    // Guards the test's premise: a name of 31 characters or fewer would pass the cut check below
    // without any cut. This one has 46.
    ASSERT_GT(name.size(), 31u);
    auto app = Program::Start();
    Open(app, FileOf(name, Kind5()));
    EXPECT_EQ(app.Text(IDC_FILE_NAME), name);

    app.Click(IDC_OPEN_FILE);
    app.WaitFileDialog().Cancel();
    app.WaitCommandEnd();
    EXPECT_EQ(app.Text(IDC_RESULT), "Canceled.");
    // The first 31 characters are "a_firmware_file_with_a_long_nam"; the extension is lost along
    // with the rest.
    EXPECT_EQ(app.Text(IDC_FILE_NAME), name.substr(0, 31));
    EXPECT_TRUE(app.Enabled(IDC_TRANSFER_FILE));
}

TEST(OpenFile, EveryRefusedFileShowsItsReasonFailsAndLeavesTheSettingsAlone) {
    Image sumTaken = Kind5();
    // Any image byte other than 0xFF at the sum position makes the load stop with the SumCalc
    // message.
    sumTaken[0x6FFFF] = 0x00;
    Image unknown = Kind5();
    // Only the last digit changes. The unit text stays valid, which shows that it is not enough
    // without a known signature.
    Put(unknown, 0x100, "JQ-Z4076");  // no family signature anywhere
    // Each content spoils one thing in an otherwise loadable file. The added S0 and S5 records
    // carry correct checksums (03 + 00 + 01 + FB = FF), so the S5 line is refused for its type and
    // the other for its lower-case letter.
    const struct {
        const char* name;
        std::string content;
        const char* caption;  // none: the load fails without a message
        const char* text;
    } cases[] = {
        {"bare_lf.mot", S2Text(Kind5(), kImageSize, "\n"), "LineRead Error", "Length Code is bad value!"},
        {"s5.mot", "S0030000FC\r\nS5030001FB\r\n" + S2Text(Kind5(), kImageSize), "LineRead Error",
         "Address Type Code is bad value!"},
        {"lower_s.mot", "s0030000FC\r\n" + S2Text(Kind5(), kImageSize), "LineRead Error", "First Char is not 'S'!"},
        {"sum_taken.mot", S2Text(sumTaken, kImageSize), "SumCalc Error", "Valid code exists in SUM address !!"},
        {"empty.mot", "", "File_Open Error", "Short of Memory!!"},
        {"unknown.mot", S2Text(unknown, kImageSize), nullptr, nullptr},
    };
    const std::string settings = "[Open File]\r\nDirectory=C:\\FW\r\nFile Name=UNIT.MOT\r\n";
    // One program takes all the cases in turn, so each refusal must also leave it able to open the
    // next file.
    auto app = Program::Start({.settings = settings});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteTempFile(c.name, c.content);
        // The steps of Open() are spelled out because a message box may have to be answered before
        // the command can end.
        app.Click(IDC_OPEN_FILE);
        app.WaitFileDialog().Choose(path);
        if (c.caption) {
            auto box = app.WaitMessageBox();
            EXPECT_EQ(box.caption, c.caption);
            EXPECT_EQ(box.text, c.text);
            box.Ok();
        }
        app.WaitCommandEnd();
        EXPECT_EQ(app.Text(IDC_OPERATION), "Open File : ");
        EXPECT_EQ(app.Text(IDC_RESULT), "Failed.");
        // The refused file's name is shown even though nothing was loaded from it.
        EXPECT_EQ(app.Text(IDC_FILE_NAME), c.name);
        ExpectEnabled(app, {IDC_WRITE_FILE, IDC_TRANSFER_FILE, IDC_USE_SCSI, IDC_USE_SERIAL}, false);
        EXPECT_EQ(ReadSettingsFile(), settings);
    }
}

TEST(OpenFile, ASuccessfulLoadRecordsTheFileAndTheNextOpenProposesIt) {
    auto app = Program::Start();
    Open(app, FileOf("Recorded.MOT", Kind5()));
    ASSERT_EQ(app.Text(IDC_RESULT).substr(0, 10), "Completed.");

    const std::optional<std::string> settings = ReadSettingsFile();
    // Must stop the test here when there is no file, since the lines below dereference the
    // optional.
    ASSERT_TRUE(settings);
    EXPECT_NE(settings->find("[Inifile]\r\nName=ZTFWLD.INI\r\n"), std::string::npos) << *settings;
    // Searching for the section as one string also checks that both keys follow the header
    // directly, in this order.
    EXPECT_NE(settings->find("[Open File]\r\nDirectory=" + TempFolder() + "\r\nFile Name=Recorded.MOT\r\n"),
              std::string::npos)
        << *settings;
    EXPECT_EQ(settings->find("[Write File]"), std::string::npos) << *settings;

    // The same program is still running, so this covers the proposal within one session, not after
    // a restart.
    app.Click(IDC_OPEN_FILE);
    auto again = app.WaitFileDialog();
    EXPECT_EQ(again.FileName(), "Recorded.MOT");
    again.Cancel();
    app.WaitCommandEnd();
}

TEST(OpenFile, TempOnDumpsTheImageAsDecodedBeforeItsSumByte) {
    Image unknown = Kind5();
    Put(unknown, 0x100, "JQ-Z4076");
    // The option is matched by exact case: "on" and "On" leave no dump, though the load itself
    // succeeds.
    const struct {
        const char* temp;
        Image image;
        const char* result;
        bool dumped;
    } cases[] = {
        {"ON", Kind5(), "Completed.", true},
        {"ON", unknown, "Failed.", true},  // identification comes after the dump
        {"on", Kind5(), "Completed.", false},
        {"On", Kind5(), "Completed.", false},
    };
    const std::string dump = DumpPath();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("Temp=") + c.temp + " " + c.result);
        // The dump path is the same for each case, so a file left by the previous one would pass
        // for a new dump.
        DeleteFileA(dump.c_str());
        auto app = Program::Start({.settings = std::string("[Option]\r\nTemp=") + c.temp + "\r\n"});
        Open(app, FileOf("dumped.mot", c.image));
        // Compares only as many characters as the expected word has, since a completed load goes
        // on with the sum and address.
        EXPECT_EQ(app.Text(IDC_RESULT).substr(0, std::string(c.result).size()), c.result);
        const std::optional<std::string> content = ReadWhole(dump);
        ASSERT_EQ(content.has_value(), c.dumped) << dump;
        if (!content) continue;
        ASSERT_EQ(content->size(), kImageSize);
        EXPECT_EQ(static_cast<uint8_t>((*content)[kImageSize - 1]), 0xFF) << "the sum byte is placed after the dump";
        // The file content is held as char, which may be signed, so without the cast a 0xFF byte
        // could read as -1 and never equal 255.
        EXPECT_TRUE(std::equal(c.image.begin(), c.image.end(), content->begin(),
                               [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
    }
    DeleteFileA(dump.c_str());
}

TEST(OpenFile, EachKindOffersItsChoicesAndALaterKindTakesThemBack) {
    auto app = Program::Start();
    Open(app, FileOf("kind3.mot", Kind3()));
    ExpectEnabled(app, {IDC_USE_SCSI, IDC_USE_SERIAL}, true);
    // The port list follows the selected link, not the image: it stays off while SCSI is chosen
    // and comes on with serial below.
    EXPECT_FALSE(app.Enabled(IDC_PORT_LIST));
    app.Click(IDC_USE_SERIAL);
    Program::Settle();
    EXPECT_TRUE(app.Checked(IDC_USE_SERIAL));
    EXPECT_FALSE(app.Checked(IDC_USE_SCSI));
    EXPECT_TRUE(app.Enabled(IDC_PORT_LIST));

    // A kind-5 image offers no serial link, so the choice goes back to SCSI.
    Open(app, FileOf("kind5.mot", Kind5()));
    EXPECT_TRUE(app.Checked(IDC_USE_SCSI));
    EXPECT_FALSE(app.Checked(IDC_USE_SERIAL));
    ExpectEnabled(app, {IDC_USE_SERIAL, IDC_PORT_LIST}, false);
    ExpectEnabled(app, {IDC_IMPRINTER, IDC_PRE, IDC_POST}, false);

    Open(app, FileOf("kind6.mot", Kind6()));
    ASSERT_EQ(app.Text(IDC_RESULT), Completed(Kind6(), kSmallRange));
    ExpectEnabled(app, {IDC_IMPRINTER, IDC_PRE, IDC_POST}, true);
    // The Post choice made here must survive the next two loads: kind 8 offers it again, and kind
    // 5 disables the controls without clearing it.
    app.Click(IDC_POST);
    Program::Settle();
    EXPECT_TRUE(app.Checked(IDC_POST));
    EXPECT_FALSE(app.Checked(IDC_PRE));

    Open(app, FileOf("kind8.mot", Kind8()));
    ASSERT_EQ(app.Text(IDC_RESULT), Completed(Kind8(), kSmallRange));
    ExpectEnabled(app, {IDC_IMPRINTER, IDC_PRE, IDC_POST}, true);
    EXPECT_TRUE(app.Checked(IDC_POST));

    Open(app, FileOf("kind5.mot", Kind5()));
    ExpectEnabled(app, {IDC_IMPRINTER, IDC_PRE, IDC_POST}, false);
    EXPECT_TRUE(app.Checked(IDC_POST));
    EXPECT_FALSE(app.Checked(IDC_PRE));
}

// A full image of code, as large as a firmware file gets: every one of the
// 0x70000 addresses written, about 29,000 lines.
Image FullKind5() {
    Image image(kImageSize);
    // Because 7 is odd, any 256 consecutive addresses take each byte value once, so 0xFF also
    // occurs inside the code, first at 0x24 (36 * 7 + 3 = 255).
    for (uint32_t at = 0; at < kImageSize; ++at) image[at] = static_cast<uint8_t>(at * 7 + 3);
    Put(image, 0x1000, "JQ-Z4077");
    Put(image, 0x1100, "UNIT = MECHA-CONTROL");
    Put(image, 0x1200, "VERSION = 9.99");
    // The pattern would leave 0xFC here, and the load would be refused because the sum position
    // was taken.
    image[kImageSize - 1] = 0xFF;
    return image;
}

TEST(OpenFile, AFullImageLoadsAndTheTimeItTakesIsShown) {
    const Image image = FullKind5();
    const std::string text = S2Text(image, kImageSize);
    const std::string path = WriteTempFile("full_kind5.mot", text);
    auto app = Program::Start();
    app.Click(IDC_OPEN_FILE);
    auto dialog = app.WaitFileDialog();
    // The clock starts after the dialog is up and just before the choice, so program start and
    // dialog opening are not counted.
    const auto start = std::chrono::steady_clock::now();
    dialog.Choose(path);
    app.WaitText(IDC_RESULT, Completed(image, kImageSize), 120000);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Comes after the elapsed time is taken, so the wait for the command to end does not lengthen
    // the figure.
    app.WaitCommandEnd();
    const auto lines = std::count(text.begin(), text.end(), '\n');
    std::printf("[ timing ] Open File of %zu bytes (%lld lines): %lld ms from Choose() to \"Completed.\"\n",
                text.size(), static_cast<long long>(lines), static_cast<long long>(ms));
    // Stores the time in the test report. No limit is asserted on it; only the wait for the result
    // can fail a slow load.
    RecordProperty("open_file_ms", static_cast<int>(ms));
}

// `make screenshots` runs the tests named *Screenshot* with FW_SCREENSHOT_DIR set.
TEST(OpenFileScreenshot, AfterAKind6Load) {
    // SW=ON is the setting that made Write File available in the kind-5 test.
    auto app = Program::Start({.settings = kOptionOn});
    const Image image = Kind6();
    Open(app, FileOf("kind6_imprinter.mot", image));
    EXPECT_EQ(app.Text(IDC_RESULT), Completed(image, kSmallRange));
    app.Screenshot("open_file_kind6_loaded");
}

}  // namespace
}  // namespace fw::gui

// Open File and Write File on real files: settings, messages, the dump, the sum by
// file name, replacing a file only when all was written, and the round trip.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/string_table.h"
#include "image/file_io.h"
#include "image/file_settings.h"
#include "image/load_firmware.h"
#include "image/sum_file.h"
#include "support/recording_host.h"
#include "support/recording_settings.h"
#include "support/sample_images.h"
#include "support/srec_text.h"
#include "support/test_files.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

using test::DataLine;
using test::RecordingHost;
using test::RecordingSettings;
using test::ShownWarning;
using test::TextRecords;
using test::kEndLine;
using test::kHeaderLine;
using test::ReadAll;
using test::WriteAll;

// Bounds the search at the size of the field, so a name that fills all 16 bytes without a
// terminating zero still comes out whole and nothing behind the field is read.
std::string ImageName(const char (&field)[16]) { return std::string(field, strnlen(field, sizeof field)); }

// A kind-5 image (sum byte at 0x6FFFF) with `sumLine` before its end record.
std::string Kind5With(const std::string& sumLine) { return test::Kind5Text("1.23", 64, sumLine); }

// A kind-2 image: family 2, some other unit, sum byte at 0x1FFFF.
std::string Kind2Text() {
    // The identification text sits at 0x100, and 64 data records follow from 0x1000 to 0x13FF.
    // Each record repeats the low byte of its address divided by 16: 0x1000 gives 0x00, 0x1010
    // gives 0x01 and 0x13F0 gives 0x3F, so a record put at the wrong address changes the image.
    std::string text = TextRecords(0x100, "JQ-ZT962 UNIT = SCSI-CONTROL VERSION = 0.91 ");
    for (uint32_t a = 0x1000; a < 0x1400; a += 16) text += DataLine(2, a, std::vector<uint8_t>(16, static_cast<uint8_t>(a >> 4)));
    return text + kEndLine;
}

// The state that each test of this fixture starts from: an empty folder, a default image, and a
// host and settings that record what the code under test does to them. The records add up over all
// loads and saves of one test, so a test that looks at a single call clears them first or counts
// on the earlier calls adding nothing.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = test::FreshTestFolder("fw_image_test_");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Loads into the shared image, so a second call meets what the first one left there. The
    // callback keeps the name the loader passes for display. The result is 1 for success and 0 for
    // failure.
    int Load(const fs::path& path) {
        return LoadFirmwareFile(image, host, settings, path.string(),
                                [this](const std::string& name) { shownName = name; });
    }

    fs::path dir;
    FirmwareImage image;
    RecordingHost host;
    RecordingSettings settings;
    std::string shownName;
};

TEST_F(FileTest, MotFileLoadsWithComputedSumAndRecordsTheFile) {
    const fs::path path = dir / "UNIT.MOT";  // capitals count as .mot
    WriteAll(path, test::Kind5Text());
    ASSERT_EQ(Load(path), 1);
    EXPECT_EQ(image.loaded, LoadState::Loaded);
    EXPECT_EQ(image.kind, 5);
    EXPECT_EQ(image.sumAddress, 0x6FFFFu);
    // Adds up the whole image, the sum byte included; the check below takes that byte out again.
    uint32_t sum = 0;
    for (uint32_t a = 0; a < kImageSize; ++a) sum += image.bytes[a];
    EXPECT_EQ(image.sumValue, image.bytes[0x6FFFF]);
    // The sum byte is the low byte of the sum of all other bytes with 0xFF counted in its own
    // place. If the others add up to 0x1234, then 0x1234 + 0xFF = 0x1333 and the byte is 0x33.
    EXPECT_EQ(static_cast<uint8_t>(sum - image.sumValue + 0xFF), image.sumValue);
    EXPECT_EQ(shownName, "UNIT.MOT");
    // The order counts as well: the ini name is written first, then the folder, then the file
    // name.
    EXPECT_EQ(settings.writes, (std::vector<std::string>{"Inifile/Name", "Open File/Directory", "Open File/File Name"}));
    EXPECT_EQ((settings.values[{"Inifile", "Name"}]), "ZTFWLD.INI");
    EXPECT_EQ((settings.values[{"Open File", "Directory"}]), dir.string());
    EXPECT_EQ((settings.values[{"Open File", "File Name"}]), "UNIT.MOT");
    EXPECT_TRUE(host.warnings.empty());
    // One busy state for the load and one matching restore; a load that returned without restoring
    // would leave these two counts unequal.
    EXPECT_EQ(host.busy, 1);
    EXPECT_EQ(host.restored, 1);
    EXPECT_EQ(host.progress.back(), 100);
}

TEST_F(FileTest, SumByNameComputedForAnyNameButDotSum) {
    // Puts 0x5A at the sum position. Only the .sum names get this line, because in a .mot file a
    // data byte there makes the load fail.
    const std::string sumLine = DataLine(2, 0x6FFFF, {0x5A});
    // All five loads go into the same image, so a sum left from the load before would show up
    // here. The last name has no ending at all and is treated like the others that do not end in
    // .sum.
    for (const char* name : {"a.sum", "b.SUM", "c.mot", "d.s28", "e"}) {
        WriteAll(dir / name, Kind5With(HasEnding(name, ".sum") ? sumLine : ""));
        ASSERT_EQ(Load(dir / name), 1) << name;
        if (HasEnding(name, ".sum"))
            EXPECT_EQ(image.sumValue, 0x5A) << name;  // taken as the file holds it
        else
            EXPECT_EQ(image.sumValue, image.bytes[0x6FFFF]) << name;
        EXPECT_EQ(image.sumAddress, 0x6FFFFu) << name;
    }
}

TEST_F(FileTest, CodeAtTheSumPositionOfAMotFileFails) {
    // The value is 0x00, not the 0xFF which the dump test finds at this position when no record
    // fills it.
    WriteAll(dir / "x.mot", Kind5With(DataLine(2, 0x6FFFF, {0x00})));
    EXPECT_EQ(Load(dir / "x.mot"), 0);
    EXPECT_EQ(image.loaded, LoadState::Failed);
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_EQ(host.warnings[0].caption, "SumCalc Error");
    // The settings remember a file only after a load that succeeded.
    EXPECT_TRUE(settings.writes.empty());
}

// One bad file and what the load has to leave behind. The name also becomes part of the test's
// name, so it has to be unique and made of letters, digits and underscores.
struct FailCase {
    const char* name;
    std::string text;  // empty with `create` false: no file at all
    bool create;
    std::string warning;  // "" for a failure shown nowhere
    std::string caption;
    // Only true is checked. With false the test says nothing about the bytes, so the loader may
    // have changed them or not.
    bool keepsPrevious;  // the earlier image's bytes stay in memory
};

// Built on FileTest, so each case gets its own folder, image and recorders as well as the Load
// helper.
class LoadFailureTest : public FileTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(LoadFailureTest, EndsWithItsMessageAndLoadedZero) {
    const FailCase& c = GetParam();
    // An earlier good load.
    WriteAll(dir / "good.mot", test::Kind5Text());
    ASSERT_EQ(Load(dir / "good.mot"), 1);
    // A copy, since the failing load works on the same image object.
    const std::vector<uint8_t> previous = image.bytes;
    // Without clearing these two, the entries of the good load would hide whether the bad load
    // wrote settings or showed a name. The warnings are not cleared: the counts below also show
    // that the good load gave none.
    settings.writes.clear();
    shownName.clear();

    const fs::path path = dir / "bad.mot";
    if (c.create) WriteAll(path, c.text);
    // Read back from the disk and not taken from the case text, so that the later comparison is
    // between two readings of the same file.
    const std::string onDisk = c.create ? ReadAll(path) : "";

    EXPECT_EQ(Load(path), 0);
    EXPECT_EQ(image.loaded, LoadState::Failed);
    if (c.warning.empty()) {
        EXPECT_TRUE(host.warnings.empty());
    } else {
        ASSERT_EQ(host.warnings.size(), 1u);
        EXPECT_EQ(host.warnings[0].text, c.warning);
        EXPECT_EQ(host.warnings[0].caption, c.caption);
    }
    if (c.keepsPrevious) {
        EXPECT_EQ(image.bytes, previous);
    }
    EXPECT_TRUE(settings.writes.empty());
    // Compared with each other and not with a number, because the good load has counted here too.
    EXPECT_EQ(host.busy, host.restored);
    // The name is shown as soon as the file could be opened, even if its content is refused later.
    // A missing file shows none.
    EXPECT_EQ(shownName, c.create ? "bad.mot" : "");
    if (c.create) {
        EXPECT_EQ(ReadAll(path), onDisk);  // Open File never changes the file
    }
}

// Only the missing file has to leave the previous image in place. The case with a bare LF is an
// end record without the CR the line reader needs, so it fails on its length and not for want of
// an end record. The unrecognised file has well-formed lines, but its three bytes identify no
// image: the load returns 0 without a warning.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadFailureTest,
    ::testing::Values(
        FailCase{"missing", "", false, "File Open failed!!", "File_Open Error", true},
        FailCase{"empty", "", true, "Short of Memory!!", "File_Open Error", false},
        FailCase{"bare_lf", "S9030000FC\n", true, "Length Code is bad value!", "LineRead Error", false},
        FailCase{"no_end_record", TextRecords(0, "JQ-ZT31 "), true, StringText(87), "LineRead Error", false},
        FailCase{"unrecognised", DataLine(2, 0, {1, 2, 3}) + kEndLine, true, "", "", false}),
    [](const ::testing::TestParamInfo<FailCase>& p) { return std::string(p.param.name); });

// What one load left behind, to set the two ways of reading a file side by side.
struct LoadResult {
    int result = 0;
    FirmwareImage image;
    std::vector<ShownWarning> warnings;
    // Filled through the loader's reason argument, so it can be compared even where no warning is
    // shown.
    std::string reason;
    std::vector<std::string> settingsWritten;
    std::string seen;  // the bytes the streamed reading showed, in order
};

// Uses a new image, host and settings for every call, unlike FileTest::Load, so that neither
// reading can profit from what the other left.
LoadResult LoadWith(const fs::path& path, FileReading reading) {
    LoadResult r;
    RecordingHost host;
    RecordingSettings settings;
    // Appends each piece in the order it arrives; a piece lost, doubled or out of order makes the
    // text differ from the file.
    const SeeBytes seen = [&r](const uint8_t* bytes, size_t size) { r.seen.append(bytes, bytes + size); };
    r.result = LoadFirmwareFile(r.image, host, settings, path.string(), {}, &r.reason, reading, nullptr, nullptr,
                                reading == FileReading::Streamed ? seen : SeeBytes());
    r.warnings = host.warnings;
    r.settingsWritten = settings.writes;
    return r;
}

TEST_F(FileTest, StreamedLoadMatchesTheWholeFileLoad) {
    // Several of the command line's buffers long, with its end record far in.
    std::string big = test::Kind5Text();
    // Takes the end record off, so that more data lines can follow; the cases below add it again
    // where they need it.
    big.resize(big.size() - std::string(kEndLine).size());
    // The loop ends on the length of the text, not on the address. A line with 16 bytes has 46
    // characters, so 0x30000 characters need at most 4275 lines, which reach no further than
    // 0x60B30 and stay clear of the sum byte at 0x6FFFF.
    for (uint32_t a = 0x50000; big.size() < 0x30000; a += 16) big += DataLine(2, a, std::vector<uint8_t>(16, 7));
    // Both outcomes are in the list: loads that succeed, and loads that fail at the start, far
    // into the file, at its end, or only when the sum is placed. The S5 line is refused for its
    // type after all the data has been read.
    const struct {
        const char* name;
        std::string text;
    } files[] = {
        {"kind5.mot", test::Kind5Text()},
        {"kind2.mot", Kind2Text()},
        {"big.mot", big + kEndLine},
        {"big_bad_line_late.mot", big + "S5030001FB\r\n" + kEndLine},
        {"big_no_end_record.mot", big},
        {"carried.sum", Kind5With(DataLine(2, 0x6FFFF, {0x5A}))},
        {"code_at_sum.mot", Kind5With(DataLine(2, 0x6FFFF, {0x00}))},
        {"unrecognised.mot", DataLine(2, 0, {1, 2, 3}) + kEndLine},
        {"empty.mot", ""},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        WriteAll(dir / file.name, file.text);
        // The whole-file result is the reference. Nothing here says whether a file should load,
        // only that both readings agree on it.
        const LoadResult whole = LoadWith(dir / file.name, FileReading::WholeFile);
        const LoadResult streamed = LoadWith(dir / file.name, FileReading::Streamed);
        EXPECT_EQ(streamed.result, whole.result);
        // Every byte, also behind a refused line or with no end record: what info hashes.
        EXPECT_EQ(streamed.seen, file.text);
        EXPECT_EQ(streamed.image.loaded, whole.image.loaded);
        EXPECT_EQ(streamed.image.kind, whole.image.kind);
        EXPECT_EQ(streamed.image.targetUnit, whole.image.targetUnit);
        EXPECT_EQ(streamed.image.sumAddress, whole.image.sumAddress);
        EXPECT_EQ(streamed.image.sumValue, whole.image.sumValue);
        EXPECT_EQ(streamed.image.lowestAddress, whole.image.lowestAddress);
        EXPECT_EQ(streamed.image.highestAddress, whole.image.highestAddress);
        // Compared as text up to the first zero, so leftover bytes behind the terminator do not
        // count as a difference.
        EXPECT_EQ(ImageName(streamed.image.scannerName), ImageName(whole.image.scannerName));
        EXPECT_EQ(ImageName(streamed.image.unitName), ImageName(whole.image.unitName));
        EXPECT_EQ(ImageName(streamed.image.fileVersion), ImageName(whole.image.fileVersion));
        EXPECT_TRUE(streamed.image.bytes == whole.image.bytes);
        // Has to stop the test when the sizes differ, since the loop below uses one index for both
        // lists.
        ASSERT_EQ(streamed.warnings.size(), whole.warnings.size());
        for (size_t i = 0; i < whole.warnings.size(); ++i) {
            EXPECT_EQ(streamed.warnings[i].text, whole.warnings[i].text);
            EXPECT_EQ(streamed.warnings[i].caption, whole.warnings[i].caption);
        }
        EXPECT_EQ(streamed.reason, whole.reason);
        EXPECT_EQ(streamed.settingsWritten, whole.settingsWritten);
    }
}

TEST_F(FileTest, BigFileReadInPiecesWithProgressTo60) {
    std::string text = test::Kind5Text();
    text.resize(text.size() - std::string(kEndLine).size());
    // The same growth by text length as in the comparison test. At most 2850 lines are needed for
    // 0x20000 characters, so the addresses end by 0x5B220, below the sum byte.
    for (uint32_t a = 0x50000; text.size() < 0x20000; a += 16) text += DataLine(2, a, std::vector<uint8_t>(16, 7));
    text += kEndLine;
    WriteAll(dir / "big.mot", text);
    ASSERT_EQ(Load(dir / "big.mot"), 1);
    // Read progress comes first, every value below 60 at most, then 60 exactly once the file is in.
    const auto sixty = std::find(host.progress.begin(), host.progress.end(), 60);
    ASSERT_NE(sixty, host.progress.end());
    // At least three reports before 60 show that the file came in several pieces and not in one.
    EXPECT_GE(sixty - host.progress.begin(), 3);
    // Equal neighbours are allowed, but progress may not go back.
    EXPECT_TRUE(std::is_sorted(host.progress.begin(), host.progress.end()));
    EXPECT_EQ(host.progress.back(), 100);
}

TEST_F(FileTest, TempDumpOnlyForExactlyOn) {
    const fs::path dump = TempDumpPath();
    WriteAll(dir / "u.mot", test::Kind5Text());
    for (const char* value : {"on", "On", "OFF"}) {
        // The dump has one fixed path for all loads, so a file left by an earlier run would look
        // like a dump made by this one.
        fs::remove(dump);
        settings.values[{"Option", "Temp"}] = value;
        ASSERT_EQ(Load(dir / "u.mot"), 1);
        EXPECT_FALSE(fs::exists(dump)) << value;
    }
    settings.values[{"Option", "Temp"}] = "ON";
    ASSERT_EQ(Load(dir / "u.mot"), 1);
    const std::string raw = ReadAll(dump);
    ASSERT_EQ(raw.size(), kImageSize);
    // The dump is the plain image, with the offset in the file equal to the address, so the text
    // loaded at 0x100 is found at offset 0x100.
    EXPECT_EQ(raw.substr(0x100, 8), "JQ-Z4077");
    EXPECT_EQ(static_cast<uint8_t>(raw[0x6FFFF]), 0xFF);  // taken before the sum byte was placed
    // The computed byte would be 0xFF only if all other bytes added up to a multiple of 256. This
    // image does not, so the two checks together tell the dump from the finished image.
    EXPECT_NE(image.bytes[0x6FFFF], 0xFF);
    fs::remove(dump);
}

TEST_F(FileTest, RoundTripThroughASumFile) {
    WriteAll(dir / "unit.mot", Kind2Text());
    ASSERT_EQ(Load(dir / "unit.mot"), 1);
    ASSERT_EQ(image.kind, 2);
    // A full copy, needed because the second load writes into the same image.
    const FirmwareImage original = image;

    const fs::path saved = dir / "unit.sum";
    ASSERT_EQ(SaveSumFile(image, host, settings, saved.string()), 1);
    EXPECT_EQ(image.bytes, original.bytes);  // only read
    EXPECT_EQ((settings.values[{"Write File", "File Name"}]), "unit.sum");
    EXPECT_EQ((settings.values[{"Write File", "Directory"}]), dir.string());
    const std::string text = ReadAll(saved);
    // The last 15 characters: 12 for the S8 end record, CR and LF, and one 0x1A. The load below
    // shows that this extra byte behind the end record is accepted.
    EXPECT_EQ(text.substr(text.size() - 15), "S804000000FB\r\n\x1A");

    ASSERT_EQ(Load(saved), 1);
    // The saved file ends in .sum, so this value comes out of the file and is not computed again.
    EXPECT_EQ(image.sumValue, original.sumValue);
    // Compares up to 0x1FFFF, which includes the sum byte of a kind-2 image, and leaves the bytes
    // above it out.
    EXPECT_EQ(std::vector<uint8_t>(image.bytes.begin(), image.bytes.begin() + 0x20000),
              std::vector<uint8_t>(original.bytes.begin(), original.bytes.begin() + 0x20000));
}

TEST_F(FileTest, FailedSaveKeepsTheOldFileAndWritesNoSettings) {
    WriteAll(dir / "unit.mot", Kind2Text());
    ASSERT_EQ(Load(dir / "unit.mot"), 1);
    settings.writes.clear();

    // The target is a folder: the new file cannot take its place.
    fs::create_directories(dir / "taken.sum" / "inside");
    EXPECT_EQ(SaveSumFile(image, host, settings, (dir / "taken.sum").string()), 0);
    // The folder does not exist: nothing can be created.
    EXPECT_EQ(SaveSumFile(image, host, settings, (dir / "none" / "x.sum").string()), 0);

    // One warning for each failed save; the load before them gave none.
    ASSERT_EQ(host.warnings.size(), 2u);
    for (const ShownWarning& w : host.warnings) {
        EXPECT_EQ(w.text, "File write failed!!");
        EXPECT_EQ(w.caption, "File_Write Error");
    }
    EXPECT_TRUE(settings.writes.empty());
    EXPECT_TRUE(fs::is_directory(dir / "taken.sum" / "inside"));
    // No temporary file is left behind.
    std::vector<std::string> names;
    // The order of a directory listing is unspecified, hence the sort before comparing. The list
    // also shows that the missing folder "none" was not created.
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"taken.sum", "unit.mot"}));
    EXPECT_EQ(host.busy, host.restored);
}

TEST_F(FileTest, SaveReplacesAnExistingFile) {
    WriteAll(dir / "unit.mot", Kind2Text());
    ASSERT_EQ(Load(dir / "unit.mot"), 1);
    WriteAll(dir / "old.sum", std::string(100000, 'x'));
    ASSERT_EQ(SaveSumFile(image, host, settings, (dir / "old.sum").string()), 1);
    // The old content began with x. S214 is an S2 record with count 0x14, that is 20 bytes: 3 for
    // the address, 16 of data and 1 checksum.
    EXPECT_EQ(ReadAll(dir / "old.sum").substr(0, 4), "S214");
}

TEST_F(FileTest, SaveRefusesAnImageThatIsNotLoaded) {
    // Never went through a load, so its state is still the default one. The save has to refuse it
    // before it creates a file.
    FirmwareImage empty;
    EXPECT_EQ(SaveSumFile(empty, host, settings, (dir / "x.sum").string()), 0);
    EXPECT_FALSE(fs::exists(dir / "x.sum"));
    ASSERT_EQ(host.warnings.size(), 1u);
}

}  // namespace
}  // namespace fw

// Write File as a person uses it: saving the loaded image as a .sum file and opening it again (Windows, under Wine).
#include <gtest/gtest.h>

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

constexpr uint32_t kSumRange = 0x20000;  // a kind-2 image's sum byte sits at 0x1FFFF

// A kind-2 image's bytes from address 0; everything above them is blank.
std::vector<uint8_t> Kind2Bytes() {
    std::string text = std::string(16, '\x11') + "JQ-ZT962        UNIT = SCSI-CONTROL " + std::string(12, '\x22') +
                       "VERSION = 0.91" + std::string(50, '\x33');
    return {text.begin(), text.end()};
}

// The result line after loading Kind2Bytes: the sum of the bytes up to
// 0x1FFFF, every address the file leaves out counting as 0xFF.
std::string Kind2Completed() {
    const std::vector<uint8_t> bytes = Kind2Bytes();
    unsigned sum = 0xFF * (kSumRange - static_cast<unsigned>(bytes.size()));
    for (uint8_t b : bytes) sum += b;
    char text[80];
    std::snprintf(text, sizeof text, "Completed.\nSUM VALUE = %02X hex\nADDRESS    = 01FFFF hex", sum & 0xFF);
    return text;
}

void Open(Program& app, const std::string& path) {
    app.Click(IDC_OPEN_FILE);
    app.WaitFileDialog().Choose(path);
    app.WaitCommandEnd();
}

void ExpectLoadedCommandsEnabled(const Program& app) {
    for (int id : {IDC_OPEN_FILE, IDC_WRITE_FILE, IDC_TRANSFER_FILE, IDC_ABOUT, IDC_CANCEL, IDC_USE_SCSI})
        EXPECT_TRUE(app.Enabled(id)) << "control " << id;
}

TEST(WriteFile, ASavedSumFileOpensAgainWithTheSameSum) {
    const std::string saved = TempFolder() + "\\saved.sum";
    DeleteFileA(saved.c_str());
    auto app = Program::Start({.settings = "[Option]\r\nSW=ON\r\n"});
    Open(app, WriteTempFile("UNIT2.MOT", MotText(Kind2Bytes())));
    ASSERT_EQ(app.Text(IDC_RESULT), Kind2Completed());

    app.Click(IDC_WRITE_FILE);
    auto save = app.WaitFileDialog();
    EXPECT_EQ(save.FileName(), "UNIT2.sum");
    save.Choose(saved);
    app.WaitCommandEnd();
    EXPECT_EQ(app.Text(IDC_OPERATION), "Write File : ");
    EXPECT_EQ(app.Text(IDC_RESULT), "Completed.");
    EXPECT_EQ(app.Text(IDC_FILE_NAME), "UNIT2.MOT");
    ExpectLoadedCommandsEnabled(app);

    const std::optional<std::string> written = ReadWhole(saved);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->substr(0, 10), "S214000000");
    const std::string end = "S804000000FB\r\n\x1A";
    ASSERT_GE(written->size(), end.size());
    EXPECT_EQ(written->substr(written->size() - end.size()), end);

    const std::optional<std::string> settings = ReadSettingsFile();
    ASSERT_TRUE(settings);
    EXPECT_NE(settings->find("[Inifile]\r\nName=ZTFWLD.INI\r\n"), std::string::npos) << *settings;
    EXPECT_NE(settings->find("[Write File]\r\nDirectory=" + TempFolder() + "\r\nFile Name=saved.sum\r\n"),
              std::string::npos)
        << *settings;
    EXPECT_NE(settings->find("File Name=UNIT2.MOT\r\n"), std::string::npos) << "the opened file stays recorded";

    // The .sum file carries its sum byte, which Open File takes as it stands.
    Open(app, saved);
    EXPECT_EQ(app.Text(IDC_OPERATION), "Open File : ");
    EXPECT_EQ(app.Text(IDC_RESULT), Kind2Completed());
    EXPECT_EQ(app.Text(IDC_FILE_NAME), "saved.sum");
    ExpectLoadedCommandsEnabled(app);
    DeleteFileA(saved.c_str());
}

TEST(WriteFile, ACancelledSaveShowsCanceledAndWritesNothing) {
    auto app = Program::Start();
    Open(app, WriteTempFile("unit2.mot", MotText(Kind2Bytes())));
    ASSERT_EQ(app.Text(IDC_RESULT), Kind2Completed());
    ASSERT_FALSE(app.Enabled(IDC_WRITE_FILE));
    app.PressAlt('O');
    app.WaitText(IDC_OPTION_INDICATOR, "Option = ON");
    ASSERT_TRUE(app.Enabled(IDC_WRITE_FILE));

    app.Click(IDC_WRITE_FILE);
    auto save = app.WaitFileDialog();
    EXPECT_EQ(save.FileName(), "unit2.sum");
    save.Cancel();
    app.WaitCommandEnd();
    EXPECT_EQ(app.Text(IDC_OPERATION), "Write File : ");
    EXPECT_EQ(app.Text(IDC_RESULT), "Canceled.");
    ExpectLoadedCommandsEnabled(app);
    const std::optional<std::string> settings = ReadSettingsFile();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->find("[Write File]"), std::string::npos) << *settings;
}

}  // namespace
}  // namespace fw::gui

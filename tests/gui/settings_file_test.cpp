// The settings file when the Windows folder refuses it: the user's own copy keeps what was chosen (Windows, under Wine).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/host_files.h"
#include "driver/program.h"
#include "driver/sample_files.h"
#include "res/resource.h"

namespace fw::gui {
namespace {

std::string Kind5File(const std::string& name) {
    std::vector<uint8_t> image(0x70000, 0xFF);
    const std::string text = "JQ-Z4077        UNIT = MECHA-CONTROL   VERSION = 1.23";
    for (size_t i = 0; i < text.size(); ++i) image[0x100 + i] = static_cast<uint8_t>(text[i]);
    for (size_t i = 0; i < 48; ++i) image[0x140 + i] = 0x5A;
    return WriteTempFile(name, S2Text(image, 0x70000));
}

// How the Windows folder refuses the program its settings file. As the
// machine's administrator (root, under Wine) file modes do not stop a write,
// so the refusal is made by Windows itself: the file held open by this test
// with reading shared and writing not, or a folder standing where the file
// would be.
enum class Refusal { None, HeldReadOnly, FolderInItsPlace };

class WindowsFolderSettings {
public:
    WindowsFolderSettings(Refusal refusal, const std::optional<std::string>& content) {
        WriteSettingsFile(refusal == Refusal::FolderInItsPlace ? std::nullopt : content);
        const std::string path = SettingsFilePath();
        if (refusal == Refusal::HeldReadOnly) {
            held_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
            EXPECT_NE(held_, INVALID_HANDLE_VALUE);
        }
        if (refusal == Refusal::FolderInItsPlace) folder_ = CreateDirectoryA(path.c_str(), nullptr) != 0;
    }
    ~WindowsFolderSettings() {
        if (held_ != INVALID_HANDLE_VALUE) CloseHandle(held_);
        if (folder_) RemoveDirectoryA(SettingsFilePath().c_str());
        WriteSettingsFile(std::nullopt);
    }
    WindowsFolderSettings(const WindowsFolderSettings&) = delete;
    WindowsFolderSettings& operator=(const WindowsFolderSettings&) = delete;

private:
    HANDLE held_ = INVALID_HANDLE_VALUE;
    bool folder_ = false;
};

TEST(SettingsFile, WhatTheWindowsFolderRefusesIsKeptInTheUsersOwnFile) {
    const std::string option = "[Option]\r\nSW=ON\r\n";
    const std::string stale = "[Open File]\r\nFile Name=OLD.MOT\r\n";
    struct Case {
        const char* what;
        Refusal refusal;
        std::optional<std::string> windowsFile;  // before the program starts
        std::optional<std::string> userFile;     // before the program starts
        bool optionMode;                         // read from the Windows folder's file
        bool inUserFile;                         // where the chosen file is recorded
    } cases[] = {
        {"a settings file the program may read but not write", Refusal::HeldReadOnly, option,
         std::nullopt, true, true},
        {"no settings file, and none can be made", Refusal::FolderInItsPlace, std::nullopt,
         std::nullopt, false, true},
        {"a writable Windows folder over an older copy of the user's", Refusal::None, option, stale,
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostFolder local("fwload-gui", "localappdata", HostFolder::AtEnd::Remove);
        const std::string userFile = local.windows + "\\fwload\\ZTFWLD.INI";
        if (c.userFile) {
            ASSERT_TRUE(CreateDirectoryA((local.windows + "\\fwload").c_str(), nullptr));
            WriteText(userFile, *c.userFile);
        }
        const std::string chosen = Kind5File("Kept.MOT");
        {
            WindowsFolderSettings windows(c.refusal, c.windowsFile);
            auto app = Program::Start(
                {.keepSettingsFile = true, .environment = {{"LOCALAPPDATA", local.windows}}});
            app.Click(IDC_OPEN_FILE);
            app.WaitFileDialog().Choose(chosen);
            app.WaitCommandEnd();
            ASSERT_EQ(app.Text(IDC_RESULT).substr(0, 10), "Completed.");
            EXPECT_EQ(app.Enabled(IDC_WRITE_FILE), c.optionMode);  // option mode offers Write File

            const std::string recorded = "[Open File]\r\nDirectory=" + TempFolder() + "\r\nFile Name=Kept.MOT\r\n";
            const std::string user = ReadWhole(userFile).value_or("(none)");
            EXPECT_EQ(user.find(recorded) != std::string::npos, c.inUserFile) << user;
            if (c.refusal == Refusal::None) {
                EXPECT_NE(ReadSettingsFile().value_or("").find(recorded), std::string::npos);
                EXPECT_EQ(user.find("OLD.MOT"), std::string::npos) << user;
            } else if (c.windowsFile) {
                EXPECT_EQ(ReadSettingsFile(), c.windowsFile);
            }

            // The next Open File proposes the file just chosen, wherever it was kept.
            app.Click(IDC_OPEN_FILE);
            auto again = app.WaitFileDialog();
            EXPECT_EQ(again.FileName(), "Kept.MOT");
            again.Cancel();
            app.WaitCommandEnd();
            app.Click(IDC_CANCEL);
            EXPECT_EQ(app.WaitExit(), 1);
        }
        DeleteFileA(chosen.c_str());
    }
}

}  // namespace
}  // namespace fw::gui

// Starting the dialog program under Wine and using it as a person does (Windows, tests).
//
//   auto app = Program::Start({.settings = "[Option]\r\nSW=ON\r\n"});
//   app.Click(IDC_OPEN_FILE);
//   app.WaitFileDialog().Choose(path);
//   app.WaitText(IDC_RESULT, "Completed.\n...");
//   auto box = app.WaitMessageBox();  EXPECT_EQ(box.caption, "LineRead Error");  box.Ok();
//   app.Click(IDC_CANCEL);  EXPECT_EQ(app.WaitExit(), 1);
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/common_dialogs.h"
#include "driver/dialog.h"

namespace fw::gui {

inline constexpr const char* kMainCaption = "Quorvel High Speed Scanner Download Program";

struct StartOptions {
    // The settings file's whole content; none: no settings file at all.
    std::optional<std::string> settings;
    // Leaves the settings file (or whatever stands in its place) as the test
    // made it; `settings` is then not used.
    bool keepSettingsFile = false;
    // Variables added to the program's environment (name, value).
    std::vector<std::pair<std::string, std::string>> environment;
    // The program to start; empty: ProgramPath().
    std::string program;
    int waitMs = kWaitMs;
};

// The running program, seen through its main dialog.
class Program : public Dialog {
public:
    // Writes (or removes) the settings file, starts the program and waits for
    // its main dialog.
    static Program Start(const StartOptions& options = {});

    Program(Program&& other) noexcept;
    Program& operator=(Program&& other) noexcept;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    // Ends a program that is still running, so no test leaves one behind.
    ~Program();

    // The close box of the title bar (the system menu's Close).
    void CloseBox() const;
    // The window is asked to close (WM_CLOSE).
    void Close() const;
    // Alt + `letter` (an upper-case letter or digit), typed on the keyboard
    // into the main dialog.
    void PressAlt(char letter) const;
    // One key pressed and released (a virtual-key code).
    void PressKey(WORD key) const;

    // Waits for a message box / a file dialog / a dialog with this caption.
    MessageDialog WaitMessageBox(int ms = kWaitMs) const;
    FileDialog WaitFileDialog(int ms = kWaitMs) const;
    Dialog WaitDialog(const std::string& caption, int ms = kWaitMs) const;

    // Waits until the running command has ended: every command disables
    // Cancel while it runs and enables it again as its last step.
    void WaitCommandEnd(int ms = kWaitMs) const;

    bool Running() const;
    // Waits until the program has ended and returns its exit code.
    int WaitExit(int ms = kWaitMs);

    // Gives the program time to handle what it was sent, for checks that
    // something did NOT happen.
    static void Settle(int ms = 300);

    // Saves the main dialog as <name>.png in FW_SCREENSHOT_DIR when that is set.
    void Screenshot(const std::string& name) const;

private:
    Program(HWND window, PROCESS_INFORMATION process);
    void Bring() const;
    void WaitPainted(int ms) const;
    PROCESS_INFORMATION process_{};
};

// fwload.exe: $FWLOAD_EXE, else the one beside this test program.
std::string ProgramPath();
// A Windows path for a host path: /a/b becomes Z:\a\b; others stay as they are.
std::string HostPath(const std::string& path);
// The settings file ZTFWLD.INI in the Windows directory.
std::string SettingsFilePath();
// Writes `content` as the settings file, or removes it for none.
void WriteSettingsFile(const std::optional<std::string>& content);
// The settings file's content, none when there is no file.
std::optional<std::string> ReadSettingsFile();

}  // namespace fw::gui

// Starting the dialog program under Wine and using it as a person does (Windows, tests).
#include "driver/program.h"

#include <cstdlib>
#include <thread>

#include "driver/driver_error.h"
#include "driver/host_files.h"
#include "driver/windows_list.h"

namespace fw::gui {
namespace {

// Runs the dialog program as a child process and drives its windows from outside. Start prepares
// the settings file, creates the process and polls for the main dialog, then passes window and
// process handles to a Program, which owns the handles and ends the process in its destructor. The
// other methods send messages or synthetic key strokes, or poll the process's top-level windows
// through WaitUntil until a wanted dialog appears. The settings file and the environment are
// shared with later tests, so both are set up around the process's start.
constexpr int kEndMs = 5000;  // for a program that must be ended at the end of a test

// Sets environment variables for the program's start and puts the old values
// back afterwards, so one test's variables never reach the next.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& variables) {
        for (const auto& [name, value] : variables) {
            // Windows limits a variable's value to 32767 characters, so this buffer also has room
            // for the terminator.
            char old[32768];
            DWORD length = GetEnvironmentVariableA(name.c_str(), old, sizeof old);
            // A return of 0 is what an unset variable gives; it is kept as nullopt so that the
            // destructor removes the variable instead of setting it to something.
            saved_.push_back({name, length > 0 && length < sizeof old ? std::optional<std::string>(old)
                                                                       : std::nullopt});
            SetEnvironmentVariableA(name.c_str(), value.c_str());
        }
    }
    ~ScopedEnvironment() {
        // A null value makes SetEnvironmentVariableA delete the variable.
        for (const auto& [name, value] : saved_) SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
    }
    // A copy would put the old values back a second time, possibly over another test's variables.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Cuts at the last separator of either kind: C:\a\b.exe gives C:\a, and a bare file name gives "."
// for the current folder.
std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// #32770 is the system's window class for dialogs. Null means not there yet, which Start takes as
// a reason to poll again.
HWND FindMainDialog(DWORD processId) {
    for (HWND window : TopLevelWindows(processId))
        if (ClassOf(window) == "#32770" && WindowText(window) == kMainCaption) return window;
    return nullptr;
}

void SendKeys(std::vector<INPUT> inputs) {
    // The whole sequence goes in one call, so that no other input can land between a key's press
    // and its release.
    if (SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) != inputs.size())
        throw DriverError("cannot send keyboard input");
}

INPUT Key(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

}  // namespace

Program Program::Start(const StartOptions& options) {
    // The file must be in place before the process exists, or the program could start with the
    // previous test's settings.
    if (!options.keepSettingsFile) WriteSettingsFile(options.settings);
    std::string path = options.program.empty() ? ProgramPath() : HostPath(options.program);
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        throw DriverError("the program " + path + " does not exist (set FWLOAD_EXE)");

    // The quotes keep a path with spaces together as the first argument.
    std::string commandLine = "\"" + path + "\"";
    std::string folder = FolderOf(path);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    {
        // The child gets a copy of this process's environment when it is created, so the variables
        // need to stand just for this call. Leaving the block restores them, also when the throw
        // below is taken.
        ScopedEnvironment environment(options.environment);
        if (!CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                            &startup, &process))
            throw DriverError("cannot start " + path + ", error " + std::to_string(GetLastError()));
    }

    HWND window = nullptr;
    // No object owns the process handles yet, so a failure in here has to hand them to a temporary
    // Program before it is passed on.
    try {
        WaitUntil(
            [&] {
                window = FindMainDialog(process.dwProcessId);
                DWORD code = 0;
                // A process that has ended can no longer show a dialog, so this reports its exit
                // code at once instead of using up the whole waiting time.
                if (!window && GetExitCodeProcess(process.hProcess, &code) && code != STILL_ACTIVE)
                    throw DriverError("the program ended with exit code " + std::to_string(code) +
                                      " before its main dialog appeared");
                return window != nullptr;
            },
            "the main dialog \"" + std::string(kMainCaption) + "\"", process.dwProcessId, options.waitMs);
    } catch (...) {
        Program failed(nullptr, process);  // ends and releases the process
        throw;
    }
    // The dialog is up; wait until the program waits for input, so that the
    // first click does not arrive while the dialog is still settling.
    WaitForInputIdle(process.hProcess, static_cast<DWORD>(options.waitMs));
    // From here `program` owns the handles: should WaitPainted throw, its destructor ends the
    // process.
    Program program(window, process);
    program.WaitPainted(options.waitMs);
    return program;
}

// Takes over both handles in `process`; the base class gets just the window and the process ID.
Program::Program(HWND window, PROCESS_INFORMATION process) : Dialog(window, process.dwProcessId), process_(process) {}

// Leaves `other` with null handles, which its destructor takes as nothing to do.
Program::Program(Program&& other) noexcept : Dialog(other), process_(std::exchange(other.process_, {})) {}

Program& Program::operator=(Program&& other) noexcept {
    if (this != &other) {
        // The process held so far moves into `old` and is ended when this block closes, after the
        // new handles have been taken over.
        Program old(std::move(*this));
        Dialog::operator=(other);
        process_ = std::exchange(other.process_, {});
    }
    return *this;
}

Program::~Program() {
    if (!process_.hProcess) return;
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 255);
        // TerminateProcess returns before the process is gone; the wait keeps the next test from
        // starting beside a dying one.
        WaitForSingleObject(process_.hProcess, kEndMs);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

// Looks for a pixel that differs from the first one. An empty capture never enters the loop, so
// front() is not called on an empty vector and polling goes on.
void Program::WaitPainted(int ms) const {
    // Before the first paint reaches the screen the dialog's area shows a
    // single colour; a painted dialog never does.
    WaitUntil(
        [this] {
            Pixels shot = Capture();
            for (uint32_t colour : shot.rgb)
                if (colour != shot.rgb.front()) return true;
            return false;
        },
        "the main dialog to be drawn", ProcessId(), ms);
}

void Program::CloseBox() const {
    // SendNotifyMessageW does not wait for a window of another thread to handle the message, so
    // the test is not held up by what the program does in response.
    if (!SendNotifyMessageW(Handle(), WM_SYSCOMMAND, SC_CLOSE, 0)) throw DriverError("cannot press the close box");
}

void Program::Close() const {
    if (!SendNotifyMessageW(Handle(), WM_CLOSE, 0, 0)) throw DriverError("cannot close the window");
}

// Synthetic keys go to whichever window is in front, so PressAlt and PressKey must not send before
// this has succeeded.
void Program::Bring() const {
    SetForegroundWindow(Handle());
    WaitUntil([this] { return GetForegroundWindow() == Handle(); }, "the main dialog to come to the front",
              ProcessId(), 2000);
}

void Program::PressAlt(char letter) const {
    Bring();
    // Virtual-key codes of letters and digits equal their upper-case ASCII codes: 'O' is 0x4F. A
    // lower-case 'o', 0x6F, would be a different key.
    auto key = static_cast<WORD>(static_cast<unsigned char>(letter));
    SendKeys({Key(VK_MENU, false), Key(key, false), Key(key, true), Key(VK_MENU, true)});
}

void Program::PressKey(WORD key) const {
    Bring();
    SendKeys({Key(key, false), Key(key, true)});
}

// Returns the first match in the system's window order. The main dialog is skipped by its handle,
// and `found` is assigned in the same step that ends the wait.
MessageDialog Program::WaitMessageBox(int ms) const {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            for (HWND window : TopLevelWindows(ProcessId()))
                if (window != Handle() && IsMessageBox(window)) return (found = window) != nullptr;
            return false;
        },
        "a message box", ProcessId(), ms);
    return MessageDialog(found, ProcessId());
}

FileDialog Program::WaitFileDialog(int ms) const {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            for (HWND window : TopLevelWindows(ProcessId()))
                if (window != Handle() && IsFileDialog(window)) return (found = window) != nullptr;
            return false;
        },
        "a file dialog", ProcessId(), ms);
    return FileDialog(found, ProcessId());
}

Dialog Program::WaitDialog(const std::string& caption, int ms) const {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            for (HWND window : TopLevelWindows(ProcessId()))
                if (window != Handle() && WindowText(window) == caption) return (found = window) != nullptr;
            return false;
        },
        "a dialog \"" + caption + "\"", ProcessId(), ms);
    return Dialog(found, ProcessId());
}

void Program::WaitCommandEnd(int ms) const {
    // Cancel is also enabled before a command begins, so call this after something has shown that
    // the command is running, such as its file dialog.
    WaitUntil([this] { return IsWindowEnabled(GetDlgItem(Handle(), IDCANCEL)) != FALSE; }, "the command to end",
              ProcessId(), ms);
}

bool Program::Running() const {
    return process_.hProcess && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

int Program::WaitExit(int ms) {
    // The open process handle keeps the exit code readable after the program has ended, and it
    // stays open until the destructor runs.
    if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(ms)) != WAIT_OBJECT_0)
        throw DriverError("the program did not end within " + std::to_string(ms) + " ms\nwindows of the program:\n" +
                          Describe());
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<int>(code);
}

void Program::Settle(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void Program::Screenshot(const std::string& name) const {
    const char* folder = std::getenv("FW_SCREENSHOT_DIR");
    if (!folder || !*folder) return;
    std::string path = HostPath(folder) + "\\" + name + ".png";
    if (!SavePng(Capture(), path)) throw DriverError("cannot write the screenshot " + path);
}

std::string ProgramPath() {
    if (const char* given = std::getenv("FWLOAD_EXE"); given && *given) return HostPath(given);
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, sizeof self);
    return FolderOf(self) + "\\fwload.exe";
}

std::string HostPath(const std::string& path) {
    // A converted path starts with Z:, so passing it through here again leaves it unchanged.
    if (path.empty() || path[0] != '/') return path;
    std::string windows = "Z:" + path;  // Wine maps the host's root to drive Z:
    for (char& c : windows)
        if (c == '/') c = '\\';
    return windows;
}

std::string SettingsFilePath() {
    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, sizeof folder);
    return std::string(folder) + "\\ZTFWLD.INI";
}

void WriteSettingsFile(const std::optional<std::string>& content) {
    std::string path = SettingsFilePath();
    if (!content) {
        // A file that was not there is already the wanted state. An empty string is a different
        // case from none: it writes an empty file.
        if (!DeleteFileA(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
            throw DriverError("cannot remove " + path);
        return;
    }
    WriteText(path, *content);
}

std::optional<std::string> ReadSettingsFile() { return ReadWhole(SettingsFilePath()); }

}  // namespace fw::gui

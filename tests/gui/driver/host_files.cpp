// Files and commands of the host (Linux) that a GUI test uses from inside Wine (Windows, tests).
#include "driver/host_files.h"

#include <windows.h>

#include <cstdio>

#include "driver/dialog.h"
#include "driver/driver_error.h"
#include "driver/program.h"

namespace fw::gui {

HostFolder::HostFolder(const std::string& prefix, const std::string& name, AtEnd atEnd)
    : atEnd_(atEnd) {
    static int count = 0;
    // The counter separates folders made within the same clock tick: prefix "gui" and name "save"
    // at tick 5000 give /tmp/gui-5000-1-save, and the next folder gets 2.
    unix = "/tmp/" + prefix + "-" + std::to_string(GetTickCount64()) + "-" +
           std::to_string(++count) + "-" + name;
    windows = HostPath(unix);
    if (atEnd_ == AtEnd::Remove) RemoveTree(windows);
    CreateDirectoryA(windows.c_str(), nullptr);
}

HostFolder::~HostFolder() {
    if (atEnd_ == AtEnd::Remove) RemoveTree(windows);
}

void WriteText(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw DriverError("cannot write " + path);
    // Binary mode keeps line ends as they are. The file is closed even after a short write, and a
    // failing close counts as an error because buffered data may be written only then.
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) throw DriverError("cannot write " + path);
}

std::optional<std::string> ReadWhole(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    std::string content;
    char block[65536];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) content.append(block, got);
    std::fclose(file);
    return content;
}

// A missing file and an empty one look the same here; ReadWhole tells them apart.
std::string ReadText(const std::string& path) { return ReadWhole(path).value_or(""); }

bool Exists(const std::string& windowsPath) {
    return GetFileAttributesA(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void RemoveTree(const std::string& windowsPath) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((windowsPath + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            // Following these two entries would recurse into the same folder again or climb into
            // its parent.
            if (name == "." || name == "..") continue;
            const std::string path = windowsPath + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(find, &entry));
        // The search is closed before the folder is removed, since an open search handle can keep
        // the folder in use.
        FindClose(find);
    }
    RemoveDirectoryA(windowsPath.c_str());
}

void StartHostCommand(const std::string& script) {
    std::string commandLine = "Z:\\bin\\sh -c \"" + script + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        throw DriverError("cannot start the host shell, error " + std::to_string(GetLastError()));
    // Closing the handles does not end the process.
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
}

void RunHostCommand(const std::string& script, const HostFolder& folder) {
    static int count = 0;
    // A new marker name for each call keeps the marker of an earlier command in the same folder
    // from ending this wait early.
    const std::string marker = "done-" + std::to_string(++count);
    // With ";" the marker appears even when the script fails, so the wait shows that it ended, not
    // that it succeeded. The shell makes the marker by its Unix path; the wait looks for it by its
    // Windows path.
    StartHostCommand(script + "; touch " + folder.unix + "/" + marker);
    WaitUntil([&] { return Exists(folder.File(marker)); }, "the host command " + script, 0);
}

}  // namespace fw::gui

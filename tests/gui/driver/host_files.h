// Files and commands of the host (Linux) that a GUI test uses from inside Wine (Windows, tests).
#pragma once

#include <optional>
#include <string>

namespace fw::gui {

// A fresh folder of the host for one test's files, seen from both sides:
// /tmp/<prefix>-<time>-<n>-<name>. Wine reuses small process IDs from run to
// run; the clock keeps runs apart.
class HostFolder {
public:
    // Keep leaves the files for a look after the run; Remove deletes the
    // folder with everything in it when this object ends.
    enum class AtEnd { Keep, Remove };

    HostFolder(const std::string& prefix, const std::string& name, AtEnd atEnd = AtEnd::Keep);
    ~HostFolder();
    HostFolder(const HostFolder&) = delete;
    HostFolder& operator=(const HostFolder&) = delete;

    // `name` inside the folder, as a Windows path.
    std::string File(const std::string& name) const { return windows + "\\" + name; }

    std::string unix;     // /tmp/<prefix>-...
    std::string windows;  // Z:\tmp\<prefix>-...

private:
    AtEnd atEnd_;
};

// Writes `text` as the whole file `path`; throws DriverError when it cannot.
void WriteText(const std::string& path, const std::string& text);
// The whole file `path`, none when it cannot be opened.
std::optional<std::string> ReadWhole(const std::string& path);
// The whole file `path`, empty when it cannot be opened.
std::string ReadText(const std::string& path);
bool Exists(const std::string& windowsPath);
// Removes a folder with everything in it.
void RemoveTree(const std::string& windowsPath);

// Starts a command line of the host through /bin/sh in the background (Wine
// starts host programs through CreateProcess); it gives no handle to wait on
// for a host program, so the test never waits on it.
void StartHostCommand(const std::string& script);
// Runs a short host command and waits until it has finished: it leaves a
// marker file in `folder` as its last step.
void RunHostCommand(const std::string& script, const HostFolder& folder);

}  // namespace fw::gui

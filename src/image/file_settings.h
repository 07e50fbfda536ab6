// The settings keys that Open File and Write File read and write (all platforms).
#pragma once

#include <string>

#include "core/settings.h"

namespace fw {

// Where a file dialog starts: the folder and the name in its name box.
struct DialogStart {
    std::string folder;
    std::string name;
};

// "Open File" / "Directory" and "File Name"; "None" (or a missing key) means
// `systemDirectory` and an empty name.
DialogStart ReadDialogStart(Settings& settings, const std::string& systemDirectory);

// The name Write File proposes: a ".mot" ending, in any letter case, becomes ".sum".
std::string ProposedSumName(const std::string& name);

// True when `path` ends in `ending` (".mot", ".sum"), letters in any case.
bool HasEnding(const std::string& path, const char* ending);

// Splits a path at its last separator (backslash, or slash): "C:\FW\UNIT.MOT"
// gives "C:\FW" and "UNIT.MOT"; a path without one gives "" and the path.
void SplitPath(const std::string& path, std::string* folder, std::string* name);

// After success: "Inifile" / "Name", then `section` / "Directory" and "File Name"
// of `path`. `section` is "Open File" or "Write File".
void RecordFile(Settings& settings, const char* section, const std::string& path);

}  // namespace fw

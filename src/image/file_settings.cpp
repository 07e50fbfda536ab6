// The settings keys that Open File and Write File read and write (all platforms).
#include "image/file_settings.h"

#include <cctype>
#include <cstring>

namespace fw {

// Carries the folder and file name of a dialog between runs through the settings store. "None" is
// passed as the default, so a missing key and a stored "None" reach the same fallback. RecordFile
// splits a path and writes its parts under the same key names, in the section its caller chooses.
DialogStart ReadDialogStart(Settings& settings, const std::string& systemDirectory) {
    DialogStart start;
    start.folder = settings.Read("Open File", "Directory", "None", 256);
    if (start.folder == "None") start.folder = systemDirectory;
    start.name = settings.Read("Open File", "File Name", "None", 256);
    if (start.name == "None") start.name.clear();
    return start;
}

bool HasEnding(const std::string& path, const char* ending) {
    const size_t n = std::strlen(ending);
    // Without this, path.size() - n below would wrap for a path shorter than the ending.
    if (path.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        // tolower is undefined for negative values other than EOF, so characters above 0x7F have
        // to pass as unsigned char.
        const auto c = static_cast<unsigned char>(path[path.size() - n + i]);
        if (std::tolower(c) != std::tolower(static_cast<unsigned char>(ending[i]))) return false;
    }
    return true;
}

std::string ProposedSumName(const std::string& name) {
    if (!HasEnding(name, ".mot")) return name;
    // Drops the four characters of ".mot": "UNIT.MOT" gives "UNIT.sum".
    return name.substr(0, name.size() - 4) + ".sum";
}

void SplitPath(const std::string& path, std::string* folder, std::string* name) {
    const size_t at = path.find_last_of("\\/");
    if (at == std::string::npos) {
        folder->clear();
        *name = path;
        return;
    }
    *folder = path.substr(0, at);
    *name = path.substr(at + 1);
}

void RecordFile(Settings& settings, const char* section, const std::string& path) {
    std::string folder, name;
    SplitPath(path, &folder, &name);
    settings.Write("Inifile", "Name", kSettingsFileName);
    settings.Write(section, "Directory", folder.c_str());
    settings.Write(section, "File Name", name.c_str());
}

}  // namespace fw

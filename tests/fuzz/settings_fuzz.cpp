// libFuzzer target: the settings values the program reads ("Option" / "Temp", "Open
// File" / "Directory" and "File Name"), arbitrary as a hand-edited settings file
// may hold them, through what Open File and Write File make of them (native, clang).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "core/settings.h"
#include "image/file_settings.h"

namespace {

// Values cut to the reader's buffer, as the private-profile functions return them.
class FuzzSettings : public fw::Settings {
public:
    std::string Read(const char* section, const char* key, const char* defaultValue,
                     size_t bufferSize) override {
        auto found = values.find({section, key});
        std::string value = found != values.end() ? found->second : defaultValue;
        if (bufferSize == 0) return {};
        if (value.size() > bufferSize - 1) value.resize(bufferSize - 1);
        return value;
    }
    void Write(const char* section, const char* key, const char* value) override {
        values[{section, key}] = value;
    }
    std::map<std::pair<std::string, std::string>, std::string> values;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Fields separated by NUL bytes: Directory, File Name, a path to record.
    std::string fields[3];
    size_t field = 0;
    for (size_t i = 0; i < size && field < 3; ++i) {
        if (data[i] == 0) ++field;
        else fields[field] += static_cast<char>(data[i]);
    }
    FuzzSettings settings;
    if (!fields[0].empty()) settings.values[{"Open File", "Directory"}] = fields[0];
    if (!fields[1].empty()) settings.values[{"Open File", "File Name"}] = fields[1];

    const fw::DialogStart start = fw::ReadDialogStart(settings, "C:\\WINDOWS\\system32");
    if (start.folder == "None" || start.name == "None") __builtin_trap();
    if (start.folder.size() > 255 || start.name.size() > 255) __builtin_trap();

    const std::string proposed = fw::ProposedSumName(start.name);
    if (proposed.size() != start.name.size()) __builtin_trap();
    if (fw::HasEnding(start.name, ".mot") != (proposed != start.name && fw::HasEnding(proposed, ".sum")))
        __builtin_trap();

    // Recording a path and reading it back gives the folder and the name again.
    const std::string& path = fields[2];
    std::string folder, name;
    fw::SplitPath(path, &folder, &name);
    if (name.find_first_of("\\/") != std::string::npos) __builtin_trap();
    if (folder.size() + name.size() + (folder.size() + name.size() < path.size() ? 1 : 0) != path.size())
        __builtin_trap();
    fw::RecordFile(settings, "Open File", path);
    if (settings.values[{"Inifile", "Name"}] != fw::kSettingsFileName) __builtin_trap();
    const fw::DialogStart again = fw::ReadDialogStart(settings, "C:\\WINDOWS\\system32");
    if (folder.size() < 256 && folder != "None" && !folder.empty() && again.folder != folder) __builtin_trap();
    if (name.size() < 256 && name != "None" && !name.empty() && again.name != name) __builtin_trap();
    return 0;
}

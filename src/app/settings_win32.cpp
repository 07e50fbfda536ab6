// The settings file through the private-profile functions (Win32).
#include <windows.h>

#include <vector>

#include "app/shell_win32.h"

namespace fw {
namespace {

class ProfileFile : public Settings {
public:
    std::string Read(const char* section, const char* key, const char* defaultValue,
                     size_t bufferSize) override {
        std::vector<char> buffer(bufferSize + 1, '\0');
        GetPrivateProfileStringA(section, key, defaultValue, buffer.data(),
                                 static_cast<DWORD>(bufferSize), kSettingsFileName);
        return buffer.data();
    }

    void Write(const char* section, const char* key, const char* value) override {
        WritePrivateProfileStringA(section, key, value, kSettingsFileName);
    }
};

}  // namespace

Settings& ProfileSettings() {
    static ProfileFile file;
    return file;
}

}  // namespace fw

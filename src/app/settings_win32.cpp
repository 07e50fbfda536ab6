// The settings file through the private-profile functions, with a per-user fall-back (Win32).
//
// ZTFWLD.INI lives in the Windows folder. A standard user cannot write there
// on today's Windows (the manifest turns the old redirection off), so a value
// that the Windows folder's file refuses is written to
// %LOCALAPPDATA%\fwload\ZTFWLD.INI instead. Reading takes the Windows
// folder's file first and the user's file over it: the user's file only ever
// holds what the Windows folder could not take, and a value written to the
// Windows folder later is removed from the user's file again.
#include <windows.h>

#include <string>
#include <vector>

#include "app/shell_win32.h"

namespace fw {
namespace {

std::wstring Wide(const char* text) {
    if (!text) return {};
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}

std::string Narrow(const wchar_t* text) {
    int length = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow.data(), length, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(length - 1));
    return narrow;
}

// %LOCALAPPDATA%\fwload, or empty when the variable is not set.
std::wstring UserFolder() {
    wchar_t local[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return std::wstring(local, length) + L"\\fwload";
}

std::wstring UserFile(const std::wstring& folder) {
    return folder + L"\\" + Wide(kSettingsFileName);
}

class ProfileFile : public Settings {
public:
    std::string Read(const char* section, const char* key, const char* defaultValue,
                     size_t bufferSize) override {
        std::vector<char> buffer(bufferSize + 1, '\0');
        GetPrivateProfileStringA(section, key, defaultValue, buffer.data(),
                                 static_cast<DWORD>(bufferSize), kSettingsFileName);
        std::wstring folder = UserFolder();
        if (folder.empty()) return buffer.data();
        std::wstring file = UserFile(folder);
        if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) return buffer.data();
        // The Windows folder's value is the default of the user's file.
        std::vector<wchar_t> wide(bufferSize + 1, L'\0');
        GetPrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(),
                                 Wide(buffer.data()).c_str(), wide.data(),
                                 static_cast<DWORD>(bufferSize), file.c_str());
        return Narrow(wide.data());
    }

    void Write(const char* section, const char* key, const char* value) override {
        bool written = WritePrivateProfileStringA(section, key, value, kSettingsFileName) != 0;
        std::wstring folder = UserFolder();
        if (folder.empty()) return;
        std::wstring file = UserFile(folder);
        if (written) {
            // The Windows folder holds it now: an older copy must not hide it.
            if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES)
                WritePrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), nullptr,
                                           file.c_str());
            return;
        }
        CreateDirectoryW(folder.c_str(), nullptr);
        std::wstring wideValue = Wide(value);
        WritePrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(),
                                   value ? wideValue.c_str() : nullptr, file.c_str());
    }
};

}  // namespace

Settings& ProfileSettings() {
    static ProfileFile file;
    return file;
}

}  // namespace fw

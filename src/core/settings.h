// The settings seam: the private-profile file "ZTFWLD.INI", read and written
// by section and key. Every call goes to the file; nothing is cached.
#pragma once

#include <string>

namespace fw {

inline constexpr const char* kSettingsFileName = "ZTFWLD.INI";

class Settings {
public:
    virtual ~Settings() = default;

    // The value of `key` in `section`, or `defaultValue` when the file, the
    // section or the key is missing; cut to bufferSize - 1 characters.
    virtual std::string Read(const char* section, const char* key,
                             const char* defaultValue, size_t bufferSize) = 0;

    // Writes `value`; a failed write goes unnoticed.
    virtual void Write(const char* section, const char* key,
                       const char* value) = 0;
};

}  // namespace fw

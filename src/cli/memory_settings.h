// Settings kept in memory for one run of the command line (all platforms).
#pragma once

#include <map>
#include <string>
#include <utility>

#include "core/settings.h"

namespace fw {

// The command line leaves the dialog program's settings file alone: a depot
// flashing many scanners must not change the folder the dialog opens in, and
// the image dump ("Temp") stays off.
class MemorySettings final : public Settings {
public:
    std::string Read(const char* section, const char* key, const char* defaultValue,
                     size_t bufferSize) override;
    void Write(const char* section, const char* key, const char* value) override;

private:
    std::map<std::pair<std::string, std::string>, std::string> values_;
};

}  // namespace fw

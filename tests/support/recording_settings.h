// A settings file kept in memory that records every write, for the unit tests
// (all platforms).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.h"

namespace fw::test {

class RecordingSettings : public Settings {
public:
    std::string Read(const char* section, const char* key, const char* defaultValue,
                     size_t bufferSize) override;
    void Write(const char* section, const char* key, const char* value) override;

    std::map<std::pair<std::string, std::string>, std::string> values;
    std::vector<std::string> writes;  // "section/key", in order
};

}  // namespace fw::test

// A settings file kept in memory that records every write, for the unit tests
// (all platforms).
#include "support/recording_settings.h"

namespace fw::test {

std::string RecordingSettings::Read(const char* section, const char* key, const char* defaultValue,
                                    size_t bufferSize) {
    auto it = values.find({section, key});
    std::string value = it == values.end() ? defaultValue : it->second;
    if (bufferSize > 0 && value.size() > bufferSize - 1) value.resize(bufferSize - 1);
    return value;
}

void RecordingSettings::Write(const char* section, const char* key, const char* value) {
    values[{section, key}] = value;
    writes.push_back(std::string(section) + "/" + key);
}

}  // namespace fw::test

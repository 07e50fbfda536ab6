// Settings kept in memory for one run of the command line (all platforms).
#include "cli/memory_settings.h"

namespace fw {

std::string MemorySettings::Read(const char* section, const char* key, const char* defaultValue,
                                 size_t bufferSize) {
    auto found = values_.find({section, key});
    std::string value = found != values_.end() ? found->second : defaultValue;
    if (bufferSize == 0) return {};
    if (value.size() > bufferSize - 1) value.resize(bufferSize - 1);
    return value;
}

void MemorySettings::Write(const char* section, const char* key, const char* value) {
    values_[{section, key}] = value;
}

}  // namespace fw

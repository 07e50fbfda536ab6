// A recording host and an in-memory settings file for the image tests (native and Windows).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/host.h"
#include "core/settings.h"

namespace fw {

struct Warning {
    std::string text;
    std::string caption;
};

// Records what the core shows, and checks that the cursor is restored once per busy spell.
class RecordingHost : public Host {
public:
    void ShowWarning(const char* text, const char* caption, Owner, bool) override {
        warnings.push_back({text, caption});
    }
    void ShowProgress(int percent) override { progress.push_back(percent); }
    void PumpMessages() override { ++pumps; }
    void SetBusyCursor() override { ++busy; }
    void RestoreCursor() override { ++restored; }

    std::vector<Warning> warnings;
    std::vector<int> progress;
    int pumps = 0;
    int busy = 0;
    int restored = 0;
};

class MemorySettings : public Settings {
public:
    std::string Read(const char* section, const char* key, const char* defaultValue,
                     size_t bufferSize) override {
        auto it = values.find({section, key});
        std::string value = it == values.end() ? defaultValue : it->second;
        if (bufferSize > 0 && value.size() > bufferSize - 1) value.resize(bufferSize - 1);
        return value;
    }
    void Write(const char* section, const char* key, const char* value) override {
        values[{section, key}] = value;
        writes.push_back(std::string(section) + "/" + key);
    }

    std::map<std::pair<std::string, std::string>, std::string> values;
    std::vector<std::string> writes;  // in order
};

}  // namespace fw

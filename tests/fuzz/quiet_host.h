// A host that shows nothing and traps on a progress value outside 0..100 (fuzz targets).
#pragma once

#include <string>

#include "core/host.h"

namespace fw {

class QuietHost : public Host {
public:
    void ShowWarning(const char* text, const char*, Owner, bool) override {
        ++warnings;
        lastWarning = text ? text : "";
    }
    void ShowProgress(int percent) override {
        if (percent < 0 || percent > 100) __builtin_trap();  // a bar never leaves 0..100
    }
    void PumpMessages() override {}
    void SetBusyCursor() override {}
    void RestoreCursor() override {}

    int warnings = 0;
    std::string lastWarning;
};

}  // namespace fw

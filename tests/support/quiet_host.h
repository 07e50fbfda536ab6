// A host that shows nothing, for fuzz targets, benchmarks and tests that look
// only at the outcome (all platforms).
#pragma once

#include <string>

#include "core/host.h"

namespace fw::test {

// Counts the warnings and keeps the last one ("<caption>: <text>"). A progress
// value outside 0..100 stops the program: a bar never leaves that range.
class QuietHost : public Host {
public:
    void ShowWarning(const char* text, const char* caption, Owner, bool) override;
    void ShowProgress(int percent) override;
    void PumpMessages() override {}
    void SetBusyCursor() override {}
    void RestoreCursor() override {}

    int warnings = 0;
    std::string lastWarning;
};

}  // namespace fw::test

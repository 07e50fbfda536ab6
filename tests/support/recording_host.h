// A host that records what the user would see, for the unit tests (all platforms).
#pragma once

#include <string>
#include <vector>

#include "core/host.h"

namespace fw::test {

struct ShownWarning {
    std::string text;
    std::string caption;
    Owner owner;
    bool taskModal;
};

// Everything that happened, in order, where the order matters to the user; a
// fake device may write into a host's log too.
using EventLog = std::vector<std::string>;

// Records each warning, progress value, pump and cursor change. Its log holds
// the warnings ("warn <text> | <caption>", followed by " | about" or " | none"
// when the main dialog does not own the box) and the cursor changes ("busy",
// "restore") in the order they came.
class RecordingHost : public Host {
public:
    void ShowWarning(const char* text, const char* caption, Owner owner, bool taskModal) override;
    void ShowProgress(int percent) override;
    void PumpMessages() override;
    void SetBusyCursor() override;
    void RestoreCursor() override;

    std::vector<ShownWarning> warnings;
    std::vector<int> progress;
    long pumps = 0;
    int busy = 0;
    int restored = 0;
    EventLog log;
};

}  // namespace fw::test

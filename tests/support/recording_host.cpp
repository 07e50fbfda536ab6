// A host that records what the user would see, for the unit tests (all platforms).
#include "support/recording_host.h"

namespace fw::test {

void RecordingHost::ShowWarning(const char* text, const char* caption, Owner owner, bool taskModal) {
    warnings.push_back({text, caption, owner, taskModal});
    const char* who = owner == Owner::MainDialog ? "" : owner == Owner::AboutBox ? " | about" : " | none";
    log.push_back(std::string("warn ") + text + " | " + caption + who);
}

void RecordingHost::ShowProgress(int percent) { progress.push_back(percent); }

void RecordingHost::PumpMessages() { ++pumps; }

void RecordingHost::SetBusyCursor() {
    ++busy;
    log.push_back("busy");
}

void RecordingHost::RestoreCursor() {
    ++restored;
    log.push_back("restore");
}

}  // namespace fw::test

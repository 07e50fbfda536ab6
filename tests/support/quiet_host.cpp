// A host that shows nothing, for fuzz targets, benchmarks and tests that look
// only at the outcome (all platforms).
#include "support/quiet_host.h"

#include <cstdlib>

namespace fw::test {

void QuietHost::ShowWarning(const char* text, const char* caption, Owner, bool) {
    ++warnings;
    lastWarning = std::string(caption ? caption : "") + ": " + (text ? text : "");
}

void QuietHost::ShowProgress(int percent) {
    if (percent < 0 || percent > 100) std::abort();
}

}  // namespace fw::test

// The unit versions a SCSI scanner reports, read before and after a download (all platforms).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "scsi/scsi_link.h"

namespace fw {

struct UnitVersions {
    bool read = false;  // false: no version read succeeded
    // Label (as the About box names the field, without " :") and value.
    std::vector<std::pair<std::string, std::string>> fields;
};

// Reads the versions of the scanner at link.target as the About box does
// (12, 20 and 24 bytes) and names them by the About box's layout. Shows nothing.
UnitVersions ReadVersionsNow(ScsiLink& link);

// Asks the scanner TEST UNIT READY once a second until it answers (GOOD or a
// condition the download tolerates) or `limitMs` has passed. Shows nothing.
bool WaitForAnswer(ScsiLink& link, int64_t limitMs);

// Whether any field read after differs from the same field read before.
bool AnyVersionChanged(const UnitVersions& before, const UnitVersions& after);

// {"label": "value", ...}, or null when nothing could be read.
nlohmann::json VersionsJson(const UnitVersions& versions);

// "label: before -> after" lines for people.
std::vector<std::string> VersionChangeLines(const UnitVersions& before, const UnitVersions& after);

}  // namespace fw

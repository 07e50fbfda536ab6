// History lines written by older versions, read in today's names (all platforms).
#pragma once

#include <nlohmann/json.hpp>

namespace fw {

// `entry` as docs/json.md names a history entry: an older line's file name and
// the image facts beside it become its "file" object, "exitCode" becomes
// "code", the INQUIRY fields and unit versions are trimmed, and what the line
// did not keep is null. A line already in today's names is returned as it is;
// a completion line that was not joined stays a completion line.
nlohmann::ordered_json HistoryEntryInCurrentNames(const nlohmann::ordered_json& entry);

}  // namespace fw

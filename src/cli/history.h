// The history of downloads: one JSON object a line, appended after each send (all platforms).
#pragma once

#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace fw {

// Appends `entry` as one line to `path`, creating its folder when missing.
// False with `error` (the file and the system's reason) when it cannot.
bool AppendHistory(const std::string& path, const nlohmann::json& entry, std::string& error);

// Every entry of `path`, oldest first; lines that are not JSON objects are
// skipped and counted in `skipped`. False with `error` when the file exists
// but cannot be read; a missing file is an empty history.
bool ReadHistory(const std::string& path, std::vector<nlohmann::json>& entries, size_t& skipped,
                 std::string& error);

// Whether `entry` was a run on `device` (ADAPTER:TARGET, a node or a port).
bool HistoryMatchesDevice(const nlohmann::json& entry, const std::string& device);

// One line for people: time, host, device, file, version, result, versions.
std::string HistoryLine(const nlohmann::json& entry);

// `when` as ISO 8601 UTC, "2026-01-31T12:00:00Z".
std::string UtcTimestamp(std::time_t when);

// Where the history is kept by default, from the environment (`env` returns
// null for an unset name): $XDG_STATE_HOME/fwload/history.jsonl, else
// $HOME/.local/state/fwload/history.jsonl on Linux;
// %LOCALAPPDATA%\fwload\history.jsonl on Windows. Empty when none applies.
std::string DefaultHistoryPath(const std::function<const char*(const char*)>& env);

}  // namespace fw

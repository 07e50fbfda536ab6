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

// A name for one send's entry that no other send shares: the time and a random part.
std::string HistoryRunId(std::time_t when);

// The line that completes the entry `id` (written when its firmware was
// stored, before the check after the download) with how the run ended: the
// result, exit code and versions after of `entry`.
nlohmann::json HistoryCompletion(const std::string& id, const nlohmann::json& entry);

// Adds one history line to `entries`: a completion line goes into the entry
// it completes when that is there, any other line (or a completion whose
// entry is not there: nothing is hidden) is added at the end.
void AddHistoryLine(std::vector<nlohmann::json>& entries, nlohmann::json line);

// Every entry of `path`, oldest first, each completed by its completion line
// when one follows; lines that are not JSON objects are skipped and counted
// in `skipped`. False with `error` when the file exists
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

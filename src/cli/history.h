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
bool AppendHistory(const std::string& path, const nlohmann::ordered_json& entry, std::string& error);

// Appends `line` (no line feed of its own) to the regular file `path` with one
// write in append mode, after a line feed when the file does not end in one.
// Never waits on a FIFO or a device: those are refused. One implementation per
// platform: history_append_posix.cpp, history_append_win32.cpp.
bool AppendHistoryText(const std::string& path, const std::string& line, std::string& error);

// Why `path` cannot be a history file ("not a regular file (a FIFO)"); empty
// for a regular file, or for none yet.
std::string HistoryFileRefusal(const std::string& path);

// A name for one send's entry that no other send shares: the time and a random part.
std::string HistoryRunId(std::time_t when);

// The line that completes the entry `id` (written when its firmware was
// stored, before the check after the download) with how the run ended: the
// result, exit code, versions after and --verify's verdict of `entry`.
nlohmann::ordered_json HistoryCompletion(const std::string& id, const nlohmann::ordered_json& entry);

// Adds one history line to `entries`: a completion line goes into the entry
// it completes when that is there, any other line (or a completion whose
// entry is not there: nothing is hidden) is added at the end.
void AddHistoryLine(std::vector<nlohmann::ordered_json>& entries, nlohmann::ordered_json line);

// How a history file was read.
struct HistoryReading {
    size_t skipped = 0;   // lines that are not JSON objects (or longer than kHistoryLineLimit)
    bool stopped = false;  // `stop` answered true before the end
    std::string error;     // why the file cannot be read; empty when it was
};

// A line longer than this is no entry of ours: skipped without being kept.
inline constexpr size_t kHistoryLineLimit = 1024 * 1024;

// Hands each entry of the history file `path` to `each`, oldest first, each
// completed by its completion line however far after it that comes (a
// completion whose entry is not in the file is handed out as a row of its
// own: nothing is hidden). The file is read twice through a small buffer:
// memory grows with the lines between an entry and its completion, not with
// the file. `stop` is asked before each piece read. A missing file is an
// empty history; one that is not a regular file is refused.
HistoryReading StreamHistory(const std::string& path, const std::function<void(const nlohmann::ordered_json&)>& each,
                             const std::function<bool()>& stop);

// Whether `entry` was a run on `device` (ADAPTER:TARGET, a node or a port).
bool HistoryMatchesDevice(const nlohmann::ordered_json& entry, const std::string& device);

// One line for people: time, host, device, file, version, result, versions;
// `entry` in today's names (HistoryEntryInCurrentNames).
std::string HistoryLine(const nlohmann::ordered_json& entry);

// `when` as ISO 8601 UTC, "2026-01-31T12:00:00Z".
std::string UtcTimestamp(std::time_t when);

// Where the history is kept by default, from the environment (`env` returns
// null for an unset name): $XDG_STATE_HOME/fwload/history.jsonl, else
// $HOME/.local/state/fwload/history.jsonl on Linux;
// %LOCALAPPDATA%\fwload\history.jsonl on Windows. Empty when none applies.
std::string DefaultHistoryPath(const std::function<const char*(const char*)>& env);

}  // namespace fw

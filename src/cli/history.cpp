// The history of downloads: one JSON object a line, appended after each send, read as a stream (all platforms).
#include "cli/history.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <random>
#include <unordered_set>

#include "cli/image_report.h"
#include "cli/terminal_text.h"
#include "image/file_io.h"

namespace fw {
namespace {

std::string Text(const nlohmann::ordered_json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "-";
    return value.dump();
}

// "value/value/value" of a versions object; "-" when none were read.
std::string VersionsText(const nlohmann::ordered_json& versions) {
    if (!versions.is_object() || versions.empty()) return "-";
    std::string text;
    for (const auto& [label, value] : versions.items()) {
        if (!text.empty()) text += "/";
        text += Text(value);
    }
    return text;
}

// The result, saying "dry run" also of a dry run that ended in a refusal.
std::string ResultText(const nlohmann::ordered_json& entry) {
    const std::string result = Text(entry.value("result", nlohmann::ordered_json(nullptr)));
    if (entry.value("dryRun", nlohmann::ordered_json(nullptr)) != true || result == "dry run") return result;
    return "dry run: " + result;
}

}  // namespace

bool AppendHistory(const std::string& path, const nlohmann::ordered_json& entry, std::string& error) {
    const std::filesystem::path file(path);
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
        error = file.parent_path().string() + ": " + ec.message();
        return false;
    }
    return AppendHistoryText(path, JsonLine(entry), error);
}

std::string HistoryFileRefusal(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_type type = fs::status(path, ec).type();
    switch (type) {
        case fs::file_type::regular:
        case fs::file_type::not_found:
        case fs::file_type::none: return {};
        case fs::file_type::directory: return "not a regular file (a folder)";
        case fs::file_type::fifo: return "not a regular file (a FIFO)";
        case fs::file_type::character: return "not a regular file (a character device)";
        case fs::file_type::block: return "not a regular file (a block device)";
        case fs::file_type::socket: return "not a regular file (a socket)";
        default: return "not a regular file";
    }
}

std::string HistoryRunId(std::time_t when) {
    std::random_device random;
    char text[24];
    std::snprintf(text, sizeof text, "-%08x%08x", random(), random());
    return UtcTimestamp(when) + text;
}

nlohmann::ordered_json HistoryCompletion(const std::string& id, const nlohmann::ordered_json& entry) {
    nlohmann::ordered_json completion = {{"completes", id}};
    for (const char* key : {"result", "code", "versionsAfter", "verified"})
        if (entry.contains(key)) completion[key] = entry[key];
    return completion;
}

namespace {

// Puts a completion line's facts into the entry it completes; false when no
// entry read so far has its id.
bool Complete(std::vector<nlohmann::ordered_json>& entries, const nlohmann::ordered_json& completion) {
    const nlohmann::ordered_json& id = completion["completes"];
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (!entry->contains("id") || (*entry)["id"] != id) continue;
        for (const auto& [key, value] : completion.items())
            if (key != "completes") (*entry)[key] = value;
        return true;
    }
    return false;
}

}  // namespace

void AddHistoryLine(std::vector<nlohmann::ordered_json>& entries, nlohmann::ordered_json line) {
    if (line.contains("completes") && Complete(entries, line)) return;
    entries.push_back(std::move(line));
}

namespace {

// Hands each line of `path` that is a JSON object to `each`, oldest first,
// through one small buffer; counts the other lines in reading.skipped. With
// `wanted`, a line it turns down is neither parsed nor counted. False when the
// reading stopped or failed (reading says which).
bool ReadObjects(const std::string& path, HistoryReading& reading,
                 const std::function<void(nlohmann::ordered_json&&)>& each, const std::function<bool()>& stop,
                 bool (*wanted)(const std::string& line) = nullptr) {
    InputFile file;
    uint64_t left = 0;
    if (!file.Open(path) || !file.Length(&left)) {
        reading.error = path + ": " + file.Error();
        return false;
    }
    std::string line;
    bool overlong = false;
    const auto endOfLine = [&] {
        const bool blank = !overlong && line.find_first_not_of('\r') == std::string::npos;
        if (!blank && (!wanted || (!overlong && wanted(line)))) {
            nlohmann::ordered_json entry = overlong ? nlohmann::ordered_json() : nlohmann::ordered_json::parse(line, nullptr, false);
            if (entry.is_object())
                each(std::move(entry));
            else
                ++reading.skipped;
        }
        line.clear();
        overlong = false;
    };
    std::vector<uint8_t> buffer(64 * 1024);
    while (left > 0) {
        if (stop()) {
            reading.stopped = true;
            return false;
        }
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
        if (!file.Read(buffer.data(), piece)) {
            reading.error = path + ": " + file.Error();
            return false;
        }
        left -= piece;
        const char* at = reinterpret_cast<const char*>(buffer.data());
        const char* end = at + piece;
        while (at < end) {
            const char* feed = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
            const char* lineEnd = feed ? feed : end;
            if (!overlong) line.append(at, lineEnd);
            if (line.size() > kHistoryLineLimit) {
                overlong = true;
                std::string().swap(line);
            }
            at = lineEnd;
            if (feed) {
                endOfLine();
                ++at;
            }
        }
    }
    endOfLine();
    return true;
}

// Whether a line may be a completion or the entry of a stored firmware (an
// "id" with a text), looked at without parsing it.
bool MayJoin(const std::string& line) {
    if (line.find("\"completes\"") != std::string::npos) return true;
    for (size_t at = line.find("\"id\""); at != std::string::npos; at = line.find("\"id\"", at + 1)) {
        const size_t value = line.find_first_not_of(" \t:", at + 4);
        if (value != std::string::npos && value > at + 4 && line[value] == '"') return true;
    }
    return false;
}

const std::string* IdOf(const nlohmann::ordered_json& line, const char* key) {
    const auto found = line.find(key);
    return found != line.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// The ids of stored firmwares whose completion line never follows (a run
// that was killed): their entries wait for nothing.
std::unordered_set<std::string> NeverCompleted(const std::string& path, HistoryReading& reading,
                                               const std::function<bool()>& stop, bool& read) {
    std::unordered_set<std::string> open;
    HistoryReading first;
    read = ReadObjects(
        path, first,
        [&](nlohmann::ordered_json&& line) {
            if (const std::string* completes = IdOf(line, "completes"))
                open.erase(*completes);
            else if (const std::string* id = IdOf(line, "id"))
                open.insert(*id);
        },
        stop, MayJoin);
    reading.stopped = first.stopped;
    reading.error = first.error;
    return open;
}

}  // namespace

HistoryReading StreamHistory(const std::string& path, const std::function<void(const nlohmann::ordered_json&)>& each,
                             const std::function<bool()>& stop) {
    HistoryReading reading;
    std::error_code ec;
    if (std::filesystem::status(path, ec).type() == std::filesystem::file_type::not_found) return reading;
    // Two passes: the first finds which entries will never be completed, so
    // that the second holds back only the entries whose completion is still to
    // come, however far after them it is. Memory grows with the entries
    // between an entry and its completion, and with the ids of runs that
    // never completed, not with the file.
    bool read = false;
    const std::unordered_set<std::string> neverCompleted = NeverCompleted(path, reading, stop, read);
    if (!read) return reading;
    struct Held {
        nlohmann::ordered_json line;
        bool waiting;  // for its completion line
    };
    std::deque<Held> held;
    const auto release = [&](bool all) {
        while (!held.empty() && (all || !held.front().waiting)) {
            each(held.front().line);
            held.pop_front();
        }
    };
    ReadObjects(
        path, reading,
        [&](nlohmann::ordered_json&& line) {
            if (const std::string* completes = IdOf(line, "completes")) {
                for (auto entry = held.rbegin(); entry != held.rend(); ++entry) {
                    const std::string* id = IdOf(entry->line, "id");
                    if (!entry->waiting || !id || *id != *completes) continue;
                    for (const auto& [key, value] : line.items())
                        if (key != "completes") entry->line[key] = value;
                    entry->waiting = false;
                    release(false);
                    return;
                }
                // Its entry is not in the file: shown as it stands, nothing hidden.
                held.push_back({std::move(line), false});
            } else {
                const std::string* id = IdOf(line, "id");
                const bool waiting = id && neverCompleted.count(*id) == 0;
                held.push_back({std::move(line), waiting});
            }
            release(false);
        },
        stop);
    // A line appended since the first pass may still wait: the end of the file ends every wait.
    if (!reading.stopped && reading.error.empty()) release(true);
    return reading;
}

bool HistoryMatchesDevice(const nlohmann::ordered_json& entry, const std::string& device) {
    const auto found = entry.find("device");
    if (found == entry.end() || !found->is_object()) return false;
    for (const char* key : {"address", "node", "port"}) {
        const auto value = found->find(key);
        if (value != found->end() && value->is_string() && value->get<std::string>() == device) return true;
    }
    return false;
}

std::string HistoryLine(const nlohmann::ordered_json& entry) {
    const nlohmann::ordered_json none(nullptr);
    const nlohmann::ordered_json device = entry.value("device", nlohmann::ordered_json::object());
    const nlohmann::ordered_json file = entry.value("file", nlohmann::ordered_json::object());
    std::string where = Text(device.value("address", none));
    if (device.contains("port") && device["port"].is_string()) where = Text(device["port"]);
    if (device.contains("node") && device["node"].is_string()) where.append(1, ' ').append(device["node"].get<std::string>());
    // The product in the 16 columns INQUIRY gives it, as the line has always shown it.
    std::string product = Text(device.value("product", none));
    if (device.value("product", none).is_string() && product.size() < 16) product.resize(16, ' ');
    std::string line = Text(entry.value("time", none)) + "  " + Text(entry.value("host", none)) + "  " +
                       Text(device.value("link", none)) + " " + where + "  " + product + "  " +
                       Text(file.value("path", none)) + "  " + Text(file.value("fileVersion", none)) + "  " +
                       ResultText(entry) + " (exit " + Text(entry.value("code", none)) + ")";
    if (entry.value("simulated", none) == true) line += " (simulated)";
    const nlohmann::ordered_json before = entry.value("versionsBefore", none);
    const nlohmann::ordered_json after = entry.value("versionsAfter", none);
    if (!before.is_null() || !after.is_null()) line += "  " + VersionsText(before) + " -> " + VersionsText(after);
    // Who signed the file, when it was verified.
    const nlohmann::ordered_json signature = file.value("signature", none);
    if (signature.is_object() && signature.value("status", none) == "verified")
        line += "  signed by " + Text(signature.value("subject", none));
    // A completion line whose entry was too far before it to be joined.
    if (entry.contains("completes")) line += "  (completes " + Text(entry["completes"]) + ")";
    return Printable(line);
}

std::string UtcTimestamp(std::time_t when) {
    // The command line runs one thread; gmtime's shared result is safe here.
    const std::tm* utc = std::gmtime(&when);
    if (!utc) return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
    return text;
}

}  // namespace fw

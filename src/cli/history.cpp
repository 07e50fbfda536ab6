// The history of downloads: one JSON object a line, appended after each send (all platforms).
#include "cli/history.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "cli/image_report.h"
#include "cli/terminal_text.h"

namespace fw {
namespace {

std::string Text(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "-";
    return value.dump();
}

// "value/value/value" of a versions object; "-" when none were read.
std::string VersionsText(const nlohmann::json& versions) {
    if (!versions.is_object() || versions.empty()) return "-";
    std::string text;
    for (const auto& [label, value] : versions.items()) {
        if (!text.empty()) text += "/";
        text += Text(value);
    }
    return text;
}

}  // namespace

bool AppendHistory(const std::string& path, const nlohmann::json& entry, std::string& error) {
    const std::filesystem::path file(path);
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
        error = file.parent_path().string() + ": " + ec.message();
        return false;
    }
    // One write of the whole line in append mode, so that runs on several
    // machines sharing the file never interleave within a line.
    const std::string line = JsonLine(entry) + "\n";
    errno = 0;
    std::FILE* out = std::fopen(path.c_str(), "ab");
    if (!out) {
        error = path + ": " + (errno != 0 ? std::strerror(errno) : "cannot be opened");
        return false;
    }
    const bool written = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    const int writeError = errno;
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        error = path + ": " + (writeError != 0 ? std::strerror(writeError) : "write error");
        return false;
    }
    return true;
}

std::string HistoryRunId(std::time_t when) {
    std::random_device random;
    char text[24];
    std::snprintf(text, sizeof text, "-%08x%08x", random(), random());
    return UtcTimestamp(when) + text;
}

nlohmann::json HistoryCompletion(const std::string& id, const nlohmann::json& entry) {
    nlohmann::json completion = {{"completes", id}};
    for (const char* key : {"result", "exitCode", "versionsAfter"})
        if (entry.contains(key)) completion[key] = entry[key];
    return completion;
}

namespace {

// Puts a completion line's facts into the entry it completes; false when no
// entry read so far has its id.
bool Complete(std::vector<nlohmann::json>& entries, const nlohmann::json& completion) {
    const nlohmann::json& id = completion["completes"];
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (!entry->contains("id") || (*entry)["id"] != id) continue;
        for (const auto& [key, value] : completion.items())
            if (key != "completes") (*entry)[key] = value;
        return true;
    }
    return false;
}

}  // namespace

void AddHistoryLine(std::vector<nlohmann::json>& entries, nlohmann::json line) {
    if (line.contains("completes") && Complete(entries, line)) return;
    entries.push_back(std::move(line));
}

bool ReadHistory(const std::string& path, std::vector<nlohmann::json>& entries, size_t& skipped,
                 std::string& error) {
    entries.clear();
    skipped = 0;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return true;
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": " + (errno != 0 ? std::strerror(errno) : "cannot be opened");
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_discarded() || !entry.is_object()) {
            ++skipped;
            continue;
        }
        AddHistoryLine(entries, std::move(entry));
    }
    return true;
}

bool HistoryMatchesDevice(const nlohmann::json& entry, const std::string& device) {
    const auto found = entry.find("device");
    if (found == entry.end() || !found->is_object()) return false;
    for (const char* key : {"address", "node", "port"}) {
        const auto value = found->find(key);
        if (value != found->end() && value->is_string() && value->get<std::string>() == device) return true;
    }
    return false;
}

std::string HistoryLine(const nlohmann::json& entry) {
    const nlohmann::json device = entry.value("device", nlohmann::json::object());
    std::string where = Text(device.value("address", nlohmann::json(nullptr)));
    if (device.contains("port") && device["port"].is_string()) where = Text(device["port"]);
    if (device.contains("node") && device["node"].is_string()) where.append(1, ' ').append(device["node"].get<std::string>());
    std::string line = Text(entry.value("time", nlohmann::json(nullptr))) + "  " +
                       Text(entry.value("host", nlohmann::json(nullptr))) + "  " +
                       Text(entry.value("link", nlohmann::json(nullptr))) + " " + where + "  " +
                       Text(device.value("product", nlohmann::json(nullptr))) + "  " +
                       Text(entry.value("file", nlohmann::json(nullptr))) + "  " +
                       Text(entry.value("fileVersion", nlohmann::json(nullptr))) + "  " +
                       Text(entry.value("result", nlohmann::json(nullptr))) + " (exit " +
                       Text(entry.value("exitCode", nlohmann::json(nullptr))) + ")";
    const nlohmann::json before = entry.value("versionsBefore", nlohmann::json(nullptr));
    const nlohmann::json after = entry.value("versionsAfter", nlohmann::json(nullptr));
    if (!before.is_null() || !after.is_null()) line += "  " + VersionsText(before) + " -> " + VersionsText(after);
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

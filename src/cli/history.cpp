// The history of downloads: one JSON object a line, appended after each send, read as a stream (all platforms).
#include "cli/history.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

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

HistoryReading StreamHistory(const std::string& path, size_t window,
                             const std::function<void(const nlohmann::ordered_json&)>& each,
                             const std::function<bool()>& stop) {
    HistoryReading reading;
    std::error_code ec;
    if (std::filesystem::status(path, ec).type() == std::filesystem::file_type::not_found) return reading;
    InputFile file;
    uint64_t left = 0;
    if (!file.Open(path) || !file.Length(&left)) {
        reading.error = path + ": " + file.Error();
        return reading;
    }
    // Entries wait here for their completion line until `window` newer ones follow.
    std::vector<nlohmann::ordered_json> pending;
    std::string line;
    bool overlong = false;
    const auto endOfLine = [&] {
        const bool blank = !overlong && line.find_first_not_of('\r') == std::string::npos;
        if (!blank) {
            nlohmann::ordered_json entry = overlong ? nlohmann::ordered_json() : nlohmann::ordered_json::parse(line, nullptr, false);
            if (entry.is_object())
                AddHistoryLine(pending, std::move(entry));
            else
                ++reading.skipped;
        }
        line.clear();
        overlong = false;
        while (pending.size() > window) {
            each(pending.front());
            pending.erase(pending.begin());
        }
    };
    std::vector<uint8_t> buffer(64 * 1024);
    while (left > 0) {
        if (stop()) {
            reading.stopped = true;
            return reading;
        }
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
        if (!file.Read(buffer.data(), piece)) {
            reading.error = path + ": " + file.Error();
            return reading;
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
    for (const nlohmann::ordered_json& entry : pending) each(entry);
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
                       Text(entry.value("result", none)) + " (exit " + Text(entry.value("code", none)) + ")";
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

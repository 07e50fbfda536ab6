// History lines written by older versions, read in today's names (all platforms).
#include "cli/history_names.h"

#include <string>

#include "cli/facts_json.h"

namespace fw {
namespace {

using Json = nlohmann::ordered_json;

// Rebuilds a stored history line under one set of names, choosing the treatment by the keys the
// line holds. Completion lines keep a short form, lines already in the present shape pass through,
// and the rest are assembled field by field. The helpers turn absent values into null, so an
// assembled entry has the same top-level keys whatever its line held.
Json ValueOrNull(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? Json(nullptr) : *found;
}

// Null stands for every unusable value: a number, an object, or a text with nothing left after
// trimming.
Json TrimmedOrNull(const Json& value) {
    if (!value.is_string()) return value.is_null() ? value : Json(nullptr);
    const std::string text = Trimmed(value.get<std::string>());
    return text.empty() ? Json(nullptr) : Json(text);
}

// Unlike TrimmedOrNull, a version that trims to nothing stays an empty text here. Unit names and
// their order are kept.
Json CurrentVersions(const Json& versions) {
    if (!versions.is_object()) return nullptr;
    Json current = Json::object();
    for (const auto& [unit, value] : versions.items())
        current[unit] = value.is_string() ? Json(Trimmed(value.get<std::string>())) : Json(nullptr);
    return current;
}

Json CurrentDevice(const Json& entry) {
    const Json device = ValueOrNull(entry, "device");
    if (!device.is_object()) return nullptr;
    // The link is taken from beside the device only when the device object has no such key; a null
    // link inside it is kept.
    Json current = {{"link", device.contains("link") ? device["link"] : ValueOrNull(entry, "link")}};
    for (const char* key : {"address", "node", "port"}) current[key] = ValueOrNull(device, key);
    for (const char* key : {"vendor", "product", "revision"}) current[key] = TrimmedOrNull(ValueOrNull(device, key));
    return current;
}

// An older line kept the file name as typed and the image's facts beside it.
Json CurrentFile(const Json& entry) {
    const Json file = ValueOrNull(entry, "file");
    // An object is already in the present form and is returned untouched, its texts untrimmed.
    if (file.is_object()) return file;
    return {{"path", file},
            {"sha256", ValueOrNull(entry, "sha256")},
            {"kind", ValueOrNull(entry, "kind")},
            {"targetUnit", ValueOrNull(entry, "unit")},
            {"scannerName", nullptr},
            {"unitName", nullptr},
            {"fileVersion", TrimmedOrNull(ValueOrNull(entry, "fileVersion"))},
            {"lowestAddress", nullptr},
            {"highestAddress", nullptr},
            {"sumValue", nullptr},
            {"sumAddress", nullptr},
            {"sumByte", ValueOrNull(entry, "sumByte")}};
}

}  // namespace

nlohmann::ordered_json HistoryEntryInCurrentNames(const nlohmann::ordered_json& entry) {
    const Json code = entry.contains("code") ? entry["code"] : ValueOrNull(entry, "exitCode");
    // This must come before the shape test below: a completion line has no file, so it would be
    // rebuilt as a full entry of mostly nulls and lose the id it completes.
    if (entry.contains("completes"))
        return {{"completes", entry["completes"]},
                {"result", ValueOrNull(entry, "result")},
                {"code", code},
                {"versionsAfter", CurrentVersions(ValueOrNull(entry, "versionsAfter"))},
                {"verified", ValueOrNull(entry, "verified")}};
    // Both keys are needed. A line with a file object but "exitCode" goes on to the rebuild, where
    // CurrentFile passes the object through.
    if (entry.contains("file") && entry["file"].is_object() && entry.contains("code")) {
        // Lines written before runs were told apart do not say whether the scanner was simulated.
        if (entry.contains("simulated")) return entry;
        Json current = entry;
        current["simulated"] = nullptr;
        return current;
    }
    // Keys not listed here are dropped. For example, file "a.sum", exitCode 0 and result "dry run"
    // give file.path "a.sum", code 0, dryRun true and stored false.
    Json current = {{"time", ValueOrNull(entry, "time")},
                    {"host", ValueOrNull(entry, "host")},
                    {"device", CurrentDevice(entry)},
                    {"file", CurrentFile(entry)},
                    {"dryRun", ValueOrNull(entry, "result") == "dry run"},
                    {"simulated", nullptr},
                    {"id", ValueOrNull(entry, "id")},
                    {"stored", entry.contains("stored") ? entry["stored"] : Json(false)},
                    {"result", ValueOrNull(entry, "result")},
                    {"code", code},
                    {"versionsBefore", CurrentVersions(ValueOrNull(entry, "versionsBefore"))},
                    {"versionsAfter", CurrentVersions(ValueOrNull(entry, "versionsAfter"))},
                    {"verified", ValueOrNull(entry, "verified")}};
    return current;
}

}  // namespace fw

// The .jcat container's PKCS#7 entries for one firmware file (all platforms).
#include "image/jcat_file.h"

#include <nlohmann/json.hpp>

namespace fw {
namespace {

constexpr int kBlobKindPkcs7 = 3;

// The whole Id may match, or just the part after its last slash or backslash: "fw/a.bin" and
// "fw\a.bin" both match "a.bin". Case counts.
bool IdMatches(const nlohmann::json& item, const std::string& name) {
    const auto id = item.find("Id");
    if (id == item.end() || !id->is_string()) return false;
    const std::string text = id->get<std::string>();
    const size_t slash = text.find_last_of("/\\");
    return text == name || (slash != std::string::npos && text.substr(slash + 1) == name);
}

}  // namespace

bool ReadJcatSignatures(const std::string& json, const std::string& firmwareName, std::vector<std::string>& pems,
                        std::string& error) {
    // The emptiness test at the end relies on this: entries from an earlier call would pass for
    // signatures.
    pems.clear();
    // With false as third argument, malformed text yields a discarded value instead of an
    // exception.
    const nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("JcatVersionMajor")) {
        error = "not a JCat file";
        return false;
    }
    const auto items = document.find("Items");
    if (items == document.end() || !items->is_array() || items->empty()) {
        error = "the JCat file holds no items";
        return false;
    }
    const nlohmann::json* chosen = nullptr;
    // The loop doesn't stop at a match, so the last of several matching items is used.
    for (const auto& item : *items)
        if (item.is_object() && IdMatches(item, firmwareName)) chosen = &item;
    // A lone item is taken whatever its Id, even with none.
    if (!chosen && items->size() == 1 && (*items)[0].is_object()) chosen = &(*items)[0];
    if (!chosen) {
        error = "the JCat file has no item for " + firmwareName;
        return false;
    }
    const auto blobs = chosen->find("Blobs");
    // Missing or non-array Blobs leave pems empty, which is refused below.
    if (blobs != chosen->end() && blobs->is_array())
        for (const auto& blob : *blobs) {
            if (!blob.is_object()) continue;
            const auto kind = blob.find("Kind");
            const auto data = blob.find("Data");
            // The type checks come before get, which throws on a mismatched type; a malformed blob
            // is skipped and the rest still count.
            if (kind == blob.end() || data == blob.end() || !kind->is_number_integer() || !data->is_string()) continue;
            if (kind->get<int64_t>() == kBlobKindPkcs7) pems.push_back(data->get<std::string>());
        }
    if (pems.empty()) {
        error = "the JCat file holds no PKCS#7 signature for " + firmwareName;
        return false;
    }
    return true;
}

}  // namespace fw

// The facts every command reports, named once (all platforms).
#include "cli/facts_json.h"

#include "cli/links.h"
#include "cli/terminal_text.h"
#include "core/string_table.h"

namespace fw {
namespace {

nlohmann::json TextOrNull(const std::string& text) {
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

}  // namespace

DeviceFacts ScsiDevice(ScsiTarget at, const std::string& node, const ScannerIdentity& identity) {
    DeviceFacts device;
    device.link = "scsi";
    device.address = AddressText(at);
    device.node = node;
    device.identity = identity;
    return device;
}

DeviceFacts SerialDevice(const std::string& port) {
    DeviceFacts device;
    device.link = "serial";
    device.port = port;
    return device;
}

nlohmann::json DeviceJson(const DeviceFacts& device) {
    const bool scsi = device.link == "scsi";
    const auto identity = [scsi](const char* field) { return scsi ? nlohmann::json(field) : nlohmann::json(nullptr); };
    return {{"link", device.link},
            {"address", TextOrNull(device.address)},
            {"node", TextOrNull(device.node)},
            {"port", TextOrNull(device.port)},
            {"vendor", identity(device.identity.vendor)},
            {"product", identity(device.identity.product)},
            {"revision", identity(device.identity.revision)}};
}

std::string DeviceText(const DeviceFacts& device) {
    if (device.link != "scsi") return "serial port " + Printable(device.port);
    return "SCSI " + device.address + (device.node.empty() ? std::string() : " (" + device.node + ")");
}

nlohmann::json VersionsJson(const UnitVersions& versions) {
    if (!versions.Answered()) return nullptr;
    nlohmann::json object = nlohmann::json::object();
    for (const UnitVersion& field : versions.fields)
        object[field.key] = field.known ? nlohmann::json(field.value) : nlohmann::json(nullptr);
    return object;
}

std::string VersionLabel(const UnitVersion& field) {
    std::string label = LoadText(field.label);
    while (!label.empty() && (label.back() == ' ' || label.back() == ':')) label.pop_back();
    return label;
}

std::vector<std::string> VersionChangeLines(const UnitVersions& before, const UnitVersions& after) {
    std::vector<std::string> lines;
    for (const UnitVersion& field : after.fields) {
        const UnitVersion* old = before.Answered() ? FindVersion(before, field.key) : nullptr;
        const std::string was = old ? PrintableField(old->value) : "(not read)";
        lines.push_back(VersionLabel(field) + ": " + was + " -> " + PrintableField(field.value) +
                        (old && old->value != field.value ? "  (changed)" : ""));
    }
    return lines;
}

}  // namespace fw

// What a loaded image is, as text for people or as JSON (all platforms).
#include "cli/image_report.h"

#include <cstdio>
#include <cstring>

#include "cli/terminal_text.h"

namespace fw {
namespace {

constexpr const char* kUnknownText = "I don't know.";

std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// An image without placed records has no address range.
bool HasRange(const FirmwareImage& image) { return image.lowestAddress <= image.highestAddress; }

}  // namespace

std::string ImageText(const char (&field)[16]) { return std::string(field, strnlen(field, sizeof field)); }

nlohmann::json ImageTextJson(const char (&field)[16]) {
    const std::string text = ImageText(field);
    if (text == kUnknownText) return nullptr;
    return text;
}

std::string JsonLine(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ImageReportText(const std::string& path, const FirmwareImage& image, const std::string& sha256) {
    std::string out;
    auto line = [&out](const char* name, const std::string& value) {
        out += name;
        out += std::string(17 - std::strlen(name), ' ');
        out += value + "\n";
    };
    line("File:", Printable(path));
    line("Kind:", std::to_string(image.kind));
    line("Target unit:", std::to_string(image.targetUnit));
    line("Scanner name:", PrintableField(ImageText(image.scannerName)));
    line("Unit name:", PrintableField(ImageText(image.unitName)));
    line("File version:", PrintableField(ImageText(image.fileVersion)));
    line("Lowest address:", HasRange(image) ? Hex(image.lowestAddress, 6) : "none");
    line("Highest address:", HasRange(image) ? Hex(image.highestAddress, 6) : "none");
    line("Sum value:", Hex(image.sumValue, 2));
    line("Sum address:", Hex(image.sumAddress, 6));
    if (!sha256.empty()) line("SHA-256:", sha256);
    return out;
}

nlohmann::json ImageReportJson(const std::string& path, const FirmwareImage& image, const std::string& sha256) {
    nlohmann::json report;
    report["file"] = path;
    report["sha256"] = sha256.empty() ? nlohmann::json(nullptr) : nlohmann::json(sha256);
    report["kind"] = image.kind;
    report["targetUnit"] = image.targetUnit;
    report["scannerName"] = ImageTextJson(image.scannerName);
    report["unitName"] = ImageTextJson(image.unitName);
    report["fileVersion"] = ImageTextJson(image.fileVersion);
    report["lowestAddress"] = HasRange(image) ? nlohmann::json(image.lowestAddress) : nlohmann::json(nullptr);
    report["highestAddress"] = HasRange(image) ? nlohmann::json(image.highestAddress) : nlohmann::json(nullptr);
    report["sumValue"] = image.sumValue;
    report["sumAddress"] = image.sumAddress;
    return report;
}

}  // namespace fw

// What a loaded image is, as text for people or as JSON (all platforms).
#include "cli/image_report.h"

#include <cstdio>
#include <cstring>

namespace fw {
namespace {

// The image's texts are NUL-terminated inside fixed fields; never read past them.
std::string FieldText(const char (&field)[16]) {
    return std::string(field, strnlen(field, sizeof field));
}

std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// An image without placed records has no address range.
bool HasRange(const FirmwareImage& image) { return image.lowestAddress <= image.highestAddress; }

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte > 0x7E) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string ImageReportText(const std::string& path, const FirmwareImage& image) {
    std::string out;
    auto line = [&out](const char* name, const std::string& value) {
        out += name;
        out += std::string(17 - std::strlen(name), ' ');
        out += value + "\n";
    };
    line("File:", path);
    line("Kind:", std::to_string(image.kind));
    line("Target unit:", std::to_string(image.targetUnit));
    line("Scanner name:", FieldText(image.scannerName));
    line("Unit name:", FieldText(image.unitName));
    line("File version:", FieldText(image.fileVersion));
    line("Lowest address:", HasRange(image) ? Hex(image.lowestAddress, 6) : "none");
    line("Highest address:", HasRange(image) ? Hex(image.highestAddress, 6) : "none");
    line("Sum value:", Hex(image.sumValue, 2));
    line("Sum address:", Hex(image.sumAddress, 6));
    return out;
}

std::string ImageReportJson(const std::string& path, const FirmwareImage& image) {
    std::string out = "{";
    out += "\"file\": " + JsonString(path);
    out += ", \"kind\": " + std::to_string(image.kind);
    out += ", \"targetUnit\": " + std::to_string(image.targetUnit);
    out += ", \"scannerName\": " + JsonString(FieldText(image.scannerName));
    out += ", \"unitName\": " + JsonString(FieldText(image.unitName));
    out += ", \"fileVersion\": " + JsonString(FieldText(image.fileVersion));
    if (HasRange(image)) {
        out += ", \"lowestAddress\": " + std::to_string(image.lowestAddress);
        out += ", \"highestAddress\": " + std::to_string(image.highestAddress);
    } else {
        out += ", \"lowestAddress\": null, \"highestAddress\": null";
    }
    out += ", \"sumValue\": " + std::to_string(image.sumValue);
    out += ", \"sumAddress\": " + std::to_string(image.sumAddress);
    out += "}\n";
    return out;
}

}  // namespace fw

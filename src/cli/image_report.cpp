// What a loaded image is, as text for people; and any JSON as one line of output (all platforms).
#include "cli/image_report.h"

#include <cstdio>
#include <cstring>

#include "cli/terminal_text.h"

namespace fw {
namespace {

// The digit count is a minimum, so a larger value grows instead of being cut: Hex(0x1F, 6) gives
// 0x00001F. At the widths used here a 32-bit value takes at most "0x", eight digits and the
// terminator, which fit in the 16 bytes.
std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// An image without placed records has no address range.
bool HasRange(const FirmwareImage& image) { return image.lowestAddress <= image.highestAddress; }

}  // namespace

// A text that fills all 16 bytes has no terminator; strnlen then stops at the end of the field.
std::string ImageText(const char (&field)[16]) { return std::string(field, strnlen(field, sizeof field)); }

// The indent of -1 keeps the text on one line. The library's default error handler would throw on
// invalid UTF-8.
std::string JsonLine(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string ImageReportText(const std::string& path, const FirmwareImage& image, const std::string& sha256) {
    std::string out;
    auto line = [&out](const char* name, const std::string& value) {
        out += name;
        // The longest name, "Highest address:", has 16 characters and leaves one space. A name of
        // more than 17 would wrap the unsigned count.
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

}  // namespace fw

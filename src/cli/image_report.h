// What a loaded image is, as text for people or as JSON (all platforms).
#pragma once

#include <string>

#include "core/firmware_image.h"

namespace fw {

// "Name: value" lines: kind, target unit, the three texts, the address range,
// the sum value and address.
std::string ImageReportText(const std::string& path, const FirmwareImage& image);

// One JSON object with the same facts; numbers as numbers, texts as strings
// (bytes above 0x7E and control characters escaped as \u00XX).
std::string ImageReportJson(const std::string& path, const FirmwareImage& image);

// `text` as a JSON string literal, quotes included.
std::string JsonString(const std::string& text);

}  // namespace fw

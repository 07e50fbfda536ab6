// What a loaded image is, as text for people or as JSON (all platforms).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/firmware_image.h"

namespace fw {

// "Name: value" lines: kind, target unit, the three texts, the address range,
// the sum value and address, and the SHA-256 when known; control characters
// from the file shown escaped.
std::string ImageReportText(const std::string& path, const FirmwareImage& image, const std::string& sha256);

// One JSON object with the same facts; numbers as numbers, texts as strings;
// what the file does not tell (a text left as "I don't know.", no address
// range, no SHA-256) is null.
nlohmann::json ImageReportJson(const std::string& path, const FirmwareImage& image, const std::string& sha256);

// One of the image's fixed texts, null while it is "I don't know.".
nlohmann::json ImageTextJson(const char (&field)[16]);

// The image's fixed text as it stands (never past the field).
std::string ImageText(const char (&field)[16]);

// JSON text for output: one line, bytes that are not UTF-8 replaced.
std::string JsonLine(const nlohmann::json& value);

}  // namespace fw

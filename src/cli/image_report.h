// What a loaded image is, as text for people; and any JSON as one line of output (all platforms).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/firmware_image.h"

namespace fw {

// "Name: value" lines: kind, target unit, the three texts, the address range,
// the sum value and address, and the SHA-256 when known; control characters
// from the file shown escaped.
std::string ImageReportText(const std::string& path, const FirmwareImage& image, const std::string& sha256);

// The same facts as JSON: FileJson (cli/facts_json.h).

// The image's fixed text as it stands (never past the field).
std::string ImageText(const char (&field)[16]);

// JSON text for output: one line, bytes that are not UTF-8 replaced.
std::string JsonLine(const nlohmann::ordered_json& value);

}  // namespace fw

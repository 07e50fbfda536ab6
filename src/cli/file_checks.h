// A firmware file read whole and looked at as verify does (all platforms).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/verify_file.h"
#include "core/firmware_image.h"

namespace fw {

struct FileFacts {
    bool read = false;
    std::string readError;  // the system's reason when it could not be read
    std::vector<uint8_t> text;
    std::vector<FileWarning> warnings;  // what verify warns of, in line order
};

// Reads `path` and finds what Open File lets pass; with `loaded` (the image
// the loader accepted from it) also a .sum file's sum byte that does not match.
FileFacts ExamineFile(const std::string& path, const FirmwareImage* loaded);

// The same for a file already read into `facts.text` (facts.read set).
void ExamineText(const std::string& path, const FirmwareImage* loaded, FileFacts& facts);

// "PATH:LINE: warning: TEXT" (no line part for a warning without one).
std::string WarningLine(const std::string& path, const FileWarning& warning);

}  // namespace fw

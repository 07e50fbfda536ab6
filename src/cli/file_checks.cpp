// A firmware file read whole and looked at as verify does (all platforms).
#include "cli/file_checks.h"

#include <cstdint>

#include "cli/terminal_text.h"
#include "image/file_io.h"
#include "image/file_settings.h"

namespace fw {

FileFacts ExamineFile(const std::string& path, const FirmwareImage* loaded) {
    FileFacts facts;
    // Read as the loader reads: never waiting on a FIFO or a device.
    if (!ReadRegularFile(path, SIZE_MAX, facts.text, facts.readError)) return facts;
    facts.read = true;
    ExamineText(path, loaded, facts);
    return facts;
}

void ExamineText(const std::string& path, const FirmwareImage* loaded, FileFacts& facts) {
    facts.warnings = TolerationWarnings(facts.text.data(), facts.text.size());
    // A .sum file's sum byte is taken as it stands; a .mot file's is computed.
    if (loaded && HasEnding(path, ".sum")) {
        const size_t line = LineWritingAddress(facts.text.data(), facts.text.size(), loaded->sumAddress);
        for (auto& warning : SumByteWarnings(*loaded, line)) facts.warnings.push_back(warning);
    }
}

std::string WarningLine(const std::string& path, const FileWarning& warning) {
    std::string line = Printable(path) + ':';
    if (warning.line != 0) line += std::to_string(warning.line) + ':';
    return line + " warning: " + warning.text;
}

}  // namespace fw

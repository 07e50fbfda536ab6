// A firmware file read whole and looked at as verify does (all platforms).
#include "cli/file_checks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/terminal_text.h"
#include "image/file_settings.h"

namespace fw {

std::string OpenFailureReason(const std::string& path) {
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file) {
        std::fclose(file);
        return {};
    }
    return errno != 0 ? std::strerror(errno) : "cannot be opened";
}

FileFacts ExamineFile(const std::string& path, const FirmwareImage* loaded) {
    FileFacts facts;
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        facts.readError = errno != 0 ? std::strerror(errno) : "cannot be opened";
        return facts;
    }
    char chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) != 0) facts.text.insert(facts.text.end(), chunk, chunk + got);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) {
        facts.readError = error != 0 ? std::strerror(error) : "read error";
        return facts;
    }
    facts.read = true;
    facts.warnings = TolerationWarnings(facts.text.data(), facts.text.size());
    // A .sum file's sum byte is taken as it stands; a .mot file's is computed.
    if (loaded && HasEnding(path, ".sum")) {
        const size_t line = LineWritingAddress(facts.text.data(), facts.text.size(), loaded->sumAddress);
        for (auto& warning : SumByteWarnings(*loaded, line)) facts.warnings.push_back(warning);
    }
    return facts;
}

std::string WarningLine(const std::string& path, const FileWarning& warning) {
    std::string line = Printable(path) + ':';
    if (warning.line != 0) line += std::to_string(warning.line) + ':';
    return line + " warning: " + warning.text;
}

}  // namespace fw

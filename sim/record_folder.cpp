// Writes the simulated scanner's record into a folder (all platforms).
#include "sim/record_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "image/output_file.h"

namespace fw {
namespace {

// The record.txt being appended to; closed when the last sink goes.
struct LineFile {
    // Null until fopen succeeds, which is why the destructor tests it: a failed open leaves
    // nothing to close.
    std::FILE* file = nullptr;
    bool failed = false;  // told once
    ~LineFile() {
        if (file) std::fclose(file);
    }
};

}  // namespace

bool AttachRecordFolder(SimRecord& record, const std::string& folder, std::string& error,
                        RecordFailure failed) {
    // A failure here does not end the call. The fopen below decides, and this code only gives the
    // better message when that open fails too.
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    const std::string logPath = (std::filesystem::path(folder) / "record.txt").string();
    // Shared because the sink is a copyable std::function: its copies use one FILE and one failed
    // flag, and the last copy closes the file.
    auto log = std::make_shared<LineFile>();
    // Append mode keeps the lines of earlier runs.
    log->file = std::fopen(logPath.c_str(), "ab");
    if (!log->file) {
        error = logPath + ": " + (made ? made.message() : std::strerror(errno));
        return false;
    }
    record.SetSinks(
        [log, logPath, failed](const std::string& line) {
            const bool written = std::fputs(line.c_str(), log->file) >= 0 &&
                                 std::fputc('\n', log->file) != EOF && std::fflush(log->file) == 0;
            // Later lines are still tried after a failure, but only the first failure is told.
            if (!written && !log->failed) {
                log->failed = true;
                if (failed) failed(logPath + ": " + std::strerror(errno));
            }
        },
        [folder, failed](const std::string& link, uint8_t id, const std::vector<uint8_t>& bytes) {
            // "scsi A:T": a device other than 0:0 of a simulated scanner with several.
            std::string name = link == "scsi" ? "scsi_firmware_id" : "serial_firmware_unit";
            // With several devices, "scsi 1:2" and id 0 give "scsi_1-2_firmware_id0.bin"; the
            // colon goes because Windows does not allow it in file names.
            if (link.rfind("scsi ", 0) == 0) {
                name = "scsi_" + link.substr(5) + "_firmware_id";
                std::replace(name.begin(), name.end(), ':', '-');
            }
            const std::string path =
                (std::filesystem::path(folder) / (name + std::to_string(id) + ".bin")).string();
            std::string why;
            // Unlike record lines, a failed firmware file is told each time.
            if (!WriteOutputFile(path, bytes.data(), bytes.size(), why) && failed)
                failed(path + ": " + why);
        });
    return true;
}

}  // namespace fw

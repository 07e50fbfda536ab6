// Writes the simulated scanner's record into a folder (all platforms).
#include "sim/record_folder.h"

#include <filesystem>
#include <fstream>
#include <memory>

namespace fw {

bool AttachRecordFolder(SimRecord& record, const std::string& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    auto log = std::make_shared<std::ofstream>(std::filesystem::path(folder) / "record.txt", std::ios::app);
    if (!*log) return false;
    record.SetSinks(
        [log](const std::string& line) {
            *log << line << '\n';
            log->flush();
        },
        [folder](const std::string& link, uint8_t id, const std::vector<uint8_t>& bytes) {
            std::string name = link == "scsi" ? "scsi_firmware_id" : "serial_firmware_unit";
            std::ofstream out(std::filesystem::path(folder) / (name + std::to_string(id) + ".bin"),
                              std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        });
    return true;
}

}  // namespace fw

// Firmware files that a GUI test writes for itself to open (Windows, tests).
#include "driver/sample_files.h"

#include <windows.h>

#include <cstdio>

#include "driver/driver_error.h"

namespace fw::gui {

std::string MotText(const std::vector<uint8_t>& bytes, uint32_t start) {
    std::string text = "S0030000FC\r\n";
    char field[8];
    for (size_t at = 0; at < bytes.size(); at += 16) {
        size_t n = bytes.size() - at < 16 ? bytes.size() - at : 16;
        auto address = static_cast<uint32_t>(start + at);
        auto count = static_cast<unsigned>(n + 3);
        unsigned sum = count + ((address >> 8) & 0xFF) + (address & 0xFF);
        std::snprintf(field, sizeof field, "%02X", count);
        text += "S1";
        text += field;
        std::snprintf(field, sizeof field, "%04X", static_cast<unsigned>(address & 0xFFFF));
        text += field;
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(field, sizeof field, "%02X", bytes[at + i]);
            text += field;
            sum += bytes[at + i];
        }
        std::snprintf(field, sizeof field, "%02X", ~sum & 0xFF);
        text += field;
        text += "\r\n";
    }
    return text + "S9030000FC\r\n";
}

std::string WriteTempFile(const std::string& name, const std::string& content) {
    char folder[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);
    std::string path = std::string(folder) + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw DriverError("cannot write " + path);
    bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    if (std::fclose(file) != 0 || !written) throw DriverError("cannot write " + path);
    return path;
}

}  // namespace fw::gui

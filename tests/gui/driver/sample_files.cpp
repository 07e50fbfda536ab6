// Firmware files that a GUI test writes for itself to open (Windows, tests).
#include "driver/sample_files.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "driver/host_files.h"

namespace fw::gui {
namespace {

// One data record "S<type>": count, an address of `addressBytes` bytes, `n`
// bytes of `bytes` from `from`, the one's complement sum.
void AppendRecord(std::string& text, char type, unsigned addressBytes, uint32_t address,
                  const std::vector<uint8_t>& bytes, size_t from, size_t n,
                  const std::string& lineEnd) {
    char field[8];
    const auto count = static_cast<unsigned>(n + addressBytes + 1);
    unsigned sum = count;
    for (unsigned i = 0; i < addressBytes; ++i) sum += (address >> (8 * i)) & 0xFF;
    std::snprintf(field, sizeof field, "S%c%02X", type, count);
    text += field;
    std::snprintf(field, sizeof field, "%0*X", static_cast<int>(addressBytes * 2),
                  static_cast<unsigned>(address & ((1u << (8 * addressBytes)) - 1)));
    text += field;
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(field, sizeof field, "%02X", bytes[from + i]);
        text += field;
        sum += bytes[from + i];
    }
    std::snprintf(field, sizeof field, "%02X", ~sum & 0xFF);
    text += field;
    text += lineEnd;
}

}  // namespace

std::string MotText(const std::vector<uint8_t>& bytes, uint32_t start) {
    std::string text = "S0030000FC\r\n";
    for (size_t at = 0; at < bytes.size(); at += 16) {
        const size_t n = std::min<size_t>(bytes.size() - at, 16);
        AppendRecord(text, '1', 2, static_cast<uint32_t>(start + at), bytes, at, n, "\r\n");
    }
    return text + "S9030000FC\r\n";
}

std::string S2Text(const std::vector<uint8_t>& image, uint32_t end, const std::string& lineEnd) {
    end = static_cast<uint32_t>(std::min<size_t>(end, image.size()));
    std::string text = "S0030000FC" + lineEnd;
    for (uint32_t at = 0; at < end; at += 16) {
        const uint32_t n = std::min<uint32_t>(end - at, 16);
        const bool blank = std::all_of(image.begin() + at, image.begin() + at + n,
                                       [](uint8_t b) { return b == 0xFF; });
        if (!blank) AppendRecord(text, '2', 3, at, image, at, n, lineEnd);
    }
    return text + "S804000000FB" + lineEnd;
}

std::string WriteTempFile(const std::string& name, const std::string& content) {
    std::string path = TempFolder() + "\\" + name;
    WriteText(path, content);
    return path;
}

std::string TempFolder() {
    char folder[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);
    std::string text = folder;
    if (!text.empty() && text.back() == '\\') text.pop_back();
    return text;
}

}  // namespace fw::gui

// Firmware files that a GUI test writes for itself to open (Windows, tests).
#include "driver/sample_files.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>

#include "driver/host_files.h"
#include "support/srec_text.h"

namespace fw::gui {

// Builds S-record text from raw bytes and stores it where a test can open it. MotText and S2Text
// cut the bytes into pieces of up to 16, have test::DataLine format them, and add fixed header and
// end records; WriteTempFile saves such text under TempFolder.
std::string MotText(const std::vector<uint8_t>& bytes, uint32_t start) {
    std::string text = "S0030000FC\r\n";
    for (size_t at = 0; at < bytes.size(); at += 16) {
        const size_t n = std::min<size_t>(bytes.size() - at, 16);
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(at);
        text += test::DataLine(1, static_cast<uint32_t>(start + at), {from, from + static_cast<std::ptrdiff_t>(n)});
    }
    return text + "S9030000FC\r\n";
}

std::string S2Text(const std::vector<uint8_t>& image, uint32_t end, const std::string& lineEnd) {
    // Keeps the iterators below inside the image: an `end` of 0x20000 with 24 bytes becomes 24,
    // giving pieces of 16 and 8 bytes.
    end = static_cast<uint32_t>(std::min<size_t>(end, image.size()));
    std::string text = "S0030000FC" + lineEnd;
    for (uint32_t at = 0; at < end; at += 16) {
        const uint32_t n = std::min<uint32_t>(end - at, 16);
        const bool blank = std::all_of(image.begin() + at, image.begin() + at + n,
                                       [](uint8_t b) { return b == 0xFF; });
        if (!blank) text += test::DataLine(2, at, {image.begin() + at, image.begin() + at + n}, lineEnd);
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
    // GetTempPathA ends its result with a backslash, and WriteTempFile adds its own.
    if (!text.empty() && text.back() == '\\') text.pop_back();
    return text;
}

}  // namespace fw::gui

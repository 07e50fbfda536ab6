// Pixels read back from the screen, and saving them as PNG (Windows, tests).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fw::gui {

// A rectangle of the screen as it was shown; colours as 0xRRGGBB.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb;  // row by row, top row first

    uint32_t At(int x, int y) const;
};

// What the screen shows in `area` (screen coordinates). Read from the screen
// rather than asking the window to draw itself, because a control painted
// straight into its drawing context would draw itself empty again.
Pixels CaptureScreen(const RECT& area);

// The client area of `window` as shown on the screen.
Pixels CaptureClient(HWND window);

// Writes the pixels as a PNG file; false when the file cannot be written.
bool SavePng(const Pixels& pixels, const std::string& path);

}  // namespace fw::gui

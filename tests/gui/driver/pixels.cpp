// Pixels read back from the screen, and saving them as PNG (Windows, tests).
#include "driver/pixels.h"

#include <array>
#include <cstdio>

#include "driver/driver_error.h"

namespace fw::gui {
namespace {

// Releases the GDI objects of one capture on every way out.
struct ScreenCopy {
    // Members are initialised in the order they are declared, so `screen` must stay ahead of
    // `memory`, which is made from it.
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    ~ScreenCopy() {
        // A bitmap cannot be deleted while it is selected into a device context, so the earlier
        // object goes back first.
        if (previous) SelectObject(memory, previous);
        if (bitmap) DeleteObject(bitmap);
        if (memory) DeleteDC(memory);
        if (screen) ReleaseDC(nullptr, screen);
    }
};

// Handles one byte per table lookup. Passing an earlier result as `crc` continues that checksum,
// because the inversion at the start undoes the one at the end.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            // Each entry is the effect of eight single-bit steps. For n = 128, seven shifts leave
            // 1, and the eighth step gives 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void PutBig32(std::vector<uint8_t>& out, uint32_t value) {
    // The highest byte goes first: 0x01020304 is appended as 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& body) {
    PutBig32(out, static_cast<uint32_t>(body.size()));
    // Taken after the length field, because the checksum covers the type and the body but not the
    // length. The length counts the body alone, so an empty IEND chunk has length 0 and takes 12
    // bytes.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    PutBig32(out, Crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored (uncompressed) blocks: screenshots are small, and
// this keeps the writer free of any compression library.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> out{0x78, 0x01};
    size_t pos = 0;
    // Runs at least once, so that empty input still gets a final block.
    do {
        // A stored block has a 16-bit length, so 65535 bytes is its limit: 70000 bytes become
        // blocks of 65535 and 4465.
        size_t block = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
        bool last = pos + block == raw.size();
        out.push_back(last ? 1 : 0);
        auto len = static_cast<uint16_t>(block);
        // The length goes out low byte first, followed by its complement: 4465 is 0x1171, written
        // as 71 11 8E EE.
        out.push_back(static_cast<uint8_t>(len));
        out.push_back(static_cast<uint8_t>(len >> 8));
        out.push_back(static_cast<uint8_t>(~len));
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(~len) >> 8));
        out.insert(out.end(), raw.begin() + static_cast<ptrdiff_t>(pos),
                   raw.begin() + static_cast<ptrdiff_t>(pos + block));
        pos += block;
    } while (pos < raw.size());
    // The Adler-32 checksum of the uncompressed bytes. Both sums stay below 65521 and so fit 16
    // bits each; a single byte of 1 gives a = 2, b = 2 and the value 0x00020002.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBig32(out, (b << 16) | a);
    return out;
}

}  // namespace

uint32_t Pixels::At(int x, int y) const {
    // Without this check x == width would quietly read the first pixel of the next row.
    if (x < 0 || y < 0 || x >= width || y >= height) {
        char what[96];
        std::snprintf(what, sizeof what, "pixel (%d, %d) outside a %d x %d capture", x, y, width, height);
        throw DriverError(what);
    }
    // Rows lie one after another from the top: at width 100, pixel (5, 2) is element 205.
    return rgb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

Pixels CaptureScreen(const RECT& area) {
    Pixels pixels;
    pixels.width = area.right - area.left;
    pixels.height = area.bottom - area.top;
    if (pixels.width <= 0 || pixels.height <= 0) return pixels;

    ScreenCopy copy;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = pixels.width;
    info.bmiHeader.biHeight = -pixels.height;  // top row first
    info.bmiHeader.biPlanes = 1;
    // With 32 bits per pixel the rows need no padding, so the copy below can treat the bitmap as
    // one run of width * height values.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    copy.bitmap = CreateDIBSection(copy.memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!copy.screen || !copy.memory || !copy.bitmap || !bits) throw DriverError("cannot capture the screen");
    copy.previous = SelectObject(copy.memory, copy.bitmap);
    if (!BitBlt(copy.memory, 0, 0, pixels.width, pixels.height, copy.screen, area.left, area.top, SRCCOPY))
        throw DriverError("cannot copy from the screen");
    // GDI may batch its drawing, so the copy must be completed before the bitmap's memory is read
    // directly.
    GdiFlush();
    const auto* source = static_cast<const uint32_t*>(bits);
    size_t count = static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height);
    pixels.rgb.resize(count);
    // The top byte of a 32-bit BI_RGB pixel carries no colour. Clearing it leaves 0xRRGGBB, so
    // that equal colours compare equal.
    for (size_t i = 0; i < count; ++i) pixels.rgb[i] = source[i] & 0xFFFFFF;
    return pixels;
}

Pixels CaptureClient(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    // A client rectangle starts at (0, 0) of its own window, so it is moved to screen coordinates.
    // The pixels come from the screen, so a window lying on top is captured too.
    OffsetRect(&client, origin.x, origin.y);
    return CaptureScreen(client);
}

bool SavePng(const Pixels& pixels, const std::string& path) {
    std::vector<uint8_t> raw;
    // Each row takes one filter byte and three bytes per pixel: a 2 x 2 picture needs 2 * (2 * 3 +
    // 1) = 14 bytes.
    raw.reserve(static_cast<size_t>(pixels.height) * (static_cast<size_t>(pixels.width) * 3 + 1));
    for (int y = 0; y < pixels.height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < pixels.width; ++x) {
            uint32_t c = pixels.At(x, y);
            raw.push_back(static_cast<uint8_t>(c >> 16));
            raw.push_back(static_cast<uint8_t>(c >> 8));
            raw.push_back(static_cast<uint8_t>(c));
        }
    }
    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBig32(header, static_cast<uint32_t>(pixels.width));
    PutBig32(header, static_cast<uint32_t>(pixels.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", StoredZlib(raw));
    PutChunk(png, "IEND", {});

    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // The close comes first in the condition so that it also runs after a short write.
    return std::fclose(file) == 0 && written;
}

}  // namespace fw::gui

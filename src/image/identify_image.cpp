// Recognising a decoded image from the plain text inside it (all platforms).
#include "image/identify_image.h"

#include <cstring>

namespace fw {
namespace {

constexpr const char* kUnknown = "I don't know.";
constexpr const char* kSignatures[] = {"JQ-ZT31 ", "JQ-ZT962", "JQ-Z4077", "JQ-Z8023"};

// The first p with from <= p < stop where the `length` bytes of `text` stand
// in `bytes`; -1 if none. Candidates are found with memchr, so a long image is
// not walked byte by byte.
int64_t FirstAt(const uint8_t* bytes, int64_t from, int64_t stop, const char* text, size_t length) {
    if (from >= stop) return -1;
    const uint8_t* p = bytes + from;
    const uint8_t* const end = bytes + stop;
    while (p < end) {
        p = static_cast<const uint8_t*>(std::memchr(p, text[0], static_cast<size_t>(end - p)));
        if (p == nullptr) return -1;
        if (std::memcmp(p, text, length) == 0) return p - bytes;
        ++p;
    }
    return -1;
}

// The first p with start <= p < highestAddress - margin (a signed bound, so a
// small image gives an empty range) where `text` stands in the image; -1 if none.
int64_t Find(const FirmwareImage& image, int64_t start, int64_t margin, const char* text) {
    const int64_t stop = static_cast<int64_t>(image.highestAddress) - margin;
    return FirstAt(image.bytes.data(), start, stop, text, std::strlen(text));
}

// Copies `length` raw image bytes as a terminated text (length <= 15).
void CopyText(char (&field)[16], const FirmwareImage& image, int64_t from, size_t length) {
    std::memcpy(field, image.bytes.data() + from, length);
    field[length] = '\0';
}

void SetText(char (&field)[16], const char* text) {
    std::strncpy(field, text, sizeof field - 1);
    field[sizeof field - 1] = '\0';
}

// The family whose signature comes first in the image: 1..4, or 0.
int FindFamily(const FirmwareImage& image, int64_t* at) {
    const int64_t stop = static_cast<int64_t>(image.highestAddress) - 8;
    const uint8_t* bytes = image.bytes.data();
    // Every signature begins "JQ-Z": find that, then which one stands there.
    for (int64_t p = 0; (p = FirstAt(bytes, p, stop, "JQ-Z", 4)) >= 0; ++p) {
        for (int family = 1; family <= 4; ++family) {
            if (std::memcmp(bytes + p, kSignatures[family - 1], 8) == 0) {
                *at = p;
                return family;
            }
        }
    }
    return 0;
}

// kind, targetUnit and unitName from a family 2, 3 or 4 unit text; 0 if no unit is named.
int AssignUnit(FirmwareImage& image, int family) {
    const int64_t at = Find(image, 11, 20, "UNIT = ");
    if (at < 0) return 0;
    const char* unit = reinterpret_cast<const char*>(image.bytes.data() + at + 7);
    const bool mecha = std::memcmp(unit, "MECHA-CONTROL", 13) == 0;
    if (family == 2) {
        if (mecha) {
            image.kind = 4;
            image.targetUnit = 1;
            SetText(image.unitName, "MECHA-CONTROL");
        } else if (std::memcmp(unit, "NUMBERING", 9) == 0) {
            image.kind = 3;
            image.targetUnit = 2;
            SetText(image.unitName, "NUMBERING");
        } else {
            image.kind = 2;
            image.targetUnit = 0;
            CopyText(image.unitName, image, at + 7, 4);
        }
        return 1;
    }
    // Families 3 and 4: the mechanism controller, or an imprinter.
    const ImageKind mechaKind = family == 3 ? 5 : 7;
    if (mecha) {
        image.kind = mechaKind;
        image.targetUnit = 0;
        SetText(image.unitName, "MECHA-CONTROL");
    } else {
        image.kind = static_cast<ImageKind>(mechaKind + 1);
        image.targetUnit = 2;
        CopyText(image.unitName, image, at + 7, 9);
    }
    return 1;
}

}  // namespace

int IdentifyImage(FirmwareImage& image) {
    SetText(image.scannerName, kUnknown);
    SetText(image.unitName, kUnknown);
    SetText(image.fileVersion, kUnknown);
    image.targetUnit = 0;

    // Every search stays below highestAddress, which must lie inside the block.
    if (image.bytes.size() < kImageSize || image.highestAddress >= kImageSize) return 0;

    int64_t at = 0;
    const int family = FindFamily(image, &at);
    if (family == 0) return 0;
    CopyText(image.scannerName, image, at, 8);

    if (family == 1) {
        // The model name: the first of the known prefixes at or above 0x401E.
        // The prefixes begin with different letters, so the first of them is
        // the earliest of each one's first place.
        int64_t model = -1;
        const int64_t stop = static_cast<int64_t>(image.highestAddress) - 10;
        for (const char* prefix : {"JQ-ZT", "MW7H-", "VX-ZT"}) {
            const int64_t p = FirstAt(image.bytes.data(), 16414, model < 0 ? stop : model, prefix, 5);
            if (p >= 0) model = p;
        }
        if (model >= 0) CopyText(image.scannerName, image, model, 9);
        image.kind = 1;
        const int64_t version = Find(image, 0x4000, 15, "VERSION = ");
        // One byte after the text is skipped in this family's layout.
        if (version >= 0) CopyText(image.fileVersion, image, version + 11, 4);
        return 1;
    }

    if (!AssignUnit(image, family)) return 0;
    const int64_t version = Find(image, 11, 14, "VERSION = ");
    if (version >= 0) CopyText(image.fileVersion, image, version + 10, 4);
    return 1;
}

}  // namespace fw

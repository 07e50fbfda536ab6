// The firmware image record that every part of the loader shares (all platforms).
#pragma once

#include <cstdint>
#include <vector>

namespace fw {

inline constexpr uint32_t kImageSize = 0x70000;

// Which scanner family and unit an image is for: 0 none, 1..8 as identified.
using ImageKind = uint8_t;
// Which unit of the scanner takes the image: the WRITE BUFFER buffer ID and
// the unit byte of every serial download frame.
using TargetUnit = uint8_t;

// Images for the imprinters, which go to the pre- or post-imprinter slot.
inline constexpr bool IsImprinterImage(ImageKind kind) { return kind == 6 || kind == 8; }

// Whether an image of `kind` offers the serial link; a load that does not sets
// the choice back to SCSI, so a serial download never runs for such an image.
inline constexpr bool OffersSerial(ImageKind kind) { return kind == 3 || kind == 4; }

// Where the last Open File left the image.
enum class LoadState : int {
    Failed = 0,     // failed, or never loaded
    Loaded = 1,
    Cancelled = 2,  // the last Open dialog was cancelled
};

struct FirmwareImage {
    std::vector<uint8_t> bytes;  // kImageSize bytes while allocated, else empty
    uint32_t lowestAddress = 0xFFFFFFFF;
    uint32_t highestAddress = 0;
    ImageKind kind = 0;
    TargetUnit targetUnit = 0;
    uint32_t sumAddress = 0;
    uint8_t sumValue = 0;
    char scannerName[16] = {};
    char unitName[16] = {};
    char fileVersion[16] = {};
    LoadState loaded = LoadState::Failed;

    bool Allocated() const { return !bytes.empty(); }
    // Releasing an image that holds no block does nothing.
    void Release() { std::vector<uint8_t>().swap(bytes); }
};

}  // namespace fw

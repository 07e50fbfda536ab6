// The About box's field extraction: version layouts, version fields, reply fields (all platforms).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "about/about_texts.h"
#include "core/firmware_image.h"

namespace fw {

// The version read is tried with these lengths, in this order, into one buffer.
inline constexpr std::array<uint8_t, 3> kVersionReadLengths = {12, 20, 24};
inline constexpr size_t kUnitVersionsSize = 24;

inline constexpr const char* kNoDevice = "No device !";
inline constexpr const char* kUndefined = "Undefined !";

// 1, 2 or 3 for the last of the reads of 12, 20 and 24 bytes that succeeded
// (`good[i]` for kVersionReadLengths[i]); 0 when none did.
int VersionLayout(const std::array<bool, 3>& good);

// The four bytes at `offset` of `reply` as text: at most four characters,
// ending early at the first zero byte. None when the field does not lie wholly
// inside `reply`.
std::optional<std::string> VersionField(std::span<const uint8_t> reply, size_t offset);

// The same, but "None" when the field's first byte is zero.
std::optional<std::string> VersionFieldOrNone(std::span<const uint8_t> reply, size_t offset);

// "#" and the number in decimal: where the scanner was found on the SCSI buses.
std::string IdText(unsigned value);

// 100 and 101: the program's own version and date.
void FillProgramTexts(AboutTexts& texts);

// 107, 108, 111 from a loaded image, "Not Open File !" in all three otherwise.
void FillFileTexts(AboutTexts& texts, const FirmwareImage& image);

// 104..106, 112 and the labels 1015..1018 for a SCSI scanner whose version
// reads gave `layout`; layout 0 shows the INQUIRY revision instead.
void FillScsiVersionTexts(AboutTexts& texts, int layout,
                          std::span<const uint8_t, kUnitVersionsSize> reply, const char* revision);

// 102..106 and 112 from the serial version reply (the reply frame from its STX,
// as much of it as arrived). Fields beyond what arrived show "Undefined !".
void FillSerialReplyTexts(AboutTexts& texts, std::span<const uint8_t> reply);

}  // namespace fw

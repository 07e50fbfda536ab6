// The About box's field extraction: version layouts, version fields, reply fields (all platforms).
#include "about/about_fields.h"

#include <cstdio>
#include <cstring>

#include "about/unit_versions.h"
#include "core/string_table.h"

namespace fw {
namespace {

// VersionField both checks for and reads this many bytes, so it is the width of every version
// field in a reply.
constexpr size_t kFieldSize = 4;

// A text field of the image record, which need not end in a zero byte.
std::string RecordText(const char (&field)[16]) {
    // strnlen stops at the array's size, so a name that fills all 16 bytes is copied whole without
    // reading past it.
    return std::string(field, strnlen(field, sizeof field));
}

}  // namespace

int VersionLayout(const std::array<bool, 3>& good) {
    // Runs from the longest read down, so a later success outranks the earlier ones: {true, false,
    // true} gives 3, {true, true, false} gives 2.
    for (size_t i = good.size(); i > 0; --i)
        if (good[i - 1]) return static_cast<int>(i);
    return 0;
}

std::optional<std::string> VersionField(std::span<const uint8_t> reply, size_t offset) {
    // The first test keeps the unsigned subtraction from wrapping. In a 24-byte reply offset 20
    // passes with exactly four bytes left, and offset 21 is refused.
    if (offset > reply.size() || reply.size() - offset < kFieldSize) return std::nullopt;
    std::string text;
    for (size_t i = 0; i < kFieldSize && reply[offset + i] != 0; ++i)
        text += static_cast<char>(reply[offset + i]);
    return text;
}

std::optional<std::string> VersionFieldOrNone(std::span<const uint8_t> reply, size_t offset) {
    std::optional<std::string> text = VersionField(reply, offset);
    // Only a field that arrived and starts with a zero byte becomes "None"; one that did not
    // arrive stays nullopt, so callers can still tell the two apart.
    if (text && text->empty()) return LoadText(kStrNone);
    return text;
}

std::string IdText(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "#%u", value);
    return text;
}

void FillProgramTexts(AboutTexts& texts) {
    texts.versionNumber = LoadText(kStrVersionMajor) + "." + LoadText(kStrVersionMinor);
    texts.versionInformation = LoadText(kStrVersionInfo);
}

void FillFileTexts(AboutTexts& texts, const FirmwareImage& image) {
    if (image.loaded == LoadState::Loaded) {
        texts.scannerName = RecordText(image.scannerName);
        texts.unitName = RecordText(image.unitName);
        texts.fileVersion = RecordText(image.fileVersion);
        return;
    }
    texts.scannerName = texts.unitName = texts.fileVersion = LoadText(kStrNotOpenFile);
}

void FillScsiVersionTexts(AboutTexts& texts, int layout,
                          std::span<const uint8_t, kUnitVersionsSize> reply, const char* revision) {
    FillVersionTexts(texts, ScsiUnitVersions(layout, reply, revision));
}

void FillSerialReplyTexts(AboutTexts& texts, std::span<const uint8_t> reply) {
    // The size test must come first, since bytes 9 and 10 exist only in a reply of at least 11
    // bytes.
    const bool known = reply.size() > 10 && reply[9] == 0x02 && reply[10] == 0x00;
    texts.vendor = known ? "Q.L.Z." : kUndefined;
    texts.product = known ? "JQ-ZP962" : kUndefined;
    // SerialUnitVersions pushes exactly two fields whatever the reply's length, so both indexes
    // below are valid even for an empty reply.
    const UnitVersions versions = SerialUnitVersions(reply);
    texts.version1 = versions.fields[0].value;
    texts.version2 = versions.fields[1].value;
    texts.version3.clear();
    texts.version4.clear();
}

}  // namespace fw

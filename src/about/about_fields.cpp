// The About box's field extraction: version layouts, version fields, reply fields (all platforms).
#include "about/about_fields.h"

#include <cstdio>
#include <cstring>

#include "core/string_table.h"

namespace fw {
namespace {

constexpr size_t kFieldSize = 4;

// Where a version field comes from in one layout.
struct FieldPlace {
    enum Source { Empty, Reply, Revision } source;
    size_t offset;
    bool orNone;
};

// Labels are string-table numbers; 0 leaves the label empty.
struct VersionLayoutRow {
    int labels[3];
    FieldPlace fields[3];
};

constexpr FieldPlace kEmpty{FieldPlace::Empty, 0, false};
constexpr FieldPlace Bytes(size_t offset, bool orNone = false) {
    return {FieldPlace::Reply, offset, orNone};
}

constexpr VersionLayoutRow kVersionLayouts[4] = {
    {{kStrProgramVersion, 0, 0}, {{FieldPlace::Revision, 0, false}, kEmpty, kEmpty}},
    {{kStrBootVersion, kStrProgramVersion, kStrImageTableVersion}, {Bytes(0), Bytes(4), Bytes(8)}},
    {{kStrScsiUnitVersion, kStrMechaUnitVersion, kStrImprinterUnitVersion}, {Bytes(4), Bytes(12), Bytes(16, true)}},
    {{kStrMechaUnitVersion, kStrPreImprinterVersion, kStrPostImprinterVersion}, {Bytes(4), Bytes(20, true), Bytes(16, true)}},
};

std::string Label(int id) { return id == 0 ? std::string() : LoadText(id); }

// A text field of the image record, which need not end in a zero byte.
std::string RecordText(const char (&field)[16]) {
    return std::string(field, strnlen(field, sizeof field));
}

}  // namespace

int VersionLayout(const std::array<bool, 3>& good) {
    for (size_t i = good.size(); i > 0; --i)
        if (good[i - 1]) return static_cast<int>(i);
    return 0;
}

std::optional<std::string> VersionField(std::span<const uint8_t> reply, size_t offset) {
    if (offset > reply.size() || reply.size() - offset < kFieldSize) return std::nullopt;
    std::string text;
    for (size_t i = 0; i < kFieldSize && reply[offset + i] != 0; ++i)
        text += static_cast<char>(reply[offset + i]);
    return text;
}

std::optional<std::string> VersionFieldOrNone(std::span<const uint8_t> reply, size_t offset) {
    std::optional<std::string> text = VersionField(reply, offset);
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
    if (image.loaded == 1) {
        texts.scannerName = RecordText(image.scannerName);
        texts.unitName = RecordText(image.unitName);
        texts.fileVersion = RecordText(image.fileVersion);
        return;
    }
    texts.scannerName = texts.unitName = texts.fileVersion = LoadText(kStrNotOpenFile);
}

void FillScsiVersionTexts(AboutTexts& texts, int layout,
                          std::span<const uint8_t, kUnitVersionsSize> reply, const char* revision) {
    const VersionLayoutRow& row = kVersionLayouts[layout >= 0 && layout <= 3 ? layout : 0];
    std::string* values[3] = {&texts.version1, &texts.version2, &texts.version3};
    std::string* labels[3] = {&texts.label1, &texts.label2, &texts.label3};
    for (size_t i = 0; i < 3; ++i) {
        *labels[i] = Label(row.labels[i]);
        const FieldPlace& place = row.fields[i];
        if (place.source == FieldPlace::Revision)
            *values[i] = revision;
        else if (place.source == FieldPlace::Reply)
            *values[i] = (place.orNone ? VersionFieldOrNone(reply, place.offset)
                                       : VersionField(reply, place.offset))
                             .value_or("");
        else
            values[i]->clear();
    }
    texts.label4.clear();
    texts.version4.clear();
}

void FillSerialReplyTexts(AboutTexts& texts, std::span<const uint8_t> reply) {
    const bool known = reply.size() > 10 && reply[9] == 0x02 && reply[10] == 0x00;
    texts.vendor = known ? "Q.L.Z." : kUndefined;
    texts.product = known ? "JQ-ZP962" : kUndefined;
    texts.version1 = VersionField(reply, 13).value_or(kUndefined);
    texts.version2 = VersionFieldOrNone(reply, 17).value_or(kUndefined);
    texts.version3.clear();
    texts.version4.clear();
}

}  // namespace fw

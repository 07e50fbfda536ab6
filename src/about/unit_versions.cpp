// The unit versions a scanner reports, as one record (all platforms).
#include "about/unit_versions.h"

#include <algorithm>

#include "core/string_table.h"
#include "scsi/scsi_request.h"

namespace fw {
namespace {

// Where a version field comes from in one layout.
struct FieldPlace {
    // Reply cuts four bytes out of the version reply at offset; Revision takes the whole revision
    // string and uses neither offset nor orNone.
    enum Source { Reply, Revision } source;
    size_t offset;
    // When true, a field whose first byte is zero shows "None" instead of an empty text.
    bool orNone;
};

struct UnitPlace {
    const char* key;
    int label;
    FieldPlace place;
};

// The furthest field of each layout ends exactly at that layout's read length: 8 + 4 = 12, 16 + 4
// = 20 and 20 + 4 = 24. A new offset has to keep within it.
constexpr FieldPlace Bytes(size_t offset, bool orNone = false) { return {FieldPlace::Reply, offset, orNone}; }

// The fields of each layout, in the scanner's order.
const std::vector<UnitPlace> kVersionLayouts[4] = {
    {{"program", kStrProgramVersion, {FieldPlace::Revision, 0, false}}},
    {{"boot", kStrBootVersion, Bytes(0)},
     {"program", kStrProgramVersion, Bytes(4)},
     {"imageTable", kStrImageTableVersion, Bytes(8)}},
    {{"scsiUnit", kStrScsiUnitVersion, Bytes(4)},
     {"mechaUnit", kStrMechaUnitVersion, Bytes(12)},
     {"imprinterUnit", kStrImprinterUnitVersion, Bytes(16, true)}},
    {{"mechaUnit", kStrMechaUnitVersion, Bytes(4)},
     {"preImprinter", kStrPreImprinterVersion, Bytes(20, true)},
     {"postImprinter", kStrPostImprinterVersion, Bytes(16, true)}},
};

// A "None" text has a value and so counts as known; `missing` is used only when the field lay
// outside the reply.
UnitVersion Field(const char* key, int label, const std::optional<std::string>& value, const char* missing) {
    return {key, label, value.value_or(missing), value.has_value()};
}

}  // namespace

UnitVersions ScsiUnitVersions(int layout, std::span<const uint8_t, kUnitVersionsSize> reply,
                              const char* revision) {
    UnitVersions versions;
    // Clamping to 0 keeps the index inside the four layouts.
    versions.layout = layout >= 0 && layout <= 3 ? layout : 0;
    // The outcome starts as a failure. Layout 0 leaves it so: it yields a field to show, but
    // Answered() stays false.
    if (versions.layout != 0) versions.outcome = {};
    for (const UnitPlace& unit : kVersionLayouts[versions.layout]) {
        const FieldPlace& place = unit.place;
        if (place.source == FieldPlace::Revision)
            versions.fields.push_back({unit.key, unit.label, revision, true});
        else
            versions.fields.push_back(Field(unit.key, unit.label,
                                            place.orNone ? VersionFieldOrNone(reply, place.offset)
                                                         : VersionField(reply, place.offset),
                                            ""));
    }
    return versions;
}

UnitVersions ReadScsiUnitVersions(ScsiLink& link, bool managerStuck) {
    // The reads share this buffer, and it starts zeroed so that VersionField never sees
    // indeterminate bytes.
    uint8_t reply[kUnitVersionsSize] = {};
    std::array<bool, 3> good = {};
    // Starting from TimedOut makes the loop condition false at once, so nothing is sent and the
    // layout comes out as 0.
    Outcome last = managerStuck ? Failed(Step::Versions, Cause::TimedOut) : Outcome{};
    // Once a request has not ended in time the manager is stuck; asking again
    // would only wait out the limit once more per request.
    for (size_t i = 0; i < kVersionReadLengths.size() && last.cause != Cause::TimedOut; ++i) {
        // A failure other than a timeout does not end the loop; the next longer read is still
        // tried.
        last = SendRequest(link, ReadUnitVersionsCommand(link, link.target.target, kVersionReadLengths[i], reply));
        good[i] = last.Ok();
    }
    UnitVersions versions = ScsiUnitVersions(VersionLayout(good), reply, link.identity.revision);
    // Reports only a timeout met in this call, not the one the caller already knew of.
    versions.timedOut = last.cause == Cause::TimedOut && !managerStuck;
    // One good read is enough: with good = {true, false, false} the layout is 1 and the outcome
    // stays a success although the last read failed.
    if (!versions.Answered()) versions.outcome = last;
    return versions;
}

UnitVersions SerialUnitVersions(std::span<const uint8_t> reply) {
    UnitVersions versions;
    // Set before the fields are looked at, so a reply too short for them still counts as an
    // answer.
    versions.outcome = {};
    // This field needs 17 bytes of reply and the next one 21, so an 18-byte reply gives the first
    // and shows the second as undefined.
    versions.fields.push_back(Field("mechaUnit", kStrMechaUnitVersion, VersionField(reply, 13), kUndefined));
    versions.fields.push_back(
        Field("imprinterUnit", kStrImprinterUnitVersion, VersionFieldOrNone(reply, 17), kUndefined));
    return versions;
}

void FillVersionTexts(AboutTexts& texts, const UnitVersions& versions) {
    std::string* values[3] = {&texts.version1, &texts.version2, &texts.version3};
    std::string* labels[3] = {&texts.label1, &texts.label2, &texts.label3};
    for (size_t i = 0; i < 3; ++i) {
        if (i < versions.fields.size()) {
            *labels[i] = LoadText(versions.fields[i].label);
            *values[i] = versions.fields[i].value;
        } else {
            // Layouts 0 and the serial reply have fewer than three fields; clearing the rest keeps
            // texts of an earlier fill from showing.
            labels[i]->clear();
            values[i]->clear();
        }
    }
    texts.label4.clear();
    texts.version4.clear();
}

const UnitVersion* FindVersion(const UnitVersions& versions, const std::string& key) {
    // The result points into `versions`, so it is valid only while that object lives and its
    // fields are not changed.
    for (const UnitVersion& field : versions.fields)
        if (field.key == key) return &field;
    return nullptr;
}

std::vector<VersionChange> VersionChanges(const UnitVersions& before, const UnitVersions& after) {
    std::vector<VersionChange> changes;
    for (const UnitVersion& field : after.fields) {
        // Without the Answered() test, the INQUIRY revision that layout 0 files under "program"
        // would be compared with a program version read afterwards and could pass for a change.
        const UnitVersion* old = before.Answered() ? FindVersion(before, field.key) : nullptr;
        // A field with no earlier counterpart is listed with a null `before` and is not marked as
        // changed.
        changes.push_back({&field, old, old && old->value != field.value});
    }
    return changes;
}

bool AnyVersionChanged(const UnitVersions& before, const UnitVersions& after) {
    // An unanswered read may still hold the layout 0 revision field, which must not count as a new
    // version.
    if (!after.Answered()) return false;
    const std::vector<VersionChange> changes = VersionChanges(before, after);
    return std::any_of(changes.begin(), changes.end(), [](const VersionChange& c) { return c.changed; });
}

}  // namespace fw

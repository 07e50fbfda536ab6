// The unit versions a SCSI scanner reports, read before and after a download (all platforms).
#include "cli/unit_versions.h"

#include <algorithm>
#include <array>

#include "about/about_fields.h"
#include "about/about_texts.h"
#include "cli/terminal_text.h"
#include "core/deadline.h"
#include "scsi/scanner_messages.h"
#include "scsi/scsi_request.h"

namespace fw {
namespace {

// Strips trailing spaces and colons in any mix, so "Name :" becomes "Name"; a label of nothing
// else ends up empty.
std::string Label(std::string label) {
    while (!label.empty() && (label.back() == ' ' || label.back() == ':')) label.pop_back();
    return label;
}

// The result points into `versions.fields`, so it is valid only while that vector lives unchanged.
// With duplicate labels the first one wins.
const std::string* Find(const UnitVersions& versions, const std::string& label) {
    for (const auto& [name, value] : versions.fields)
        if (name == label) return &value;
    return nullptr;
}

}  // namespace

UnitVersions ReadVersionsNow(ScsiLink& link) {
    UnitVersions versions;
    uint8_t reply[kUnitVersionsSize] = {};
    std::array<bool, 3> good = {};
    // The three reads share one reply buffer. A time-out ends the loop, leaving the lengths not
    // yet tried marked as failed.
    for (size_t i = 0; i < kVersionReadLengths.size() && !link.timedOut; ++i)
        good[i] = ReadUnitVersions(link, link.target.target, kVersionReadLengths[i], reply) == 0;
    const int layout = VersionLayout(good);
    // Returns with `read` still false, which AnyVersionChanged takes as nothing to compare and
    // VersionsJson turns into null.
    if (layout == 0) return versions;
    AboutTexts texts;
    FillScsiVersionTexts(texts, layout, reply, link.identity.revision);
    versions.read = true;
    for (const auto& [label, value] : {std::pair{texts.label1, texts.version1}, std::pair{texts.label2, texts.version2},
                                       std::pair{texts.label3, texts.version3}, std::pair{texts.label4, texts.version4}})
        if (!label.empty()) versions.fields.emplace_back(Label(label), value);
    return versions;
}

// Asks at least once, even with a limit of 0, and once more after the last pause. A negative limit
// waits without end.
bool WaitForAnswer(ScsiLink& link, int64_t limitMs) {
    Deadline limit(limitMs);
    const int64_t requestLimit = link.requestTimeoutMs;
    for (;;) {
        // No single request may outlast the whole wait by much.
        link.requestTimeoutMs = std::min(requestLimit, std::max<int64_t>(limit.RemainingMs(), 1000));
        const ScsiResult r = TestUnitReady(link, link.target.target);
        // Restored before any return, so the caller's own limit survives the wait. With 400 ms
        // left, the request above got up to 1000 ms.
        link.requestTimeoutMs = requestLimit;
        if (r == 0) return true;
        const LastSense& s = link.lastSense;
        if ((r & kScsiFailedMask) == kScsiCheckCondition && IsToleratedCondition(s.key, s.asc, s.ascq)) return true;
        if (limit.Expired()) return false;
        Pause(link, std::min<int64_t>(1000, limit.RemainingMs()));
    }
}

// Only labels present in both reads count; a field that appeared or vanished is no change.
bool AnyVersionChanged(const UnitVersions& before, const UnitVersions& after) {
    if (!before.read || !after.read) return false;
    for (const auto& [label, value] : after.fields) {
        const std::string* old = Find(before, label);
        if (old && *old != value) return true;
    }
    return false;
}

nlohmann::json VersionsJson(const UnitVersions& versions) {
    if (!versions.read) return nullptr;
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [label, value] : versions.fields) object[label] = value;
    return object;
}

// Compares the raw values and escapes them only for display. A label missing before shows "(not
// read)" and is never marked changed; an unread `after` gives no lines.
std::vector<std::string> VersionChangeLines(const UnitVersions& before, const UnitVersions& after) {
    std::vector<std::string> lines;
    for (const auto& [label, value] : after.fields) {
        const std::string* old = Find(before, label);
        const std::string was = old ? PrintableField(*old) : "(not read)";
        lines.push_back(label + ": " + was + " -> " + PrintableField(value) +
                        (old && *old != value ? "  (changed)" : ""));
    }
    return lines;
}

}  // namespace fw

// The unit versions a scanner reports, as one record: the About box's texts and
// the command line's output are both made from it (all platforms).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "about/about_fields.h"
#include "scsi/scsi_link.h"

namespace fw {

struct UnitVersion {
    const char* key = "";  // the unit's name in the command line's output: "program", "mechaUnit", ...
    int label = 0;         // the About box's label for it (a string-table number)
    std::string value;     // as the About box shows it
    bool known = false;    // false: the scanner's reply did not hold the field
};

struct UnitVersions {
    // How the read ended. It succeeded when over SCSI a read of 12, 20 or 24
    // bytes succeeded, and over the serial link when the version request was
    // acknowledged.
    Outcome outcome = Failed(Step::Versions, Cause::NoAnswer);
    int layout = 0;  // SCSI: 1..3 for the last read that succeeded (VersionLayout), 0 none
    std::vector<UnitVersion> fields;  // in the order the scanner's layout gives them
    // SCSI: a read got no answer in time and was aborted (its manager may be stuck).
    bool timedOut = false;

    bool Answered() const { return outcome.Ok(); }
};

// The fields of a SCSI scanner whose version reads gave `layout`; layout 0
// names the INQUIRY revision the program version, and is not an answer.
UnitVersions ScsiUnitVersions(int layout, std::span<const uint8_t, kUnitVersionsSize> reply,
                              const char* revision);

// Reads the versions of the scanner at link.target with 12, 20 and 24 bytes,
// stopping once a request got no answer in time; the outcome is the last
// read's when none succeeded. Shows nothing. With `managerStuck` (the request
// before got no answer in time) nothing is asked.
UnitVersions ReadScsiUnitVersions(ScsiLink& link, bool managerStuck = false);

// The fields of the serial version reply (from its STX, as much as arrived);
// a field beyond what arrived is not known and shows "Undefined !". The
// outcome says that the scanner answered.
UnitVersions SerialUnitVersions(std::span<const uint8_t> reply);

// The About box's labels 1..3 and versions 1..3 (4 cleared) from `versions`.
void FillVersionTexts(AboutTexts& texts, const UnitVersions& versions);

// One unit's version before and after a download, for each field read after.
struct VersionChange {
    const UnitVersion* after = nullptr;   // the field read after
    const UnitVersion* before = nullptr;  // the same field read before; null when not read
    bool changed = false;                 // read both times, and different
};

// The fields read after, each with what was read before (pointers into both).
std::vector<VersionChange> VersionChanges(const UnitVersions& before, const UnitVersions& after);

// Whether any field read after differs from the same field read before.
bool AnyVersionChanged(const UnitVersions& before, const UnitVersions& after);

// The field named `key`, or none.
const UnitVersion* FindVersion(const UnitVersions& versions, const std::string& key);

}  // namespace fw

// Whether a send would give a unit the very version it already runs: the reinstall a send asks
// about again (all platforms).
#pragma once

#include <string>

#include "about/unit_versions.h"
#include "core/firmware_image.h"

namespace fw {

// The unit the image is for, the version the scanner reports for it and the
// version the image carries.
struct ReinstallCheck {
    bool compared = false;  // both versions are known
    bool same = false;      // compared, and equal: sending is a reinstall
    std::string unitKey;    // "mechaUnit", "postImprinter", ...
    std::string unit;       // its name for people: "Mecha-Control Unit"
    std::string version;    // the image's version
};

// The field of `versions` that reports the unit `image` is for: a mechanism
// controller's image (kinds 4, 5, 7) the Mecha-Control version; an imprinter's
// (kinds 6, 8) the imprinter its buffer ID names, or the one imprinter a
// layout shows. Null for the other kinds, whose unit no layout names, and
// when the scanner reported no such field.
const UnitVersion* VersionOfImageUnit(const UnitVersions& versions, const FirmwareImage& image);

// Compares what the scanner reported (`versions`, read before writing) for
// the unit the image is for with the version the image carries. Not compared
// when the scanner did not answer the version read, the image carries no
// version or the unit is not reported.
ReinstallCheck CheckReinstall(const UnitVersions& versions, const FirmwareImage& image);

// "the scanner already runs 3.00 on its Mecha-Control Unit": the fact, for
// the summary and the question or refusal that follow from it.
std::string ReinstallText(const ReinstallCheck& check);

}  // namespace fw

// Whether a send would give a unit the very version it already runs (all platforms).
#include "cli/reinstall.h"

#include "cli/facts_json.h"
#include "cli/image_report.h"
#include "cli/terminal_text.h"

namespace fw {

const UnitVersion* VersionOfImageUnit(const UnitVersions& versions, const FirmwareImage& image) {
    switch (image.kind) {
        case 4:
        case 5:
        case 7:
            return FindVersion(versions, "mechaUnit");
        case 6:
        case 8: {
            // The SCSI download chose the slot: buffer ID 3 the pre-, 2 the post-imprinter.
            const char* slot = image.targetUnit == 3   ? "preImprinter"
                               : image.targetUnit == 2 ? "postImprinter"
                                                       : "";
            if (const UnitVersion* field = FindVersion(versions, slot)) return field;
            return FindVersion(versions, "imprinterUnit");
        }
        default:
            return nullptr;
    }
}

ReinstallCheck CheckReinstall(const UnitVersions& versions, const FirmwareImage& image) {
    ReinstallCheck check;
    const UnitVersion* field = versions.Answered() ? VersionOfImageUnit(versions, image) : nullptr;
    const std::string carried = ImageText(image.fileVersion);
    // Identification leaves this text when the image names no version.
    if (!field || !field->known || carried == "I don't know.") return check;
    check.version = Trimmed(carried);
    const std::string installed = Trimmed(field->value);
    if (check.version.empty() || installed.empty()) return check;
    check.compared = true;
    check.same = installed == check.version;
    check.unitKey = field->key;
    // "Mecha-Control Unit Version" names the unit "Mecha-Control Unit".
    check.unit = VersionLabel(*field);
    const std::string suffix = " Version";
    if (check.unit.size() > suffix.size() &&
        check.unit.compare(check.unit.size() - suffix.size(), suffix.size(), suffix) == 0)
        check.unit.resize(check.unit.size() - suffix.size());
    return check;
}

std::string ReinstallText(const ReinstallCheck& check) {
    return "the scanner already runs " + PrintableField(check.version) + " on its " + check.unit;
}

}  // namespace fw

// The texts of every control of the About box, computed without a window (all platforms).
#include "about/about_texts.h"

#include "res/resource.h"

namespace fw {

std::vector<ControlText> AboutControlTexts(const AboutTexts& texts) {
    // These entries are listed even when their text is empty, so a cleared version or label blanks
    // its control.
    std::vector<ControlText> list = {
        {IDC_ABOUT_VERSION, texts.versionNumber},
        {IDC_ABOUT_VERSION_INFO, texts.versionInformation},
        {IDC_ABOUT_SCANNER_NAME, texts.scannerName},
        {IDC_ABOUT_UNIT_NAME, texts.unitName},
        {IDC_ABOUT_FILE_VERSION, texts.fileVersion},
        {IDC_ABOUT_VENDOR, texts.vendor},
        {IDC_ABOUT_PRODUCT, texts.product},
        {IDC_ABOUT_VERSION1, texts.version1},
        {IDC_ABOUT_VERSION2, texts.version2},
        {IDC_ABOUT_VERSION3, texts.version3},
        {IDC_ABOUT_VERSION4, texts.version4},
        {IDC_ABOUT_LABEL1, texts.label1},
        {IDC_ABOUT_LABEL2, texts.label2},
        {IDC_ABOUT_LABEL3, texts.label3},
        {IDC_ABOUT_LABEL4, texts.label4},
        {IDC_ABOUT_HOST_ID, texts.hostId},
        {IDC_ABOUT_TARGET_ID, texts.targetId},
    };
    // An optional holding an empty string still counts as set: the serial path gives targetLabel
    // an empty string to blank that label, while the SCSI path leaves both optionals unset and the
    // template's text stays.
    if (texts.hostLabel) list.push_back({IDC_ABOUT_HOST_LABEL, *texts.hostLabel});
    if (texts.targetLabel) list.push_back({IDC_ABOUT_TARGET_LABEL, *texts.targetLabel});
    return list;
}

}  // namespace fw

// The texts of every control of the About box, computed without a window (all platforms).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fw {

// What the box shows. The dialog program applies these to its controls; the
// command line prints them.
struct AboutTexts {
    std::string versionNumber;       // 100
    std::string versionInformation;  // 101
    std::string scannerName;         // 107
    std::string unitName;            // 108
    std::string fileVersion;         // 111

    std::string vendor;    // 102
    std::string product;   // 103
    std::string version1;  // 104
    std::string version2;  // 105
    std::string version3;  // 106
    std::string version4;  // 112
    std::string label1;    // 1015
    std::string label2;    // 1016
    std::string label3;    // 1017
    std::string label4;    // 1018
    std::string hostId;    // 109
    std::string targetId;  // 110
    // None: the label keeps the text it has in the dialog template.
    std::optional<std::string> hostLabel;    // 1024
    std::optional<std::string> targetLabel;  // 1025
};

struct ControlText {
    int id;
    std::string text;
};

// Every control that `texts` sets, by control ID; labels kept from the template
// are left out.
std::vector<ControlText> AboutControlTexts(const AboutTexts& texts);

}  // namespace fw

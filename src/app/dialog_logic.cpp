// The main dialog's decisions that need no window.
#include "app/dialog_logic.h"

#include <cstdio>

#include "core/string_table.h"
#include "res/resource.h"

namespace fw {

std::vector<ControlState> InitialDisabledControls() {
    std::vector<ControlState> rule;
    for (int id : {IDC_WRITE_FILE, IDC_TRANSFER_FILE, IDC_USE_SCSI, IDC_USE_SERIAL, IDC_PORT_LIST,
                   IDC_TRANSFER_MODE, IDC_PRE, IDC_POST, IDC_IMPRINTER})
        rule.push_back({id, false});
    return rule;
}

std::vector<ControlState> DisableCommandsRule() {
    std::vector<ControlState> rule;
    for (int id : {IDC_OPEN_FILE, IDC_WRITE_FILE, IDC_TRANSFER_FILE, IDC_CANCEL, IDC_USE_SCSI,
                   IDC_USE_SERIAL, IDC_PORT_LIST, IDC_PRE, IDC_POST, IDC_IMPRINTER, IDC_ABOUT})
        rule.push_back({id, false});
    return rule;
}

std::vector<ControlState> EnableForImageRule(ImageKind kind, const TransferOptions& options) {
    std::vector<ControlState> rule;
    if (options.optionMode == 1) rule.push_back({IDC_WRITE_FILE, true});
    rule.push_back({IDC_TRANSFER_MODE, true});
    rule.push_back({IDC_USE_SCSI, true});
    if (OffersSerial(kind)) {
        rule.push_back({IDC_USE_SERIAL, true});
        if (options.useSerial == 1) rule.push_back({IDC_PORT_LIST, true});
    }
    // Kind 8 images go to an imprinter as kind 6 ones do, and the download
    // uses the Pre/Post choice for both, so both offer it.
    const bool imprinter = kind == 6 || kind == 8;
    for (int id : {IDC_PRE, IDC_POST, IDC_IMPRINTER}) rule.push_back({id, imprinter});
    return rule;
}

namespace {

// The last `digits` characters of the value as eight upper-case hexadecimal
// digits (the precision zero-fills, so no width or flags are needed).
std::string HexTail(unsigned long value, size_t digits) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%.8lX", value);
    std::string text = buffer;
    return text.substr(text.size() - digits);
}

}  // namespace

std::string StatusResultText(int operation, int result, uint32_t sumAddress, uint8_t sumValue) {
    std::string text = LoadText(result, 128);
    if (operation == kStrOpenFile && result == kStrCompleted) {
        text += "\nSUM VALUE = " + HexTail(sumValue, 2) + " hex\n";
        text += "ADDRESS    = " + HexTail(sumAddress, 6) + " hex";
        if (text.size() > 127) text.resize(127);
    }
    return text;
}

int ProgressSplit(int innerWidth, int percent) {
    int split = innerWidth * percent / 100;
    if (split > innerWidth) split = innerWidth;
    if (split < 0) split = 0;
    return split;
}

}  // namespace fw

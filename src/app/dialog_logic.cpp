// The main dialog's decisions that need no window (all platforms).
#include "app/dialog_logic.h"

#include <cstdio>

#include "core/string_table.h"
#include "res/resource.h"

namespace fw {
namespace {

// What the initialisation disables, in order.
std::vector<ControlState> InitialDisabledControls() {
    std::vector<ControlState> rule;
    for (int id : {IDC_WRITE_FILE, IDC_TRANSFER_FILE, IDC_USE_SCSI, IDC_USE_SERIAL, IDC_PORT_LIST,
                   IDC_TRANSFER_MODE, IDC_PRE, IDC_POST, IDC_IMPRINTER})
        rule.push_back({id, false});
    return rule;
}

}  // namespace

DialogChange InitialiseDialog(AppState& app, Settings& settings) {
    // The option fields set here must agree with the button checks below: applying a check does
    // not run InterfaceChoice or ImprinterChoice, so nothing else would bring them into step.
    app.options.useSerial = TransferLink::Scsi;
    app.image.kind = 0;
    app.options.postImprinter = 0;
    // Exactly "ON": other letter cases count as other values.
    app.options.optionMode = settings.Read("Option", "SW", "OFF", 32) == "ON" ? 1 : 0;
    DialogChange change;
    change.checks = {
        {IDC_USE_SCSI, true}, {IDC_USE_SERIAL, false}, {IDC_PRE, true}, {IDC_POST, false}};
    change.texts = {{IDC_FILE_NAME, ""}, {IDC_RESULT, ""}};
    change.enables = InitialDisabledControls();
    return change;
}

std::vector<ControlState> DisableCommandsRule() {
    std::vector<ControlState> rule;
    // With Cancel in this list, MainDialogProc ignores the close box and Escape while a command
    // runs. IDC_TRANSFER_MODE is not in it and keeps its state.
    for (int id : {IDC_OPEN_FILE, IDC_WRITE_FILE, IDC_TRANSFER_FILE, IDC_CANCEL, IDC_USE_SCSI,
                   IDC_USE_SERIAL, IDC_PORT_LIST, IDC_PRE, IDC_POST, IDC_IMPRINTER, IDC_ABOUT})
        rule.push_back({id, false});
    return rule;
}

std::vector<ControlState> EnableForImageRule(ImageKind kind, const TransferOptions& options) {
    std::vector<ControlState> rule;
    // Apart from the imprinter controls, this rule only enables. A control it leaves out, such as
    // Write File with option mode off, stays as DisableCommandsRule left it: disabled.
    if (options.optionMode == 1) rule.push_back({IDC_WRITE_FILE, true});
    rule.push_back({IDC_TRANSFER_MODE, true});
    rule.push_back({IDC_USE_SCSI, true});
    if (OffersSerial(kind)) {
        rule.push_back({IDC_USE_SERIAL, true});
        if (options.useSerial == TransferLink::Serial) rule.push_back({IDC_PORT_LIST, true});
    }
    // Kind 8 images go to an imprinter as kind 6 ones do, and the download
    // uses the Pre/Post choice for both, so both offer it.
    const bool imprinter = IsImprinterImage(kind);
    // These get an explicit state both ways, so an image of another kind turns them off.
    for (int id : {IDC_PRE, IDC_POST, IDC_IMPRINTER}) rule.push_back({id, imprinter});
    return rule;
}

DialogChange EnableForImageChange(ImageKind kind, TransferOptions& options) {
    DialogChange change;
    // A serial download never runs for an image that does not offer the link.
    if (!OffersSerial(kind) && options.useSerial == TransferLink::Serial) {
        // Changes the stored choice as well as the buttons, because TransferFileCommand picks the
        // link from `useSerial` alone.
        options.useSerial = TransferLink::Scsi;
        change.checks = {{IDC_USE_SCSI, true}, {IDC_USE_SERIAL, false}};
        change.enables.push_back({IDC_PORT_LIST, false});
    }
    for (const ControlState& step : EnableForImageRule(kind, options))
        change.enables.push_back(step);
    return change;
}

DialogChange EndCommandChange(bool imageStands, ImageKind kind, TransferOptions& options) {
    DialogChange change;
    // Without a standing image, as after a failed Open File, only the three controls below come
    // back and the transfer controls stay disabled.
    if (imageStands) {
        change = EnableForImageChange(kind, options);
        change.enables.insert(change.enables.begin(), {IDC_TRANSFER_FILE, true});
    }
    for (int id : {IDC_OPEN_FILE, IDC_ABOUT, IDC_CANCEL}) change.enables.push_back({id, true});
    return change;
}

DialogChange InterfaceChoice(int id, bool checked, TransferOptions& options) {
    DialogChange change;
    if (!checked || (id != IDC_USE_SCSI && id != IDC_USE_SERIAL)) return change;
    const bool serial = id == IDC_USE_SERIAL;
    options.useSerial = serial ? TransferLink::Serial : TransferLink::Scsi;
    // Only the partner button needs a change, since the clicked one already reports itself
    // checked. The port list then follows the choice: on for serial, off for SCSI.
    change.checks = {{serial ? IDC_USE_SCSI : IDC_USE_SERIAL, false}};
    change.enables = {{IDC_PORT_LIST, serial}};
    return change;
}

DialogChange ImprinterChoice(int id, bool checked, TransferOptions& options) {
    DialogChange change;
    if (!checked || (id != IDC_PRE && id != IDC_POST)) return change;
    const bool post = id == IDC_POST;
    options.postImprinter = post ? 1 : 0;
    change.checks = {{post ? IDC_PRE : IDC_POST, false}};
    return change;
}

DialogChange OptionCommand(AppState& app) {
    app.options.optionMode = 1;
    DialogChange change;
    // With no image loaded, Write File stays disabled for now; EnableForImageRule enables it after
    // the next good load because `optionMode` is already 1.
    if (app.image.loaded == LoadState::Loaded) change.enables = {{IDC_WRITE_FILE, true}};
    change.texts = {{IDC_OPTION_INDICATOR, LoadText(kStrOptionOn, 32)}};
    return change;
}

namespace {

// The last `digits` characters of the value as eight upper-case hexadecimal
// digits (the precision zero-fills, so no width or flags are needed).
std::string HexTail(unsigned long value, size_t digits) {
    char buffer[24];
    // The precision gives at least eight digits, so `digits` may be at most 8; a larger count
    // could make the subtraction below wrap and substr throw. For example, 0x1A with 2 digits
    // becomes "0000001A" and then "1A", while 0x12345678 with 6 digits loses its top byte and
    // gives "345678".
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
        // The sum lines add 43 characters, so this cut takes effect only when the loaded result
        // string is longer than 84.
        if (text.size() > 127) text.resize(127);
    }
    return text;
}

int ProgressSplit(int innerWidth, int percent) {
    // Multiplying before dividing keeps the fraction: width 198 at 50 percent gives 9900 / 100 =
    // 99, where dividing first would give 0. The upper limit is applied before the lower one, so a
    // negative width, from a bar too small for its border, still ends as 0.
    int split = innerWidth * percent / 100;
    if (split > innerWidth) split = innerWidth;
    if (split < 0) split = 0;
    return split;
}

}  // namespace fw

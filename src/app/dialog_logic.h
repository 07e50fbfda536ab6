// The main dialog's decisions that need no window: enabling rules, the radio
// choices and their fall-back, the option command, status and countdown
// texts, the progress bar's split point (all platforms).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/firmware_image.h"
#include "core/settings.h"
#include "core/transfer_options.h"

namespace fw {

// One step of an enabling rule: enable (true) or disable control `id`.
struct ControlState {
    int id;
    bool enable;
    bool operator==(const ControlState&) const = default;
};

// A radio button checked (true) or unchecked.
struct ButtonCheck {
    int id;
    bool checked;
    bool operator==(const ButtonCheck&) const = default;
};

// A control's new text.
struct DialogText {
    int id;
    std::string text;
    bool operator==(const DialogText&) const = default;
};

// What a decision changes in the main dialog. The dialog applies the checks,
// then the texts, then the enabling steps, each list in order.
struct DialogChange {
    std::vector<ButtonCheck> checks;
    std::vector<DialogText> texts;
    std::vector<ControlState> enables;
};

// The dialog's initialisation: fresh choices (SCSI, Pre), no image kind, the
// option mode from "Option"/"SW" of the settings, empty file and result
// lines and every control but Open File, About and Cancel disabled.
DialogChange InitialiseDialog(AppState& app, Settings& settings);

// DisableCommands: every command control, Cancel included, in order.
std::vector<ControlState> DisableCommandsRule();

// EnableForImage for the loaded image's kind and the user's choices.
std::vector<ControlState> EnableForImageRule(ImageKind kind, const TransferOptions& options);

// EnableForImage as the dialog applies it after a command that leaves an image
// loaded: an image that does not offer the serial link first sets the choice
// back to "Use SCSI I/F" (and the port list off), then the rule above.
DialogChange EnableForImageChange(ImageKind kind, TransferOptions& options);

// How a command ends in the controls: with an image standing, Transfer File
// and EnableForImage; then Open File, About and Cancel in every case.
DialogChange EndCommandChange(bool imageStands, ImageKind kind, TransferOptions& options);

// A click on "Use SCSI I/F" or "Use Serial I/F" (`id`), which the button now
// reports as `checked`. An unchecked report changes nothing.
DialogChange InterfaceChoice(int id, bool checked, TransferOptions& options);

// A click on "Pre" or "Post" (`id`), likewise.
DialogChange ImprinterChoice(int id, bool checked, TransferOptions& options);

// The hidden option command: option mode on, Write File at once when an image
// is loaded, and the indicator's text.
DialogChange OptionCommand(AppState& app);

// The result line of ShowStatus: the result string and, for a successful Open
// File (operation 10, result 5), the sum value and address.
std::string StatusResultText(int operation, int result, uint32_t sumAddress, uint8_t sumValue);

// The split point of the progress bar: pixels from the inner left edge that
// are painted in the fill colour for `percent`, never past the inner width.
int ProgressSplit(int innerWidth, int percent);

}  // namespace fw

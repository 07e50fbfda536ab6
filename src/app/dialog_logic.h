// The main dialog's decisions that need no window: enabling rules, status and
// countdown texts, the progress bar's split point (all platforms).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/countdown.h"
#include "core/transfer_options.h"
#include "core/firmware_image.h"

namespace fw {

// One step of an enabling rule: enable (true) or disable control `id`.
struct ControlState {
    int id;
    bool enable;
    bool operator==(const ControlState&) const = default;
};

// What the initialisation disables, in order.
std::vector<ControlState> InitialDisabledControls();

// DisableCommands: every command control, Cancel included, in order.
std::vector<ControlState> DisableCommandsRule();

// EnableForImage for the loaded image's kind and the user's choices.
std::vector<ControlState> EnableForImageRule(ImageKind kind, const TransferOptions& options);

// The result line of ShowStatus: the result string and, for a successful Open
// File (operation 10, result 5), the sum value and address.
std::string StatusResultText(int operation, int result, uint32_t sumAddress, uint8_t sumValue);

// The split point of the progress bar: pixels from the inner left edge that
// are painted in the fill colour for `percent`, never past the inner width.
int ProgressSplit(int innerWidth, int percent);

}  // namespace fw

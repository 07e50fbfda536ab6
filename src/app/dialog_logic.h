// The main dialog's decisions that need no window: enabling rules, status and
// countdown texts, the progress bar's split point (all platforms).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/countdown.h"
#include "app/transfer_options.h"
#include "image/firmware_image.h"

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

// Whether a load of `kind` offers the serial link; a load that does not sets
// the choice back to SCSI, so a serial download never runs for such an image.
bool OffersSerial(ImageKind kind);

// The result line of ShowStatus: the result string and, for a successful Open
// File (operation 10, result 5), the sum value and address.
std::string StatusResultText(int operation, int result, uint32_t sumAddress, uint8_t sumValue);

// TimerTick: counts an active countdown down by one second and returns the
// text for the result line; returns false (nothing to show) when idle or run out.
bool TickCountdown(Countdown& countdown, std::string& text);

// The split point of the progress bar: pixels from the inner left edge that
// are painted in the fill colour for `percent`, never past the inner width.
int ProgressSplit(int innerWidth, int percent);

}  // namespace fw

// The commit countdown shown while the scanner stores new firmware (all platforms).
#pragma once

#include <string>

namespace fw {

// Set by the SCSI download around its final request; counted down once a
// second by the timer, which shows the value in the result line.
struct Countdown {
    int active = 0;
    int seconds = 0;
};

// One timer tick: counts an active countdown down by one second and returns the
// text for the result line; returns false (nothing to show) when idle or run out.
bool TickCountdown(Countdown& countdown, std::string& text);

}  // namespace fw

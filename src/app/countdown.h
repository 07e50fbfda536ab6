// The commit countdown shown while the scanner stores new firmware (all platforms).
#pragma once

namespace fw {

// Set by the SCSI download around its final request; counted down once a
// second by the timer, which shows the value in the result line.
struct Countdown {
    int active = 0;
    int seconds = 0;
};

}  // namespace fw

// The commit countdown's tick (all platforms).
#include "core/countdown.h"

#include <cstdio>

#include "core/string_table.h"

namespace fw {

bool TickCountdown(Countdown& countdown, std::string& text) {
    // Leaves `text` untouched when idle or run out. From 1 the tick still shows " 00 " and returns
    // true; the next one returns false.
    if (countdown.active != 1 || countdown.seconds == 0) return false;
    --countdown.seconds;
    char number[16];
    std::snprintf(number, sizeof number, " %.2d ", countdown.seconds);
    text = LoadText(kStrNowWriting, 64) + number + LoadText(kStrSec);
    if (text.size() > 63) text.resize(63);
    return true;
}

}  // namespace fw

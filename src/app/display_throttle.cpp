// When the progress bar and the message pump may skip their work (all platforms).
#include "app/display_throttle.h"

namespace fw {
namespace {

bool AlwaysPaints(int percent) { return percent == 0 || percent == 100; }

}  // namespace

bool RepeatsPercent(DisplayThrottle& throttle, const void* window, int percent) {
    if (window == throttle.window && percent == throttle.percent && !AlwaysPaints(percent))
        return true;
    throttle.window = window;
    throttle.percent = percent;
    return false;
}

bool RepeatsSplit(DisplayThrottle& throttle, const void* bar, int split, int percent) {
    if (bar == throttle.bar && split == throttle.split && !AlwaysPaints(percent)) return true;
    throttle.bar = bar;
    throttle.split = split;
    return false;
}

bool PeekedThisTick(DisplayThrottle& throttle, uint64_t tick) {
    if (tick == throttle.peekTick) return true;
    throttle.peekTick = tick;
    return false;
}

}  // namespace fw

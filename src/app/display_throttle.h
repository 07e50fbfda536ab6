// When the progress bar and the message pump may skip their work (all
// platforms). A full-size load reports progress and pumps once per decoded
// line; under Wine every window call is a round trip to the window server, so
// repeating calls must cost nothing.
#pragma once

#include <cstdint>

namespace fw {

// What the display remembers between calls. Windows and controls are known
// only by their handles, compared as pointers.
struct DisplayThrottle {
    const void* window = nullptr;  // window and percent of the last progress call
    int percent = -1;
    const void* bar = nullptr;  // bar and split point last painted
    int split = -1;
    uint64_t peekTick = 0;  // millisecond tick of the last look into the queue
};

// Whether a progress call repeats the last one (same window and percent) and
// may return at once. 0 and 100 never do: they end every command and must
// show even after the window was repainted. Remembers this call.
bool RepeatsPercent(DisplayThrottle& throttle, const void* window, int percent);

// Whether painting `split` on `bar` would draw what was painted last, so the
// paint may be skipped; never for 0 or 100 percent. Remembers this paint.
bool RepeatsSplit(DisplayThrottle& throttle, const void* bar, int split, int percent);

// Whether the pump already looked into the queue during millisecond `tick`;
// one look per millisecond keeps the window as alive. Remembers this look.
bool PeekedThisTick(DisplayThrottle& throttle, uint64_t tick);

}  // namespace fw

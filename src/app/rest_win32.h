// Resting while a device request is pending, woken by any window message (Win32).
#pragma once

namespace fw {

// Waits up to `ms` milliseconds, returning at once when a message is in the
// thread's queue (also one that an earlier peek has seen), with the timer
// resolution at 1 ms meanwhile, so that a short rest is short.
void RestUntilMessage(int ms);

}  // namespace fw

// A request to stop, made by a signal while a long operation runs (all platforms).
#include "core/interrupt.h"

#include <atomic>

namespace fw {
namespace {

// The console's one stop signal. Lock-free, so a signal handler may store it.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void RequestInterrupt(int signal) {
    int none = 0;
    g_signal.compare_exchange_strong(none, signal);
}

int InterruptSignal() { return g_signal.load(); }

void ClearInterrupt() { g_signal.store(0); }

}  // namespace fw

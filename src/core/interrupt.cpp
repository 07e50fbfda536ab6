// A request to stop, made by a signal while a long operation runs (all platforms).
#include "core/interrupt.h"

#include <atomic>
#include <mutex>

namespace fw {
namespace {

// Lock-free, so a signal handler may store it.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

std::mutex g_whereMutex;
std::string g_where;

}  // namespace

void RequestInterrupt(int signal) {
    int none = 0;
    g_signal.compare_exchange_strong(none, signal);
}

int InterruptSignal() { return g_signal.load(); }

void NoteInterruptedAt(const std::string& where) {
    std::lock_guard lock(g_whereMutex);
    if (g_where.empty()) g_where = where;
}

std::string InterruptedAt() {
    std::lock_guard lock(g_whereMutex);
    return g_where;
}

void ClearInterrupt() {
    g_signal.store(0);
    std::lock_guard lock(g_whereMutex);
    g_where.clear();
}

}  // namespace fw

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
std::string g_stage;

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

void SetInterruptStage(const std::string& stage) {
    std::lock_guard lock(g_whereMutex);
    // Once a stop came, the stage it came in stays.
    if (g_signal.load() == 0) g_stage = stage;
}

std::string InterruptedAt() {
    std::lock_guard lock(g_whereMutex);
    return g_stage.empty() ? g_where : g_stage;
}

void ClearInterrupt() {
    g_signal.store(0);
    std::lock_guard lock(g_whereMutex);
    g_where.clear();
    g_stage.clear();
}

}  // namespace fw

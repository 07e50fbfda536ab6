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
// Each worker of a many-device send has a stage of its own; the command's
// own thread has the one a single-device run sets.
thread_local std::string t_stage;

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
    // Once a stop came, the stage it came in stays.
    if (g_signal.load() == 0) t_stage = stage;
}

std::string InterruptedAt() {
    if (!t_stage.empty()) return t_stage;
    std::lock_guard lock(g_whereMutex);
    return g_where;
}

void ClearInterrupt() {
    g_signal.store(0);
    std::lock_guard lock(g_whereMutex);
    g_where.clear();
    t_stage.clear();
}

}  // namespace fw

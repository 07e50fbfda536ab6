// A point in time that a bounded wait must not pass.
#include "core/deadline.h"

#include <limits>

namespace fw {

Deadline::Deadline(int64_t ms)
    : forever_(ms < 0), end_(Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms)) {}

bool Deadline::Expired() const { return !forever_ && Clock::now() >= end_; }

int64_t Deadline::RemainingMs() const {
    if (forever_) return std::numeric_limits<int64_t>::max();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return left > 0 ? left : 0;
}

}  // namespace fw

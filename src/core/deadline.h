// A point in time that a bounded wait must not pass (all platforms).
#pragma once

#include <chrono>
#include <cstdint>

namespace fw {

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    // A deadline `ms` milliseconds from now; a negative value never expires.
    explicit Deadline(int64_t ms);

    bool Expired() const;
    // Milliseconds left, 0 once expired; INT64_MAX for a deadline that never expires.
    int64_t RemainingMs() const;

private:
    bool forever_;
    Clock::time_point end_;
};

}  // namespace fw

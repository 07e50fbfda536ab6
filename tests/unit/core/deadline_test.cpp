// The deadline that bounds every wait.
#include <gtest/gtest.h>

#include <thread>

#include "core/deadline.h"

namespace fw {
namespace {

TEST(Deadline, ExpiresAfterItsTimeAndNotBefore) {
    Deadline deadline(50);
    EXPECT_FALSE(deadline.Expired());
    EXPECT_GT(deadline.RemainingMs(), 0);
    EXPECT_LE(deadline.RemainingMs(), 50);
    // Sleeping 70 ms leaves a margin over the 50 ms limit. The remaining time then stops at 0 and
    // does not go negative.
    std::this_thread::sleep_for(std::chrono::milliseconds(70));
    EXPECT_TRUE(deadline.Expired());
    EXPECT_EQ(deadline.RemainingMs(), 0);
}

TEST(Deadline, ZeroIsAlreadyExpiredAndNegativeNeverExpires) {
    EXPECT_TRUE(Deadline(0).Expired());
    // A negative time means no limit, so the remaining time is the largest int64_t.
    Deadline forever(-1);
    EXPECT_FALSE(forever.Expired());
    EXPECT_EQ(forever.RemainingMs(), std::numeric_limits<int64_t>::max());
}

}  // namespace
}  // namespace fw

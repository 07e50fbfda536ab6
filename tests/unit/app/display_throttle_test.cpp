// When the progress bar and the pump may skip their work: repeats cost
// nothing, but nothing that shows is ever skipped.
#include "app/display_throttle.h"

#include <gtest/gtest.h>

#include <vector>

namespace fw {
namespace {

const int windowA = 0, windowB = 0;
const void* const kWindow = &windowA;
const void* const kOther = &windowB;

struct Call {
    const void* window;
    int percent;
    bool skipped;
};

TEST(RepeatsPercent, SkipsOnlyARepeatOfTheLastCallBetweenTheEnds) {
    struct Case {
        const char* what;
        std::vector<Call> calls;
    } cases[] = {
        {"a repeat", {{kWindow, 30, false}, {kWindow, 30, true}, {kWindow, 30, true}}},
        {"a new percent", {{kWindow, 30, false}, {kWindow, 31, false}, {kWindow, 30, false}}},
        // The ends of every command paint even when the window was repainted in between.
        {"0 again", {{kWindow, 0, false}, {kWindow, 0, false}}},
        {"100 again", {{kWindow, 100, false}, {kWindow, 100, false}}},
        {"another window", {{kWindow, 30, false}, {kOther, 30, false}, {kWindow, 30, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayThrottle throttle;
        for (size_t i = 0; i < c.calls.size(); ++i)
            EXPECT_EQ(RepeatsPercent(throttle, c.calls[i].window, c.calls[i].percent),
                      c.calls[i].skipped)
                << "call " << i;
    }
}

TEST(RepeatsSplit, SkipsAPaintThatWouldDrawTheSameBar) {
    struct Paint {
        const void* bar;
        int split, percent;
        bool skipped;
    };
    struct Case {
        const char* what;
        std::vector<Paint> paints;
    } cases[] = {
        // Many percents fall on one pixel of a narrow bar.
        {"same split",
         {{kWindow, 40, 33, false}, {kWindow, 40, 34, true}, {kWindow, 41, 35, false}}},
        {"ends always paint",
         {{kWindow, 0, 0, false},
          {kWindow, 0, 0, false},
          {kWindow, 120, 100, false},
          {kWindow, 120, 100, false}}},
        {"another bar", {{kWindow, 40, 33, false}, {kOther, 40, 33, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayThrottle throttle;
        for (size_t i = 0; i < c.paints.size(); ++i) {
            const Paint& p = c.paints[i];
            EXPECT_EQ(RepeatsSplit(throttle, p.bar, p.split, p.percent), p.skipped)
                << "paint " << i;
        }
    }
}

TEST(PeekedThisTick, LooksOncePerMillisecond) {
    DisplayThrottle throttle;
    EXPECT_FALSE(PeekedThisTick(throttle, 1000));
    EXPECT_TRUE(PeekedThisTick(throttle, 1000));
    EXPECT_TRUE(PeekedThisTick(throttle, 1000));
    EXPECT_FALSE(PeekedThisTick(throttle, 1001));
    EXPECT_TRUE(PeekedThisTick(throttle, 1001));
    // A clock that wraps or jumps back still looks.
    EXPECT_FALSE(PeekedThisTick(throttle, 7));
}

}  // namespace
}  // namespace fw

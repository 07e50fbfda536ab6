// The commit countdown's tick and the text it shows.
#include <gtest/gtest.h>

#include "core/countdown.h"

namespace fw {
namespace {

// A tick takes one second off before it writes the text, so 11 first shows 10. The tick that
// reaches 0 still returns true and shows 00; the next returns false.
TEST(Countdown, CountsDownToZeroAndStops) {
    Countdown countdown{1, 11};
    std::string text;
    ASSERT_TRUE(TickCountdown(countdown, text));
    EXPECT_EQ(text, "Now Writing... 10 SEC");
    ASSERT_TRUE(TickCountdown(countdown, text));
    EXPECT_EQ(text, "Now Writing... 09 SEC");
    while (countdown.seconds > 0) ASSERT_TRUE(TickCountdown(countdown, text));
    EXPECT_EQ(text, "Now Writing... 00 SEC");
    EXPECT_FALSE(TickCountdown(countdown, text));
    EXPECT_EQ(countdown.seconds, 0);

    // Two digits are a minimum width: 9 is padded to 09, while 129 is shown whole.
    Countdown large{1, 130};
    ASSERT_TRUE(TickCountdown(large, text));
    EXPECT_EQ(text, "Now Writing... 129 SEC");

    // With the first field 0 the tick is refused and the 20 seconds stay untouched.
    Countdown idle{0, 20};
    EXPECT_FALSE(TickCountdown(idle, text));
    EXPECT_EQ(idle.seconds, 20);
    Countdown empty{1, 0};
    EXPECT_FALSE(TickCountdown(empty, text));
}

}  // namespace
}  // namespace fw

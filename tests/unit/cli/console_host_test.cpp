// The console's countdown: ticks, then "still waiting" every ten ticks while the scanner has not answered (all platforms).
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "cli/console_host.h"

namespace fw {
namespace {

TEST(ConsoleHostTest, AfterTheCountdownItKeepsSayingThatItIsStillWaiting) {
    std::ostringstream err;
    ConsoleHost host(err, false, std::chrono::milliseconds(5));
    Countdown countdown{1, 2};
    host.WatchCountdown(&countdown);
    // 2 ticks of countdown, then "still waiting" at the 10th and 20th tick after it
    // (pumped until the second one, or for at most 3 s on a busy machine).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end && err.str().find("(20 s") == std::string::npos) {
        host.PumpMessages();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(err.str(),
              "Now Writing... 01 SEC\n"
              "Now Writing... 00 SEC\n"
              "still waiting for the scanner to store the firmware (10 s after the countdown)\n"
              "still waiting for the scanner to store the firmware (20 s after the countdown)\n");

    // Once the request has ended nothing more is said.
    countdown.active = 0;
    err.str("");
    const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(80);
    while (std::chrono::steady_clock::now() < later) host.PumpMessages();
    EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace fw

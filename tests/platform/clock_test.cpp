/*
 * Checks that a manual clock carries wall and steady time forward together, while setting the wall
 * time, even backwards, leaves the steady count alone.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"

using namespace qz::platform;

TEST(ManualClock, ParsesAndAdvancesWallAndSteadyTogether) {
  ManualClock clock("2024-03-05T23:59:59Z", 3600);
  EXPECT_EQ(std::chrono::system_clock::to_time_t(clock.Now()), 1709683199);
  clock.Advance(Millis(1500));
  EXPECT_EQ(clock.SteadyMs(), 1500);
  EXPECT_EQ(std::chrono::system_clock::to_time_t(clock.Now()), 1709683200);
  clock.SetWall("2024-03-05T00:00:00Z");
  EXPECT_EQ(clock.SteadyMs(), 1500);
  EXPECT_EQ(clock.UtcOffsetSeconds(clock.Now()), 3600);
}

// The skimmer statistics: the spots-per-hour rate over five periods with its maximum, and
// the distinct feed spots of the last twelve minutes per mode, once a minute.
#include <gtest/gtest.h>

#include <string>

#include "app/node.h"
#include "support/test_node.h"

namespace qz::verify {
namespace {

struct SkimmerStatsTest : ::testing::Test {
  qz::test::TestNode t;
  Verify& v = t.node.verify;
  ui::MainWindow& ui = t.node.ui;

  SkimmerStatsTest() { t.node.utc.CheckTodaysDate(); }

  void Period(int spots) {
    t.node.feeds.SkimmerSpotCount = spots;
    v.SkimmerMaxDisplay();
  }
  // Entries of a mode's recent-spot ring, pushed oldest first: their ages in seconds.
  void Recent(int mode, std::initializer_list<std::int64_t> ages) {
    spots::KeyTimeRing& ring = t.node.spots.stats.RecentSpotKeys[static_cast<std::size_t>(mode)];
    ring.Resize(8);
    std::int64_t key = 1;
    for (const std::int64_t age : ages) ring.Push(key++, t.node.utc.UnixNow - age);
  }
};

TEST_F(SkimmerStatsTest, TheRateAddsFivePeriodsScaledToAnHourAndTheMaximumStays) {
  Period(7);
  EXPECT_EQ(ui.SpotDataText[51], "84");
  EXPECT_EQ(ui.lblStat[2].Caption, "84");
  for (int i = 0; i < 5; ++i) Period(10);
  EXPECT_EQ(ui.SpotDataText[51], "600");
  EXPECT_EQ(ui.lblStat[2].Caption, "600");
  EXPECT_EQ(t.node.feeds.SkimmerSpotCount, 0);
  Period(0);
  EXPECT_EQ(ui.SpotDataText[51], "480");
  EXPECT_EQ(ui.lblStat[2].Caption, "600");
  EXPECT_EQ(v.SkimmerRateSlots[5], 10);  // kept, not added
}

TEST_F(SkimmerStatsTest, EachModeCountsItsSpotsOfTheLastTwelveMinutes) {
  Recent(0, {900, 800, 700, 60, 5});  // newest first: 5, 60, 700, then 800 is too old
  Recent(2, {1, 2, 3, 4, 5, 6, 7, 8});  // every entry recent: the count stays
  Recent(3, {900, 5});                  // PSK has no statistic
  ui.SpotDataText[85] = "41";
  const std::string psk = ui.SpotDataText[82];
  v.Skimmer12Minute();
  EXPECT_EQ(ui.SpotDataText[83], "3");
  EXPECT_EQ(ui.SpotDataText[84], "0");  // no FT8 spot yet
  EXPECT_EQ(ui.SpotDataText[85], "41");
  EXPECT_EQ(ui.SpotDataText[86], "0");
  EXPECT_EQ(ui.SpotDataText[82], psk);
  EXPECT_EQ(t.node.scheduler.LastMinuteHandled, t.node.utc.MinuteOfDay);
}

TEST_F(SkimmerStatsTest, TheTimeOfTheMomentIsRefreshedOnceAMinute) {
  t.clock.Advance(std::chrono::seconds(75));
  t.node.utc.CheckTodaysDate();
  v.Skimmer12Minute();
  EXPECT_EQ(t.node.startup.UtcTimeText, "0441Z");
}

}  // namespace
}  // namespace qz::verify

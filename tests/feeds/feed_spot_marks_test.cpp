// What the users' filters judge a feed spot by: its own minute for the band-time windows and
// its own beacon mark, never those of the last spot of a node or user; and the lines of a
// feed stream around midnight, whose minutes wrap with the day.
#include <string>

#include "feed_test_support.h"
#include "filters/filter_table.h"
#include "link/user_flags.h"

namespace qz::feeds::test {
namespace {

constexpr std::size_t k40m = 4;  // the band row of 40 m

struct FeedSpotMarksTest : FeedTest {
  FeedSpotMarksTest() {
    // Each report goes out at once, so one line is one spot.
    t.node.settings.SkimmerCwSpotsVerified = false;
  }
  // A spot of the node link on stream 1, through the spot intake.
  void FromNode(const std::string& sentence) {
    core::SplitToArray(sentence, t.node.nodes.RxSplit, "^");
    link.CurrentStream = 1;
    t.node.spots.ProcessPC11(sentence, false, false);
  }
  void ClockAt(std::string_view iso) {
    t.clock.SetWall(iso);
    t.node.utc.CheckTodaysDate();
  }
};

TEST_F(FeedSpotMarksTest, ABandTimeWindowJudgesAFeedSpotByItsOwnMinute) {
  // At 04:40: G4ABC takes 40 m from 03:40 to 05:40, W1AW only from 00:00 to 00:30.
  Row(3).ParsedFilters.bandTime[k40m] = filters::ParseBandWindow("1,220,340");
  Row(4).ParsedFilters.bandTime[k40m] = filters::ParseBandWindow("1,0,30");
  Rbn(FeedLine("DL1ABC-#", "7018.3", "RW1M", kCq, "0440Z"));
  const std::map<int, std::string> users = UserText(Available());
  EXPECT_NE(users.count(3), 0u);
  EXPECT_EQ(users.count(4), 0u);
}

TEST_F(FeedSpotMarksTest, AFeedSpotCarriesItsOwnBeaconMark) {
  Row(4).UserFlags |= link::kFlagBeaconsRefused;  // W1AW takes no beacon spots
  FromNode("PC11^14100.0^4U1UN/B^14-Dec-2026^0440Z^ ^DL1ABC^QZ2NODE^H5^~");
  std::map<int, std::string> users = UserText(Available());
  ASSERT_NE(users[3].find("4U1UN/B"), std::string::npos);  // the beacon reached G4ABC alone
  EXPECT_EQ(users.count(4), 0u);

  // The next skimmer spot is a CQ, no beacon.
  Rbn(FeedLine("DL1ABC-#", "7018.3", "RW1M", kCq));
  users = UserText(Available());
  EXPECT_NE(users[4].find("RW1M"), std::string::npos);
  EXPECT_NE(users[3].find("RW1M"), std::string::npos);

  // A skimmer's beacon is one, whatever the spot before it was.
  Rbn(FeedLine("KM3T-2-#", "28263.9", "AB8Z/B", "CW    15 dB  18 WPM  BEACON"));
  users = UserText(Available());
  EXPECT_NE(users[3].find("AB8Z/B"), std::string::npos);
  EXPECT_EQ(users.count(4), 0u);
}

TEST_F(FeedSpotMarksTest, LinesOfTheOtherSideOfMidnightAreTakenWithinTwoMinutes) {
  const struct {
    const char* clock;
    const char* stamp;
    bool taken;
    const char* date;  // the spot's date as its record carries it
  } cases[] = {
      {"2026-12-15T00:00:05Z", "2359Z", true, "14-Dec-2026"},
      {"2026-12-15T00:01:30Z", "2359Z", true, "14-Dec-2026"},
      {"2026-12-15T00:01:30Z", "2358Z", false, ""},
      {"2026-12-15T23:57:10Z", "0000Z", false, ""},
      {"2026-12-15T23:58:10Z", "0000Z", true, "16-Dec-2026"},
      {"2026-12-15T23:59:57Z", "0000Z", true, "16-Dec-2026"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.clock) + " " + c.stamp);
    ClockAt(c.clock);
    // Three signals at a time, each new to the skimmer.
    for (int k = 0; k < 3; ++k) {
      const std::string dx = "RW" + std::to_string(++n) + "M";
      Rbn(FeedLine("DL1ABC-#", std::to_string(7000 + 3 * n) + ".0", dx, kCq, c.stamp));
      const std::string got = UserText(Available())[3];
      EXPECT_EQ(got.find(dx) != std::string::npos, c.taken) << got;
      if (c.taken) {
        EXPECT_EQ(t.node.feeds.FeedSlotTable[1][3], c.date);
      }
    }
  }
}

}  // namespace
}  // namespace qz::feeds::test

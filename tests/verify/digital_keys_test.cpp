// The digital path of the verifier: FT8, FT4 and MSK144 spots all go out, and the reports
// of one DX call within 50 units and 12 minutes of each other share one key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/node.h"
#include "support/test_node.h"

namespace qz::verify {
namespace {

struct DigitalKeyTest : ::testing::Test {
  qz::test::TestNode t;
  Verify& v = t.node.verify;

  DigitalKeyTest() { t.node.utc.CheckTodaysDate(); }

  // One report; the key it was given.
  std::int64_t Report(std::string_view dx, std::int64_t freq, std::int32_t flags = feeds::kFlagFt8, int skMode = 1,
                      std::string_view spotter = "DL1ABC-#") {
    feeds::FeedSpot spot;
    spot.dx = dx;
    spot.spotter = spotter;
    spot.freq100Hz = freq;
    spot.flags = flags;
    spot.skMode = skMode;
    spot.epochMinutes = t.node.utc.EpochMinutes;
    EXPECT_TRUE(v.OkSendSpot(spot)) << dx << " " << freq;
    last = spot;
    return v.FeedSpotKey;
  }
  void Minutes(int n) {
    t.clock.Advance(std::chrono::minutes(n));
    t.node.utc.CheckTodaysDate();
  }
  int Newest(int row) const { return v.Unique.Rows[static_cast<std::size_t>(row)].newest; }

  feeds::FeedSpot last;
};

TEST_F(DigitalKeyTest, ReportsWithinFiftyUnitsShareAKeyAndFartherOnesDoNot) {
  struct Case {
    std::string_view dx;
    std::int64_t freq;
    bool sameKey;  // as the first report, K1ABC at 140740
  };
  const std::int64_t first = Report("K1ABC", 140740);
  EXPECT_EQ(first, 2);  // a row's keys start at 2
  for (const Case& c : {Case{"K1ABC", 140790, true}, Case{"K1ABC", 140690, true}, Case{"K1ABC", 140791, false},
                        Case{"K1ABC", 140689, false}, Case{"K1ABD", 140740, false}}) {
    EXPECT_EQ(Report(c.dx, c.freq, feeds::kFlagFt8, 1, "G0LUJ-#") == first, c.sameKey) << c.dx << " " << c.freq;
  }
  EXPECT_EQ(last.spotter, "G0LUJ");  // the "-#" is cut
  EXPECT_NE(last.flags & feeds::kFlagFeed, 0);
}

TEST_F(DigitalKeyTest, OnlyTheFirstReportOfAMinuteIsEnteredAndALaterOneKeepsTheKey) {
  const std::int64_t key = Report("K1ABC", 140740);
  const int entered = Newest(1);
  EXPECT_EQ(Report("K1ABC", 140750), key);
  EXPECT_EQ(Newest(1), entered);  // same minute: nothing written
  Minutes(5);
  EXPECT_EQ(Report("K1ABC", 140760), key);
  EXPECT_EQ(Newest(1), entered + 1);
  Minutes(13);  // more than 12 minutes after the last report: a new signal
  EXPECT_NE(Report("K1ABC", 140760), key);
}

TEST_F(DigitalKeyTest, Msk144SharesTheFt4Row) {
  const std::int64_t key = Report("K1ABC", 1440000, feeds::kFlagMsk144, 8);
  EXPECT_EQ(last.skMode, 4);
  EXPECT_EQ(Newest(4), 1);
  EXPECT_EQ(Report("K1ABC", 1440020, feeds::kFlagFt4, 4), key);
  EXPECT_EQ(Newest(1), 0);
}

}  // namespace
}  // namespace qz::verify

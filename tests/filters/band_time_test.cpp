// Band-time windows from stored BANDTIME records.
#include <gtest/gtest.h>

#include <string>

#include "filters/filters_test_support.h"

namespace qz::filters::test {
namespace {

using BandTimeTest = FiltersTest;

TEST_F(BandTimeTest, RecordsBecomeWindows) {
  User().SunriseMinutes = 20;
  User().SunsetMinutes = 1000;
  const struct {
    const char* record;
    bool ok;
    int band;
    const char* window;
  } cases[] = {
      {"FILTER^0^10^6^1^^0600^0900", true, 6, "1,360,540"},
      {"FILTER^0^10^6^1^^2200^0600", true, 6, "0,360,1320"},
      {"FILTER^0^10^6^1^^SR/-30^SS", true, 6, "0,1000,1430"},
      {"FILTER^0^10^5^1^^SR^SS/+10", true, 5, "1,20,1010"},
      {"FILTER^0^10^4^1^^0930Z^1000", true, 4, "1,570,600"},
      {"FILTER^0^10^3^1^^12345^1000", false, 3, ""},
      {"FILTER^0^10^16^1^^0600^0900", false, 16, ""},
      {"FILTER^0^10^X^1^^0600^0900", false, 0, ""},
      {"FILTER^0^10^2^1^^^0900", false, 2, ""},
      {"FILTER^0^10^2^1^0600^0900", false, 2, ""},
      {"FILTER^0^10^2^1^^XX/5^0900", false, 2, ""},
      {"FILTER^0^10^2^1^^SR/-1460^0900", false, 2, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(F().SetupUserBandTime(c.record), c.ok) << c.record;
    EXPECT_EQ(User().BandTime[static_cast<std::size_t>(c.band)], c.window) << c.record;
  }
}

TEST_F(BandTimeTest, OffRecords) {
  F().SetupUserBandTime("FILTER^0^10^6^1^^0600^0900");
  F().SetupUserBandTime("FILTER^0^10^4^1^^0600^0900");
  // One band off: that band alone, times or none. The console editor's OFF and a user's
  // SET/FILTER/20 BANDTIME/OFF carry no times, and a user who switches one band off keeps
  // his windows on the others.
  EXPECT_TRUE(F().SetupUserBandTime("FILTER^0^10^6^2^^^"));
  EXPECT_EQ(User().BandTime[6], "");
  EXPECT_EQ(User().BandTime[4], "1,360,540");
  // The All entry off with valid times: every band.
  EXPECT_FALSE(F().SetupUserBandTime("FILTER^0^10^0^2^^^"));
  EXPECT_EQ(User().BandTime[4], "1,360,540");
  EXPECT_TRUE(F().SetupUserBandTime("FILTER^0^10^0^2^^0^0"));
  for (int band = 0; band < kTimeBands; ++band) {
    EXPECT_EQ(User().BandTime[static_cast<std::size_t>(band)], "") << band;
    EXPECT_FALSE(User().ParsedFilters.bandTime[static_cast<std::size_t>(band)].set) << band;
  }
}

TEST_F(BandTimeTest, SunTimesComeFromTheUsersLocation) {
  User().Location = "42 21 N 71 3 W";
  EXPECT_TRUE(F().SetupUserBandTime("FILTER^0^10^6^1^^SR^SS"));
  EXPECT_NE(User().SunriseMinutes, 0);
  EXPECT_NE(User().SunsetMinutes, 0);
  EXPECT_EQ(User().BandTime[6], "1," + std::to_string(User().SunriseMinutes) + "," +
                                    std::to_string(User().SunsetMinutes));
  // The console is not told when there is no location.
  t.node.link.CurrentStream = 0;
  out.clear();
  EXPECT_FALSE(F().SetupUserBandTime("FILTER^0^10^6^1^^SR^SS"));
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace qz::filters::test

/*
 * Checks the sunrise and sunset formulas against fixed values and against a second solar
 * calculation written out here, then the command that prints the times. The formulas take a day of
 * the year, a latitude and a longitude counted positive to the West, and give minutes after 00:00
 * UTC that can fall outside one day. The second calculation counts East as positive, so the sign
 * is turned where the two meet. The command tests share a fixture with a node, an asking user and
 * a reply; country and grid data must be loaded before a call can be placed.
 */
#include "geo/sun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "geo/geo.h"
#include "support/test_node.h"
#include "support/files.h"

namespace qz::geo {
namespace {

namespace fs = std::filesystem;

// ---- the examples

TEST(SunTimes, GreenwichMeridianSummerAndWinter) {
  // The centre of JO01: 51.5 North, 1 East (longitude -1 in the West-positive form).
  EXPECT_NEAR(SunriseUTC(172, 51.5, -1), 219.4, 0.05);
  EXPECT_NEAR(SunsetUTC(172, 51.5, -1), 1215.5, 0.05);
  // 219.4 minutes are 3 hours and 39.4 minutes; the text drops the fraction, so it reads 03:39Z.
  EXPECT_EQ(SunTimeText(SunriseUTC(172, 51.5, -1)), "03:39Z");
  EXPECT_EQ(SunTimeText(SunsetUTC(172, 51.5, -1)), "20:15Z");
  EXPECT_EQ(SunTimeText(SunriseUTC(355, 51.5, -1)), "07:57Z");
  EXPECT_EQ(SunTimeText(SunsetUTC(355, 51.5, -1)), "15:50Z");
}

// Only the text wraps; the number does not. At 151 East the sun rises at -181.1, which is on the
// UTC day before, and adding 1440 gives 1258.9 minutes, or 20:58Z. A caller that compares raw
// minutes must expect negative values.
TEST(SunTimes, FarEastTimesWrapIntoThePreviousDay) {
  EXPECT_NEAR(SunriseUTC(172, -33.5, -151), -181.1, 0.05);
  EXPECT_EQ(SunTimeText(SunriseUTC(172, -33.5, -151)), "20:58Z");
  EXPECT_EQ(SunTimeText(SunsetUTC(172, -33.5, -151)), "06:55Z");
}

// Where the sun does not cross the horizon, both functions give solar noon, so exact equality
// holds. At 15 East that is near 720 - 4 * 15 = 660 minutes, or 11:00Z, and the equation of time
// moves it to 11:01Z in June and 10:58Z in December. The result does not tell polar day from polar
// night.
TEST(SunTimes, PolarDayAndNightGiveSolarNoonTwice) {
  EXPECT_EQ(SunriseUTC(172, 75, -15), SunsetUTC(172, 75, -15));
  EXPECT_EQ(SunTimeText(SunriseUTC(172, 75, -15)), "11:01Z");
  EXPECT_EQ(SunTimeText(SunriseUTC(355, 75, -15)), "10:58Z");
  EXPECT_EQ(SunTimeText(SunsetUTC(355, 75, -15)), "10:58Z");
}

// Differs from std::acos at the ends: -1 gives 0 instead of pi, and 1.5 gives 0 instead of a NaN.
// A zero hour angle is what makes sunrise and sunset meet in the polar test above.
TEST(SunTimes, ArcCosIsZeroAtAndBeyondOne) {
  EXPECT_EQ(ArcCos(1), 0);
  EXPECT_EQ(ArcCos(-1), 0);
  EXPECT_EQ(ArcCos(1.5), 0);
  EXPECT_NEAR(ArcCos(0), M_PI / 2, 1e-9);
  EXPECT_NEAR(ArcCos(0.5), std::acos(0.5), 1e-9);
  EXPECT_NEAR(ArcCos(-0.5), std::acos(-0.5), 1e-9);
}

// Minutes are cut, not rounded, so 1439.99 stays 23:59Z and does not become midnight. Values
// outside the day are brought back by 1440: -0.5 becomes 1439.5, and 1500.25 becomes 60.25, or
// 01:00Z.
TEST(SunTimes, TextsWrapAndDropSeconds) {
  EXPECT_EQ(SunTimeText(0), "00:00Z");
  EXPECT_EQ(SunTimeText(1439.99), "23:59Z");
  EXPECT_EQ(SunTimeText(1440), "00:00Z");
  EXPECT_EQ(SunTimeText(-0.5), "23:59Z");
  EXPECT_EQ(SunTimeText(1500.25), "01:00Z");
}

// ---- against the full NOAA solar calculation (Meeus), written independently here

int DaysFromCivil(int y, int m, int d) {
  // The year is counted from March, so that a leap day comes last and needs no special case;
  // January and February belong to the year before.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 moves the zero to 1 January 1970. For that date y
  // is 1969, era 4, yoe 369, doy 306 and doe 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// Minutes UTC of sunrise or sunset; longitude positive East here, as NOAA writes it.
double NoaaSunEvent(int y, int m, int d, double latitude, double eastLongitude, bool rising) {
  const double rad = M_PI / 180;
  // Gives the event's minute with the sun's position taken at the given minute. The result depends
  // on the time it is looking for, so it is fed back in below.
  auto at = [&](double minutes) {
    // 2440587.5 is the Julian date of 1 January 1970, 00:00 UTC, the day DaysFromCivil counts
    // from.
    const double jd = DaysFromCivil(y, m, d) + 2440587.5 + minutes / 1440;
    const double T = (jd - 2451545) / 36525;
    const double L0 = std::fmod(280.46646 + T * (36000.76983 + T * 0.0003032), 360);
    const double M = 357.52911 + T * (35999.05029 - 0.0001537 * T);
    const double e = 0.016708634 - T * (0.000042037 + 0.0000001267 * T);
    const double C = std::sin(M * rad) * (1.914602 - T * (0.004817 + 0.000014 * T)) +
                     std::sin(2 * M * rad) * (0.019993 - 0.000101 * T) + std::sin(3 * M * rad) * 0.000289;
    const double omega = 125.04 - 1934.136 * T;
    const double lambda = L0 + C - 0.00569 - 0.00478 * std::sin(omega * rad);
    const double eps0 = 23 + (26 + (21.448 - T * (46.815 + T * (0.00059 - T * 0.001813))) / 60) / 60;
    const double eps = eps0 + 0.00256 * std::cos(omega * rad);
    const double decl = std::asin(std::sin(eps * rad) * std::sin(lambda * rad));
    const double yy = std::pow(std::tan(eps * rad / 2), 2);
    const double eqTime =
        4 / rad *
        (yy * std::sin(2 * L0 * rad) - 2 * e * std::sin(M * rad) +
         4 * e * yy * std::sin(M * rad) * std::cos(2 * L0 * rad) -
         0.5 * yy * yy * std::sin(4 * L0 * rad) - 1.25 * e * e * std::sin(2 * M * rad));
    // The zenith angle is 90.833 degrees rather than 90, to allow for refraction and the radius of
    // the sun's disc.
    const double cosH = std::cos(90.833 * rad) / (std::cos(latitude * rad) * std::cos(decl)) -
                        std::tan(latitude * rad) * std::tan(decl);
    // There is no clamp here, unlike in ArcCos: a place without sunrise on that day would give a
    // NaN and fail every EXPECT_NEAR.
    double H = std::acos(cosH) / rad;
    if (!rising) H = -H;
    // The earth turns one degree in 4 minutes, so places further East come earlier. H is positive
    // before noon and negative after it, and the result is not wrapped, which lets it match the
    // negative minutes of SunriseUTC.
    return 720 - 4 * (eastLongitude + H) - eqTime;
  };
  // Starts from noon and refines three times, because declination and equation of time shift
  // slightly between noon and the event.
  double t = at(720);
  for (int i = 0; i < 3; ++i) t = at(t);
  return t;
}

// A place and a date for the comparison, with West positive as the functions under test want it.
struct Place {
  double latitude;
  double westLongitude;
  int y, m, d;
};

// Both hemispheres, both signs of longitude and several seasons. The latitudes stay at 64.1 or
// below, so that the sun rises and sets on each of these dates; a polar row would break
// NoaaSunEvent.
constexpr Place kPlaces[] = {
    {51.5, -1, 2026, 6, 21},    {51.5, -1, 2026, 12, 21},    {-33.5, -151, 2026, 6, 21},
    {40.7, 74, 2026, 3, 20},    {35.7, -139.7, 2026, 9, 23}, {-34.6, 58.4, 2026, 1, 15},
    {64.1, 21.9, 2026, 4, 10},  {1.3, -103.8, 2026, 8, 1},   {37.8, 122.4, 2026, 11, 5},
    {-41.3, -174.8, 2026, 7, 4}, {19.4, 99.1, 2026, 10, 10}, {52.5, 13.4, 2026, 5, 1},
};

TEST(SunTimes, WithinTwoMinutesOfTheNoaaCalculation) {
  for (const Place& p : kPlaces) {
    // Day of the year, with 1 January as day 1: 21 June 2026 is 171 days after it, so day 172.
    const int day = DaysFromCivil(p.y, p.m, p.d) - DaysFromCivil(p.y, 1, 1) + 1;
    const double rise = SunriseUTC(day, p.latitude, p.westLongitude);
    const double set = SunsetUTC(day, p.latitude, p.westLongitude);
    EXPECT_NEAR(rise, NoaaSunEvent(p.y, p.m, p.d, p.latitude, -p.westLongitude, true), 2.0)
        << p.latitude << " " << p.westLongitude << " day " << day;
    EXPECT_NEAR(set, NoaaSunEvent(p.y, p.m, p.d, p.latitude, -p.westLongitude, false), 2.0)
        << p.latitude << " " << p.westLongitude << " day " << day;
  }
}

// ---- CalculateSun and SH/SUN

using ::qz::test::Put;

// A table row as the reply shows it, built here column by column.
std::string Row(std::string_view label, double rise, double set, std::string_view tail = "") {
  // The reply's rows are always 100 characters before the line end, so each replace must put in as
  // many characters as it takes out.
  std::string row(100, ' ');
  row.replace(0, std::min<std::size_t>(label.size(), 40), label.substr(0, 40));
  // The sunrise is written after the label and starts at offset 38, so it covers the last two
  // characters of a 40-character label. The Z of the text is left off.
  row.replace(38, 5, SunTimeText(rise).substr(0, 5));
  row.replace(48, 5, SunTimeText(set).substr(0, 5));
  row.replace(59, tail.size(), tail);
  return row;
}

constexpr std::string_view kHeader =
    "Location                              Sunrise   Sunset      SP      LP\r\n";

// Fixture for the command tests. The country file is not loaded by default, since the user's own
// place and a locator need none; tests that place a call run LoadCountries first.
struct ShowSunTest : ::testing::Test {
  // 21 March 2026, day 80.
  test::TestNode t{"2026-03-21T12:00:00Z"};
  Geo& geo = t.node.geo;
  AskingUser user{"G0ABC", "52 30 N 1 15 W"};
  std::string reply;

  // DL8 carries a position of its own in angle brackets, 48.1 North and 11.6 East, so a DL8 call
  // is told apart from the country's 51.00 and -10.00.
  void LoadCountries() {
    Put(t.node.home / "data/files/cty_wt_mod.dat", std::string_view(
        "England:                  14:  27:  EU:   52.77:     1.47:     0.0:  G:\r\n"
        "    2E,G,M;\r\n"
        "Fed. Rep. of Germany:     14:  28:  EU:   51.00:   -10.00:    -1.0:  DL:\r\n"
        "    DA,DB,DC,DD,DE,DF,DG,DH,DI,DJ,DK,DL,DM,DN,DO,DP,DQ,DR;\r\n"
        "# Bavaria\r\n"
        "    DL8<48.1/-11.6>;\r\n"));
    geo.cty.ReadWT_Mod();
  }
};

TEST_F(ShowSunTest, OwnLocationAnswersTheLocalLineAndStoresTheMinutes) {
  EXPECT_TRUE(geo.ShowSun("", user, reply));
  EXPECT_EQ(reply, "Local  Sunrise: 06:07Z   Sunset: 18:19Z\r\n");
  // 06:07 is 6 * 60 + 7 = 367, and 18:19 is 18 * 60 + 19 = 1099.
  EXPECT_EQ(user.sunriseMinute, 367);
  EXPECT_EQ(user.sunsetMinute, 1099);
  reply.clear();
  EXPECT_TRUE(geo.ShowSun("G0ABC", user, reply));  // the user's own call is the same
  EXPECT_EQ(reply, "Local  Sunrise: 06:07Z   Sunset: 18:19Z\r\n");
}

TEST_F(ShowSunTest, WithoutALocationItSaysSo) {
  AskingUser nowhere{"G0ABC", ""};
  EXPECT_FALSE(geo.ShowSun("", nowhere, reply));
  EXPECT_EQ(reply, "Lat/Lon not found for G0ABC\r\nCannot calculate sun times.\r\n");
  EXPECT_EQ(nowhere.sunriseMinute, 0);
}

// The locator may be typed in lower case and comes back in upper case. JO01 stands for its centre,
// which is also left in GridLatitude.
TEST_F(ShowSunTest, ALocatorGivesOneRowWithoutHeader) {
  EXPECT_TRUE(geo.ShowSun("jo01", user, reply));
  EXPECT_EQ(reply, Row("JO01", SunriseUTC(80, 51.5, -1), SunsetUTC(80, 51.5, -1)) + "\r\n");
  EXPECT_DOUBLE_EQ(geo.GridLatitude, 51.5);
}

TEST_F(ShowSunTest, ACallInTheGridDatabaseGetsCountryAndGridRows) {
  LoadCountries();
  geo.LoadGrids();
  geo.AddGrid("DL8ABC", "JN58");
  EXPECT_TRUE(geo.ShowSun("DL8ABC", user, reply));
  const std::string country =
      Row("DL8ABC  DL - Bavaria", SunriseUTC(80, 48.1, -11.6), SunsetUTC(80, 48.1, -11.6));
  // SP under its heading, LP from column 69.
  const int lp = std::stoi(geo.HeadingText) + 180;
  const std::string tail =
      geo.HeadingText + "      " + std::to_string(lp > 360 ? lp - 360 : lp);
  // JN58 has its centre at 48.5 North, 11 East, hence -11 here.
  const std::string grid =
      Row("JN58        Grid Square", SunriseUTC(80, 48.5, -11), SunsetUTC(80, 48.5, -11), tail);
  EXPECT_EQ(reply, std::string(kHeader) + country + "\r\n" + grid + "\r\n");
  EXPECT_EQ(reply.substr(0, kHeader.size()).find("SP"), 60u);
  EXPECT_EQ(reply.substr(0, kHeader.size()).find("LP"), 68u);
}

// The long path is the short path turned round: 180 more, less 360 when that is above 360,
// so that due south gives 360.
TEST_F(ShowSunTest, TheLongPathIsTheOppositeHeading) {
  LoadCountries();
  geo.LoadGrids();
  const AskingUser onTheMeridian{"G0ABC", "52 30 N 1 0 W"};
  struct Case {
    const char* locator;  // its centre lies on the user's meridian, 1 W, or on his parallel
    std::string tail;     // SP, six blanks, LP
  } cases[] = {
      {"IJ99", "180      360"},
      {"IO99", "  0      180"},
      {"JO02", " 89      269"},
      {"IO62", "272      92"},
  };
  // The user stands at 52.5 North, 1 West. IO62 lies at 7 West on his parallel: 272 + 180 = 452 is
  // above 360, so LP is 92. IJ99 lies due south: 180 + 180 = 360 is not above 360 and stays.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locator);
    AskingUser asking = onTheMeridian;
    geo.AddGrid("DL8ABC", c.locator);
    reply.clear();
    EXPECT_TRUE(geo.ShowSun("DL8ABC", asking, reply));
    const std::size_t row = reply.find(std::string(c.locator) + "        Grid Square");
    ASSERT_NE(row, std::string::npos) << reply;
    // One character more than the tail is compared, so that an LP with a stray extra digit fails.
    EXPECT_EQ(reply.substr(row + 59, c.tail.size() + 1), c.tail + " ") << reply;
  }
}

TEST_F(ShowSunTest, AJJ00RecordGivesNoGridRow) {
  LoadCountries();
  geo.LoadGrids();
  geo.AddGrid("DL8ABC", "JJ00");
  EXPECT_TRUE(geo.ShowSun("DL8ABC", user, reply));
  // Two line ends are the header and the country row; a grid row would make a third.
  EXPECT_EQ(std::count(reply.begin(), reply.end(), '\n'), 2);
}

TEST_F(ShowSunTest, WithoutAnOwnLocationTheGridRowHasNoHeadings) {
  LoadCountries();
  geo.LoadGrids();
  geo.AddGrid("DL8ABC", "JN58");
  // HeadingText outlives a command, so an old value could show up in this row if it were not
  // cleared or left out.
  geo.HeadingText = "999";  // left over from an earlier command
  AskingUser nowhere{"G0ABC", ""};
  EXPECT_TRUE(geo.ShowSun("DL8ABC", nowhere, reply));
  EXPECT_NE(reply.find("*** Your own location information is bad or missing\r\n"), std::string::npos);
  EXPECT_EQ(reply.find("999"), std::string::npos);
}

TEST_F(ShowSunTest, AnUnknownCallSaysLocationUnknown) {
  LoadCountries();
  EXPECT_FALSE(geo.ShowSun("QQ1ABC", user, reply));
  EXPECT_EQ(reply, "*** Location Unknown\r\n");
}

// Only the four-character form is read as a locator. The longer one goes to the country lookup,
// where no loaded prefix matches it.
TEST_F(ShowSunTest, ASixCharacterLocatorIsTakenAsACall) {
  LoadCountries();
  EXPECT_FALSE(geo.ShowSun("JO01AB", user, reply));
  EXPECT_EQ(reply, "*** Location Unknown\r\n");
}

TEST_F(ShowSunTest, AGermanCallWithoutRecordGetsTheCountryRowOnly) {
  LoadCountries();
  geo.LoadGrids();
  EXPECT_TRUE(geo.ShowSun("DL1ABC", user, reply));
  ASSERT_EQ(reply.substr(0, kHeader.size()), kHeader);
  EXPECT_EQ(reply.substr(kHeader.size(), 40).substr(0, 14), "DL1ABC  DL -  ");
  // One row of 100 characters and its CR LF; the header is not counted in the 102.
  EXPECT_EQ(reply.size(), kHeader.size() + 102);
}

// The 45 characters are first cut to 40, and the sunrise then covers offsets 38 and 39, which
// leaves 38. Offsets 43 to 47 stay blank up to the sunset.
TEST_F(ShowSunTest, LongLabelsLoseTwoCharactersToTheSunrise) {
  std::string label(45, 'x');
  EXPECT_TRUE(geo.CalculateSun("51.5 -1", false, label, "", user, reply));
  ASSERT_EQ(reply.size(), 102u);
  EXPECT_EQ(reply.substr(0, 38), std::string(38, 'x'));
  EXPECT_EQ(reply.substr(38, 5), SunTimeText(SunriseUTC(80, 51.5, -1)).substr(0, 5));
  EXPECT_EQ(reply.substr(43, 5), "     ");
}

// The two failures differ: a longitude that is no number leaves the reply untouched, while an
// empty position tells the user. The reply is not cleared in between, so the second check also
// relies on the first call having added nothing.
TEST_F(ShowSunTest, APositionThatIsNoNumberIsLoggedAndSendsNothing) {
  EXPECT_FALSE(geo.CalculateSun("51.5 east", false, "x", "", user, reply));
  EXPECT_EQ(reply, "");
  EXPECT_FALSE(geo.CalculateSun("", false, "x", "", user, reply));
  EXPECT_EQ(reply, "Location data not found\r\n");
}

}  // namespace
}  // namespace qz::geo

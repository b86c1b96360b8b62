/*
 * Checks the position arithmetic: locators to coordinates and back, reading of written locations,
 * and heading and distance between two points. The free functions are tested with tables of inputs
 * and expected results; the Geo methods are tested on a node, because they keep their last results
 * as members. Longitudes are positive to the west throughout, the reverse of the usual map
 * convention. Great-circle results are compared with a separate haversine calculation, and the
 * last tests follow a user's location through to the finished reply line.
 */
#include "geo/position.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geo/geo.h"
#include "support/test_node.h"

namespace qz::geo {
namespace {

// Collects error reports in memory, so a test can check both their wording and that none was made.
struct Recorder : core::Reporter {
  void ErrorHandler(std::string_view where, std::string_view message) override {
    // Place and message are joined by a bar, so one string comparison covers both.
    lines.push_back(std::string(where) + "|" + std::string(message));
  }
  std::vector<std::string> lines;
};

// ---- GridToLatLong

struct CentreCase {
  std::string_view locator;
  std::string_view text;
};

// Each result is the centre of the square. For JO01 the latitude is 14 x 10 - 90 + 1 + 0.5 = 51.5;
// the longitude is 9 x 20 - 180 + 0 + 1 = 1 east, written -1. Six characters give the same centre
// as their first four. Lengths of 3 and 5 give an empty text, while an empty or malformed locator
// gives 0/0.
constexpr CentreCase kCentres[] = {
    {"JO01", "51.5/-1"},   {"AA00", "-89.5/179"}, {"RR99", "89.5/-179"},
    {"JO01AB", "51.5/-1"}, {"", "0/0"},           {" O01", "0/0"},
    {"JOA1", "0/0"},       {"JO0", ""},           {"JO01A", ""},
    {"IO92", "52.5/1"},    {"FN31", "41.5/73"},   {"QF56", "-33.5/-151"},
};

TEST(GridToLatLongText, CentresOfTheSquares) {
  for (const CentreCase& c : kCentres) EXPECT_EQ(GridToLatLongText(c.locator), c.text) << c.locator;
}

// The calls build on each other. A locator of three characters leaves the stored numbers of QF56
// alone, but one of four with a wrong character overwrites them with zero, so zero may mean a bad
// locator.
TEST(GridToLatLong, KeepsTheNumbersAndLeavesThemOnAWrongLength) {
  qz::test::TestNode t;
  Geo& geo = t.node.geo;
  EXPECT_EQ(geo.GridToLatLong("QF56"), "-33.5/-151");
  EXPECT_DOUBLE_EQ(geo.GridLatitude, -33.5);
  EXPECT_DOUBLE_EQ(geo.GridLongitude, -151);
  EXPECT_EQ(geo.GridToLatLong("QF5"), "");
  EXPECT_DOUBLE_EQ(geo.GridLatitude, -33.5);
  EXPECT_EQ(geo.GridToLatLong("JO0X"), "0/0");
  EXPECT_DOUBLE_EQ(geo.GridLatitude, 0);
}

// ---- Loc2LatnLong

TEST(Loc2LatnLong, ReadsDegreesAndMinutesWithTheirHemispheres) {
  Recorder log;
  double lat = 7, lon = 7;
  ASSERT_TRUE(Loc2LatnLong("52 30 N 1 15 W", lat, lon, log));
  EXPECT_DOUBLE_EQ(lat, 52.5);
  EXPECT_DOUBLE_EQ(lon, 1.25);
  ASSERT_TRUE(Loc2LatnLong("52 30 x 1 15 e", lat, lon, log));
  EXPECT_DOUBLE_EQ(lat, -52.5);
  EXPECT_DOUBLE_EQ(lon, -1.25);
  ASSERT_TRUE(Loc2LatnLong("90 0 N 0 0 W", lat, lon, log));
  EXPECT_DOUBLE_EQ(lat, 89.8);
  EXPECT_DOUBLE_EQ(lon, 0);
  ASSERT_TRUE(Loc2LatnLong("89 54 S 0 0 W", lat, lon, log));
  EXPECT_DOUBLE_EQ(lat, -89.8);
  ASSERT_TRUE(Loc2LatnLong("95 0 N 0 0 W", lat, lon, log));
  EXPECT_DOUBLE_EQ(lat, 95);  // beyond a pole it is not moved
  EXPECT_TRUE(log.lines.empty());
}

TEST(Loc2LatnLong, RefusesOtherWordCountsWithoutTouchingTheOutputs) {
  Recorder log;
  double lat = 7, lon = 8;
  // Words are separated by single blanks, so a blank at the end or a double blank produces an
  // extra empty word and the count is no longer six.
  for (std::string_view text : {"", "52 30 N 1 15 W ", "52 30 N 1 15", "52  30 N 1 15 W"}) {
    EXPECT_FALSE(Loc2LatnLong(text, lat, lon, log)) << text;
    EXPECT_EQ(lat, 7);
    EXPECT_EQ(lon, 8);
  }
  EXPECT_TRUE(log.lines.empty());
}

TEST(Loc2LatnLong, LogsAWordThatIsNotANumberAfterWritingWhatItRead) {
  Recorder log;
  double lat = 7, lon = 8;
  EXPECT_FALSE(Loc2LatnLong("52 30 N x 15 W", lat, lon, log));
  // The latitude is stored before the longitude is read, so after a failure the outputs can be
  // half new: 52.5 from this text and 8 from before. Callers must not use them when the result is
  // false.
  EXPECT_DOUBLE_EQ(lat, 52.5);
  EXPECT_EQ(lon, 8);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "Loc2LatnLong)|no number in a location of 14 bytes");
}

// ---- IsValidLocation

TEST(IsValidLocation, EightWordsWithTheirRanges) {
  EXPECT_TRUE(IsValidLocation(" ^ ^52 30 N 1 15 W"));
  EXPECT_TRUE(IsValidLocation(" ^ ^52 30 s 179 59 e"));
  EXPECT_FALSE(IsValidLocation(" ^ ^52 60 N 1 15 W"));
  EXPECT_FALSE(IsValidLocation(" ^ ^52 30 N 180 15 W"));
  EXPECT_FALSE(IsValidLocation(" ^ ^52 30 Q 1 15 W"));
  EXPECT_FALSE(IsValidLocation(" ^ ^52 30 N 1 15 X"));
  EXPECT_FALSE(IsValidLocation(" ^ ^52 30 N 1 -1 W"));
  EXPECT_FALSE(IsValidLocation("52 30 N 1 15 W"));
  EXPECT_FALSE(IsValidLocation(" ^ ^52 30 N 1 1e999 W"));
}

// ---- GridSqCalculator

struct SquareCase {
  std::string_view location;
  std::string_view locator;  // empty: fails
};

constexpr SquareCase kSquares[] = {
    {"52 30 N 1 15 W", "IO92"}, {"33 52 S 151 12 E", "QF56"}, {"0 0 N 0 0 E", "JJ00"},
    {"40 0 N 74 0 W", "FN30"},  {"52 30 N 1 15 X", ""},      {"52 30 Q 1 15 W", ""},
    {"52 0 N 13 24 E", "JO62"}, {"52 30 N 1 15", ""},        {"40 42 n 74 0 w", "FN30"},
    {"89 59 N 179 59 W", "AR09"}, {"52 30 N 190 0 W", ""},   {"95 0 N 1 0 W", ""},
};

TEST(GridSqCalculator, LocatorsOfLocations) {
  Recorder log;
  for (const SquareCase& c : kSquares) {
    // A marker that must survive a failed conversion.
    std::string locator = "KEPT";
    const bool ok = GridSqCalculator(c.location, locator, log);
    EXPECT_EQ(ok, !c.locator.empty()) << c.location;
    EXPECT_EQ(locator, c.locator.empty() ? "KEPT" : c.locator) << c.location;
  }
}

TEST(GridSqCalculator, ASquareBoundaryGivesTheSquareNorthAndEastOfIt) {
  Recorder log;
  std::string locator;
  // 52 N lies on the line between squares 1 and 2 of field O: the float error of the
  // division must not put it in square 1.
  ASSERT_TRUE(GridSqCalculator("52 0 N 1 30 W", locator, log));
  EXPECT_EQ(locator, "IO92");
  ASSERT_TRUE(GridSqCalculator("51 59 N 1 30 W", locator, log));
  EXPECT_EQ(locator, "IO91");
}

// Positions on the lines between fields and squares, and within a rounding step of them:
// a line belongs to the square north and east of it, and a position short of a line to
// the square it lies in.
constexpr SquareCase kEdges[] = {
    {"10 0 S 20 0 E", "KI00"},       // corner of four fields
    {"50 0 N 6 0 W", "IO70"},        // field line north, square line east
    {"40 0 N 74 0 W", "FN30"},       // field line east, square line north
    {"52 59.7 N 1 0 W", "IO92"},     // 0.3 minutes south of square IO93
    {"52 30 N 0 0.3 W", "IO92"},     // 0.3 minutes west of field JO
    {"49 59.6 N 4 0.4 W", "IN79"},   // just south and west of a field corner
    {"49 59 N 4 1 W", "IN79"},
    {"50 0 N 4 0 W", "IO80"},
    {"0 0 N 0 0 W", "JJ00"},
    {"0 0.3 S 0 0.3 W", "II99"},
    {"89 59.9 N 179 59.9 E", "RR99"},
    {"90 0 S 180 0 W", "AA00"},
    {"90 0 N 179 0 W", "AR09"},      // the pole lies on the last row
    {"0 0 N 180 0 E", "AJ00"},       // the same meridian as 180 W
};

// The table sets limits in both directions: a position on a line must move up, yet 89 59.9 N 179
// 59.9 E must stay in RR99. A rounding allowance therefore has to be smaller than 0.1 minute,
// about 0.0017 degree.
TEST(GridSqCalculator, LinesBelongToTheSquareNorthAndEastOfThem) {
  Recorder log;
  for (const SquareCase& c : kEdges) {
    std::string locator;
    EXPECT_TRUE(GridSqCalculator(c.location, locator, log)) << c.location;
    EXPECT_EQ(locator, c.locator) << c.location;
  }
  EXPECT_TRUE(log.lines.empty());
}

TEST(GridSqCalculator, LogsAMinutesWordThatIsNotANumber) {
  Recorder log;
  std::string locator = "KEPT";
  EXPECT_FALSE(GridSqCalculator("52 x N 1 15 W", locator, log));
  EXPECT_EQ(locator, "KEPT");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "GridSqCalculator |no number in a location of 13 bytes");
}

// ---- Bearing, against an independent great-circle computation

constexpr double kRadiusKm = 6372.8;

struct Reference {
  double heading;
  double km;
};

// Haversine distance and the initial course by atan2; longitudes positive West.
Reference Haversine(double lat1, double lon1, double lat2, double lon2) {
  const double d2r = M_PI / 180;
  const double p1 = lat1 * d2r, p2 = lat2 * d2r;
  // From 1.25 (west) to -1 (east) this gives 2.25 degrees, positive to the east as the course
  // formula below needs.
  const double dl = -(lon2 - lon1) * d2r;  // eastward difference
  const double a = std::pow(std::sin((p2 - p1) / 2), 2) +
                   std::cos(p1) * std::cos(p2) * std::pow(std::sin(dl / 2), 2);
  const double km = 2 * kRadiusKm * std::asin(std::sqrt(a));
  const double y = std::sin(dl) * std::cos(p2);
  const double x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl);
  double heading = std::atan2(y, x) / d2r;
  // atan2 returns -180 to 180; a course of -73 becomes 287.
  if (heading < 0) heading += 360;
  return {heading, km};
}

struct DistanceCase {
  double lat1, lon1;
  std::string_view target;
};

constexpr DistanceCase kDistances[] = {
    {52.5, 1.25, "JO01"},   {52.5, 1.25, "FN31"},   {52.5, 1.25, "QF56"},
    {52.5, 1.25, "IO92"},   {52.5, 1.25, "IM58"},   {52.5, 1.25, "KP20"},
    {52.5, 1.25, "BL11"},   {52.5, 1.25, "PM95"},   {52.5, 1.25, "RE78"},
    {52.5, 1.25, "GG66"},   {52.5, 1.25, "KG33"},   {40.75, 74, "JO62"},
    {-33.9, -151.2, "FN20"}, {35.7, -139.7, "IO91"}, {-22.9, 43.2, "QF22"},
    {64.1, 21.9, "KP20"},   {1.3, -103.8, "DM04"},   {19.4, 99.1, "OF86"},
};

TEST(GreatCircle, AgreesWithHaversineForManyPairs) {
  for (const DistanceCase& c : kDistances) {
    const std::optional<LatLong> p = LocatorCentre(c.target);
    // Must come before p is dereferenced, since a bad locator yields no centre.
    ASSERT_TRUE(p);
    const Heading h = GreatCircle(c.lat1, c.lon1, p->latitude, p->longitude);
    const Reference r = Haversine(c.lat1, c.lon1, p->latitude, p->longitude);
    // The formula's offsets (pi as 3.141592, 0.0001 rad added to the longitude
    // difference) and the rounding to whole numbers stay within these.
    double dh = std::fabs(h.degrees - r.heading);
    // Headings of 359 and 1 differ by 358 on paper but by 2 on the compass.
    if (dh > 180) dh = 360 - dh;
    EXPECT_LE(dh, 1.0) << c.target << " heading " << h.degrees << " vs " << r.heading;
    EXPECT_LE(std::fabs(h.km - r.km), 1.5) << c.target << " km " << h.km << " vs " << r.km;
    EXPECT_LE(std::fabs(h.miles - r.km / 1.609344), 1.5) << c.target;
  }
}

// On one meridian the small longitude offset must vanish in the rounding, and north must be 0, not
// 360.
TEST(GreatCircle, DueSouthAndDueNorth) {
  EXPECT_EQ(GreatCircle(52.5, 1.25, 40.5, 1.25).degrees, 180);
  EXPECT_EQ(GreatCircle(40.5, 1.25, 52.5, 1.25).degrees, 0);
}

TEST(GreatCircle, AQuarterCircleIsNinetyDegreesOfArc) {
  // From the equator to the pole's neighbourhood along a meridian: no division by zero,
  // a quarter of the circumference.
  const Heading h = GreatCircle(0, 0, 90, 0);
  // 3.141592 / 2 x 6372.8 is about 10010.37, rounded to 10010. The shortened pi matches the
  // formula under test.
  EXPECT_EQ(h.km, static_cast<int>(std::floor(3.141592 / 2 * 6372.8 + 0.5)));
  EXPECT_EQ(h.degrees, 0);
}

TEST(HeadingColumns, RightAligned) {
  EXPECT_EQ(HeadingColumn(125), "125");
  EXPECT_EQ(HeadingColumn(57), " 57");
  EXPECT_EQ(HeadingColumn(0), "  0");
  EXPECT_EQ(DistanceColumn(190), "  190");
  EXPECT_EQ(DistanceColumn(16963), "16963");
  EXPECT_EQ(DistanceColumn(10), "   10");
}

struct BearingCase {
  std::string_view target;
  std::string_view heading, km, miles;
};

// The miles do not follow from the rounded kilometres: 16963 / 1.609344 is about 10540, but 10541
// is expected.
constexpr BearingCase kBearings[] = {
    {"JO01", "125", "  190", "  118"},
    {"FN31", "287", " 5345", " 3321"},
    {"QF56", " 57", "16963", "10541"},
    {"IO92", " 90", "   17", "   10"},
};

TEST(Bearing, FromTheUsersOwnLocation) {
  qz::test::TestNode t;
  Geo& geo = t.node.geo;
  AskingUser user{"G0ABC", "52 30 N 1 15 W"};
  for (const BearingCase& c : kBearings) {
    std::string reply;
    const std::optional<LatLong> p = LocatorCentre(c.target);
    ASSERT_TRUE(geo.Bearing(user, p->latitude, p->longitude, reply));
    EXPECT_EQ(reply, "");
    EXPECT_EQ(geo.HeadingText, c.heading) << c.target;
    EXPECT_EQ(geo.DistanceKmText, c.km) << c.target;
    EXPECT_EQ(geo.DistanceMilesText, c.miles) << c.target;
  }
}

TEST(Bearing, ABadOrMissingLocationSaysSoAndLeavesTheTexts) {
  qz::test::TestNode t;
  Geo& geo = t.node.geo;
  // A marker that shows whether a failed call has touched the result texts.
  geo.HeadingText = "old";
  for (std::string_view location : {"", "52 30 N 1 15", "52 xx N 1 15 W"}) {
    AskingUser user{"G0ABC", std::string(location)};
    std::string reply;
    EXPECT_FALSE(geo.Bearing(user, 51.5, -1, reply));
    EXPECT_EQ(reply, "*** Your own location information is bad or missing\r\n");
  }
  // A location of exactly 0/0 counts as not set: the result is false, but no message is given.
  AskingUser zero{"G0ABC", "0 0 N 0 0 W"};
  std::string reply;
  EXPECT_FALSE(geo.Bearing(zero, 51.5, -1, reply));
  EXPECT_EQ(reply, "");
  EXPECT_EQ(geo.HeadingText, "old");
}

TEST(GridHeading, PrintsTheLabelAndTheColumns) {
  qz::test::TestNode t;
  Geo& geo = t.node.geo;
  AskingUser user{"G0ABC", "52 30 N 1 15 W"};
  geo.LocationLabel = "Grid Square JO01    ";
  std::string reply;
  geo.GridHeading("jo01", user, reply);
  // The label is printed as it stands, including the blanks that pad it to 20 characters. The
  // lower-case locator is accepted.
  EXPECT_EQ(reply, "Grid Square JO01    125 deg - distance:   118 miles,   190 km\r\n");
  reply.clear();
  geo.GridHeading("JO0", user, reply);  // does not convert: nothing
  EXPECT_EQ(reply, "");
  AskingUser nowhere{"G0ABC", ""};
  // The locator is good here, so the message concerns the user's own location, and neither label
  // nor columns are printed.
  geo.GridHeading("JO01", nowhere, reply);
  EXPECT_EQ(reply, "*** Your own location information is bad or missing\r\n");
}

}  // namespace
}  // namespace qz::geo

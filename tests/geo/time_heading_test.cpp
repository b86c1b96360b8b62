/*
 * Checks the local time and the heading that the node reports for a call, a prefix or a locator.
 * Both fixtures write a small country file into the node's home and load it before a test starts.
 * Times come from a clock the test can set, and the zone offsets count hours West as positive, so
 * they are subtracted from UTC. For headings a hook stands in for the user file: it hands out what
 * a test announces and records which calls were asked for. The expected lines show which source of
 * a position wins.
 */
#include "geo/time_heading.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "geo/geo.h"
#include "geo/position.h"
#include "support/test_node.h"
#include "support/files.h"

namespace qz::geo {
namespace {

namespace fs = std::filesystem;

using ::qz::test::Put;

// A few countries in the country file's layout, with an exact-call and a prefix offset.
constexpr std::string_view kCountries =
    "England:                  14:  27:  EU:   52.77:     1.47:     0.0:  G:\r\n"
    "    2E,G,M;\r\n"
    "Fed. Rep. of Germany:     14:  28:  EU:   51.00:   -10.00:    -1.0:  DL:\r\n"
    "    DA,DB,DC,DD,DE,DF,DG,DH,DI,DJ,DK,DL,DM,DN,DO,DP,DQ,DR;\r\n"
    "# Bavaria\r\n"
    "    DL8;\r\n"
    "Japan:                    25:  45:  AS:   36.40:  -138.38:    -9.0:  JA:\r\n"
    "    JA,JE,JF,JG,JH;\r\n"
    "United States:            05:  08:  NA:   37.53:    91.67:     5.0:  K:\r\n"
    "    AA,K,N,W,=W1AW~-4~;\r\n"
    "Canada:                   05:  09:  NA:   44.35:    78.75:     5.0:  VE:\r\n"
    "    VA,VE,VE8~7~;\r\n"
    "India:                    22:  41:  AS:   22.50:   -77.58:    -5.5:  VU:\r\n"
    "    VU;\r\n";

// Fixture for the time tests, fixed at 14:05 UTC on 13 December 2025. The countries have to be
// read in SetUp, since without them no call can be placed.
struct TimeTest : ::testing::Test {
  test::TestNode t{"2025-12-13T14:05:00Z"};
  Geo& geo = t.node.geo;
  std::string reply;
  void SetUp() override {
    Put(t.node.home / "data/files/cty_wt_mod.dat", kCountries);
    geo.cty.ReadWT_Mod();
  }
};

TEST_F(TimeTest, WithoutArgumentOnlyTheGmtLine) {
  EXPECT_TRUE(geo.ShowTime("", reply));
  EXPECT_EQ(reply, "GMT 14:05 13-Dec-2025\r\n");
}

// A call and the whole line expected for it at the fixture's time.
struct LocalCase {
  std::string_view call;
  std::string_view line;
};

// The offset is subtracted from 14:05. W1ABC has 5.0 and gets 09:05, JA1ABC has -9.0 and gets
// 23:05, W1AW has -4 of its own and gets 18:05, and VU2ABC has -5.5 and gets 19:35.
const LocalCase kLocal[] = {
    {"W1ABC", "W1ABC  United States - K   Local (Standard) Time 09:05 13-Dec-2025\r\n"},
    {"JA1ABC", "JA1ABC  Japan - JA   Local (Standard) Time 23:05 13-Dec-2025\r\n"},
    {"W1AW", "W1AW  United States - K   Local (Standard) Time 18:05 13-Dec-2025\r\n"},
    {"VE8ABC", "VE8ABC  Canada - VE   Local (Standard) Time 07:05 13-Dec-2025\r\n"},
    {"VU2ABC", "VU2ABC  India - VU   Local (Standard) Time 19:35 13-Dec-2025\r\n"},
    {"G4ABC", "G4ABC  England - G   Local (Standard) Time 14:05 13-Dec-2025\r\n"},
};

TEST_F(TimeTest, LocalStandardTimeFromTheMostSpecificOffset) {
  for (const LocalCase& c : kLocal) {
    reply.clear();
    EXPECT_TRUE(geo.ShowTime(c.call, reply)) << c.call;
    EXPECT_EQ(reply, c.line);
  }
}

// The date must be worked out after the offset is applied, not taken from UTC. 16:20 plus 9 hours
// is 25:20, which is 01:20 on the next day. The cases also cross a year's end, go back from 1
// March to 28 February, and stand on both sides of midnight: with 5.5 hours, 18:29 gives 23:59 and
// 18:30 gives 00:00.
TEST_F(TimeTest, TheLocalDateIsTheStationsOwnAcrossMidnight) {
  struct Case {
    std::string_view utc, call, line;
  };
  const Case cases[] = {
      {"2026-12-15T16:20:00Z", "JA1ABC", "JA1ABC  Japan - JA   Local (Standard) Time 01:20 16-Dec-2026\r\n"},
      {"2026-12-15T16:20:00Z", "G4ABC", "G4ABC  England - G   Local (Standard) Time 16:20 15-Dec-2026\r\n"},
      {"2026-12-31T20:00:00Z", "JA1ABC", "JA1ABC  Japan - JA   Local (Standard) Time 05:00 01-Jan-2027\r\n"},
      {"2026-12-15T02:00:00Z", "W1ABC", "W1ABC  United States - K   Local (Standard) Time 21:00 14-Dec-2026\r\n"},
      {"2027-03-01T03:00:00Z", "W1ABC", "W1ABC  United States - K   Local (Standard) Time 22:00 28-Feb-2027\r\n"},
      {"2026-12-15T18:29:00Z", "VU2ABC", "VU2ABC  India - VU   Local (Standard) Time 23:59 15-Dec-2026\r\n"},
      {"2026-12-15T18:30:00Z", "VU2ABC", "VU2ABC  India - VU   Local (Standard) Time 00:00 16-Dec-2026\r\n"},
  };
  for (const Case& c : cases) {
    // Moves the node's clock before the command runs; the fixture and its countries stay the same
    // for all cases.
    t.clock.SetWall(platform::ManualClock::Parse(c.utc));
    reply.clear();
    EXPECT_TRUE(geo.ShowTime(c.call, reply)) << c.utc << " " << c.call;
    EXPECT_EQ(reply, c.line);
  }
}

// An offset of exactly 24 hours is already refused, and so is 1e300, which no integer count of
// minutes could hold. The answer is then the same as for a call without a country, although the
// prefixes XX and XY are in the file.
TEST_F(TimeTest, AnOffsetOfADayOrMoreIsNoPlacesClock) {
  Put(t.node.home / "data/files/cty_wt_mod.dat",
      std::string(kCountries) + "Nowhere:                  01:  01:  NA:    0.00:     0.00:   1e300:  XX:\r\n"
                                "    XX;\r\n"
                                "Nowhere Else:             01:  01:  NA:    0.00:     0.00:   -24.0:  XY:\r\n"
                                "    XY;\r\n");
  // The file was replaced after SetUp had read it, so it has to be read again.
  geo.cty.ReadWT_Mod();
  for (std::string_view call : {"XX1ABC", "XY1ABC"}) {
    reply.clear();
    EXPECT_FALSE(geo.ShowTime(call, reply));
    EXPECT_EQ(reply, "*** Location unknown - " + std::string(call) + "\r\n");
  }
}

TEST_F(TimeTest, AnUnplacedTextSaysLocationUnknown) {
  EXPECT_FALSE(geo.ShowTime("QQ1ABC", reply));
  EXPECT_EQ(reply, "*** Location unknown - QQ1ABC\r\n");
  reply.clear();
  EXPECT_FALSE(geo.ShowTime("XYZ", reply));
  EXPECT_EQ(reply, "*** Location unknown - XYZ\r\n");
}

// ---- SH/HEADING

struct HeadingTest : ::testing::Test {
  test::TestNode t;  // 2026-12-14
  Geo& geo = t.node.geo;
  AskingUser user{"G0ABC", "52 30 N 1 15 W"};
  std::string reply;
  std::vector<std::string> asked;  // calls whose user file was read
  std::array<std::string, 6> announced{};

  void SetUp() override {
    Put(t.node.home / "data/files/cty_wt_mod.dat", kCountries);
    geo.cty.ReadWT_Mod();
    geo.LoadGrids();
    // The hook reads announced at the time of each call, so a test can set it after SetUp. It
    // captures this, which holds because the node with the hook is a member of the same fixture.
    geo.PC41forCall = [this](std::string_view call, std::array<std::string, 6>& info) {
      asked.emplace_back(call);
      info = announced;
      // Found means that at least one of the six texts is filled in.
      for (const std::string& v : announced)
        if (!v.empty()) return true;
      return false;
    };
  }

  // The columns of a heading line to a point, from the user's location.
  static std::string Columns(double latitude, double longitude) {
    const Heading h = GreatCircle(52.5, 1.25, latitude, longitude);
    return HeadingColumn(h.degrees) + " deg - distance: " + DistanceColumn(h.miles) + " miles, " +
           DistanceColumn(h.km) + " km\r\n";
  }
};

TEST_F(HeadingTest, WithoutArgument) {
  geo.ShowHeading("", user, reply);
  EXPECT_EQ(reply, "*** No Location given\r\n");
}

// A locator needs neither the country lookup nor the user file, which the empty list of asked
// calls shows.
TEST_F(HeadingTest, ALocatorGivesOneLineAndNoCountryLine) {
  geo.ShowHeading("JO01", user, reply);
  EXPECT_EQ(reply, "Grid Square JO01    125 deg - distance:   118 miles,   190 km\r\n");
  EXPECT_TRUE(asked.empty());
}

// IO92 has its centre at 52.5 North, 1 West: on the user's parallel and a quarter of a degree East
// of him, hence 90 degrees and 17 km. The grid line comes first and the country line follows.
TEST_F(HeadingTest, AKnownLocatorThenTheCountry) {
  geo.AddGrid("G4ABC", "IO92");
  geo.ShowHeading("G4ABC", user, reply);
  EXPECT_EQ(reply,
            "G4ABC  Grid Square - IO92    90 deg - distance:    10 miles,    17 km\r\n"
            "G4ABC  England -    " + Columns(52.77, 1.47));
}

// The record exists but is treated as no position, so only the country line is left.
TEST_F(HeadingTest, AJJ00RecordIsSkipped) {
  geo.AddGrid("DL1ABC", "JJ00");
  geo.ShowHeading("DL1ABC", user, reply);
  EXPECT_EQ(reply, "DL1ABC  Fed. Rep. of Germany -    " + Columns(51, -10));
}

// The DL8 entry has a comment but no position of its own here, so the line names Bavaria and still
// points at the country's 51 North, 10 East.
TEST_F(HeadingTest, TheCountryLineNamesTheEntrysComment) {
  geo.ShowHeading("DL8XYZ", user, reply);
  EXPECT_EQ(reply, "DL8XYZ  Fed. Rep. of Germany - Bavaria   " + Columns(51, -10));
}

TEST_F(HeadingTest, ACountryPrefixPointsAtItsCountry) {
  struct Case {
    std::string_view argument;
    std::string line;
  };
  // Each after a call whose entry has a comment and a state of its own: nothing of that
  // lookup shows in the prefix's line.
  const Case cases[] = {
      {"DL", "DL  Fed. Rep. of Germany -    " + Columns(51, -10)},
      {"JA", "JA  Japan -    " + Columns(36.4, -138.38)},
      {"K", "K  United States -    " + Columns(37.53, 91.67)},
      {"VE", "VE  Canada -    " + Columns(44.35, 78.75)},
  };
  Put(t.node.home / "data/files/usdbsorted.txt", "20261210 BC\nK1ABC MA\r\n");
  geo.usdb.GetStatesAndCall();
  for (const Case& c : cases) {
    for (std::string_view before : {"DL8XYZ", "K1ABC"}) {
      SCOPED_TRACE(std::string(before) + " then " + std::string(c.argument));
      reply.clear();
      geo.ShowHeading(before, user, reply);
      // Drops the answer to the first call; only what that lookup may have left behind inside the
      // node matters.
      reply.clear();
      geo.ShowHeading(c.argument, user, reply);
      EXPECT_EQ(reply, c.line);
    }
  }
}

// The announced text at index 3 wins over both the grid record and the country: FN42 is on file
// for the call but does not show. The user file is read just once.
TEST_F(HeadingTest, AnAnnouncedLocationGivesOneLineThatShowsIt) {
  announced[3] = "40 30 N 74 0 W";
  geo.AddGrid("W1ABC", "FN42");
  geo.ShowHeading("W1ABC", user, reply);
  EXPECT_EQ(reply, "W1ABC     40 30 N 74 0 W    " + Columns(40.5, 74));
  EXPECT_EQ(asked, std::vector<std::string>{"W1ABC"});
}

// Index 5 holds a locator, used when index 3 is empty. FN42 has its centre at 42.5 North, 71 West.
TEST_F(HeadingTest, AnAnnouncedLocatorWithoutLocation) {
  announced[5] = "FN42";
  geo.ShowHeading("W1ABC", user, reply);
  EXPECT_EQ(reply, "Grid Square W1ABC    " + Columns(42.5, 71));
}

// Once a location is announced, the locator beside it is not tried, even when the location cannot
// be read. The answer is the country line, without FN42.
TEST_F(HeadingTest, AnUnreadableAnnouncedLocationFallsThroughToTheCountry) {
  announced[3] = "somewhere";
  announced[5] = "FN42";
  geo.ShowHeading("W1ABC", user, reply);
  EXPECT_EQ(reply, "W1ABC  United States -    " + Columns(37.53, 91.67));
}

// Path characters, dots, a control character, a leading hyphen and a single letter must all stop
// before the hook is called. The list of asked calls is not cleared in the loop, so one that
// slipped through would show at the end. G0ABC/P then proves that a slash inside a call still
// passes.
TEST_F(HeadingTest, TypedTextReachesTheUserFileOnlyAsACallsign) {
  for (std::string_view text : {"../../ETC/PASSWD", "..", "G0ABC\\X", "A/../B", "X", "-G0ABC",
                                "G0ABC.DAT", "G0ABC\x01"}) {
    reply.clear();
    geo.ShowHeading(text, user, reply);
  }
  EXPECT_TRUE(asked.empty());
  geo.ShowHeading("G0ABC/P", user, reply);
  EXPECT_EQ(asked, std::vector<std::string>{"G0ABC/P"});
}

// Both checks have to agree: K1BAD has the form of a call, but the hook ValidCall refuses it, so
// the user file is not read.
TEST_F(HeadingTest, TheSysopsCallsignCheckIsAskedToo) {
  geo.lookup.ValidCall = [](std::string& call) { return call != "K1BAD"; };
  geo.ShowHeading("K1BAD", user, reply);
  EXPECT_TRUE(asked.empty());
}

TEST_F(HeadingTest, AnUnknownCall) {
  geo.ShowHeading("QQ1ABC", user, reply);
  EXPECT_EQ(reply, "*** Location unknown - QQ1ABC\r\n");
}

// An asker without a usable location of his own is told so once, whether the call has a
// known locator (a grid line and a country line to try) or only its country.
TEST_F(HeadingTest, WithoutAnOwnLocationTheAskerIsToldOnce) {
  geo.AddGrid("G4ABC", "IO92");
  for (const char* call : {"G4ABC", "G4ABD"}) {
    SCOPED_TRACE(call);
    reply.clear();
    AskingUser nowhere{"G0ABC", ""};
    geo.ShowHeading(call, nowhere, reply);
    EXPECT_EQ(reply, "*** Your own location information is bad or missing\r\n");
  }
}

// The state only adds its code to the line; the position stays that of the country.
TEST_F(HeadingTest, AUsStateIsNamedAndItsCountryPositionUsed) {
  Put(t.node.home / "data/files/usdbsorted.txt", "20261210 BC\nK1ABC MA\nW6XYZ CA\r\n");
  geo.usdb.GetStatesAndCall();
  geo.ShowHeading("K1ABC", user, reply);
  EXPECT_EQ(reply, "K1ABC  United States - MA   " + Columns(37.53, 91.67));
}

// A slash or hyphen may stand inside a call but a slash may not begin it. Two characters are too
// few and 21 are too many.
TEST(IsCallForUserFile, OnlyCallsignCharacters) {
  EXPECT_TRUE(IsCallForUserFile("G0ABC"));
  EXPECT_TRUE(IsCallForUserFile("G0ABC/P"));
  EXPECT_TRUE(IsCallForUserFile("G0ABC-12"));
  EXPECT_TRUE(IsCallForUserFile("3D2ABC"));
  EXPECT_FALSE(IsCallForUserFile("g0abc"));  // the dispatcher upper-cases first
  EXPECT_FALSE(IsCallForUserFile("../G0ABC"));
  EXPECT_FALSE(IsCallForUserFile("/G0ABC"));
  EXPECT_FALSE(IsCallForUserFile("G0"));
  EXPECT_FALSE(IsCallForUserFile("G0 ABC"));
  EXPECT_FALSE(IsCallForUserFile(std::string(21, 'A')));
}

}  // namespace
}  // namespace qz::geo

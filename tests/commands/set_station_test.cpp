// SET/NAME, QTH, LOCATION, HOMENODE and QRA: the stream fields, the PC41 items taken in,
// and the sentences the linked nodes receive.
#include <gtest/gtest.h>

#include <string>

#include "commands/set_test_support.h"
#include "support/files.h"
#include "link/link_test_support.h"

namespace qz::test {
namespace {

// Set runs one command and returns its reply, with <P> standing for the prompt. The name must show
// up in three places: the stream row, the PC41 list and the stored record. The item number 1 picks
// both the list index and the field after the call in the stored text.
TEST_F(SetTest, NameTakesEveryWordWithItsCase) {
  EXPECT_EQ(Set("set/name"), "set/name error\r\nCorrect syntax: SET/NAME name\r\n<P>");
  EXPECT_EQ(Set("set/name Jean Paul"), "Name set to Jean Paul\r\n<P>");
  EXPECT_EQ(User().Name, "Jean Paul");
  EXPECT_EQ(t.node.nodes.Pc41Lists[1].back(), "K1ABC Jean Paul");
  EXPECT_EQ(stored, (std::vector<StoredSetting>{{"K1ABC", "PC41^^PC41^K1ABC^1^Jean Paul", true}}));
  // The same name again is known already and not written twice.
  Set("set/name Jean Paul");
  // `stored` holds only what the last command wrote, so empty here means that the repeated name
  // caused no write.
  EXPECT_TRUE(stored.empty());
}

// The stream logs in as K1ABC-2, but each record is keyed and written under K1ABC, so one user's
// SSIDs share their data. The item numbers run 1 name, 2 QTH, 3 location, 4 home node and 5
// locator.
TEST_F(SetTest, EachStationItemIsStoredUnderTheBaseCall) {
  User().Callsign = "K1ABC-2";
  Set("set/qth Boston");
  EXPECT_EQ(stored, (std::vector<StoredSetting>{{"K1ABC", "PC41^^PC41^K1ABC^2^Boston", true}}));
  Set("set/location 49 11 n 122 30 w");
  EXPECT_EQ(stored, (std::vector<StoredSetting>{
                        {"K1ABC", "PC41^^PC41^K1ABC^3^49 11 N 122 30 W", true}}));
  Set("set/homenode gb7abc");
  EXPECT_EQ(stored, (std::vector<StoredSetting>{{"K1ABC", "PC41^^PC41^K1ABC^4^GB7ABC", true}}));
  Set("set/qra jo22ab");
  // The locator is cut to its first four characters, so jo22ab is stored as JO22.
  EXPECT_EQ(stored, (std::vector<StoredSetting>{{"K1ABC", "PC41^^PC41^K1ABC^5^JO22", true}}));
  // A name with a question mark is not stored, and no record is written for it.
  Set("set/name Who?");
  EXPECT_TRUE(stored.empty());
}

// The caret separates the fields of a PC41 record, so one inside a value would shift the fields
// after it. It is dropped and the rest kept: Jo^hn^2^x becomes John2x. Control characters such as
// \x03 go the same way.
TEST_F(SetTest, AFieldSeparatorNeverReachesTheStationData) {
  EXPECT_EQ(Set("set/name Jo^hn^2^x"), "Name set to John2x\r\n<P>");
  EXPECT_EQ(Set("set/qth Bos\x03ton^"), "QTH set to Boston\r\n<P>");
  EXPECT_EQ(User().Qth, "Boston");
  EXPECT_EQ(t.node.nodes.Pc41Lists[2].back(), "K1ABC Boston");
}

// Unlike SET/NAME, a missing QTH brings no syntax text. Commas and spaces belong to the value.
TEST_F(SetTest, QthWithoutAValueOnlyPrompts) {
  EXPECT_EQ(Set("set/qth"), "<P>");
  EXPECT_EQ(Set("set/qth Boston, MA"), "QTH set to Boston, MA\r\n<P>");
}

// The value must be exactly six words. Minutes may have a decimal part but must stay below 60, so
// 49 11.5 N passes and 49 60 N does not. Latitude 90 is accepted, while longitude passes at 179 59
// and is refused at 180 0. Direction letters are stored in upper case.
TEST_F(SetTest, LocationIsCheckedWordByWord) {
  const std::string syntax =
      "SET/LOCATION command error\r\nSET/LOCATION - Sets the users location, Lat/Lon\r\n"
      "Syntax:   SET/LOCATION Deg Min N/S Deg Min E/W\r\n"
      "Example:  SET/LOCATION 49 11 N 122 30 W\r\n<P>";
  struct Case {
    const char* line;
    const char* value;  // nullptr: refused
  };
  const Case cases[] = {
      {"set/location 49 11 N 122 30 W", "49 11 N 122 30 W"},
      {"set/loc 90 0 s 179 59 e", "90 0 S 179 59 E"},
      {"set/location 49 11.5 N 0 0 E", "49 11.5 N 0 0 E"},
      {"set/location 49 60 N 122 30 W", nullptr},
      {"set/location 49 11 X 122 30 W", nullptr},
      {"set/location 90 0 N 180 0 W", nullptr},
      {"set/location 91 0 N 10 0 W", nullptr},
      {"set/location -1 0 N 10 0 W", nullptr},
      {"set/location 49 11 N 122 30", nullptr},
      {"set/location 49 11 N 122 30 W X", nullptr},
      {"set/location 49^5 11 N 122 30 W", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Each row starts from a known value, so a refused line that still changed the field would be
    // noticed, and an accepted one cannot pass on the result of the row before.
    User().Location = "before";
    if (c.value == nullptr) {
      EXPECT_EQ(Set(c.line), syntax);
      EXPECT_EQ(User().Location, "before");
    } else {
      EXPECT_EQ(Set(c.line), "Location updated to " + std::string(c.value) + "\r\n<P>");
      EXPECT_EQ(User().Location, c.value);
      EXPECT_EQ(t.node.nodes.Pc41Lists[3].back(), "K1ABC " + std::string(c.value));
    }
  }
}

// These refusals cover a call that is too short, an SSID with a leading zero and a call that
// begins with two digits. A node call with an SSID such as -12 is accepted, and the SSID is kept.
TEST_F(SetTest, HomeNodeMustBeANodeCall) {
  EXPECT_EQ(Set("set/homenode"),
            "Invalid Home Node.  Please enter your Home Node, SET/HOMENODE <your home DX Cluster>\r\n<P>");
  EXPECT_EQ(Set("set/home qz1"), "QZ1 is not a valid DX Cluster Callsign\r\n<P>");
  EXPECT_EQ(Set("set/home qz1node-05"), "QZ1NODE-05 is not a valid DX Cluster Callsign\r\n<P>");
  EXPECT_EQ(Set("set/home 12ABC"), "12ABC is not a valid DX Cluster Callsign\r\n<P>");
  EXPECT_EQ(User().HomeNode, "");
  EXPECT_EQ(Set("set/homenode gb7abc-12"), "Home node set to GB7ABC-12\r\n<P>");
  EXPECT_EQ(User().HomeNode, "GB7ABC-12");
  // back() on an empty list is undefined, so the test stops here if nothing was added.
  ASSERT_FALSE(t.node.nodes.Pc41Lists[4].empty());
  EXPECT_EQ(t.node.nodes.Pc41Lists[4].back(), "K1ABC GB7ABC-12");
}

TEST_F(SetTest, QraSetsTheLocator) {
  EXPECT_EQ(Set("set/qra"), "<P>");
  // The whole rest of the line is one value, so a second word makes it invalid instead of being
  // ignored.
  EXPECT_EQ(Set("set/qra jo22 jo23"), "JO22 JO23 is not a valid locator\r\n<P>");
  EXPECT_EQ(Set("set/qra xx99"), "XX99 is not a valid locator\r\n<P>");
  EXPECT_EQ(Set("set/qra jo2"), "JO2 is not a valid locator\r\n<P>");
  // A six-character locator needs letters at the end: jo22a5 fails although its first four
  // characters are good, while jo22ab below passes and is cut to JO22.
  EXPECT_EQ(Set("set/grid jo22a5"), "JO22A5 is not a valid locator\r\n<P>");
  EXPECT_EQ(User().Locator, "");
  std::string none;
  // A refused locator must leave the grid database untouched as well as the stream field.
  EXPECT_FALSE(t.node.geo.GridForCall("K1ABC", none));
  EXPECT_EQ(Set("set/grid jo22ab"), "Grid set to JO22\r\n<P>");
  EXPECT_EQ(User().Locator, "JO22");
  std::string grid;
  EXPECT_TRUE(t.node.geo.GridForCall("K1ABC", grid));
  EXPECT_EQ(grid, "JO22");
}

TEST_F(SetTest, ALocationGivesTheUsersLocatorAtOnce) {
  const auto locator = [this] {
    std::string grid;
    return t.node.geo.GridForCall("K1ABC", grid) ? grid : std::string("none");
  };
  Set("set/location 52 30 N 1 15 W");
  // Worked through: longitude -1.25 + 180 = 178.75, which is field 8 (I) with 18.75 left, square
  // 9. Latitude 52.5 + 90 = 142.5 is field 14 (O) with 2.5 left, square 2. Together they give
  // IO92.
  EXPECT_EQ(locator(), "IO92");
  Set("set/location 40 0 N 74 0 W");  // on the lines of a field and a square
  // A point on a line belongs to the square that starts there: 106 gives F and 6 / 2 = 3, and 130
  // gives N with 0 left, so FN30.
  EXPECT_EQ(locator(), "FN30");
  Set("set/location 40 0 N 74 0 W");
  Set("set/location 49 60 N 122 30 W");  // refused: nothing changes
  EXPECT_EQ(locator(), "FN30");
  // Four commands leave two lines: the repeated location gives the same grid and the refused one
  // gives none, so neither is logged.
  EXPECT_EQ(Slurp(t.node.geo.GridFolder / "gridfix.dat"),
            "K1ABC first time grid set by user IO92 2612140440\r\n"
            "K1ABC changed by user, was IO92 now FN30 2612140440\r\n");
}

TEST_F(SetTest, EverythingSetComesBackAtTheNextLogIn) {
  User().Callsign = "K1ABC-2";
  Set("set/name Jean Paul");
  Set("set/qth Boston, MA");
  Set("set/location 42 21 n 71 3 w");
  Set("set/homenode gb7abc");
  Set("set/qra jo22ab");
  Set("set/nowwv");
  Set("set/dxgrid");
  Set("set/width 90");
  Set("set/dxbm 7/9");

  link::Stream& next = t.node.link.StreamTable[4];
  next = link::Stream("K1ABC-2", 9, 7);
  // GetUserData is given a call but no row, so the fresh row is made current before the load.
  t.node.link.CurrentStream = 4;
  t.node.users.GetUserData("K1ABC-2");
  EXPECT_EQ(next.Name, "Jean Paul");
  EXPECT_EQ(next.Qth, "Boston, MA");
  EXPECT_EQ(next.Location, "42 21 N 71 3 W");
  EXPECT_EQ(next.HomeNode, "GB7ABC");
  // The location alone would give FN42. The locator typed after it replaces that one and is what
  // comes back.
  EXPECT_EQ(next.Locator, "JO22");
  // From 254, clearing 0x10 leaves 238, and adding 0x2000 gives 8430. The other bits must survive
  // the round trip.
  EXPECT_EQ(next.UserFlags, (254u & ~0x10u) | 0x2000u);
  EXPECT_EQ(next.Width, 90);
  EXPECT_EQ(next.DxbmMask, (std::array<std::uint32_t, 2>{7, 9}));
}

// With the carets kept, these values would read as a type 5 locator and a type 3 location when the
// record is loaded again. Both fields must therefore still be empty after the log-in.
TEST_F(SetTest, AForgedFieldNeverReachesTheUsersFile) {
  Set("set/name Jo^5^Evil");
  Set("set/qth Paris^3^12 0 N 1 0 E");
  link::Stream& next = t.node.link.StreamTable[4];
  next = link::Stream("K1ABC", 9, 7);
  t.node.link.CurrentStream = 4;
  t.node.users.GetUserData("K1ABC");
  EXPECT_EQ(next.Name, "Jo5Evil");
  EXPECT_EQ(next.Qth, "Paris312 0 N 1 0 E");
  EXPECT_EQ(next.Location, "");
  EXPECT_EQ(next.Locator, "");
}

}  // namespace
}  // namespace qz::test

namespace qz::link::test {
namespace {

// A user on stream 3 and a PC92 node link on stream 5, both on a connected front end.
struct SetLinkTest : LinkFixture {
  void SetUp() override {
    Streams(6);
    User(3, "K1ABC-2", 7, 42);
    Row(3).UserFlags = 254;
    User(5, "QZ2NODE", 117, 55);
    User(6, "QZ3NODE", 35, 56);  // an older node link: no PC41 from SET
    ConnectLink();
    // UsersRequest takes a line but no stream, so this decides who is typing. The last number
    // given to User, 42 here and 55 for stream 5, returns as the last field of the frames sent to
    // that stream.
    link.CurrentStream = 3;
  }
  // Returns the frames for all streams in one string, so a test can look for what the nodes got
  // beside the user's own reply.
  std::string Type(std::string_view line) {
    t.node.commands.UsersRequest(line);
    return Available();
  }
  static std::size_t Count(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

TEST_F(SetLinkTest, WidthTellsTheFrontEndFirst) {
  const std::string record = Out({"2", "3", "130"});
  t.node.commands.UsersRequest("set/width 200");
  // Reading exactly the record's length proves that it comes first and leaves the reply for
  // Available. The width of 200 is brought down to 130 in the record, the reply and the row.
  EXPECT_EQ(Received(record.size()), record);
  // The reply, then the one prompt.
  const std::string reply = Out({"0", "3", "DX Spot width set to 130 characters.\r\n", "42"});
  const std::string prompt = Out({"0", "3", "K1ABC-2 de Node Call 14-Dec-2026 0440Z   QZC >\r\n", "42"});
  EXPECT_EQ(Available(), reply + prompt);
  EXPECT_EQ(Row(3).Width, 130);
  t.node.commands.UsersRequest("set/width");
  // Without a value the current width is reported, and no record goes to the front end.
  EXPECT_EQ(Available(), reply + prompt);
}

TEST_F(SetLinkTest, NameAndQthGoToThePc92NodesWithoutForgedFields) {
  const std::string got = Type("set/name Jo^hn\x04 Sm\x03ith");
  EXPECT_NE(got.find(Out({"0", "5", "PC41^K1ABC^1^John Smith^H99^~\r\n", "55"})), std::string::npos)
      << ::testing::PrintToString(got);
  // One sentence in all: the older node link on stream 6 gets none.
  EXPECT_EQ(Count(got, "PC41"), 1u);
  const std::string qth = Type("set/qth Paris^FR");
  EXPECT_NE(qth.find(Out({"0", "5", "PC41^K1ABC^2^ParisFR^H99^~\r\n", "55"})), std::string::npos);
  EXPECT_EQ(Count(qth, "PC41"), 1u);
}

TEST_F(SetLinkTest, ValuesTheNodeRefusesStayHome) {
  EXPECT_EQ(Count(Type("set/name Who?"), "PC41"), 0u);
  EXPECT_EQ(Count(Type("set/qth ???"), "PC41"), 0u);
  // Location and home node are never sent by SET.
  EXPECT_EQ(Count(Type("set/location 49 11 N 122 30 W"), "PC41"), 0u);
  EXPECT_EQ(Count(Type("set/homenode QZ1NODE"), "PC41"), 0u);
}

TEST_F(SetLinkTest, SpoofTellsTheFrontEndTheTargetsWidth) {
  Row(3).SysopLevel = 1;
  User(4, "K2XYZ", 7, 43);
  // The record must name stream 4, the target, and not stream 3, where the command was typed.
  const std::string record = Out({"2", "4", "100"});
  t.node.commands.UsersRequest("SPOOF K2XYZ SET/WIDTH 100");
  EXPECT_EQ(Received(record.size()), record);
  EXPECT_EQ(Row(4).Width, 100);
  EXPECT_EQ(Row(3).Width, 75);
  EXPECT_EQ(Row(0).Width, 75);
}

TEST_F(SetLinkTest, AnInvalidLocatorIsRefusedAndPrompted) {
  const std::string reply = Out({"0", "3", "XX99 is not a valid locator\r\n", "42"});
  const std::string prompt = Out({"0", "3", "K1ABC-2 de Node Call 14-Dec-2026 0440Z   QZC >\r\n", "42"});
  // Comparing the whole output also shows that no PC41 went to a node and that only one prompt was
  // sent.
  EXPECT_EQ(Type("set/qra xx99"), reply + prompt);
}

TEST_F(SetLinkTest, TheLocatorGoesToTheNodesToo) {
  const std::string got = Type("set/qra FN42");
  EXPECT_NE(got.find(Out({"0", "5", "PC41^K1ABC^5^FN42^H99^~\r\n", "55"})), std::string::npos);
  EXPECT_EQ(Count(got, "PC41"), 1u);
}

}  // namespace
}  // namespace qz::link::test

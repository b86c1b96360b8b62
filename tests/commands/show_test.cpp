// The SHOW dispatcher: typed SHOW lines and what the user gets back.
#include <gtest/gtest.h>

#include "commands/commands_test_support.h"

namespace qz::test {
namespace {

class Show : public CommandsTest {
 protected:
  Show() { Heartbeat(); }
};

struct ReplyCase {
  const char* typed;
  const char* reply;
};

TEST_F(Show, InlineRepliesAndErrors) {
  User().Locator = "FN42";
  User().Qth = "Boston";
  const ReplyCase cases[] = {
      {"sh/", "SH/ command error\r\n<P>"},
      {"sh/xyz", "SH/XYZ command error.\r\n<P>"},
      {"sh/w", "SH/W command error.\r\n<P>"},
      {"sh/a", "SH/A command error.\r\n<P>"},
      {"sh/lockouts", "SH/LOCKOUTS command error.\r\n<P>"},
      {"sh/spotternok", "SH/SPOTTERNOK command error.\r\n<P>"},
      {"sh/beeps", "Beeps Disabled\r\n<P>"},
      {"sh/beep", "Beeps Disabled\r\n<P>"},
      {"sh/bee", "SH/BEE command error.\r\n<P>"},
      {"sh/usstate", "US State Disabled\r\n<P>"},
      {"sh/dxgrid", "DX Grid Disabled\r\n<P>"},
      {"sh/dxcq", "DX Cq Zones Disabled\r\n<P>"},
      {"sh/dxitu", "DX ITU Zones Disabled\r\n<P>"},
      {"sh/dxsqth",
       "Spotter country Disabled\r\nSpotter state or province Disabled\r\nDX Cq Zones "
       "Disabled\r\nDX ITU Zones Disabled\r\nDX Grid Disabled\r\n<P>"},
      {"sh/name", "Name set to John\r\n<P>"},
      {"sh/qth", "QTH set to Boston\r\n<P>"},
      {"sh/qra", "Grid set to FN42\r\n<P>"},
      {"sh/q", "<P>"},
      {"sh/qr", "<P>"},
      {"sh/qrz", "<P>"},
      {"sh/usd", "<P>"},
      {"sh/tnc", "<P>"},
      {"sh/chat", "<P>"},
      {"sh/conn", "<P>"},
      {"sh/connected", "<P>"},
      {"sh/res", "DX Spot resolution set to 1 digit.\r\n<P>"},
      {"sh/wid", "DX Spot width set to 75 characters.\r\n<P>"},
      {"sh/prompt", "<P>"},
      {"sh/usdb k1abc", "State/Province not found for K1ABC\r\n<P>"},
      {"sh/usdb exact k1abc", "State/Province not found for K1ABC\r\n<P>"},
      {"sh/usdb", "State/Province not found for \r\n<P>"},
      {"*/name", "Name set to John\r\n<P>"},
  };
  for (const ReplyCase& c : cases) EXPECT_EQ(Type(c.typed), c.reply) << c.typed;
}

TEST_F(Show, OptionLinesFollowTheBits) {
  User().UserFlags = 0x100 | 0x4000 | 0x1000 | 0x400;
  EXPECT_EQ(Type("sh/beeps"), "Beeps Enabled\r\n<P>");
  EXPECT_EQ(Type("sh/usstate"), "US State Enabled\r\n<P>");
  EXPECT_EQ(Type("sh/dxsqth"),
            "Spotter country Enabled\r\nSpotter state or province Enabled\r\nDX Cq Zones "
            "Disabled\r\nDX ITU Zones Enabled\r\nDX Grid Disabled\r\n<P>");
  User().UserFlags |= 0x800;
  EXPECT_EQ(Type("sh/resolution"), "DX Spot resolution set to 2 digits.\r\n<P>");
}

TEST_F(Show, EmptyStationFields) {
  User().Name.clear();
  EXPECT_EQ(Type("sh/name"), "Name set to \r\n<P>");
  EXPECT_EQ(Type("sh/qra"), "Grid set to \r\n<P>");
}

TEST_F(Show, OwnPromptAndWidth) {
  User().CustomPrompt = "K1ABC>";
  User().Width = 80;
  EXPECT_EQ(Type("sh/prompt"), "User prompt set to K1ABC>\r\n<P>");
  EXPECT_EQ(Type("sh/width"), "DX Spot width set to 80 characters.\r\n<P>");
}

TEST_F(Show, SysopListsTheAccessLists) {
  MakeSysop();
  EXPECT_EQ(Type("sh/spotternok"), "* none *\r\n<P>");
  t.node.settings.SpotterNok.Append("N0BAD");
  t.node.settings.SpotterNok.Append("W9BAD");
  EXPECT_EQ(Type("sh/spotternok"), "N0BAD\r\nW9BAD\r\n<P>");
  EXPECT_EQ(Type("sh/badspotters"), "N0BAD\r\nW9BAD\r\n<P>");
  t.node.settings.LockOuts.Append("X1LOCK");
  EXPECT_EQ(Type("sh/lockouts"), "X1LOCK\r\n<P>");
  EXPECT_EQ(Type("sh/lockout"), "SH/LOCKOUT Sysop command error.\r\n<P>");
  EXPECT_EQ(Type("sh/annok"), "* none *\r\n<P>");
  EXPECT_EQ(Type("sh/baddx"), "* none *\r\n<P>");
  EXPECT_EQ(Type("sh/xyz"), "SH/XYZ Sysop command error.\r\n<P>");
  // The sysop's own entries come first.
  EXPECT_EQ(Type("sh/name"), "Name set to John\r\n<P>");
}

TEST_F(Show, CountAndArgumentParsing) {
  commands::Commands& c = t.node.commands;
  Type("sh/wwv/5");
  EXPECT_EQ(c.ShowCount, 5);
  EXPECT_FALSE(c.ShowCountGiven);
  Type("sh/wwv/2.5");
  EXPECT_EQ(c.ShowCount, 2);
  Type("sh/wwv/3.5");
  EXPECT_EQ(c.ShowCount, 4);
  Type("sh/wwv/x");
  EXPECT_EQ(c.ShowCount, 0);
  Type("sh/wwv 10");
  EXPECT_TRUE(c.ShowCountGiven);
  EXPECT_EQ(c.ShowCount, 10);
  Type("sh/wwv k1abc");
  EXPECT_FALSE(c.ShowCountGiven);
  Type("sh/dx 1e5");  // an exponent is no count
  EXPECT_FALSE(c.ShowCountGiven);
  Type("sh/ann 5");
  EXPECT_TRUE(c.ShowCountGiven);
  Type("sh/dx");
  EXPECT_FALSE(c.ShowCountGiven);
}

TEST_F(Show, SuppressedPromptAfterSet) {
  t.node.commands.SuppressNextPrompt = true;
  EXPECT_EQ(Type("sh/width"), "DX Spot width set to 75 characters.\r\n");
  EXPECT_FALSE(t.node.commands.SuppressNextPrompt);
  EXPECT_EQ(Type("sh/width"), "DX Spot width set to 75 characters.\r\n<P>");
}

TEST_F(Show, ShowDxPromptsItself) {
  EXPECT_EQ(Type("sh/dx 20"), "");
  EXPECT_EQ(Type("sh/mydxcc"), "");
}

// Without a call the user's own station is shown (its lines: StationTest); no fault.
TEST_F(Show, StationWithoutCallIsNoFault) {
  EXPECT_EQ(Type("sh/station"), "<P>");
  EXPECT_EQ(ErrorLog().find("SH/STATION"), std::string::npos) << ErrorLog();
}

// A count past any range asks for as many as may be shown: the user is answered as for the
// maximum, and nothing of it reaches the error log.
TEST_F(Show, CountBeyondThirtyTwoBitsIsTheMaximum) {
  const std::string huge = "99999999999999999999";
  for (const char* command : {"sh/wwv", "sh/wcy", "sh/ann", "sh/wx", "sh/myann", "sh/mywx"}) {
    SCOPED_TRACE(command);
    const std::string most = Type(std::string(command) + "/200000");
    EXPECT_TRUE(most.ends_with("<P>")) << most;
    EXPECT_EQ(Type(std::string(command) + "/" + huge), most);
    EXPECT_EQ(Type(std::string(command) + " " + huge), most);
  }
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(Show, ExactIsDroppedFromTheArguments) {
  User().Location = "42 21 N 71 4 W";
  const std::string plain = Type("sh/heading fn42");
  EXPECT_NE(plain, "<P>");
  EXPECT_TRUE(plain.ends_with("\r\n<P>")) << plain;
  EXPECT_EQ(Type("sh/heading exact fn42"), plain);
  EXPECT_EQ(Type("sh/h fn42"), plain);
}

TEST_F(Show, GeographyReplies) {
  EXPECT_TRUE(Type("sh/time").starts_with("GMT ")) << out;
  EXPECT_TRUE(out.ends_with("\r\n<P>"));
  EXPECT_EQ(Type("sh/heading"), "*** No Location given\r\n<P>");
}

// The counts of the Users tab, the local ones as the streams stand: W1AW, listed still while
// his stream closes after BYE, is no longer counted.
TEST_F(Show, ClusterLine) {
  SetLocalUsers({"K1ABC 3", "W1AW 4", "W2AW 5"});
  t.node.link.StreamTable[5].StreamState = 7;
  t.node.link.StreamTable[4].StreamState = 8;
  EXPECT_EQ(Type("sh/cl"), "Cluster: 0 nodes  2 Locals  2 Total users   Uptime \r\n\r\n<P>");
  // Three users named at a node the links named, the PC9x page's grid counts them; then two
  // links come up here. The count its K record announced is not the one counted.
  nodes::Nodes& n = t.node.nodes;
  n.NodeTsmList = {" NodeTsmList", "QZ2BB 1000 30 C"};
  n.RoutingList = {"", "QZ2BB QZ7LL"};
  n.RoutingListCount = 1;
  n.FullUserList = {"", "K1XX QZ2BB", "K2XX QZ2BB", "K3XX QZ2BB"};
  n.FullUserListCount = 3;
  n.RecountRemoteUsers();
  n.ShowNodeUserTotals();
  EXPECT_EQ(Type("sh/cl"), "Cluster: 1 nodes  2 Locals  5 Total users   Uptime \r\n\r\n<P>");
  t.node.link.StreamTable[6].StreamState = 117;
  t.node.link.StreamTable[7].StreamState = 118;
  EXPECT_EQ(Type("sh/cl"), "Cluster: 3 nodes  2 Locals  5 Total users   Uptime \r\n\r\n<P>");
}

TEST_F(Show, SettingsThroughShow) {
  const std::string report = Type("sh/settings");
  EXPECT_EQ(report.substr(0, 24), "       Callsign: K1ABC\r\n");
  EXPECT_TRUE(report.ends_with("   Type of User: U \r\n<P>"));
  EXPECT_EQ(Type("sh/statu"), report);
  EXPECT_EQ(Type("sh/statususer"), report);
}

}  // namespace
}  // namespace qz::test

#include "support/files.h"

namespace qz::test {
namespace {

// SH/HEADING answers for the call asked about alone: the lookup slot it shares with every
// other user's SH/HEADING and SH/TIME must not lend it the last call's station or state.
TEST_F(Show, AHeadingNeverShowsThePreviousLookupsStationOrState) {
  Put(t.node.home / "data/files/cty_wt_mod.dat",
      "England:                  14:  27:  EU:   52.77:     1.47:     0.0:  G:\r\n"
      "    2E,G,M;\r\n"
      "United States:            05:  08:  NA:   37.53:    91.67:     5.0:  K:\r\n"
      "    AA,K,N,W,=W1AW(5)[8]<41.7/72.7>;\r\n");
  t.node.geo.cty.ReadWT_Mod();
  Put(t.node.home / "data/files/usdbsorted.txt", "20261210 BC\nW1AW CT\nK1XYZ MA\r\n");
  t.node.geo.usdb.GetStatesAndCall();
  User().Location = "42 21 N 71 4 W";

  const std::string station = Type("sh/heading w1aw");
  ASSERT_TRUE(station.starts_with("W1AW  United States - CT ")) << station;
  // The country's prefix points at the country's centre (37.53 N 91.67 W), with no state.
  const std::string country = "K  United States -    260 deg - distance:  1138 miles,  1832 km\r\n<P>";
  EXPECT_EQ(Type("sh/heading k"), country);
  EXPECT_EQ(Type("sh/heading w1aw"), station);
  EXPECT_EQ(Type("sh/heading g4abc/mm"), "*** Location unknown - G4ABC/MM\r\n<P>");
  // A call placed by its country still answers with the country.
  EXPECT_TRUE(Type("sh/heading g4abc").starts_with("G4ABC  England - ")) << out;
  EXPECT_EQ(Type("sh/heading k"), country);
}

}  // namespace
}  // namespace qz::test

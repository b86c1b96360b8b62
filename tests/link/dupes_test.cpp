// A call that is on already: the new user's SSID, the notice to the other connection, a
// reconnection taking the old connection's place and its limit; node links; the WHO list.
#include <chrono>
#include <string>
#include <vector>

#include "link/link.h"
#include "link_test_support.h"

namespace qz::link::test {
namespace {

using std::chrono::minutes;

// Puts two connections with the same call on a node and checks, byte for byte, what the node sends
// and which row keeps the call. On() sets up the connection that is there first, Dupe() brings the
// newcomer and returns ConnectedDupe()'s answer, and Gets() then compares the output and also
// fails on anything left over. So output a test does not compare must be drained with Available()
// first. The last tests fill stream rows by hand and check the list that UserWho() builds from
// them.
struct DupesTest : ::testing::Test, LinkHarness {
  DupesTest() {
    t.node.settings.ClusterCall = "GB7NODE";
    Streams(9);
    ConnectLink();
  }
  // A user logged in from an address.
  void On(int s, const std::string& call) {
    // The connection id is ten times the stream number, so a record for stream 2 ends in "20" and
    // its address is 10.0.0.2.
    LoggedIn(s, call, 10 * s);
    Row(s).Address = "10.0.0." + std::to_string(s);
  }
  // The new stream, just past its log-in, asks.
  bool Dupe(int s, const std::string& call) {
    // Unlike On(), this fills the row without entering the call in the node's user list;
    // ConnectedDupe() then works on CurrentStream.
    User(s, call, 7, 10 * s);
    link.CurrentStream = s;
    return link.ConnectedDupe();
  }
  std::string Notice(int s, const std::string& call) {
    // The address in the text is that of the stream being told, as On() set it; Dupe() gives the
    // newcomer none.
    return Out({"0", std::to_string(s),
                call + " de GB7NODE: Dupe call and SSID connected from IP address 10.0.0." +
                    std::to_string(s) + "\r\n",
                std::to_string(10 * s)});
  }
};

TEST_F(DupesTest, ASecondCallWithoutSsidBecomesSsidZeroAndTheFirstIsTold) {
  On(2, "AB1CD");
  EXPECT_FALSE(Dupe(5, "AB1CD"));
  EXPECT_EQ(Row(5).Callsign, "AB1CD-0");
  EXPECT_EQ(t.node.ui.lblcalls[5].Caption, "AB1CD-0");
  // Order matters here: the older connection is told first, then the "4" record carries the
  // newcomer's changed call.
  EXPECT_TRUE(Gets(Notice(2, "AB1CD") + Out({"4", "5", "AB1CD-0"})));
  EXPECT_EQ(link.CurrentStream, 5);
  EXPECT_TRUE(t.node.scheduler.Timer1[11].Enabled());
}

TEST_F(DupesTest, ANewCallOrANewSsidIsNoClash) {
  On(2, "AB1CD");
  // Whole calls are compared, SSID included, so "AB1CD-1" does not clash with "AB1CD". With the
  // call unchanged, no "4" record goes out either.
  EXPECT_FALSE(Dupe(5, "AB1CD-1"));
  EXPECT_EQ(Row(5).Callsign, "AB1CD-1");
  EXPECT_EQ(Available(), "");
}

TEST_F(DupesTest, AOneDigitSsidTakesALeadingZero) {
  On(2, "AB1CD-5");
  EXPECT_FALSE(Dupe(5, "AB1CD-5"));
  EXPECT_EQ(Row(5).Callsign, "AB1CD-05");
  EXPECT_TRUE(Gets(Notice(2, "AB1CD-5") + Out({"4", "5", "AB1CD-05"})));
}

TEST_F(DupesTest, ThreeOfACallGiveARandomSsidFromTwoToNine) {
  // The bare call, "-0" and "-00" are all taken, which leaves the newcomer a random digit. The
  // checks below therefore pin the length, the lead "AB1CD-0" and the range of the last character,
  // not one value.
  On(2, "AB1CD");
  On(3, "AB1CD-0");
  On(4, "AB1CD-00");
  EXPECT_FALSE(Dupe(5, "AB1CD"));
  const std::string call = Row(5).Callsign;
  ASSERT_EQ(call.size(), 8u) << call;
  EXPECT_EQ(call.substr(0, 7), "AB1CD-0");
  EXPECT_GE(call[7], '2');
  EXPECT_LE(call[7], '9');
  EXPECT_TRUE(Gets(Out({"4", "5", call})));  // announced, nobody told
}

TEST_F(DupesTest, ATwoDigitSsidAgainIsAReconnectionThatTakesTheOldPlace) {
  On(2, "AB1CD-12");
  // True here, where the renamed newcomers above got false: a two-digit SSID is kept and the older
  // connection gives way.
  EXPECT_TRUE(Dupe(5, "AB1CD-12"));
  EXPECT_EQ(Row(5).Callsign, "AB1CD-12");
  const std::string lead = "AB1CD-12 de GB7NODE:";
  EXPECT_TRUE(Gets(
      Out({"0", "2", lead + " Connection Problem - Multiple connections, same SSID.\r\n", "20"}) +
      Out({"0", "2", lead + "    - Each connection requires a unique SSID.\r\n", "20"}) +
      Out({"0", "2", lead + "    - Please see " + link.SsidHelpAddress + "\r\n", "20"}) +
      Out({"0", "2", "Reconnected as AB1CD-12 at 10.0.0.2, this instance is disconnected\r\n", "20"}) +
      Out({"10", "2", "ignored due to reconnection"})));
  EXPECT_EQ(Row(2).StreamState, 9);
  EXPECT_EQ(t.node.ui.lblcalls[2].BackColor, ui::ColorRed);
  // The user list holds "call stream" after its heading, so the one entry now points to stream 5
  // and none is left for stream 2.
  EXPECT_EQ(t.node.nodes.LocalUserList, (core::StringArray{" LocalUserList", "AB1CD-12 5"}));
  EXPECT_EQ(link.ReconnectCall, "AB1CD-12");
  EXPECT_EQ(link.ReconnectCount, 1);
}

TEST_F(DupesTest, TheEleventhReconnectionInATenMinuteSlotIsRefused) {
  t.clock.Advance(minutes(1));  // 04:41, in the slot 04:40 to 04:49
  int from = 1, to = 2;
  On(from, "AB1CD-12");
  for (int i = 1; i <= 10; ++i) {
    EXPECT_TRUE(Dupe(to, "AB1CD-12")) << i;
    EXPECT_EQ(link.ReconnectCount, i);
    // The displaced stream is freed and becomes the next newcomer, so streams 1 and 2 take turns.
    // After ten rounds the call is on stream 1 and `to` is 2 again.
    Row(from).StreamState = 0;
    std::swap(from, to);
  }
  // Drains the output of the ten reconnections, so that Gets() below sees the refusal alone.
  Available();
  // True again, though this one is refused: the result alone does not tell a reconnection that
  // succeeded from one over the limit.
  EXPECT_TRUE(Dupe(to, "AB1CD-12"));
  EXPECT_EQ(link.ReconnectBlockedCall, "AB1CD-12");
  EXPECT_TRUE(Gets(Out({"0", std::to_string(to), "Too many reconnects. \r\n", std::to_string(10 * to)}) +
                   Out({"10", std::to_string(to), "2 many recons"})));
  // Still refused in the next slot, until another call reconnects.
  t.clock.Advance(minutes(10));
  Row(to).StreamState = 0;
  EXPECT_TRUE(Dupe(to, "AB1CD-12"));
  EXPECT_NE(Available().find("Too many reconnects."), std::string::npos);
  On(6, "W9XYZ-10");
  EXPECT_TRUE(Dupe(7, "W9XYZ-10"));
  EXPECT_EQ(link.ReconnectBlockedCall, "");
}

TEST_F(DupesTest, ANodeLinkDropsItsOlderTwinUnlessThatOneCompletedItsHandshake) {
  User(2, "GB7AAA", 25, 20);
  User(3, "GB7AAA", 17, 30);
  link.CurrentStream = 3;
  EXPECT_TRUE(link.NodeAdd());
  // Entries are "stream connection-id" after a blank first one: stream 2, the older link, is
  // queued for disconnection.
  EXPECT_EQ(link.DisconnectQueue, (std::vector<std::string>{"", "2 20"}));
  EXPECT_EQ(link.ConnectedNodeList, (core::StringArray{"GB7AAA GB7AAA 3"}));
  User(4, "GB7BBB", 17, 40);
  link.CurrentStream = 4;
  EXPECT_TRUE(link.NodeAdd());
  EXPECT_EQ(link.ConnectedNodeList, (core::StringArray{"GB7AAA GB7AAA 3", "GB7BBB GB7BBB 4"}));
  EXPECT_FALSE(link.ConnectedNodeListSorted);

  // LinkKind 3 marks the older link's handshake as complete. Now the newcomer loses: it is told
  // so, its call is blanked, its state goes to 3 and it is queued itself.
  Row(3).LinkKind = 3;
  User(5, "GB7AAA", 17, 50);
  link.CurrentStream = 5;
  EXPECT_FALSE(link.NodeAdd());
  EXPECT_TRUE(Gets(Out({"3", "5", "You are already connected on another stream\r\n", ""})));
  EXPECT_EQ(Row(5).Callsign, "");
  EXPECT_EQ(Row(5).StreamState, 3);
  EXPECT_EQ(link.DisconnectQueue.back(), "5 50");
}

TEST_F(DupesTest, WhoListsUsersNodesAndFeedsInFixedColumnsSortedByCall) {
  Streams(11);
  const auto put = [&](int s, const std::string& call, int state, const std::string& address) {
    User(s, call, state, 10 * s);
    Row(s).Address = address;
    Row(s).StartTime = "14-Dec-2026 0440Z";
    Row(s).Name = "Name " + call;
    Row(s).PortIndex = s % 3;
  };
  put(1, "W9XYZ", 7, "10.0.0.1");
  put(2, "GB7AAA", 27, "192.168.100.200.1");
  put(3, "DK9ABC-1", 80, "10.0.0.3");
  put(4, "K1ABC", 3, "10.0.0.4");  // logging in: no line
  put(5, "K2ABC", 9, "10.0.0.5");  // refused: no line
  put(6, "GB7BBB", 25, "10.0.0.6");
  put(7, "VERYLONGCALL1", 7, "10.0.0.7");
  // Links still in their handshake, and a "SUM" node, show their state as a number.
  put(8, "GB7CCC", 17, "10.0.0.8");
  put(9, "GB7DDD", 18, "10.0.0.9");
  put(10, "GB7EEE", 19, "10.0.0.10");
  put(11, "GB7FFF", 99, "10.0.0.11");
  const std::string header =
      "  Callsign Type      Started           Name             Link            NodePort\r\n";
  // The columns: call 1-10, type 12-20, started 22-38, name 40-55, link 57-71, port 73-75.
  const auto pad = [](std::string text, std::size_t width) {
    // resize() pads and cuts alike: "VERYLONGCALL1" becomes "VERYLONGCA" in the call column, and
    // its name is cut to sixteen characters.
    text.resize(width, ' ');
    return text;
  };
  const auto row = [&](const std::string& call, const std::string& type, const std::string& name,
                       const std::string& address, const std::string& port) {
    return pad(call, 10) + " " + pad(type, 9) + " 14-Dec-2026 0440Z " + pad(name, 16) + " " +
           pad(address, 15) + " " + pad(port, 3) + "    ";
  };
  // The addresses are shown to a sysop only; others get the column blank, the layout kept.
  for (const int sysop : {-1, 0}) {
    SCOPED_TRACE(sysop);
    Row(1).SysopLevel = sysop;
    // Any level but 0 counts as sysop, -1 included. The skimmer's row below does not use this: its
    // address is blank for everyone.
    const auto address = [&](const std::string& a) { return sysop != 0 ? a : std::string(" "); };
    link.CurrentStream = 1;
    link.UserWho(false);
    // Nine lines for eleven streams, in order of call and not of stream; streams 4 and 5 are left
    // out by their states.
    std::vector<std::string> lines = {
        row("DK9ABC-1", "SKIMMER", "Name DK9ABC-1", " ", "0"),
        row("GB7AAA", "NODE QZC", "Name GB7AAA", address("192.168.100.200"), "2"),
        row("GB7BBB", "25", "Name GB7BBB", address("10.0.0.6"), "0"),
        row("GB7CCC", "17", "Name GB7CCC", address("10.0.0.8"), "2"),
        row("GB7DDD", "18", "Name GB7DDD", address("10.0.0.9"), "0"),
        row("GB7EEE", "19", "Name GB7EEE", address("10.0.0.10"), "1"),
        row("GB7FFF", "99", "Name GB7FFF", address("10.0.0.11"), "2"),
        row("VERYLONGCA", "USER", "Name VERYLONGCAL", address("10.0.0.7"), "1"),
        row("W9XYZ", "USER", "Name W9XYZ", address("10.0.0.1"), "1"),
    };
    std::string expected = Out({"0", "1", header, "10"});
    for (const std::string& line : lines) {
      // Guards the row() helper itself: the columns and the blanks between them add up to 79.
      ASSERT_EQ(line.size(), 79u) << line;
      expected += Out({"0", "1", line + "\r\n", "10"});
    }
    expected += Out({"0", "1", "W9XYZ de GB7NODE 14-Dec-2026 0440Z   QZC >\r\n", "10"});
    EXPECT_TRUE(Gets(expected));
    EXPECT_EQ(link.WhoLines.size(), 9u);
  }
  // The sysop's Users tab keeps them.
  link.UserWho(true);
  // The loop left the asker at level 0, yet the address is there: the list built for the tab does
  // not depend on his level. W9XYZ sorts last, hence index 8.
  EXPECT_NE(link.WhoLines[8].find("10.0.0.1"), std::string::npos) << link.WhoLines[8];
  // A name may have come from a peer's PC41: it moves nothing on the asker's screen.
  Row(1).Name = "Bo\x1b[2J\x07" "b";
  link.UserWho(true);
  // Index 39 is column 40, where the name starts. The escape and the bell each become one blank,
  // so the columns after them keep their places.
  EXPECT_EQ(link.WhoLines[8].substr(39, 16), pad("Bo [2J b", 16)) << link.WhoLines[8];
}

TEST_F(DupesTest, WhoBuiltForTheUsersTabCarriesStreamNumbersAndSendsNothing) {
  link.LoadStreams(1, 12, 0);
  link.HighestStreamLabel = 12;
  User(4, "K1ABC", 7, 40);
  link.CurrentStream = 4;
  link.UserWho(true);
  EXPECT_EQ(Available(), "");
  ASSERT_EQ(link.WhoLines.size(), 13u);  // one line: not shrunk, a blank one after it
  // The port stands in column 73 and the stream number ends in column 79, within the four columns
  // that stay blank in the list sent to a user.
  EXPECT_EQ(link.WhoLines[0].substr(70), "  0     4");
  EXPECT_EQ(link.WhoLines[1], std::string(79, ' '));
  // Nobody listed: the header and the prompt only.
  Row(4).StreamState = 3;
  // In state 3 the asker is not listed himself, so no user line follows the header.
  link.UserWho(false);
  Row(4).StreamState = 7;
  EXPECT_TRUE(Gets(Out({"0", "4",
                        "  Callsign Type      Started           Name             Link            NodePort\r\n",
                        "40"})));
}

}  // namespace
}  // namespace qz::link::test

// "AA38": connections the front end re-announces are taken back or closed.
#include <algorithm>
#include <string>

#include "link/link.h"
#include "link_test_support.h"

namespace qz::link::test {
namespace {

struct StatusRecordsTest : LinkFixture {
  StatusRecordsTest() { Streams(9); }
  // The report of one connection: call, stream, state, address, colour, start, port, id.
  void Report(std::string_view fields) { Feed("AA38^" + std::string(fields) + "\x03"); }
};

TEST_F(StatusRecordsTest, AShortReportOnlyCountsBeforeTheHello) {
  ConnectLink();
  Report("K1ABC^3^2^10.0.0.1");
  EXPECT_EQ(link.PreHelloReportCount, 1);
  EXPECT_EQ(t.node.ui.lblSpotData[87].Caption, "1");
  EXPECT_EQ(Row(3).Callsign, "");
  EXPECT_EQ(Available(), "");
}

TEST_F(StatusRecordsTest, WithTheHelloALoggedInUserIsTakenBackAndConfirmed) {
  ConnectLink();
  link.FrontEndHello = link.FrontEndHello2 = true;
  Report("k1abc^4^2^10.0.0.1^yellow^04:41^3^777");
  EXPECT_EQ(Row(4).Callsign, "K1ABC");
  EXPECT_EQ(Row(4).StreamState, 7);
  EXPECT_EQ(Row(4).Address, "10.0.0.1");
  EXPECT_EQ(Row(4).StartTime, "04:41");
  EXPECT_EQ(Row(4).PortIndex, 3);
  EXPECT_EQ(Row(4).ConnId, 777);
  EXPECT_EQ(Row(4).Name, "Unknown Name");
  EXPECT_EQ(t.node.ui.lblcalls[4].Caption, "K1ABC");
  EXPECT_EQ(t.node.ui.lblcalls[4].ToolTipText, "10.0.0.1");
  EXPECT_EQ(link.HighestStreamLabel, 9);
  EXPECT_EQ(link.PreHelloReportCount, 0);
  EXPECT_TRUE(Gets(Out({"4", "4", "K1ABC"})));
}

// After a restart of the node the users taken back are counted at once, as a log-in is.
TEST_F(StatusRecordsTest, UsersTakenBackAreCountedAtOnce) {
  ConnectLink();
  link.FrontEndHello = link.FrontEndHello2 = true;
  t.node.startup.CpuBusyThreshold = 30;
  Report("K1ABC^4^2^10.0.0.1^yellow^04:41^3^777");
  Report("K2ABC^5^2^10.0.0.2^yellow^04:42^3^778");
  t.loop.advance(milliseconds(500));
  EXPECT_EQ(t.node.nodes.LocalUserCount, 2);
}

TEST_F(StatusRecordsTest, WithoutTheHelloAUserIsTakenBackWithoutAnnouncement) {
  ConnectLink();
  Report("K1ABC^4^2^10.0.0.1^yellow^04:41^3^777");
  EXPECT_EQ(Row(4).StreamState, 7);
  EXPECT_TRUE(Gets(Out({"0", "4", "Recovery complete\r\n", "777"})));
  EXPECT_TRUE(t.node.nodes.LocalUserListChanged);
  EXPECT_TRUE(t.node.nodes.UserByNodeChanged);
  // Listed again as a local user, and in the network tables.
  EXPECT_EQ(t.node.nodes.LocalUserList, (core::StringArray{" LocalUserList", "K1ABC 4"}));
  const std::string own = t.node.settings.ClusterCall;
  EXPECT_NE(std::find(t.node.nodes.UserByNode.begin(), t.node.nodes.UserByNode.end(), own + " K1ABC 4"),
            t.node.nodes.UserByNode.end());
}

// A user the front end held over a restart of the node is logged in again in the day log,
// with the front end's hello or without; one who rejoins after a new stream range is logged
// once, by the log-in itself.
TEST_F(StatusRecordsTest, AUserTakenBackIsLoggedInTheDayLog) {
  ConnectLink();
  LoggedIn(3, "K3ABC", 30);
  Row(3).Address = "10.0.0.3";
  Feed("AA01^1^9\x03");
  Report("K1ABC^4^2^10.0.0.1^yellow^04:41^3^777");
  link.FrontEndHello = link.FrontEndHello2 = true;
  Report("K2ABC-1^5^2^10.0.0.2^yellow^04:41^3^778");
  Report("K3ABC^3^2^10.0.0.3^yellow^04:41^1^30");
  t.loop.advance(milliseconds(2000));
  EXPECT_EQ(Slurp(t.node.home / "data/log/user/14-Dec-2026-time.dat"),
            "\r\nK3ABC 0440:00 10.0.0.3 0\r\nK1ABC 0440:00 10.0.0.1 1\r\n"
            "K2ABC-1 0440:00 10.0.0.2 1\r\nK3ABC 0440:00 10.0.0.3 1\r\n");
}

TEST_F(StatusRecordsTest, AConnectionInAnyOtherStateIsClosed) {
  ConnectLink();
  link.FrontEndHello = true;
  Report("K1ABC^4^3^10.0.0.1^yellow^04:41^3^777");
  EXPECT_EQ(Row(4).StreamState, 3);
  EXPECT_EQ(t.node.ui.lblcalls[4].BackColor, ui::ColorYellow);
  EXPECT_EQ(link.DisconnectQueue.back(), "4 777");
  // 3 is below 9: the front end is told the call as well.
  EXPECT_TRUE(Gets(Out({"4", "4", "K1ABC"})));
}

TEST_F(StatusRecordsTest, AnOlderFrontEndsLeftoverColoursAndAnEmptyCallAreClosed) {
  for (const char* report : {"K1ABC^4^2^a^orange^t^1^5", "K1ABC#^4^2^a^yellow^t^1^5",
                             " ^4^2^a^yellow^t^1^5"}) {
    SCOPED_TRACE(report);
    LinkHarness fresh;
    fresh.Streams(9);
    fresh.ConnectLink();
    fresh.Feed("AA38^" + std::string(report) + "\x03");
    EXPECT_EQ(fresh.link.DisconnectQueue.back(), "4 5");
    EXPECT_EQ(fresh.Row(4).StreamState, 0);
  }
}

TEST_F(StatusRecordsTest, TheColourWordPicksTheLabelOfTheClientsSpotFormat) {
  link.FrontEndHello = true;
  Report("K1ABC^4^6^10.0.0.1^green^04:41^3^777");
  EXPECT_EQ(t.node.ui.lblcalls[4].BackColor, ui::ColorGreen);
  EXPECT_EQ(Row(4).StreamState, 7);
  Report("K2ABC^5^2^10.0.0.2^magenta^04:41^3^778");
  EXPECT_EQ(t.node.ui.lblcalls[5].BackColor, kMagenta);
}

TEST_F(StatusRecordsTest, AReportForAStreamAboveTheTableGrowsIt) {
  link.FrontEndHello = true;
  Report("K1ABC^14^2^10.0.0.1^yellow^04:41^3^777");
  EXPECT_EQ(link.MaxStream(), 14);
  EXPECT_EQ(link.HighestStreamLabel, 14);
  EXPECT_EQ(Row(14).StreamState, 7);
  EXPECT_EQ(link.CurrentStream, 14);
}

TEST_F(StatusRecordsTest, AUserLoggedOutByANewStreamRangeRejoinsWhenTheFrontEndStillHoldsIt) {
  ConnectLink();
  link.FrontEndHello = link.FrontEndHello2 = true;
  const std::string own = t.node.settings.ClusterCall;
  LoggedIn(3, "K1ABC", 30);
  LoggedIn(4, "K2ABC", 40);
  User(6, "GB7AAA", 27, 60);
  Feed("AA01^1^9\x03");
  EXPECT_TRUE(Gets(Out({"0", "6", "PC17^K1ABC^" + own + "^H99^\r\n", "60"}) +
                             Out({"0", "6", "PC17^K2ABC^" + own + "^H99^\r\n", "60"})));
  User(6, "GB7AAA", 27, 60);  // the node link is back as well
  Report("K1ABC^3^2^10.0.0.1^yellow^04:41^1^30");
  Report("K2ABC^4^2^10.0.0.2^yellow^04:42^1^41");  // another connection on that stream now
  EXPECT_TRUE(Gets(Out({"0", "6", "PC16^" + own + "^K1ABC - 1^H99^\r\n", "60"}) +
                             Out({"4", "3", "K1ABC"}) + Out({"4", "4", "K2ABC"})));
  Report("K1ABC^3^2^10.0.0.1^yellow^04:41^1^30");  // once only
  EXPECT_TRUE(Gets(Out({"4", "3", "K1ABC"})));
}

}  // namespace
}  // namespace qz::link::test

// The front end's stream records: range, reset, start time, time-out, callsign, close.
#include <string>
#include <vector>

#include "link/link.h"
#include "link_test_support.h"

namespace qz::link::test {
namespace {

// Each test starts with the hello flag set and a table sized to stream 9, so a stream from 10 up
// in a record means growth, a restart or a refusal.
struct StreamRecordsTest : LinkFixture {
  StreamRecordsTest() {
    link.FrontEndHello = true;
    Streams(9);
  }
  // Appends the \x03 that ends a record, so callers pass only the code and its fields.
  void Record(std::string_view record) { Feed(std::string(record) + "\x03"); }
  // Builds the log-out line a linked node is expected to get for a call. The node's own call is
  // read from the settings, so the expectation follows whatever the fixture configured.
  std::string Pc17(std::string_view call) {
    return "PC17^" + std::string(call) + "^" + t.node.settings.ClusterCall + "^H99^\r\n";
  }
};

TEST_F(StreamRecordsTest, AFreshStreamRangeRecreatesTheTableAndLogsOutTheUsersItHeld) {
  ConnectLink();
  LoggedIn(3, "K1ABC", 30);
  User(4, "K2ABC", 3, 40);  // still logging in: nobody to log out
  // The linked node, in state 27, is the receiver: output for it carries its stream 6 and
  // connection id 60, which the expected PC17 below repeats.
  User(6, "GB7AAA", 27, 60);
  Record("AA01^1^20");
  // The user leaves the network as at any close: the linked node hears of it.
  EXPECT_TRUE(Gets(Out({"0", "6", Pc17("K1ABC"), "60"})));
  EXPECT_EQ(link.FirstStream, 1);
  EXPECT_EQ(link.MaxStream(), 20);
  // Starts at row 0 and runs to the new last stream, so it covers the rows that held users (3, 4
  // and 6) as well as the added rows 10 to 20.
  for (int s = 0; s <= 20; ++s) {
    EXPECT_EQ(Row(s).StreamState, 0) << s;
    EXPECT_EQ(Row(s).Callsign, "") << s;
    EXPECT_EQ(Row(s).ConnId, 0) << s;
    EXPECT_EQ(t.node.ui.lblcalls.at(s).BackColor, ui::ColorWhite) << s;
  }
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("Loading Winsock Streams  20"), std::string::npos) << log;
  EXPECT_NE(log.find("Finished Dimensioning  0 secs"), std::string::npos);
  EXPECT_NE(log.find("Finished Loading Streams  0 secs"), std::string::npos);
  // Entries count from 1: element 0 is unused, so 3001 elements give 1 to 3000. After the reload
  // the node's own entry comes first, and the exact comparison of UserByNode below proves that
  // K1ABC is gone from it.
  EXPECT_EQ(t.node.nodes.UsersSortedByUser.size(), 3001u);
  const std::string own = t.node.settings.ClusterCall;
  EXPECT_EQ(t.node.nodes.UsersSortedByUser[1], own + " " + own + " 0");
  EXPECT_EQ(t.node.nodes.UserByNode, (core::StringArray{"", own + " " + own + " 0"}));
}

// The Users tab and the PC9x summary line count the streams as soon as the front end's
// range comes, not at the next log-in: the first range of a fresh node, and the range of a
// front end started again, which drops every stream the old one held.
TEST_F(StreamRecordsTest, ANewRangeIsCountedOnTheUsersTabAtOnce) {
  const struct {
    const char* name;
    std::vector<std::string> users;  // logged in and counted before the range
  } cases[] = {
      {"a fresh node", {}},
      {"a front end started again", {"K1ABC", "K2ABC"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A harness per case keeps the users and counts of one case out of the next.
    LinkHarness fresh;
    fresh.ConnectLink();
    fresh.Streams(9);
    Node& node = fresh.t.node;
    node.startup.CpuBusyThreshold = 30;
    node.ui.frmCluster.Show();
    node.ui.frmCluster.Move(0, 0, 15000, 9000);
    // Users go on streams from 3 up, so the second case fills streams 3 and 4.
    for (std::size_t i = 0; i < c.users.size(); ++i) fresh.LoggedIn(static_cast<int>(i) + 3, c.users[i]);
    fresh.t.loop.advance(milliseconds(600));  // the heartbeat says the processor is not busy
    // Pins the caption at 2/2 before the range arrives; without this the 0/0 below could be a text
    // that never changed. The fresh node has no users, so it skips the step.
    if (!c.users.empty()) {
      node.ui.DisplayNrLocalConnections();
      ASSERT_EQ(node.ui.frmCluster("SSTab1").List[1], "Users 2/2  Nodes 1/1");
    }
    fresh.Feed("AA01^1^20\x03");
    // Nothing here logs in or asks for the display again, so the new counts can only come from the
    // range record and the timers it leaves to run.
    fresh.t.loop.advance(milliseconds(1000));
    EXPECT_EQ(node.ui.frmCluster("SSTab1").List[1], "Users 0/0  Nodes 1/1");
    EXPECT_EQ(node.nodes.NodeUserTotalsText, "Users Local  0  Total  0  Nodes 1");
  }
}

TEST_F(StreamRecordsTest, AStreamRangeWithoutItsLastStreamChangesNothing) {
  User(3, "K1ABC", 7);
  Record("AA01^1");
  EXPECT_EQ(Row(3).StreamState, 7);
  EXPECT_EQ(link.MaxStream(), 9);
  // The load writes this text at its start, so its absence shows that the record was dropped
  // before the table was touched.
  EXPECT_EQ(ErrorLog().find("Loading Winsock Streams"), std::string::npos);
}

TEST_F(StreamRecordsTest, ARangeChangeGrowsTheTableButNeverShrinksIt) {
  User(3, "K1ABC", 7);
  // The two ends are handled separately: the first stream moves to 2, while the last stays at 9
  // because 5 is lower. The next record, with 15, does raise it.
  Record("AA02^2^5");
  EXPECT_EQ(link.FirstStream, 2);
  EXPECT_EQ(link.MaxStream(), 9);
  EXPECT_TRUE(t.node.ui.lblcalls[5].Visible);
  Record("AA02^2^15");
  EXPECT_EQ(link.MaxStream(), 15);
  EXPECT_EQ(Row(3).Callsign, "K1ABC");  // kept
  Record("AA02^3^40^x");                // not two fields: ignored
  EXPECT_EQ(link.FirstStream, 2);
}

TEST_F(StreamRecordsTest, AResetPreparesTheStreamForANewConnection) {
  t.node.settings.MonitorMode = 1;
  // Lowered below 5 so that the reset has a label step to make; with the mark already at 5 or more
  // the check below would prove nothing.
  link.HighestStreamLabel = 2;
  User(5, "K1ABC", 7, 12);
  // The fields are the monitor text, the stream, three that are not checked here, and the
  // connection id. 345 replaces the 12 of the earlier user and also becomes the highest id seen.
  Record("AA06^Connection from 10.0.0.1^5^x^x^x^345");
  EXPECT_EQ(link.CurrentStream, 5);
  EXPECT_EQ(link.LastStream, 5);
  EXPECT_EQ(Row(5).StreamState, 0);
  EXPECT_EQ(Row(5).ConnId, 345);
  EXPECT_EQ(link.MaxConnId, 345);
  EXPECT_EQ(link.HighestStreamLabel, 5);  // the label step
  EXPECT_TRUE(t.node.ui.lblcalls[5].Visible);
  EXPECT_EQ(t.node.ui.lblcalls[5].Caption, "");
  EXPECT_EQ(t.node.ui.lblcalls[5].BackColor, kCyan);
  EXPECT_EQ(t.node.ui.SpotDataText[65], "5");
  EXPECT_NE(t.node.ui.Monitor.find("             ->  5 Connection from 10.0.0.1\r\n"),
            std::string::npos);
  // Without the connection id the id stays; a stream above the table grows it.
  Record("AA06^again^12^x^x");
  EXPECT_EQ(link.MaxStream(), 12);
  EXPECT_EQ(link.MaxConnId, 345);
}

TEST_F(StreamRecordsTest, StartTimeTimeOutAndCallsign) {
  // A marker value: the start time for stream 4 must leave it at 1, while the callsign record for
  // stream 6 moves it to 6.
  link.CurrentStream = 1;
  Record("AA04^4^2026-12-14 04:41");
  EXPECT_EQ(Row(4).StartTime, "2026-12-14 04:41");
  EXPECT_EQ(link.CurrentStream, 1);

  Record("AA16^K7XYZ^6^x");
  EXPECT_EQ(Row(6).Callsign, "K7XYZ");
  EXPECT_EQ(t.node.ui.lblcalls[6].Caption, "K7XYZ");
  EXPECT_EQ(link.CurrentStream, 6);
  Record("AA16^K8XYZ^6");  // not three fields: ignored
  EXPECT_EQ(Row(6).Callsign, "K7XYZ");

  User(7, "K1ABC", 3);
  Record("AA05^7");
  EXPECT_EQ(Row(7).Callsign, "T/O");
  EXPECT_EQ(Row(7).StreamState, 9);
  EXPECT_EQ(t.node.ui.lblcalls[7].Caption, "no call");
  EXPECT_EQ(t.node.ui.lblcalls[7].BackColor, ui::ColorRed);
  // After the time-out the row is in state 9, so a line still arriving from that connection must
  // not be handed on as user input.
  Record("AA00^7^sh/dx\r\n");
  EXPECT_TRUE(handed.empty());
}

TEST_F(StreamRecordsTest, ACloseLogsOutAUserAndFreesTheStream) {
  ConnectLink();
  LoggedIn(3, "K1ABC", 30);
  User(4, "K2ABC", 3, 40);
  User(6, "GB7AAA", 27, 60);
  Record("AA17^K2ABC^4^x");  // logging in: freed without a log-out
  Record("AA17^K1ABC^3^x");
  Record("AA17^K1ABC^0^x");  // stream 0: nothing
  // Only the user in state 7 is announced to the linked node. K2ABC was still in state 3, so its
  // stream is freed with no PC17 expected.
  EXPECT_TRUE(Gets(Out({"0", "6", Pc17("K1ABC"), "60"})));
  EXPECT_EQ(Row(3).StreamState, 0);
  EXPECT_EQ(Row(4).StreamState, 0);
  EXPECT_EQ(t.node.ui.lblcalls[3].BackColor, ui::ColorWhite);
}

TEST_F(StreamRecordsTest, ACloseWithExtraFieldsIsLoggedAndIgnored) {
  User(3, "K1ABC", 7);
  // A close has three fields; the fourth makes it an error record, so the user stays in state 7.
  // The log names the stream but leaves out the extra text, and no restart is requested.
  Record("AA17^K1ABC^3^x^out of memory");
  EXPECT_EQ(Row(3).StreamState, 7);
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("AA17 Error, Where = 21  AA17 stream 3"), std::string::npos) << log;
  EXPECT_EQ(log.find("memory"), std::string::npos);
  EXPECT_EQ(t.node.app.RestartRequests, 0);
}

TEST_F(StreamRecordsTest, ACloseForAStreamTheNodeNeverSizedRestartsTheNode) {
  User(3, "K1ABC", 7);
  // Stream 44 is above the table's 9 but within Max Streams. A close does not grow the table as a
  // reset does: it requests a restart and leaves the existing users alone. Above Max Streams the
  // same record is merely refused, as the next test shows.
  Record("AA17^K1ABC^44^x");
  EXPECT_EQ(t.node.app.RestartReason, "Error - Restarting WinsockCluster AA17 stream 44 21");
  EXPECT_EQ(t.node.app.RestartRequests, 1);
  EXPECT_EQ(link.MaxStream(), 9);
  EXPECT_EQ(Row(3).StreamState, 7);
}

TEST_F(StreamRecordsTest, AStreamBeyondMaxStreamsIsRefusedAndTheLinkGoesOn) {
  // Every record that could size the table, each naming a stream no front end may use, and
  // a good record behind it in the same read.
  const std::string far = std::to_string(kMaxStreams + 1);
  const std::string huge = "5000000";
  struct Case {
    std::string record;
    std::string logged;
  };
  // In each record the stream is the second field after the code. The values are 10001, just past
  // the limit, and 5000000, far past it. The later expected texts stop at "above" because they are
  // searched for as part of the log.
  const std::vector<Case> cases = {
      {"AA01^1^" + huge, "AA01 stream 5000000 above Max Streams 10000 refused"},
      {"AA02^1^" + far, "AA02 stream 10001 above Max Streams 10000 refused"},
      {"AA06^New connection^" + huge + "^1.2.3.4^7300^1^77", "AA06 stream 5000000 above"},
      {"AA03^Connect Request^" + far + "^7300^1.2.3.4^1^77", "AA03 stream 10001 above"},
      {"AA38^K1ABC^" + huge + "^2^1.2.3.4^yellow^x^1^77", "AA38 stream 5000000 above"},
      {"AA17^K1ABC^" + huge + "^77", "AA17 stream 5000000 above"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    LinkHarness fresh;
    fresh.link.FrontEndHello = true;
    fresh.Streams(9);
    fresh.User(3, "K1ABC", 7);
    // Counted separately from MaxStream, so labels created before a refusal would show up even if
    // the table kept its size.
    const std::size_t labels = fresh.t.node.ui.lblcalls.size();
    // The literal is split after \x03 because a hex escape takes in every hex digit that follows,
    // and the AA04 would become part of it. Both records go in one Feed, which is what shows that
    // a refusal does not discard the rest of the read.
    fresh.Feed(c.record + "\x03" "AA04^3^after\x03");
    EXPECT_EQ(fresh.link.MaxStream(), 9);
    EXPECT_EQ(fresh.t.node.ui.lblcalls.size(), labels);
    EXPECT_EQ(fresh.link.HighestStreamLabel, 9);
    EXPECT_EQ(fresh.Row(3).StreamState, 7) << "the users stay";
    EXPECT_EQ(fresh.Row(3).StartTime, "after") << "the records behind it are handled";
    EXPECT_EQ(fresh.t.node.app.RestartRequests, 0);
    EXPECT_NE(fresh.ErrorLog().find("WinsockCluster-DataArrival " + c.logged), std::string::npos)
        << fresh.ErrorLog();
  }
}

TEST_F(StreamRecordsTest, TheLastStreamWithinMaxStreamsIsSized) {
  // The limit is inclusive: 10000 is sized where 10001 is refused. The reset that follows proves
  // the last row can really be used, by storing connection id 5 in it.
  Record("AA02^1^" + std::to_string(kMaxStreams));
  EXPECT_EQ(link.MaxStream(), kMaxStreams);
  Record("AA06^New connection^" + std::to_string(kMaxStreams) + "^a^b^c^5");
  EXPECT_EQ(Row(kMaxStreams).ConnId, 5);
  EXPECT_EQ(ErrorLog().find("above Max Streams"), std::string::npos);
}

TEST_F(StreamRecordsTest, TheTableItselfNeverGrowsBeyondMaxStreams) {
  // Calls the loader directly, past the checks made on records, to show that it holds the limit by
  // itself. The third argument, 99, comes back at the end of the logged line and so identifies the
  // call.
  link.LoadStreams(1, kMaxStreams + 1, 99);
  EXPECT_EQ(link.MaxStream(), 9);
  EXPECT_NE(ErrorLog().find("LoadStreams  above Max Streams where = 1 High = 10001 99"),
            std::string::npos)
      << ErrorLog();
}

}  // namespace
}  // namespace qz::link::test

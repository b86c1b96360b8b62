// The stream table's growth, the local user list and its hourly check, the skimmer list.
#include <string>

#include "link/link.h"
#include "link_test_support.h"

namespace qz::link::test {
namespace {

// Checks the per-stream rows and the lists derived from them. Each test sizes the table with
// Streams, fills rows through User or Row, calls one or more of the link's or user code's methods,
// and compares rows, call labels, lists or the error log. Rows carry the state: the user and
// skimmer lists are built from what they hold at the call.
struct StreamTableTest : LinkFixture {};

TEST_F(StreamTableTest, LoadStreamsGrowsKeepingRowsOrRecreatesThemFromLowestZero) {
  Streams(5);
  User(3, "K1ABC", 7, 33);
  t.node.ui.lblcalls[3].Visible = true;
  link.LoadStreams(1, 5, 0);  // not above: nothing
  // A lowest stream of 0 recreates rows only when the table grows: 4 is below the present 5, so
  // K1ABC stays.
  link.LoadStreams(0, 4, 0);
  EXPECT_EQ(link.MaxStream(), 5);
  EXPECT_EQ(Row(3).Callsign, "K1ABC");

  link.LoadStreams(1, 8, 0);
  EXPECT_EQ(link.MaxStream(), 8);
  EXPECT_EQ(Row(3).ConnId, 33);
  // Streams 0 to 8 make nine labels.
  EXPECT_EQ(t.node.ui.lblcalls.size(), 9u);
  EXPECT_FALSE(t.node.ui.lblcalls[8].Visible);
  EXPECT_EQ(t.node.ui.lblcalls[8].BackColor, ui::ColorWhite);

  // Set beforehand so that the false expected below can only come from the recreation.
  t.node.users.UserEditorLoaded = true;
  link.LoadStreams(0, 10, 0);
  EXPECT_EQ(link.MaxStream(), 10);
  EXPECT_EQ(Row(3).Callsign, "");
  EXPECT_EQ(Row(3).ConnId, 0);
  EXPECT_EQ(Row(3).StreamState, 0);
  EXPECT_EQ(Row(3).Width, 75);
  EXPECT_FALSE(t.node.ui.lblcalls[3].Visible);
  EXPECT_FALSE(t.node.users.UserEditorLoaded);
}

TEST_F(StreamTableTest, ClearingARowKeepsOnlyTheConnectionsOwnFields) {
  Streams(3);
  // UserClearAll takes no stream number; it clears the row CurrentStream points to.
  link.CurrentStream = 3;
  Stream& row = Row(3);
  row.Callsign = "K1ABC";
  row.ConnId = 5;
  row.StreamState = 7;
  row.FilterDoz = 3;
  row.Width = 80;
  row.UserFlags = 254;
  row.FilterDoc.Set(4, "K");
  row.PendingLine = "sh/";
  t.node.users.UserClearAll();
  EXPECT_EQ(row.Callsign, "");
  EXPECT_EQ(row.ConnId, 5);
  EXPECT_EQ(row.StreamState, 7);
  EXPECT_EQ(row.FilterDoz, 3);
  EXPECT_EQ(row.Width, 75);
  EXPECT_EQ(row.UserFlags, 0u);
  EXPECT_EQ(row.FilterDoc[4], "");
  EXPECT_EQ(row.PendingLine, "");
}

TEST_F(StreamTableTest, TheLocalUserListHoldsTheLoggedInUsersSorted) {
  Streams(6);
  link.LocalUserList();
  EXPECT_EQ(t.node.nodes.LocalUserList, (core::StringArray{" LocalUserList"}));
  User(2, "W1AW", 7);
  User(3, "K1ABC", 3);
  User(5, "K1ABC-2", 7);
  User(6, "GB7AAA", 27);
  link.LocalUserList();
  // Only state 7 counts as logged in, so the rows in states 3 and 27 are left out. Order goes by
  // call, not stream: K1ABC-2 on 5 precedes W1AW on 2.
  EXPECT_EQ(t.node.nodes.LocalUserList,
            (core::StringArray{" LocalUserList", "K1ABC-2 5", "W1AW 2"}));
}

TEST_F(StreamTableTest, TheHourlyCheckRebuildsAListOutOfOrder) {
  Streams(6);
  User(3, "K1ABC", 7);
  User(5, "K1ABC", 7);
  // Entries 1 and 2 carry the same call, which the check reports as position 2, streams 3 and 5.
  // The rebuild drops W1AW, as no user is on stream 4, yet keeps both K1ABC entries because both
  // rows are logged in.
  t.node.nodes.LocalUserList = {" LocalUserList", "K1ABC 3", "K1ABC 5", "W1AW 4"};
  link.CheckUserList();
  EXPECT_EQ(t.node.nodes.LocalUserList,
            (core::StringArray{" LocalUserList", "K1ABC 3", "K1ABC 5"}));
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("CheckUserList  position 2 streams 3 5"), std::string::npos) << log;
  EXPECT_NE(log.find("CheckUserList Error Handler position 2 streams 3 5"), std::string::npos);
}

TEST_F(StreamTableTest, TheHourlyCheckLeavesAListNamingUnknownStreams) {
  Streams(6);
  // Also out of order, but stream 99 is beyond the table's 6, so the check neither rebuilds nor
  // logs.
  const core::StringArray list = {" LocalUserList", "W1AW 2", "K1ABC 99"};
  t.node.nodes.LocalUserList = list;
  link.CheckUserList();
  EXPECT_EQ(t.node.nodes.LocalUserList, list);
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(StreamTableTest, TheSkimmerListHoldsOnlyConnectedSkimmers) {
  Streams(6);
  User(2, "SK2", 80);
  Row(2).LinkKind = 3;
  User(3, "SK1", 80);
  Row(3).LinkKind = 3;
  User(4, "SK3", 80);  // still setting up
  User(5, "RBN", 81);
  Row(5).LinkKind = 3;
  link.MakeSkimmerList();
  // SK1 on stream 3 sorts before SK2 on stream 2, after an empty entry 0. RBN is left out for its
  // state 81, though its LinkKind is 3.
  EXPECT_EQ(link.LocalSkimmerList, (core::StringArray{"", "SK1", "SK2"}));
}

}  // namespace
}  // namespace qz::link::test

// The Outgoing Connections, Nodes and Local Nodes windows driven through their models: the
// Save rules, the row colours and their passes on the loop, and what a reopened window shows.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_node.h"

namespace qz::ui {
namespace {

using std::chrono::milliseconds;

struct NodeDialogTest : ::testing::Test {
  test::TestNode t;
  app::Settings& s = t.node.settings;
  MainWindow& ui = t.node.ui;
  link::Link& link = t.node.link;

  NodeDialogTest() {
    link.StreamTable.resize(8);
    link.FirstStream = 1;
    link.HighestStreamLabel = 7;
  }
  void Entry(const std::string& call, const std::string& address, const std::string& port, bool active) {
    s.OutgoingConnection.push_back({call, "", address, port, active});
    s.OutgoingCount = static_cast<int>(s.OutgoingConnection.size()) - 1;
  }
  std::string Cfg() const {
    std::ifstream in(t.home.path() / "cluster.cfg", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<std::string> StoredCalls() const {
    std::vector<std::string> calls;
    for (int i = 1; i <= s.OutgoingCount; ++i) calls.push_back(s.OutgoingConnection[static_cast<std::size_t>(i)].Call);
    return calls;
  }
  // Lets every pass on the loop run to its end.
  void Turns(int n = 200) {
    for (int i = 0; i < n; ++i) t.loop.poll();
  }
};

TEST_F(NodeDialogTest, TheMenuOpensEachWindow) {
  ui.frmCluster.Show();
  ui.frmCluster.UserClick("Connects");
  ui.frmCluster.UserClick("Nodes");
  ui.frmCluster.UserClick("LocNode");
  EXPECT_TRUE(ui.frmConnections.Visible());
  EXPECT_EQ(ui.frmConnections.Caption, "Outgoing Connections");
  EXPECT_TRUE(ui.frmNodes.Visible());
  EXPECT_EQ(ui.frmNodes.Caption, "Nodes");
  EXPECT_TRUE(ui.frmLocalNodes.Visible());
  EXPECT_EQ(ui.frmLocalNodes.Caption, "Local Nodes");
}

// ---------------------------------------------------------------------------------------
// Outgoing Connections

TEST_F(NodeDialogTest, SaveKeepsWholeRowsSortedAndReopensOnTheNewTable) {
  Entry("GB7ZZZ", "10.0.0.9", "7300", true);
  Entry("G", "10.0.0.1", "7300", true);  // a one-character call goes
  Entry("GB7NOA", "", "7300", true);     // so does a row without address
  Entry("GB7NOP", "10.0.0.2", "", true); // or port
  Entry("GB7AAA", "10.0.0.1", "7300", false);
  Entry("GB7AAA-2", "10.0.0.1", "7300", true);
  ConnectionsDialog& d = ui.frmConnections;
  d.Show();
  EXPECT_EQ(d.RowCount, 6);
  // Two Adds of the same boxes: two rows, both kept; a new row has no Kick yet.
  d("txtAddCall").SetText("GB7MMM");
  d("txtAddIP").SetText("10.0.0.3");
  d("txtAddPort").SetText("7000");
  d.UserClick("cmdCluster", 2);
  d.UserClick("cmdCluster", 2);
  EXPECT_EQ(d.RowCount, 8);
  EXPECT_EQ(d.Find("cmdKick", 7), nullptr);
  EXPECT_EQ(d("txtAddCall").Text(), "GB7MMM");
  d.UserClick("cmdCluster", 0);

  // A suffix "-2" sorts before the same call without it ("-" is below "^").
  EXPECT_EQ(StoredCalls(), (std::vector<std::string>{"GB7AAA-2", "GB7AAA", "GB7MMM", "GB7MMM", "GB7ZZZ"}));
  EXPECT_TRUE(d.Visible());
  EXPECT_EQ(d.RowCount, 5);
  EXPECT_EQ(d("txtCall", 1).Text(), "GB7AAA-2");
  EXPECT_EQ(d("chkActive", 2).Value(), vbUnchecked);
  EXPECT_NE(d.Find("cmdKick", 4), nullptr);
  const std::string cfg = Cfg();
  EXPECT_NE(cfg.find("Outgoing Cluster^GB7AAA-2\r\nRemoteNodeIs^\r\nIP Address^10.0.0.1\r\nIP Port^7300\r\n"
                     "Cluster Active^True\r\nOutgoing Cluster^GB7AAA\r\n"),
            std::string::npos)
      << cfg;
}

TEST_F(NodeDialogTest, TheRetryBoxIsSavedBetweenOneAndSixty) {
  struct Case {
    std::string_view typed;
    int stored;
  };
  const Case cases[] = {{"", 5}, {"0", 5}, {"abc", 5}, {"75", 60}, {"-20", 20}, {"12.9", 12}, {"60", 60}, {"1", 1}};
  s.ConnectionRetry = 90;  // as read from the file: shown as it is until a Save
  ConnectionsDialog& d = ui.frmConnections;
  d.Show();
  EXPECT_EQ(d("txtRetry").Text(), "90");
  for (const Case& c : cases) {
    d("txtRetry").SetText(c.typed);
    d.UserClick("cmdCluster", 0);
    EXPECT_EQ(s.ConnectionRetry, c.stored) << c.typed;
  }
}

TEST_F(NodeDialogTest, EveryRowBlankedSavesAnEmptyTable) {
  Entry("GB7AAA", "10.0.0.1", "7300", true);
  Entry("GB7BBB", "10.0.0.2", "7300", true);
  ConnectionsDialog& d = ui.frmConnections;
  d.Show();
  d.UserClick("cmdDel", 1);
  d.UserClick("cmdDel", 2);
  EXPECT_EQ(d("chkActive", 1).Value(), vbUnchecked);
  EXPECT_EQ(s.OutgoingCount, 2) << "nothing is stored before Save";
  d.UserClick("cmdCluster", 0);
  EXPECT_EQ(s.OutgoingCount, 0);
  EXPECT_EQ(d.RowCount, 0);
  EXPECT_EQ(Cfg().find("Outgoing Cluster^"), std::string::npos);
}

TEST_F(NodeDialogTest, DeleteActsOnTheRowWithTheFocusAndNeverOnAStaleRowNumber) {
  Entry("GB7CCC", "10.0.0.3", "7300", true);
  Entry("GB7BBB", "10.0.0.2", "7300", true);
  ConnectionsDialog& d = ui.frmConnections;
  d.Show();
  // No row has had the focus: Delete removes nothing and saves the table as shown (sorted).
  d.UserClick("cmdCluster", 3);
  EXPECT_EQ(StoredCalls(), (std::vector<std::string>{"GB7BBB", "GB7CCC"}));
  // Row 2 takes the focus; Delete empties it and saves.
  d.UserFocus("txtIP", 2);
  EXPECT_EQ(d.CurrentRow, 2);
  d.UserClick("cmdCluster", 3);
  EXPECT_EQ(StoredCalls(), (std::vector<std::string>{"GB7BBB"}));
  // Right after that Save, before any row has the focus, Delete takes no row with it.
  EXPECT_EQ(d.CurrentRow, 0);
  d.UserClick("cmdCluster", 3);
  EXPECT_EQ(StoredCalls(), (std::vector<std::string>{"GB7BBB"}));
}

TEST_F(NodeDialogTest, NoCaretOrLineEndGetsIntoAField) {
  ConnectionsDialog& d = ui.frmConnections;
  d.Show();
  d.UserType("txtAddCall", -1, "gb7^aa\r\na");
  EXPECT_EQ(d("txtAddCall").Text(), "GB7AAA");
  d.UserType("txtAddIP", -1, "10.0.0.1^");
  EXPECT_EQ(d("txtAddIP").Text(), "10.0.0.1");
  d.UserEdit("txtAddPort", -1, "73\r\n00^", 0);  // pasted: no key to refuse
  EXPECT_EQ(d("txtAddPort").Text(), "7300");
  d.UserClick("cmdCluster", 2);
  d.UserEdit("txtCall", 1, std::string("GB7\x03" "AAA^x"), 0);
  EXPECT_EQ(d("txtCall", 1).Text(), "GB7AAAx");
  d.UserClick("cmdCluster", 0);
  EXPECT_EQ(StoredCalls(), (std::vector<std::string>{"GB7AAAx"}));
  EXPECT_EQ(s.OutgoingConnection[1].Port, "7300");
  // The call box trims its blanks when it is left.
  ConnectionsDialog& again = ui.frmConnections;
  again.UserFocus("txtAddCall");
  again.UserEdit("txtAddCall", -1, "  GB7X  ", 0);
  again.UserFocus("txtAddIP");
  EXPECT_EQ(again("txtAddCall").Text(), "GB7X");
}

TEST_F(NodeDialogTest, ClosingAMinimisedWindowKeepsTheStoredPosition) {
  s.OutgoingConnectionsTop = 111;
  ConnectionsDialog& d = ui.frmConnections;
  d.Show();
  d.UserMove(500, 600);
  d.UserMinimise(true);
  d.UserClick("cmdCluster", 1);
  EXPECT_FALSE(d.Loaded());
  EXPECT_EQ(s.OutgoingConnectionsTop, 111);
  ui.frmCluster.Show();
  ui.frmCluster.UserClick("Connects");  // opens it in its normal state
  EXPECT_EQ(d.WindowState, vbNormal);
  d.UserMove(500, 600);
  d.UserClose();
  EXPECT_EQ(s.OutgoingConnectionsTop, 600);
  EXPECT_EQ(s.OutgoingConnectionsLeft, 500);
}

// One table for both windows: the colour of a row by the stream that carries its call.
TEST(LinkColourTable, ByLinkKindAndStreamState) {
  struct Case {
    int linkKind;
    int state;
    std::uint32_t colour;
  };
  const Case cases[] = {
      {3, 118, ColorCyan},   {3, 28, ColorCyan},    {3, 80, ColorOrange}, {3, 81, ColorOrange},
      {3, 82, ColorOrange},  {6, 81, ColorOrange},  {7, 80, ColorOrange}, {-1, 81, ColorRed},
      {1, 18, ColorYellow},  {2, 17, ColorYellow},  {0, 7, ColorYellow},
  };
  for (const Case& c : cases) {
    link::Stream row("GB7AAA", 1, c.state);
    row.LinkKind = c.linkKind;
    EXPECT_EQ(LinkColour(&row), c.colour) << c.linkKind << " " << c.state;
  }
  EXPECT_EQ(LinkColour(nullptr), ColorWhite);
}

TEST_F(NodeDialogTest, ConnectionRowsTakeTheColourOfTheirStream) {
  Entry("GB7AAA", "10.0.0.1", "7300", true);
  Entry("GB7BBB", "10.0.0.2", "7300", true);
  Entry("GB7CCC", "10.0.0.3", "7300", true);
  Entry("GB7DDD", "10.0.0.4", "7300", true);
  link.StreamTable[2] = link::Stream("GB7AAA", 1, 118);
  link.StreamTable[2].LinkKind = 3;
  link.StreamTable[3] = link::Stream("GB7BBB", 2, 7);  // a user under the call: yellow
  link.StreamTable[4] = link::Stream("GB7CCC", 0, 0);  // a free stream does not count
  ConnectionsDialog& d = ui.frmConnections;
  d.Show();
  EXPECT_TRUE(d.TurnCyanBusy()) << "the pass tests one stream per turn";
  Turns();
  EXPECT_FALSE(d.TurnCyanBusy());
  EXPECT_EQ(d("txtCall", 1).BackColor, ColorCyan);
  EXPECT_EQ(d("txtCall", 2).BackColor, ColorYellow);
  EXPECT_EQ(d("txtCall", 3).BackColor, ColorWhite);
  EXPECT_EQ(d("txtCall", 4).BackColor, ColorWhite);
  // The timer's pass, two seconds on, sees the link drop.
  link.StreamTable[2] = link::Stream();
  t.loop.advance(milliseconds(2000));
  Turns();
  EXPECT_EQ(d("txtCall", 1).BackColor, ColorWhite);
}

TEST_F(NodeDialogTest, ASaveOrExitDuringAPassTouchesNoRowThatIsGone) {
  for (int i = 0; i < 5; ++i) Entry("GB7AA" + std::to_string(i), "10.0.0.1", "7300", true);
  link.StreamTable[7] = link::Stream("GB7AA4", 1, 118);
  link.StreamTable[7].LinkKind = 3;
  ConnectionsDialog& d = ui.frmConnections;
  d.Show();
  ASSERT_TRUE(d.TurnCyanBusy());
  // Save with fewer rows while the pass is on its way.
  d.UserClick("cmdDel", 5);
  d.UserClick("cmdDel", 4);
  d.UserClick("cmdCluster", 0);
  EXPECT_EQ(d.RowCount, 3);
  EXPECT_EQ(d.Find("txtCall", 5), nullptr);
  // Exit mid-pass (the reopened window's first one): the pass ends with the window, and a
  // new window runs its own.
  ASSERT_TRUE(d.TurnCyanBusy());
  d.UserClick("cmdCluster", 1);
  Turns();
  EXPECT_FALSE(d.TurnCyanBusy());
  link.StreamTable[7] = link::Stream("GB7AA0", 1, 118);
  link.StreamTable[7].LinkKind = 3;
  d.Show();
  Turns();
  EXPECT_EQ(d("txtCall", 1).BackColor, ColorCyan);
}

// ---------------------------------------------------------------------------------------
// Nodes

TEST_F(NodeDialogTest, NodesAddSaveAndDelete) {
  s.NodeTable.NodeCall = {"", "GB7SUM"};
  s.NodeTable.NodeType = {"", "SUM"};
  ui.lblTick[10].Visible = true;
  NodesDialog& d = ui.frmNodes;
  d.Show();
  EXPECT_EQ(d("chktype", 0).Value(), 1);
  // An Add with an empty box changes nothing, the warning indicator included.
  d.UserClick("cmdNodes", 0);
  EXPECT_EQ(d.NodeRows.size(), 2u);
  EXPECT_TRUE(ui.lblTick[10].Visible);
  d.UserType("txtCall", -1, "gb7dxs");
  d.UserClick("chktype", 2);
  d.UserClick("cmdNodes", 0);
  EXPECT_FALSE(ui.lblTick[10].Visible);
  EXPECT_EQ(d("txtCall").Text(), "");
  d.UserType("txtCall", -1, "GB7DXS");
  d.UserClick("cmdNodes", 0);  // the same call twice: two entries
  // A call of fourteen characters and more is kept whole.
  d.UserType("txtCall", -1, "VERYLONGCALL/P1");
  d.UserClick("chktype", 0);
  d.UserClick("cmdNodes", 0);
  EXPECT_EQ(d("lblNode", 1).Caption, "GB7DXS       DXS");
  d.UserClick("cmdNodes", 1);
  EXPECT_EQ(s.NodeTable.NodeCall, (std::vector<std::string>{"", "GB7DXS", "GB7DXS", "GB7SUM", "VERYLONGCALL/P1"}));
  EXPECT_EQ(s.NodeTable.NodeType, (std::vector<std::string>{"", "DXS", "DXS", "SUM", "QZC"}));
  EXPECT_NE(Cfg().find("Node Call^VERYLONGCALL/P1\r\nNode Type^QZC\r\n"), std::string::npos);
  EXPECT_EQ(t.node.nodes.NodeTableRow("VERYLONGCALL/P1"), 4);
  // Delete, then Exit: unchanged; Delete, then Save: gone.
  d.UserClick("cmdDel", 1);
  d.UserClick("cmdNodes", 2);
  EXPECT_EQ(s.NodeTable.Count(), 4);
  d.Show();
  d.UserClick("cmdDel", 1);
  d.UserClick("cmdDel", 2);
  d.UserClick("cmdDel", 3);
  d.UserClick("cmdDel", 4);
  d.UserClick("cmdNodes", 1);
  EXPECT_EQ(s.NodeTable.NodeCall, (std::vector<std::string>{""}));
  EXPECT_EQ(s.NodeTable.NodeType, (std::vector<std::string>{""}));
}

TEST_F(NodeDialogTest, ANodesSaveRefreshesTheRemoteTypesOfTheConnections) {
  Entry("GB7RBN", "10.0.0.1", "7000", true);
  t.node.nodes.LoadRemoteNodeType();
  EXPECT_EQ(t.node.nodes.RemoteNodeType, (std::vector<std::string>{"", ""}));
  NodesDialog& d = ui.frmNodes;
  d.Show();
  d.UserType("txtCall", -1, "GB7RBN");
  d.UserClick("chktype", 4);
  d.UserClick("cmdNodes", 0);
  d.UserClick("cmdNodes", 1);
  EXPECT_EQ(t.node.nodes.RemoteNodeType, (std::vector<std::string>{"", "RBN"}));
}

TEST_F(NodeDialogTest, NodeRowsAreColouredOnTheTimerOnePassAtATime) {
  s.NodeTable.NodeCall = {"", "GB7AAA", "GB7BBB", "GB7RBN", "GB7ZZZ"};
  s.NodeTable.NodeType = {"", "DXS", "QZC", "RBN", "QZC"};
  link.StreamTable[1] = link::Stream("GB7AAA", 1, 118);
  link.StreamTable[1].LinkKind = 3;
  link.StreamTable[2] = link::Stream("GB7BBB", 2, 7);  // a user with the call: yellow
  link.StreamTable[3] = link::Stream("GB7RBN", 3, 81);
  link.StreamTable[3].LinkKind = 3;
  NodesDialog& d = ui.frmNodes;
  d.Show();
  Turns();
  EXPECT_EQ(d("lblNode", 1).BackColor, ColorWhite) << "the first pass comes with the first tick";
  t.loop.advance(milliseconds(3000));
  EXPECT_FALSE(d.TurnCyanBusy());
  EXPECT_EQ(d("lblNode", 1).BackColor, ColorCyan);
  EXPECT_EQ(d("lblNode", 2).BackColor, ColorYellow);
  EXPECT_EQ(d("lblNode", 3).BackColor, ColorOrange);
  EXPECT_EQ(d("lblNode", 4).BackColor, ColorWhite);
  // A pass as a tick starts it: the timer stands still while it runs, and a tick nested in
  // it returns at once.
  link.StreamTable[1].LinkKind = -1;
  d.TurnCyan();
  EXPECT_TRUE(d.TurnCyanBusy());
  EXPECT_FALSE(d.tmrConnections.Enabled());
  d.TurnCyan();
  Turns();
  EXPECT_FALSE(d.TurnCyanBusy());
  EXPECT_TRUE(d.tmrConnections.Enabled());
  EXPECT_EQ(d("lblNode", 1).BackColor, ColorRed);
  // A Save in the middle of a pass: the new window's rows are left to its own passes.
  d.TurnCyan();
  ASSERT_TRUE(d.TurnCyanBusy());
  d.UserClick("cmdDel", 4);
  d.UserClick("cmdNodes", 1);
  Turns();
  EXPECT_FALSE(d.TurnCyanBusy());
  EXPECT_EQ(d.Find("lblNode", 4), nullptr);
  EXPECT_EQ(d("lblNode", 1).BackColor, ColorWhite);
  EXPECT_TRUE(d.tmrConnections.Enabled());
}

// ---------------------------------------------------------------------------------------
// Local Nodes

TEST_F(NodeDialogTest, LocalNodesAddDeleteAndSave) {
  s.LocalNodes.Append("GB7MMM");
  LocalNodesDialog& d = ui.frmLocalNodes;
  d.Show();
  d.UserClick("cmdLocalNodes", 0);  // empty: nothing
  EXPECT_EQ(d.LocalNodeRows.size(), 2u);
  d.UserType("txtCall", -1, "gb7zzz");
  d.UserClick("cmdLocalNodes", 0);
  d.UserType("txtCall", -1, "GB7AAA");
  d.UserClick("cmdLocalNodes", 0);
  EXPECT_EQ(d("lblLocalNodes", 1).Caption, "GB7AAA");
  d.UserClick("cmdDel", 2);
  // Exit drops it all.
  d.UserClick("cmdLocalNodes", 2);
  EXPECT_EQ(s.LocalNodes.count, 1);
  d.Show();
  d.UserType("txtCall", -1, "GB7AAA");
  d.UserClick("cmdLocalNodes", 0);
  d.UserType("txtCall", -1, "GB7ZZZ");
  d.UserClick("cmdLocalNodes", 0);
  d.UserClick("cmdDel", 2);  // GB7MMM
  d.UserClick("cmdLocalNodes", 1);
  const auto entries = s.LocalNodes.Entries();
  EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.end()), (std::vector<std::string>{"GB7AAA", "GB7ZZZ"}));
  EXPECT_NE(Cfg().find("Local Node^GB7AAA\r\nLocal Node^GB7ZZZ\r\n"), std::string::npos);
}

TEST_F(NodeDialogTest, ALocalNodesSaveKeepsWhatTheSysopCommandsChangedMeanwhile) {
  s.LocalNodes.Append("GB7BBB");
  s.LocalNodes.Append("GB7OLD");
  LocalNodesDialog& d = ui.frmLocalNodes;
  d.Show();
  // SET/LOCALNODE and SET/NOLOCALNODE while the window is open.
  s.LocalNodes.Clear();
  s.LocalNodes.Append("GB7BBB");
  s.LocalNodes.Append("GB7NEW");
  d.UserType("txtCall", -1, "GB7AAA");
  d.UserClick("cmdLocalNodes", 0);
  d.UserClick("cmdLocalNodes", 1);
  const auto entries = s.LocalNodes.Entries();
  EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.end()),
            (std::vector<std::string>{"GB7AAA", "GB7BBB", "GB7NEW"}));
}

TEST_F(NodeDialogTest, LocalNodeRowsTurnCyanWhileAnyStreamHasTheCall) {
  s.LocalNodes.Append("GB7AAA");
  s.LocalNodes.Append("GB7BBB");
  s.LocalNodes.Append("GB7CCC");
  link.StreamTable[5] = link::Stream("GB7AAA", 1, 7);  // a user is enough
  link.StreamTable[6] = link::Stream("GB7CCC", 2, 118);
  LocalNodesDialog& d = ui.frmLocalNodes;
  d.Show();
  d.UserClick("cmdDel", 3);
  t.loop.advance(milliseconds(2000));
  EXPECT_EQ(d("lblLocalNodes", 1).BackColor, ColorCyan);
  EXPECT_EQ(d("lblLocalNodes", 2).BackColor, ColorWhite);
  EXPECT_EQ(d("lblLocalNodes", 3).BackColor, ColorWhite) << "a deleted row stays white";
}

}  // namespace
}  // namespace qz::ui

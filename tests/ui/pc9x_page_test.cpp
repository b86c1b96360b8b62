// The PC9x page driven through its model: the count grid, the list panes redrawn only from
// a set flag while the page is shown, their captions, and the node time table's summary.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/test_node.h"

namespace qz::ui {
namespace {

struct Pc9xPageTest : ::testing::Test {
  test::TestNode t;
  nodes::Nodes& n = t.node.nodes;
  MainWindow& ui = t.node.ui;
  Pc9xPage& page = ui.frmPc9x;

  // Panes 1..5 set to these kinds.
  void Kinds(std::vector<int> kinds) {
    for (std::size_t i = 0; i < kinds.size(); ++i) t.node.settings.PC9xData[i + 1] = kinds[i];
  }
  std::vector<std::string> Grid() {
    std::vector<std::string> out;
    for (int i = 0; i < 9; ++i) out.push_back(page("lblPc9x", i).Caption);
    return out;
  }
  std::string Pane(int i) { return ui.Rtb[static_cast<std::size_t>(i) + 3].Text(); }
  std::string Caption(int i) { return page("lbl9x", i - 1).Caption; }
};

TEST_F(Pc9xPageTest, GridOfAnEmptyNetwork) {
  n.LocalNodeCount = 1;
  n.LocalUserCount = 3;
  ui.TabPagesShown(1, 3);
  EXPECT_EQ(Grid(), (std::vector<std::string>{"1 ", "3 ", "4 ", "0 ", "0 ", "0 ", "1 ", "3 ", "4 "}));
  EXPECT_EQ(page("Text5").Text(), std::to_string(t.node.utc.Tsm()));
}

// The remote columns count the rest of the network where the node keeps it: the nodes
// behind its links in RoutingList, the users at other nodes in FullUserList, as the panes
// of those tables list them. PC92List, which nothing fills, is not read.
TEST_F(Pc9xPageTest, GridCountsTheNetworkOfTheRoutingAndUserLists) {
  t.node.settings.ClusterCall = "QZ1AA";
  n.LocalNodeCount = 2;
  n.LocalUserCount = 1;
  n.PC92List = {"", "QZ7XX QZ7XX", "QZ7XX K7XX"};
  n.PC92ListCount = 2;
  // QZ2BB linked here, QZ3CC and QZ4DD behind it; the spare slot after the count is not read.
  n.RoutingList = {"", "QZ2BB QZ2BB", "QZ3CC QZ2BB", "QZ4DD QZ2BB", "QZ9ZZ QZ2BB"};
  n.RoutingListCount = 3;
  // Three users elsewhere; the node's own entry is no user.
  n.FullUserList = {"", "K1ABC QZ2BB", "QZ1AA QZ1AA", "W1XYZ QZ3CC", "W2XYZ QZ3CC", "N0SPARE QZ3CC"};
  n.FullUserListCount = 4;
  n.RecountRemoteUsers();
  ui.TabPagesShown(1, 3);
  EXPECT_EQ(Grid(), (std::vector<std::string>{"2 ", "1 ", "3 ", "2 ", "3 ", "5 ", "4 ", "4 ", "8 "}));
  // The pane of the whole network gives the grid's totals.
  EXPECT_EQ(n.Pc9xPaneCaption(1, 0, 0), "Nodes 4 Users 4");
  // A user gone at a node behind the link is gone from the count at the next refresh.
  n.FullUserList.erase(n.FullUserList.begin() + 1);
  n.FullUserListCount = 3;
  n.RecountRemoteUsers();
  n.UpdateTab1();
  EXPECT_EQ(Grid(), (std::vector<std::string>{"2 ", "1 ", "3 ", "2 ", "2 ", "4 ", "4 ", "3 ", "7 "}));
}

TEST_F(Pc9xPageTest, PanesRedrawOnlyWhileShownAndFlagged) {
  Kinds({10});
  n.AddUserList = {" AddUserList", "K1ABC 3"};
  n.AddUserListChanged = true;
  struct Case {
    const char* what;
    int mainTab, usersTab;
    bool frozen;
  };
  for (const Case& c : {Case{"Users tab, Streams page", 1, 0, false}, Case{"Sysop tab", 0, 3, false},
                        Case{"window minimised", 1, 3, true}}) {
    SCOPED_TRACE(c.what);
    ui.DisplayFrozen = c.frozen;
    ui.TabPagesShown(c.mainTab, c.usersTab);
    n.UpdateTab1();
    EXPECT_TRUE(n.AddUserListChanged);
    EXPECT_EQ(Pane(1), "");
  }
  ui.DisplayFrozen = false;
  ui.TabPagesShown(1, 0);
  ui.TabPagesShown(1, 3);  // showing the page redraws what changed while it was hidden
  EXPECT_FALSE(n.AddUserListChanged);
  EXPECT_EQ(Pane(1), " AddUserList\r\nK1ABC 3");
  EXPECT_EQ(Caption(1), "   Add 1");

  // Without a set flag the pane keeps its text, whatever the table holds now.
  n.AddUserList.push_back("W1XYZ 4");
  n.UpdateTab1();
  EXPECT_EQ(Pane(1), " AddUserList\r\nK1ABC 3");
  n.AddUserListChanged = true;
  n.UpdateTab1();
  EXPECT_EQ(Pane(1), " AddUserList\r\nK1ABC 3\r\nW1XYZ 4");
  EXPECT_EQ(Caption(1), "   Add 2");
}

TEST_F(Pc9xPageTest, TwoPanesOfOneKindOnlyTheFirstRedraws) {
  Kinds({9, 9});
  ui.TabPagesShown(1, 3);
  n.LocalUserList = {" LocalUserList", "K1ABC 3"};
  n.LocalUserListChanged = true;
  n.UpdateTab1();
  EXPECT_EQ(Pane(1), " LocalUserList\r\nK1ABC 3");
  EXPECT_EQ(Caption(1), " Users 1 + Stream");
  EXPECT_EQ(Pane(2), "");
  EXPECT_EQ(Caption(2), "");
}

TEST_F(Pc9xPageTest, CaptionsOfTheListKinds) {
  n.AddUserList = {" AddUserList"};
  n.DeleteUserList = {" DeleteUserList"};
  EXPECT_EQ(n.Pc9xPaneCaption(10, 0, 0), "   Add ");
  EXPECT_EQ(n.Pc9xPaneCaption(11, 0, 0), "  Delete ");
  n.AddUserList.push_back("K1ABC 3");
  n.DeleteUserList = {" DeleteUserList", "W1XYZ 4", "N0CALL 5"};
  EXPECT_EQ(n.Pc9xPaneCaption(10, 0, 0), "   Add 1");
  EXPECT_EQ(n.Pc9xPaneCaption(11, 0, 0), "  Delete 2");
  // Nodes + Users: the network's totals, this node and its two users with them.
  n.LocalNodeCount = 1;
  n.LocalUserCount = 2;
  n.RoutingList = {"", "QZ2BB QZ2BB", "QZ3CC QZ2BB"};
  n.RoutingListCount = 2;
  n.FullUserList = {"", "K1ABC QZ2BB", "W1XYZ QZ3CC", "W2XYZ QZ3CC"};
  n.FullUserListCount = 3;
  n.RecountRemoteUsers();
  n.CountNetwork();
  EXPECT_EQ(n.Pc9xPaneCaption(1, 0, 0), "Nodes 2 Users 5");
  EXPECT_EQ(n.Pc9xPaneCaption(8, 1, 4), " Nodes 1 Users 4");
}

TEST_F(Pc9xPageTest, FullUserListAndUserTablesGetTheirHeadings) {
  Kinds({8, 6, 2});
  ui.Rtb[6].SetText("kept");
  n.FullUserList = {"", "QZ1AA QZ1AA", "QZ1AA K1ABC", "QZ1AA W1XYZ", ""};
  n.FullUserListCount = 3;
  n.RecountRemoteUsers();
  n.FullUserListChanged = true;
  n.UserByNode = {"", "QZ1AA K1ABC 3"};
  n.UserByNodeChanged = true;
  ui.TabPagesShown(1, 3);
  EXPECT_EQ(Caption(1), " Nodes 1 Users 2") << "the node's own line is a node, not a user as well";
  EXPECT_EQ(Pane(1), "\r\nQZ1AA QZ1AA\r\nQZ1AA K1ABC\r\nQZ1AA W1XYZ") << "no empty lines of the spare slots";
  EXPECT_EQ(Pane(2), "  UserByNode\r\nQZ1AA K1ABC 3");
  EXPECT_EQ(Caption(2), "Lcl + Dep Users 1");
  EXPECT_EQ(Pane(3), "kept") << "a \"Nodes\" pane is never drawn";
}

// Save in the setup dialog fills the shown page at once with the new views, from the
// tables as they stand: no pane waits for the next log-in, and the time is fresh.
TEST_F(Pc9xPageTest, SaveInTheSetupDialogFillsThePanesAtOnce) {
  Kinds({10, 0, 0, 0, 0});
  n.LocalNodeCount = 1;
  n.LocalUserCount = 5;
  ui.TabPagesShown(1, 3);
  n.LocalUserList = {" LocalUserList", "K1ABC 3", "K2ABC 4"};
  t.loop.advance(std::chrono::seconds(5));
  Pc9xSetup& setup = ui.frmSetup;
  setup.Show();
  for (int pane = 1; pane <= 3; ++pane) {
    const int view = std::vector<int>{9, 8, 1}[static_cast<std::size_t>(pane) - 1];
    setup.UserClick("opt1", Pc9xSetup::OptionIndex(pane, view));
  }
  setup.UserClick("cmdDisplay", -1);
  EXPECT_EQ(Pane(1), " LocalUserList\r\nK1ABC 3\r\nK2ABC 4");
  EXPECT_EQ(Caption(1), " Users 2 + Stream");
  EXPECT_EQ(Pane(2), " FullUserList") << "an empty network list shows its name";
  EXPECT_EQ(Caption(2), " Nodes 0 Users 0");
  EXPECT_EQ(Pane(3), " PC92List");
  EXPECT_EQ(Caption(3), "Nodes 1 Users 5") << "this node and its users";
  EXPECT_EQ(page("Text5").Text(), std::to_string(t.node.utc.Tsm()));
}

TEST_F(Pc9xPageTest, APaneWithoutABoxEndsTheRefreshAndKeepsItsFlag) {
  t.node.settings.PC9xData[6] = 11;
  n.DeleteUserListChanged = true;
  ui.TabPagesShown(1, 3);
  EXPECT_TRUE(n.DeleteUserListChanged);
}

TEST_F(Pc9xPageTest, TheTimeTableAndItsSummaryAreShownWhileHidden) {
  n.NodeTsmList = {" NodeTsmList", "QZ2BB 1000 4 C"};
  n.RoutingList = {"", "QZ2BB QZ2BB", "QZ3CC QZ2BB"};
  n.RoutingListCount = 2;
  n.FullUserList = {"", "K1ABC QZ3CC"};
  n.FullUserListCount = 1;
  n.RecountRemoteUsers();
  n.LocalNodeCount = 2;
  n.LocalUserCount = 2;
  ui.TabPagesShown(1, 3);
  ui.TabPagesShown(0, 3);
  n.ShowNodeUserTotals();
  EXPECT_EQ(Pane(1), " NodeTsmList\r\nQZ2BB 1000 4 C");
  EXPECT_EQ(page("lblPc9xTotals").Caption, "Users Local  2  Total  3  Nodes 3");
  // The grid's refresh counts as the summary does.
  ui.TabPagesShown(1, 3);
  EXPECT_EQ(page("lblPc9x", 6).Caption, "3 ");
  EXPECT_EQ(page("lblPc9x", 7).Caption, "3 ");
  EXPECT_EQ(page("lblPc9xTotals").Caption, "Users Local  2  Total  3  Nodes 3");
}

// The summary line counts as the grid above it, the Users tab and the welcome do: its
// totals are the users and nodes of this node together with those the links named. What the
// nodes announce in their K records (the time table) is not counted.
TEST_F(Pc9xPageTest, TheSummaryAgreesWithTheGridAboveIt) {
  struct Case {
    std::vector<std::string> routes, users;
    int localNodes, localUsers;
    std::string line, gridNodes, gridUsers;
  };
  const std::vector<Case> cases = {
      {{}, {}, 1, 6, "Users Local  6  Total  6  Nodes 1", "1 ", "6 "},
      {{"QZ2BB QZ2BB", "QZ3CC QZ2BB"},
       {"K1ABC QZ2BB", "K2ABC QZ3CC", "K3ABC QZ3CC"},
       2,
       6,
       "Users Local  6  Total  9  Nodes 3",
       "3 ",
       "9 "},
  };
  for (const Case& c : cases) {
    n.NodeTsmList = {" NodeTsmList", "QZ2BB 1000 40 S"};
    n.RoutingList = {""};
    n.RoutingList.insert(n.RoutingList.end(), c.routes.begin(), c.routes.end());
    n.RoutingListCount = static_cast<int>(c.routes.size());
    n.FullUserList = {""};
    n.FullUserList.insert(n.FullUserList.end(), c.users.begin(), c.users.end());
    n.FullUserListCount = static_cast<int>(c.users.size());
    n.RecountRemoteUsers();
    n.LocalNodeCount = c.localNodes;
    n.LocalUserCount = c.localUsers;
    n.ShowNodeUserTotals();
    EXPECT_EQ(n.NodeUserTotalsText, c.line) << "before the page opens";
    ui.TabPagesShown(1, 3);
    EXPECT_EQ(page("lblPc9xTotals").Caption, c.line);
    EXPECT_EQ(page("lblPc9x", 6).Caption, c.gridNodes) << "the grid's total of nodes";
    EXPECT_EQ(page("lblPc9x", 7).Caption, c.gridUsers) << "the grid's total of users";
    ui.TabPagesShown(0, 3);
  }
}

// The connection count that follows a link or a user coming or going redraws the whole page:
// the grid changes together with the summary line under it and the Users tab's caption.
TEST_F(Pc9xPageTest, EveryCountOnThePageChangesWithTheConnectionCount) {
  t.node.app.StartingUp = false;
  ui.frmCluster.Show();
  t.node.startup.CpuBusyThreshold = 30;  // the count runs while the node keeps up
  t.loop.advance(std::chrono::milliseconds(500));
  link::Link& link = t.node.link;
  link.StreamTable.resize(5);
  ui.lblcalls.resize(5);
  link.FirstStream = 1;
  ui.TabPagesShown(1, 3);
  struct CountStep {
    const char* what;
    int stream, state;
    std::vector<std::string> grid;
    std::string line, tab;
  };
  const CountStep steps[] = {
      {"a link comes up", 1, 117, {"2 ", "0 ", "2 ", "0 ", "0 ", "0 ", "2 ", "0 ", "2 "},
       "Users Local  0  Total  0  Nodes 2", "0/0  2/2"},
      {"a user logs in", 2, 7, {"2 ", "1 ", "3 ", "0 ", "0 ", "0 ", "2 ", "1 ", "3 "},
       "Users Local  1  Total  1  Nodes 2", "1/1  2/2"},
      {"the link drops", 1, 0, {"1 ", "1 ", "2 ", "0 ", "0 ", "0 ", "1 ", "1 ", "2 "},
       "Users Local  1  Total  1  Nodes 1", "1/1  1/1"},
  };
  for (const CountStep& step : steps) {
    SCOPED_TRACE(step.what);
    link.StreamTable[static_cast<std::size_t>(step.stream)].StreamState = step.state;
    link.HighestStreamLabel = 4;  // as the link reader's label step leaves it
    ui.DisplayNrLocalConnections();
    EXPECT_EQ(Grid(), step.grid);
    EXPECT_EQ(page("lblPc9xTotals").Caption, step.line);
    EXPECT_EQ(ui.frmCluster("SSTab1").List[1], step.tab);
  }
}

TEST_F(Pc9xPageTest, ASummaryMadeBeforeThePageFirstOpensShowsWhenItOpens) {
  n.RoutingList = {"", "QZ2BB QZ2BB", "QZ3CC QZ2BB"};
  n.RoutingListCount = 2;
  n.FullUserList = {"", "K1ABC QZ2BB", "K2ABC QZ3CC"};
  n.FullUserListCount = 2;
  n.RecountRemoteUsers();
  n.ShowNodeUserTotals();
  ASSERT_FALSE(page.Loaded());
  ui.TabPagesShown(1, 3);
  EXPECT_EQ(page("lblPc9xTotals").Caption, "Users Local  0  Total  2  Nodes 1");
}

// The page through the main window's own tab strips, as the sysop opens it.
TEST_F(Pc9xPageTest, TheUsersTabsPc9xPageOpensAndDrawsThePage) {
  t.node.app.StartingUp = false;
  MainForm& main = ui.frmCluster;
  main.Show();
  n.LocalNodeCount = 1;
  n.LocalUserCount = 2;
  main.UserSelect("SSTab1", -1, 1);
  EXPECT_FALSE(page.Visible()) << "the Streams page is the first of the Users tab";
  main.UserSelect("SSTab3", -1, 3);
  ASSERT_TRUE(page.Visible());
  EXPECT_EQ(page("lblPc9x", 1).Caption, "2 ");
  const Control& strip = main("SSTab1");
  EXPECT_GT(page.Top, main.Top + strip.Top) << "the tab strips stay in reach";
  main.UserSelect("SSTab3", -1, 1);
  EXPECT_FALSE(page.Visible());
  main.UserSelect("SSTab3", -1, 3);
  main.UserSelect("SSTab1", -1, 0);
  EXPECT_FALSE(page.Visible());
}

TEST_F(Pc9xPageTest, PaneWidthsFollowTheSettings) {
  Kinds({1, 0, 10});
  t.node.settings.PC9xDisplayWidth = {"0000", "3000", "", "zz"};
  ui.TabPagesShown(1, 3);
  EXPECT_EQ(page("Rtb", 4).Width, 3000);
  EXPECT_FALSE(page("Rtb", 5).Visible);
  EXPECT_TRUE(page("Rtb", 6).Visible);
  EXPECT_EQ(page("Rtb", 6).Width, 1800) << "no number: the kind's default";
  EXPECT_EQ(page("Rtb", 6).Left, page("Rtb", 4).Left + 3040);
}

}  // namespace
}  // namespace qz::ui

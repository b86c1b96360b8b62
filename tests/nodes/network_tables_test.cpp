// The network tables: the generic sorted insert and delete, the per-table helpers, the two
// re-sorts of the linked-node table and the listings made from them.
#include <gtest/gtest.h>

#include <string>

#include "nodes/node_init_flags.h"
#include "support/test_node.h"

namespace qz::nodes {
namespace {

struct NetworkTablesTest : ::testing::Test {
  qz::test::TestNode t;
  Nodes& nodes = t.node.nodes;
};

TEST_F(NetworkTablesTest, AddSingleItemInsertsInOrderOrReplacesByKey) {
  core::StringArray list{std::string()};
  nodes.AddSingleItem(list, "K1ABC 3", true);
  EXPECT_EQ(list, (core::StringArray{"K1ABC 3"}));  // an empty element 0 takes the first entry
  nodes.AddSingleItem(list, "W1AW 4", true);
  nodes.AddSingleItem(list, "G4ABC 2", true);
  // Element 0 is no caption here, yet insertion starts at element 1.
  EXPECT_EQ(list, (core::StringArray{"K1ABC 3", "G4ABC 2", "W1AW 4"}));

  core::StringArray keyed{" Caption", "G4ABC 2", "K1ABC 3"};
  nodes.ItemUnchanged = false;
  nodes.AddSingleItem(keyed, "K1ABC 3", true);
  EXPECT_TRUE(nodes.ItemUnchanged);
  nodes.ItemUnchanged = false;
  nodes.AddSingleItem(keyed, "K1ABC 9", true);
  EXPECT_FALSE(nodes.ItemUnchanged);
  EXPECT_EQ(keyed, (core::StringArray{" Caption", "G4ABC 2", "K1ABC 9"}));
  nodes.AddSingleItem(keyed, "K1ABC 9", false);  // the whole text is there: nothing
  nodes.AddSingleItem(keyed, " M0XYZ 1 ", false);
  EXPECT_EQ(keyed, (core::StringArray{" Caption", "G4ABC 2", "K1ABC 9", "M0XYZ 1"}));
  nodes.AddSingleItem(keyed, "   ", false);
  EXPECT_EQ(keyed.size(), 4u);

  nodes.RemoveSingleItem(keyed, "K1ABC", true);
  nodes.RemoveSingleItem(keyed, "M0XYZ 1", false);
  nodes.RemoveSingleItem(keyed, "W1AW", true);
  EXPECT_EQ(keyed, (core::StringArray{" Caption", "G4ABC 2"}));

  core::StringArray counted{" Full", "G4ABC GB7AAA", "K1ABC GB7AAA", ""};
  int count = 2;
  nodes.RemoveSingleItemNew(counted, "G4ABC GB7AAA", false, count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(counted, (core::StringArray{" Full", "K1ABC GB7AAA", " * * * * "}));
}

TEST_F(NetworkTablesTest, UsersByUserKeepsOneEntryPerStream) {
  nodes.UsersSortedByUser = {"  UsersSortedByUser", "GB7AAA GB7AAA 0"};
  nodes.UsersSortedByUserCount = 1;
  nodes.AddToUserByUser("G4ABC", "GB7AAA", 5);
  nodes.AddToUserByUser("G4ABC", "GB7AAA", 7);
  nodes.AddToUserByUser("G4ABC", "GB7AAA", 7);
  EXPECT_EQ(nodes.UsersSortedByUserCount, 3);
  nodes.RemoveFromUserByUser("G4ABC", "GB7AAA", 5);
  EXPECT_EQ(nodes.UsersSortedByUserCount, 2);
  EXPECT_EQ(nodes.UsersSortedByUser[1], "G4ABC GB7AAA 7");
  EXPECT_EQ(nodes.UsersSortedByUser[2], "GB7AAA GB7AAA 0");
}

TEST_F(NetworkTablesTest, UpdateArrayOldRemovesOneNodesRun) {
  core::StringArray byNode{"", "GB7AAA GB7AAA 0", "GB7BBB G4ABC 3", "GB7BBB G4XYZ 4", "GB7BBB GB7BBB 1",
                           "GB7CCC GB7CCC 2"};
  int count = -1;
  nodes.UpdateArrayOld(byNode, "GB7BBB", true, count);
  EXPECT_EQ(byNode, (core::StringArray{"", "GB7AAA GB7AAA 0", "GB7CCC GB7CCC 2"}));
  EXPECT_EQ(count, 2);
  nodes.UpdateArrayOld(byNode, "GB7ZZZ", true, count);
  EXPECT_EQ(byNode.size(), 3u);
}

TEST_F(NetworkTablesTest, TheLinkedNodeTableIsSortedByNodeAndBack) {
  link::Link& link = t.node.link;
  link.ConnectedNodeList = {"", "", "GB7BBB GB7BBB 6", "GB7AAA GB7AAA 5"};
  nodes.ReSortUsersByNode();
  EXPECT_EQ(nodes.DepNodeList, (core::StringArray{"GB7AAA GB7AAA 5", "GB7BBB GB7BBB 6"}));
  EXPECT_TRUE(link.ConnectedNodeListSorted);
  nodes.DepNodeList = {"GB7AAA GB7AAA 5", "GB7AAA GB7AAA 5", "GB7BBB GB7BBB 6"};
  nodes.ReSortUsersByUser();
  EXPECT_EQ(link.ConnectedNodeList, (core::StringArray{"GB7AAA GB7AAA 5", "GB7BBB GB7BBB 6"}));
  EXPECT_FALSE(link.ConnectedNodeListSorted);
  EXPECT_EQ(nodes.RemoteCallList, (core::StringArray{"", "GB7AAA GB7AAA 5", "GB7BBB GB7BBB 6"}));
}

TEST_F(NetworkTablesTest, ListingsOfLinkedNodesAndOfUsersWithoutSsid) {
  link::Link& link = t.node.link;
  link.LoadStreams(1, 20, 0);
  link.FirstStream = 1;
  link.HighestStreamLabel = 20;
  nodes.MakeNodeList();
  EXPECT_EQ(link.LocalSkimmerList, (core::StringArray{" Local Skimmer List"}));
  const auto set = [&](int s, const char* call, int state, int kind) {
    link.Row(s).Callsign = call;
    link.Row(s).StreamState = state;
    link.Row(s).LinkKind = kind;
  };
  set(3, "GB7ZZZ", 117, 3);
  set(4, "GB7BBB", 29, 3);
  set(5, "SK1MMR#", 80, 3);
  set(6, "GB7NEW", 17, 1);
  nodes.MakeNodeList();
  EXPECT_EQ(link.LocalSkimmerList, (core::StringArray{" Local Skimmer List", "GB7BBB", "GB7ZZZ"}));

  nodes.LocalUserList = {" LocalUserList", "G4ABC 9", "G4ABC-2 14", "odd entry here"};
  nodes.MakeNoSsidList();
  EXPECT_EQ(nodes.NoSsidCalls, (core::StringArray{"", "G4ABC", "G4ABC", ""}));
  EXPECT_EQ(nodes.NoSsidStreams, (std::vector<int>{0, 9, 14, 0}));
}

TEST_F(NetworkTablesTest, LocalConnectionsCountLinksAndUsers) {
  link::Link& link = t.node.link;
  link.LoadStreams(1, 5, 0);
  link.Row(1).StreamState = 117;
  link.Row(2).StreamState = 7;
  link.Row(3).StreamState = 7;
  link.Row(4).StreamState = 17;  // still in its set-up
  nodes.CountLocalConnections();
  EXPECT_EQ(nodes.LocalNodeCount, 2);
  EXPECT_EQ(nodes.LocalUserCount, 2);
}

// After a restart the links taken back from the front end count before their first ping
// answer, each once and as it counted before: a link of this kind or a DXSpider's (raised
// above 25 by that answer) always, an old-style node's only when this node dialled it (its
// PC22 raised it to 29); one already answered counts by its state alone.
TEST_F(NetworkTablesTest, LinksTakenBackCountOnceAsBeforeTheRestart) {
  link::Link& link = t.node.link;
  link.LoadStreams(1, 8, 0);
  struct Row {
    int stream, state, port;
  };
  for (const Row& r : {Row{1, 17, 0}, Row{2, 18, 1}, Row{3, 19, 1}, Row{4, 19, 0}, Row{5, 117, 0}, Row{6, 29, 0}}) {
    link.Row(r.stream).StreamState = r.state;
    link.Row(r.stream).PortIndex = r.port;
    link.Row(r.stream).NodeInitFlags = 1 | kTakenBack;
  }
  link.Row(7).StreamState = 7;
  nodes.CountLocalConnections();
  // 1, 2, 4 taken back; 5 and 6 above 25; the node itself.
  EXPECT_EQ(nodes.LocalNodeCount, 6);
  EXPECT_EQ(nodes.LocalUserCount, 1);
}

}  // namespace
}  // namespace qz::nodes

// The roads a node takes back after a kill: the links between the nodes behind a link come
// back from the records kept of them, not only the bare word that each was reached over
// that link, so that a cut told after the restart takes what it cuts off.
#include <gtest/gtest.h>

#include <string>

#include "node_link_harness.h"
#include "nodes/remote_users.h"

namespace qz::nodes::test {
namespace {

void SetUpAaa(Node& node) {
  node.settings.ClusterCall = "GB7AAA";
  NodeTableEntry(node, "GB7DXS", "DXS");
  OutgoingEntry(node, "GB7DXS", "127.0.0.1");
}

bool ListsUser(const Nodes& n, const std::string& item) {
  const std::vector<std::string> named = qz::test::NetworkUsers(n);
  return std::find(named.begin(), named.end(), item) != named.end();
}

// GB7DXS, linked here, and a line of nodes behind it: GB7MID, GB7FAR, GB7END. After the
// restart GB7MID tells that its link to GB7FAR is gone: GB7FAR and GB7END go with it, and
// the user at GB7END.
TEST(KeptRoadsTest, ACutAfterARestartTakesWhatItCutsOff) {
  NodeLinkRig rig{1};
  Node& before = rig.node(0);
  SetUpAaa(before);
  rig.Streams(0, 10);
  LinkedNode(before, 1, "GB7DXS", 118, 2001);
  rig.front(0).Lines(1,
                     "PC92^GB7DXS^31410^C^5GB7DXS^5GB7AAA^5GB7MID^H99^\r\n"
                     "PC92^GB7MID^31400^C^5GB7MID^5GB7DXS^5GB7FAR^H98^\r\n"
                     "PC92^GB7FAR^31401^C^5GB7FAR^5GB7MID^5GB7END^H97^\r\n"
                     "PC92^GB7END^31402^C^5GB7END^5GB7FAR^1G4END^H96^\r\n");
  rig.Run(std::chrono::milliseconds(RemoteUsersFile::kWriteEveryMs + 100));
  ASSERT_EQ(LinkTowards(before, "GB7END"), "GB7DXS");
  ASSERT_TRUE(ListsUser(before.nodes, "G4END GB7END"));

  Node& after = rig.Restart(0, SetUpAaa);
  rig.front(0).Send("AA01^1^10");
  rig.front(0).Send("AA38^GB7DXS^1^2^127.0.0.1^cyan^14-Dec-2026 0440Z^1^2001");
  rig.Settle();
  ASSERT_EQ(LinkTowards(after, "GB7END"), "GB7DXS");
  ASSERT_TRUE(ListsUser(after.nodes, "G4END GB7END"));

  rig.front(0).Lines(1, "PC92^GB7MID^31420^D^^5GB7FAR^H98^\r\n");
  rig.Settle();
  EXPECT_EQ(LinkTowards(after, "GB7MID"), "GB7DXS");
  EXPECT_EQ(LinkTowards(after, "GB7FAR"), "");
  EXPECT_EQ(LinkTowards(after, "GB7END"), "");
  EXPECT_FALSE(ListsUser(after.nodes, "G4END GB7END"));
}

}  // namespace
}  // namespace qz::nodes::test

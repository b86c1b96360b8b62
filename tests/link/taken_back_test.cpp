// A node restarted while its front end kept the connections: the link and the user are taken
// back from the front end's reports, and the link settles at the answer to its first ping.
// What the node takes in between, from its user or from the peer, goes where it belongs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/node_link_harness.h"
#include "support/files.h"

namespace qz::nodes::test {
namespace {

void PrepareNode(Node& node, const std::string& call, const std::string& peer) {
  node.settings.ClusterCall = call;
  NodeTableEntry(node, peer, "QZC");
  ASSERT_TRUE(qz::test::PutShippedCountryFile(node.home));
  node.geo.cty.ReadWT_Mod();
  node.utc.CheckTodaysDate();
}

// Node 0 (GB7AAA) dials node 1 (GB7BBB); node 1 has a user G4ABC on stream 2, then restarts.
struct TakenBack : ::testing::Test {
  NodeLinkRig rig{2};

  TakenBack() {
    PrepareNode(rig.node(0), "GB7AAA", "GB7BBB");
    PrepareNode(rig.node(1), "GB7BBB", "GB7AAA");
    OutgoingEntry(rig.node(1), "GB7AAA", "127.0.0.1");
    rig.Streams(0, 10);
    rig.Streams(1, 10);
    rig.LinkFirstTwo("GB7AAA", "GB7BBB");
    rig.Connect(1, 2, 2002, 1, "10.0.0.9");
    rig.LogIn(1, 2, "G4ABC");
    rig.Run(milliseconds(1000));
  }

  // Node 1 starts again; its front end reports the link and the user, and nothing has
  // answered the new node's ping yet.
  Node& Restart() {
    Node& node = rig.Restart(1, [](Node& n) {
      PrepareNode(n, "GB7BBB", "GB7AAA");
      OutgoingEntry(n, "GB7AAA", "127.0.0.1");
    });
    FakeFrontEnd& front = rig.front(1);
    front.Send("AA01^1^10");
    front.Send("AA38^GB7AAA^1^2^127.0.0.1^cyan^14-Dec-2026 0440Z^1^2001");
    front.Send("AA38^G4ABC^2^2^10.0.0.9^yellow^14-Dec-2026 0440Z^1^2002");
    EXPECT_EQ(node.link.Row(1).LinkKind, 1);
    EXPECT_EQ(node.link.Row(2).StreamState, 7);
    front.records.clear();
    rig.sent[1].clear();
    return node;
  }

  int SentWith(int node, const std::string& text) {
    int n = 0;
    for (const std::string& s : rig.sent[static_cast<std::size_t>(node)]) n += s.find(text) != std::string::npos;
    return n;
  }
};

TEST_F(TakenBack, ASpotTakenBeforeTheLinkSettlesReachesThePeerOnce) {
  ASSERT_EQ(rig.node(1).link.Row(1).StreamState, 117);
  Node& node = Restart();
  rig.front(1).Lines(2, "DX 14025.0 K1ABQ testing cw\r\n");
  ASSERT_EQ(node.link.Row(1).LinkKind, 1);  // not settled yet
  rig.Run(milliseconds(2000));
  ASSERT_EQ(node.link.Row(1).LinkKind, 3);
  EXPECT_EQ(node.link.Row(1).StreamState, 117);
  // In the form the settled link takes, once.
  EXPECT_EQ(SentWith(1, "K1ABQ"), 1);
  EXPECT_EQ(SentWith(1, "PC61^14025.0^K1ABQ^"), 1);
  // A spot after it goes straight on.
  rig.front(1).Lines(2, "DX 7025.0 K2ABQ testing cw\r\n");
  rig.Run(milliseconds(200));
  EXPECT_EQ(SentWith(1, "PC61^7025.0^K2ABQ^"), 1);
}

// The peer's lines that the front end kept while the node was away come right after the
// link's report: the node reads them though the link has not settled.
TEST_F(TakenBack, APeerSpotKeptByTheFrontEndReachesTheUsers) {
  Restart();
  rig.front(1).Lines(1, "PC61^14025.0^K1ABQ^14-Dec-2026^0440Z^testing cw^G0USR^GB7AAA^192.0.2.7^H29^~\r\n");
  rig.Run(milliseconds(1000));
  bool seen = false;
  for (const Fields& f : rig.front(1).records) {
    if (f[0] == "0" && f[1] == "2" && f[2].starts_with("DX de G0USR:")) seen = true;
  }
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace qz::nodes::test

// Fourteen nodes of this kind in a chain, one user on each, in one process on virtual time.
// A node's records go no more than ten links: each node lists the nodes that near and their
// users, together, and no node beyond; talk to a station beyond is answered.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "node_link_harness.h"
#include "support/network_users.h"

namespace qz::nodes::test {
namespace {

constexpr int kChainNodes = 14;
// The links a node's records reach.
constexpr int kRecordsReach = 10;

std::string ChainCall(int n) { return "GB7C" + std::string(1, static_cast<char>('A' + n)) + "A"; }
std::string ChainUser(int n) { return "G4C" + std::string(1, static_cast<char>('A' + n)) + "C"; }

struct LongChain : ::testing::Test {
  NodeLinkRig rig{kChainNodes};

  void SetUp() override {
    for (int n = 0; n < kChainNodes; ++n) {
      Node& node = rig.node(n);
      node.settings.ClusterCall = ChainCall(n);
      node.link.FrontEndVersion = "4.00";
      for (int other : {n - 1, n + 1}) {
        if (other < 0 || other >= kChainNodes) continue;
        NodeTableEntry(node, ChainCall(other), "QZC");
        OutgoingEntry(node, ChainCall(other), "127.0.0.1");
      }
      rig.Streams(n, 20);
      rig.Connect(n, 10, 5000 + n, 1, "10.0.0.10");
      rig.LogIn(n, 10, ChainUser(n));
    }
    for (int n = 0; n + 1 < kChainNodes; ++n) rig.LinkNodes(n, 1, ChainCall(n), n + 1, 2, ChainCall(n + 1));
    rig.Run(milliseconds(31000));
  }

  // The users node n lists, its own among them.
  std::set<std::string> Listed(int n) {
    const Nodes& t = rig.node(n).nodes;
    std::set<std::string> users;
    for (std::size_t i = 1; i < t.LocalUserList.size(); ++i) {
      users.insert(t.LocalUserList[i].substr(0, t.LocalUserList[i].find(' ')));
    }
    for (const std::string& entry : qz::test::NetworkUsers(t)) users.insert(entry.substr(0, entry.find(' ')));
    return users;
  }
};

TEST_F(LongChain, EachNodeListsTheNodesItsRecordsReachWithTheirUsersAndNoOther) {
  for (int n = 0; n < kChainNodes; ++n) {
    SCOPED_TRACE(ChainCall(n));
    std::set<std::string> users;
    int nodes = 0;
    for (int other = 0; other < kChainNodes; ++other) {
      if (std::abs(other - n) > kRecordsReach) continue;
      users.insert(ChainUser(other));
      if (other != n) ++nodes;
    }
    EXPECT_EQ(Listed(n), users);
    const std::string text = rig.node(n).commands.ClusterText();
    EXPECT_EQ(text.substr(0, text.find("   Uptime")), "Cluster: " + std::to_string(nodes) + " nodes  1 Locals  " +
                                                         std::to_string(users.size()) + " Total users");
  }
}

// Talk to a station the tables here do not name still goes out to the network, and the
// sender hears that nobody here knows of him: a station beyond the records' reach is one.
TEST_F(LongChain, TalkToAStationBeyondTheRecordsReachIsAnswered) {
  rig.front(0).Take();
  rig.front(0).Lines(10, "TALK " + ChainUser(13) + " are you there\r\n");
  rig.Run(milliseconds(2000));
  bool answered = false;
  for (const std::string& line : SentOn(rig.front(0), 10)) {
    answered = answered || line.find(ChainUser(13) + " is not logged in here, and no linked node knows of him") !=
                               std::string::npos;
  }
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace qz::nodes::test

// Three nodes of this kind in one process on virtual time, each linked to the other two:
// GB7AAA - GB7BBB - GB7CCC - GB7AAA. A sentence has two roads to every node, and each node
// must take it once, whatever the others know of where a user is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node_link_harness.h"
#include "nodes/remote_users.h"

namespace qz::nodes::test {
namespace {

struct Triangle : ::testing::Test {
  NodeLinkRig rig{3};
  const std::vector<std::string> calls{"GB7AAA", "GB7BBB", "GB7CCC"};

  Triangle() {
    for (int n = 0; n < 3; ++n) {
      Configure(rig.node(n), n);
      rig.Streams(n, 20);
    }
  }

  // Each node names the other two in its node table and takes their links from loopback.
  void Configure(Node& node, int n) {
    node.settings.ClusterCall = calls[static_cast<std::size_t>(n)];
    node.link.FrontEndVersion = "4.00";
    for (int other = 0; other < 3; ++other) {
      if (other == n) continue;
      NodeTableEntry(node, calls[static_cast<std::size_t>(other)], "QZC");
      OutgoingEntry(node, calls[static_cast<std::size_t>(other)], "127.0.0.1");
    }
  }

  link::Stream& Row(int node, int stream) { return rig.node(node).link.Row(stream); }

  // Node a dials node b: a's stream sa carries b's stream sb.
  void Link(int a, int sa, int b, int sb) {
    rig.LinkNodes(a, sa, calls[static_cast<std::size_t>(a)], b, sb, calls[static_cast<std::size_t>(b)]);
  }

  // A - B on their streams 1, A - C on A's 2 and C's 1, B - C on their streams 2.
  void LinkAll() {
    Link(0, 1, 1, 1);
    Link(0, 2, 2, 1);
    Link(1, 2, 2, 2);
    for (const auto& [n, s] : std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 1}, {2, 2}}) {
      ASSERT_EQ(Row(n, s).StreamState, 117) << n << " " << s;
    }
  }

  void User(int n, int stream, const std::string& call) {
    rig.Connect(n, stream, 5000 + 100 * n + stream, 1, "10.0.0." + std::to_string(stream));
    rig.LogIn(n, stream, call);
    rig.Run(milliseconds(600));
    ASSERT_EQ(Row(n, stream).StreamState, 7) << call;
  }

  // The lines node n wrote to one of its streams.
  std::vector<std::string> LinesTo(int n, int stream) {
    std::vector<std::string> lines;
    for (const Fields& f : rig.front(n).records) {
      if (f.size() < 3 || f[0] != "0" || f[1] != std::to_string(stream)) continue;
      for (std::size_t from = 0, at = f[2].find("\r\n"); at != std::string::npos;
           from = at + 2, at = f[2].find("\r\n", from)) {
        lines.push_back(f[2].substr(from, at - from));
      }
    }
    return lines;
  }
};

// A and C know C's user; B has been told he left (a record that A never took, as when the
// two roads brought the news in different orders). Talk typed at B goes out as a PC93 on
// both of B's links. A passes it on towards C as the same PC93, which C has taken already
// by the other road, so the user reads it once.
TEST_F(Triangle, TalkForAUserOnlyTheOtherNodeKnowsArrivesOnce) {
  LinkAll();
  User(2, 5, "G7CCC");
  User(1, 5, "G1BBB");
  rig.Run(milliseconds(31000));
  ASSERT_EQ(StreamTowardsUser(rig.node(0), "G7CCC", true), 2);
  const int now = static_cast<int>(rig.node(1).utc.Tsm());
  rig.front(1).Lines(1, "PC92^GB7CCC^" + std::to_string(now + 1) + "^D^^1G7CCC^H98^\r\n");
  rig.Run(milliseconds(500));
  ASSERT_EQ(StreamTowardsUser(rig.node(1), "G7CCC", true), -1);
  ASSERT_EQ(StreamTowardsUser(rig.node(0), "G7CCC", true), 2);

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    rig.front(2).records.clear();
    const std::string text = "round " + std::to_string(round);
    rig.front(1).Lines(5, "talk G7CCC " + text + "\r\n");
    rig.Run(milliseconds(1000));
    std::vector<std::string> heard;
    for (const std::string& line : LinesTo(2, 5)) {
      if (line.find(text) != std::string::npos) heard.push_back(line);
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"G7CCC de G1BBB: " + text}));
  }
}

// The counts of the last "Cluster: " line among lines, up to the uptime.
std::string TriangleClusterCounts(const std::vector<std::string>& lines) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!it->starts_with("Cluster: ")) continue;
    return it->substr(0, it->find("   Uptime"));
  }
  return "(no Cluster line)";
}

// Each node has two others, whichever road each of them was last heard on, and counts a user
// once: its own users and the users of the other nodes, never a node.
TEST_F(Triangle, ClusterLineCountsEachNodeAndUserOnce) {
  LinkAll();
  rig.Run(milliseconds(31000));
  User(0, 5, "G0AAA");
  EXPECT_EQ(TriangleClusterCounts(LinesTo(0, 5)), "Cluster: 2 nodes  1 Locals  1 Total users");
  User(1, 5, "G1BBB");
  User(2, 5, "G7CCC");
  rig.Run(milliseconds(31000));
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(calls[static_cast<std::size_t>(n)]);
    rig.front(n).records.clear();
    rig.front(n).Lines(5, "sh/cluster\r\n");
    rig.Run(milliseconds(500));
    EXPECT_EQ(TriangleClusterCounts(LinesTo(n, 5)), "Cluster: 2 nodes  1 Locals  3 Total users");
    const Nodes& tables = rig.node(n).nodes;
    EXPECT_EQ(tables.TotalNodeCount(), 3);
    EXPECT_EQ(tables.TotalUserCount(), 3);
  }
}

// The link between A and B drops and comes back while C links both: each still reaches the
// other round the loop, and counts three nodes all along, also while the new link is still
// in its set-up and not yet counted among its own.
TEST_F(Triangle, BothEndsOfARelinkCountTheFarNodeThroughItsSetUp) {
  LinkAll();
  rig.Run(milliseconds(31000));
  const auto counted = [&](int n) {
    Nodes& tables = rig.node(n).nodes;
    tables.CountLocalConnections();
    tables.CountNetwork();
    return tables.TotalNodeCount();
  };
  std::erase_if(rig.joins, [](const NodeLinkRig::Join& j) { return j.a == 0 && j.sa == 1; });
  rig.front(0).Send("AA17^GB7BBB^1^" + std::to_string(Row(0, 1).ConnId));
  rig.front(1).Send("AA17^GB7AAA^1^" + std::to_string(Row(1, 1).ConnId));
  rig.Run(milliseconds(3000));
  EXPECT_EQ(counted(0), 3);
  EXPECT_EQ(counted(1), 3);

  rig.Connect(0, 1, rig.FreshConnId(1001), 0);
  rig.Connect(1, 1, rig.FreshConnId(2001), 1);
  rig.Run(milliseconds(500));
  rig.joins.push_back({0, 1, 1, 1});
  rig.LogIn(1, 1, "GB7AAA");
  rig.LogIn(0, 1, "GB7BBB");
  for (int step = 0; step < 40; ++step) {
    rig.Run(milliseconds(50));
    EXPECT_EQ(counted(0), 3) << "after " << (step + 1) * 50 << " ms, stream state " << Row(0, 1).StreamState;
    EXPECT_EQ(counted(1), 3) << "after " << (step + 1) * 50 << " ms, stream state " << Row(1, 1).StreamState;
  }
  EXPECT_EQ(Row(0, 1).StreamState, 117);
  EXPECT_EQ(Row(1, 1).StreamState, 117);
}

}  // namespace
}  // namespace qz::nodes::test

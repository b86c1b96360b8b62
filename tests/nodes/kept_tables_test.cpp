// What a node keeps of the network tables on disk follows the tables: at any moment, what a
// node started on a copy of its files would take back is what its tables hold, every node
// reached over a node link with the link's connection and every user seen at it. Three
// nodes of this kind in one process on virtual time, their links coming up in racing
// orders: GB7AAA - GB7BBB on their streams 1, GB7AAA - GB7CCC on GB7AAA's 2 and GB7CCC's 1,
// GB7BBB - GB7CCC on their streams 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "node_link_harness.h"
#include "nodes/remote_users.h"
#include "support/files.h"
#include "support/network_users.h"

namespace qz::nodes::test {
namespace {

const std::vector<std::string> kTriangleCalls{"GB7AAA", "GB7BBB", "GB7CCC"};

// "<link> <connection id> <node>" of each node the tables reach over a node link that has
// begun to speak as one, and the same with each user seen at the node, in byte order. A
// node is reached as RoutingList has it, or, a link that counts among the local nodes with
// no row yet, over itself: SH/CL names it all the same.
std::vector<std::string> KeptByTheTables(const Node& node) {
  // Of two connections of one call, the one that finished its set-up.
  std::map<std::string, const link::Stream*, std::less<>> streamOf;
  const link::Link& link = node.link;
  for (int s = 1; s <= link.MaxStream(); ++s) {
    const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
    if ((row.LinkKind == 1 || row.LinkKind == 3) && row.StreamState > 16 && !link::IsFeedState(row.StreamState)) {
      const auto [at, fresh] = streamOf.emplace(row.Callsign, &row);
      if (!fresh && row.LinkKind == 3) at->second = &row;
    }
  }
  std::map<std::string, int, std::less<>> connOf;
  for (const auto& [call, row] : streamOf) connOf.emplace(call, row->ConnId);
  const Nodes& n = node.nodes;
  std::map<std::string, std::string, std::less<>> wayOf;  // node: "<link> <connection id> <node>"
  for (int k = 1; k <= n.RoutingListCount && k < static_cast<int>(n.RoutingList.size()); ++k) {
    const std::string& row = n.RoutingList[static_cast<std::size_t>(k)];
    const std::string call = row.substr(0, row.find(' ')), over = row.substr(row.find(' ') + 1);
    const auto conn = connOf.find(over);
    if (conn != connOf.end()) wayOf[call] = over + " " + std::to_string(conn->second) + " " + call;
  }
  for (const auto& [call, row] : streamOf) {
    if (CountsAsLocalNode(*row) && !wayOf.contains(call)) wayOf[call] = call + " " + std::to_string(row->ConnId) + " " + call;
  }
  std::vector<std::string> kept;
  for (const auto& [call, way] : wayOf) kept.push_back(way);
  for (const std::string& item : qz::test::NetworkUsers(n)) {
    const std::size_t blank = item.find(' ');
    const auto way = wayOf.find(std::string_view(item).substr(blank + 1));
    if (way != wayOf.end()) kept.push_back(way->second + " " + item.substr(0, blank));
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

// The text of the node's files of what the links told, as a kill now leaves them.
std::string KeptFilesText(Node& node) {
  node.nodes.KeptRemoteUsers.WaitForDisk();
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(node.home / "data/pc9x")) {
    if (!entry.path().filename().string().starts_with("Remote")) continue;
    text.append(entry.path().filename().string()).append(":\n").append(qz::test::Slurp(entry.path()));
  }
  return text;
}

// What a node started on a copy of the node's files takes back, once the worker has put a
// rewrite handed to it in place.
std::vector<std::string> TakenBackFromAFreshCopy(Node& node) {
  node.nodes.KeptRemoteUsers.WaitForDisk();
  qz::test::TestNode fresh;
  std::filesystem::create_directories(fresh.node.home / "data");
  std::filesystem::copy(node.home / "data/pc9x", fresh.node.home / "data/pc9x",
                        std::filesystem::copy_options::recursive);
  fresh.node.settings.ClusterCall = node.settings.ClusterCall;
  return fresh.node.nodes.KeptRemoteUsers.Found();
}

// The three nodes, a user logged in at each, no link up yet.
struct KeptTriangle {
  NodeLinkRig rig{3};

  KeptTriangle() {
    for (int n = 0; n < 3; ++n) {
      Node& node = rig.node(n);
      node.settings.ClusterCall = kTriangleCalls[static_cast<std::size_t>(n)];
      node.link.FrontEndVersion = "4.00";
      for (int other = 0; other < 3; ++other) {
        if (other == n) continue;
        NodeTableEntry(node, kTriangleCalls[static_cast<std::size_t>(other)], "QZC");
        OutgoingEntry(node, kTriangleCalls[static_cast<std::size_t>(other)], "127.0.0.1");
      }
      rig.Streams(n, 20);
      // A user at each node, logged in before any link.
      rig.Connect(n, 10, 5000 + 100 * n, 1, "10.0.0.10");
      rig.LogIn(n, 10, "G4U" + std::string(1, static_cast<char>('A' + n)));
    }
    rig.Run(milliseconds(600));
  }

  // Every node's files against its tables; the time and the node on failure. Files and
  // tables as they were at the last look need no fresh reader.
  void ExpectKeptFollowsTables(const std::string& when) {
    for (int n = 0; n < 3; ++n) {
      const std::vector<std::string> tables = KeptByTheTables(rig.node(n));
      const std::string files = KeptFilesText(rig.node(n));
      std::pair<std::string, std::vector<std::string>>& looked = lastLooked[static_cast<std::size_t>(n)];
      if (looked.first == files && looked.second == tables) continue;
      looked = {files, tables};
      EXPECT_EQ(TakenBackFromAFreshCopy(rig.node(n)), tables)
          << when << ": " << kTriangleCalls[static_cast<std::size_t>(n)];
    }
  }
  std::pair<std::string, std::vector<std::string>> lastLooked[3];
};

// One link of the triangle: node a dials node b.
struct Leg {
  int a, sa, b, sb;
};
constexpr Leg kLegs[] = {{0, 1, 1, 1}, {0, 2, 2, 1}, {1, 2, 2, 2}};

// The three links are dialled in the order given, each log-in the gap after the one before
// (the dialled end's first, or the dialling end's): however the set-ups race, each node's
// files hold what its tables do after every step of virtual time.
TEST(KeptTables, WhatAFreshReaderTakesBackEqualsTheTablesWhicheverOrderTheLinksComeIn) {
  struct Order {
    const char* name;
    int legs[3];
    int gapMs;
    bool dialledFirst;
  };
  const Order orders[] = {
      {"one after another", {0, 1, 2}, 2000, true},
      {"one after another, backwards", {2, 1, 0}, 2000, false},
      {"all at once", {0, 1, 2}, 0, true},
      {"all at once, the dialling ends first", {1, 2, 0}, 0, false},
      {"50 ms apart", {0, 2, 1}, 50, true},
      {"150 ms apart", {2, 0, 1}, 150, false},
      {"400 ms apart", {1, 0, 2}, 400, true},
      {"900 ms apart", {0, 1, 2}, 900, false},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    KeptTriangle triangle;
    NodeLinkRig& rig = triangle.rig;
    for (const int i : order.legs) {
      const Leg& leg = kLegs[i];
      // A front end's ids grow: these come after the users'.
      rig.Connect(leg.a, leg.sa, 6000 + 100 * leg.a + leg.sa, 0);
      rig.Connect(leg.b, leg.sb, 6000 + 100 * leg.b + leg.sb, 1);
    }
    rig.Run(milliseconds(500));
    for (auto& f : rig.fronts) f->Take();
    int step = 0;
    const auto runAndCheck = [&](int ms) {
      for (int done = 0; done < ms; done += 50) {
        rig.Run(milliseconds(50));
        triangle.ExpectKeptFollowsTables("step " + std::to_string(++step));
      }
    };
    for (const int i : order.legs) {
      const Leg& leg = kLegs[i];
      rig.joins.push_back({leg.a, leg.sa, leg.b, leg.sb});
      const std::string callA = kTriangleCalls[static_cast<std::size_t>(leg.a)];
      const std::string callB = kTriangleCalls[static_cast<std::size_t>(leg.b)];
      if (order.dialledFirst) {
        rig.LogIn(leg.b, leg.sb, callA);
        runAndCheck(order.gapMs / 2);
        rig.LogIn(leg.a, leg.sa, callB);
      } else {
        rig.LogIn(leg.a, leg.sa, callB);
        runAndCheck(order.gapMs / 2);
        rig.LogIn(leg.b, leg.sb, callA);
      }
      runAndCheck(order.gapMs);
    }
    runAndCheck(3000);
    for (const Leg& leg : kLegs) {
      ASSERT_EQ(rig.node(leg.a).link.Row(leg.sa).StreamState, 117);
      ASSERT_EQ(rig.node(leg.b).link.Row(leg.sb).StreamState, 117);
    }
    if (::testing::Test::HasFailure()) return;
  }
}

// Two connections of one peer at once, as when both ends dial together: the one still in its
// set-up makes way for the one that finished it and ends, which changes no table. The
// files name the connection that stays, before the other ends and after.
TEST(KeptTables, TheConnectionThatStaysIsKeptWhenTheOtherOfACallEnds) {
  for (const bool goingFirst : {true, false}) {
    SCOPED_TRACE(goingFirst ? "the going one on the lower stream" : "the going one on the higher stream");
    NodeLinkRig rig{1};
    Node& node = rig.node(0);
    node.settings.ClusterCall = "GB7AAA";
    NodeTableEntry(node, "GB7DXS", "DXS");
    rig.Streams(0, 10);
    const int staying = goingFirst ? 2 : 1, going = goingFirst ? 1 : 2;
    LinkedNode(node, staying, "GB7DXS", 118, 2000 + staying);
    LinkedNode(node, going, "GB7DXS", 25, 2000 + going).LinkKind = 1;
    rig.front(0).Lines(staying, "PC92^GB7DXS^31410^C^5GB7DXS:5457^1G4DXU^H99^\r\n");
    rig.Settle();
    const std::vector<std::string> kept{"GB7DXS " + std::to_string(2000 + staying) + " GB7DXS",
                                        "GB7DXS " + std::to_string(2000 + staying) + " GB7DXS G4DXU"};
    ASSERT_EQ(KeptByTheTables(node), kept);
    EXPECT_EQ(TakenBackFromAFreshCopy(node), kept) << "both connections up";
    rig.front(0).Send("AA17^GB7DXS^" + std::to_string(going) + "^" + std::to_string(2000 + going));
    rig.Settle();
    ASSERT_EQ(KeptByTheTables(node), kept);
    KeptFilesText(node);
    EXPECT_EQ(TakenBackFromAFreshCopy(node), kept) << "the other ended";
  }
}

// GB7AAA linked to GB7BBB on its stream 1 and to GB7CCC on its stream 2, GB7BBB and GB7CCC
// linked to each other; G4BBA is logged in at GB7BBB.
struct KeptSquare {
  NodeLinkRig rig{1};
  Node& node = rig.node(0);
  int stamp = 0;

  KeptSquare() {
    node.settings.ClusterCall = "GB7AAA";
    NodeTableEntry(node, "GB7BBB", "QZC");
    NodeTableEntry(node, "GB7CCC", "QZC");
    rig.Streams(0, 10);
    LinkedNode(node, 1, "GB7BBB", 117, 2001);
    LinkedNode(node, 2, "GB7CCC", 117, 2002);
  }
  // A record of the node, stamped after the one before, as it arrives on the stream: the
  // reader's pass over it ends before Send returns. Without the loop run after it, nothing
  // a worker posted back has run.
  void Arrives(int stream, const std::string& origin, const std::string& body, int hops) {
    rig.front(0).Lines(stream, "PC92^" + origin + "^" + std::to_string(16800 + stamp++) + "^" + body + "^H" +
                                   std::to_string(hops) + "^\r\n");
  }
  void Tell(int stream, const std::string& origin, const std::string& body, int hops) {
    Arrives(stream, origin, body, hops);
    rig.Settle();
  }
  bool RoutingListHolds(const std::string& call) const {
    const Nodes& n = node.nodes;
    for (int k = 1; k <= n.RoutingListCount && k < static_cast<int>(n.RoutingList.size()); ++k) {
      if (n.RoutingList[static_cast<std::size_t>(k)].starts_with(call + " ")) return true;
    }
    return false;
  }
};

// GB7BBB's way to GB7AAA is slow: its records reach GB7AAA round by GB7CCC first, and the
// copies over its own link come late, as copies. RoutingList then has no row of GB7BBB,
// while SH/CL names it as a local node with its user: the files name it so too, over its
// own link.
TEST(KeptTables, ALinkWhoseRecordsCameRoundAnotherRoadFirstIsKeptWithItsUsers) {
  KeptSquare square;
  square.Tell(2, "GB7CCC", "A^^5GB7BBB", 98);
  square.stamp = 10;
  square.Tell(2, "GB7BBB", "A^^5GB7CCC", 97);
  square.Tell(2, "GB7BBB", "A^^1G4BBA", 97);
  // The same records over the slow link.
  square.stamp = 10;
  square.Tell(1, "GB7BBB", "A^^5GB7CCC", 98);
  square.Tell(1, "GB7BBB", "A^^1G4BBA", 98);
  square.rig.Run(milliseconds(1500));
  ASSERT_FALSE(square.RoutingListHolds("GB7BBB"));
  const std::vector<std::string> kept{"GB7BBB 2001 GB7BBB", "GB7BBB 2001 GB7BBB G4BBA", "GB7CCC 2002 GB7CCC"};
  ASSERT_EQ(KeptByTheTables(square.node), kept);
  EXPECT_EQ(TakenBackFromAFreshCopy(square.node), kept);
}

// GB7BBB's link drops and comes back on a new connection: while the new one is in its
// set-up, the road to GB7BBB goes over it and RoutingList has no row of GB7BBB, so the files
// leave GB7BBB out; G4BBA stays in the tables all the while, and nothing tells of him again.
// When GB7BBB speaks over its new link, the line of its node comes with his.
TEST(KeptTables, AUserWhoStayedWhileHisNodeWasOutOfTheFilesComesBackWithIt) {
  KeptSquare square;
  Node& node = square.node;
  square.Tell(2, "GB7CCC", "A^^5GB7BBB", 98);
  square.Tell(1, "GB7BBB", "A^^5GB7CCC", 98);
  square.Tell(1, "GB7BBB", "A^^1G4BBA", 98);
  square.rig.Run(milliseconds(1500));
  ASSERT_TRUE(square.RoutingListHolds("GB7BBB"));
  square.rig.front(0).Send("AA17^GB7BBB^1^2001");
  square.rig.Settle();
  square.rig.Run(milliseconds(1500));
  ASSERT_EQ(KeptByTheTables(node),
            (std::vector<std::string>{"GB7CCC 2002 GB7BBB", "GB7CCC 2002 GB7BBB G4BBA", "GB7CCC 2002 GB7CCC"}));
  EXPECT_EQ(TakenBackFromAFreshCopy(node), KeptByTheTables(node)) << "the link gone";
  // The new connection, in its set-up: not yet a local node.
  LinkedNode(node, 1, "GB7BBB", 20, 2003).LinkKind = 1;
  square.Tell(2, "GB7CCC", "A^^5GB7BBB", 98);
  square.rig.Run(milliseconds(1500));
  ASSERT_FALSE(square.RoutingListHolds("GB7BBB"));
  ASSERT_EQ(KeptByTheTables(node), (std::vector<std::string>{"GB7CCC 2002 GB7CCC"}));
  EXPECT_EQ(TakenBackFromAFreshCopy(node), KeptByTheTables(node)) << "the new link in its set-up";
  square.Tell(1, "GB7BBB", "A^^5GB7CCC", 99);
  square.rig.Run(milliseconds(1500));
  ASSERT_EQ(KeptByTheTables(node),
            (std::vector<std::string>{"GB7BBB 2003 GB7BBB", "GB7BBB 2003 GB7BBB G4BBA", "GB7CCC 2002 GB7CCC"}));
  EXPECT_EQ(TakenBackFromAFreshCopy(node), KeptByTheTables(node)) << "the new link spoke";
}

// Three rewrites come in passes close together, the worker not yet done with the first two
// when the third is made (no report of it has reached the loop): a user's line between the
// second and the third, which names the way the third moves, is no more played over the
// third than the lines before the second are.
TEST(KeptTables, ARewriteMadeBeforeTheTwoBeforeItAreReportedOnDiskHoldsTheLinesBeforeIt) {
  KeptSquare square;
  Node& node = square.node;
  // GB7BBB's link still in its set-up, not a local node yet: only what it tells puts it in
  // the files.
  LinkedNode(node, 1, "GB7BBB", 20, 2001).LinkKind = 1;
  square.Arrives(2, "GB7CCC", "A^^5GB7BBB", 98);  // GB7CCC's link in the files: a rewrite
  square.Arrives(1, "GB7BBB", "A^^5GB7CCC", 98);  // GB7BBB's too: another
  square.Arrives(1, "GB7BBB", "A^^1G4BBA", 98);   // G4BBA as a line
  ASSERT_EQ(KeptByTheTables(node),
            (std::vector<std::string>{"GB7BBB 2001 GB7BBB", "GB7BBB 2001 GB7BBB G4BBA", "GB7CCC 2002 GB7CCC"}));
  // GB7BBB's link ends: its way moves to GB7CCC's link, a third rewrite.
  square.rig.front(0).Send("AA17^GB7BBB^1^2001");
  ASSERT_EQ(KeptByTheTables(node),
            (std::vector<std::string>{"GB7CCC 2002 GB7BBB", "GB7CCC 2002 GB7BBB G4BBA", "GB7CCC 2002 GB7CCC"}));
  EXPECT_EQ(TakenBackFromAFreshCopy(node), KeptByTheTables(node)) << node.nodes.KeptRemoteUsers.Rewrites();
}

}  // namespace
}  // namespace qz::nodes::test

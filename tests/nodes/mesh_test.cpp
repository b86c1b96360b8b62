// Nodes of this kind in a mesh, in one process on virtual time, three users on each: a
// triangle A - B - C - A, and four nodes A - B, B - C, C - A, C - D. One link at a time
// goes and comes back: every node goes on listing every user of every node it can still
// reach, through whichever links are left, and no other; its "Cluster:" counts and the links
// SH/C/N lists are the truth; and mail for a user on a node still reached goes on to him.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "node_link_harness.h"
#include "nodes/node_init_flags.h"
#include "nodes/passed_on.h"
#include "nodes/pc92_relay.h"
#include "nodes/remote_users.h"
#include "support/files.h"

namespace qz::nodes::test {
namespace {

const std::vector<std::string> kCalls{"GB7AAA", "GB7BBB", "GB7CCC", "GB7DDD", "GB7EEE", "GB7FFF"};

// A link between node a's stream sa and node b's stream sb.
struct Edge {
  int a, sa, b, sb;
};

struct Mesh : ::testing::Test {
  NodeLinkRig rig{6};
  int nodes = 0;
  std::vector<Edge> edges;

  // The nodes and their links, all up, and three users logged in at each node.
  void Build(int count, const std::vector<Edge>& links) {
    nodes = count;
    edges = links;
    for (int n = 0; n < nodes; ++n) {
      Configure(rig.node(n), n);
      rig.Streams(n, 20);
    }
    for (const Edge& e : edges) Up(e);
    for (int n = 0; n < nodes; ++n) {
      for (int u = 0; u < 3; ++u) {
        const int stream = 10 + u;
        rig.Connect(n, stream, 5000 + 100 * n + stream, 1, "10.0.0." + std::to_string(stream));
        rig.LogIn(n, stream, UserOf(n, u));
      }
    }
    // The log-in batches go out half a minute later.
    rig.Run(milliseconds(31000));
  }

  // Node n's settings: its call, and every other node as a node of this kind to link with.
  void Configure(Node& node, int n) const {
    node.settings.ClusterCall = kCalls[static_cast<std::size_t>(n)];
    node.link.FrontEndVersion = "4.00";
    for (int other = 0; other < nodes; ++other) {
      if (other == n) continue;
      NodeTableEntry(node, kCalls[static_cast<std::size_t>(other)], "QZC");
      OutgoingEntry(node, kCalls[static_cast<std::size_t>(other)], "127.0.0.1");
    }
  }

  // Node n dies and starts again while its front end keeps its links and users.
  void Restart(int n) {
    rig.Restart(n, [&](Node& node) { Configure(node, n); });
    FakeFrontEnd& front = rig.front(n);
    front.Send("AA01^1^20");
    const auto handBack = [&](const std::string& call, int stream, int connId, const std::string& address) {
      front.Send("AA38^" + call + "^" + std::to_string(stream) + "^2^" + address + "^cyan^14-Dec-2026 0440Z^1^" +
                 std::to_string(connId));
    };
    for (const Edge& e : edges) {
      // Connection ids as LinkNodes gave them: 1000 * (node + 1) + stream.
      if (e.a == n) handBack(kCalls[static_cast<std::size_t>(e.b)], e.sa, 1000 * (n + 1) + e.sa, "127.0.0.1");
      if (e.b == n) handBack(kCalls[static_cast<std::size_t>(e.a)], e.sb, 1000 * (n + 1) + e.sb, "127.0.0.1");
    }
    for (int u = 0; u < 3; ++u) {
      const int stream = 10 + u;
      handBack(UserOf(n, u), stream, 5000 + 100 * n + stream, "10.0.0." + std::to_string(stream));
    }
  }

  static std::string UserOf(int n, int u) {
    return "G" + std::to_string(4 + u) + std::string(3, static_cast<char>('A' + n));
  }

  void Up(const Edge& e) {
    rig.LinkNodes(e.a, e.sa, kCalls[static_cast<std::size_t>(e.a)], e.b, e.sb, kCalls[static_cast<std::size_t>(e.b)]);
    ASSERT_EQ(rig.node(e.a).link.Row(e.sa).StreamState, 117) << kCalls[static_cast<std::size_t>(e.a)];
    ASSERT_EQ(rig.node(e.b).link.Row(e.sb).StreamState, 117) << kCalls[static_cast<std::size_t>(e.b)];
  }

  // The connection ends at both front ends.
  void Down(const Edge& e) {
    std::erase_if(rig.joins, [&](const NodeLinkRig::Join& j) { return j.a == e.a && j.sa == e.sa; });
    rig.front(e.a).Send("AA17^" + kCalls[static_cast<std::size_t>(e.b)] + "^" + std::to_string(e.sa) + "^1");
    rig.front(e.b).Send("AA17^" + kCalls[static_cast<std::size_t>(e.a)] + "^" + std::to_string(e.sb) + "^1");
  }

  // Every user node n lists: its own and those its tables have at other nodes.
  std::set<std::string> Listed(int n) {
    const Nodes& t = rig.node(n).nodes;
    std::set<std::string> users;
    for (std::size_t i = 1; i < t.LocalUserList.size(); ++i) {
      users.insert(t.LocalUserList[i].substr(0, t.LocalUserList[i].find(' ')));
    }
    for (const std::string& entry : qz::test::NetworkUsers(t)) {
      const std::size_t blank = entry.find(' ');
      if (blank != std::string::npos && entry.substr(blank + 1) != kCalls[static_cast<std::size_t>(n)]) {
        users.insert(entry.substr(0, blank));
      }
    }
    return users;
  }

  // The nodes that node n reaches over the links up, itself among them.
  std::set<int> Reached(int n, const std::vector<Edge>& up) const {
    std::set<int> reached{n};
    for (std::size_t round = 0; round < up.size(); ++round) {
      for (const Edge& e : up) {
        if (reached.contains(e.a) || reached.contains(e.b)) reached.insert({e.a, e.b});
      }
    }
    return reached;
  }

  // Each node lists every user of every node it reaches, and its welcome counts them and
  // those nodes.
  void ListsAreTheTruth(const std::vector<Edge>& up) {
    for (int n = 0; n < nodes; ++n) {
      SCOPED_TRACE(kCalls[static_cast<std::size_t>(n)]);
      const std::set<int> reached = Reached(n, up);
      std::set<std::string> users;
      for (int other : reached) {
        for (int u = 0; u < 3; ++u) users.insert(UserOf(other, u));
      }
      EXPECT_EQ(Listed(n), users);
      // SH/C/N lists the links up, no other.
      std::vector<std::string> linked{" Local Skimmer List"};
      for (const Edge& e : up) {
        if (e.a == n || e.b == n) linked.push_back(kCalls[static_cast<std::size_t>(e.a == n ? e.b : e.a)]);
      }
      std::sort(linked.begin() + 1, linked.end());
      rig.node(n).nodes.MakeNodeList();
      EXPECT_EQ(rig.node(n).link.LocalSkimmerList, linked);
      const std::string text = rig.node(n).commands.ClusterText();
      EXPECT_EQ(text.substr(0, text.find("   Uptime")), "Cluster: " + std::to_string(reached.size() - 1) +
                                                           " nodes  3 Locals  " + std::to_string(users.size()) +
                                                           " Total users");
    }
  }

  // How many of its own users records each node has sent on each of its links but the one
  // given: a statement of its picture sends one on each.
  std::vector<std::size_t> Statements(const Edge& apart) {
    std::vector<std::size_t> counts;
    for (const Edge& e : edges) {
      if (e.a == apart.a && e.sa == apart.sa) continue;
      for (const auto& [n, s] : {std::pair(e.a, e.sa), std::pair(e.b, e.sb)}) {
        const std::string head = "PC92^" + kCalls[static_cast<std::size_t>(n)] + "^";
        const std::string users = "^A^^1" + UserOf(n, 0) + "^";
        const std::vector<std::string> lines = SentOn(rig.front(n), s);
        counts.push_back(static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
          return l.starts_with(head) && l.find(users) != std::string::npos;
        })));
      }
    }
    return counts;
  }

  // The message files at node n that hold the text, each with whether it is a copy sent on.
  std::vector<std::pair<std::string, bool>> Holding(int n, std::string_view text) {
    std::vector<std::pair<std::string, bool>> files;
    std::error_code ec;
    for (const auto& file : std::filesystem::directory_iterator(rig.node(n).home / "data/msg", ec)) {
      if (qz::test::Slurp(file.path()).find(text) == std::string::npos) continue;
      files.emplace_back(file.path().filename().string(), file.path().extension() == ".del");
    }
    return files;
  }

  // A mail from the first user of node n to the user.
  void Mail(int n, const std::string& to, const std::string& text) {
    for (const std::string& line : {"SP " + to, text, std::string("are you there"), std::string("/EX")}) {
      rig.front(n).Lines(10, line + "\r\n");
      rig.Run(milliseconds(100));
    }
  }

  // Every link drops in turn and comes back: within 5 s of each change, and ten seconds on,
  // every node lists everyone it reaches.
  void EachLinkDropsInTurn() {
    ListsAreTheTruth(edges);
    for (std::size_t i = 0; i < edges.size(); ++i) DropsAndComesBack(i);
  }

  // Link i drops and comes back.
  void DropsAndComesBack(std::size_t i) {
    const Edge& e = edges[i];
    SCOPED_TRACE(kCalls[static_cast<std::size_t>(e.a)] + " - " + kCalls[static_cast<std::size_t>(e.b)] + " down");
    std::vector<Edge> left = edges;
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(i));
    Down(e);
    rig.Run(milliseconds(5000));
    ListsAreTheTruth(left);
    rig.Run(milliseconds(10000));
    ListsAreTheTruth(left);
    Up(e);
    rig.Run(milliseconds(5000));
    ListsAreTheTruth(edges);
  }
};

TEST_F(Mesh, ATriangleListsEveryUserWhicheverLinkDrops) {
  Build(3, {{0, 1, 1, 1}, {0, 2, 2, 1}, {1, 2, 2, 2}});
  EachLinkDropsInTurn();
}

// A user of A who came while A - B was down (B heard of him over C) and leaves just before
// A - B comes back, and one who comes and goes around its set-up: each is told gone to
// every link in the same record, and neither B nor C lists him, whichever road the copies
// take.
TEST_F(Mesh, UsersWhoLeaveAroundARelinkAreGoneEverywhere) {
  Build(3, {{0, 1, 1, 1}, {0, 2, 2, 1}, {1, 2, 2, 2}});
  const Edge ab = edges[0];
  const auto in = [&](int stream, const std::string& call) {
    rig.Connect(0, stream, 5000 + stream, 1, "10.0.0." + std::to_string(stream));
    rig.LogIn(0, stream, call);
    rig.Run(milliseconds(100));
  };
  const auto out = [&](int stream, const std::string& call) {
    rig.front(0).Send("AA17^" + call + "^" + std::to_string(stream) + "^" + std::to_string(5000 + stream));
    rig.Run(milliseconds(100));
  };
  Down(ab);
  rig.Run(milliseconds(10000));
  in(13, "G7RRR");
  rig.Run(milliseconds(31000));
  ASSERT_TRUE(Listed(1).contains("G7RRR")) << "B heard of him over C";
  out(13, "G7RRR");
  in(14, "G8RRR");
  Up(ab);
  out(14, "G8RRR");
  rig.Run(milliseconds(31000));
  ListsAreTheTruth(edges);
  rig.Run(milliseconds(60000));
  ListsAreTheTruth(edges);
}

TEST_F(Mesh, FourNodesListEveryUserWhicheverLinkDrops) {
  Build(4, {{0, 1, 1, 1}, {1, 2, 2, 2}, {2, 1, 0, 2}, {2, 3, 3, 1}});
  EachLinkDropsInTurn();
}

// An old-style node linked to A names its users only by PC16; A tells B and C of them under
// it. Whichever link of the triangle drops, every node goes on listing them.
TEST_F(Mesh, AnOldStylePeersUsersStayListedWhicheverLinkDrops) {
  Build(3, {{0, 1, 1, 1}, {0, 2, 2, 1}, {1, 2, 2, 2}});
  Node& a = rig.node(0);
  NodeTableEntry(a, "GB7OLD", "ARC");
  LinkedNode(a, 4, "GB7OLD", 29, 9004).NodeInitFlags = kOldStyleLink;
  a.link.CurrentStream = 4;
  AnnounceOldStyleLink(a);
  rig.front(0).Lines(4, "PC16^GB7OLD^W1OLD - 1^W2OLD - 1^H99^\r\n");
  rig.Run(milliseconds(1000));
  const auto oldUsersEverywhere = [&] {
    for (int n = 0; n < nodes; ++n) {
      SCOPED_TRACE(kCalls[static_cast<std::size_t>(n)]);
      const std::set<std::string> listed = Listed(n);
      EXPECT_TRUE(listed.contains("W1OLD") && listed.contains("W2OLD"));
      EXPECT_FALSE(LinkTowards(rig.node(n), "GB7OLD").empty());
    }
  };
  oldUsersEverywhere();
  for (const Edge& e : edges) {
    SCOPED_TRACE(kCalls[static_cast<std::size_t>(e.a)] + " - " + kCalls[static_cast<std::size_t>(e.b)] + " down");
    Down(e);
    rig.Run(milliseconds(5000));
    oldUsersEverywhere();
    Up(e);
    rig.Run(milliseconds(5000));
    oldUsersEverywhere();
  }
}

// What A told B and C of the old-style node's network it withdraws as it goes: a node behind
// it that a PC21 takes away, with its user, and then the old-style node itself and the node
// still behind it, with their users, when its link drops.
TEST_F(Mesh, WhatANodeStatedOfAnOldStylePeersNetworkGoesWhenItGoes) {
  Build(3, {{0, 1, 1, 1}, {0, 2, 2, 1}, {1, 2, 2, 2}});
  Node& a = rig.node(0);
  NodeTableEntry(a, "GB7OLD", "ARC");
  LinkedNode(a, 4, "GB7OLD", 29, 9004).NodeInitFlags = kOldStyleLink;
  a.link.ConnectedNodeList.push_back("GB7OLD GB7OLD 4");
  a.link.ConnectedNodeListSorted = false;
  a.link.CurrentStream = 4;
  AnnounceOldStyleLink(a);
  rig.front(0).Lines(4, "PC16^GB7OLD^W1OLD - 1^H99^\r\nPC16^GB7OLX^W1OLX - 1^H98^\r\n"
                        "PC16^GB7OLY^W1OLY - 1^H98^\r\n");
  rig.Run(milliseconds(1000));
  const auto listedEverywhere = [&](const std::string& user, const std::string& at) {
    for (int n = 0; n < nodes; ++n) {
      SCOPED_TRACE(kCalls[static_cast<std::size_t>(n)] + " " + user);
      EXPECT_TRUE(Listed(n).contains(user));
      EXPECT_FALSE(LinkTowards(rig.node(n), at).empty());
    }
  };
  const auto goneEverywhere = [&](const std::string& user, const std::string& at) {
    for (int n = 0; n < nodes; ++n) {
      SCOPED_TRACE(kCalls[static_cast<std::size_t>(n)] + " " + user);
      EXPECT_FALSE(Listed(n).contains(user));
      EXPECT_TRUE(LinkTowards(rig.node(n), at).empty());
    }
  };
  listedEverywhere("W1OLD", "GB7OLD");
  listedEverywhere("W1OLX", "GB7OLX");
  rig.front(0).Lines(4, "PC21^GB7OLX^Gone^H98^\r\n");
  rig.Run(milliseconds(1000));
  goneEverywhere("W1OLX", "GB7OLX");
  listedEverywhere("W1OLD", "GB7OLD");
  listedEverywhere("W1OLY", "GB7OLY");
  rig.front(0).Send("AA17^GB7OLD^4^1");
  rig.Run(milliseconds(1000));
  goneEverywhere("W1OLD", "GB7OLD");
  goneEverywhere("W1OLY", "GB7OLY");
}

// Mail from A to a user on D, with the C - A link down: it goes round by B and C to D,
// where he is logged in, rather than waiting for him at C.
TEST_F(Mesh, MailGoesRoundALinkThatDroppedToItsAddressee) {
  Build(4, {{0, 1, 1, 1}, {1, 2, 2, 2}, {2, 1, 0, 2}, {2, 3, 3, 1}});
  Down(edges[2]);
  rig.Run(milliseconds(5000));
  Mail(0, "G4DDD", "round the mesh");
  rig.Run(milliseconds(10000));
  EXPECT_EQ(Holding(3, "round the mesh").size(), 1u) << "arrived at D";
  for (int n : {1, 2}) {
    for (const auto& [name, sentOn] : Holding(n, "round the mesh")) {
      EXPECT_TRUE(sentOn) << kCalls[static_cast<std::size_t>(n)] << " keeps " << name;
    }
  }
}

// Shapes where what a drop takes away, and a relink brings back, lies more than one hop
// from the link: a chain whose middle link drops (when B - C comes back, A lists D's users
// again), a leaf that drops off a triangle, and two triangles whose one link between them
// drops (split and healed). Every node lists everyone it reaches within 5 s, and no one else.
const std::vector<Edge> kChain{{0, 1, 1, 1}, {1, 2, 2, 1}, {2, 2, 3, 1}};
const std::vector<Edge> kLeafOnATriangle{{0, 1, 1, 1}, {1, 2, 2, 1}, {2, 2, 3, 1}, {3, 2, 1, 3}};
const std::vector<Edge> kTwoTriangles{{0, 1, 1, 1}, {1, 2, 2, 1}, {2, 2, 0, 2}, {3, 1, 4, 1},
                                      {4, 2, 5, 1}, {5, 2, 3, 2}, {2, 3, 3, 3}};

TEST_F(Mesh, AChainsMiddleLinkDropsAndComesBack) {
  Build(4, kChain);
  ListsAreTheTruth(edges);
  DropsAndComesBack(1);
}

TEST_F(Mesh, ALeafDropsOffATriangleAndComesBack) {
  Build(4, kLeafOnATriangle);
  ListsAreTheTruth(edges);
  DropsAndComesBack(0);
}

TEST_F(Mesh, TwoTrianglesSplitAndHeal) {
  Build(6, kTwoTriangles);
  ListsAreTheTruth(edges);
  DropsAndComesBack(edges.size() - 1);
}

// A relink further on, seconds after a link of a node's own came up, is no part of that
// link's set-up: A, whose link to B has just come back, states its picture again when what
// the drop of B - C took comes back over it.
TEST_F(Mesh, ARelinkJustAfterALinkOfItsOwnCameUpIsStatedToo) {
  Build(4, kChain);
  Down(edges[0]);
  rig.Run(milliseconds(5000));
  Up(edges[0]);
  Down(edges[1]);
  rig.Run(milliseconds(1000));
  std::vector<Edge> left = edges;
  left.erase(left.begin() + 1);
  ListsAreTheTruth(left);
  Up(edges[1]);
  rig.Run(milliseconds(5000));
  ListsAreTheTruth(edges);
}

// A node restarted under its front end states what it reaches afresh, and so does every
// node behind it: a node that links to it only then learns every user behind its other
// links, though the restarted node kept none of their records.
TEST_F(Mesh, ARestartedNodesNewLinkLearnsEveryUserBehindItsOtherLinks) {
  Build(4, kChain);
  const Edge toD = edges.back();
  edges.pop_back();
  Down(toD);
  rig.Run(milliseconds(5000));
  ListsAreTheTruth(edges);
  Restart(1);
  rig.Run(milliseconds(5000));
  ListsAreTheTruth(edges);
  const Edge bToD{1, 3, 3, 2};
  edges.push_back(bToD);
  Up(bToD);
  rig.Run(milliseconds(5000));
  ListsAreTheTruth(edges);
}

// A node restarted under its front end takes back the links between the nodes behind it from
// the records it kept: a link that a record cut before the restart stays cut, or the node
// would hold the far side of a later split by it and never see the split heal.
TEST_F(Mesh, ALinkCutBeforeARestartStaysCut) {
  Build(4, {{0, 1, 1, 1}, {1, 2, 2, 1}, {2, 2, 3, 1}, {3, 2, 0, 2}});  // A - B - C - D - A
  ASSERT_TRUE(rig.node(0).nodes.Network.NamesLink(kCalls[1], kCalls[2]));
  const Edge bc = edges[1];
  edges.erase(edges.begin() + 1);
  Down(bc);
  rig.Run(milliseconds(10000));
  ASSERT_FALSE(rig.node(0).nodes.Network.NamesLink(kCalls[1], kCalls[2]));
  Restart(0);
  rig.Run(milliseconds(5000));
  EXPECT_FALSE(rig.node(0).nodes.Network.NamesLink(kCalls[1], kCalls[2]));
  ListsAreTheTruth(edges);
}

// A node that still held the far side after a cut (D, by a link between A and C that a
// record once named and none cut) finds nothing more in reach when the cut heals, and states
// nothing. E forgot D; A passed D's records on once before the cut and passes them on no
// more, so E has no word of D's users until D states them again. Left open: D would have to
// find its stale link and state its picture afresh.
TEST_F(Mesh, DISABLED_ANodeThatStillHeldTheFarSideIsListedWithItsUsersWhenTheCutHeals) {
  Build(5, {{0, 1, 1, 1}, {1, 2, 2, 1}, {2, 2, 3, 1}, {0, 2, 4, 1}});  // E - A - B - C - D
  ListsAreTheTruth(edges);
  Node& d = rig.node(3);
  d.nodes.Network.Named("GB7ZZZ", kCalls[0], kCalls[2]);
  SettleNetwork(d);
  Down(edges[0]);
  rig.Run(milliseconds(15000));
  ASSERT_TRUE(Listed(3).contains(UserOf(0, 0))) << "D still holds A";
  ASSERT_FALSE(Listed(4).contains(UserOf(3, 0))) << "E forgot D";
  Up(edges[0]);
  rig.Run(milliseconds(5000));
  ListsAreTheTruth(edges);
}

// A link inside a loop that drops and comes back takes no node out of anyone's reach: the
// two ends tell the cut and the link again, and no node states its whole picture over.
TEST_F(Mesh, ALinkFlappingInsideALoopMakesNoStatement) {
  Build(4, {{0, 1, 1, 1}, {1, 2, 2, 1}, {2, 2, 3, 1}, {3, 2, 0, 2}});  // A - B - C - D - A
  const std::vector<std::size_t> before = Statements(edges[0]);
  for (int cycle = 0; cycle < 3; ++cycle) DropsAndComesBack(0);
  EXPECT_EQ(Statements(edges[0]), before);
}

// One heal, one statement: when the link between A - B and C - D - E - F comes back, every
// node that states its picture again does so once, though the statements of the nodes
// beyond C bring more of the far side into reach after A's own went out.
TEST_F(Mesh, AHealMakesOneStatementPerNode) {
  Build(6, {{0, 1, 1, 1}, {1, 2, 2, 1}, {2, 2, 3, 1}, {3, 2, 4, 1}, {4, 2, 5, 1}});
  const Edge bridge = edges[1];
  Down(bridge);
  rig.Run(milliseconds(15000));
  const std::vector<std::size_t> before = Statements(bridge);
  Up(bridge);
  rig.Run(milliseconds(20000));
  ListsAreTheTruth(edges);
  const std::vector<std::size_t> after = Statements(bridge);
  std::size_t stated = 0;
  for (std::size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(after[i] - before[i], 1u);
    stated += after[i] - before[i];
  }
  EXPECT_GT(stated, 0u);
}

// A bridge between two loops drops for three seconds and comes back, again and again: no
// node passes one record twice on one connection, whatever it forgot of the far loop
// meanwhile, a cycle costs a bounded number of lines, and every node lists what it reaches.
TEST_F(Mesh, ABridgeFlappingBetweenTwoLoopsPassesEachRecordOnceALink) {
  Build(6, kTwoTriangles);
  const Edge bridge = edges.back();
  for (int cycle = 0; cycle < 4; ++cycle) {
    SCOPED_TRACE(cycle);
    for (auto& front : rig.fronts) front->records.clear();
    Down(bridge);
    rig.Run(milliseconds(3000));
    Up(bridge);
    rig.Run(milliseconds(5000));
    std::size_t lines = 0;
    for (int n = 0; n < nodes; ++n) {
      for (const int stream : {1, 2}) {
        std::set<std::uint64_t> passed;
        for (const std::string& line : SentOn(rig.front(n), stream)) {
          if (!line.starts_with("PC92^") && !line.starts_with("PC93^")) continue;
          ++lines;
          EXPECT_TRUE(passed.insert(PassedOn::KeyOf(line)).second)
              << kCalls[static_cast<std::size_t>(n)] << " stream " << stream << " again: " << line;
        }
      }
    }
    // Six nodes, seven links: each end's set-up, the cut and the heal told once round.
    EXPECT_LE(lines, 300u);
  }
  ListsAreTheTruth(edges);
}

// Mail written in one half of a split network to a user in the other waits for him; when
// the split heals it goes to him.
TEST_F(Mesh, MailWrittenAcrossASplitLeavesWhenItHeals) {
  Build(6, kTwoTriangles);
  const Edge bridge = edges.back();
  Down(bridge);
  rig.Run(milliseconds(5000));
  Mail(0, "G4FFF", "from A across the split");
  Mail(5, "G4AAA", "from F across the split");
  rig.Run(milliseconds(5000));
  EXPECT_TRUE(Holding(5, "from A across the split").empty());
  Up(bridge);
  rig.Run(milliseconds(10000));
  EXPECT_EQ(Holding(5, "from A across the split").size(), 1u) << "arrived at F";
  EXPECT_EQ(Holding(0, "from F across the split").size(), 1u) << "arrived at A";
}

}  // namespace
}  // namespace qz::nodes::test

// Three nodes of this kind in one process on virtual time, in a row: GB7AAA - GB7BBB -
// GB7CCC. What one node learns of the others through B: the K records and their user
// counts, the log-in batches, a PC93 announcement and talk, and the loss of a link.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "node_link_harness.h"
#include "nodes/remote_users.h"
#include "support/files.h"

namespace qz::nodes::test {
namespace {

std::string NoStamp(const std::string& sentence) {
  static const std::regex stamp(R"(^(PC9[23]\^[^^]*\^)[0-9.]+\^)");
  return std::regex_replace(sentence, stamp, "$1<t>^");
}

int CountOf(const std::vector<std::string>& sentences, const std::string& wanted) {
  return static_cast<int>(std::count_if(sentences.begin(), sentences.end(),
                                        [&](const std::string& s) { return NoStamp(s) == wanted; }));
}

bool Mentions(const core::StringArray& table, const std::string& call) {
  return std::any_of(table.begin(), table.end(),
                     [&](const std::string& e) { return e.find(call) != std::string::npos; });
}

struct ThreeNodes : ::testing::Test {
  NodeLinkRig rig{3};
  const std::vector<std::string> calls{"GB7AAA", "GB7BBB", "GB7CCC"};

  ThreeNodes() {
    for (int n = 0; n < 3; ++n) {
      Node& node = rig.node(n);
      node.settings.ClusterCall = calls[static_cast<std::size_t>(n)];
      EXPECT_TRUE(qz::test::PutShippedCountryFile(node.home));
      node.geo.cty.ReadWT_Mod();
      node.utc.CheckTodaysDate();
      node.bulletins.DimSpotAndAnnStores(50, 200);
      // A front end that takes the broadcast pair: the first PC9x sentence goes one record
      // per link, every later one as "-1"/"-2".
      node.link.FrontEndVersion = "4.00";
      rig.Streams(n, 20);
    }
    NodeTableEntry(rig.node(0), "GB7BBB", "QZC");
    NodeTableEntry(rig.node(1), "GB7AAA", "QZC");
    NodeTableEntry(rig.node(1), "GB7CCC", "QZC");
    NodeTableEntry(rig.node(2), "GB7BBB", "QZC");
    OutgoingEntry(rig.node(1), "GB7AAA", "127.0.0.1");
    OutgoingEntry(rig.node(2), "GB7BBB", "127.0.0.1");
  }

  link::Stream& Row(int node, int stream) { return rig.node(node).link.Row(stream); }

  // Node a dials node b: a's stream sa carries b's stream sb.
  void Link(int a, int sa, int b, int sb) {
    rig.LinkNodes(a, sa, calls[static_cast<std::size_t>(a)], b, sb, calls[static_cast<std::size_t>(b)]);
  }

  void User(int n, int stream, const std::string& call) {
    rig.Connect(n, stream, 5000 + 100 * n + stream, 1, "10.0.0." + std::to_string(stream));
    rig.LogIn(n, stream, call);
    rig.Run(milliseconds(600));
    ASSERT_EQ(Row(n, stream).StreamState, 7) << call;
  }

  // The sentences node n sent on one of its streams, broadcast pairs included, in order.
  std::vector<std::string> SentTo(int n, int stream) { return SentOn(rig.front(n), stream); }

  // What the front end of node n wrote to one of its streams.
  std::string TextTo(int n, int stream) {
    std::string all;
    for (const Fields& f : rig.front(n).records) {
      if (f.size() >= 3 && f[0] == "0" && f[1] == std::to_string(stream)) all += f[2];
    }
    return all;
  }
};

TEST_F(ThreeNodes, KRecordsLogInsAPc93AndALinkLossCrossTheNetworkOnce) {
  // A user at A before its links come up: A's K record announces one user.
  User(0, 5, "G4ABC");
  rig.node(0).nodes.CountLocalConnections();
  User(2, 5, "DL1XYZ");
  User(1, 5, "F5ABC");
  // B - C first, so that A's K records find the road to C open.
  Link(1, 2, 2, 1);
  Link(0, 1, 1, 1);
  for (const auto& [n, s] : std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {1, 2}, {2, 1}}) {
    ASSERT_EQ(Row(n, s).StreamState, 117) << n << " " << s;
  }

  // A's K record, and the A record of its user, reached C through B once each: C knows A
  // and counts its user.
  Node& a = rig.node(0);
  Node& b = rig.node(1);
  Node& c = rig.node(2);
  const auto relayedFromA = [&](std::string_view type) {
    return std::count_if(rig.sent[1].begin(), rig.sent[1].end(), [&](const std::string& s) {
      return s.starts_with("PC92^GB7AAA^") && s.find("^" + std::string(type) + "^") != std::string::npos &&
             s.ends_with("^H98^");
    });
  };
  EXPECT_EQ(relayedFromA("K"), 1);
  EXPECT_EQ(relayedFromA("A"), 1);
  ASSERT_EQ(c.nodes.NodeTsmList.size(), 3u);
  EXPECT_EQ(c.nodes.NodeTsmList[1].substr(0, 7), "GB7AAA ");
  EXPECT_TRUE(c.nodes.NodeTsmList[1].ends_with(" 1 C")) << c.nodes.NodeTsmList[1];
  EXPECT_EQ(c.nodes.NetworkNodeCount, 2);
  EXPECT_GE(c.nodes.NetworkUserCount, 1);
  EXPECT_EQ(a.nodes.NetworkNodeCount, 1);  // C's K record went out before the A - B link was up
  // What a user of C sees: A's user among the totals, named at C as its PC9x page counts him.
  const std::vector<std::string> named = qz::test::NetworkUsers(c.nodes);
  EXPECT_NE(std::find(named.begin(), named.end(), "G4ABC GB7AAA"), named.end());
  EXPECT_NE(c.commands.ClusterText().find(" " + std::to_string(c.nodes.LocalUserCount + c.nodes.RemoteUserCount()) +
                                          " Total users"),
            std::string::npos)
      << c.commands.ClusterText();

  // A log-in at A: PC16 at once to an old-style link, one PC92 A 30 s later to B.
  link::Stream& old = Row(0, 3);
  old.Callsign = "GB7OLD";
  old.StreamState = 28;
  old.ConnId = 909;
  old.LinkKind = 3;
  rig.sent[0].clear();
  rig.front(0).records.clear();
  User(0, 6, "M0XYZ");
  EXPECT_NE(TextTo(0, 3).find("PC16^GB7AAA^M0XYZ - 1^H99^\r\n"), std::string::npos);
  EXPECT_EQ(CountOf(rig.sent[0], "PC92^GB7AAA^<t>^A^^1M0XYZ^H99^"), 0);
  rig.Run(milliseconds(30000));
  // G4ABC logged in before the links came up, and the link's set-up told B of him: the
  // batch tells it only of the log-in since.
  EXPECT_EQ(CountOf(rig.sent[0], "PC92^GB7AAA^<t>^A^^1M0XYZ^H99^"), 1);

  EXPECT_EQ(TextTo(0, 3).find("PC92"), std::string::npos);  // no PC92 for the old-style link
  // B relays A's record to C, once.
  EXPECT_EQ(CountOf(rig.sent[1], "PC92^GB7AAA^<t>^A^^1M0XYZ^H98^"), 1);

  // An announcement at A reaches the users of B and C once each; every node takes it in once.
  rig.sent[0].clear();
  rig.sent[1].clear();
  rig.front(1).records.clear();
  rig.front(2).records.clear();
  link::Stream& oldAtB = Row(1, 3);
  oldAtB.Callsign = "GB7OLB";
  oldAtB.StreamState = 28;
  oldAtB.ConnId = 919;
  oldAtB.LinkKind = 3;
  rig.front(0).Lines(5, "announce full hello the network\r\n");
  rig.Run(milliseconds(500));
  for (int n : {1, 2}) {
    const std::string seen = TextTo(n, 5);
    const std::size_t first = seen.find("hello the network");
    EXPECT_NE(first, std::string::npos) << n;
    EXPECT_EQ(seen.find("hello the network", first + 1), std::string::npos) << n;
  }
  EXPECT_EQ(b.nodes.Pc93AnnCount, 1);
  EXPECT_EQ(c.nodes.Pc93AnnCount, 1);
  ASSERT_EQ(rig.sent[1].size(), 1u);  // B relayed it to C only
  EXPECT_TRUE(rig.sent[1][0].ends_with("^*^G4ABC^*^hello the network^H98^")) << rig.sent[1][0];
  // B's old-style link hears it once, as PC12.
  const std::string toOld = TextTo(1, 3);
  const std::string pc12 = "PC12^G4ABC^*^hello the network^ ^GB7AAA^0^H98^~\r\n";
  EXPECT_NE(toOld.find(pc12), std::string::npos) << toOld;
  EXPECT_EQ(toOld.find(pc12), toOld.rfind(pc12)) << toOld;

  // The same PC93 arriving at C over a second link is not taken in again.
  LinkedNode(rig.node(2), 9, "GB7DDD");
  rig.front(2).records.clear();
  rig.front(2).Lines(9, rig.sent[0].at(0) + "\r\n");
  rig.Run(milliseconds(200));
  EXPECT_EQ(c.nodes.Pc93AnnCount, 1);
  EXPECT_EQ(TextTo(2, 5).find("hello the network"), std::string::npos);

  // Talk from C's user to B's user, whom B's records named, crosses one link as PC10; the
  // talk ends at B.
  rig.sent[1].clear();
  rig.sent[2].clear();
  rig.front(1).records.clear();
  rig.front(2).Lines(5, "talk F5ABC are you there\r\n");
  rig.Run(milliseconds(500));
  EXPECT_NE(TextTo(1, 5).find("are you there"), std::string::npos);
  ASSERT_EQ(rig.sent[2].size(), 1u);
  EXPECT_TRUE(rig.sent[2][0].starts_with("PC10^")) << rig.sent[2][0];
  EXPECT_NE(rig.sent[2][0].find("^F5ABC^are you there^"), std::string::npos) << rig.sent[2][0];
  EXPECT_TRUE(rig.sent[1].empty());

  // B loses A: C hears one D record, and B keeps no entry of A.
  rig.joins.erase(rig.joins.begin() + 1);  // the A - B link
  rig.sent[1].clear();
  rig.front(1).Send("AA17^GB7AAA^1^2001");
  rig.Run(milliseconds(300));
  EXPECT_EQ(rig.sent[1].size(), 1u);
  EXPECT_EQ(CountOf(rig.sent[1], "PC92^GB7BBB^<t>^D^^5GB7AAA^H99^"), 1);
  for (const core::StringArray* table : {&b.nodes.UserByNode, &b.nodes.DepNodeList, &b.link.ConnectedNodeList,
                                         &b.nodes.RemoteCallList, &b.nodes.RoutingList, &b.nodes.NodeVersionList}) {
    EXPECT_FALSE(Mentions(*table, "GB7AAA"));
  }
  EXPECT_TRUE(Mentions(b.link.ConnectedNodeList, "GB7CCC"));
  // A PC39 of the same link afterwards sends nothing more.
  rig.front(1).records.clear();
  b.link.CurrentStream = 1;
  b.nodes.ProcessPC39("PC39^GB7AAA^bye^");
  rig.Run(milliseconds(100));
  EXPECT_EQ(rig.sent[1].size(), 1u);
}

}  // namespace
}  // namespace qz::nodes::test

namespace qz::nodes::test {
namespace {

// A user logging in and out at C is seen at A through B: C's A and D records reach A once
// each and go back nowhere; when A's link to B comes up again, B tells A of C and its user.
TEST_F(ThreeNodes, AUserAtCIsSeenAtAThroughBAlsoAfterARelink) {
  Link(1, 2, 2, 1);
  Link(0, 1, 1, 1);
  for (const auto& [n, s] : std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {1, 2}, {2, 1}}) {
    ASSERT_EQ(Row(n, s).StreamState, 117) << n << " " << s;
  }
  Node& a = rig.node(0);
  const auto seenAtA = [&] {
    const std::vector<std::string> named = qz::test::NetworkUsers(a.nodes);
    return std::count(named.begin(), named.end(), std::string("DL1XYZ GB7CCC"));
  };
  // Each record of C: to B once, from B to A once with one hop less, back to neither.
  const auto crossedOnce = [&](const std::string& type) {
    const std::string made = "PC92^GB7CCC^<t>^" + type + "^^1DL1XYZ^H99^";
    const std::string relayed = "PC92^GB7CCC^<t>^" + type + "^^1DL1XYZ^H98^";
    EXPECT_EQ(CountOf(SentTo(2, 1), made), 1) << type;
    EXPECT_EQ(CountOf(SentTo(1, 1), relayed), 1) << type;
    for (const auto& [n, s] : std::vector<std::pair<int, int>>{{1, 2}, {0, 1}}) {
      for (const std::string& sent : SentTo(n, s)) EXPECT_FALSE(sent.starts_with("PC92^GB7CCC^")) << n << " " << sent;
    }
  };

  for (auto& f : rig.fronts) f->records.clear();
  User(2, 5, "DL1XYZ");
  rig.Run(milliseconds(31000));
  crossedOnce("A");
  EXPECT_EQ(seenAtA(), 1);

  // A and B relink: B names C to A at once, and C's user by C's own record as it came (a
  // DXSpider files the entries of a record under its origin), which A takes although it
  // took it before: A forgot C with the link, and this link came up after.
  rig.joins.pop_back();
  rig.front(1).Send("AA17^GB7AAA^1^2001");
  rig.front(0).Send("AA17^GB7BBB^1^1001");
  rig.Run(milliseconds(300));
  for (auto& f : rig.fronts) f->records.clear();
  Link(0, 1, 1, 1);
  ASSERT_EQ(Row(0, 1).StreamState, 117);
  ASSERT_EQ(Row(1, 1).StreamState, 117);
  const std::vector<std::string> toA = SentTo(1, 1);
  EXPECT_EQ(CountOf(toA, "PC92^GB7BBB^<t>^A^^5GB7CCC^H99^"), 1);
  EXPECT_EQ(CountOf(toA, "PC92^GB7CCC^<t>^A^^1DL1XYZ^H98^"), 1);
  EXPECT_EQ(seenAtA(), 1);

  for (auto& f : rig.fronts) f->records.clear();
  rig.front(2).Send("AA17^DL1XYZ^5^" + std::to_string(5000 + 200 + 5));
  rig.Run(milliseconds(31000));
  crossedOnce("D");
  EXPECT_EQ(seenAtA(), 0);
}

}  // namespace
}  // namespace qz::nodes::test

namespace qz::nodes::test {
namespace {

// B, with a user logged in, links to A and to C in the same second: every link end hears
// each origin's records in the order of their stamps, and both A and C file B's user.
TEST_F(ThreeNodes, TwoLinksUpInTheSameSecondKeepEachOriginsStampsInOrder) {
  User(1, 5, "F5ABC");
  rig.Connect(1, 2, 2002, 0);
  rig.Connect(2, 1, 3001, 1);
  rig.Connect(0, 1, 1001, 0);
  rig.Connect(1, 1, 2001, 1);
  rig.Run(milliseconds(500));
  for (auto& f : rig.fronts) f->Take();
  for (auto& f : rig.fronts) f->records.clear();
  rig.joins.push_back({1, 2, 2, 1});
  rig.joins.push_back({0, 1, 1, 1});
  rig.LogIn(2, 1, "GB7BBB");
  rig.LogIn(1, 2, "GB7CCC");
  rig.LogIn(1, 1, "GB7AAA");
  rig.LogIn(0, 1, "GB7BBB");
  rig.Run(milliseconds(3000));
  for (const auto& [n, s] : std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {1, 2}, {2, 1}}) {
    ASSERT_EQ(Row(n, s).StreamState, 117) << n << " " << s;
    EXPECT_EQ(StampOutOfOrder(SentTo(n, s)), "") << n << " " << s;
  }
  for (int n : {0, 2}) {
    const std::vector<std::string> named = qz::test::NetworkUsers(rig.node(n).nodes);
    EXPECT_TRUE(std::binary_search(named.begin(), named.end(), std::string("F5ABC GB7BBB"))) << n;
  }
}

// A DXSpider linked at A names its user in its C record, which B and C pass on. When B loses
// A, C hears B's D record for A: the DXSpider and its user, reached only through A, go with
// A at C as they do at B, and talk for that user no longer goes towards B.
TEST_F(ThreeNodes, TheUsersBehindANodeThatGoesGoWithItTwoHopsAway) {
  Link(1, 2, 2, 1);
  Link(0, 1, 1, 1);
  Node& a = rig.node(0);
  Node& b = rig.node(1);
  Node& c = rig.node(2);
  LinkedNode(a, 9, "GB7DXS", 118, 1009);
  const std::string stamp = std::to_string(static_cast<int>(a.utc.Tsm()));
  rig.front(0).Lines(9, "PC92^GB7DXS^" + stamp + "^C^5GB7DXS:5457^1G4DXU^5GB7AAA^H99^\r\n");
  rig.Run(milliseconds(500));
  ASSERT_EQ(LinkTowards(c, "GB7DXS"), "GB7BBB");
  ASSERT_EQ(StreamTowardsUser(c, "G4DXU", true), 1);

  rig.joins.pop_back();  // the A - B link
  rig.front(1).Send("AA17^GB7AAA^1^2001");
  rig.Run(milliseconds(500));
  for (Node* at : {&b, &c}) {
    EXPECT_EQ(LinkTowards(*at, "GB7DXS"), "");
    EXPECT_EQ(LinkTowards(*at, "GB7AAA"), "");
    EXPECT_EQ(StreamTowardsUser(*at, "G4DXU", true), -1);
    EXPECT_FALSE(Mentions(at->nodes.FullUserList, "G4DXU"));
  }
}

}  // namespace
}  // namespace qz::nodes::test

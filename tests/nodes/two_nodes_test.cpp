// Two nodes of this kind in one process on virtual time, node 0 (GB7AAA) dialling node 1
// (GB7BBB), each naming the other "QZC" in its node table: the sentences of the set-up, the
// link's bits and states, and the ping cycle.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/files.h"
#include "node_link_harness.h"

namespace qz::nodes::test {
namespace {

// PC92 time stamps depend on the second; the tests compare the rest.
std::string NoStamp(const std::string& sentence) {
  static const std::regex stamp(R"(^(PC92\^[^^]*\^)[0-9.]+\^)");
  return std::regex_replace(sentence, stamp, "$1<t>^");
}

std::vector<std::string> NoStamps(const std::vector<std::string>& sentences) {
  std::vector<std::string> out;
  for (const std::string& s : sentences) {
    if (!s.empty()) out.push_back(NoStamp(s));
  }
  return out;
}

struct TwoNodes : ::testing::Test {
  NodeLinkRig rig{2};

  TwoNodes() {
    rig.node(0).settings.ClusterCall = "GB7AAA";
    rig.node(1).settings.ClusterCall = "GB7BBB";
    NodeTableEntry(rig.node(0), "GB7BBB", "QZC");
    NodeTableEntry(rig.node(1), "GB7AAA", "QZC");
    // Node 1 takes GB7AAA's link from the address it knows for it.
    OutgoingEntry(rig.node(1), "GB7AAA", "127.0.0.1");
    rig.Streams(0, 10);
    rig.Streams(1, 10);
  }

  link::Stream& Row(int node, int stream) { return rig.node(node).link.Row(stream); }

  void LinkUp() { rig.LinkFirstTwo("GB7AAA", "GB7BBB"); }
};

TEST_F(TwoNodes, TheLinkIsSetUpWithAPingAndBothEndsBecomePc9xLinks) {
  LinkUp();
  // At log-in: state 17 from the node table, the own PC18, the first bit and kind.
  for (int n = 0; n < 2; ++n) {
    EXPECT_EQ(Row(n, 1).StreamState, 17) << n;
    EXPECT_EQ(Row(n, 1).LinkKind, 1) << n;
    EXPECT_EQ(Row(n, 1).NodeInitFlags, 0x03) << n;  // own PC18, K record queued
  }
  rig.Run(milliseconds(1000));

  // No echo of the call either node logged the other in with: a node reads every line as a
  // sentence.
  const std::vector<std::string> expected0 = {
      "PC18^QZ Cluster Version: 3397 Build: 0.001^3397^",
      "PC92^GB7AAA^<t>^K^5GB7AAA:3397^1^0^H99^",
      "PC51^GB7BBB^GB7AAA^1^",
      "PC51^GB7BBB^GB7AAA^0^",
      // The K record went at the log-in: the first ping's answer sends no second one.
      "PC18^QZ Cluster Version: 3397 Build: 0.001 pc9x^3397^",
      // The peer's answer is its second PC51: PC22; the peer's PC22 is answered with one
      // and a ping.
      "PC22^",
      "PC22^",
      "PC51^GB7BBB^GB7AAA^1^",
      "PC51^GB7BBB^GB7AAA^0^",
  };
  EXPECT_EQ(NoStamps(rig.sent[0]), expected0);
  EXPECT_EQ(NoStamps(rig.sent[1]), (std::vector<std::string>{
                                       "PC18^QZ Cluster Version: 3397 Build: 0.001^3397^",
                                       "PC92^GB7BBB^<t>^K^5GB7BBB:3397^1^0^H99^",
                                       "PC51^GB7AAA^GB7BBB^1^",
                                       "PC51^GB7AAA^GB7BBB^0^",
                                       "PC18^QZ Cluster Version: 3397 Build: 0.001 pc9x^3397^",
                                       "PC22^",
                                       "PC22^",
                                       "PC51^GB7AAA^GB7BBB^1^",
                                       "PC51^GB7AAA^GB7BBB^0^",
                                   }));
  for (int n = 0; n < 2; ++n) {
    EXPECT_EQ(Row(n, 1).StreamState, 117) << n;
    EXPECT_EQ(Row(n, 1).LinkKind, 3) << n;
    // Every step of the set-up done, a PC9x link, and its peer has sent its K record.
    EXPECT_EQ(Row(n, 1).NodeInitFlags, 0x13FB) << n;
    EXPECT_EQ(Row(n, 1).StreamIdleCount, 0) << n;
    EXPECT_TRUE(rig.node(n).ui.Pc9xEnabled) << n;
  }
  // A ping pass: the ping, answered at once, and the count back to 0.
  rig.sent[0].clear();
  rig.sent[1].clear();
  rig.node(0).nodes.NodePing();
  EXPECT_EQ(Row(0, 1).StreamIdleCount, 1);
  rig.Run(milliseconds(300));
  EXPECT_EQ(rig.sent[0], (std::vector<std::string>{"PC51^GB7BBB^GB7AAA^1^"}));
  EXPECT_EQ(rig.sent[1], (std::vector<std::string>{"PC51^GB7AAA^GB7BBB^0^"}));
  EXPECT_EQ(Row(0, 1).StreamIdleCount, 0);
}

TEST_F(TwoNodes, APingPassPingsThreeTimesInFourWhenNoAnswerComes) {
  LinkUp();
  rig.Run(milliseconds(1000));
  rig.joins.clear();  // the peer goes quiet
  link::Stream& row = Row(0, 1);
  std::vector<int> counts;
  std::vector<bool> pinged;
  for (int pass = 0; pass < 8; ++pass) {
    rig.front(0).records.clear();
    rig.node(0).nodes.NodePing();
    rig.Run(milliseconds(100));
    pinged.push_back(!rig.front(0).records.empty());
    counts.push_back(row.StreamIdleCount);
  }
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 0, 1, 2, 3, 0}));
  EXPECT_EQ(pinged, (std::vector<bool>{true, true, true, false, true, true, true, false}));
  EXPECT_EQ(row.StreamState, 117);  // never dropped for silence
}

TEST(NodePingCycle, StateTwentyNinePingsTenTimesInElevenAndRbnGoesWhenSilent) {
  NodeLinkRig rig(1);
  Node& node = rig.node(0);
  node.settings.ClusterCall = "GB7AAA";
  rig.Streams(0, 6);
  link::Link& link = node.link;
  auto set = [&](int s, const char* call, int state) {
    link.Row(s).Callsign = call;
    link.Row(s).StreamState = state;
    link.Row(s).ConnId = s;
  };
  set(1, "AR7ARC", 29);
  set(2, "SK1MMR", 80);
  set(3, "RBN", 81);
  int quiet = 0;
  for (int pass = 1; pass <= 22; ++pass) {
    const int before = link.Row(1).StreamIdleCount;
    node.nodes.NodePing();
    if (link.Row(1).StreamIdleCount == 0 && before == 10) ++quiet;
  }
  EXPECT_EQ(quiet, 2);

  // A skimmer and an RBN feed: a blank keep-alive, then at a count of 2 the skimmer only
  // has its count cleared and the RBN stream is dropped.
  link.Row(2).StreamIdleCount = 2;
  link.Row(3).StreamIdleCount = 2;
  rig.front(0).records.clear();
  node.nodes.NodePing();
  EXPECT_EQ(link.Row(2).StreamIdleCount, 0);
  EXPECT_EQ(link.Row(2).StreamState, 80);
  EXPECT_EQ(link.Row(3).StreamState, 0);
  EXPECT_TRUE(node.feeds.RbnUp);  // it was seen on this pass
  rig.loop.advance(milliseconds(30));
  rig.Settle();
  bool dropped = false;
  for (const Fields& f : rig.front(0).Take()) dropped = dropped || (f[0] == "8" && f[1] == "3");
  EXPECT_TRUE(dropped);
  node.nodes.NodePing();
  EXPECT_FALSE(node.feeds.RbnUp);
}

TEST_F(TwoNodes, ASpotPostedAtOneNodeReachesAUserOfTheOther) {
  for (int n = 0; n < 2; ++n) {
    Node& node = rig.node(n);
    ASSERT_TRUE(qz::test::PutShippedCountryFile(node.home));
    node.geo.cty.ReadWT_Mod();
    node.utc.CheckTodaysDate();
  }
  LinkUp();
  rig.Run(milliseconds(1000));
  ASSERT_EQ(Row(1, 1).StreamState, 117);
  // A user on node 1.
  rig.Connect(1, 2, 2002, 1, "10.0.0.9");
  rig.LogIn(1, 2, "G4ABC");
  rig.Run(milliseconds(1000));
  ASSERT_EQ(Row(1, 2).StreamState, 7);
  rig.front(1).records.clear();
  // A spot from a third node reaches node 0 over another link.
  link::Stream& other = Row(0, 3);
  other.Callsign = "GB7CCC";
  other.StreamState = 117;
  other.LinkKind = 3;
  rig.front(0).Lines(3, "PC61^14025.0^K1ABQ^14-Dec-2026^0440Z^testing cw^G0USR^GB7CCC^192.0.2.7^H30^~\r\n");
  rig.Run(milliseconds(200));
  bool seen = false;
  for (const Fields& f : rig.front(1).records) {
    if (f[0] == "0" && f[1] == "2" && f[2].starts_with("DX de G0USR:")) seen = true;
  }
  EXPECT_TRUE(seen);
  EXPECT_NE(std::find(rig.sent[0].begin(), rig.sent[0].end(),
                      "PC61^14025.0^K1ABQ^14-Dec-2026^0440Z^testing cw^G0USR^GB7CCC^192.0.2.7^H29^~"),
            rig.sent[0].end());
}

}  // namespace
}  // namespace qz::nodes::test

namespace qz::nodes::test {
namespace {

// The front end keeps its connections while node 1 restarts; the new node process takes the
// link back from the front end's "AA38" and the link carries traffic again.
TEST_F(TwoNodes, ALinkTakenBackAfterARestartIsALinkAgain) {
  LinkUp();
  rig.Run(milliseconds(1000));
  ASSERT_EQ(Row(1, 1).StreamState, 117);

  FakeFrontEnd& front = rig.front(1);
  Node& restarted = rig.Restart(1, [](Node& n) {
    n.settings.ClusterCall = "GB7BBB";
    NodeTableEntry(n, "GB7AAA", "QZC");
    OutgoingEntry(n, "GB7AAA", "127.0.0.1");
  });

  front.Send("AA01^1^10");
  front.Send("AA38^GB7AAA^1^2^127.0.0.1^cyan^14-Dec-2026 0440Z^1^2001");
  // The node kept the link on disk: it is established again at once, as it was.
  link::Stream& row = restarted.link.Row(1);
  EXPECT_EQ(row.LinkKind, 3);
  EXPECT_EQ(row.StreamState, 117);
  rig.Run(milliseconds(1000));
  EXPECT_EQ(row.StreamState, 117);
  bool five = false;
  for (const Fields& f : front.records) five = five || (f[0] == "5" && f[1] == "1" && f[2] == "GB7AAA");
  EXPECT_TRUE(five);
}

// A node's call from an address nobody tied to it gets no link, and is no user either; it is
// told so and closed, so that the node which dialled learns of it at once.
TEST_F(TwoNodes, ANodeCallFromAnUnlistedAddressIsRefused) {
  rig.Connect(1, 2, 2002, 1, "203.0.113.9");
  rig.Run(milliseconds(500));
  rig.LogIn(1, 2, "GB7AAA");
  rig.Run(milliseconds(300));
  EXPECT_EQ(Row(1, 2).StreamState, 9);
  EXPECT_EQ(Row(1, 2).NodeInitFlags, 0);
  bool told = false, closedAfter = false;
  for (const Fields& f : rig.front(1).records) {
    if (f[0] == "7" && f[1] == "2" && f[2].find("is a node call") != std::string::npos) told = true;
    if (f[0] == "8" && f[1] == "2") closedAfter = told && f.size() > 3 && f[3] == "2002";
    EXPECT_NE(f[0], "5");
  }
  EXPECT_TRUE(told);
  EXPECT_TRUE(closedAfter);
  // Typing sentences later makes it no link either.
  EXPECT_EQ(qz::test::Slurp(rig.node(1).home / "data/debug/error-14-Dec-2026.log").find("GB7AAA on stream 2 refused") !=
                std::string::npos,
            true);
}

}  // namespace
}  // namespace qz::nodes::test

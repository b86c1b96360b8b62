// A DXSpider link whose node is killed in the set-up and started again under its front end,
// which holds the connection and replays what the peer sent meanwhile. A DXSpider starts its
// set-up over, in the old style, on a second PC20 or PC22: whatever the moment of the kill,
// the connection carries one of each that is due, and the restarted node finishes the
// exchange from the peer's answer, held or still to come.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "nodes/node_init_flags.h"
#include "nodes/node_link_harness.h"
#include "nodes/remote_users.h"
#include "support/files.h"

namespace qz::nodes::test {
namespace {

void PrepareNode(Node& node) {
  node.settings.ClusterCall = "GB7QZA";
  NodeTableEntry(node, "GB7DXS", "DXS");
  NodeTableEntry(node, "GB7QZB", "QZC");
  OutgoingEntry(node, "GB7DXS", "127.0.0.1");
  OutgoingEntry(node, "GB7QZB", "127.0.0.1");
  std::filesystem::create_directories(node.home / "data/pc9x");
}

// A front end's report of a connection it holds (port index 0: dialled from here).
std::string Report(const std::string& call, int stream, int connId, int portIndex) {
  return "AA38^" + call + "^" + std::to_string(stream) + "^2^127.0.0.1^cyan^14-Dec-2026 0440Z^" +
         std::to_string(portIndex) + "^" + std::to_string(connId);
}

const std::string kSpiderPc18 = "PC18^DXSpider Version: 1.57 Build: 441 pc9x^5457^\r\n";
const std::string kOldStyleAnswer = "PC19^1^GB7DXS^0^5457^H25^\r\nPC16^GB7DXS^G0DXS - 1^H25^\r\nPC20^\r\n";
const std::string kPc92Answer =
    "PC92^GB7DXS^16800^A^^5GB7QZA:127.0.0.1^H99^\r\nPC92^GB7DXS^16800.01^K^5GB7DXS:5457:441^1^1^H99^\r\n";
const std::string kPingAnswer = "PC51^GB7QZA^GB7DXS^0^\r\n";
std::string PingSentenceTo(const std::string& peer) { return "PC51^" + peer + "^GB7QZA^1^"; }

// GB7DXS's connection on stream 1 of node 0, logged in with the node's front end.
void SpiderLogsIn(NodeLinkRig& rig, int portIndex) {
  rig.Streams(0, 10);
  rig.Connect(0, 1, 2001, portIndex);
  rig.Run(milliseconds(500));
  rig.LogIn(0, 1, "GB7DXS");
  rig.Run(milliseconds(500));
}

struct KillCase {
  const char* name;
  int portIndex;                      // 0: dialled from here
  std::string peerSaid;               // after its log-in
  int runMs;                          // how long the node ran after it before the kill
  std::string held;                   // what the front end kept of the peer meanwhile
  std::string later;                  // what the peer sends after the restart
  int pc20s, pc22s, ks;               // what the connection carried of ours, in all
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

struct ASpiderSetUpKilled : ::testing::TestWithParam<KillCase> {
  NodeLinkRig rig{1};
  ASpiderSetUpKilled() { PrepareNode(rig.node(0)); }
};

TEST_P(ASpiderSetUpKilled, CarriesEachOfOurSentencesOnceAndSettles) {
  const KillCase& c = GetParam();
  SpiderLogsIn(rig, c.portIndex);
  rig.front(0).Lines(1, c.peerSaid);
  rig.Run(milliseconds(c.runMs));
  rig.Settle();
  rig.front(0).Take();
  std::vector<std::string> sent = SentOn(rig.front(0), 1);

  Node& node = rig.Restart(0, PrepareNode);
  rig.front(0).records.clear();
  rig.Streams(0, 10);
  rig.front(0).Send(Report("GB7DXS", 1, 2001, c.portIndex));
  if (!c.held.empty()) rig.front(0).Lines(1, c.held);
  rig.Run(milliseconds(1000));
  if (!c.later.empty()) rig.front(0).Lines(1, c.later);
  rig.Run(milliseconds(500));
  rig.front(0).Lines(1, kPingAnswer);
  rig.Run(milliseconds(1000));
  const std::vector<std::string> after = SentOn(rig.front(0), 1);
  sent.insert(sent.end(), after.begin(), after.end());

  const auto count = [&](const std::string& head, const std::string& within = "") {
    return std::count_if(sent.begin(), sent.end(), [&](const std::string& s) {
      return s.starts_with(head) && s.find(within) != std::string::npos;
    });
  };
  const std::string all = ::testing::PrintToString(sent);
  EXPECT_EQ(count("PC18^"), c.portIndex == 0 ? 0 : 1) << all;
  EXPECT_EQ(count("PC20^"), c.pc20s) << all;
  EXPECT_EQ(count("PC22^"), c.pc22s) << all;
  EXPECT_EQ(count("PC92^GB7QZA^", "^K^"), c.ks) << all;
  EXPECT_EQ(count("PC19^") + count("PC16^"), 0) << all;
  EXPECT_EQ(node.link.Row(1).LinkKind, 3);
  EXPECT_EQ(node.link.Row(1).StreamState, 118);
  EXPECT_TRUE(ReadsPc9x(node.link.Row(1))) << node.link.Row(1).NodeInitFlags;
  // The users its opening PC16 named before the kill are stated on its behalf still, as in
  // this node's picture after a heal: the peer names them itself only hours later.
  const std::vector<std::string> picture = node.nodes.OwnPicture();
  const bool stated = std::any_of(picture.begin(), picture.end(),
                                  [](const std::string& line) { return line.find("^A^5GB7DXS^1G0DXS^") != std::string::npos; });
  EXPECT_EQ(stated, c.peerSaid.find("PC16^") != std::string::npos) << ::testing::PrintToString(picture);
}

const std::string kPc92AnswerAndPc22 = kPc92Answer + "PC22^\r\n";

// Each kill point: before our PC20 (or PC22) left the process, and after it, with the peer's
// answer held by the front end or still to come. The K record goes again only where the kill
// may have caught it in the queue behind the log-in's.
const KillCase kKillCases[] = {
    {"DialledBeforeOurPc20Left", 0, kSpiderPc18, 0, "", kPc92AnswerAndPc22, 1, 0, 1},
    {"DialledAfterOurPc20WithItsAnswerHeld", 0, kSpiderPc18, 300, kPc92AnswerAndPc22, "", 1, 0, 1},
    {"DialledAfterOurPc20NothingHeld", 0, kSpiderPc18, 300, "", kPc92AnswerAndPc22, 1, 0, 1},
    // Its answer reached the process that died, which took none of it in: the PC18 that
    // asked for the PC92 form tells what the peer speaks.
    {"DialledAfterOurPc20ItsAnswerGoneWithTheProcess", 0, kSpiderPc18, 300, "", "", 1, 0, 1},
    {"DialledInBeforeOurPc20Left", 1, kOldStyleAnswer, 0, "", kPc92AnswerAndPc22, 1, 0, 2},
    {"DialledInAfterOurPc20WithItsAnswerHeld", 1, kOldStyleAnswer, 300, kPc92AnswerAndPc22, "", 1, 0, 1},
    {"DialledInAfterOurPc20NothingHeld", 1, kOldStyleAnswer, 300, "", kPc92AnswerAndPc22, 1, 0, 1},
    // The peer's PC22 reached the process that died, after its PC92 records: it comes no
    // more, and the ping answer ends the exchange.
    {"DialledInAfterOurPc20ItsPc22TakenBeforeTheKill", 1, kOldStyleAnswer + kPc92Answer, 300, "", "", 1, 0, 1},
    {"DialledInInPc92BeforeOurPc22Left", 1, kPc92Answer + "PC20^\r\n", 0, "", "", 0, 1, 2},
    {"DialledInInPc92AfterOurPc22Left", 1, kPc92Answer + "PC20^\r\n", 300, "", "", 0, 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Kills, ASpiderSetUpKilled, ::testing::ValuesIn(kKillCases),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

// A DXSpider this node dialled sends its PC18 once, right after the log-in, and then waits
// for the configuration and PC20 for good. The node is killed a moment after the PC18
// reached it (or before it read it at all): whatever had left of its answer, the connection
// carries one PC20 in all, and the link settles as a PC92 link.
struct DialledKill {
  const char* name;
  int afterMs;  // -1: the process that died never read the PC18
  bool held;    // the front end held the PC18 for the restarted node
};

void PrintTo(const DialledKill& c, std::ostream* os) { *os << c.name; }

struct ADialledSpiderKilledAfterItsPc18 : ::testing::TestWithParam<DialledKill> {
  NodeLinkRig rig{1};
  ADialledSpiderKilledAfterItsPc18() { PrepareNode(rig.node(0)); }
};

TEST_P(ADialledSpiderKilledAfterItsPc18, IsAnsweredOnceWhateverHadLeft) {
  const DialledKill& c = GetParam();
  SpiderLogsIn(rig, 0);
  if (c.afterMs >= 0) {
    rig.front(0).Lines(1, kSpiderPc18);
    rig.loop.advance(milliseconds(c.afterMs));
  }
  rig.Settle();
  rig.front(0).Take();
  std::vector<std::string> sent = SentOn(rig.front(0), 1);

  Node& node = rig.Restart(0, PrepareNode);
  rig.front(0).records.clear();
  rig.Streams(0, 10);
  rig.front(0).Send(Report("GB7DXS", 1, 2001, 0));
  if (c.held) rig.front(0).Lines(1, kSpiderPc18);
  // The peer answers our PC20 at once, whichever process it came from, pings once it has
  // answered, and answers our pings.
  const std::string itsAnswer = kPc92AnswerAndPc22 + "PC51^GB7QZA^GB7DXS^1^\r\n";
  bool answered = std::count(sent.begin(), sent.end(), "PC20^") > 0;
  if (answered) rig.front(0).Lines(1, itsAnswer);
  std::size_t pingsAnswered = 0;
  for (int step = 0; step < 60; ++step) {
    rig.Run(milliseconds(50));
    rig.front(0).Take();
    const std::vector<std::string> after = SentOn(rig.front(0), 1);
    if (!answered && std::count(after.begin(), after.end(), "PC20^") > 0) {
      answered = true;
      rig.front(0).Lines(1, itsAnswer);
    }
    const auto pings = static_cast<std::size_t>(std::count(after.begin(), after.end(), PingSentenceTo("GB7DXS")));
    if (answered && pings > pingsAnswered) {
      pingsAnswered = pings;
      rig.front(0).Lines(1, kPingAnswer);
    }
  }
  rig.front(0).Take();
  const std::vector<std::string> after = SentOn(rig.front(0), 1);
  sent.insert(sent.end(), after.begin(), after.end());
  const std::string all = ::testing::PrintToString(sent);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "PC20^"), 1) << all;
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "PC22^"), 0) << all;
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& s) { return s.starts_with("PC18^"); }), 0)
      << all;
  const auto pc20 = std::find(sent.begin(), sent.end(), "PC20^");
  EXPECT_TRUE(std::any_of(sent.begin(), pc20, [](const std::string& s) {
    return s.starts_with("PC92^GB7QZA^") && s.find("^K^") != std::string::npos;
  })) << "the configuration goes before the PC20: " << all;
  EXPECT_EQ(node.link.Row(1).LinkKind, 3);
  EXPECT_EQ(node.link.Row(1).StreamState, 118);
  EXPECT_TRUE(ReadsPc9x(node.link.Row(1))) << node.link.Row(1).NodeInitFlags;
}

const DialledKill kDialledKills[] = {
    {"BeforeItCame", -1, true}, {"BeforeItWasRead", -1, false}, {"After0ms", 0, false},
    {"After20ms", 20, false},   {"After40ms", 40, false},       {"After60ms", 60, false},
    {"After100ms", 100, false}, {"After150ms", 150, false},     {"After200ms", 200, false},
};

INSTANTIATE_TEST_SUITE_P(Kills, ADialledSpiderKilledAfterItsPc18, ::testing::ValuesIn(kDialledKills),
                         [](const ::testing::TestParamInfo<DialledKill>& info) { return std::string(info.param.name); });

// Restarted in the set-up of a DXSpider link, while the front end holds it and the node's
// users: the K record the set-up sends counts the users and links the front end reports with
// it (this node among the nodes), not the none known when the set-up was queued.
TEST(ARestartedNode, CountsInItsKRecordWhatTheFrontEndReportsWithTheLink) {
  NodeLinkRig rig{1};
  PrepareNode(rig.node(0));
  SpiderLogsIn(rig, 0);
  rig.front(0).Lines(1, kSpiderPc18);

  // A settled link of this node's kind stood beside it.
  rig.Restart(0, [](Node& node) {
    PrepareNode(node);
    const std::filesystem::path links = node.nodes.LinksKept.Path();
    qz::test::Put(links, qz::test::Slurp(links) + "\r\nGB7QZB 2005 117 " + std::to_string(0x13FB) + "\r\n");
  });
  rig.front(0).records.clear();
  rig.Streams(0, 10);
  rig.front(0).Send(Report("GB7DXS", 1, 2001, 0));
  rig.front(0).Send(Report("GB7QZB", 5, 2005, 1));
  for (int s = 2; s <= 4; ++s) {
    rig.front(0).Send("AA38^G4AA" + std::string(1, static_cast<char>('A' + s)) + "^" + std::to_string(s) +
                      "^2^10.0.0.9^yellow^14-Dec-2026 0440Z^1^" + std::to_string(3000 + s));
  }
  rig.Run(milliseconds(1000));
  std::vector<std::string> ks;
  for (const std::string& s : SentOn(rig.front(0), 1)) {
    if (s.starts_with("PC92^GB7QZA^") && s.find("^K^") != std::string::npos) ks.push_back(s.substr(s.find("^K^")));
  }
  EXPECT_EQ(ks, std::vector<std::string>{"^K^5GB7QZA:" + std::string(app::VersionNumber) + "^2^3^H99^"});
}

// An old-style DXSpider names in its PC16 the nodes it knows, which the node takes as linked
// to it on that connection's word. The connection ends while the DXSpider is still reached
// over another link, and comes back under the same call in PC92: the word went with the
// connection, and a node the DXSpider no longer names is not kept by it.
TEST(WhatAnOldStyleConnectionTold, GoesWithTheConnection) {
  NodeLinkRig rig{1};
  Node& node = rig.node(0);
  PrepareNode(node);
  rig.Streams(0, 10);
  link::Stream& spider = LinkedNode(node, 1, "GB7DXS", 28, 2001);
  spider.NodeInitFlags = kOldStyleLink | kPc22Sent | kPc20Sent | kOwnPc18Sent | kAnnouncedOldStyle;
  LinkedNode(node, 2, "GB7QZB", 117, 2002);
  rig.front(0).Lines(2, "PC92^GB7QZB^16790^A^^5GB7DXS^H99^\r\n");
  rig.front(0).Lines(1, "PC16^GB7NNN^G0NNN - 1^H25^\r\n");
  rig.Run(milliseconds(500));
  ASSERT_EQ(LinkTowards(node, "GB7NNN"), "GB7DXS");
  const auto userKept = [&] {
    node.nodes.MergeUserChanges();
    const auto& users = node.nodes.FullUserList;
    return std::find(users.begin(), users.end(), "G0NNN GB7NNN") != users.end();
  };
  ASSERT_TRUE(userKept());

  rig.front(0).Send("AA17^GB7DXS^1^2001");
  rig.Run(milliseconds(500));
  EXPECT_EQ(LinkTowards(node, "GB7DXS"), "GB7QZB");
  EXPECT_EQ(LinkTowards(node, "GB7NNN"), "");
  EXPECT_FALSE(userKept());

  LinkedNode(node, 3, "GB7DXS", 118, 2003);
  rig.front(0).Lines(3, "PC92^GB7DXS^16830^K^5GB7DXS:5457:441^1^1^H99^\r\n");
  rig.Run(milliseconds(500));
  EXPECT_EQ(LinkTowards(node, "GB7NNN"), "");
  EXPECT_FALSE(userKept());
}

}  // namespace
}  // namespace qz::nodes::test

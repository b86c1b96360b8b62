// One node with two PC9x links (GB7BBB on stream 1, GB7CCC on stream 2) and a fake front end:
// the fan-out's two send modes and its repeat test, what bad input from a peer comes to, the
// log-in batches and link loss.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "node_link_harness.h"
#include "nodes/remote_users.h"
#include "nodes/node_init_flags.h"
#include "support/files.h"

namespace qz::nodes::test {
namespace {

// A line that one stream sends, and what each stream then gets ("<stream>:<sentence>").
struct StreamLineCase {
  const char* what;
  int stream;
  std::string line;
  std::vector<std::string> delivered;
};

struct Pc9xLinks : ::testing::Test {
  NodeLinkRig rig{1};
  Node& node = rig.node(0);
  Nodes& nodes = node.nodes;

  Pc9xLinks() {
    node.settings.ClusterCall = "GB7AAA";
    rig.Streams(0, 10);
    Link(1, "GB7BBB");
    Link(2, "GB7CCC");
    rig.Settle();
    rig.front(0).Take();
    rig.front(0).records.clear();
  }

  void Link(int s, const std::string& call) {
    LinkedNode(node, s, call, 117, 100 + s);
  }

  // The records written since the last call.
  std::vector<Fields> Written() {
    rig.Settle();
    std::vector<Fields> fresh = rig.front(0).Take();
    rig.front(0).records.clear();
    return fresh;
  }

  // The sentences each stream got, as "<stream>:<text without CRLF>", broadcast pairs
  // resolved.
  std::vector<std::string> Delivered() {
    std::vector<std::string> out;
    std::string text;
    for (const Fields& f : Written()) {
      auto strip = [](std::string s) {
        while (s.ends_with("\r\n")) s.resize(s.size() - 2);
        return s;
      };
      if (f[0] == "0") out.push_back(f[1] + ":" + strip(f[2]));
      if (f[0] == "-1") text = f[2];
      if (f[0] == "-2") {
        for (std::size_t from = 0; from < f[2].size();) {
          const std::size_t a = f[2].find('\x05', from);
          const std::size_t b = f[2].find('\x05', a + 1);
          out.push_back(f[2].substr(from, a - from) + ":" + strip(text));
          from = b + 1;
        }
      }
    }
    return out;
  }

  std::string ErrorLog() { return qz::test::Slurp(node.home / "data/debug/error-14-Dec-2026.log"); }

  // GB7OLD, a node of the old style, on stream 3 with its user K3OLD; K2CCC named at GB7CCC.
  void StationsBehindTheLinks() {
    Link(3, "GB7OLD");
    node.link.Row(3).StreamState = 28;
    node.link.Row(3).NodeInitFlags = kOldStyleLink;
    node.link.ConnectedNodeList = {"GB7BBB GB7BBB 1", "GB7CCC GB7CCC 2", "GB7OLD GB7OLD 3"};
    node.link.ConnectedNodeListSorted = false;
    nodes.RefreshRemoteCallList();
    Line(2, "PC92^GB7CCC^1001^A^^1K2CCC^H99^");
    Line(3, "PC16^GB7OLD^K3OLD - 1^H99^");
    Delivered();
  }

  // A chain behind GB7BBB: GB7RA two links away, GB7RB three, ..., GB7RJ eleven.
  void AChainBehindTheFirstLink() {
    Line(1, "PC92^GB7BBB^900^A^^5GB7RA^H99^");
    for (char k = 'A'; k < 'J'; ++k) {
      Line(1, std::string("PC92^GB7R") + k + "^900^A^^5GB7R" + static_cast<char>(k + 1) + "^H" +
                  std::to_string(98 - (k - 'A')) + "^");
    }
    Delivered();
  }

  // The country file read and the announcement store made, as the start does: an
  // announcement's sender is looked up before it is taken. False without the file.
  bool ReadyForAnnouncements() {
    if (!qz::test::PutShippedCountryFile(node.home)) return false;
    node.geo.cty.ReadWT_Mod();
    node.utc.CheckTodaysDate();
    node.bulletins.DimSpotAndAnnStores(50, 200);
    return true;
  }

  // The records of that node that a new PC9x link (GB7NEW on stream 4) is told once its
  // first ping is answered: the node's own, as they came here.
  std::vector<std::string> ToldToANewLink(const std::string& call) {
    link::Stream& fresh = node.link.Row(4);
    fresh.Callsign = "GB7NEW";
    fresh.StreamState = 27;
    fresh.LinkKind = 3;
    fresh.ConnId = 104;
    node.link.CurrentStream = 4;
    nodes.MarkStreamPinged();
    for (int i = 0; i < 40; ++i) rig.loop.advance(milliseconds(50));
    std::vector<std::string> told;
    for (const std::string& line : Delivered()) {
      if (line.starts_with("4:PC92^" + call + "^")) told.push_back(line.substr(2));
    }
    return told;
  }

  void Line(int stream, const std::string& text) { rig.front(0).Lines(stream, text + "\r\n"); }
};

TEST_F(Pc9xLinks, TheFirstSentenceGoesPerStreamThenBroadcastWithTheRepeatTest) {
  node.link.FrontEndVersion = "3.19";
  node.link.CurrentStream = 1;
  const std::string first = "PC93^GB7DDD^100^*^G4ABC^*^one^H98^\r\n";
  const std::string second = "PC93^GB7DDD^101^*^G4ABC^*^two^H98^\r\n";
  nodes.OutputToMostNodes(first, true, "");
  std::vector<Fields> w = Written();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0], (Fields{"0", "2", first, "102"}));
  nodes.OutputToMostNodes(second, true, "");
  w = Written();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0], (Fields{"-1", "1", second, "1"}));
  EXPECT_EQ(w[1], (Fields{"-2", "1", "2\x05" "102\x05", "1"}));
  // The same node and stamp again: sent no second time, and logged.
  nodes.OutputToMostNodes(second, true, "");
  EXPECT_TRUE(Written().empty());
  EXPECT_EQ(nodes.DupeRepeatCount, 1);
  EXPECT_NE(ErrorLog().find("IsNotDupe"), std::string::npos);
  // A stamp past ".99" is another than the tenth it would be as a decimal.
  const std::string tenth = "PC93^GB7DDD^101.1^*^G4ABC^*^three^H98^\r\n";
  const std::string hundredth = "PC93^GB7DDD^101.100^*^G4ABC^*^four^H98^\r\n";
  nodes.OutputToMostNodes(tenth, true, "");
  nodes.OutputToMostNodes(hundredth, true, "");
  w = Written();
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[2], (Fields{"-1", "1", hundredth, "1"}));
  EXPECT_EQ(nodes.DupeRepeatCount, 1);
  // A sentence of the node that a link belongs to never goes back to that link.
  node.link.CurrentStream = 0;
  nodes.OutputToMostNodes("PC92^GB7CCC^200^K^5GB7CCC:3397^1^0^H98^\r\n", true, "");
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"1:PC92^GB7CCC^200^K^5GB7CCC:3397^1^0^H98^"}));
}

// One record per stream, and a sentence handed over again goes no second time on that road
// either, nor when another copy of it comes later with another hop count.
TEST_F(Pc9xLinks, AnOlderFrontEndGetsOneRecordPerStreamAlways) {
  node.link.FrontEndVersion = "3.18";
  node.link.CurrentStream = 1;
  const std::string s = "PC93^GB7DDD^100^*^G4ABC^*^one^H98^\r\n";
  nodes.OutputToMostNodes(s, true, "");
  nodes.OutputToMostNodes(s, true, "");
  nodes.OutputToMostNodes("PC93^GB7DDD^101^*^G4ABC^*^two^H98^\r\n", true, "");
  nodes.OutputToMostNodes("PC93^GB7DDD^100^*^G4ABC^*^one^H95^\r\n", true, "");
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"2:" + s.substr(0, s.size() - 2),
                                                   "2:PC93^GB7DDD^101^*^G4ABC^*^two^H98^"}));
}

TEST_F(Pc9xLinks, OwnRecordsReachEveryLinkAndTwoLinkLossesSendTwoRecords) {
  for (const char* version : {"3.18", "4.00"}) {
    SCOPED_TRACE(version);
    nodes.FrontEndSendMode = 0;
    node.link.FrontEndVersion = version;
    // The sentence split last is a stranger's; the node's own records are keyed on
    // themselves.
    core::SplitToArray("PC93^GB7AAA^5000^*^G4ABC^*^x^H98^", nodes.RxSplit, "^");
    node.link.CurrentStream = 0;
    const std::string second = std::string(version) == "3.18" ? "5000" : "5001";
    nodes.OutputToMostNodesY("PC92^GB7AAA^" + second + "^D^^5GB7XXX^H99^\r\n");
    nodes.OutputToMostNodesY("PC92^GB7AAA^" + second + ".01^D^^5GB7YYY^H99^\r\n");
    nodes.OutputToMostNodesY("PC92^GB7AAA^" + second + ".02^D^^5GB7ZZZ^H99^\r\n");
    const std::vector<std::string> got = Delivered();
    EXPECT_EQ(got.size(), 6u);
    EXPECT_EQ(std::count(got.begin(), got.end(), "1:PC92^GB7AAA^" + second + ".02^D^^5GB7ZZZ^H99^"), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), "2:PC92^GB7AAA^" + second + ".02^D^^5GB7ZZZ^H99^"), 1);
  }
}

// Bad input from the links: each case is answered as the protocol says, leaves at most one
// clear log line, keeps both links, and the time table consistent.
TEST_F(Pc9xLinks, BadInputFromPeers) {
  node.link.FrontEndVersion = "3.18";  // one record per stream: every send is seen
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::string>> lines;  // stream, line
    std::vector<std::string> delivered;
    int chatCount;
    const char* logged;  // a word of the one log line, or empty
  };
  const std::string pc93 = "PC93^GB7DDD^1000^#chat^G4ABC^*^hello^H99^";
  const std::string relayed = "PC93^GB7DDD^1000^#chat^G4ABC^*^hello^H98^";
  const std::vector<Case> cases = {
      {"one PC93 over two links", {{1, pc93}, {2, pc93}}, {"2:" + relayed}, 1, ""},
      {"its own sentence back", {{1, "PC93^GB7AAA^1000^#chat^G4ABC^*^hello^H98^"}}, {}, 0, ""},
      {"a stamp of 86400", {{1, "PC93^GB7DDD^86400^#chat^G4ABC^*^hello^H99^"}}, {}, 0, ""},
      {"a negative stamp", {{1, "PC93^GB7DDD^-1^#chat^G4ABC^*^hello^H99^"}}, {}, 0, ""},
      {"H89", {{1, "PC93^GB7DDD^1000^#chat^G4ABC^*^hello^H89^"}}, {}, 0, ""},
      {"H100", {{1, "PC93^GB7DDD^1000^#chat^G4ABC^*^hello^H100^"}}, {}, 0, "bad hop field"},
      {"H90 is relayed with H89", {{1, "PC93^GB7DDD^1000^#chat^G4ABC^*^hello^H90^"}},
       {"2:PC93^GB7DDD^1000^#chat^G4ABC^*^hello^H89^"}, 1, ""},
      {"a K record over two links",
       {{1, "PC92^GB7DDD^1000^K^5GB7DDD:3397^1^4^H99^"}, {2, "PC92^GB7DDD^1000^K^5GB7DDD:3397^1^4^H99^"}},
       {"2:PC92^GB7DDD^1000^K^5GB7DDD:3397^1^4^H98^"}, 1, ""},
      {"A and D records are relayed, not counted",
       {{1, "PC92^GB7DDD^1000^A^^1G4ABC^H99^"}, {1, "PC92^GB7DDD^1001^D^^1G4ABC^H99^"}},
       {"2:PC92^GB7DDD^1000^A^^1G4ABC^H98^", "2:PC92^GB7DDD^1001^D^^1G4ABC^H98^"}, 0, ""},
      {"relayed text with byte 5", {{1, "PC93^GB7DDD^1000^#chat^G4ABC^*^a\x05z^H99^"}},
       {"2:PC93^GB7DDD^1000^#chat^G4ABC^*^a\x05z^H98^"}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts afresh: nothing taken, nothing passed on.
    nodes.NodeTsmList = {" NodeTsmList"};
    nodes.Passed = {};
    nodes.Pc93ChatCount = 0;
    const std::size_t logBefore = ErrorLog().size();
    for (const auto& [s, text] : c.lines) Line(s, text);
    EXPECT_EQ(Delivered(), c.delivered);
    EXPECT_EQ(nodes.Pc93ChatCount, c.chatCount);
    const std::string log = ErrorLog().substr(logBefore);
    if (*c.logged == 0) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
    EXPECT_EQ(node.link.Row(1).StreamState, 117);
    EXPECT_EQ(node.link.Row(2).StreamState, 117);
    EXPECT_LE(nodes.NodeTsmList.size(), 2u);
  }

  // Floods: a thousand copies of one PC93 and of one K are taken in and relayed once.
  nodes.NodeTsmList = {" NodeTsmList"};
  nodes.Passed = {};
  nodes.Pc93ChatCount = 0;
  std::string flood;
  for (int i = 0; i < 1000; ++i) flood += pc93 + "\r\n" + "PC92^GB7EEE^1000^K^5GB7EEE:3397^1^4^H99^\r\n";
  rig.front(0).Lines(1, flood);
  const std::vector<std::string> got = Delivered();
  EXPECT_EQ(got, (std::vector<std::string>{"2:" + relayed, "2:PC92^GB7EEE^1000^K^5GB7EEE:3397^1^4^H98^"}));
  EXPECT_EQ(nodes.Pc93ChatCount, 2);
  EXPECT_EQ(nodes.NodeTsmList, (core::StringArray{" NodeTsmList", "GB7DDD 1000", "GB7EEE 1000 4 C"}));

  // Bytes that end a front-end record never travel on: the line is dropped with one line.
  const std::size_t logBefore = ErrorLog().size();
  node.link.CurrentStream = 1;
  nodes.ProcessNodeData("PC93^GB7DDD^2000^#chat^G4ABC^*^a\x03z\x04^H99^\r\n");
  EXPECT_TRUE(Delivered().empty());
  const std::string log = ErrorLog().substr(logBefore);
  EXPECT_NE(log.find("control character"), std::string::npos);
  EXPECT_EQ(log.find("a\x03z"), std::string::npos);

  // A PC41 with an invalid call is refused silently; a valid one is stored and not relayed.
  Line(1, "PC41^QZ9XXX^1^Fred^H99^~");
  EXPECT_TRUE(nodes.Pc41Lists[1].size() <= 1);
  Line(1, "PC41^G4ABC-2^1^Fred^H99^~");
  ASSERT_EQ(nodes.Pc41Lists[1].size(), 2u);
  EXPECT_EQ(nodes.Pc41Lists[1][1], "G4ABC Fred");
  EXPECT_EQ(nodes.ProcessPC41("PC41^G4ABC-2^1^Fred^H99^~"), Pc41Result::Unchanged);
  nodes.ResetPc41Lists();  // the Reset button: a known item is stored again
  EXPECT_NE(nodes.ProcessPC41("PC41^G4ABC-2^1^Fred^H99^~"), Pc41Result::Unchanged);
  EXPECT_TRUE(Delivered().empty());
}

// The A, C and D records of other nodes: relayed once, with the hop count lowered, to the
// PC9x links other than the one they came on and their own node's, in both send modes;
// never to a link of the old style; refused by the K records' rules.
TEST_F(Pc9xLinks, OthersACAndDRecordsAreRelayedOnceToTheOtherPc9xLinks) {
  Link(3, "GB7OLD");
  node.link.Row(3).StreamState = 28;
  node.link.Row(3).NodeInitFlags = kOldStyleLink;
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::string>> lines;  // stream, line
    std::vector<std::string> delivered;
  };
  const std::string a = "PC92^GB7DDD^1000^A^^1G4ABC^H99^";
  const std::string c = "PC92^GB7DDD^1000^C^5GB7DDD:5457:441^1G4ABC^1M0XYZ^5GB7EEE^7GB7FFF^H99^";
  const std::vector<Case> cases = {
      {"an A record", {{1, a}}, {"2:PC92^GB7DDD^1000^A^^1G4ABC^H98^"}},
      {"a D record from the other link", {{2, "PC92^GB7DDD^1000^D^^5GB7EEE^H99^"}},
       {"1:PC92^GB7DDD^1000^D^^5GB7EEE^H98^"}},
      {"a C record longer than 60", {{1, c}},
       {"2:PC92^GB7DDD^1000^C^5GB7DDD:5457:441^1G4ABC^1M0XYZ^5GB7EEE^7GB7FFF^H98^"}},
      {"an A record with a parent", {{1, "PC92^GB7DDD^1000^A^7GB7FFF^1W1AW^H99^"}},
       {"2:PC92^GB7DDD^1000^A^7GB7FFF^1W1AW^H98^"}},
      {"one record over two links", {{1, a}, {2, a}}, {"2:PC92^GB7DDD^1000^A^^1G4ABC^H98^"}},
      {"the same record again", {{1, a}, {1, a}}, {"2:PC92^GB7DDD^1000^A^^1G4ABC^H98^"}},
      {"a copy 900 s late", {{1, "PC92^GB7DDD^2000^A^^1G4ABC^H99^"}, {1, "PC92^GB7DDD^1100^D^^1G4ABC^H99^"}},
       {"2:PC92^GB7DDD^2000^A^^1G4ABC^H98^"}},
      {"a stamp of the next day", {{1, "PC92^GB7DDD^2000^A^^1G4ABC^H99^"}, {1, "PC92^GB7DDD^1000^D^^1G4ABC^H99^"}},
       {"2:PC92^GB7DDD^2000^A^^1G4ABC^H98^", "2:PC92^GB7DDD^1000^D^^1G4ABC^H98^"}},
      {"its own record back", {{1, "PC92^GB7AAA^1000^A^^1G4ABC^H98^"}}, {}},
      {"the record of a linked node goes not to its link", {{1, "PC92^GB7CCC^1000^A^^1G4ABC^H98^"}}, {}},
      {"H89", {{1, "PC92^GB7DDD^1000^A^^1G4ABC^H89^"}}, {}},
      {"H90 is relayed with H89", {{1, "PC92^GB7DDD^1000^A^^1G4ABC^H90^"}}, {"2:PC92^GB7DDD^1000^A^^1G4ABC^H89^"}},
      {"a stamp of 86400", {{1, "PC92^GB7DDD^86400^A^^1G4ABC^H99^"}}, {}},
      {"a stamp that is no number", {{1, "PC92^GB7DDD^10x0^A^^1G4ABC^H99^"}}, {}},
      {"a record of another type", {{1, "PC92^GB7DDD^1000^B^^1G4ABC^H99^"}}, {}},
  };
  for (const char* version : {"3.18", "4.00"}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(version) + " " + k.what);
      nodes.FrontEndSendMode = 0;
      node.link.FrontEndVersion = version;
      nodes.PC9xDupe.clear();
      nodes.Passed = {};
      nodes.DupeField1.clear();
      for (const auto& [s, text] : k.lines) Line(s, text);
      EXPECT_EQ(Delivered(), k.delivered);
    }
  }
  // A node stamps its A record just before its K: each keeps to its own stamps, so the K
  // is still taken in, and the A records after it too.
  node.link.FrontEndVersion = "3.18";
  nodes.FrontEndSendMode = 0;
  nodes.PC9xDupe.clear();
  nodes.Passed = {};
  nodes.NodeTsmList = {" NodeTsmList"};
  Line(1, "PC92^GB7DDD^5000^A^^5GB7AAA^H99^");
  Line(1, "PC92^GB7DDD^5000.01^K^5GB7DDD:5457:441^3^1^H99^");
  Line(1, "PC92^GB7DDD^5030^A^^1G4ABC^H99^");
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"2:PC92^GB7DDD^5000^A^^5GB7AAA^H98^",
                                                   "2:PC92^GB7DDD^5000.01^K^5GB7DDD:5457:441^3^1^H98^",
                                                   "2:PC92^GB7DDD^5030^A^^1G4ABC^H98^"}));
  EXPECT_EQ(nodes.NodeTsmList, (core::StringArray{" NodeTsmList", "GB7DDD 5000.01 1 S"}));
  ASSERT_EQ(nodes.PC9xDupe.size(), 2u);
  EXPECT_TRUE(nodes.PC9xDupe[1].starts_with("GB7DDD 5030 ")) << nodes.PC9xDupe[1];

  // A late copy is refused until the node has been silent for the time-out; then its
  // stamps count afresh. Meanwhile this node states its own picture on both PC9x links, as
  // nodes came into reach again over a link after records had cut them off.
  Line(1, "PC92^GB7DDD^6000^A^^1M0XYZ^H99^");
  Line(1, "PC92^GB7DDD^5990^D^^1M0XYZ^H99^");
  rig.clock.Advance(milliseconds(4 * 3600 * 1000));
  Line(1, "PC92^GB7DDD^5990^D^^1M0XYZ^H99^");
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"2:PC92^GB7DDD^6000^A^^1M0XYZ^H98^",
                                                   "2:PC92^GB7DDD^5990^D^^1M0XYZ^H98^",
                                                   "1:PC92^GB7AAA^31200.01^A^^5GB7BBB^5GB7CCC^7GB7OLD^H99^",
                                                   "2:PC92^GB7AAA^31200.01^A^^5GB7BBB^5GB7CCC^7GB7OLD^H99^"}));
}

// A link that becomes a PC9x link hears of every node and user known behind the other
// links, as the records of those links have told them: the other links in an A record of
// this node (5: PC92, 7: old style); each node behind a PC92 link by its own records as they
// came here, with their own stamps, from the link outwards; each node of the old style in an
// A record of this node with that node first (flag 7). Nothing the new link told is told
// back.
TEST_F(Pc9xLinks, ANewLinkHearsOfEveryNodeBehindInRecordsOfTheNodeThatHoldsIt) {
  node.link.FrontEndVersion = "3.18";
  Link(3, "GB7OLD");
  node.link.Row(3).StreamState = 29;
  node.link.Row(3).NodeInitFlags = kOldStyleLink;
  link::Stream& fresh = node.link.Row(4);
  fresh.Callsign = "GB7NEW";
  fresh.StreamState = 27;
  fresh.LinkKind = 3;
  fresh.ConnId = 104;
  // A chain behind GB7BBB (GB7FAR, then GB7DEEP), forty users at GB7CCC, a node behind the
  // old-style link, and what the new link itself told before it became a PC9x link.
  std::string forty;
  for (int i = 10; i < 50; ++i) forty += "^1G" + std::to_string(i) + "ABC";
  Line(1, "PC92^GB7BBB^16790^A^^5GB7FAR^1G4ABC^1M0XYZ^H99^");
  Line(1, "PC92^GB7FAR^16700^A^^5GB7DEEP^1K1FAR^H98^");
  Line(1, "PC92^GB7DEEP^16701^A^^1K2DEEP^H97^");
  Line(2, "PC92^GB7CCC^16702^A^" + forty + "^H99^");
  Line(3, "PC16^GB7OLD^W1AW - 1^H99^");
  Line(3, "PC16^GB7OLX^W2OLX - 1^H98^");
  Line(4, "PC92^GB7XXX^16703^A^^1K9XXX^H99^");
  Delivered();

  node.ui.Pc9xEnabled = true;
  node.link.CurrentStream = 4;
  nodes.MarkStreamPinged();
  EXPECT_EQ(fresh.StreamState, 117);
  // The send queue gives the front end one record a tick.
  const auto drain = [&] {
    for (int i = 0; i < 40; ++i) rig.loop.advance(milliseconds(50));
  };
  drain();

  std::vector<std::string> got;
  std::vector<std::string> toOthers;
  for (std::string& line : Delivered()) {
    if (line.starts_with("4:")) {
      got.push_back(line);
    } else {
      toOthers.push_back(line.substr(0, 14) + "<t>" + line.substr(line.find('^', 14)));
    }
  }
  // The other PC9x links hear of the new one; the old-style node reads no PC92.
  EXPECT_EQ(toOthers, (std::vector<std::string>{"1:PC92^GB7AAA^<t>^A^^5GB7NEW^H99^",
                                                "2:PC92^GB7AAA^<t>^A^^5GB7NEW^H99^"}));
  std::vector<std::string> ownStamps;
  for (std::string& line : got) {
    ASSERT_TRUE(line.starts_with("4:PC92^")) << line;
    if (!line.starts_with("4:PC92^GB7AAA^")) continue;
    const std::size_t at = line.find('^', 14);
    ownStamps.push_back(line.substr(14, at - 14));
    line = line.substr(0, 14) + "<t>" + line.substr(at);
  }
  EXPECT_EQ(std::set<std::string>(ownStamps.begin(), ownStamps.end()).size(), ownStamps.size());
  EXPECT_EQ(got, (std::vector<std::string>{
                     "4:PC92^GB7AAA^<t>^A^^5GB7BBB^5GB7CCC^7GB7OLD^H99^",
                     "4:PC92^GB7BBB^16790^A^^5GB7FAR^1G4ABC^1M0XYZ^H98^",
                     "4:PC92^GB7FAR^16700^A^^5GB7DEEP^1K1FAR^H97^",
                     "4:PC92^GB7DEEP^16701^A^^1K2DEEP^H96^",
                     "4:PC92^GB7CCC^16702^A^" + forty + "^H98^",
                     "4:PC92^GB7AAA^<t>^A^7GB7OLD^7GB7OLX^1W1AW^H99^",
                     "4:PC92^GB7AAA^<t>^A^7GB7OLX^1W2OLX^H99^",
                 }));

  // Once per link.
  nodes.MarkStreamPinged();
  drain();
  EXPECT_TRUE(Delivered().empty());

  // A node gone from its link's records is no longer told of, and its node's records say
  // so; nodes that name each other go after their link.
  const auto behindB = [&](int stream) {
    link::Stream& row = node.link.Row(stream);
    row.Callsign = "GB7N" + std::to_string(stream);
    row.StreamState = 27;
    row.LinkKind = 3;
    node.link.CurrentStream = stream;
    nodes.MarkStreamPinged();
    drain();
    std::vector<std::string> lines;
    for (const std::string& line : Delivered()) {
      for (const char* call : {"GB7BBB", "GB7FAR", "GB7DEEP"}) {
        if (line.starts_with(std::to_string(stream) + ":PC92^" + call + "^")) lines.push_back(line.substr(2));
      }
    }
    return lines;
  };
  Line(1, "PC92^GB7FAR^16710^D^^5GB7DEEP^H98^");
  Delivered();
  EXPECT_EQ(LinkTowards(node, "GB7DEEP"), "");
  EXPECT_EQ(behindB(5), (std::vector<std::string>{"PC92^GB7BBB^16790^A^^5GB7FAR^1G4ABC^1M0XYZ^H98^",
                                                  "PC92^GB7FAR^16700^A^^5GB7DEEP^1K1FAR^H97^",
                                                  "PC92^GB7FAR^16710^D^^5GB7DEEP^H97^"}));
  Line(1, "PC92^GB7DEEP^16711^A^^5GB7FAR^1K2DEEP^H97^");
  Line(1, "PC92^GB7FAR^16712^A^^5GB7DEEP^H98^");
  Delivered();
  EXPECT_EQ(behindB(6), (std::vector<std::string>{"PC92^GB7BBB^16790^A^^5GB7FAR^1G4ABC^1M0XYZ^H98^",
                                                  "PC92^GB7FAR^16700^A^^5GB7DEEP^1K1FAR^H97^",
                                                  "PC92^GB7FAR^16712^A^^5GB7DEEP^H97^",
                                                  "PC92^GB7DEEP^16711^A^^5GB7FAR^1K2DEEP^H96^"}));
}

// A DXSpider that dials in names its users in PC16 before it turns to PC92, and in its own
// records only in its C record a quarter of an hour later. The other PC9x links hear of the
// link at once in a record of this node, and of the users its PC16 named in a record of this
// node with the DXSpider first (flag 5), as does a link that comes up later: no record
// goes out in its name, as any stamp of its next ones may be one it gives a record of its
// own, which a DXSpider would then refuse as a copy. A node of this kind names its users
// itself.
TEST_F(Pc9xLinks, ANewDxSpiderLinkIsToldToTheOtherLinksAndNothingInItsName) {
  node.link.FrontEndVersion = "3.18";
  NodeTableEntry(node, "GB7DXS", "DXS");
  NodeTableEntry(node, "GB7QZN", "QZC");
  node.ui.Pc9xEnabled = true;
  const std::size_t logBefore = ErrorLog().size();
  std::vector<std::string> toNew;  // what the link that came up was told
  const auto linkUp = [&](int s, const std::string& call) {
    link::Stream& row = node.link.Row(s);
    row.Callsign = call;
    row.StreamState = 27;
    row.LinkKind = 3;
    row.ConnId = 100 + s;
    Line(s, "PC16^" + call + "^G4DXS - 1^G4DXU - 1^H25^");
    Delivered();
    node.link.CurrentStream = s;
    nodes.MarkStreamPinged();
    for (int i = 0; i < 40; ++i) rig.loop.advance(milliseconds(50));
    std::vector<std::string> toOthers;
    toNew.clear();
    for (std::string line : Delivered()) {
      if (const std::size_t at = line.find(":PC92^GB7AAA^"); at != std::string::npos) {
        line.replace(at + 13, line.find('^', at + 13) - at - 13, "<t>");
      }
      (line.starts_with(std::to_string(s) + ":") ? toNew : toOthers).push_back(line);
    }
    return toOthers;
  };
  EXPECT_EQ(linkUp(4, "GB7DXS"), (std::vector<std::string>{"1:PC92^GB7AAA^<t>^A^^5GB7DXS^H99^",
                                                           "1:PC92^GB7AAA^<t>^A^5GB7DXS^1G4DXS^1G4DXU^H99^",
                                                           "2:PC92^GB7AAA^<t>^A^^5GB7DXS^H99^",
                                                           "2:PC92^GB7AAA^<t>^A^5GB7DXS^1G4DXS^1G4DXU^H99^"}));
  // Its users stay known here, where its link is.
  EXPECT_EQ(StreamTowardsUser(node, "G4DXU", true), 4);
  // A link of this kind is told as a link; its users it names itself. It hears of the
  // DXSpider's users from this node.
  EXPECT_EQ(linkUp(5, "GB7QZN"), (std::vector<std::string>{"1:PC92^GB7AAA^<t>^A^^5GB7QZN^H99^",
                                                           "2:PC92^GB7AAA^<t>^A^^5GB7QZN^H99^",
                                                           "4:PC92^GB7AAA^<t>^A^^5GB7QZN^H99^"}));
  EXPECT_EQ(std::count(toNew.begin(), toNew.end(), "5:PC92^GB7AAA^<t>^A^5GB7DXS^1G4DXS^1G4DXU^H99^"), 1)
      << ::testing::PrintToString(toNew);
  EXPECT_EQ(ErrorLog().substr(logBefore), "");
}

// A DXSpider takes the records of a node it links to only over that node's own link, and
// books their stamps whatever road brought them: a copy passed on from here would make the
// node's own copy a repeat there. Such records go to the other links alone, on either road
// of the fan-out; once the DXSpider's record cuts the link, they reach it again.
TEST_F(Pc9xLinks, ADxSpiderIsPassedNoRecordOfANodeLinkedToIt) {
  NodeTableEntry(node, "GB7DXS", "DXS");
  Link(3, "GB7DXS");
  node.link.Row(3).StreamState = 118;
  const std::vector<StreamLineCase> cases = {
      {"an A record of the node it names as its link", 2, "PC92^GB7CCC^1001^A^^1K2CCC^H99^",
       {"1:PC92^GB7CCC^1001^A^^1K2CCC^H98^"}},
      {"that node's K record", 2, "PC92^GB7CCC^1002^K^5GB7CCC:5457:441^1^1^H99^",
       {"1:PC92^GB7CCC^1002^K^5GB7CCC:5457:441^1^1^H98^"}},
      {"a record whose node names the DXSpider as its link", 1, "PC92^GB7EEE^1003^A^^5GB7DXS:1.2.3.4^H98^",
       {"2:PC92^GB7EEE^1003^A^^5GB7DXS:1.2.3.4^H97^"}},
      {"a record that names the DXSpider behind another node", 1, "PC92^GB7GGG^1004^A^7GB7OLD^5GB7DXS^H98^",
       {"2:PC92^GB7GGG^1004^A^7GB7OLD^5GB7DXS^H97^", "3:PC92^GB7GGG^1004^A^7GB7OLD^5GB7DXS^H97^"}},
      {"a record of a node it does not link to", 1, "PC92^GB7FAR^1005^A^^1K1FAR^H98^",
       {"2:PC92^GB7FAR^1005^A^^1K1FAR^H97^", "3:PC92^GB7FAR^1005^A^^1K1FAR^H97^"}},
      {"a record that cuts the link to the DXSpider", 1, "PC92^GB7EEE^1006^D^^5GB7DXS^H98^",
       {"2:PC92^GB7EEE^1006^D^^5GB7DXS^H97^", "3:PC92^GB7EEE^1006^D^^5GB7DXS^H97^"}},
  };
  for (const char* version : {"3.18", "4.00"}) {
    SCOPED_TRACE(version);
    nodes.FrontEndSendMode = 0;
    node.link.FrontEndVersion = version;
    nodes.PC9xDupe.clear();
    nodes.NodeTsmList = {" NodeTsmList"};
    nodes.Passed = {};
    nodes.DupeField1.clear();
    // The DXSpider's own record names its link to GB7CCC.
    Line(3, "PC92^GB7DXS^1000^A^^5GB7CCC:1.2.3.4^H99^");
    Delivered();
    for (const StreamLineCase& k : cases) {
      SCOPED_TRACE(k.what);
      Line(k.stream, k.line);
      EXPECT_EQ(Delivered(), k.delivered);
    }
    Line(3, "PC92^GB7DXS^1010^D^^5GB7CCC^H99^");
    Delivered();
    Line(2, "PC92^GB7CCC^1011^A^^1K3CCC^H99^");
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"1:PC92^GB7CCC^1011^A^^1K3CCC^H98^",
                                                     "3:PC92^GB7CCC^1011^A^^1K3CCC^H98^"}));
  }
}

// A DXSpider that links up is told of the nodes behind the other links by their records as
// they came here, but for those of a node that names the DXSpider as its link.
TEST_F(Pc9xLinks, ANewDxSpiderLinkHearsNoRecordOfANodeLinkedToIt) {
  node.link.FrontEndVersion = "3.18";
  NodeTableEntry(node, "GB7DXS", "DXS");
  node.ui.Pc9xEnabled = true;
  Line(1, "PC92^GB7BBB^16790^A^^1G4ABC^H99^");
  Line(2, "PC92^GB7CCC^16791^A^^5GB7DXS^1K2CCC^H99^");
  Delivered();
  link::Stream& spider = node.link.Row(4);
  spider.Callsign = "GB7DXS";
  spider.StreamState = 28;
  spider.LinkKind = 3;
  spider.ConnId = 104;
  spider.NodeInitFlags = kPeerSentPc92;
  node.link.CurrentStream = 4;
  nodes.MarkStreamPinged();
  for (int i = 0; i < 40; ++i) rig.loop.advance(milliseconds(50));
  std::vector<std::string> told;
  for (const std::string& line : Delivered()) {
    if (line.starts_with("4:PC92^GB7BBB^") || line.starts_with("4:PC92^GB7CCC^")) told.push_back(line);
  }
  EXPECT_EQ(told, std::vector<std::string>{"4:PC92^GB7BBB^16790^A^^1G4ABC^H98^"});
}

// An announcement that comes as PC93 goes on as PC93 to the PC9x links and as PC12 to the
// links of the old style, once; one that comes as PC12 goes on as PC12 to the old style and
// as a PC93 of this node to the PC9x links, which take no PC12.
TEST_F(Pc9xLinks, AnnouncementsReachEachLinkOnceAsWhatItReads) {
  ASSERT_TRUE(ReadyForAnnouncements());
  node.link.FrontEndVersion = "3.18";
  Link(3, "GB7OLD");
  node.link.Row(3).StreamState = 28;
  node.link.Row(3).NodeInitFlags = kOldStyleLink;

  Line(1, "PC93^GB7DDD^1000^*^G4ABC^*^hello all of you^H99^");
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"3:PC12^G4ABC^*^hello all of you^ ^GB7DDD^0^H98^~",
                                                   "2:PC93^GB7DDD^1000^*^G4ABC^*^hello all of you^H98^"}));
  // The same over the other link: taken in once.
  Line(2, "PC93^GB7DDD^1000^*^G4ABC^*^hello all of you^H99^");
  EXPECT_TRUE(Delivered().empty());
  EXPECT_EQ(nodes.Pc93AnnCount, 1);

  // A PC12 of the old-style link goes to the PC9x links as a PC93 of this node; the same
  // text back as PC93 is a copy.
  Link(4, "GB7ARC");
  node.link.Row(4).StreamState = 29;
  node.link.Row(4).NodeInitFlags = 0x3FB;  // pinged, so marked; but its peer never sent PC92
  Line(3, "PC12^W1AW^*^from the old node^ ^GB7OLD^0^H20^~");
  std::vector<std::string> got = Delivered();
  ASSERT_EQ(got.size(), 3u) << ::testing::PrintToString(got);
  for (int s : {1, 2}) {
    const std::string& line = got[static_cast<std::size_t>(s - 1)];
    EXPECT_TRUE(line.starts_with(std::to_string(s) + ":PC93^GB7AAA^")) << line;
    EXPECT_TRUE(line.ends_with("^*^W1AW^*^from the old node^H99^")) << line;
  }
  EXPECT_EQ(got[2], "4:PC12^W1AW^*^from the old node^ ^GB7OLD^0^H19^~");
  Line(1, "PC93^GB7DDD^1002^*^W1AW^*^from the old node^H99^");
  EXPECT_TRUE(Delivered().empty()) << "no PC12 back to the old-style links";

  // WX the same way, from either side; a PC12 whose hops are spent goes to no node.
  Line(1, "PC93^GB7DDD^1003^WX^G4ABC^*^rain later today^H99^");
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"3:PC12^G4ABC^*^rain later today^ ^GB7DDD^1^H98^~",
                                                   "4:PC12^G4ABC^*^rain later today^ ^GB7DDD^1^H98^~",
                                                   "2:PC93^GB7DDD^1003^WX^G4ABC^*^rain later today^H98^"}));
  Line(4, "PC12^W1AW^*^sun all day long^ ^GB7ARC^1^H20^~");
  got = Delivered();
  ASSERT_EQ(got.size(), 3u) << ::testing::PrintToString(got);
  EXPECT_TRUE(got[0].starts_with("1:PC93^GB7AAA^") && got[0].ends_with("^WX^W1AW^*^sun all day long^H99^")) << got[0];
  EXPECT_TRUE(got[1].starts_with("2:PC93^GB7AAA^")) << got[1];
  EXPECT_EQ(got[2], "3:PC12^W1AW^*^sun all day long^ ^GB7ARC^1^H19^~");
  Line(4, "PC12^W1AW^*^the last hop of it^ ^GB7ARC^0^H1^~");
  EXPECT_TRUE(Delivered().empty());
}

// The count a copy carries tells the road it took. Round a ring the first copy may come the
// long way, and every shorter one after it is only a copy: a node the map reaches within
// the nine relays takes that first copy whatever its count; a farther or unknown node's
// copy needs the count of 90. What is taken goes on with one count less, never more: the
// next node judges the copy by the road it knows in turn.
TEST_F(Pc9xLinks, ACopyThatCameTheLongWayIsJudgedByTheRoadToItsOrigin) {
  ASSERT_TRUE(ReadyForAnnouncements());
  node.link.FrontEndVersion = "3.18";
  AChainBehindTheFirstLink();
  struct Case {
    const char* what;
    std::string line;
    std::vector<std::string> delivered;
  };
  const std::vector<Case> cases = {
      {"a node four links away, its users' copy after fourteen relays", "PC92^GB7RC^1000^A^^1G0RCC^H85^",
       {"2:PC92^GB7RC^1000^A^^1G0RCC^H84^"}},
      {"the farthest node within reach", "PC92^GB7RI^1000^A^^1G0RII^H86^", {"2:PC92^GB7RI^1000^A^^1G0RII^H85^"}},
      {"a node one link beyond", "PC92^GB7RJ^1000^A^^1G0RJJ^H89^", {}},
      // A copy of it that comes by its count proves it near: the one held goes first.
      {"a node one link beyond, by its shortest road", "PC92^GB7RJ^1001^A^^1G0RJJ^H90^",
       {"2:PC92^GB7RJ^1000^A^^1G0RJJ^H88^", "2:PC92^GB7RJ^1001^A^^1G0RJJ^H89^"}},
      {"a node the map does not hold", "PC92^GB7ZZZ^1000^A^^1G0ZZZ^H89^", {}},
      {"an announcement that came the long way", "PC93^GB7RC^1002^*^G0RCC^*^hello all of you^H80^",
       {"2:PC93^GB7RC^1002^*^G0RCC^*^hello all of you^H79^"}},
      {"an announcement from beyond", "PC93^GB7RJ^1002^*^G0RJJ^*^hello all of you^H89^", {}},
      {"a K record that came the long way", "PC92^GB7RD^1100^K^5GB7RD:3397^1^1^H80^",
       {"2:PC92^GB7RD^1100^K^5GB7RD:3397^1^1^H79^"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Line(1, c.line);
    EXPECT_EQ(Delivered(), c.delivered);
  }
  const std::vector<std::string> named = qz::test::NetworkUsers(nodes);
  const std::set<std::string> users(named.begin(), named.end());
  EXPECT_TRUE(users.contains("G0RCC GB7RC"));
  EXPECT_TRUE(users.contains("G0RII GB7RI"));
  EXPECT_TRUE(users.contains("G0RJJ GB7RJ"));
  EXPECT_FALSE(users.contains("G0ZZZ GB7ZZZ"));
}

// A copy refused for its count alone is not lost: round a loop the first copy may come the
// long way before the map knows the short road, and no second copy comes. It is taken once
// its node proves near, by a later copy of that node taken by its count (the held one first,
// in the order of the stamps) or by the map reaching the node; a node that stays beyond
// reach gets nothing.
TEST_F(Pc9xLinks, ACopyRefusedForItsCountIsTakenOnceItsNodeProvesNear) {
  ASSERT_TRUE(ReadyForAnnouncements());
  node.link.FrontEndVersion = "3.18";
  AChainBehindTheFirstLink();
  const auto listed = [&](const std::string& entry) {
    const std::vector<std::string> named = qz::test::NetworkUsers(nodes);
    return std::find(named.begin(), named.end(), entry) != named.end();
  };

  // The map comes to reach the node: four links away, behind GB7RB.
  Line(1, "PC92^GB7ZZZ^1000^A^^1G0ZZZ^H85^");
  EXPECT_TRUE(Delivered().empty());
  Line(1, "PC92^GB7RB^1001^A^^5GB7ZZZ^H97^");
  Delivered();
  rig.loop.advance(milliseconds(300));
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"2:PC92^GB7ZZZ^1000^A^^1G0ZZZ^H84^"}));
  EXPECT_TRUE(listed("G0ZZZ GB7ZZZ"));

  // A later copy of the node comes by its count: the held one is taken before it.
  Line(1, "PC92^GB7YYY^1000^A^^1G0YYY^H85^");
  EXPECT_TRUE(Delivered().empty());
  Line(1, "PC92^GB7YYY^1005^A^^5GB7RA^H95^");
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"2:PC92^GB7YYY^1000^A^^1G0YYY^H84^",
                                                   "2:PC92^GB7YYY^1005^A^^5GB7RA^H94^"}));
  EXPECT_TRUE(listed("G0YYY GB7YYY"));

  // Beyond reach it stays refused, and what was held of it goes in time.
  Line(1, "PC92^GB7RJ^1000^A^^1G0RJJ^H89^");
  rig.loop.advance(milliseconds(61000));
  for (const std::string& line : Delivered()) EXPECT_FALSE(line.starts_with("2:PC92^GB7RJ^")) << line;
  EXPECT_FALSE(listed("G0RJJ GB7RJ"));
}

// WX and announcements typed here go once to each link, as PC93 to the links that read it
// and as PC12 to the others; a local announcement to none. Talk for a user nobody here
// knows goes as PC93 and as PC10 the same way.
TEST_F(Pc9xLinks, WxAnnouncementsAndTalkTypedHereGoOncePerLink) {
  ASSERT_TRUE(ReadyForAnnouncements());
  node.link.FrontEndVersion = "4.00";  // the broadcast road, which marks links by the ping bit
  Link(3, "GB7OLD");
  node.link.Row(3).StreamState = 29;
  node.link.Row(3).NodeInitFlags = 0x3FB;
  link::Stream& user = node.link.Row(5);
  user.Callsign = "G4ABC";
  user.StreamState = 7;
  node.link.ConnectedNodeList = {"GB7BBB GB7BBB 1", "GB7CCC GB7CCC 2", "GB7OLD GB7OLD 3"};
  nodes.RefreshRemoteCallList();
  Delivered();
  const auto typed = [&](const std::string& command) {
    node.link.CurrentStream = 5;
    node.commands.UsersRequest(command);
    std::vector<std::string> got;
    for (std::string& line : Delivered()) {
      if (!line.starts_with("5:")) got.push_back(line);
    }
    return got;
  };
  const auto stamped = [](std::vector<std::string> lines) {
    for (std::string& line : lines) {
      if (line.find(":PC93^GB7AAA^") == std::string::npos) continue;
      const std::size_t at = line.find("^GB7AAA^");
      line.replace(at + 8, line.find('^', at + 8) - at - 8, "<t>");
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(stamped(typed("WX rain later today")),
            (std::vector<std::string>{"1:PC93^GB7AAA^<t>^WX^G4ABC^*^rain later today^H99^",
                                      "2:PC93^GB7AAA^<t>^WX^G4ABC^*^rain later today^H99^",
                                      "3:PC12^G4ABC^*^rain later today^ ^GB7AAA^1^H98^~"}));
  EXPECT_EQ(stamped(typed("ANNOUNCE/FULL hello all of you")),
            (std::vector<std::string>{"1:PC93^GB7AAA^<t>^*^G4ABC^*^hello all of you^H99^",
                                      "2:PC93^GB7AAA^<t>^*^G4ABC^*^hello all of you^H99^",
                                      "3:PC12^G4ABC^*^hello all of you^ ^GB7AAA^0^H98^~"}));
  EXPECT_TRUE(typed("ANNOUNCE hello only here").empty());
  // Talk for a station nobody here knows goes as PC93 to the PC9x links only: the old-style
  // node's sysop does not read it.
  EXPECT_EQ(stamped(typed("TALK K9ZZZ are you there")),
            (std::vector<std::string>{"1:PC93^GB7AAA^<t>^K9ZZZ^G4ABC^*^are you there^H99^",
                                      "2:PC93^GB7AAA^<t>^K9ZZZ^G4ABC^*^are you there^H99^"}));
  Line(1, "PC93^GB7DDD^1000^K9ZZZ^W1AW^*^where are you^H99^");
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"2:PC93^GB7DDD^1000^K9ZZZ^W1AW^*^where are you^H98^"}));

  // The links name their users: at GB7CCC itself, and at GB7FAR behind GB7BBB. Their records
  // go on to the other PC9x link, and not to the old-style node, which answers pings but
  // reads no PC92.
  Line(2, "PC92^GB7CCC^1001^A^^1K2CCC^H99^");
  Line(1, "PC92^GB7BBB^1002^A^^5GB7FAR^H99^");
  Line(1, "PC92^GB7FAR^1003^A^^1K1FAR-2^H98^");
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"1:PC92^GB7CCC^1001^A^^1K2CCC^H98^",
                                                   "2:PC92^GB7BBB^1002^A^^5GB7FAR^H98^",
                                                   "2:PC92^GB7FAR^1003^A^^1K1FAR-2^H97^"}));
  // Talk for a station known behind a link leaves on that link only, as PC10.
  EXPECT_EQ(typed("TALK K2CCC hello"), (std::vector<std::string>{"2:PC10^G4ABC^K2CCC^hello^*^ ^GB7AAA^~"}));
  EXPECT_EQ(typed("TALK k1far hello"), (std::vector<std::string>{"1:PC10^G4ABC^K1FAR^hello^*^ ^GB7AAA^~"}));
  // Passing through: a PC93 for him goes on toward him alone, as the PC93 that his node
  // reads (it may have it by another road already); one that came in by his own link is on
  // its way already.
  Line(1, "PC93^GB7DDD^1004^K2CCC^W1AW^*^where are you^H99^");
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"2:PC93^GB7DDD^1004^K2CCC^W1AW^*^where are you^H98^"}));
  Line(2, "PC93^GB7DDD^1005^K2CCC^W1AW^*^where are you^H99^");
  EXPECT_EQ(Delivered(), (std::vector<std::string>{}));
  // A PC10 from a node for him likewise.
  Line(1, "PC10^W1AW^K2CCC^over here^*^ ^GB7DDD^~");
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"2:PC10^W1AW > GB7AAA^K2CCC^over here^*^ ^GB7DDD^~"}));
}

// A PC10 that has no road on from here goes on as a PC93 of this node to the PC9x links
// but the one it came by, whose nodes may know where the station is now: a station no table
// here names (he may have moved from this node a moment ago), or one whose road leads back
// to the link the talk came by. One that has passed this node before goes no further. A
// PC93 passed on toward a station behind an old-style link goes there as PC10.
TEST_F(Pc9xLinks, TalkWithNoRoadOnFromHereGoesOnAsAPc93) {
  node.link.FrontEndVersion = "3.18";
  StationsBehindTheLinks();
  const auto stamped = [](std::vector<std::string> lines) {
    for (std::string& line : lines) {
      if (const std::size_t at = line.find(":PC93^GB7AAA^"); at != std::string::npos) {
        line.replace(at + 13, line.find('^', at + 13) - at - 13, "<t>");
      }
    }
    return lines;
  };
  const std::vector<StreamLineCase> cases = {
      {"a station named nowhere", 1, "PC10^W1AW^K9ZZZ^are you there^*^ ^GB7DDD^~",
       {"2:PC93^GB7AAA^<t>^K9ZZZ^W1AW^*^are you there^H99^"}},
      {"through this node", 2, "PC10^W1AW > GB7XXX^GB7AAA^hello^*^K9ZZZ^GB7DDD^~",
       {"1:PC93^GB7AAA^<t>^K9ZZZ^W1AW^*^hello^H99^"}},
      {"from an old-style link", 3, "PC10^W1AW^K9ZZZ^from the old side^*^ ^GB7OLD^~",
       {"1:PC93^GB7AAA^<t>^K9ZZZ^W1AW^*^from the old side^H99^", "2:PC93^GB7AAA^<t>^K9ZZZ^W1AW^*^from the old side^H99^"}},
      {"back by the link it came by", 2, "PC10^W1AW^K2CCC^you are here^*^ ^GB7DDD^~",
       {"1:PC93^GB7AAA^<t>^K2CCC^W1AW^*^you are here^H99^"}},
      {"passed here before: it would go round again", 1, "PC10^W1AW > GB7AAA > GB7CCC^K2CCC^round again^*^ ^GB7DDD^~",
       {}},
      {"a PC93 for a station behind the old-style link", 1, "PC93^GB7DDD^1100^K3OLD^W1AW^*^hi old^H99^",
       {"3:PC10^W1AW > GB7AAA^K3OLD^hi old^*^ ^GB7DDD^~"}},
  };
  for (const StreamLineCase& c : cases) {
    SCOPED_TRACE(c.what);
    Line(c.stream, c.line);
    EXPECT_EQ(stamped(Delivered()), c.delivered);
  }
}

// A DXSpider passes talk it got as PC10 on as PC93 with the node the talk started at before
// the hop field (ten fields), and so the items of a node of the old style behind it. Either
// length is taken: the talk reaches the addressee here, or goes on toward him, and what goes
// on as PC93 keeps its fields, the hop count lowered; a PC10 or PC12 made of it names the
// node it started at. A PC93 of any other length is refused before its stamp is taken in,
// with one line in the log, within the link's budget.
TEST_F(Pc9xLinks, APc93IsTakenWithOrWithoutItsOriginField) {
  ASSERT_TRUE(ReadyForAnnouncements());
  node.link.FrontEndVersion = "3.18";
  NodeTableEntry(node, "GB7BBB", "DXS");
  rig.Connect(0, 5, 505, 1, "10.0.0.5");
  rig.LogIn(0, 5, "G2BBB");
  ASSERT_EQ(node.link.Row(5).StreamState, 7);
  StationsBehindTheLinks();

  const auto linesOf = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
  struct Case {
    const char* what;
    std::string line;  // from GB7BBB
    std::vector<std::string> delivered;
    const char* logged;  // the one log line, or empty
  };
  const std::vector<Case> cases = {
      {"talk with its origin for a user here", "PC93^GB7DXS^7348^G2BBB^G1AAA^*^hi there^GB7QZA^H99^",
       {"5:G2BBB de G1AAA: hi there"}, ""},
      {"talk without it for a user here", "PC93^GB7DXS^7349^G2BBB^G1AAA^*^hi again^H99^",
       {"5:G2BBB de G1AAA: hi again"}, ""},
      {"talk for a station behind a PC9x link", "PC93^GB7DXS^7350^K2CCC^G1AAA^*^for you^GB7QZA^H99^",
       {"2:PC93^GB7DXS^7350^K2CCC^G1AAA^*^for you^GB7QZA^H98^"}, ""},
      {"talk for a station behind an old-style link", "PC93^GB7DXS^7351^K3OLD^G1AAA^*^hi old^GB7QZA^H99^",
       {"3:PC10^G1AAA > GB7AAA^K3OLD^hi old^*^ ^GB7QZA^~"}, ""},
      {"talk for a station nobody here knows", "PC93^GB7DXS^7352^K9ZZZ^G1AAA^*^anyone^GB7QZA^H99^",
       {"2:PC93^GB7DXS^7352^K9ZZZ^G1AAA^*^anyone^GB7QZA^H98^"}, ""},
      {"an announcement of a node behind it", "PC93^GB7DXS^7353^*^G1AAA^*^hello all of you^GB7ARC^H99^",
       {"3:PC12^G1AAA^*^hello all of you^ ^GB7ARC^0^H98^~", "5:To ALL de G1AAA <0440Z> : hello all of you ",
        "2:PC93^GB7DXS^7353^*^G1AAA^*^hello all of you^GB7ARC^H98^"},
       ""},
      {"a chat line", "PC93^GB7DXS^7354^#chat^G1AAA^*^hello^GB7QZA^H99^",
       {"2:PC93^GB7DXS^7354^#chat^G1AAA^*^hello^GB7QZA^H98^"}, ""},
      {"eleven fields", "PC93^GB7DXS^7355^G2BBB^G1AAA^*^hi there^GB7QZA^x^H99^", {},
       "PC93 of 11 fields from GB7BBB refused"},
      {"eight fields", "PC93^GB7DXS^7356^G2BBB^G1AAA^hi there^H99^", {}, "PC93 of 8 fields from GB7BBB refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const core::StringArray table = nodes.NodeTsmList;
    const std::size_t logBefore = ErrorLog().size();
    Line(1, c.line);
    std::vector<std::string> got = Delivered();
    std::erase_if(got, [](const std::string& line) { return line.starts_with("5:") && line.ends_with(">"); });
    EXPECT_EQ(got, c.delivered);
    const std::string log = ErrorLog().substr(logBefore);
    if (*c.logged == 0) {
      EXPECT_EQ(log, "");
      EXPECT_NE(nodes.NodeTsmList, table) << "the stamp is taken in";
    } else {
      EXPECT_EQ(linesOf(log), 1) << log;
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
      EXPECT_EQ(nodes.NodeTsmList, table) << "the stamp is not taken in";
    }
  }

  // A flood of them, in a minute of its own, fills the log only up to the link's budget.
  rig.loop.advance(milliseconds(60000));
  Delivered();
  const std::size_t logBefore = ErrorLog().size();
  std::string flood;
  for (int i = 0; i < 50; ++i) flood += "PC93^GB7DXS^" + std::to_string(7400 + i) + "^G2BBB^G1AAA^hi^H99^\r\n";
  rig.front(0).Lines(1, flood);
  EXPECT_TRUE(Delivered().empty());
  EXPECT_EQ(linesOf(ErrorLog().substr(logBefore)), core::LineBudget::kLinesPerMinute);
}

// A new link hears of a node behind another link by that node's own record, with the stamp
// that node gave it: the node's next record, at the stamp after it, is taken in and passed
// on, however soon it follows. A copy of the record passed on is no news.
TEST_F(Pc9xLinks, ANodesNextRecordIsTakenAfterItsRecordsWerePassedToANewLink) {
  node.link.FrontEndVersion = "3.18";
  node.ui.Pc9xEnabled = true;
  // Forty users at GB7BBB, named a second ago (the clock stands at 16800 s of the day).
  std::string forty;
  for (int i = 10; i < 50; ++i) forty += "^1G" + std::to_string(i) + "ABC";
  Line(1, "PC92^GB7BBB^16799^A^" + forty + "^H99^");
  Delivered();
  const std::vector<std::string> told = ToldToANewLink("GB7BBB");
  EXPECT_EQ(told, (std::vector<std::string>{"PC92^GB7BBB^16799^A^" + forty + "^H98^"}));

  Line(1, "PC92^GB7BBB^16799.01^A^^5GB7DXS^H99^");
  Line(1, "PC92^GB7BBB^16799.02^D^^1G10ABC^H99^");
  EXPECT_EQ(Delivered(), (std::vector<std::string>{
                             "2:PC92^GB7BBB^16799.01^A^^5GB7DXS^H98^", "4:PC92^GB7BBB^16799.01^A^^5GB7DXS^H98^",
                             "2:PC92^GB7BBB^16799.02^D^^1G10ABC^H98^", "4:PC92^GB7BBB^16799.02^D^^1G10ABC^H98^"}));
  // The new link passes a record on as it came; the node's own record comes round again.
  Line(4, told[0].substr(0, told[0].size() - 5) + "^H97^");
  Line(2, "PC92^GB7BBB^16799.02^D^^1G10ABC^H97^");
  EXPECT_TRUE(Delivered().empty());

  // Passed on from elsewhere: two records of GB7EEE at one stamp, as a long list goes in
  // more than one. Each is taken once.
  Line(2, "PC92^GB7EEE^16790^A^^1K1EEE^H98^");
  Line(2, "PC92^GB7EEE^16790.01^A^^1K1EEE^1K2EEE^H98^");
  Line(1, "PC92^GB7EEE^16790.01^A^^5GB7FFF^H97^");
  Line(1, "PC92^GB7EEE^16790.01^A^^1K1EEE^1K2EEE^H97^");
  Line(2, "PC92^GB7EEE^16790.01^A^^5GB7FFF^H96^");
  EXPECT_EQ(Delivered(), (std::vector<std::string>{
                             "1:PC92^GB7EEE^16790^A^^1K1EEE^H97^", "4:PC92^GB7EEE^16790^A^^1K1EEE^H97^",
                             "1:PC92^GB7EEE^16790.01^A^^1K1EEE^1K2EEE^H97^",
                             "4:PC92^GB7EEE^16790.01^A^^1K1EEE^1K2EEE^H97^",
                             "2:PC92^GB7EEE^16790.01^A^^5GB7FFF^H96^", "4:PC92^GB7EEE^16790.01^A^^5GB7FFF^H96^"}));
}

// A node's record with a stamp past ".99" of a second is told to a new link as it came.
TEST_F(Pc9xLinks, ARecordStampedPastNinetyNineIsToldToANewLinkAsItCame) {
  node.link.FrontEndVersion = "3.18";
  node.ui.Pc9xEnabled = true;
  Line(1, "PC92^GB7BBB^16799.150^A^^1G4ABC^H99^");
  Delivered();
  EXPECT_EQ(ToldToANewLink("GB7BBB"), (std::vector<std::string>{"PC92^GB7BBB^16799.150^A^^1G4ABC^H98^"}));
}

// A DXSpider this node dialled sends its configuration and its C record before this node's
// side of the set-up is done, while no other link is up to pass them to. A link that comes
// up meanwhile is told them in its own set-up, once, as the records of any node behind a
// link: nothing else would tell it of the DXSpider's user, as its records were passed on
// already and it sends its next C record hours later.
TEST_F(Pc9xLinks, ALinkUpWhileADxSpiderIsInItsSetUpIsToldWhatTheDxSpiderSaid) {
  node.link.FrontEndVersion = "3.18";
  node.ui.Pc9xEnabled = true;
  NodeTableEntry(node, "GB7DXS", "DXS");
  link::Stream& spider = node.link.Row(3);
  spider.Callsign = "GB7DXS";
  spider.StreamState = 28;
  spider.LinkKind = 1;
  spider.ConnId = 103;
  node.link.Row(1).StreamState = 17;  // no link to pass them to yet
  node.link.Row(2).StreamState = 17;
  Line(3, "PC92^GB7DXS^16799^A^^5GB7AAA:127.0.0.1^H99^");
  Line(3, "PC92^GB7DXS^16799.03^C^5GB7DXS^5GB7AAA^1G0DXS^H99^");
  EXPECT_EQ(Delivered(), (std::vector<std::string>{}));
  const std::vector<std::string> told = ToldToANewLink("GB7DXS");
  // Its C record says all its A record did.
  EXPECT_EQ(told, (std::vector<std::string>{"PC92^GB7DXS^16799.03^C^5GB7DXS^5GB7AAA^1G0DXS^H98^"}));

  // The DXSpider's link settles: the new link hears of it in a record of this node, and
  // nothing of the DXSpider's own again.
  spider.LinkKind = 3;
  node.link.CurrentStream = 3;
  nodes.MarkStreamPinged();
  for (int i = 0; i < 40; ++i) rig.loop.advance(milliseconds(50));
  for (const std::string& line : Delivered()) {
    EXPECT_FALSE(line.starts_with("4:PC92^GB7DXS^")) << line;
  }
}

// An old-style node that links is told to the PC9x links as an external node of this one
// (flag 7), once its own PC19 has come; the users its PC16 and PC17 name follow under it,
// and a node behind it under it first, withdrawn with its users when a PC21 takes it away;
// its loss is told by a D record that names it as it was told (flag 7). A link of the old
// style that was never told of is never reported gone.
TEST_F(Pc9xLinks, AnOldStyleNodeAndItsUsersAreToldToThePc9xLinks) {
  node.link.FrontEndVersion = "3.18";
  link::Link& link = node.link;
  link::Stream& old = link.Row(3);
  old.Callsign = "GB7OLD";
  old.StreamState = 19;
  old.LinkKind = 1;
  old.NodeInitFlags = 1;
  link.ConnectedNodeList = {"GB7BBB GB7BBB 1", "GB7CCC GB7CCC 2", "GB7OLD GB7OLD 3"};
  link.ConnectedNodeListSorted = false;
  const auto told = [&] {
    std::vector<std::string> lines = Delivered();
    for (std::string& line : lines) {
      if (line.starts_with("1:PC92^GB7AAA^") || line.starts_with("2:PC92^GB7AAA^")) {
        line.replace(14, line.find('^', 14) - 14, "<t>");
      }
    }
    return lines;
  };
  const auto both = [](const std::string& record) {
    return std::vector<std::string>{"1:PC92^GB7AAA^<t>^" + record, "2:PC92^GB7AAA^<t>^" + record};
  };
  const auto twice = [](const std::string& a, const std::string& b) {
    return std::vector<std::string>{"1:PC92^GB7AAA^<t>^" + a, "1:PC92^GB7AAA^<t>^" + b, "2:PC92^GB7AAA^<t>^" + a,
                                    "2:PC92^GB7AAA^<t>^" + b};
  };

  Line(3, "PC16^GB7OLD^W1AW - 1^H99^");  // before the link is established: taken in, not told
  EXPECT_TRUE(told().empty());
  Line(3, "PC19^1^GB7OLD^0^5457^H99^");
  EXPECT_EQ(told(), twice("A^^7GB7OLD^H99^", "A^7GB7OLD^1W1AW^H99^"));
  Line(3, "PC16^GB7OLD^G0ABC - 1^W1AW - 1^K1ABC - 1^H99^");
  EXPECT_EQ(told(), both("A^7GB7OLD^1G0ABC^1K1ABC^H99^"));
  Line(3, "PC16^GB7OLX^W2OLX - 1^H98^");
  EXPECT_EQ(told(), twice("A^7GB7OLD^7GB7OLX^H99^", "A^7GB7OLX^1W2OLX^H99^"));
  Line(3, "PC16^GB7OLX^W3OLX - 1^H98^");
  EXPECT_EQ(told(), both("A^7GB7OLX^1W3OLX^H99^"));
  Line(3, "PC17^W1AW^GB7OLD^H99^");
  EXPECT_EQ(told(), both("D^7GB7OLD^1W1AW^H99^"));
  Line(3, "PC17^W9NOT^GB7OLD^H99^");
  EXPECT_TRUE(told().empty());
  // A PC21 takes the node behind it away: what was told of it and its users is withdrawn.
  Line(3, "PC21^GB7OLX^Gone^H98^");
  std::vector<std::string> withdrawn;
  for (const char* s : {"1", "2"}) {
    for (const char* record : {"D^7GB7OLX^1W2OLX^1W3OLX^H99^", "D^7GB7OLD^7GB7OLX^H99^", "D^^7GB7OLX^H99^"}) {
      withdrawn.push_back(std::string(s) + ":PC92^GB7AAA^<t>^" + record);
    }
  }
  EXPECT_EQ(told(), withdrawn);
  EXPECT_EQ(LinkTowards(node, "GB7OLX"), "");
  // Its PC19 again tells nothing new.
  Line(3, "PC19^1^GB7OLD^0^5457^H99^");
  EXPECT_TRUE(told().empty());

  link.CurrentStream = 3;
  nodes.NodeDisconnect(false, "");
  EXPECT_EQ(told(), both("D^^7GB7OLD^H99^"));

  // An old-style link established but never told of goes without a D record.
  link::Stream& quiet = link.Row(4);
  quiet.Callsign = "GB7ARC";
  quiet.StreamState = 29;
  quiet.LinkKind = 3;
  quiet.NodeInitFlags = 0x3FB;
  link.ConnectedNodeList.push_back("GB7ARC GB7ARC 4");
  link.ConnectedNodeListSorted = false;
  link.CurrentStream = 4;
  nodes.NodeDisconnect(false, "");
  EXPECT_TRUE(told().empty());
}

// This node's statement of its own picture: its links, then what it states behind them (an
// old-style node, the nodes behind it and the users at each), then its own users, each
// record stamped after the one before it, as a DXSpider refuses a record of a node stamped
// before one it took.
TEST_F(Pc9xLinks, TheOwnPictureTellsTheNodesBehindAnOldStyleLinkInStampOrder) {
  node.link.FrontEndVersion = "3.18";
  link::Link& link = node.link;
  Link(3, "GB7OLD");
  link.Row(3).StreamState = 29;
  link.Row(3).NodeInitFlags = kOldStyleLink | kAnnouncedOldStyle;
  link.ConnectedNodeList = {"GB7BBB GB7BBB 1", "GB7CCC GB7CCC 2", "GB7OLD GB7OLD 3"};
  link.ConnectedNodeListSorted = false;
  Line(3, "PC16^GB7OLD^K3OLD - 1^H99^");
  Line(3, "PC16^GB7OLX^W2OLX - 1^H98^");
  Delivered();

  std::vector<std::string> picture = nodes.OwnPicture();
  EXPECT_EQ(StampOutOfOrder(picture), "");
  for (std::string& line : picture) {
    ASSERT_TRUE(line.starts_with("PC92^GB7AAA^")) << line;
    line.replace(12, line.find('^', 12) - 12, "<t>");
  }
  EXPECT_EQ(picture, (std::vector<std::string>{"PC92^GB7AAA^<t>^A^^5GB7BBB^5GB7CCC^7GB7OLD^H99^\r\n",
                                               "PC92^GB7AAA^<t>^A^7GB7OLD^7GB7OLX^1K3OLD^H99^\r\n",
                                               "PC92^GB7AAA^<t>^A^7GB7OLX^1W2OLX^H99^\r\n"}));
}

// An old-style node that answers pings is marked for the fan-out like any link, but it
// stays below the PC9x states: it gets the answer to its ping and no PC92 of this node or
// of any other.
TEST_F(Pc9xLinks, AnOldStyleNodeThatPingsIsSentNoPc92) {
  node.link.FrontEndVersion = "4.00";
  link::Stream& old = node.link.Row(3);
  old.Callsign = "GB7ARC";
  old.StreamState = 29;
  old.LinkKind = 1;
  old.ConnId = 103;
  old.NodeInitFlags = kOwnPc18Sent | kPc20Sent | kPc22Received;
  Line(3, "PC51^GB7AAA^GB7ARC^1^");
  for (int i = 0; i < 10; ++i) rig.loop.advance(milliseconds(50));  // the send queue
  std::vector<std::string> toOld;
  for (const std::string& line : Delivered()) {
    if (line.starts_with("3:")) toOld.push_back(line);
  }
  EXPECT_EQ(toOld, (std::vector<std::string>{"3:PC51^GB7ARC^GB7AAA^0^"}));
  EXPECT_EQ(old.StreamState, 29);
  EXPECT_NE(old.NodeInitFlags & kPc9xLink, 0);
  for (const char* record : {"PC92^GB7DDD^1000^K^5GB7DDD:3397^1^4^H99^", "PC92^GB7DDD^1001^A^^1K4DDD^H99^"}) {
    Line(1, record);
    std::vector<std::string> got = Delivered();
    ASSERT_EQ(got.size(), 1u) << record;
    EXPECT_TRUE(got[0].starts_with("2:PC92^GB7DDD^")) << got[0];
  }
}

TEST_F(Pc9xLinks, AKRecordWhoseNodeOwnsALinkGoesOnlyToTheOthers) {
  node.link.FrontEndVersion = "3.18";
  Link(3, "GB7DDD");
  Line(1, "PC92^GB7DDD^1000^K^5GB7DDD:3397^1^4^H99^");
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"2:PC92^GB7DDD^1000^K^5GB7DDD:3397^1^4^H98^"}));
}

// A PC39, or the close of a link that never was a node link, sends no D record; a lost
// node link sends one, once.
TEST_F(Pc9xLinks, LinkLossSendsOneDRecordForNodeLinksOnly) {
  node.link.FrontEndVersion = "3.18";
  link::Link& link = node.link;
  link.ConnectedNodeList = {"GB7BBB GB7BBB 1", "GB7CCC GB7CCC 2", "RBN RBN 4", "GB7NEW GB7NEW 5"};
  link.ConnectedNodeListSorted = false;
  link::Stream& rbn = link.Row(4);
  rbn.Callsign = "RBN";
  rbn.StreamState = 81;
  rbn.LinkKind = 3;
  link::Stream& unfinished = link.Row(5);
  unfinished.Callsign = "GB7NEW";
  unfinished.StreamState = 17;
  unfinished.LinkKind = 1;
  link::Stream& skimmer = link.Row(6);
  skimmer.Callsign = "SK1MMR#";
  skimmer.StreamState = 80;
  link.LocalSkimmerList = {"", "AB1CD#", "SK1MMR#"};

  for (int s : {4, 6}) {
    link.CurrentStream = s;
    EXPECT_TRUE(nodes.NodeDisconnect(false, ""));
  }
  // A PC39 from a stream that is no established link yet.
  Line(5, "PC39^GB7NEW^bye^");
  EXPECT_EQ(link.Row(5).StreamState, 17);
  EXPECT_TRUE(Delivered().empty());
  EXPECT_EQ(link.LocalSkimmerList, (core::StringArray{" Local Skimmer List", "AB1CD#"}));
  // The PC39 of a link, then the front end's close: one D record.
  Line(1, "PC39^GB7BBB^shutdown^");
  link.CurrentStream = 1;
  nodes.NodeDisconnect(false, "");
  const std::vector<std::string> got = Delivered();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].starts_with("2:PC92^GB7AAA^")) << got[0];
  EXPECT_TRUE(got[0].ends_with("^D^^5GB7BBB^H99^")) << got[0];
  EXPECT_EQ(link.ConnectedNodeList, (core::StringArray{"GB7CCC GB7CCC 2"}));
  EXPECT_EQ(nodes.RemoteCallList, (core::StringArray{"", "GB7CCC GB7CCC 2"}));
  EXPECT_EQ(link.Row(1).StreamState, 117);  // the stream is the front end's to close
}

TEST_F(Pc9xLinks, LogInsAndLogOutsGoOutInBatches) {
  node.link.CurrentStream = 3;
  // A log-in and log-out within one batch cancel out, either way round.
  EXPECT_TRUE(nodes.UserAdd("G4ABC", " 3"));
  EXPECT_TRUE(nodes.UserDelete("G4ABC"));
  nodes.UserAdd("M0AAA", " 3");
  nodes.SendUserConnDiscInfo();
  Written();
  EXPECT_TRUE(nodes.UserDelete("M0AAA"));
  EXPECT_TRUE(nodes.UserAdd("M0AAA", " 3"));
  EXPECT_EQ(nodes.AddUserList, (core::StringArray{" AddUserList"}));
  EXPECT_EQ(nodes.DeleteUserList, (core::StringArray{" DeleteUserList"}));
  nodes.SendUserConnDiscInfo();
  EXPECT_TRUE(Written().empty());

  // A second log-in of a listed call: not new here, but the network hears of it.
  EXPECT_FALSE(nodes.UserAdd("M0AAA", " 4"));
  EXPECT_EQ(nodes.AddUserList, (core::StringArray{" AddUserList", "M0AAA"}));

  // Ten calls in either list send the batch at once.
  platform::Timer& batch = node.scheduler.Timer1[14];
  for (const char* list : {"log-ins", "log-outs"}) {
    SCOPED_TRACE(list);
    const bool outs = std::string(list) == "log-outs";
    // What was pending went out before: the log-ins before the log-outs come.
    nodes.SendUserConnDiscInfo();
    Delivered();
    batch.Interval(30000);
    for (int i = 0; i < 10; ++i) {
      const std::string call = "G" + std::to_string(i) + "ABC";
      node.link.CurrentStream = 3;
      if (outs) {
        EXPECT_TRUE(nodes.UserDelete(call));
      } else {
        nodes.UserAdd(call, " 3");
      }
      EXPECT_EQ(batch.Interval(), i < 9 ? 30000 : 10) << i;
    }
  }
  nodes.SendUserConnDiscInfo();
  const std::vector<std::string> got = Delivered();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].starts_with("1:PC92^GB7AAA^")) << got[0];
  EXPECT_TRUE(got[0].ends_with("^D^^1G0ABC^1G1ABC^1G2ABC^1G3ABC^1G4ABC^1G5ABC^1G6ABC^1G7ABC^1G8ABC^1G9ABC^H99^"));
  EXPECT_TRUE(got[1].starts_with("2:PC92^GB7AAA^"));
  EXPECT_EQ(nodes.DeleteUserList, (core::StringArray{" DeleteUserList"}));
}

// A user's log-in reaches the PC9x links in the batch 30 s after it, whoever else comes
// and goes meanwhile: a connection that types a word at the log-in prompt and closes
// changes no list and puts off no batch.
TEST_F(Pc9xLinks, ConnectionsThatNeverLogInPutOffNoUserRecord) {
  node.link.FrontEndVersion = "3.18";
  rig.loop.advance(milliseconds(31000));  // the batch timer of the start has run out
  Delivered();
  const auto announced = [&] {
    bool seen = false;
    for (const std::string& line : Delivered()) {
      seen = seen || (line.starts_with("1:PC92^GB7AAA^") && line.ends_with("^A^^1G4ABC^H99^"));
    }
    return seen;
  };
  rig.Connect(0, 5, 505, 1, "10.0.0.5");
  rig.LogIn(0, 5, "G4ABC");
  ASSERT_EQ(node.link.Row(5).StreamState, 7);
  bool early = false;
  for (int s = 6; s <= 10; ++s) {
    rig.loop.advance(milliseconds(5000));
    rig.Connect(0, s, 600 + s, 1, "192.0.2.9");
    rig.LogIn(0, s, "hello");
    rig.loop.advance(milliseconds(100));
    rig.front(0).Send("AA17^HELLO^" + std::to_string(s) + "^" + std::to_string(600 + s));
    early = early || announced();
  }
  rig.loop.advance(milliseconds(4300));  // 29.8 s after the log-in
  EXPECT_FALSE(early || announced());
  rig.loop.advance(milliseconds(400));
  EXPECT_TRUE(announced());
}

TEST_F(Pc9xLinks, ShutDownSendsWhatIsPending) {
  node.link.CurrentStream = 3;
  nodes.UserAdd("G4ABC", " 3");
  nodes.SendUserConnDiscInfo();
  Written();
  nodes.UserDelete("G4ABC");
  ASSERT_EQ(nodes.DeleteUserList.size(), 2u);
  node.app.ShutDown();  // stops the loop: what went out is not read back here
  EXPECT_EQ(nodes.DeleteUserList, (core::StringArray{" DeleteUserList"}));
}

TEST_F(Pc9xLinks, TheMinorSentences) {
  Line(1, "PC34^GB7AAA^GB7BBB^FO/OPER G4ABC^~");
  Line(1, "PC35^GB7AAA^GB7BBB^^~");
  Line(1, "PC35^GB7AAA^GB7BBB^an^answer^~");
  EXPECT_NE(ErrorLog().find("ProcessPC35"), std::string::npos);
  EXPECT_EQ(ErrorLog().find("answer"), std::string::npos);
  for (const char* line : {"PC16^GB7DDD^G4ABC - 1^H99^", "PC17^G4ABC^GB7DDD^H99^", "PC24^G4ABC^1^H99^",
                           "PC38^GB7DDD^~"}) {
    Line(1, line);
  }
  EXPECT_TRUE(Delivered().empty());
  EXPECT_EQ(node.link.Row(1).StreamState, 117);
}

}  // namespace
}  // namespace qz::nodes::test

namespace qz::nodes::test {
namespace {

// What names no road adds no node: a log-out (PC17) for a node never heard of, or a copy of
// a record that came back round a loop after its first copy; and a neighbour's D record
// cutting a node heard only over its link forgets it.
TEST_F(Pc9xLinks, OnlyWhatARecordStatesKeepsANode) {
  StationsBehindTheLinks();
  const auto known = [&](const char* call) { return !LinkTowards(node, call).empty(); };
  struct Step {
    const char* what;
    int stream;
    const char* line;
    const char* node;
    bool knownAfter;
  };
  const Step steps[] = {
      {"a PC17 for a node never heard of", 3, "PC17^G9ZZZ^GB7PHA^H99^", "GB7PHA", false},
      {"a node's first record over B", 1, "PC92^GB7FAR^2001^A^^1G0FAR^H97^", "GB7FAR", true},
      {"its copy round a loop over C", 2, "PC92^GB7FAR^2001^A^^1G0FAR^H96^", "GB7FAR", true},
      {"B's D cutting it", 1, "PC92^GB7BBB^2002^D^^5GB7FAR^H98^", "GB7FAR", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Line(step.stream, step.line);
    rig.Settle();
    EXPECT_EQ(known(step.node), step.knownAfter);
  }
  const std::set<std::string> users = [&] {
    const std::vector<std::string> named = qz::test::NetworkUsers(nodes);
    return std::set<std::string>(named.begin(), named.end());
  }();
  EXPECT_FALSE(users.contains("G0FAR GB7FAR"));
}

}  // namespace
}  // namespace qz::nodes::test

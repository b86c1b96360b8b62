// A new node link's set-up: what it is told of the network follows its log-in dialogue as
// fast as the front end takes it, every record of this node leaves for the links in the
// order of its stamps, a link set up again after a restart takes what was held for it, and
// a ping follows each set-up so that its answer shows the set-up reached the peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "node_link_harness.h"
#include "nodes/node_init_flags.h"
#include "support/files.h"

namespace qz::nodes::test {
namespace {

// A spot from GB7BBB, with the hop count it comes with.
std::string Spot(const std::string& text, const std::string& hops) {
  return "PC61^14025.0^K1ABQ^14-Dec-2026^0440Z^" + text + "^G0USR^GB7BBB^192.0.2.7^" + hops + "^~";
}

// Every sentence the node wrote, on whatever stream, in the order written (a broadcast
// pair's text once), each without its CRLF.
std::vector<std::string> AllWritten(const FakeFrontEnd& front) {
  std::vector<std::string> out;
  for (const Fields& f : front.records) {
    if (f.size() < 3 || (f[0] != "0" && f[0] != "3" && f[0] != "-1")) continue;
    for (std::size_t from = 0, at = f[2].find("\r\n"); at != std::string::npos;
         from = at + 2, at = f[2].find("\r\n", from)) {
      out.push_back(f[2].substr(from, at - from));
    }
  }
  return out;
}

bool Has(const std::vector<std::string>& sent, const std::string& line) {
  return std::find(sent.begin(), sent.end(), line) != sent.end();
}

// GB7AAA with the PC9x link GB7BBB on stream 1, GB7NEW (a node of this kind) logging in on
// stream 2 and GB7DXS (a DXSpider that dialled in) on stream 3.
struct NewLink : ::testing::Test {
  NodeLinkRig rig{1};
  Node& node = rig.node(0);
  FakeFrontEnd& front = rig.front(0);

  NewLink() {
    node.settings.ClusterCall = "GB7AAA";
    node.link.FrontEndVersion = "4.00";
    node.ui.Pc9xEnabled = true;
    NodeTableEntry(node, "GB7NEW", "QZC");
    NodeTableEntry(node, "GB7DXS", "DXS");
    rig.Streams(0, 10);
    LinkedNode(node, 1, "GB7BBB", 117, 101);
    rig.Settle();
    front.Take();
    front.records.clear();
  }

  void Line(int stream, const std::string& text) { front.Lines(stream, text + "\r\n"); }
  // Virtual time passes; what the node writes is taken in.
  void Pass(milliseconds time) {
    for (milliseconds done{0}; done < time; done += milliseconds(10)) rig.loop.advance(milliseconds(10));
    rig.Settle();
    front.Take();
  }
  // The new link as its handshake leaves it before the first ping answer, and the ping or
  // answer that settles it; what was written before is left out.
  template <typename Settling>
  void LinkUp(const Settling& s) {
    front.records.clear();
    link::Stream& row = node.link.Row(s.stream);
    row.Callsign = s.call;
    row.StreamState = s.state;
    row.ConnId = 100 + s.stream;
    row.PortIndex = 1;
    row.LinkKind = 1;
    row.NodeInitFlags = kOwnPc18Sent | kOwnKSent | kPc22Sent;
    Line(s.stream, s.line);
  }
};

// The ping answer that settles a link of this kind, or the DXSpider's first ping.
struct Settling {
  const char* name;
  int stream;
  const char* call;
  int state;
  const char* line;
};

const Settling kSettlings[] = {
    {"ANodeOfThisKind", 2, "GB7NEW", 17, "PC51^GB7AAA^GB7NEW^0^"},
    {"ADxSpider", 3, "GB7DXS", 28, "PC51^GB7AAA^GB7DXS^1^"},
};

// Two hundred nodes behind GB7BBB, each with a record of its own: a spot that comes while a
// new link is told of them reaches that link at once, and so do the nodes.
TEST_F(NewLink, ALiveSpotReachesANewLinkWithinATickWhateverItIsToldOfTheNetwork) {
  ASSERT_TRUE(qz::test::PutShippedCountryFile(node.home));
  node.geo.cty.ReadWT_Mod();
  node.utc.CheckTodaysDate();
  std::string names;
  for (int i = 0; i < 200; ++i) {
    // GC0AA, GC1AB, ... with their users K0AAX, K1ABX, ...
    const std::string tail = std::to_string(i % 10) + static_cast<char>('A' + i / 26) + static_cast<char>('A' + i % 26);
    names += "^5GC" + tail;
    if (i % 20 == 19) {
      Line(1, "PC92^GB7BBB^16790." + std::to_string(i / 20) + "^A^" + names + "^H99^");
      names.clear();
    }
    Line(1, "PC92^GC" + tail + "^16700^A^^1K" + tail + "X^H98^");
  }
  Pass(milliseconds(100));
  for (const Settling& s : kSettlings) {
    SCOPED_TRACE(s.name);
    LinkUp(s);
    Line(1, Spot(s.name, "H30"));
    Pass(milliseconds(100));
    const std::vector<std::string> sent = SentOn(front, s.stream);
    EXPECT_TRUE(Has(sent, Spot(s.name, "H29"))) << sent.size() << " sentences";
    int nodesTold = 0;
    for (const std::string& line : sent) nodesTold += line.starts_with("PC92^GC");
    EXPECT_EQ(nodesTold, 200) << ::testing::PrintToString(sent);
  }
}

// The other links hear of the new link in a record stamped after the set-up records queued
// for it: the records of this node leave, on whatever link, in the order of their stamps.
TEST_F(NewLink, NoRecordOfThisNodeLeavesBeforeOneStampedEarlier) {
  // A user here, named in the set-up.
  rig.Connect(0, 5, 105, 1, "10.0.0.5");
  rig.LogIn(0, 5, "G4USR");
  Pass(milliseconds(500));
  for (const Settling& s : kSettlings) {
    SCOPED_TRACE(s.name);
    LinkUp(s);
    Pass(milliseconds(1000));
    std::vector<std::string> own;
    for (const std::string& line : AllWritten(front)) {
      // One record sent to several links counts once.
      if (line.starts_with("PC92^GB7AAA^") && !Has(own, line)) own.push_back(line);
    }
    const std::string told = "^A^^5" + std::string(s.call) + "^H99^";
    const std::vector<std::string> toTheOthers = SentOn(front, 1);
    EXPECT_TRUE(std::any_of(toTheOthers.begin(), toTheOthers.end(), [&](const std::string& line) {
      return line.starts_with("PC92^GB7AAA^") && line.ends_with(told);
    }));
    // The link's K record went in its handshake, before: the others stand here.
    EXPECT_GE(own.size(), 2u) << ::testing::PrintToString(own);
    EXPECT_EQ(StampOutOfOrder(own), "");
  }
}

// GB7QZA, killed and started again on its home under its front end, with links to DXSpider
// nodes and a node of this kind.
struct SetUpAgain : ::testing::Test {
  NodeLinkRig rig{1};

  static void Prepare(Node& node) {
    node.settings.ClusterCall = "GB7QZA";
    for (const char* call : {"GB7DXS", "GB7DXT"}) NodeTableEntry(node, call, "DXS");
    NodeTableEntry(node, "GB7QZB", "QZC");
    for (const char* call : {"GB7DXS", "GB7DXT", "GB7QZB"}) OutgoingEntry(node, call, "127.0.0.1");
    std::filesystem::create_directories(node.home / "data/pc9x");
    if (qz::test::PutShippedCountryFile(node.home)) {
      node.geo.cty.ReadWT_Mod();
      node.utc.CheckTodaysDate();
    }
  }
  SetUpAgain() { Prepare(rig.node(0)); }

  Node& node() { return rig.node(0); }
  FakeFrontEnd& front() { return rig.front(0); }
  Node& Restart() {
    Node& node = rig.Restart(0, Prepare);
    front().records.clear();
    rig.Streams(0, 10);
    return node;
  }
  // A front end's report of a node link it holds (port index 0: dialled from here).
  void Report(const std::string& call, int stream, int connId, int portIndex) {
    front().Send("AA38^" + call + "^" + std::to_string(stream) + "^2^127.0.0.1^cyan^14-Dec-2026 0440Z^" +
                 std::to_string(portIndex) + "^" + std::to_string(connId));
  }
  std::string LinksFile() { return qz::test::Slurp(node().nodes.LinksKept.Path()); }
  // Virtual time passes with the peer on the stream answering each ping at once.
  void RunAnswering(int stream, const std::string& peer, milliseconds time) {
    const std::string ping = "PC51^" + peer + "^GB7QZA^1^";
    for (milliseconds done{0}; done < time; done += milliseconds(50)) {
      rig.Run(milliseconds(50));
      const std::vector<std::string> sent = SentOn(front(), stream);
      const auto pings = static_cast<std::size_t>(std::count(sent.begin(), sent.end(), ping));
      for (; answered_ < pings; ++answered_) front().Lines(stream, "PC51^GB7QZA^" + peer + "^0^\r\n");
    }
  }
  std::size_t answered_ = 0;
};

const std::string kOldStyleAnswer = "PC19^1^GB7DXS^0^5457^H25^\r\nPC16^GB7DXS^G0DXS - 1^H25^\r\nPC20^\r\n";
// A DXSpider's PC92 configuration.
std::string Pc92Answer(const std::string& call) {
  return "PC92^" + call + "^16800^A^^5GB7QZA:127.0.0.1^H99^\r\nPC92^" + call + "^16800.01^K^5" + call +
         ":5457:441^1^1^H99^\r\n";
}
const std::string kPc92Answer = Pc92Answer("GB7DXS");

// Links written in their set-up when the node stopped, set up again at the restart: what
// came for them meanwhile over a link taken back settled waits for them, as for a link
// that waits for its first ping answer, and reaches them once their set-up is done.
TEST_F(SetUpAgain, ALinkSetUpAgainTakesWhatWasHeldForIt) {
  if (!qz::test::PutShippedCountryFile(node().home)) GTEST_SKIP() << "no country file";
  const int pc9x = 0x13FB;
  const int inSetUp = kOwnPc18Sent | kOwnKSent | kPc20Sent | kPc22Sent;
  const std::string setUp = std::to_string(inSetUp) + " setup\r\n";
  qz::test::Put(node().nodes.LinksKept.Path(), " Links\r\nGB7DXS 2001 118 " + std::to_string(pc9x) +
                                                   "\r\nGB7QZB 2002 17 " + setUp + "GB7DXT 2003 18 " + setUp);
  Node& restarted = Restart();
  Report("GB7DXS", 1, 2001, 1);
  Report("GB7QZB", 2, 2002, 1);
  Report("GB7DXT", 3, 2003, 0);
  rig.Run(milliseconds(200));
  ASSERT_EQ(restarted.link.Row(1).LinkKind, 3);
  ASSERT_NE(restarted.link.Row(2).LinkKind, 3);
  ASSERT_NE(restarted.link.Row(3).LinkKind, 3);
  const std::string spot = "PC61^14025.0^K1ABQ^14-Dec-2026^0440Z^held^G0USR^GB7DXS^192.0.2.7^H30^~";
  const std::string passed = spot.substr(0, spot.size() - 5) + "H29^~";
  front().Lines(1, spot + "\r\n");
  rig.Run(milliseconds(500));
  EXPECT_FALSE(Has(SentOn(front(), 2), passed));
  EXPECT_FALSE(Has(SentOn(front(), 3), passed));

  // Their set-up is answered.
  front().Lines(2, "PC51^GB7QZA^GB7QZB^0^\r\n");
  front().Lines(3, Pc92Answer("GB7DXT") + "PC22^\r\nPC51^GB7QZA^GB7DXT^0^\r\n");
  rig.Run(milliseconds(500));
  for (int s : {2, 3}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(restarted.link.Row(s).LinkKind, 3);
    EXPECT_TRUE(Has(SentOn(front(), s), passed)) << ::testing::PrintToString(SentOn(front(), s));
  }
}

// A DXSpider that dialled in answered in the old style and was asked again with this
// node's configuration and PC20 when the node stopped, after they had left. It answers that
// PC20 with its PC92 records and PC22: a second PC20, or a PC22 of this node after its own,
// would turn it back to the old style, and it would then ignore every PC92 and PC93 of this
// node. Set up again, the link is sent nothing of the set-up again, and the peer's PC22
// settles it.
TEST_F(SetUpAgain, ADxSpiderAskedAgainWhenTheNodeStoppedHearsNoPc22AfterItsOwn) {
  rig.Streams(0, 10);
  rig.Connect(0, 1, 2001, 1);
  rig.Run(milliseconds(500));
  rig.LogIn(0, 1, "GB7DXS");
  rig.Run(milliseconds(500));
  front().Lines(1, kOldStyleAnswer);
  rig.Run(milliseconds(500));
  ASSERT_TRUE(Has(SentOn(front(), 1), "PC20^"));

  Node& restarted = Restart();
  Report("GB7DXS", 1, 2001, 1);
  rig.Run(milliseconds(300));
  std::vector<std::string> sent;
  for (const std::string& line : SentOn(front(), 1)) {
    if (!line.starts_with("PC51^")) sent.push_back(line.substr(0, line.starts_with("PC92^") ? 12 : line.size()));
  }
  EXPECT_EQ(sent, (std::vector<std::string>{}));
  front().Lines(1, kPc92Answer + "PC22^\r\n");
  // The file as found stays until the front end's report is complete (5 s quiet).
  RunAnswering(1, "GB7DXS", milliseconds(6000));
  EXPECT_FALSE(Has(SentOn(front(), 1), "PC22^")) << ::testing::PrintToString(SentOn(front(), 1));
  EXPECT_EQ(restarted.link.Row(1).StreamState, 118);
  EXPECT_EQ(restarted.link.Row(1).LinkKind, 3);
  EXPECT_EQ(LinksFile().find(" setup"), std::string::npos) << LinksFile();
}

// A ping follows the last sentence of each set-up with a DXSpider that dials in, so that the
// set-up is known to have reached the peer within a round trip, not at the next ping round:
// until then a restart would set the link up again.
TEST_F(SetUpAgain, ASetUpIsKnownToHaveReachedThePeerWithinARoundTrip) {
  struct Case {
    const char* name;
    std::vector<std::string> peerSaid;  // after its log-in, each in a read of its own
  };
  const std::vector<Case> cases = {
      {"ItSpeaksPc92AtOnce", {kPc92Answer + "PC20^\r\n"}},
      {"ItTurnsToPc92", {kOldStyleAnswer, kPc92Answer + "PC22^\r\n"}},
      {"ItStaysOldStyle", {kOldStyleAnswer, "PC19^1^GB7DXS^0^5457^H25^\r\nPC22^\r\n"}},
  };
  rig.Streams(0, 10);
  int stream = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++stream;
    answered_ = 0;
    rig.Connect(0, stream, 2000 + stream, 1);
    rig.Run(milliseconds(500));
    rig.LogIn(0, stream, "GB7DXS");
    rig.Run(milliseconds(500));
    for (const std::string& said : c.peerSaid) {
      front().Lines(stream, said);
      RunAnswering(stream, "GB7DXS", milliseconds(500));
    }
    const std::string file = LinksFile();
    EXPECT_NE(file.find("GB7DXS " + std::to_string(2000 + stream) + " "), std::string::npos) << file;
    EXPECT_EQ(file.find(" setup"), std::string::npos) << file;
    // Gone before the next case.
    front().Send("AA17^GB7DXS^" + std::to_string(stream) + "^" + std::to_string(2000 + stream));
    rig.Run(milliseconds(200));
  }
}

}  // namespace
}  // namespace qz::nodes::test

// The link set-up one event at a time on a single node: the handshake answers to PC18,
// PC20, PC22 and the front end's "AA03", the first pings, the PC9x marking, PC19, and the
// tables of the time stamp and the hop counter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "node_link_harness.h"

namespace qz::nodes::test {
namespace {

constexpr const char* kOwnPc18 = "PC18^QZ Cluster Version: 3397 Build: 0.001 pc9x^3397^\r\n";

struct LinkSetupTest : ::testing::Test {
  NodeLinkRig rig{1};
  Node& node = rig.node(0);
  Nodes& nodes = node.nodes;

  LinkSetupTest() {
    node.settings.ClusterCall = "GB7AAA";
    rig.Streams(0, 4);
    Peer(17, 1);
  }
  link::Stream& Row() { return node.link.Row(1); }
  void Peer(int state, int flags, int kind = 1) {
    link::Stream& row = node.link.Row(1);
    row.Callsign = "GB7BBB";
    row.StreamState = state;
    row.ConnId = 11;
    row.NodeInitFlags = flags;
    row.LinkKind = kind;
  }
  // The texts written to stream 1 over the next half second, stamps left out.
  std::vector<std::string> Sent() {
    for (int i = 0; i < 10; ++i) rig.loop.advance(milliseconds(50));
    rig.Settle();
    std::vector<std::string> out;
    for (const Fields& f : rig.front(0).Take()) {
      if (f.size() < 3 || f[1] != "1") continue;
      std::string text = f[2];
      if (text.starts_with("PC92^")) {
        const std::size_t a = text.find('^', 5), b = text.find('^', a + 1);
        text.replace(a + 1, b - a - 1, "<t>");
      }
      out.push_back(text);
    }
    return out;
  }
  void Line(const std::string& line) {
    node.link.CurrentStream = 1;
    nodes.ProcessNodeData(line);
  }
};

TEST_F(LinkSetupTest, Pc20AndPc22AreAnsweredOnceEach) {
  const std::string ping = "PC51^GB7BBB^GB7AAA^1^\r\n";
  Line("PC20^");
  EXPECT_EQ(Sent(), (std::vector<std::string>{ping, "PC20^\r\n"}));
  Line("PC20^");
  EXPECT_EQ(Sent(), (std::vector<std::string>{ping}));
  Line("PC22^");
  EXPECT_EQ(Row().StreamState, 27);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PC22^\r\n", ping}));
  Line("PC22^");
  EXPECT_EQ(Row().StreamState, 27);
  EXPECT_EQ(Sent(), (std::vector<std::string>{}));
  EXPECT_EQ(Row().NodeInitFlags, 0x01 | 0x20 | 0x80 | 0x100);
}

// A DXSpider that dialled in gets this node's configuration for its PC20, then PC22 when it
// has sent a PC92 record of its own on the link, else PC20 to hear its configuration again.
// A PC20 is answered, so is a ping after the PC22: either answer tells that the set-up
// reached the peer.
TEST_F(LinkSetupTest, ADxSpiderDiallingInGetsPc22ForItsPc20OnlyOnceItHasSpokenPc92) {
  struct Case {
    int flags;
    std::vector<std::string> last;
    int state;
  } const cases[] = {{0x01, {"PC20^\r\n"}, 18}, {0x01 | 0x1000, {"PC22^\r\n", "PC51^GB7BBB^GB7AAA^1^\r\n"}, 28}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last[0]);
    Peer(18, c.flags);
    Row().PortIndex = 1;
    Line("PC20^");
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 2 + c.last.size()) << ::testing::PrintToString(sent);
    EXPECT_EQ(sent[0], "PC51^GB7BBB^GB7AAA^1^\r\n");
    EXPECT_TRUE(sent[1].starts_with("PC92^GB7AAA^<t>^K^5GB7AAA:3397^")) << sent[1];
    EXPECT_EQ(std::vector<std::string>(sent.begin() + 2, sent.end()), c.last);
    EXPECT_EQ(Row().StreamState, c.state);
    Line("PC20^");
    EXPECT_EQ(Sent(), (std::vector<std::string>{"PC51^GB7BBB^GB7AAA^1^\r\n"}));
  }
}

TEST_F(LinkSetupTest, ThePeersFirstPc18IsAnsweredOnceAndARepeatAsksForPc20InState27) {
  Line("PC18^DXSpider Version: 1.57 Build: 441 pc9x^5457^");
  EXPECT_EQ(Sent(), (std::vector<std::string>{kOwnPc18}));
  EXPECT_EQ(Row().NodeInitFlags, 0x41);
  Line("PC18^DXSpider Version: 1.57 Build: 441 pc9x^5457^");
  EXPECT_EQ(Sent(), (std::vector<std::string>{}));
  Row().StreamState = 27;
  Line("PC18^DXSpider Version: 1.57 Build: 441 pc9x^5457^");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PC20^\r\n"}));
  Line("PC18^DXSpider Version: 1.57 Build: 441 pc9x^5457^");
  EXPECT_EQ(Sent(), (std::vector<std::string>{}));
}

TEST_F(LinkSetupTest, TheFrontEndsRecordOfALogInBringsTheKRecordOnce) {
  // A DXSpider this node dialled (port index 0) hears nothing before its PC18.
  Peer(18, 1);
  node.link.CurrentStream = 1;
  nodes.InitNode(false, "AA03^1^GB7BBB\r\n");
  EXPECT_EQ(Sent(), (std::vector<std::string>{}));
  // One that dialled in gets the K record, with the counts of the stream table as it leaves:
  // this node, a settled link and a user.
  Row().PortIndex = 1;
  LinkedNode(node, 2, "GB7CCC");
  node.link.Row(3) = link::Stream("G4ABC", 13, 7);
  node.link.CurrentStream = 1;
  nodes.InitNode(false, "AA03^1^GB7BBB\r\n");
  nodes.InitNode(false, "AA03^1^GB7BBB\r\n");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PC92^GB7AAA^<t>^K^5GB7AAA:3397^2^1^H99^\r\n"}));
  EXPECT_EQ(Row().NodeInitFlags, 0x03);
  // A user's stream is no link.
  Peer(7, 0);
  nodes.InitNode(false, "AA03^1^GB7BBB\r\n");
  EXPECT_EQ(Row().NodeInitFlags, 0);
  EXPECT_EQ(Sent(), (std::vector<std::string>{}));
}

TEST_F(LinkSetupTest, APc20WithMoreTextIsOnlyShown) {
  Line("PC20^extra^");
  EXPECT_EQ(Sent(), (std::vector<std::string>{}));
  EXPECT_EQ(Row().NodeInitFlags, 1);
}

// What a PC51 from the link's own node brings, by the bits before it.
TEST_F(LinkSetupTest, TheFirstPingsFinishTheSetUp) {
  struct Case {
    int flags;
    const char* line;
    std::vector<std::string> sent;
    int flagsAfter;
    int state;
  };
  // The K record counts the nodes and users as it leaves: this node and the link, settled
  // by then.
  const std::string k = "PC92^GB7AAA^<t>^K^5GB7AAA:3397^2^0^H99^\r\n";
  const std::string answer = "PC51^GB7BBB^GB7AAA^0^\r\n";
  const std::vector<Case> cases = {
      {0x00, "PC51^GB7AAA^GB7BBB^1^", {answer, kOwnPc18, k}, 0x21B, 117},
      {0x01, "PC51^GB7AAA^GB7BBB^1^", {answer, k}, 0x21B, 117},
      {0x11, "PC51^GB7AAA^GB7BBB^1^", {answer, "PC22^\r\n"}, 0x291, 117},
      {0x91, "PC51^GB7AAA^GB7BBB^1^", {answer}, 0x291, 117},
      {0x01, "PC51^GB7AAA^GB7BBB^0^", {k}, 0x21B, 117},
      // Addressed elsewhere, or from another node: no set-up, no answer to a stranger.
      {0x01, "PC51^GB7XXX^GB7BBB^1^", {}, 0x01, 17},
      {0x01, "PC51^GB7AAA^GB7XXX^1^", {"PC51^GB7XXX^GB7AAA^0^\r\n"}, 0x01, 17},
  };
  for (const Case& c : cases) {
    Peer(17, c.flags);
    nodes.CountLocalConnections();
    node.ui.Pc9xEnabled = false;
    Row().StreamIdleCount = 2;
    Line(c.line);
    EXPECT_EQ(Sent(), c.sent) << c.line << " " << c.flags;
    EXPECT_EQ(Row().NodeInitFlags, c.flagsAfter) << c.line << " " << c.flags;
    EXPECT_EQ(Row().StreamState, c.state) << c.line << " " << c.flags;
    EXPECT_TRUE(node.ui.Pc9xEnabled);
  }
  // An answer, to whomever, clears the count.
  Peer(17, 0x1B, 3);
  Row().StreamIdleCount = 2;
  Line("PC51^GB7XXX^GB7YYY^0^");
  EXPECT_EQ(Row().StreamIdleCount, 0);
}

TEST_F(LinkSetupTest, MarkStreamPingedRaisesEstablishedLinksOnly) {
  struct Case {
    int state, kind;
    bool enabled;
    int stateAfter;
    bool marked;
  };
  const Case cases[] = {
      {17, 3, true, 117, true},  {27, 3, true, 117, true},  {35, 3, true, 117, true},
      {18, 3, true, 118, true},  {28, 3, true, 118, true},  {29, 3, true, 29, true},
      {17, 1, true, 17, false},  {17, 3, false, 17, false},
  };
  for (const Case& c : cases) {
    Peer(c.state, 0, c.kind);
    node.ui.Pc9xEnabled = c.enabled;
    node.link.CurrentStream = 1;
    nodes.MarkStreamPinged();
    nodes.MarkStreamPinged();
    EXPECT_EQ(Row().StreamState, c.stateAfter) << c.state;
    EXPECT_EQ((Row().NodeInitFlags & 0x200) != 0, c.marked) << c.state;
  }
}

// The step that settles a link, the last of its handshake, is counted among the nodes
// within a second, whenever it comes.
TEST_F(LinkSetupTest, ALinkIsCountedAsANodeOnceItsLastStepCame) {
  struct Case {
    int state, flags, kind;
    const char* line;
    int stateAfter;
  };
  const Case cases[] = {
      {17, 0x01, 1, "PC22^", 27},
      {19, 0x400, 3, "PC22^", 29},
      {17, 0x1B, 1, "PC51^GB7AAA^GB7BBB^1^", 117},
  };
  node.link.HighestStreamLabel = 1;  // as the link's log-in set it
  rig.loop.advance(milliseconds(1000));
  for (const Case& c : cases) {
    Peer(c.state, c.flags, c.kind);
    node.ui.Pc9xEnabled = true;
    nodes.CountLocalConnections();
    const int before = nodes.LocalNodeCount;
    Line(c.line);
    Sent();
    rig.loop.advance(milliseconds(500));
    ASSERT_EQ(Row().StreamState, c.stateAfter) << c.line;
    EXPECT_EQ(nodes.LocalNodeCount, before + 1) << c.line << " from state " << c.state;
  }
}

TEST_F(LinkSetupTest, ThePeersOwnPc19IdentifiesTheLink) {
  NodeTableEntry(node, "GB7BBB", "DXS");
  Peer(16, 0, 1);
  Line("PC19^1^GB7CCC^0^5457^H25^");
  EXPECT_EQ(Row().LinkKind, 1);
  Line("PC19^1^GB7BBB^0^5457^H25^");
  EXPECT_EQ(Row().LinkKind, 3);
  EXPECT_EQ(Row().StreamState, 18);
  Peer(17, 0, 0);
  Line("PC19^1^GB7BBB^0^5000^H25^");
  EXPECT_EQ(Row().LinkKind, 2);
  EXPECT_EQ(Row().StreamState, 17);
}

TEST(TxTsm, StampsRiseWithinTheDayAndRollIntoTheNextOne) {
  struct Case {
    const char* clock;
    double last;
    std::vector<std::string> stamps;
  };
  const Case cases[] = {
      {"2026-12-14T12:34:56Z", 0, {"45296", "45296.01", "45296.02"}},
      {"2026-12-14T12:34:56Z", 45296.09, {"45296.1", "45296.11"}},
      {"2026-12-14T23:59:59Z", 86399.98, {"86399.99", "0", "0.01"}},
      {"2026-12-15T00:00:03Z", 86399.5, {"3", "3.01"}},
      {"2026-12-14T11:06:40Z", 50000, {"50000.01", "50000.02"}},  // the clock set back
      {"2026-12-14T11:06:40Z", 86400.01, {"40000.01", "40000.02"}},
  };
  for (const Case& c : cases) {
    qz::test::TestNode t(c.clock);
    t.node.nodes.LastTxTsm = c.last;
    std::vector<std::string> got;
    for (std::size_t i = 0; i < c.stamps.size(); ++i) got.push_back(t.node.nodes.TxTSM());
    EXPECT_EQ(got, c.stamps) << c.clock << " " << c.last;
    EXPECT_LT(t.node.nodes.LastTxTsm, 86400);
  }
}

// Before any stamp the clock alone decides, at any hour: a node started late in the UTC day
// must not take the clock's lead over "no stamp yet" for stamps that ran past midnight.
TEST(TxTsm, TheFirstStampAfterAStartIsTheTimeOfDay) {
  struct Case {
    const char* clock;
    std::vector<std::string> stamps;
  };
  const Case cases[] = {
      {"2026-12-14T22:14:00Z", {"80040", "80040.01"}},
      {"2026-12-14T23:59:59Z", {"86399", "86399.01"}},
      {"2026-12-15T00:00:01Z", {"1", "1.01"}},
  };
  for (const Case& c : cases) {
    qz::test::TestNode t(c.clock);
    std::vector<std::string> got;
    for (std::size_t i = 0; i < c.stamps.size(); ++i) got.push_back(t.node.nodes.TxTSM());
    EXPECT_EQ(got, c.stamps) << c.clock;
  }
}

TEST(TxTsm, OneHundredStampsInOneSecondRunAheadOfTheClock) {
  qz::test::TestNode t("2026-12-14T12:34:56Z");
  std::string last;
  for (int i = 0; i < 101; ++i) last = t.node.nodes.TxTSM();
  EXPECT_EQ(last, "45297");
}

TEST(MakePc92, TheRecordsOfEachType) {
  qz::test::TestNode t("2026-12-14T12:34:56Z");
  Nodes& nodes = t.node.nodes;
  t.node.settings.ClusterCall = "GB7AAA";
  EXPECT_EQ(nodes.makePC92("K", "GB7AAA:3397", "3^12"), "PC92^GB7AAA^45296^K^5GB7AAA:3397^3^12^H99^\r\n");
  EXPECT_EQ(nodes.makePC92("A", "ignored", "1G0USR"), "PC92^GB7AAA^45296.01^A^^1G0USR^H99^\r\n");
  EXPECT_EQ(nodes.makePC92("D", "", "5GB7BBB"), "PC92^GB7AAA^45296.02^D^^5GB7BBB^H99^\r\n");
}

TEST(HopsOk, TheCountGoesDownByOne) {
  struct Case {
    const char* field;
    bool ok;
    const char* after;
    bool lastHop;
  };
  const Case cases[] = {
      {"H100", true, "H99", false}, {"H2", true, "H1", false},  {"H30", true, "H29", false},
      {"H1", false, "H0", true},    {"H101", false, "H101", false}, {"", false, "H0", true},
      {"X5", false, "X5", false},   {"H1234", false, "H1234", false}, {"H", false, "H0", true},
  };
  for (const Case& c : cases) {
    qz::test::TestNode t;
    std::string field = c.field;
    EXPECT_EQ(t.node.nodes.HopsOk(field), c.ok) << c.field;
    EXPECT_EQ(field, c.after) << c.field;
    EXPECT_EQ(t.node.nodes.LastHopFlag, c.lastHop) << c.field;
  }
  qz::test::TestNode t;
  std::string f = "H90";
  t.node.nodes.HopsOk(f);
  f = "H85";
  t.node.nodes.HopsOk(f);
  f = "H81";
  t.node.nodes.HopsOk(f);
  EXPECT_EQ(t.node.nodes.LowestHopSeen, 85);
  EXPECT_EQ(t.node.ui.lblSpotData[55].Caption, "85");
}

// A PC93 lowers the lowest hop seen to any count, and the label shows each new low: the
// relay's own check then still sees a count between them as new.
TEST(HopsOk, APc93ShowsItsLowHopToo) {
  qz::test::TestNode t;
  Nodes& nodes = t.node.nodes;
  const auto pc93 = [&](const char* hops) {
    core::SplitToArray(std::string("PC93^GB7DDD^1000^#chat^G4ABC^*^hello^") + hops + "^", nodes.RxSplit, "^");
    nodes.ProcessPC93();
  };
  pc93("H95");
  EXPECT_EQ(nodes.LowestHopSeen, 95);
  EXPECT_EQ(t.node.ui.lblSpotData[55].Caption, "95");
  std::string f = "H90";
  nodes.HopsOk(f);
  EXPECT_EQ(t.node.ui.lblSpotData[55].Caption, "90");
  pc93("H40");
  EXPECT_EQ(nodes.LowestHopSeen, 40);
  EXPECT_EQ(t.node.ui.lblSpotData[55].Caption, "40");
}

}  // namespace
}  // namespace qz::nodes::test

// The outgoing links on virtual time: the reconnect pass of the minute job, Kick, the remote
// node types, and the handshake of a DXSpider link in the role this node takes when it
// dials out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node_link_harness.h"

namespace qz::nodes::test {
namespace {

constexpr int kMinuteTickMs = 61000;

struct OutgoingLinksTest : ::testing::Test {
  NodeLinkRig rig{1};
  Node& node = rig.node(0);
  app::Settings& s = node.settings;

  OutgoingLinksTest() {
    s.ClusterCall = "GB7AAA";
    rig.Streams(0, 8);
    rig.Settle();
    rig.front(0).Take();
  }
  void Entry(const std::string& call, const std::string& address, const std::string& port, bool active) {
    s.OutgoingConnection.push_back({call, "", address, port, active});
    s.OutgoingCount = static_cast<int>(s.OutgoingConnection.size()) - 1;
  }
  void StreamOf(int stream, const std::string& call, int state) {
    link::Stream& row = node.link.Row(stream);
    row.Callsign = call;
    row.StreamState = state;
    if (node.link.HighestStreamLabel < stream) node.link.HighestStreamLabel = stream;
  }
  // The "9" records the front end received since the last look.
  std::vector<Fields> Dials() {
    rig.Settle();
    std::vector<Fields> out;
    for (const Fields& f : rig.front(0).Take()) {
      if (!f.empty() && f[0] == "9") out.push_back(f);
    }
    return out;
  }
  static Fields Dial(const std::string& call, const std::string& address, const std::string& port) {
    return {"9", call, address, port + "\r\n"};
  }
};

TEST_F(OutgoingLinksTest, TheReconnectPassDialsEveryActiveUnlinkedEntryOnceInSixTicks) {
  NodeTableEntry(node, "GB7RBN", "RBN");
  Entry("GB7NEW", "192.0.2.1", "7300", true);   // no stream: dialled
  Entry("GB7UP", "192.0.2.2", "7300", true);    // a link carries it
  Entry("GB7RBN", "192.0.2.3", "7000", true);   // an RBN feed: the feed intake's
  Entry("GB7OFF", "192.0.2.4", "7300", false);  // not active
  Entry("GB7USR", "192.0.2.5", "7301", true);   // only a user has the call
  Entry("GB7NEW", "192.0.2.6", "7302", true);   // the same call twice: both dialled
  StreamOf(2, "GB7UP", 118);
  StreamOf(3, "GB7USR", 7);
  StreamOf(4, "GB7RBN", 0);

  // The RBN entry is asked for by the RBN round, first on every tick while no RBN stream
  // is up; the reconnect pass never dials it.
  const Fields rbn = Dial("GB7RBN", "192.0.2.3", "7000");
  // The link's connect handler left the counter at 100: the first tick runs the pass.
  rig.loop.advance(milliseconds(kMinuteTickMs));
  const std::vector<Fields> expected = {rbn, Dial("GB7NEW", "192.0.2.1", "7300"), Dial("GB7USR", "192.0.2.5", "7301"),
                                        Dial("GB7NEW", "192.0.2.6", "7302")};
  EXPECT_EQ(Dials(), expected);
  EXPECT_EQ(node.nodes.RemoteNodeType, (std::vector<std::string>{"", "", "", "RBN", "", "", ""}));
  for (int tick = 1; tick <= 5; ++tick) {
    rig.loop.advance(milliseconds(kMinuteTickMs));
    EXPECT_EQ(Dials(), std::vector<Fields>{rbn}) << tick;
  }
  // The sixth tick: again, less what has come up meanwhile (a node stream in any state
  // above 10 counts).
  StreamOf(5, "GB7USR", 18);
  rig.loop.advance(milliseconds(kMinuteTickMs));
  EXPECT_EQ(Dials(), (std::vector<Fields>{rbn, Dial("GB7NEW", "192.0.2.1", "7300"), Dial("GB7NEW", "192.0.2.6", "7302")}));
}

TEST_F(OutgoingLinksTest, TheRecordOnTheLinkIsExactlyTheFourFieldsAndItsEnds) {
  Entry("GB7X-2", "host.example", "7300", true);
  node.nodes.ConnectNode(1);
  const std::vector<Fields> dials = Dials();
  ASSERT_EQ(dials.size(), 1u);
  std::string joined;
  for (const std::string& f : dials[0]) joined += (joined.empty() ? "" : "\x03") + f;
  EXPECT_EQ(joined + "\x04", "9\x03GB7X-2\x03host.example\x03" "7300\r\n\x04");
}

TEST_F(OutgoingLinksTest, RemoteTypesTakeTheFirstExactMatchOfTheNodeTable) {
  NodeTableEntry(node, "GB7AAA", "DXS");
  NodeTableEntry(node, "GB7AAA", "QZC");
  NodeTableEntry(node, "gb7bbb", "RBN");
  Entry("GB7AAA", "192.0.2.1", "7300", true);
  Entry("GB7BBB", "192.0.2.2", "7300", true);
  Entry("GB7AAA-1", "192.0.2.3", "7300", true);
  node.nodes.LoadRemoteNodeType();
  EXPECT_EQ(node.nodes.RemoteNodeType, (std::vector<std::string>{"", "DXS", "", ""}));
  // Rebuilt on every call: the same number of entries in another order.
  std::swap(s.OutgoingConnection[1], s.OutgoingConnection[2]);
  node.nodes.LoadRemoteNodeType();
  EXPECT_EQ(node.nodes.RemoteNodeType, (std::vector<std::string>{"", "", "DXS", ""}));
}

TEST_F(OutgoingLinksTest, KickDialsTheStoredEntryUnlessAnyStreamHasItsCall) {
  NodeTableEntry(node, "GB7RBN", "RBN");
  Entry("GB7OFF", "192.0.2.1", "7300", false);
  Entry("GB7RBN", "192.0.2.2", "7000", true);
  Entry("GB7USR", "192.0.2.3", "7300", true);
  StreamOf(3, "GB7USR", 7);
  ui::ConnectionsDialog& d = node.ui.frmConnections;
  d.Show();
  // Inactive or RBN: a Kick still dials.
  d.UserClick("cmdKick", 1);
  d.UserClick("cmdKick", 2);
  // A user logged in under the call is enough to hold it back.
  d.UserClick("cmdKick", 3);
  EXPECT_EQ(Dials(), (std::vector<Fields>{Dial("GB7OFF", "192.0.2.1", "7300"), Dial("GB7RBN", "192.0.2.2", "7000")}));
  // An unsaved edit of the row does not change what Kick dials.
  d("txtIP", 1).SetText("198.51.100.1");
  d.UserClick("cmdKick", 1);
  EXPECT_EQ(Dials(), (std::vector<Fields>{Dial("GB7OFF", "192.0.2.1", "7300")}));
}

// ---------------------------------------------------------------------------------------
// A DXSpider this node dials.

struct DialledSpiderTest : OutgoingLinksTest {
  DialledSpiderTest() {
    NodeTableEntry(node, "GB7DXS", "DXS");
    node.nodes.UserAdd("G4XYZ", " 4");
    node.nodes.UserAdd("M0ABC", " 5");
    // The front end reports the dialled connection (port index 0) and types the peer's call.
    rig.Connect(0, 1, 701, 0, "192.0.2.9");
    rig.LogIn(0, 1, "GB7DXS");
    Sent();
  }
  link::Stream& Peer() { return node.link.Row(1); }
  // The node-protocol lines written to the peer since the last look, without CRLF.
  std::vector<std::string> Sent() {
    // The queued sends go out one per tick of the send queue.
    for (int i = 0; i < 10; ++i) {
      rig.loop.advance(milliseconds(50));
      if (i % 2 == 1) rig.Settle();
    }
    rig.Settle();
    std::vector<std::string> out;
    for (const Fields& f : rig.front(0).Take()) {
      if (f.size() < 3 || f[1] != "1" || (f[0] != "0" && f[0] != "3")) continue;
      for (std::size_t at = f[2].find("\r\n"), from = 0; at != std::string::npos;
           from = at + 2, at = f[2].find("\r\n", from)) {
        std::string line = f[2].substr(from, at - from);
        if (line.starts_with("PC92^")) {  // the stamp left out
          const std::size_t a = line.find('^', 5), b = line.find('^', a + 1);
          line.replace(a + 1, b - a - 1, "<t>");
        }
        out.push_back(line);
      }
    }
    return out;
  }
  std::vector<std::string> Line(const std::string& text) {
    rig.front(0).Lines(1, text + "\r\n");
    return Sent();
  }
};

TEST_F(DialledSpiderTest, APc92PeerGetsTheKRecordTheUsersAndPc20ForItsPc18) {
  EXPECT_EQ(Peer().StreamState, 18);
  EXPECT_EQ(Line("0"), std::vector<std::string>{});
  const std::vector<std::string> toPc18 = Line("PC18^DXSpider Version: 1.57 Build: 441 pc9x^5457^");
  ASSERT_EQ(toPc18.size(), 3u) << ::testing::PrintToString(toPc18);
  EXPECT_TRUE(toPc18[0].starts_with("PC92^GB7AAA^<t>^K^5GB7AAA:3397^")) << toPc18[0];
  EXPECT_EQ(toPc18[1], "PC92^GB7AAA^<t>^A^^1G4XYZ^1M0ABC^H99^");
  EXPECT_EQ(toPc18[2], "PC20^");
  EXPECT_EQ(Line("PC18^DXSpider Version: 1.57 Build: 441 pc9x^5457^"), std::vector<std::string>{});
  EXPECT_EQ(Line("PC92^GB7DXS^17924^A^^5GB7AAA:192.0.2.1^H99^"), std::vector<std::string>{});
  EXPECT_EQ(Line("PC22^"), std::vector<std::string>{});
  EXPECT_EQ(Peer().StreamState, 28);
  const std::vector<std::string> toPing = Line("PC51^GB7AAA^GB7DXS^1^");
  EXPECT_NE(std::find(toPing.begin(), toPing.end(), "PC51^GB7DXS^GB7AAA^0^"), toPing.end());
  EXPECT_EQ(Peer().StreamState, 118);
  EXPECT_EQ(Peer().LinkKind, 3);
  // A second ping owes it no PC22.
  EXPECT_EQ(Line("PC51^GB7AAA^GB7DXS^1^"), std::vector<std::string>{"PC51^GB7DXS^GB7AAA^0^"});
}

TEST_F(DialledSpiderTest, AnOldStylePeerGetsPc19AndPc16AndStaysOutOfThePc92Links) {
  EXPECT_EQ(Line("PC18^DXSpider Version: 1.57 Build: 441^5457^"),
            (std::vector<std::string>{"PC19^1^GB7AAA^0^3397^H99^", "PC16^GB7AAA^G4XYZ - 1^H99^",
                                      "PC16^GB7AAA^M0ABC - 1^H99^", "PC20^"}));
  Line("PC19^1^GB7DXS^0^5457^H25^");
  Line("PC22^");
  Line("PC51^GB7AAA^GB7DXS^1^");
  EXPECT_EQ(Peer().LinkKind, 3);
  EXPECT_EQ(Peer().StreamState, 28);
  EXPECT_EQ(Peer().NodeInitFlags & 0x600, 0x400);
  // A user who logs in now is told to it at once as PC16.
  link::Link& link = node.link;
  link.Row(6).Callsign = "G0NEW";
  link.Row(6).StreamState = 7;
  link.HighestStreamLabel = std::max(link.HighestStreamLabel, 6);
  link.CurrentStream = 6;
  link.UserLoggedInOut(true);
  EXPECT_EQ(Sent(), std::vector<std::string>{"PC16^GB7AAA^G0NEW - 1^H99^"});
}

}  // namespace
}  // namespace qz::nodes::test

// Recorded traffic of a DXSpider node (build 441), replayed into a node whose table names
// the peer "DXS": the lines the peer sent, in order and on the recorded clock. The node
// plays the part of the recording's other end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nodes/remote_users.h"
#include "support/files.h"
#include "node_link_harness.h"

namespace qz::nodes::test {
namespace {

struct Event {
  double at;        // seconds since the recording began
  bool fromPeer;    // "<<": what the peer sent
  std::string text; // without its line end
};

// A Python string literal as the recordings write it: quotes, \r, \n, \xNN, \\, \'.
std::string Unquote(std::string_view literal) {
  std::string out;
  if (literal.size() < 2) return out;
  literal = literal.substr(1, literal.size() - 2);
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] != '\\' || i + 1 >= literal.size()) {
      out.push_back(literal[i]);
      continue;
    }
    const char c = literal[++i];
    if (c == 'r') out.push_back('\r');
    else if (c == 'n') out.push_back('\n');
    else if (c == 'x' && i + 2 < literal.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(literal.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<Event> Recording(const std::string& name) {
  std::ifstream in(std::filesystem::path(QZ_FIXTURES) / "peers" / name);
  std::vector<Event> events;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t dir = line.find(" << ") != std::string::npos ? line.find(" << ") : line.find(" >> ");
    if (dir == std::string::npos) continue;
    Event e;
    e.at = std::stod(line.substr(0, line.find_first_not_of(" 0123456789.")));
    e.fromPeer = line.compare(dir, 4, " << ") == 0;
    std::string text = line.substr(dir + 4);
    text.erase(0, text.find_first_not_of(' '));
    e.text = e.fromPeer ? Unquote(text) : text;
    while (!e.text.empty() && (e.text.back() == '\r' || e.text.back() == '\n')) e.text.pop_back();
    events.push_back(e);
  }
  return events;
}

// The peer's side of a recording alone.
std::vector<Event> FromPeer(const std::vector<Event>& events) {
  std::vector<Event> out;
  for (const Event& e : events) {
    if (e.fromPeer) out.push_back(e);
  }
  return out;
}

struct Replay : ::testing::Test {
  NodeLinkRig rig{1, "2026-12-14T04:50:00Z"};
  Node& node = rig.node(0);
  std::vector<std::string> sent;  // what the node wrote to the peer's stream, in order
  std::vector<std::string> others;  // what it wrote to the other streams, "<stream>:<text>"
  double clock = 0;
  int stream = 1;  // the peer's stream

  void SetUp(const std::string& ownCall) {
    node.settings.ClusterCall = ownCall;
    NodeTableEntry(node, "TE1ST-2", "DXS");
    rig.Streams(0, 10);
    // The history rings, dimensioned as start-up does: the peer's announcement is stored.
    node.bulletins.DimSpotAndAnnStores(node.settings.MaxSpots, node.settings.MaxAnn);
    if (qz::test::PutShippedCountryFile(node.home)) {
      node.geo.cty.ReadWT_Mod();
      node.utc.CheckTodaysDate();
    }
  }
  bool HaveCountries() const { return node.geo.cty.CountryCount() > 0; }

  // Virtual time to the recorded moment, collecting what the node sends meanwhile.
  void RunTo(double at) {
    while (clock + 0.05 <= at) {
      rig.loop.advance(milliseconds(50));
      clock += 0.05;
    }
    Collect();
  }
  void Collect() {
    rig.Settle();
    for (const Fields& f : rig.front(0).Take()) {
      if (f.size() < 3 || (f[0] != "0" && f[0] != "3")) continue;
      std::string text = f[2];
      while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
      if (f[1] == std::to_string(stream)) {
        sent.push_back(text);
      } else {
        others.push_back(f[1] + ":" + text);
      }
    }
  }
  // The peer's lines from the recording, each as the front end hands it over.
  void Play(const std::vector<Event>& events, std::size_t from) {
    for (std::size_t i = from; i < events.size(); ++i) {
      if (!events[i].fromPeer) continue;
      RunTo(events[i].at);
      rig.front(0).Lines(stream, events[i].text + "\r\n");
      Collect();
    }
  }
  // One line of the peer; what the node answers at once.
  std::vector<std::string> Answer(const Event& e) {
    RunTo(e.at);
    sent.clear();
    rig.front(0).Lines(stream, e.text + "\r\n");
    // The queued sends go out one per tick of the send queue.
    RunTo(clock + 0.5);
    return sent;
  }
  // The peer's connection (port index 0: this node dialled it) logs in with its call.
  void PeerLogsIn(int portIndex, const std::string& address = "127.0.0.1") {
    rig.Connect(0, stream, 501, portIndex, address);
    RunTo(0.5);
    rig.LogIn(0, stream, "TE1ST-2");
    RunTo(1.0);
  }
  // A user logged in here before the link comes up: the peer must hear of it.
  void LocalUser(const std::string& call) { node.nodes.UserAdd(call, " 3"); }
  // A recorded peer of a live run dials this node, which has a local user: its log-in
  // (the fifth line of the recording) and everything after it, replayed. What it was sent
  // begins with the node's PC18 and never echoes its call.
  void DialsInLive(const std::string& fixture, std::size_t lines, const std::string& call) {
    node.ui.Pc9xEnabled = true;
    LocalUser("G4QZA");
    const std::vector<Event> events = Recording(fixture);
    ASSERT_EQ(events.size(), lines) << "fixture missing";
    ASSERT_EQ(events[4].text, call);
    rig.Connect(0, stream, 501, 1);
    RunTo(events[4].at);
    sent.clear();
    others.clear();
    rig.LogIn(0, stream, call);
    Collect();
    Play(events, 5);
    RunTo(events.back().at + 1);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], "PC18^QZ Cluster Version: 3397 Build: 0.001^3397^");
    EXPECT_FALSE(Has(sent, call)) << ::testing::PrintToString(sent);
  }
  static bool Has(const std::vector<std::string>& lines, std::string_view prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  }
  link::Stream& Peer() { return node.link.Row(stream); }
  // The remote users the node knows, "<user> <node>" each.
  std::vector<std::string> Listed() const { return qz::test::NetworkUsers(node.nodes); }
  // The error log after the stream range's own lines.
  std::string ErrorLog() {
    const std::string log = qz::test::Slurp(node.home / "data/debug/error-14-Dec-2026.log");
    const std::size_t at = log.find("Finished Loading Streams");
    return at == std::string::npos ? log : log.substr(log.find('\n', at) + 1);
  }
};

TEST_F(Replay, AnOldStyleDxSpiderDiallingIn) {
  SetUp("TE5ST-1");
  OutgoingEntry(node, "TE1ST-2", "127.0.0.1");
  LocalUser("G4XYZ");
  const std::vector<Event> events = Recording("acc-old.txt");
  ASSERT_EQ(events.size(), 11u) << "fixture missing";
  rig.Connect(0, 1, 501, 1);
  RunTo(0.5);
  sent.clear();
  rig.LogIn(0, 1, "TE1ST-2");
  RunTo(1.0);
  EXPECT_EQ(Peer().StreamState, 18);
  // The acceptor speaks first: the PC18 the dialling peer waits for (no "pc9x": the peer
  // will speak the old style), with no echo of the peer's call before it (DXSpider logs
  // "unknown protocol" for one).
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0], "PC18^QZ Cluster Version: 3397 Build: 0.001^3397^");
  EXPECT_TRUE(sent[1].starts_with("PC92^TE5ST-1^")) << sent[1];

  // Its configuration, then its PC20: it waits for this node's configuration in its own
  // style and PC22.
  const std::vector<Event> peer = FromPeer(events);
  ASSERT_EQ(peer[3].text, "PC20^");
  EXPECT_EQ(Answer(peer[1]), (std::vector<std::string>{}));
  EXPECT_EQ(Answer(peer[2]), (std::vector<std::string>{}));
  // Its PC20 gets this node's PC92 form and a PC20 of its own: a live DXSpider turned to
  // PC92 by the K record that followed the PC18 takes this node's PC22 only after a PC92
  // record, and sends its PC92 configuration only for a PC20.
  const std::vector<std::string> toPc20 = Answer(peer[3]);
  ASSERT_EQ(toPc20.size(), 3u) << ::testing::PrintToString(toPc20);
  EXPECT_EQ(toPc20[0], "PC51^TE1ST-2^TE5ST-1^1^");
  EXPECT_TRUE(toPc20[1].starts_with("PC92^TE5ST-1^")) << toPc20[1];
  EXPECT_TRUE(toPc20[1].ends_with("^A^^1G4XYZ^H99^")) << toPc20[1];
  EXPECT_EQ(toPc20[2], "PC20^");
  EXPECT_EQ(Peer().StreamState, 18);
  EXPECT_EQ(Answer(peer[4]), (std::vector<std::string>{}));
  EXPECT_EQ(Answer(peer[5]), (std::vector<std::string>{}));
  // Its ping is answered at once; until its answer to the PC20 the link is neither a PC92
  // nor an old-style link.
  EXPECT_TRUE(Has(Answer(peer[6]), "PC51^TE1ST-2^TE5ST-1^0^"));
  EXPECT_EQ(Peer().LinkKind, 3);
  EXPECT_EQ(Peer().NodeInitFlags & 0x600, 0);

  // This peer never saw a K record and stays old style: it answers the PC20 with its PC19
  // and PC22, and gets this node's PC19, a PC16 per user and PC22, and a ping whose answer
  // tells that they reached it.
  const std::vector<std::string> toPc22 =
      Answer({events.back().at + 1, true, "PC19^1^TE1ST-2^0^5457^H25^\r\nPC16^TE1ST-2^TE1ST - 1^H25^\r\nPC22^"});
  EXPECT_EQ(toPc22, (std::vector<std::string>{"PC19^1^TE5ST-1^0^3397^H99^", "PC16^TE5ST-1^G4XYZ - 1^H99^", "PC22^",
                                              "PC51^TE1ST-2^TE5ST-1^1^"}));
  // The link is established and stays an old-style link: users go to it as PC16/PC17.
  EXPECT_EQ(Peer().StreamState, 28);
  EXPECT_EQ(Peer().NodeInitFlags & 0x600, 0x400);
  EXPECT_TRUE(Has(Answer({events.back().at + 5, true, "PC51^TE5ST-1^TE1ST-2^1^"}), "PC51^TE1ST-2^TE5ST-1^0^"));
  EXPECT_EQ(Peer().StreamState, 28);
  EXPECT_EQ(Peer().NodeInitFlags & 0x600, 0x400);
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(Replay, APc92DxSpiderDiallingIn) {
  SetUp("TE6ST-1");
  OutgoingEntry(node, "TE1ST-2", "127.0.0.1");
  LocalUser("G4XYZ");
  const std::vector<Event> events = Recording("acc-9x.txt");
  ASSERT_EQ(events.size(), 12u) << "fixture missing";
  rig.Connect(0, 1, 501, 1);
  RunTo(0.5);
  rig.LogIn(0, 1, "TE1ST-2");
  RunTo(1.0);
  sent.clear();
  // PC92 A and K, then PC20: this node's users and PC22 are what it waits for (its K record
  // went out at the log-in).
  const std::vector<Event> peer = FromPeer(events);
  ASSERT_EQ(peer[3].text, "PC20^");
  EXPECT_EQ(Answer(peer[1]), (std::vector<std::string>{}));
  EXPECT_EQ(Answer(peer[2]), (std::vector<std::string>{}));
  const std::vector<std::string> toPc20 = Answer(peer[3]);
  ASSERT_EQ(toPc20.size(), 4u);
  EXPECT_EQ(toPc20[0], "PC51^TE1ST-2^TE6ST-1^1^");
  EXPECT_TRUE(toPc20[1].starts_with("PC92^TE6ST-1^")) << toPc20[1];
  EXPECT_TRUE(toPc20[1].ends_with("^A^^1G4XYZ^H99^")) << toPc20[1];
  EXPECT_EQ(toPc20[2], "PC22^");
  // A ping after the PC22: its answer tells that the set-up reached the peer.
  EXPECT_EQ(toPc20[3], "PC51^TE1ST-2^TE6ST-1^1^");
  EXPECT_EQ(Answer(peer[4]), (std::vector<std::string>{}));
  // Its ping is answered at once, and makes the link a PC92 link.
  EXPECT_TRUE(Has(Answer(peer[5]), "PC51^TE1ST-2^TE6ST-1^0^"));
  Answer(peer[6]);
  RunTo(events.back().at + 1);
  EXPECT_EQ(Peer().StreamState, 118);
  EXPECT_EQ(Peer().LinkKind, 3);
  EXPECT_EQ(Peer().NodeInitFlags & 0x600, 0x200);
  EXPECT_EQ(Peer().PendingLine, "");
  EXPECT_EQ(ErrorLog(), "");
}

// A live DXSpider (build 441) dialling this node, as it behaved on loopback: it answers the
// log-in PC18 (no "pc9x") in the old style at once; the K record after the PC18 turns it to
// PC92, and a PC22 sent to it after its own would turn it back to the old style. The lines
// are the ones it sent, with the calls of the recordings. The node has other links (it has
// seen pings), so nothing but the handshake decides when the link becomes a PC92 link.
TEST_F(Replay, ALiveDxSpiderDiallingInTurnsToPc92OnOurKRecord) {
  SetUp("TE5ST-1");
  OutgoingEntry(node, "TE1ST-2", "127.0.0.1");
  LocalUser("G4XYZ");
  node.ui.Pc9xEnabled = true;
  const double tsm = node.utc.Tsm();
  const auto stamp = [&](double after) { return std::to_string(static_cast<int>(tsm + after)); };

  // The whole exchange, on a stream of its own; the peer's link comes back the same way.
  const auto dialIn = [&](int s, int connId, double at) {
    SCOPED_TRACE("stream " + std::to_string(s));
    stream = s;
    rig.Connect(0, s, connId, 1);
    RunTo(at);
    sent.clear();
    rig.LogIn(0, s, "TE1ST-2");
    RunTo(at + 0.5);
    EXPECT_TRUE(Has(sent, "PC18^QZ Cluster Version: 3397 Build: 0.001^3397^")) << ::testing::PrintToString(sent);
    EXPECT_TRUE(Has(sent, "PC92^TE5ST-1^")) << ::testing::PrintToString(sent);

    // Its configuration in the old style, in one read: this node's PC92 form and PC20.
    const std::vector<std::string> toPc20 =
        Answer({at + 1, true, "PC19^1^TE1ST-2^0^5457^H25^\r\nPC16^TE1ST-2^G0DXS - 1^G0USR - 1^H25^\r\nPC20^"});
    ASSERT_EQ(toPc20.size(), 3u) << ::testing::PrintToString(toPc20);
    EXPECT_EQ(toPc20[0], "PC51^TE1ST-2^TE5ST-1^1^");
    EXPECT_TRUE(toPc20[1].ends_with("^A^^1G4XYZ^H99^")) << toPc20[1];
    EXPECT_EQ(toPc20[2], "PC20^");
    EXPECT_EQ(Peer().NodeInitFlags & 0x200, 0) << "not a PC92 link before its answer";
    Answer({at + 1.1, true, "PC51^TE5ST-1^TE1ST-2^0^"});

    // Its PC92 configuration and PC22: nothing more is owed to it, above all no PC22.
    const std::vector<std::string> toPc22 =
        Answer({at + 1.2, true, "PC92^TE1ST-2^" + stamp(at) + "^A^^5TE5ST-1:127.0.0.1^H99^\r\nPC92^TE1ST-2^" +
                                   stamp(at) + ".01^K^5TE1ST-2:5457:441^1^2^H99^\r\nPC22^"});
    EXPECT_FALSE(Has(toPc22, "PC22^")) << ::testing::PrintToString(toPc22);
    EXPECT_FALSE(Has(toPc22, "PC19^")) << ::testing::PrintToString(toPc22);
    EXPECT_EQ(Peer().StreamState, 118);
    EXPECT_EQ(Peer().NodeInitFlags & 0x600, 0x200);
    // Its pings are answered, and still no PC22 goes out.
    const std::vector<std::string> toPing = Answer({at + 3, true, "PC51^TE5ST-1^TE1ST-2^1^"});
    EXPECT_TRUE(Has(toPing, "PC51^TE1ST-2^TE5ST-1^0^"));
    EXPECT_FALSE(Has(toPing, "PC22^"));
  };

  dialIn(1, 501, 1.0);
  // Its K record counts it and its users.
  EXPECT_EQ(node.nodes.NetworkNodeCount, 1);
  EXPECT_EQ(node.nodes.NetworkUserCount, 2);

  // The peer's sysop drops the link, and the peer dials again.
  Answer({10, true, "PC39^TE1ST-2^Disconnected by System Op^H30^"});
  rig.front(0).Send("AA17^TE1ST-2^1^501");
  RunTo(11);
  dialIn(2, 502, 100.0);
  EXPECT_EQ(ErrorLog(), "");
}

// The node restarts while the front end keeps a DXSpider's link: the link is taken back
// without a handshake, its first ping settles it as a PC92 link, and it never gets a PC22 (a
// DXSpider past its handshake turns to the old style on one).
TEST_F(Replay, ADxSpiderLinkTakenBackAfterARestartGetsNoPc22) {
  SetUp("TE5ST-1");
  OutgoingEntry(node, "TE1ST-2", "127.0.0.1");
  node.link.FrontEndHello = true;
  node.link.FrontEndHello2 = true;
  rig.front(0).Send("AA38^TE1ST-2^1^2^127.0.0.1^cyan^14-Dec-2026 0440Z^1^2001");
  RunTo(0.5);
  EXPECT_EQ(Peer().StreamState, 18);
  EXPECT_TRUE(Has(sent, "PC51^TE1ST-2^TE5ST-1^1^")) << ::testing::PrintToString(sent);
  std::vector<std::string> all = Answer({1, true, "PC51^TE5ST-1^TE1ST-2^0^"});
  EXPECT_EQ(Peer().StreamState, 118);
  for (double at : {300.0, 600.0}) {
    const std::vector<std::string> toPing = Answer({at, true, "PC51^TE5ST-1^TE1ST-2^1^"});
    EXPECT_TRUE(Has(toPing, "PC51^TE1ST-2^TE5ST-1^0^"));
    all.insert(all.end(), toPing.begin(), toPing.end());
  }
  EXPECT_FALSE(Has(all, "PC22^")) << ::testing::PrintToString(all);
  EXPECT_EQ(Peer().NodeInitFlags & 0x600, 0x200);
}

// A link taken back after a restart has not shown this run that its peer speaks PC92: its
// node's K records in the time table, kept across the restart, say so, and a PC93 goes to
// it; a link whose node the table does not hold gets none (it is sent PC12 and PC10).
TEST_F(Replay, ALinkTakenBackReadsPc93WhenTheTimeTableHoldsItsNode) {
  SetUp("TE5ST-1");
  NodeTableEntry(node, "TE9ST-1", "DXS");
  OutgoingEntry(node, "TE1ST-2", "127.0.0.1");
  OutgoingEntry(node, "TE9ST-1", "127.0.0.1");
  node.nodes.NodeTsmList = {" NodeTsmList", "TE1ST-2 17000 1 S"};
  node.link.FrontEndHello = true;
  node.link.FrontEndHello2 = true;
  node.link.FrontEndVersion = "3.18";
  rig.front(0).Send("AA38^TE1ST-2^1^2^127.0.0.1^cyan^14-Dec-2026 0440Z^1^2001");
  rig.front(0).Send("AA38^TE9ST-1^2^2^127.0.0.1^cyan^14-Dec-2026 0440Z^1^2002");
  RunTo(0.5);
  Answer({1, true, "PC51^TE5ST-1^TE1ST-2^0^"});
  rig.front(0).Lines(2, "PC51^TE5ST-1^TE9ST-1^0^\r\n");
  RunTo(2);
  ASSERT_EQ(node.link.Row(1).StreamState, 118);
  ASSERT_EQ(node.link.Row(2).StreamState, 118);
  EXPECT_TRUE(ReadsPc9x(node.link.Row(1)));
  EXPECT_FALSE(ReadsPc9x(node.link.Row(2)));
  sent.clear();
  node.link.CurrentStream = 0;
  node.nodes.OutputToMostNodes("PC93^TE7ST-1^17100^*^G4ABC^*^hello all^H98^\r\n", true, "");
  Collect();
  EXPECT_EQ(sent, (std::vector<std::string>{"PC93^TE7ST-1^17100^*^G4ABC^*^hello all^H98^"}));
}

// What a recorded DXSpider tells of its users and nodes is where mail finds them: the users
// of its PC16 until their PC17, and the node its PC92 A names behind it until the D.
TEST_F(Replay, TheUsersAndNodesADxSpiderNamesAreKeptUntilItDropsThem) {
  SetUp("TE3ST-1");
  const std::vector<Event> events = Recording("oldnode-node.txt");
  ASSERT_EQ(events.size(), 35u) << "fixture missing";
  PeerLogsIn(0, "192.0.2.1");
  const std::vector<Event> peer = FromPeer(events);
  for (std::size_t i = 1; i < peer.size(); ++i) {
    const Event& e = peer[i];
    Answer(e);
    if (e.text.starts_with("PC16^")) {
      EXPECT_EQ(Listed(), (std::vector<std::string>{"G0USR TE1ST-2"}));
    }
  }
  EXPECT_EQ(Listed(), (std::vector<std::string>{}));
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(Replay, ANodeThatAPc92DxSpiderNamesIsReachedOverItsLinkUntilItsDRecord) {
  SetUp("TE6ST-1");
  OutgoingEntry(node, "TE1ST-2", "127.0.0.1");
  const std::vector<Event> events = Recording("acc-9x.txt");
  ASSERT_EQ(events.size(), 12u) << "fixture missing";
  PeerLogsIn(1);
  std::vector<std::string> towards;
  const std::vector<Event> peer = FromPeer(events);
  for (std::size_t i = 1; i < peer.size(); ++i) {
    Answer(peer[i]);
    towards.push_back(LinkTowards(node, "TE5ST-1"));
  }
  // Named by its second A record, dropped by its D record.
  EXPECT_EQ(towards, (std::vector<std::string>{"", "", "", "TE1ST-2", "TE1ST-2", ""}));
  EXPECT_EQ(LinkTowards(node, "TE6ST-1"), "") << "not this node itself";
}

TEST_F(Replay, OurNodeLinkedToDxSpiderTakesItsSpotsAndAnswersItsPings) {
  SetUp("TE3ST-1");
  const std::vector<Event> events = Recording("oldnode-node.txt");
  ASSERT_EQ(events.size(), 35u) << "fixture missing";
  // The front end dialled the peer (port index 0) and typed its call.
  rig.Connect(0, 1, 501, 0, "192.0.2.1");
  RunTo(0.5);
  rig.LogIn(0, 1, "TE1ST-2");
  RunTo(1.0);
  EXPECT_EQ(Peer().StreamState, 18);
  // A connector stays silent until the acceptor's PC18: no PC18, no PC92 of its own.
  EXPECT_FALSE(Has(sent, "PC")) << ::testing::PrintToString(sent);
  sent.clear();
  const int spotsBefore = node.spots.SpotsAccepted;
  LocalUser("G4XYZ");

  const std::vector<Event> peer = FromPeer(events);
  ASSERT_EQ(peer[1].text, "0");
  EXPECT_EQ(Answer(peer[1]), (std::vector<std::string>{}));
  // The acceptor's PC18 (with "pc9x") waits for this node's configuration and PC20.
  const std::vector<std::string> toPc18 = Answer(peer[2]);
  ASSERT_EQ(toPc18.size(), 3u) << ::testing::PrintToString(toPc18);
  EXPECT_TRUE(toPc18[0].starts_with("PC92^TE3ST-1^")) << toPc18[0];
  EXPECT_NE(toPc18[0].find("^K^5TE3ST-1:3397^"), std::string::npos) << toPc18[0];
  EXPECT_TRUE(toPc18[1].ends_with("^A^^1G4XYZ^H99^")) << toPc18[1];
  EXPECT_EQ(toPc18[2], "PC20^");
  // Its configuration and PC22 end the exchange; nothing is owed to it.
  EXPECT_EQ(Answer(peer[3]), (std::vector<std::string>{}));
  EXPECT_EQ(Answer(peer[4]), (std::vector<std::string>{}));
  EXPECT_EQ(Peer().StreamState, 28);
  EXPECT_EQ(Answer(peer[5]), (std::vector<std::string>{}));
  // Its ping is answered at once.
  EXPECT_TRUE(Has(Answer(peer[6]), "PC51^TE1ST-2^TE3ST-1^0^"));
  Play(events, 11);
  RunTo(events.back().at + 1);
  EXPECT_EQ(Peer().LinkKind, 3);
  EXPECT_EQ(Peer().StreamState, 118);
  EXPECT_FALSE(Has(sent, "PC18^")) << "a connector sends no PC18";
  if (HaveCountries()) {
    // The nine-field PC11 (no "^~") is taken.
    EXPECT_EQ(node.spots.SpotsAccepted - spotsBefore, 1);
    // And a PC61 as a peer of the PC92 kind sends it.
    node.link.Row(1).StreamState = 118;
    rig.front(0).Lines(1, "PC61^7010.6^VK2ABC^14-Dec-2026^0450Z^via pc61^G4XYZ^TE1ST-2^192.0.2.7^H20^~\r\n");
    EXPECT_EQ(node.spots.SpotsAccepted - spotsBefore, 2);
  }
  EXPECT_EQ(ErrorLog(), "");
}

}  // namespace
}  // namespace qz::nodes::test

namespace qz::nodes::test {
namespace {

// A live DXSpider that this node dialled, with users logged in on both sides before the
// link: it names its users only in the C record it sends a quarter of an hour later, and
// from then on its user is where mail finds it. Its mail for users here is taken at once.
TEST_F(Replay, ALiveDxSpidersUsersAreKnownFromItsConfigurationRecord) {
  SetUp("TE3ST-1");
  const std::vector<Event> events = Recording("live-9x-mail.txt");
  ASSERT_EQ(events.size(), 42u) << "fixture missing";
  rig.Connect(0, stream, 501, 0, "192.0.2.1");
  RunTo(0.01);
  rig.LogIn(0, stream, "TE1ST-2");
  std::vector<std::string> answers;
  const std::vector<Event> peer = FromPeer(events);
  for (std::size_t i = 1; i < peer.size(); ++i) {
    if (peer[i].text.find("^C^") != std::string::npos) {
      EXPECT_EQ(Listed(), (std::vector<std::string>{})) << "no user of the peer's is known before its C record";
    }
    const std::vector<std::string> got = Answer(peer[i]);
    answers.insert(answers.end(), got.begin(), got.end());
  }
  EXPECT_EQ(Listed(), (std::vector<std::string>{"G4DXU TE1ST-2"}));
  // Each of its three messages is taken and acknowledged, under this node's own numbers.
  for (const char* n : {"1", "2", "3"}) {
    EXPECT_TRUE(Has(answers, std::string("PC30^TE1ST-2^TE3ST-1^") + n + "^")) << n;
    EXPECT_TRUE(Has(answers, std::string("PC33^TE1ST-2^TE3ST-1^") + n + "^")) << n;
  }
}

// A PC92 line with its stamp (field 2) shown as "<t>".
std::string Unstamped(const std::string& line) {
  const std::size_t a = line.find('^', line.find("PC92^") + 5);
  const std::size_t b = a == std::string::npos ? a : line.find('^', a + 1);
  return b == std::string::npos ? line : line.substr(0, a + 1) + "<t>" + line.substr(b);
}

// A live DXSpider (build 441) dialling this node, which has a link of its own kind: the
// DXSpider hears no echo of its call, and its records reach the other link as they came,
// none made here in its name; the users of its opening PC16 are stated in this node's.
TEST_F(Replay, ALiveDxSpiderDiallingInHearsNoEchoAndItsRecordsReachTheOtherLink) {
  SetUp("TE3ST-1");
  OutgoingEntry(node, "TE1ST-2", "127.0.0.1");
  NodeTableEntry(node, "TE4ST-1", "QZC");
  LinkedNode(node, 2, "TE4ST-1", 117, 502);
  ASSERT_NO_FATAL_FAILURE(DialsInLive("live-dxs-dials-in.txt", 41, "TE1ST-2"));
  std::vector<std::string> records;
  for (const std::string& line : others) {
    if (line.starts_with("2:PC92^TE1ST-2^") && line.find("^A^") != std::string::npos) records.push_back(Unstamped(line));
  }
  EXPECT_EQ(records, (std::vector<std::string>{"2:PC92^TE1ST-2^<t>^A^^5TE3ST-1:127.0.0.1^H98^",
                                               "2:PC92^TE1ST-2^<t>^A^^1G4DXV^H98^"}));
  EXPECT_EQ(Peer().StreamState, 118);
  // The users it named in its opening PC16, which this node alone heard of, this node
  // states once under it (flag 5) in a record of its own, and withdraws with its link.
  std::vector<std::string> ours;
  for (const std::string& line : others) {
    if (line.starts_with("2:PC92^TE3ST-1^") && line.find("5TE1ST-2") != std::string::npos) ours.push_back(Unstamped(line));
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"2:PC92^TE3ST-1^<t>^A^^5TE1ST-2^H99^",
                                            "2:PC92^TE3ST-1^<t>^A^5TE1ST-2^1G4DXS^1G4DXU^H99^",
                                            "2:PC92^TE3ST-1^<t>^D^^5TE1ST-2^H99^"}));
}

// A live old-style node dialling this node: it hears no echo of its call and no PC92
// description of the network; the PC9x link hears of it as an external node of this one,
// with its user under it.
TEST_F(Replay, ALiveOldStyleNodeIsToldToThePc9xLinksAndHearsNoEcho) {
  SetUp("TE3ST-1");
  NodeTableEntry(node, "TE7ST-1", "ARC");
  OutgoingEntry(node, "TE7ST-1", "127.0.0.1");
  NodeTableEntry(node, "TE4ST-1", "QZC");
  LinkedNode(node, 2, "TE4ST-1", 117, 502);
  ASSERT_NO_FATAL_FAILURE(DialsInLive("live-oldnode-dials-in.txt", 18, "TE7ST-1"));
  for (const std::string& line : sent) EXPECT_EQ(line.find("^A^"), std::string::npos) << line;
  std::vector<std::string> records;
  for (const std::string& line : others) {
    if (line.find("7TE7ST-1") != std::string::npos) records.push_back(Unstamped(line));
  }
  EXPECT_EQ(records, (std::vector<std::string>{"2:PC92^TE3ST-1^<t>^A^^7TE7ST-1^H99^",
                                               "2:PC92^TE3ST-1^<t>^A^7TE7ST-1^1G4OLD^H99^"}));
}

}  // namespace
}  // namespace qz::nodes::test

// Recorded traffic of a DXSpider node (build 441), replayed into a node whose table names
// the peer "DXS": the lines the peer sent, in order and on the recorded clock. The node
// plays the part of the recording's other end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
  double clock = 0;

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
      if (f.size() < 3 || f[1] != "1" || (f[0] != "0" && f[0] != "3")) continue;
      std::string text = f[2];
      while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
      sent.push_back(text);
    }
  }
  // The peer's lines from the recording, each as the front end hands it over.
  void Play(const std::vector<Event>& events, std::size_t from) {
    for (std::size_t i = from; i < events.size(); ++i) {
      if (!events[i].fromPeer) continue;
      RunTo(events[i].at);
      rig.front(0).Lines(1, events[i].text + "\r\n");
      Collect();
    }
  }
  // One line of the peer; what the node answers at once.
  std::vector<std::string> Answer(const Event& e) {
    RunTo(e.at);
    sent.clear();
    rig.front(0).Lines(1, e.text + "\r\n");
    // The queued sends go out one per tick of the send queue.
    RunTo(clock + 0.5);
    return sent;
  }
  // A user logged in here before the link comes up: the peer must hear of it.
  void LocalUser(const std::string& call) { node.nodes.UserAdd(call, " 3"); }
  static bool Has(const std::vector<std::string>& lines, std::string_view prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  }
  link::Stream& Peer() { return node.link.Row(1); }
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
  // will speak the old style).
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[1], "PC18^QZ Cluster Version: 3397 Build: 0.001^3397^");
  EXPECT_TRUE(sent[2].starts_with("PC92^TE5ST-1^")) << sent[2];

  // Its configuration, then its PC20: it waits for this node's configuration in its own
  // style and PC22.
  const std::vector<Event> peer = FromPeer(events);
  ASSERT_EQ(peer[3].text, "PC20^");
  EXPECT_EQ(Answer(peer[1]), (std::vector<std::string>{}));
  EXPECT_EQ(Answer(peer[2]), (std::vector<std::string>{}));
  EXPECT_EQ(Answer(peer[3]), (std::vector<std::string>{"PC51^TE1ST-2^TE5ST-1^1^", "PC19^1^TE5ST-1^0^3397^H99^",
                                                       "PC16^TE5ST-1^G4XYZ - 1^H99^", "PC22^"}));
  EXPECT_EQ(Peer().StreamState, 28);
  EXPECT_EQ(Answer(peer[4]), (std::vector<std::string>{}));
  EXPECT_EQ(Answer(peer[5]), (std::vector<std::string>{}));
  // Its ping is answered at once.
  EXPECT_TRUE(Has(Answer(peer[6]), "PC51^TE1ST-2^TE5ST-1^0^"));
  // The link is established and stays an old-style link: users go to it as PC16/PC17.
  EXPECT_EQ(Peer().LinkKind, 3);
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
  ASSERT_EQ(toPc20.size(), 3u);
  EXPECT_EQ(toPc20[0], "PC51^TE1ST-2^TE6ST-1^1^");
  EXPECT_TRUE(toPc20[1].starts_with("PC92^TE6ST-1^")) << toPc20[1];
  EXPECT_TRUE(toPc20[1].ends_with("^A^^1G4XYZ^H99^")) << toPc20[1];
  EXPECT_EQ(toPc20[2], "PC22^");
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

// The node links on disk: written when one comes, goes or changes, settled only once its
// peer has had all of this node's set-up, and read back for the very connections the front
// end reports after a restart, flags and all. What the file names that the front end no
// longer holds ended while the node was away: the network hears of it then.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "link/link.h"
#include "nodes/node_init_flags.h"
#include "nodes/node_link_harness.h"
#include "nodes/remote_users.h"
#include "support/files.h"
#include "support/test_node.h"

namespace qz::nodes {
namespace {

using Found = KeptLinks::Found;

link::Stream& SettledLink(Node& node, int stream, const std::string& call, int state, int flags, int connId) {
  link::Stream& row = node.link.Row(stream);
  row.Callsign = call;
  row.StreamState = state;
  row.NodeInitFlags = flags;
  row.LinkKind = 3;
  row.ConnId = connId;
  return row;
}

TEST(KeptLinks, ASettledLinkComesBackAsItWasForItsOwnConnection) {
  qz::test::TestNode t;
  Node& node = t.node;
  node.link.LoadStreams(1, 5, 0);
  // A DXSpider that chose the old style keeps that mark; a link whose peer has not had all
  // of the set-up is kept as one in its set-up; a stream not yet a link, a feed and a user
  // are not kept.
  SettledLink(node, 1, "GB7DXS", 29, kOldStyleLink | kPc22Sent | kTakenBack, 2001);
  SettledLink(node, 2, "GB7QZC", 117, kPc9xLink | kPeerSentPc92, 2002);
  SettledLink(node, 5, "GB7NEW", 18, kOwnPc18Sent, 2005).LinkKind = 1;
  node.link.Row(3) = link::Stream("GB7CON", 2003, 17);
  node.link.Row(4) = link::Stream("G4ABC", 2004, 7);
  KeptLinks& kept = node.nodes.LinksKept;
  kept.SetUpConfirmed(1);
  kept.SetUpConfirmed(2);
  kept.Note();
  EXPECT_EQ(qz::test::Slurp(kept.Path()), " Links\r\nGB7DXS 2001 29 " + std::to_string(kOldStyleLink | kPc22Sent) +
                                              "\r\nGB7QZC 2002 117 " + std::to_string(kPc9xLink | kPeerSentPc92) +
                                              "\r\nGB7NEW 2005 18 1 setup\r\n");

  qz::test::TestNode again;
  std::filesystem::create_directories(again.home.path() / "data/pc9x");
  std::filesystem::copy_file(kept.Path(), again.node.nodes.LinksKept.Path());
  KeptLinks& found = again.node.nodes.LinksKept;
  link::Link& link = again.node.link;
  link.LoadStreams(1, 3, 0);
  int flags = -1;
  link.Row(1) = link::Stream("GB7DXS", 2999, 7);
  EXPECT_EQ(found.TakeBack(1, flags), Found::None);
  link.Row(1) = link::Stream("GB7DXS", 2001, 7);
  ASSERT_EQ(found.TakeBack(1, flags), Found::Settled);
  EXPECT_EQ(link.Row(1).StreamState, 29);
  EXPECT_EQ(link.Row(1).LinkKind, 3);
  EXPECT_EQ(link.Row(1).NodeInitFlags, kOldStyleLink | kPc22Sent);
  EXPECT_TRUE(OldStylePeer(link.Row(1)));
  // Once only.
  link.Row(2) = link::Stream("GB7DXS", 2001, 7);
  EXPECT_EQ(found.TakeBack(2, flags), Found::None);
  // The link in its set-up: the row as the report made it, and how far the set-up had come.
  link.Row(3) = link::Stream("GB7NEW", 2005, 18);
  EXPECT_EQ(found.TakeBack(3, flags), Found::InSetUp);
  EXPECT_EQ(flags, kOwnPc18Sent);
  EXPECT_EQ(link.Row(3).StreamState, 18);
}

// The file is written again on every pass that finds it changed while writing fails, but
// a failure is told once, and again only when it fails another way or fails once more after
// a write that worked: a disk that stays full or a file that stays in the way never floods
// the error log.
TEST(KeptLinks, AWriteThatKeepsFailingIsToldOncePerFailure) {
  struct Pass {
    std::errc fault;  // std::errc() for none
    bool folderInTheWay;  // a folder stands where the file goes
  };
  const std::vector<Pass> passes = {
      {std::errc::no_space_on_device, false}, {std::errc::no_space_on_device, false},
      {std::errc::no_space_on_device, false}, {std::errc::permission_denied, false},
      {std::errc::permission_denied, false},  {std::errc(), false},
      {std::errc::no_space_on_device, false}, {std::errc::no_space_on_device, false},
      {std::errc(), true},                    {std::errc(), true},
      {std::errc(), true},
  };
  qz::test::TestNode t;
  Node& node = t.node;
  node.link.LoadStreams(1, 1, 0);
  KeptLinks& kept = node.nodes.LinksKept;
  kept.SetUpConfirmed(1);
  std::errc fault{};
  node.core.files.WriteFault = [&](const std::filesystem::path&) { return std::make_error_code(fault); };
  int connId = 2000;
  for (const Pass& pass : passes) {
    fault = pass.fault;
    if (pass.folderInTheWay && !std::filesystem::is_directory(kept.Path())) {
      std::filesystem::remove(kept.Path());
      std::filesystem::create_directories(kept.Path() / "in the way");
    }
    SettledLink(node, 1, "GB7DXS", 29, kOldStyleLink, ++connId);  // a change to write every pass
    kept.Note();
  }
  EXPECT_TRUE(std::filesystem::is_directory(kept.Path()));

  std::vector<std::string> told;
  const std::string log = qz::test::Slurp(t.home.path() / "data/debug/error-14-Dec-2026.log");
  for (std::size_t from = 0, at = log.find("Links.txt"); at != std::string::npos; at = log.find("Links.txt", from)) {
    from = log.find('\n', at);
    told.push_back(log.substr(at, log.find("  mem = ", at) - at));
  }
  EXPECT_EQ(told, (std::vector<std::string>{"Links.txt not written: No space left on device",
                                            "Links.txt not written: Permission denied",
                                            "Links.txt not written: No space left on device",
                                            "Links.txt not written: Is a directory"}));
}

// A file not of the node's writing gives back only lines of the right shape, and a last
// line without its end (cut short on the way) not at all. A list edited by hand may end its
// lines with LF.
TEST(KeptLinks, OnlyWholeLinesOfTheRightShapeAreTakenBack) {
  struct Case {
    const char* line;
    Found found;
  };
  for (const Case& c : {
           Case{"GB7DXS 2001 117 512\r\n", Found::Settled},
           Case{"GB7DXS 2001 117 512\n", Found::Settled},
           Case{"GB7DXS 2001 117 512 setup\r\n", Found::InSetUp},
           Case{"GB7DXS 2001 117 512", Found::None},
           Case{"GB7DXS 2001 117 512\r", Found::None},
           Case{"GB7DXS 2001 7 512\r\n", Found::None},
           Case{"GB7DXS 2001 80 512\r\n", Found::None},
           Case{"gb7dxs 2001 117 512\r\n", Found::None},
           Case{"GB7DXS x 117 512\r\n", Found::None},
           Case{"GB7DXS 2001 117\r\n", Found::None},
           Case{"GB7DXS 2001 117 512 9\r\n", Found::None},
           Case{"GB7DXS 2001 117 -5\r\n", Found::None},
       }) {
    SCOPED_TRACE(c.line);
    qz::test::TestNode t;
    qz::test::Put(t.node.nodes.LinksKept.Path(), std::string(" Links\n") + c.line);
    t.node.link.LoadStreams(1, 1, 0);
    t.node.link.Row(1) = link::Stream("GB7DXS", 2001, 7);
    int flags = 0;
    EXPECT_EQ(t.node.nodes.LinksKept.TakeBack(1, flags), c.found);
  }
}

// What the node queues for a link and the peer's answers, in order: the set-up has reached
// the peer once it has answered a ping or a PC20 that left after every sentence of the
// set-up it waits for. A DXSpider or an old-style node waits for PC18, PC19, PC20 and PC22;
// a node of this kind settles at this node's first ping, and the rest is news to it.
TEST(KeptLinks, TheSetUpHasReachedThePeerOnceItAnsweredWhatLeftAfterIt) {
  struct Case {
    const char* name;
    const char* type;                 // of the peer in the node table
    std::vector<std::string> events;  // queued here ("PC.."), or the peer's "ping answer" or "PC22"
    bool settled;
  };
  const std::string ping = "PC51^GB7BBB^GB7AAA^1^\r\n";
  const std::vector<Case> cases = {
      {"APingAnswered", "DXS", {ping, "ping answer"}, true},
      {"NothingAsked", "DXS", {"PC18^x^\r\n", "ping answer", "PC22"}, false},
      {"ThePc20AfterThePingNotAnswered", "DXS", {"PC18^x^\r\n", ping, "PC20^\r\n", "ping answer"}, false},
      {"ThePc20Answered", "DXS", {"PC18^x^\r\n", ping, "PC20^\r\n", "ping answer", "PC22"}, true},
      {"APc22AfterThePing", "DXS", {ping, "PC22^\r\n", "ping answer"}, false},
      {"APc22AfterTheAnswer", "DXS", {ping, "ping answer", "PC22^\r\n"}, false},
      {"ThePingAfterThePc22Answered", "DXS", {ping, "PC22^\r\n", "ping answer", ping, "ping answer"}, true},
      {"AKRecordIsNoStep", "DXS", {ping, "PC92^GB7AAA^1^K^5GB7AAA:3397^1^0^H99^\r\n", "ping answer"}, true},
      {"AnOwnKindPeerAtItsFirstPing", "QZC", {"PC18^x^\r\n", ping, "PC22^\r\n", "ping answer"}, true},
      {"AnOwnKindPeersPc22IsNoAnswer", "QZC", {"PC18^x^\r\n", "PC20^\r\n", "PC22"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qz::test::TestNode t;
    Node& node = t.node;
    node.settings.ClusterCall = "GB7AAA";
    test::NodeTableEntry(node, "GB7BBB", c.type);
    node.link.LoadStreams(1, 1, 0);
    SettledLink(node, 1, "GB7BBB", 118, kOwnPc18Sent, 2001);
    KeptLinks& kept = node.nodes.LinksKept;
    for (const std::string& e : c.events) {
      if (e == "ping answer" || e == "PC22") {
        kept.Answered(1, e == "PC22");
      } else {
        kept.Queued(1, e);
      }
    }
    kept.Note();
    const std::string file = qz::test::Slurp(kept.Path());
    EXPECT_EQ(file.find(" setup") == std::string::npos, c.settled) << file;
  }
}

}  // namespace

namespace test {
namespace {

const std::string kDate = "14-Dec-2026";

void PrepareNode(Node& node) {
  node.settings.ClusterCall = "GB7QZA";
  NodeTableEntry(node, "GB7DXS", "DXS");
  NodeTableEntry(node, "GB7OLD", "ARC");
  NodeTableEntry(node, "GB7QZB", "QZC");
  for (const char* call : {"GB7DXS", "GB7OLD", "GB7QZB"}) OutgoingEntry(node, call, "127.0.0.1");
  std::filesystem::create_directories(node.home / "data/pc9x");
}

// A front end's report of a node link it holds (port index 0: dialled from here).
std::string Report(const std::string& call, int stream, int connId, int portIndex = 1) {
  return "AA38^" + call + "^" + std::to_string(stream) + "^2^127.0.0.1^cyan^" + kDate + " 0440Z^" +
         std::to_string(portIndex) + "^" + std::to_string(connId);
}

// Flags of a settled PC9x link and of a settled old-style one.
const std::string kPc9x = std::to_string(0x13FB);
const std::string kOldStyle = std::to_string(kOldStyleLink | kPc22Sent | kOwnPc18Sent);

// Node 0 (GB7QZA) killed and started again on its home, whose Links.txt is as given.
struct KeptLinksRestart : ::testing::Test {
  NodeLinkRig rig{1};

  KeptLinksRestart() { PrepareNode(rig.node(0)); }

  Node& Restart() {
    Node& node = rig.Restart(0, PrepareNode);
    rig.front(0).records.clear();
    return node;
  }
  Node& RestartWith(const std::string& links) {
    qz::test::Put(rig.node(0).nodes.LinksKept.Path(), links);
    return Restart();
  }
  std::vector<std::string> Sent(int stream) { return SentOn(rig.front(0), stream); }
  // The error log's lines that hold the text, from the text on.
  std::vector<std::string> Logged(const std::string& text) {
    std::vector<std::string> out;
    const std::string log = qz::test::Slurp(rig.node(0).home / ("data/debug/error-" + kDate + ".log"));
    for (std::size_t from = 0, at = log.find(text); at != std::string::npos; at = log.find(text, from)) {
      from = log.find("  mem = ", at);
      out.push_back(log.substr(at, from - at));
    }
    return out;
  }
};

// The link to GB7QZB ended while the node was away: the front end reports the other link
// (and, in some cases, GB7QZB on a connection of its own). Once the report is complete, the
// kept link is told as it would have been told at once had the node been up, and the tables
// take back nothing of what came over the lost link; a node linked again, or a link whose
// report came a moment later in the same report, is no loss.
struct LostCase {
  const char* name;
  const char* keptLink;  // the link that is still there, on stream 1: "<call> <state> <flags>"
  std::vector<std::pair<int, std::string>> reports;  // seconds after the range, and the report
  const char* told;  // the sentence the kept link gets, stamp as "<t>"; empty: none
  bool neverTold = false;  // the lost link told nothing the node kept: a line added by hand
  std::string lostLink = "117 " + kPc9x;  // GB7QZB's "<state> <flags>"
};

void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

struct LinkEndedWhileAway : KeptLinksRestart, ::testing::WithParamInterface<LostCase> {};

TEST_P(LinkEndedWhileAway, IsToldOnceTheReportIsComplete) {
  const LostCase& c = GetParam();
  const std::string keptLink = c.keptLink;
  Node& node = RestartWith(" Links\r\n" + keptLink.substr(0, 6) + " 2001" + keptLink.substr(6) +
                           "\r\nGB7QZB 2002 " + c.lostLink + "\r\n");
  // What the lost link told before: taken back only with the connection it came over.
  qz::test::Put(node.nodes.KeptRemoteUsers.Path(),
                c.neverTold ? " RemoteUsers\r\n" : " RemoteUsers\r\nGB7QZB 2002 GB7QZB G0QZB\r\n");
  bool sameConnection = false;
  for (const auto& report : c.reports) sameConnection = sameConnection || report.second == Report("GB7QZB", 2, 2002);
  rig.Streams(0, 10);
  int at = 0;
  for (const auto& [seconds, report] : c.reports) {
    rig.Run(milliseconds((seconds - at) * 1000));
    at = seconds;
    rig.front(0).Send(report);
  }
  ASSERT_EQ(node.link.Row(1).LinkKind, 3);
  rig.Run(milliseconds(1000));
  const auto told = [&] {
    std::vector<std::string> out;
    for (std::string line : Sent(1)) {
      if (line.find("GB7QZB") == std::string::npos) continue;
      if (line.starts_with("PC92^")) line.replace(12, line.find('^', 12) - 12, "<t>");
      out.push_back(line);
    }
    return out;
  };
  EXPECT_EQ(told(), std::vector<std::string>{}) << "before the report is complete";
  rig.Run(milliseconds(6000));
  const std::vector<std::string> expected =
      std::string(c.told).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told};
  EXPECT_EQ(told(), expected);
  const bool lost = !expected.empty() || c.neverTold;
  EXPECT_EQ(LinkTowards(node, "GB7QZB"), lost ? "" : "GB7QZB");
  const std::vector<std::string> named = qz::test::NetworkUsers(node.nodes);
  EXPECT_EQ(std::count(named.begin(), named.end(), "G0QZB GB7QZB"),
            sameConnection ? 1 : 0);
  // Told once.
  rig.Run(milliseconds(6000));
  EXPECT_EQ(told(), expected);
}

const LostCase kLostCases[] = {
    {"ToAPc9xLink", "GB7DXS 118 5115", {{0, Report("GB7DXS", 1, 2001)}}, "PC92^GB7QZA^<t>^D^^5GB7QZB^H99^"},
    {"ToAnOldStyleLink", "GB7OLD 29 1153", {{0, Report("GB7OLD", 1, 2001)}}, "PC21^GB7QZB^Link lost^H99^"},
    {"NotWhenItsNodeIsLinkedAgain", "GB7DXS 118 5115", {{0, Report("GB7DXS", 1, 2001)}, {0, Report("GB7QZB", 2, 2999)}},
     ""},
    {"NotWhenItIsReportedInTheSameReportLater",
     "GB7DXS 118 5115",
     {{0, Report("GB7DXS", 1, 2001)}, {2, Report("GB7QZB", 2, 2002)}},
     ""},
    {"NotForALinkTheNetworkNeverKnew", "GB7DXS 118 5115", {{0, Report("GB7DXS", 1, 2001)}}, "", true},
    // An old-style link that named no user: the PC9x links were told of it at its set-up, as
    // an old-style node (flag 7).
    {"AQuietOldStyleLinkToAPc9xLink", "GB7DXS 118 5115", {{0, Report("GB7DXS", 1, 2001)}},
     "PC92^GB7QZA^<t>^D^^7GB7QZB^H99^", true, "29 " + std::to_string(0x1 | 0x2 | 0x80 | 0x100 | 0x400 | 0x4000)},
};

INSTANTIATE_TEST_SUITE_P(Links, LinkEndedWhileAway, ::testing::ValuesIn(kLostCases),
                         [](const ::testing::TestParamInfo<LostCase>& info) { return std::string(info.param.name); });

// An old-style link that ended while the node was away, with nodes behind it that this node
// stated to the PC9x links: the restart took none of them back, but the file of what the links
// told names them, and those no other road reaches are withdrawn with the link, as they would
// have been at once.
TEST_F(KeptLinksRestart, AnOldStyleLinkEndedWhileAwayGoesWithTheNodesBehindIt) {
  const std::string announced = std::to_string(kOldStyleLink | kPc22Sent | kOwnPc18Sent | kAnnouncedOldStyle);
  Node& node = RestartWith(" Links\r\nGB7DXS 2001 118 5115\r\nGB7QZB 2002 29 " + announced + "\r\n");
  qz::test::Put(node.nodes.KeptRemoteUsers.Path(),
                " RemoteUsers\r\nGB7DXS 2001 GB7QZD G0QZD\r\nGB7QZB 2002 GB7QZB G0QZB\r\n"
                "GB7QZB 2002 GB7QZC G0QZC\r\nGB7QZB 2002 GB7QZC G1QZC\r\nGB7QZB 2002 GB7QZD\r\n"
                "GB7QZB 2002 GB7QZE\r\n");
  rig.Streams(0, 10);
  rig.front(0).Send(Report("GB7DXS", 1, 2001));
  rig.Run(milliseconds(7000));
  std::vector<std::string> told;
  for (std::string line : Sent(1)) {
    if (!line.starts_with("PC92^GB7QZA^") || line.find("^D^") == std::string::npos) continue;
    line.replace(12, line.find('^', 12) - 12, "<t>");
    told.push_back(line);
  }
  // GB7QZD is still reached over the link that stayed.
  EXPECT_EQ(told, (std::vector<std::string>{"PC92^GB7QZA^<t>^D^^7GB7QZB^H99^", "PC92^GB7QZA^<t>^D^^7GB7QZC^7GB7QZE^H99^"}));
  EXPECT_EQ(LinkTowards(node, "GB7QZD"), "GB7DXS");
}

// A DXSpider link, dialled in or dialled from here, and the node killed in the handshake or
// after it. Killed before the peer has answered, what the node queued in its answer may have
// died with it: the link is not taken back as settled, and its set-up starts again where it
// stood: a dialling DXSpider asked again with this node's configuration and PC20 gets them
// again (it has the PC18), and a DXSpider dialled from here gets the answer to its PC18 (the
// configuration and PC20 it waits for).
// Killed after, the link is taken back as it was.
struct KilledCase {
  const char* name;
  int portIndex;                      // 0: dialled from here
  std::vector<std::string> peerSaid;  // after its log-in, each in a read of its own
  std::vector<std::string> sentAgain;  // what the link is sent after the restart, in order
                                       // (the starts of the sentences); empty: settled
};

void PrintTo(const KilledCase& c, std::ostream* os) { *os << c.name; }

struct ADxSpiderLink : KeptLinksRestart, ::testing::WithParamInterface<KilledCase> {};

TEST_P(ADxSpiderLink, IsTakenBackSettledOnlyOnceItsPeerAnswered) {
  const KilledCase& c = GetParam();
  rig.Streams(0, 10);
  rig.Connect(0, 1, 2001, c.portIndex);
  rig.Run(milliseconds(500));
  rig.LogIn(0, 1, "GB7DXS");
  rig.Run(milliseconds(500));
  for (const std::string& said : c.peerSaid) rig.front(0).Lines(1, said);
  ASSERT_EQ(rig.node(0).link.Row(1).LinkKind, 3);
  const int state = rig.node(0).link.Row(1).StreamState;

  Node& node = Restart();
  rig.Streams(0, 10);
  rig.front(0).Send(Report("GB7DXS", 1, 2001, c.portIndex));
  rig.Run(milliseconds(1000));
  std::vector<std::string> sent;
  for (const std::string& line : Sent(1)) {
    if (!line.starts_with("PC51^")) sent.push_back(line.substr(0, line.starts_with("PC92^") ? 12 : line.size()));
  }
  EXPECT_EQ(sent, c.sentAgain);
  if (c.sentAgain.empty()) {
    EXPECT_EQ(node.link.Row(1).LinkKind, 3);
    EXPECT_EQ(node.link.Row(1).StreamState, state);
  } else {
    EXPECT_NE(node.link.Row(1).LinkKind, 3);
    EXPECT_EQ(node.link.Row(1).StreamState, 18);
  }
}

const std::string kOldStyleAnswer = "PC19^1^GB7DXS^0^5457^H25^\r\nPC16^GB7DXS^G0DXS - 1^H25^\r\nPC20^\r\n";
const std::string kPc92Answer =
    "PC92^GB7DXS^16800^A^^5GB7QZA:127.0.0.1^H99^\r\nPC92^GB7DXS^16800.01^K^5GB7DXS:5457:441^1^1^H99^\r\n";
const std::string kPingAnswer = "PC51^GB7QZA^GB7DXS^0^\r\n";

const KilledCase kKilledCases[] = {
    {"DialledInBeforeThePeerAnswered", 1, {kOldStyleAnswer}, {"PC92^GB7QZA^", "PC20^"}},
    {"DialledInAfterItsPingAnswerOnly", 1, {kOldStyleAnswer, kPingAnswer}, {"PC92^GB7QZA^", "PC20^"}},
    {"DialledInAfterItAnsweredThePc20", 1, {kOldStyleAnswer, kPingAnswer, kPc92Answer + "PC22^\r\n"}, {}},
    {"DialledBeforeThePeerAnswered",
     0,
     {"PC18^DXSpider Version: 1.57 Build: 441 pc9x^5457^\r\nPC51^GB7QZA^GB7DXS^1^\r\n"},
     {"PC92^GB7QZA^", "PC20^"}},
    {"DialledAfterThePeersPc22",
     0,
     {"PC18^DXSpider Version: 1.57 Build: 441 pc9x^5457^\r\nPC51^GB7QZA^GB7DXS^1^\r\n", kPc92Answer + "PC22^\r\n"},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Killed, ADxSpiderLink, ::testing::ValuesIn(kKilledCases),
                         [](const ::testing::TestParamInfo<KilledCase>& info) { return std::string(info.param.name); });

// Files edited by hand may end their lines with LF alone: both files kept for a restart read
// them as their own.
TEST_F(KeptLinksRestart, FilesWithLfLineEndsAreRead) {
  qz::test::Put(rig.node(0).nodes.KeptRemoteUsers.Path(), " RemoteUsers\nGB7DXS 2001 GB7DXS G4DXU\n");
  Node& node = RestartWith(" Links\nGB7DXS 2001 118 " + kPc9x + "\n");
  rig.Streams(0, 10);
  rig.front(0).Send(Report("GB7DXS", 1, 2001));
  EXPECT_EQ(node.link.Row(1).LinkKind, 3);
  EXPECT_EQ(node.link.Row(1).StreamState, 118);
  EXPECT_EQ(LinkTowards(node, "GB7DXS"), "GB7DXS");
}

// The first pass of the link reader comes before the front end's report: a node killed
// between the two finds the file as the one before it found it.
TEST_F(KeptLinksRestart, ANodeKilledBeforeTheReportFindsTheFileStill) {
  const std::string kept = " Links\r\nGB7DXS 2001 118 " + kPc9x + "\r\n";
  const std::string links = kept + "GB7QZB 2002 117 " + kPc9x + "\r\n";
  RestartWith(links);
  rig.front(0).Send("QRV qzfront 4.00^/srv/qz/home");
  rig.Run(milliseconds(500));
  EXPECT_EQ(qz::test::Slurp(rig.node(0).nodes.LinksKept.Path()), links);
  Node& node = Restart();
  rig.Streams(0, 10);
  rig.front(0).Send(Report("GB7DXS", 1, 2001));
  EXPECT_EQ(node.link.Row(1).LinkKind, 3);
  // Once the report is in, the file is the node's own: the link that ended meanwhile goes.
  rig.Run(milliseconds(6000));
  EXPECT_EQ(qz::test::Slurp(node.nodes.LinksKept.Path()), kept);
}

// The start says once how it found the file: the links taken back, those set up again, those
// the file did not name for their connection (they wait for their ping answer), those that
// ended while the node was away and how many lines it could not read; a kind of which there
// is none goes unsaid. A line of the node's own call is not a link.
struct AsFoundCase {
  const char* name;
  std::string file;
  std::vector<std::string> reports;
  const char* logged;  // after "as found: "
};

void PrintTo(const AsFoundCase& c, std::ostream* os) { *os << c.name; }

struct TheStartLogsHowItFoundTheFile : KeptLinksRestart, ::testing::WithParamInterface<AsFoundCase> {};

TEST_P(TheStartLogsHowItFoundTheFile, Once) {
  const AsFoundCase& c = GetParam();
  RestartWith(c.file);
  rig.Streams(0, 10);
  for (const std::string& report : c.reports) rig.front(0).Send(report);
  rig.Run(milliseconds(6000));
  rig.Streams(0, 10);
  rig.Run(milliseconds(6000));
  EXPECT_EQ(Logged("KeptLinks "), std::vector<std::string>{"KeptLinks data/pc9x/Links.txt as found: " +
                                                           std::string(c.logged)});
  // Nothing tells the network the node itself is gone.
  for (int s = 1; s <= 3; ++s) {
    for (const std::string& line : Sent(s)) EXPECT_EQ(line.find("^5GB7QZA"), std::string::npos) << line;
  }
}

const AsFoundCase kAsFoundCases[] = {
    {"EveryKind",
     " Links\r\nGB7DXS 2001 118 " + kPc9x + "\r\nGB7QZB 2002 117 " + kPc9x +
         "\r\nGB7OLD 2003 19 1 setup\r\nnot a link\r\ngb7low 2004 117 1\r\nGB7CUT 20",
     {Report("GB7DXS", 1, 2001), Report("GB7OLD", 3, 2003)},
     "1 link taken back settled (GB7DXS), 1 link taken back to be set up again (GB7OLD), 1 link ended while the "
     "node was away (GB7QZB), 3 unreadable lines"},
    {"ALinkOnANewConnection",
     " Links\r\nGB7DXS 2001 118 " + kPc9x + "\r\nGB7QZB 2002 117 " + kPc9x + "\r\n",
     {Report("GB7DXS", 1, 2001), Report("GB7QZB", 2, 2999)},
     "1 link taken back settled (GB7DXS), 1 link not in the file, waiting for a first ping answer (GB7QZB)"},
    {"AnEmptyFile",
     " Links\r\n",
     {Report("GB7DXS", 1, 2001)},
     "1 link not in the file, waiting for a first ping answer (GB7DXS)"},
    {"TheNodesOwnCall",
     " Links\r\nGB7DXS 2001 118 " + kPc9x + "\r\nGB7QZA 2002 117 " + kPc9x + "\r\n",
     {Report("GB7DXS", 1, 2001)},
     "1 link taken back settled (GB7DXS), 1 unreadable line"},
    {"NoLinkAtAll", " Links\r\n", {}, "no link"},
};

INSTANTIATE_TEST_SUITE_P(Files, TheStartLogsHowItFoundTheFile, ::testing::ValuesIn(kAsFoundCases),
                         [](const ::testing::TestParamInfo<AsFoundCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace test
}  // namespace qz::nodes

// A node restarted while its front end kept the connections: the link and the user are taken
// back from the front end's reports, and the link settles at the answer to its first ping.
// What the node takes in between, from its user or from the peer, goes where it belongs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/sysop_password.h"
#include "core/text.h"
#include "nodes/node_link_harness.h"
#include "support/files.h"

namespace qz::nodes::test {
namespace {

void PrepareNode(Node& node, const std::string& call, const std::string& peer) {
  node.settings.ClusterCall = call;
  NodeTableEntry(node, peer, "QZC");
  ASSERT_TRUE(qz::test::PutShippedCountryFile(node.home));
  node.geo.cty.ReadWT_Mod();
  node.utc.CheckTodaysDate();
  node.bulletins.DimSpotAndAnnStores(50, 200);
  // As the start makes it: the time table and what the links told are kept there.
  std::filesystem::create_directories(node.home / "data/pc9x");
  node.nodes.LoadNodeTsmList();  // as the start-up does
}

const std::string kLinkReport = "AA38^GB7AAA^1^2^127.0.0.1^cyan^14-Dec-2026 0440Z^1^2001";
const std::string kUserReport = "AA38^G4ABC^2^2^10.0.0.9^yellow^14-Dec-2026 0440Z^1^2002";

// Node 0 (GB7AAA) dials node 1 (GB7BBB); node 1 has a user G4ABC on stream 2, then restarts.
struct TakenBack : ::testing::Test {
  NodeLinkRig rig{2};

  TakenBack() {
    PrepareNode(rig.node(0), "GB7AAA", "GB7BBB");
    PrepareNode(rig.node(1), "GB7BBB", "GB7AAA");
    OutgoingEntry(rig.node(1), "GB7AAA", "127.0.0.1");
    rig.Streams(0, 10);
    rig.Streams(1, 10);
    rig.LinkFirstTwo("GB7AAA", "GB7BBB");
    rig.Connect(1, 2, 2002, 1, "10.0.0.9");
    rig.LogIn(1, 2, "G4ABC");
    rig.Run(milliseconds(1000));
  }

  // Node 1 starts again; its front end reports the link and the user, and nothing has
  // answered the new node's ping yet. Of the links the node kept on disk, only those named
  // are still in the file: the others it had not written (a home of a version that kept no
  // such file, or a link that had not settled when the node died), and they settle anew.
  // The user's connection is the one he had (2002) unless another is named.
  Node& Restart(std::initializer_list<std::string_view> keptLinks = {}, int userConnId = 2002) {
    const std::filesystem::path file = rig.node(1).nodes.LinksKept.Path();
    const std::string was = qz::test::Slurp(file);
    std::string kept;
    for (std::size_t from = 0, at = was.find("\r\n"); at != std::string::npos; from = at + 2, at = was.find("\r\n", from)) {
      const std::string_view line = std::string_view(was).substr(from, at + 2 - from);
      const std::string_view call = line.substr(0, line.find(' '));
      if (line.starts_with(" ") || std::find(keptLinks.begin(), keptLinks.end(), call) != keptLinks.end()) kept += line;
    }
    qz::test::Put(file, kept);
    Node& node = rig.Restart(1, [](Node& n) {
      PrepareNode(n, "GB7BBB", "GB7AAA");
      OutgoingEntry(n, "GB7AAA", "127.0.0.1");
    });
    FakeFrontEnd& front = rig.front(1);
    front.Send("AA01^1^10");
    front.Send("AA38^GB7AAA^1^2^127.0.0.1^cyan^14-Dec-2026 0440Z^1^2001");
    front.Send("AA38^G4ABC^2^2^10.0.0.9^yellow^14-Dec-2026 0440Z^1^" + std::to_string(userConnId));
    const bool linkKept = std::find(keptLinks.begin(), keptLinks.end(), "GB7AAA") != keptLinks.end();
    EXPECT_EQ(node.link.Row(1).LinkKind, linkKept ? 3 : 1);
    EXPECT_EQ(node.link.Row(2).StreamState, 7);
    front.records.clear();
    rig.sent[1].clear();
    return node;
  }

  int SentWith(int node, const std::string& text) {
    int n = 0;
    for (const std::string& s : rig.sent[static_cast<std::size_t>(node)]) n += s.find(text) != std::string::npos;
    return n;
  }

  // A user of node 0, G4XYZ on its stream 2, whom node 1 knows from the link before it
  // restarts (the file of what the links told is written a few seconds after a change).
  void UserOnNodeZero() {
    rig.Connect(0, 2, 1002, 1, "10.0.0.8");
    rig.LogIn(0, 2, "G4XYZ");
    // A minute on node 0 has named its new user, and the restarted node's K record is new
    // enough for node 0 to take it (a PC93 of node 1 stamped before that record is then old
    // there); a few seconds more and node 1 has written what the link told.
    rig.loop.advance(milliseconds(60000));
    rig.Relay();
    rig.Run(milliseconds(6000));
    rig.front(0).records.clear();
  }

  // Another link of node 1, on its stream 3 (connection 2003), played by the test.
  void LinkOnStreamThree(const std::string& call, const std::string& type, int state) {
    NodeTableEntry(rig.node(1), call, type);
    OutgoingEntry(rig.node(1), call, "127.0.0.1");
    LinkedNode(rig.node(1), 3, call, state, 2003);
  }

  // Restart, and the front end reports the link on stream 3 too.
  Node& RestartWithLinkOnStreamThree(std::initializer_list<std::string_view> keptLinks, const std::string& call,
                                     const std::string& type) {
    Node& node = Restart(keptLinks);
    NodeTableEntry(node, call, type);
    OutgoingEntry(node, call, "127.0.0.1");
    rig.front(1).Send("AA38^" + call + "^3^2^127.0.0.1^cyan^14-Dec-2026 0440Z^1^2003");
    rig.front(1).records.clear();
    return node;
  }

  // How many lines node 0 sent its user G4XYZ that hold the text.
  int ToUserOnNodeZero(const std::string& text) {
    int n = 0;
    for (const std::string& line : SentOn(rig.front(0), 2)) n += line.find(text) != std::string::npos;
    return n;
  }
};

TEST_F(TakenBack, ASpotTakenBeforeTheLinkSettlesReachesThePeerOnce) {
  ASSERT_EQ(rig.node(1).link.Row(1).StreamState, 117);
  Node& node = Restart();
  rig.front(1).Lines(2, "DX 14025.0 K1ABQ testing cw\r\n");
  ASSERT_EQ(node.link.Row(1).LinkKind, 1);  // not settled yet
  rig.Run(milliseconds(2000));
  ASSERT_EQ(node.link.Row(1).LinkKind, 3);
  EXPECT_EQ(node.link.Row(1).StreamState, 117);
  // In the form the settled link takes, once.
  EXPECT_EQ(SentWith(1, "K1ABQ"), 1);
  EXPECT_EQ(SentWith(1, "PC61^14025.0^K1ABQ^"), 1);
  // A spot after it goes straight on.
  rig.front(1).Lines(2, "DX 7025.0 K2ABQ testing cw\r\n");
  rig.Run(milliseconds(200));
  EXPECT_EQ(SentWith(1, "PC61^7025.0^K2ABQ^"), 1);
}

// The peer's lines that the front end kept while the node was away come right after the
// link's report: the node reads them though the link has not settled.
TEST_F(TakenBack, APeerSpotKeptByTheFrontEndReachesTheUsers) {
  Restart();
  rig.front(1).Lines(1, "PC61^14025.0^K1ABQ^14-Dec-2026^0440Z^testing cw^G0USR^GB7AAA^192.0.2.7^H29^~\r\n");
  rig.Run(milliseconds(1000));
  bool seen = false;
  for (const Fields& f : rig.front(1).records) {
    if (f[0] == "0" && f[1] == "2" && f[2].starts_with("DX de G0USR:")) seen = true;
  }
  EXPECT_TRUE(seen);
}

// What node 1's user types while the link is being taken back goes to the peer once the
// link has settled, each item once, and PC93 stamps in the order the peer takes them.
TEST_F(TakenBack, TalkAndAnnouncementsTypedBeforeTheLinkSettlesReachThePeerOnce) {
  UserOnNodeZero();
  Node& node = Restart();
  rig.front(1).Lines(2, "ANNOUNCE FULL hello from bbb\r\n");
  rig.front(1).Lines(2, "TALK G4XYZ hello there\r\n");
  rig.front(1).Lines(2, "TALK G9ZZZ anyone there\r\n");
  ASSERT_EQ(node.link.Row(1).LinkKind, 1);  // not settled yet
  rig.Run(milliseconds(2000));
  ASSERT_EQ(node.link.Row(1).LinkKind, 3);

  EXPECT_EQ(ToUserOnNodeZero("To ALL de G4ABC"), 1);
  EXPECT_EQ(ToUserOnNodeZero("G4XYZ de G4ABC: hello there"), 1);
  // The talk for a station no list here names goes out as PC93, once.
  EXPECT_EQ(SentWith(1, "^G9ZZZ^G4ABC^*^anyone there^"), 1);
  EXPECT_EQ(StampOutOfOrder(rig.sent[1]), "");
}

// Talk and announcements from another link of node 1, arriving while the link to node 0 is
// being taken back, reach node 0 once the link has settled: as the sentence the settled link
// reads, once.
struct HeldCase {
  const char* name;
  const char* link;  // the other link's call and state
  int state;
  const char* sentence;
  const char* shown;  // what G4XYZ on node 0 is shown
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

struct TakenBackRelay : TakenBack, ::testing::WithParamInterface<HeldCase> {};

TEST_P(TakenBackRelay, ReachesTheUserOfThePeerOnceTheLinkSettles) {
  const HeldCase& c = GetParam();
  UserOnNodeZero();
  Node& node = Restart();
  LinkedNode(node, 3, c.link, c.state);
  rig.front(1).Lines(3, std::string(c.sentence) + "\r\n");
  ASSERT_EQ(node.link.Row(1).LinkKind, 1);
  rig.Run(milliseconds(2000));
  ASSERT_EQ(node.link.Row(1).LinkKind, 3);
  EXPECT_EQ(ToUserOnNodeZero(c.shown), 1);
  EXPECT_EQ(StampOutOfOrder(rig.sent[1]), "");
}

const HeldCase kHeldCases[] = {
    {"Pc10FromAnOldStyleNode", "GB7OLD", 29, "PC10^G0OLD^G4XYZ^hello from old^*^ ^GB7OLD^~",
     "G4XYZ de G0OLD > GB7BBB: hello from old"},
    {"Pc93TalkFromAPc9xNode", "GB7CCC", 117, "PC93^GB7CCC^16850.00^G4XYZ^G0CCC^*^hello from ccc^H99^",
     "G4XYZ de G0CCC > GB7BBB: hello from ccc"},
    {"Pc93AnnouncementFromAPc9xNode", "GB7CCC", 117, "PC93^GB7CCC^16850.00^*^G0CCC^*^hello all from ccc^H99^",
     "To ALL de G0CCC"},
    {"Pc12AnnouncementFromAnOldStyleNode", "GB7OLD", 29, "PC12^G0OLD^*^hello all from old^ ^GB7OLD^0^H99^~",
     "To ALL de G0OLD"},
};

INSTANTIATE_TEST_SUITE_P(Sentences, TakenBackRelay, ::testing::ValuesIn(kHeldCases),
                         [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// The user's own prompt (SET/PROMPT) is his connection's, as his spot format is: it is
// given back with the connection the front end held through the restart, and not to another.
struct PromptCase {
  const char* name;
  std::vector<std::string> typed;  // by G4ABC before the restart
  int heldConnId;                  // of the connection the front end reports on his stream
  std::string prompt;              // his own prompt afterwards; empty for the standard one
  std::string keptFile = {};       // the kept prompt file as the restart finds it; empty as written
};

void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

struct TakenBackPrompt : TakenBack, ::testing::WithParamInterface<PromptCase> {};

TEST_P(TakenBackPrompt, TheConnectionKeepsItsOwnPrompt) {
  const PromptCase& c = GetParam();
  for (const std::string& line : c.typed) rig.front(1).Lines(2, line + "\r\n");
  rig.Run(milliseconds(500));
  const std::filesystem::path kept = rig.node(1).home / "data/user/prompts/2.txt";
  if (!c.keptFile.empty()) qz::test::Put(kept, c.keptFile);
  Node& node = Restart({"GB7AAA"}, c.heldConnId);
  FakeFrontEnd& front = rig.front(1);
  EXPECT_EQ(node.link.Row(2).CustomPrompt, c.prompt);
  if (!c.keptFile.empty()) {
    // A damaged file is dropped and named in the error log by its size only.
    EXPECT_FALSE(std::filesystem::exists(kept));
    const std::string log = qz::test::Slurp(node.home / "data/debug/error-14-Dec-2026.log");
    EXPECT_NE(log.find("prompt file dropped"), std::string::npos) << log;
    EXPECT_EQ(log.find_first_of("\x1b\x07"), std::string::npos) << log;
    EXPECT_EQ(log.find("xxxxxxxx"), std::string::npos);
  }
  rig.Run(milliseconds(200));
  front.records.clear();
  front.Lines(2, "\r\n");  // an empty line is answered with the prompt
  rig.Settle();
  front.Take();
  const std::vector<std::string> lines = SentOn(front, 2);
  ASSERT_FALSE(lines.empty());
  if (c.prompt.empty()) {
    EXPECT_TRUE(lines.back().starts_with("G4ABC de GB7BBB 14-Dec-2026 ")) << lines.back();
  } else {
    EXPECT_EQ(lines.back(), c.prompt);
  }
}

const PromptCase kPromptCases[] = {
    {"SetToTheNodesCall", {"set/prompt %M>"}, 2002, "GB7BBB>"},
    {"SetAndPutBack", {"set/prompt %M>", "set/prompt standard"}, 2002, ""},
    {"NeverSet", {}, 2002, ""},
    {"SetOnAConnectionNoLongerHeld", {"set/prompt %M>"}, 2099, ""},
    // SET/PROMPT writes only the node's own prompt; any other in the file is damage.
    {"AHugePrompt", {"set/prompt %M>"}, 2002, "", "2002^G4ABC^" + std::string(10'000'000, 'x')},
    {"ATruncatedPrompt", {"set/prompt %M>"}, 2002, "", "2002^G4ABC^GB7BB"},
    {"ScreenControlBytes", {"set/prompt %M>"}, 2002, "", "2002^G4ABC^\x1b[2J\x07GB7BBB>"},
};

INSTANTIATE_TEST_SUITE_P(Prompts, TakenBackPrompt, ::testing::ValuesIn(kPromptCases),
                         [](const ::testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

// A sysop keeps his rights on the connection the front end held through the restart, and
// through the next restart too, also when he logged in just before the kill; another
// connection on his stream does not get them, and the open log-ins file of a version that
// kept no sysop level still reads. He never keeps more than Sysop.cfg gives him when the
// node starts again, and the log says when he got less than the file kept.
struct SysopCase {
  const char* name;
  int heldConnId;     // of the connection the front end reports on his stream
  bool olderFile;     // the file as a version that wrote no sysop level left it
  int restarts;
  int level;          // his sysop level afterwards
  int cfgLevel = 5;   // his level in Sysop.cfg when the node starts again; 0: not listed
  int loggedInMsBeforeKill = 2000;
};

void PrintTo(const SysopCase& c, std::ostream* os) { *os << c.name; }

struct TakenBackSysop : TakenBack, ::testing::WithParamInterface<SysopCase> {
  static void Setup(Node& n, int level = 5) {
    if (level == 0) return;
    n.settings.SysopCall.push_back("K1SYS");
    n.settings.SysopPassword.push_back(app::HashSysopPassword("secret word"));
    n.settings.SysopLevel.push_back(level);
    n.link.RunPasswordCheck = [](std::function<int()> check, std::function<void(int)> done) { done(check()); };
  }
};

TEST_P(TakenBackSysop, KeepsHisRightsOnHisConnection) {
  const SysopCase& c = GetParam();
  Setup(rig.node(1));
  rig.Connect(1, 3, 2003, 1, "10.0.0.7");
  rig.LogIn(1, 3, "K1SYS");
  rig.Run(milliseconds(200));
  rig.LogIn(1, 3, "secret word");
  rig.Run(milliseconds(c.loggedInMsBeforeKill));
  ASSERT_EQ(rig.node(1).link.Row(3).SysopLevel, 5);
  const std::filesystem::path open = rig.node(1).home / "data/log/user/open.txt";
  for (int i = 0; i < c.restarts; ++i) {
    if (c.olderFile) {
      std::string text = qz::test::Slurp(open);
      const std::size_t level = text.find("10.0.0.7^5");
      ASSERT_NE(level, std::string::npos) << text;
      qz::test::Put(open, text.erase(level + 8, 2));
    }
    Node& node = rig.Restart(1, [&c](Node& n) {
      PrepareNode(n, "GB7BBB", "GB7AAA");
      OutgoingEntry(n, "GB7AAA", "127.0.0.1");
      Setup(n, c.cfgLevel);
      n.users.LoadUserLogs();  // as the start-up does
    });
    FakeFrontEnd& front = rig.front(1);
    front.Send("AA01^1^10");
    front.Send(kLinkReport);
    front.Send("AA38^K1SYS^3^2^10.0.0.7^yellow^14-Dec-2026 0440Z^1^" + std::to_string(c.heldConnId));
    ASSERT_EQ(node.link.Row(3).StreamState, 7);
    rig.Run(milliseconds(2000));
  }
  Node& node = rig.node(1);
  EXPECT_EQ(node.link.Row(3).SysopLevel, c.level);
  const std::string log = qz::test::Slurp(node.home / "data/debug/error-14-Dec-2026.log");
  EXPECT_EQ(log.find("lines skipped"), std::string::npos) << log;
  const bool lowered = c.level < 5 && c.heldConnId == 2003 && !c.olderFile;
  EXPECT_EQ(log.find("K1SYS taken back with sysop level " + std::to_string(c.level) + ", not the 5 that open.txt kept") !=
                std::string::npos,
            lowered)
      << log;
  // The day log has his one log-in, from before the kill.
  const std::string day = qz::test::Slurp(node.home / "data/log/user/14-Dec-2026-time.dat");
  int logIns = 0;
  for (std::string_view line : core::SplitViews(day, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    logIns += line.starts_with("K1SYS ") && line.ends_with(" 1");
  }
  EXPECT_EQ(logIns, c.heldConnId == 2003 ? 1 : 2) << day;
}

const SysopCase kSysopCases[] = {
    {"OnHisConnection", 2003, false, 1, 5},
    {"ThroughTwoRestarts", 2003, false, 2, 5},
    {"AnotherConnectionOnHisStream", 2099, false, 1, 0},
    {"AFileWithoutTheLevel", 2003, true, 1, 0},
    {"LoggedInJustBeforeTheKill", 2003, false, 1, 5, 5, 200},
    {"RemovedFromSysopCfg", 2003, false, 1, 0, 0},
    {"GivenALowerLevelInSysopCfg", 2003, false, 2, 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Sysop, TakenBackSysop, ::testing::ValuesIn(kSysopCases),
                         [](const ::testing::TestParamInfo<SysopCase>& info) { return std::string(info.param.name); });

// A by-arrival day log the node cannot append to does not take a sysop's rights with it: his
// log-in is in open.txt at once all the same, and a kill just after keeps them.
struct TakenBackSysopUnwritableDayLog : TakenBack, ::testing::WithParamInterface<qz::test::UnwritableFile> {};

TEST_P(TakenBackSysopUnwritableDayLog, KeepsHisRights) {
  const std::filesystem::path day = rig.node(1).home / "data/log/user/14-Dec-2026-time.dat";
  std::filesystem::remove(day);
  qz::test::PutUnwritable(day, GetParam());
  TakenBackSysop::Setup(rig.node(1));
  rig.Connect(1, 3, 2003, 1, "10.0.0.7");
  rig.LogIn(1, 3, "K1SYS");
  rig.Run(milliseconds(200));
  rig.LogIn(1, 3, "secret word");
  rig.Run(milliseconds(200));
  ASSERT_EQ(rig.node(1).link.Row(3).SysopLevel, 5);
  Node& node = rig.Restart(1, [](Node& n) {
    PrepareNode(n, "GB7BBB", "GB7AAA");
    OutgoingEntry(n, "GB7AAA", "127.0.0.1");
    TakenBackSysop::Setup(n);
    n.users.LoadUserLogs();  // as the start-up does
  });
  FakeFrontEnd& front = rig.front(1);
  front.Send("AA01^1^10");
  front.Send(kLinkReport);
  front.Send("AA38^K1SYS^3^2^10.0.0.7^yellow^14-Dec-2026 0440Z^1^2003");
  rig.Run(milliseconds(2000));
  EXPECT_EQ(node.link.Row(3).SysopLevel, 5);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TakenBackSysopUnwritableDayLog, ::testing::ValuesIn(qz::test::kUnwritableFiles),
                         [](const ::testing::TestParamInfo<qz::test::UnwritableFile>& info) {
                           return std::string(info.param.name);
                         });

// What was added by hand to the open log-in of a user the front end holds: no rights that
// Sysop.cfg does not give his call, and a BYE that closes his connection is told in the log.
struct ForgedCase {
  const char* name;
  std::string added;   // after his address in open.txt
  int level;           // his sysop level after the take-back
  bool closed;         // his connection closed at the take-back
  std::string logged;  // in the error log
};

void PrintTo(const ForgedCase& c, std::ostream* os) { *os << c.name; }

struct TakenBackForged : TakenBack, ::testing::WithParamInterface<ForgedCase> {};

TEST_P(TakenBackForged, GetsNoMoreThanTheNodeWouldGiveHim) {
  const ForgedCase& c = GetParam();
  rig.Run(milliseconds(1000));
  const std::filesystem::path open = rig.node(1).home / "data/log/user/open.txt";
  std::string text = qz::test::Slurp(open);
  const std::size_t at = text.find("^10.0.0.9");
  ASSERT_NE(at, std::string::npos) << text;
  qz::test::Put(open, text.insert(at + 9, c.added));
  Node& node = rig.Restart(1, [](Node& n) {
    PrepareNode(n, "GB7BBB", "GB7AAA");
    OutgoingEntry(n, "GB7AAA", "127.0.0.1");
    n.users.LoadUserLogs();  // as the start-up does
  });
  FakeFrontEnd& front = rig.front(1);
  front.Send("AA01^1^10");
  front.Send(kLinkReport);
  front.Send(kUserReport);
  rig.Run(milliseconds(2000));
  EXPECT_EQ(node.link.Row(2).SysopLevel, c.level);
  bool closed = false;
  for (const Fields& f : front.records) closed = closed || (f.size() > 2 && f[0] == "8" && f[1] == "2");
  EXPECT_EQ(closed, c.closed);
  const std::string log = qz::test::Slurp(node.home / "data/debug/error-14-Dec-2026.log");
  EXPECT_NE(log.find(c.logged), std::string::npos) << log;
}

const ForgedCase kForgedCases[] = {
    {"ASysopLevel", "^9", 0, false,
     "G4ABC taken back with sysop level 0, not the 9 that open.txt kept: Sysop.cfg gives no more"},
    {"ABye", "^BYE", 0, true, "G4ABC said BYE before the restart (open.txt): connection closed"},
};

INSTANTIATE_TEST_SUITE_P(Forged, TakenBackForged, ::testing::ValuesIn(kForgedCases),
                         [](const ::testing::TestParamInfo<ForgedCase>& info) { return std::string(info.param.name); });

// A user who logged out while the node was away gets his log-out in the day log: what the
// front end does not report back once the node has restarted is gone. Those it reports are
// taken back, logged in again, and not logged out.
struct AwayCase {
  const char* name;
  std::vector<std::string> reports;    // what the front end sends after its stream range
  std::vector<std::string> loggedOut;  // "<call> <address>" of each log-out in the day log
};

void PrintTo(const AwayCase& c, std::ostream* os) { *os << c.name; }

struct TakenBackDayLog : TakenBack, ::testing::WithParamInterface<AwayCase> {};

TEST_P(TakenBackDayLog, AUserGoneWhileTheNodeWasAwayIsLoggedOut) {
  const AwayCase& c = GetParam();
  rig.Connect(1, 3, 2003, 1, "10.0.0.7");
  rig.LogIn(1, 3, "W1XYZ");
  rig.Run(milliseconds(2000));
  rig.Restart(1, [](Node& n) {
    PrepareNode(n, "GB7BBB", "GB7AAA");
    OutgoingEntry(n, "GB7AAA", "127.0.0.1");
    n.users.LoadUserLogs();  // as the start-up does
  });
  FakeFrontEnd& front = rig.front(1);
  front.Send("AA01^1^10");
  for (const std::string& report : c.reports) front.Send(report);
  rig.Run(milliseconds(10000));
  const std::string log = qz::test::Slurp(rig.node(1).home / "data/log/user/14-Dec-2026-time.dat");
  std::vector<std::string> loggedIn, loggedOut;
  std::size_t from = 0;
  for (std::size_t at = log.find("\r\n"); at != std::string::npos; from = at + 2, at = log.find("\r\n", from)) {
    const std::vector<std::string_view> w = core::SplitViews(std::string_view(log).substr(from, at - from), ' ');
    if (w.size() != 4) continue;
    (w[3] == "0" ? loggedOut : loggedIn).push_back(std::string(w[0]) + " " + std::string(w[2]));
  }
  EXPECT_EQ(loggedOut, c.loggedOut) << log;
  // Each logged in once, before the restart: one held through it has his log-in still.
  EXPECT_EQ(loggedIn, (std::vector<std::string>{"G4ABC 10.0.0.9", "W1XYZ 10.0.0.7"})) << log;
}

const AwayCase kAwayCases[] = {
    {"OneLeftWhileTheNodeWasAway", {kLinkReport, kUserReport}, {"W1XYZ 10.0.0.7"}},
    {"BothHeld", {kLinkReport, kUserReport, "AA38^W1XYZ^3^2^10.0.0.7^yellow^14-Dec-2026 0440Z^1^2003"}, {}},
    {"HisStreamHoldsANewConnection",
     {kLinkReport, kUserReport, "AA06^New connection^3^10.0.0.8^7300^1^2010",
      "AA03^Connect Request^3^7300^10.0.0.8^1^2010", "AA04^3^14-Dec-2026 0441Z"},
     {"W1XYZ 10.0.0.7"}},
    {"TheFrontEndStartedAfresh", {}, {"G4ABC 10.0.0.9", "W1XYZ 10.0.0.7"}},
};

INSTANTIATE_TEST_SUITE_P(DayLog, TakenBackDayLog, ::testing::ValuesIn(kAwayCases),
                         [](const ::testing::TestParamInfo<AwayCase>& info) { return std::string(info.param.name); });

// Node 1's user W1XYZ on its stream 3, and an old-style link GB7OLD on its stream 4 (an
// AR-Cluster, played by the test, kept on disk as settled): what the links list of him after
// node 1 was killed and restarted. Node 0 hears of log-ins and log-outs in node 1's PC92
// batches, which may still be pending at the kill; GB7OLD by PC16 and PC17, at once.
struct TakenBackUsers : TakenBack {
  static void PrepareNodeOne(Node& node) {
    NodeTableEntry(node, "GB7OLD", "ARC");
    OutgoingEntry(node, "GB7AAA", "127.0.0.1");
    OutgoingEntry(node, "GB7OLD", "127.0.0.1");
  }

  TakenBackUsers() {
    PrepareNodeOne(rig.node(1));
    rig.Connect(1, 3, 2003, 1, "10.0.0.7");
    rig.LogIn(1, 3, "W1XYZ");
    rig.Connect(1, 4, 2004, 0);
    LinkedNode(rig.node(1), 4, "GB7OLD", 29, 2004);
    rig.node(1).nodes.LinksKept.Note();  // as after the link reader's pass that settled it
  }

  // Node 1 (killed, or ended) starts again; its front end reports the links, G4ABC and, when
  // asked, W1XYZ, that long after the start.
  void StartNodeOneAgain(bool reportedBack, milliseconds reportsAfter) {
    rig.Restart(1, [](Node& n) {
      PrepareNode(n, "GB7BBB", "GB7AAA");
      PrepareNodeOne(n);
      n.users.LoadUserLogs();  // as the start-up does
    });
    Wait(reportsAfter);
    FakeFrontEnd& front = rig.front(1);
    front.Send("AA01^1^10");
    front.Send("AA38^GB7AAA^1^2^127.0.0.1^cyan^14-Dec-2026 0440Z^1^2001");
    front.Send("AA38^G4ABC^2^2^10.0.0.9^yellow^14-Dec-2026 0440Z^1^2002");
    if (reportedBack) front.Send("AA38^W1XYZ^3^2^10.0.0.7^yellow^14-Dec-2026 0440Z^1^2003");
    front.Send("AA38^GB7OLD^4^2^127.0.0.1^cyan^14-Dec-2026 0440Z^1^2004");
    ASSERT_EQ(rig.node(1).link.Row(4).StreamState, 29);
  }

  // Time passes; what the nodes wrote meanwhile crosses the link after.
  void Wait(milliseconds time) {
    rig.loop.advance(time);
    rig.Relay();
  }

  bool NodeZeroLists(const std::string& user) {
    const std::vector<std::string> listed = qz::test::NetworkUsers(rig.node(0).nodes);
    return std::find(listed.begin(), listed.end(), user + " GB7BBB") != listed.end();
  }

  long Pc17sOfW1xyz() {
    const std::vector<std::string> old = SentOn(rig.front(1), 4);
    return std::count(old.begin(), old.end(), "PC17^W1XYZ^GB7BBB^H99^");
  }
};

struct LogInsAndOutsCase {
  const char* name;
  bool toldBeforeKill;      // node 1's batch named him to node 0 before the kill
  int byeBeforeKillMs;      // he logged out with BYE that long before the kill; 0: he did not
  bool reportedBack;        // the front end reports his connection to the restarted node
  int reportsAfterMs;       // how long after the restart the front end's reports come
  bool listedAtTheEnd;      // node 0 lists him a few seconds after the reports
  int pc17s;                // PC17 of him to GB7OLD over the whole test
  bool restartsItself = false;  // not killed: node 1 restarts itself, as after an update
  bool logsInAgain = false;     // on a new connection, right after the front end's reports
};

void PrintTo(const LogInsAndOutsCase& c, std::ostream* os) { *os << c.name; }

struct TakenBackLogInsAndOuts : TakenBackUsers, ::testing::WithParamInterface<LogInsAndOutsCase> {};

TEST_P(TakenBackLogInsAndOuts, TheLinksListWhoIsStillThere) {
  const LogInsAndOutsCase& c = GetParam();
  if (c.toldBeforeKill) Wait(milliseconds(31000));
  if (c.byeBeforeKillMs > 0) {
    Wait(milliseconds(1000));
    rig.front(1).Lines(3, "BYE\r\n");
    Wait(milliseconds(c.byeBeforeKillMs));
  } else {
    Wait(milliseconds(1100));
  }
  // A log-out waits for its batch: node 0 lists him until it comes.
  ASSERT_EQ(NodeZeroLists("W1XYZ"), c.toldBeforeKill);
  if (c.restartsItself) {
    Node& node = rig.node(1);
    node.app.StartProcess = [](const std::filesystem::path&, const std::vector<std::string>&) { return true; };
    node.app.RestartExe();
    ASSERT_TRUE(node.app.ProcessEnded);
  }

  const std::size_t recordsBefore = rig.front(1).records.size();
  StartNodeOneAgain(c.reportedBack, milliseconds(c.reportsAfterMs));
  if (c.logsInAgain) {
    rig.Connect(1, 5, 2005, 1, "10.0.0.7");
    rig.LogIn(1, 5, "W1XYZ");
  }
  Wait(milliseconds(6000));
  EXPECT_EQ(NodeZeroLists("W1XYZ"), c.listedAtTheEnd);
  EXPECT_TRUE(NodeZeroLists("G4ABC"));
  // A connection held after its BYE is closed now.
  bool closed = false;
  const std::vector<Fields>& records = rig.front(1).records;
  for (std::size_t i = recordsBefore; i < records.size(); ++i) {
    const Fields& f = records[i];
    closed = closed || (f.size() > 2 && f[0] == "8" && f[1] == "3" && f[2] == "Disconnect");
  }
  EXPECT_EQ(closed, c.byeBeforeKillMs > 0 && c.reportedBack);
  EXPECT_EQ(StampOutOfOrder(rig.sent[1]), "");
  EXPECT_EQ(Pc17sOfW1xyz(), c.pc17s);
}

const LogInsAndOutsCase kLogInsAndOuts[] = {
    {"LoggedOutASecondBeforeTheKill", true, 1100, false, 0, false, 1},
    {"LoggedOutFiveSecondsBeforeTheKill", true, 4700, false, 0, false, 1},
    {"LoggedOutWithTheReportsLaterThanABatch", true, 1100, false, 31000, false, 1},
    {"LeftWhileTheNodeWasAway", true, 0, false, 0, false, 1},
    {"StillConnected", true, 0, true, 0, true, 0},
    {"LoggedInASecondBeforeTheKill", false, 0, true, 0, true, 0},
    {"LoggedInAndLeftWhileTheNodeWasAway", false, 0, false, 0, false, 1},
    {"LoggedOutBeforeTheNodeRestartedItself", true, 100, false, 0, false, 1, true},
    {"LeftWhileTheNodeWasAwayAndCameBack", true, 0, false, 0, true, 0, false, true},
    // Told "73", but killed before the disconnect went: the front end still holds him.
    {"SaidByeAQuarterSecondBeforeTheKill", true, 250, true, 0, false, 1},
};

INSTANTIATE_TEST_SUITE_P(Links, TakenBackLogInsAndOuts, ::testing::ValuesIn(kLogInsAndOuts),
                         [](const ::testing::TestParamInfo<LogInsAndOutsCase>& info) {
                           return std::string(info.param.name);
                         });

// Killed as its batch leaves, node 1 does not find that batch again: a log-out right after
// the restart, before anything else went, is no log-in that never reached the links.
TEST_F(TakenBackUsers, ALogOutAfterTheRestartWithdrawsALogInSentJustBeforeTheKill) {
  Wait(milliseconds(1100));  // his log-in is on the disk, his batch pending
  rig.node(1).nodes.SendUserConnDiscInfo();
  rig.Relay();
  ASSERT_TRUE(NodeZeroLists("W1XYZ"));
  StartNodeOneAgain(true, milliseconds(0));
  rig.front(1).Lines(3, "BYE\r\n");
  Wait(milliseconds(6000));
  EXPECT_FALSE(NodeZeroLists("W1XYZ"));
  EXPECT_EQ(Pc17sOfW1xyz(), 1);
}

// Two users say BYE a moment apart and the node is killed 0.1 s after: the front end closed
// the first one's connection after his "73", and the second one's BYE rewrote the open
// log-ins. Each has his log-in and his log-out in the day log, once.
TEST_F(TakenBackUsers, LogOutsJustBeforeTheKillReachTheDayLog) {
  Wait(milliseconds(1100));
  rig.front(1).Lines(3, "BYE\r\n");
  rig.front(1).Send("AA17^W1XYZ^3^2003");
  Wait(milliseconds(50));
  rig.front(1).Lines(2, "BYE\r\n");
  Wait(milliseconds(100));
  StartNodeOneAgain(false, milliseconds(0));
  Wait(milliseconds(7000));
  const std::string day = qz::test::Slurp(rig.node(1).home / "data/log/user/14-Dec-2026-time.dat");
  std::vector<std::string> events;
  for (std::string_view line : core::SplitViews(day, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::vector<std::string_view> w = core::SplitViews(line, ' ');
    if (w.size() == 4 && (w[0] == "W1XYZ" || w[0] == "G4ABC")) events.push_back(std::string(w[0]) + " " + std::string(w[3]));
  }
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (std::vector<std::string>{"G4ABC 0", "G4ABC 1", "W1XYZ 0", "W1XYZ 1"})) << day;
}

// A PC19 naming the peer settles the link before the ping answer comes: what was held for it
// goes out then, and the ping answer sends it no second time.
TEST_F(TakenBack, ASpotHeldForALinkSettledByItsPc19ReachesThePeerOnce) {
  Node& node = Restart();
  rig.front(1).Lines(2, "DX 14025.0 K1ABQ testing cw\r\n");
  ASSERT_EQ(node.link.Row(1).LinkKind, 1);
  rig.front(1).Lines(1, "PC19^1^GB7AAA^0^5457^H99^\r\n");
  ASSERT_EQ(node.link.Row(1).LinkKind, 3);
  rig.front(1).Lines(2, "DX 7025.0 K2ABQ testing cw\r\n");
  rig.Run(milliseconds(2000));
  EXPECT_EQ(SentWith(1, "K1ABQ"), 1);
  EXPECT_EQ(SentWith(1, "K2ABQ"), 1);
}

// A link whose connection closes before it settles takes what was held for it along.
TEST_F(TakenBack, ALinkClosedBeforeItSettlesLeavesNothingHeld) {
  Node& node = Restart();
  rig.front(1).Lines(2, "DX 14025.0 K1ABQ testing cw\r\n");
  ASSERT_EQ(node.spots.HeldNodeItemCount(1), 1u);
  rig.front(1).Send("AA17^GB7AAA^1^2001");
  EXPECT_EQ(node.spots.HeldNodeItemCount(1), 0u);
}


// A link the node kept on disk is taken back as it was: settled at once, with no ping to
// wait for, it takes a spot as every other link does.
TEST_F(TakenBack, ALinkKeptOnDiskIsSettledAtOnce) {
  Node& node = Restart({"GB7AAA"});
  EXPECT_EQ(node.link.Row(1).StreamState, 117);
  rig.front(1).Lines(2, "DX 14025.0 K1ABQ testing cw\r\n");
  EXPECT_EQ(node.spots.HeldNodeItemCount(1), 0u);
  rig.Run(milliseconds(2000));
  EXPECT_EQ(SentWith(1, "PC61^14025.0^K1ABQ^"), 1);
  EXPECT_EQ(SentWith(1, "PC51^GB7AAA^GB7BBB^1^"), 0);
}

// A third link of node 1, GB7CCC on its stream 3, played by the test; GB7FAR is behind it.
struct TakenBackWithThirdLink : TakenBack {
  TakenBackWithThirdLink() {
    LinkOnStreamThree("GB7CCC", "QZC", 117);
    rig.front(1).Lines(3, "PC92^GB7CCC^16840^A^^5GB7FAR^H99^\r\n");
    UserOnNodeZero();
  }

  Node& RestartWithThirdLink(std::initializer_list<std::string_view> keptLinks) {
    return RestartWithLinkOnStreamThree(keptLinks, "GB7CCC", "QZC");
  }

  // The PC92 or PC93 stamp of the first sentence node 1 sent on the stream that holds text.
  std::string StampOn(int stream, const std::string& text) {
    for (const std::string& s : SentOn(rig.front(1), stream)) {
      if (s.find(text) == std::string::npos) continue;
      const std::size_t a = s.find('^', 5);
      return s.substr(a + 1, s.find('^', a + 1) - a - 1);
    }
    return "(none)";
  }
};

// A talk of node 1's own, typed while one link waits to settle and the other, kept on disk,
// has settled: both get it with the one stamp, or a loop through them delivers it twice.
TEST_F(TakenBackWithThirdLink, AnOwnPc93HeldForALinkKeepsItsStamp) {
  Node& node = RestartWithThirdLink({"GB7CCC"});
  ASSERT_EQ(node.link.Row(3).LinkKind, 3);
  ASSERT_EQ(node.link.Row(1).LinkKind, 1);
  rig.front(1).Lines(2, "TALK G9ZZZ anyone there\r\n");
  rig.Run(milliseconds(2000));
  ASSERT_EQ(node.link.Row(1).LinkKind, 3);
  const std::string stamp = StampOn(3, "^G9ZZZ^G4ABC^");
  EXPECT_NE(stamp, "(none)");
  EXPECT_EQ(StampOn(1, "^G9ZZZ^G4ABC^"), stamp);
  EXPECT_EQ(SentWith(1, "^G9ZZZ^G4ABC^"), 1);
}

// What GB7CCC's front end kept while node 1 was away, a talk and an announcement of GB7FAR
// behind it and then a spot, waits for the link to node 0. However the two links settle,
// node 0 gets the three in the order node 1 took them, before anything of GB7FAR stamped
// later (the record node 1 makes for GB7FAR when it tells node 0 of the nodes behind its
// other link), each once.
struct SettlingOrder {
  const char* name;
  bool thirdLinkFirst;
};

void PrintTo(const SettlingOrder& c, std::ostream* os) { *os << c.name; }

struct TakenBackOrder : TakenBackWithThirdLink, ::testing::WithParamInterface<SettlingOrder> {};

TEST_P(TakenBackOrder, HeldItemsLeaveFirstAndInOrder) {
  Node& node = RestartWithThirdLink({});
  rig.front(1).Lines(3,
                     "PC93^GB7FAR^16850.00^G4XYZ^G0FAR^*^hello from far^H98^\r\n"
                     "PC93^GB7FAR^16851.00^*^G0FAR^*^hello all from far^H98^\r\n"
                     "PC61^14025.0^K1ABQ^14-Dec-2026^0440Z^testing cw^G0CCC^GB7CCC^192.0.2.7^H29^~\r\n");
  ASSERT_EQ(node.link.Row(1).LinkKind, 1);
  if (GetParam().thirdLinkFirst) rig.front(1).Lines(3, "PC51^GB7BBB^GB7CCC^0^\r\n");
  rig.Run(milliseconds(2000));
  if (!GetParam().thirdLinkFirst) rig.front(1).Lines(3, "PC51^GB7BBB^GB7CCC^0^\r\n");
  rig.Run(milliseconds(2000));
  ASSERT_EQ(node.link.Row(1).LinkKind, 3);
  ASSERT_EQ(node.link.Row(3).LinkKind, 3);

  EXPECT_EQ(StampOutOfOrder(rig.sent[1]), "");
  const auto at = [&](const std::string& text) {
    const std::vector<std::string>& sent = rig.sent[1];
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (sent[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  };
  const int talk = at("^hello from far^"), ann = at("^hello all from far^"), spot = at("^K1ABQ^");
  EXPECT_GE(talk, 0);
  EXPECT_LT(talk, ann);
  EXPECT_LT(ann, spot);
  EXPECT_EQ(ToUserOnNodeZero("G4XYZ de G0FAR"), 1);
  EXPECT_EQ(ToUserOnNodeZero("To ALL de G0FAR"), 1);
  EXPECT_EQ(ToUserOnNodeZero("K1ABQ"), 1);
}

const SettlingOrder kSettlingOrders[] = {{"TheOtherLinkFirst", true}, {"ThisLinkFirst", false}};

INSTANTIATE_TEST_SUITE_P(Links, TakenBackOrder, ::testing::ValuesIn(kSettlingOrders),
                         [](const ::testing::TestParamInfo<SettlingOrder>& info) { return std::string(info.param.name); });

// A busy peer's lines, kept by the front end while node 1 was away, are all handed over
// before the link to node 0 settles: the waiting link gets every item the settled link
// gets, each once, and an announcement that waits on two roads counts once.
TEST_F(TakenBackWithThirdLink, EverythingAFrontEndKeepsReachesALinkThatSettlesLater) {
  constexpr int kAnnouncements = 800;
  constexpr int kSpots = 3000;
  Node& node = RestartWithThirdLink({"GB7CCC"});
  // A busy contest weekend: no cap on spots a minute below the peer's rate.
  node.settings.NewMaxSpotsPerMin = kSpots;
  ASSERT_EQ(node.link.Row(3).LinkKind, 3);
  std::string kept;
  char line[200];
  for (int i = 0; i < kAnnouncements; ++i) {
    std::snprintf(line, sizeof line, "PC93^GB7CCC^%d.%02d^*^G0CCC^*^busy day %d^H99^\r\n", 16841 + i / 50, i % 50, i);
    kept += line;
  }
  for (int i = 0; i < kSpots; ++i) {
    const char a = static_cast<char>('A' + i / 260 % 26), b = static_cast<char>('A' + i / 10 % 26),
               c = static_cast<char>('A' + i % 26);
    std::snprintf(line, sizeof line, "PC61^%d.%d^K%d%c%c%c^14-Dec-2026^0440Z^cq^G4%c%c%c^GB7CCC^192.0.2.7^H29^~\r\n",
                  14000 + i / 10, i % 10, i % 10, a, b, c, c, b, a);
    kept += line;
  }
  // As the front end hands it over: records cut at line ends, none over the node's limit.
  for (std::size_t from = 0; from < kept.size();) {
    const std::size_t end = kept.rfind("\r\n", std::min(kept.size(), from + 100000) - 2) + 2;
    rig.front(1).Lines(3, kept.substr(from, end - from));
    from = end;
  }
  ASSERT_EQ(node.link.Row(1).LinkKind, 1);
  rig.Run(milliseconds(3000));
  ASSERT_EQ(node.link.Row(1).LinkKind, 3);

  int announcements = 0, spots = 0;
  for (const std::string& s : SentOn(rig.front(1), 1)) {
    announcements += s.find("^busy day ") != std::string::npos;
    spots += s.starts_with("PC61^") && s.find("^cq^G4") != std::string::npos;
  }
  EXPECT_EQ(announcements, kAnnouncements);
  EXPECT_EQ(spots, kSpots);

}

// An older-style peer of node 1, GB7OLD on its stream 3, played by the test; G4XYZ is on
// node 0.
struct TakenBackWithOldStylePeer : TakenBack {
  TakenBackWithOldStylePeer() {
    LinkOnStreamThree("GB7OLD", "ARC", 29);
    UserOnNodeZero();
  }

  Node& RestartWithOldStylePeer(std::initializer_list<std::string_view> keptLinks) {
    return RestartWithLinkOnStreamThree(keptLinks, "GB7OLD", "ARC");
  }
};

struct BacklogCase {
  const char* name;
  std::initializer_list<std::string_view> keptLinks;  // as the restarted node finds them
};

void PrintTo(const BacklogCase& c, std::ostream* os) { *os << c.name; }

struct TakenBackBacklog : TakenBackWithOldStylePeer, ::testing::WithParamInterface<BacklogCase> {};

// What the older-style peer sent while node 1 was away, spots and announcements taken in
// turn, reaches node 0 as fast as the links carry it, not one line per tick of the paced
// queue, and in the order the peer sent it; an announcement node 1's user types meanwhile
// is not queued behind it.
TEST_P(TakenBackBacklog, AKeptBacklogReachesTheOtherLinkAtOnceAndInOrder) {
  constexpr int kItems = 600;
  Node& node = RestartWithOldStylePeer(GetParam().keptLinks);
  node.settings.NewMaxSpotsPerMin = kItems;  // a busy contest weekend
  std::string kept;
  char line[200];
  for (int i = 0; i < kItems; ++i) {
    const char a = static_cast<char>('A' + i / 26 % 26), c = static_cast<char>('A' + i % 26);
    if (i % 2 == 0) {
      std::snprintf(line, sizeof line, "PC11^%d.%d^K%d%c%c^14-Dec-2026^0441Z^item %d^G4%c%c^GB7OLD^H29^~\r\n",
                    14000 + i % 340, i % 10, i % 10, a, c, i, c, a);
    } else {
      std::snprintf(line, sizeof line, "PC12^G0OLD^*^item %d^ ^GB7OLD^0^H29^~\r\n", i);
    }
    kept += line;
  }
  rig.front(1).Lines(3, kept);
  rig.front(1).Lines(2, "ANNOUNCE FULL live news\r\n");
  rig.Run(milliseconds(500));

  // The items node 1 sent node 0, by their numbers, as they left.
  std::vector<int> items;
  int live = 0;
  for (const std::string& s : SentOn(rig.front(1), 1)) {
    live += s.find("^live news^") != std::string::npos;
    const std::size_t at = s.find("^item ");
    if (at != std::string::npos) items.push_back(std::stoi(s.substr(at + 6)));
  }
  EXPECT_EQ(items.size(), static_cast<std::size_t>(kItems));
  EXPECT_TRUE(std::is_sorted(items.begin(), items.end()));
  EXPECT_EQ(live, 1);
  EXPECT_EQ(ToUserOnNodeZero("live news"), 1);
  EXPECT_EQ(StampOutOfOrder(rig.sent[1]), "");
}

const BacklogCase kBacklogCases[] = {
    {"BothLinksKeptOnDisk", {"GB7AAA", "GB7OLD"}},
    {"TheOtherLinkSettlesAtItsPing", {"GB7OLD"}},
};

INSTANTIATE_TEST_SUITE_P(Links, TakenBackBacklog, ::testing::ValuesIn(kBacklogCases),
                         [](const ::testing::TestParamInfo<BacklogCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz::nodes::test

// Where a node sees the users of the rest of the network, and how personal mail finds them:
// two nodes of this kind on the manual clock, node 0 (GB7BBB) dialling node 1 (GB7AAA), with
// W1XYZ logged in at node 0 long before the link comes up and K1ABC at node 1 writing to
// him; then node 1 restarts while its front end keeps the link and the user.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mail/routing.h"
#include "node_link_harness.h"
#include "nodes/node_init_flags.h"
#include "nodes/remote_users.h"
#include "support/files.h"
#include "support/heap_peak.h"
#include "support/network_users.h"

namespace qz::nodes::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Listed(const Nodes& n) { return qz::test::CountedNetworkUsers(n); }

// The error log's entries that hold the text, each from the text to the end of its entry.
std::vector<std::string> ErrorLines(const Node& n, const std::string& text) {
  std::vector<std::string> out;
  const std::string log = qz::test::Slurp(n.home / "data/debug/error-14-Dec-2026.log");
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
    out.push_back(log.substr(at, log.find("  mem = ", at) - at));
  }
  return out;
}

bool Holds(const std::vector<std::string>& lines, std::string_view wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

struct MailAcrossTheLink : ::testing::Test {
  NodeLinkRig rig{2};

  MailAcrossTheLink() {
    Setup(rig.node(0), "GB7BBB", "GB7AAA");
    Setup(rig.node(1), "GB7AAA", "GB7BBB");
    OutgoingEntry(rig.node(1), "GB7BBB", "127.0.0.1");
    rig.Streams(0, 10);
    rig.Streams(1, 10);
  }
  static void Setup(Node& node, const std::string& own, const std::string& peer) {
    node.settings.ClusterCall = own;
    NodeTableEntry(node, peer, "QZC");
  }

  void User(int n, int stream, const std::string& call) {
    rig.Connect(n, stream, 5000 + 100 * n + stream, 1, "10.0.0." + std::to_string(stream));
    rig.LogIn(n, stream, call);
    rig.Run(milliseconds(600));
    ASSERT_EQ(rig.node(n).link.Row(stream).StreamState, 7) << call;
  }
  // Node 0 dials node 1 and each gives its call; the handshake is yet to come.
  void StartLink() {
    rig.Connect(0, 1, 1001, 0);
    rig.Connect(1, 1, 2001, 1);
    rig.Run(milliseconds(500));
    for (auto& f : rig.fronts) f->Take();
    rig.joins.push_back({0, 1, 1, 1});
    rig.LogIn(1, 1, "GB7BBB");
    rig.LogIn(0, 1, "GB7AAA");
  }
  void LinkUp() {
    StartLink();
    rig.Run(milliseconds(2000));
    ASSERT_EQ(rig.node(0).link.Row(1).StreamState, 117);
    ASSERT_EQ(rig.node(1).link.Row(1).StreamState, 117);
  }
  // The text node n wrote to one of its streams since the last call.
  std::string TextTo(int n, int stream) {
    rig.Relay();
    std::string all;
    for (const Fields& f : rig.front(n).records) {
      if (f.size() >= 3 && (f[0] == "0" || f[0] == "3") && f[1] == std::to_string(stream)) all += f[2];
    }
    rig.front(n).records.clear();
    return all;
  }
  // K1ABC at node 1 writes to W1XYZ; what he is told.
  std::string WriteToW1xyz(const std::string& subject) {
    TextTo(1, 2);
    for (const std::string& line : std::vector<std::string>{"SP W1XYZ", subject, "are you there", "/EX"}) {
      rig.front(1).Lines(2, line + "\r\n");
      rig.Run(milliseconds(100));
    }
    rig.Run(milliseconds(2000));
    return TextTo(1, 2);
  }
  // W1XYZ's DIR at node 0.
  std::string DirAtB() {
    TextTo(0, 2);
    rig.front(0).Lines(2, "DIR\r\n");
    rig.Run(milliseconds(200));
    return TextTo(0, 2);
  }

  // Node 1 dies and comes back while its front end keeps the link and K1ABC.
  Node& RestartNode1() {
    Node& restarted = rig.Restart(1, [](Node& n) {
      Setup(n, "GB7AAA", "GB7BBB");
      OutgoingEntry(n, "GB7BBB", "127.0.0.1");
    });
    FakeFrontEnd& front = rig.front(1);
    front.records.clear();
    rig.sent[1].clear();
    front.Send("AA01^1^10");
    front.Send("AA38^GB7BBB^1^2^127.0.0.1^cyan^14-Dec-2026 0440Z^1^2001");
    front.Send("AA38^K1ABC^2^2^10.0.0.2^yellow^14-Dec-2026 0440Z^1^5102");
    return restarted;
  }
};

TEST_F(MailAcrossTheLink, AUserOnBeforeTheLinkGetsMailAlsoAfterARestartOfTheOtherNode) {
  User(0, 2, "W1XYZ");
  User(1, 2, "K1ABC");
  // The log-in batches go out long before there is a link to hear them.
  rig.Run(milliseconds(31000));
  LinkUp();
  // The dialling node named its user at link-up: the other knows where he is.
  EXPECT_TRUE(Holds(Listed(rig.node(1).nodes), "W1XYZ GB7BBB")) << ::testing::PrintToString(Listed(rig.node(1).nodes));
  EXPECT_TRUE(Holds(Listed(rig.node(0).nodes), "K1ABC GB7AAA")) << ::testing::PrintToString(Listed(rig.node(0).nodes));

  const std::string told = WriteToW1xyz("first");
  EXPECT_NE(told.find("Message #1 accepted"), std::string::npos) << told;
  EXPECT_EQ(told.find("queued until"), std::string::npos) << told;
  EXPECT_TRUE(fs::exists(rig.node(0).mail.MessagePath(1)));
  EXPECT_TRUE(fs::exists(rig.node(1).mail.MessagePath(1, ".del")));
  EXPECT_NE(DirAtB().find("W1XYZ    K1ABC"), std::string::npos);

  // Node 1 restarts; its front end hands back the link and K1ABC.
  Node& a = RestartNode1();
  rig.Run(milliseconds(1500));
  EXPECT_EQ(a.link.Row(1).StreamState, 117);
  const std::vector<std::string>& out = rig.sent[1];
  // No log-in text on a link its peer holds as logged in.
  EXPECT_FALSE(Holds(out, "GB7AAA")) << ::testing::PrintToString(out);
  // The first K record counts the link and the user taken back.
  const auto k = std::find_if(out.begin(), out.end(), [](const std::string& s) { return s.find("^K^") != std::string::npos; });
  ASSERT_NE(k, out.end()) << ::testing::PrintToString(out);
  EXPECT_TRUE(k->ends_with("^K^5GB7AAA:3397^2^1^H99^")) << *k;
  // It asked its peer for what it knows, and knows where W1XYZ is again.
  EXPECT_TRUE(Holds(out, "PC20^")) << ::testing::PrintToString(out);
  EXPECT_TRUE(Holds(Listed(a.nodes), "W1XYZ GB7BBB")) << ::testing::PrintToString(Listed(a.nodes));

  const std::string again = WriteToW1xyz("second");
  EXPECT_NE(again.find("accepted"), std::string::npos) << again;
  EXPECT_EQ(again.find("queued until"), std::string::npos) << again;
  const std::string dir = DirAtB();
  EXPECT_NE(dir.find("K1ABC"), std::string::npos) << dir;
  EXPECT_NE(dir.find("second"), std::string::npos) << dir;
  EXPECT_NE(dir.find("first"), std::string::npos) << dir;
}

// The counts a user is told at log-in, the Users tab's and the PC9x page's agree with the
// tables they count, before node 1 restarts under its front end and after each of two
// restarts (its lists written as a stop writes them): GB7AAA and GB7BBB, K1ABC and a
// newcomer here, W1XYZ there.
TEST_F(MailAcrossTheLink, CountsAgreeWithTheTablesAlsoAfterRestarts) {
  User(0, 2, "W1XYZ");
  User(1, 2, "K1ABC");
  rig.Run(milliseconds(31000));
  LinkUp();
  int connId = 5200;
  const auto check = [&](const std::string& when) {
    SCOPED_TRACE(when);
    Node& a = rig.node(1);
    // A newcomer is welcomed with the counts, himself among them.
    rig.Connect(1, 3, ++connId, 1, "10.0.0.3");
    TextTo(1, 3);
    rig.LogIn(1, 3, "G4NEW");
    const std::string welcome = TextTo(1, 3);
    EXPECT_NE(welcome.find("Cluster: 1 nodes  2 Locals  3 Total users"), std::string::npos) << welcome;
    rig.Run(milliseconds(1000));
    // The Users tab counts the same.
    EXPECT_EQ(a.nodes.LocalUserCount, 2);
    EXPECT_EQ(a.nodes.LocalNodeCount, 2);
    EXPECT_EQ(a.nodes.TotalUserCount(), 3);
    EXPECT_EQ(a.nodes.TotalNodeCount(), 2);
    // The PC9x page: W1XYZ is the one user elsewhere, as the network list names him.
    a.ui.TabPagesShown(1, 3);
    std::vector<std::string> grid;
    for (int i = 0; i < 9; ++i) grid.push_back(a.ui.frmPc9x("lblPc9x", i).Caption);
    EXPECT_EQ(grid, (std::vector<std::string>{"2 ", "2 ", "4 ", "0 ", "1 ", "1 ", "2 ", "3 ", "5 "}));
    EXPECT_EQ(a.nodes.NodeUserTotalsText, "Users Local  2  Total  3  Nodes 2");
    // The newcomer leaves again.
    rig.front(1).Send("AA17^G4NEW^3^" + std::to_string(connId));
    rig.Run(milliseconds(1000));
  };
  check("before a restart");
  for (const char* when : {"after a restart", "after a second restart"}) {
    qz::test::Put(rig.homes[1]->path() / "data/pc9x/NodeTsmList.txt",
                  core::FastJoin(rig.node(1).nodes.NodeTsmList, "\r\n", -1) + "\r\n");
    RestartNode1();
    rig.Run(milliseconds(1500));
    check(when);
  }
}

// A loaded peer answers each step of the handshake more than a second late, so that the
// connection count made after a step has run before the ping answer settles the link: the
// settled link is counted all the same, on the Users tab, the PC9x line and the welcome.
TEST_F(MailAcrossTheLink, ALinkSettledBySlowAnswersIsCounted) {
  User(1, 2, "K1ABC");
  StartLink();
  for (int hop = 0; hop < 12; ++hop) {
    rig.loop.advance(milliseconds(1200));  // the timers run; nothing crosses the link yet
    rig.Relay();
  }
  Node& a = rig.node(1);
  ASSERT_EQ(a.link.Row(1).StreamState, 117);
  rig.Run(milliseconds(1000));
  EXPECT_EQ(a.nodes.LocalNodeCount, 2);
  EXPECT_EQ(a.nodes.NodeUserTotalsText, "Users Local  1  Total  1  Nodes 2");
  rig.Connect(1, 3, 5300, 1, "10.0.0.3");
  TextTo(1, 3);
  rig.LogIn(1, 3, "G4NEW");
  const std::string welcome = TextTo(1, 3);
  EXPECT_NE(welcome.find("Cluster: 1 nodes  2 Locals  2 Total users"), std::string::npos) << welcome;
}

// Mail to a user nobody has named waits where it was written while every link leads to a
// node of this kind, which names its users: at a node with one link too. The sender is
// told so once, and DIR still lists it; it leaves as soon as a link names its addressee.
TEST_F(MailAcrossTheLink, MailToAnUnknownUserWaitsWithANoticeUntilALinkNamesHim) {
  User(1, 2, "K1ABC");
  LinkUp();
  const std::string leaf = WriteToW1xyz("leaf");
  EXPECT_NE(leaf.find("Message #1 accepted\r\nMessage #1 queued until W1XYZ is seen on the network\r\n"),
            std::string::npos)
      << leaf;
  EXPECT_TRUE(fs::exists(rig.node(1).mail.MessagePath(1))) << "not passed to the only link";
  EXPECT_FALSE(fs::exists(rig.node(0).mail.MessagePath(1)));

  // A second link at node 1, to a node of this kind: neither link has named him, so
  // nobody knows where he is yet.
  NodeTableEntry(rig.node(1), "GB7CCC", "QZC");
  LinkedNode(rig.node(1), 3, "GB7CCC");
  const std::string waits = WriteToW1xyz("waits");
  EXPECT_NE(waits.find("Message #2 accepted\r\nMessage #2 queued until W1XYZ is seen on the network\r\n"),
            std::string::npos)
      << waits;
  EXPECT_TRUE(fs::exists(rig.node(1).mail.MessagePath(2)));
  TextTo(1, 2);
  rig.front(1).Lines(2, "DIR\r\n");
  rig.Run(milliseconds(200));
  const std::string dir = TextTo(1, 2);
  EXPECT_NE(dir.find("W1XYZ    K1ABC"), std::string::npos) << dir;
  EXPECT_NE(dir.find("waits"), std::string::npos) << dir;

  // W1XYZ logs in at node 0: its batch names him, and the message goes.
  User(0, 2, "W1XYZ");
  rig.Run(milliseconds(31000));
  EXPECT_TRUE(Holds(Listed(rig.node(1).nodes), "W1XYZ GB7BBB"));
  rig.Run(milliseconds(2000));
  for (int n : {1, 2}) {
    EXPECT_FALSE(fs::exists(rig.node(1).mail.MessagePath(n))) << n;
    EXPECT_TRUE(fs::exists(rig.node(1).mail.MessagePath(n, ".del"))) << n;
  }
  // The notice was given once, when the message was written.
  EXPECT_EQ(TextTo(1, 2).find("queued until"), std::string::npos);
}

// A DXSpider names its users in its C record, hours apart, and an old-style node in its
// PC16 at link-up: a node killed and started again while its front end holds those links
// still knows them, from the file it wrote when the links came (what their users did since,
// within a second); but only for the very connections taken back.
struct KeptAcrossARestart : ::testing::Test {
  NodeLinkRig rig{1};

  static void Setup(Node& node) {
    node.settings.ClusterCall = "GB7AAA";
    NodeTableEntry(node, "GB7DXS", "DXS");
    NodeTableEntry(node, "GB7OLD", "ARC");
    OutgoingEntry(node, "GB7DXS", "127.0.0.1");
    OutgoingEntry(node, "GB7OLD", "127.0.0.1");
  }
  // GB7DXS on stream 1 and GB7OLD on stream 2, each having named a user a while ago.
  static void TwoLinks(NodeLinkRig& r) {
    Node& node = r.node(0);
    Setup(node);
    r.Streams(0, 10);
    LinkedNode(node, 1, "GB7DXS", 118, 2001);
    LinkedNode(node, 2, "GB7OLD", 29, 2002);
    r.front(0).Lines(1, "PC92^GB7DXS^31410^C^5GB7DXS:5457^1G4DXU^H99^\r\n");
    r.front(0).Lines(2, "PC16^GB7OLD^G4OLD - 1^H98^\r\n");
    r.Run(milliseconds(2000));
  }
  // The DXSpider on stream 1 named G4OLD and G4GONE (or what told says) five seconds ago:
  // on disk since.
  static void PeerNamedUsers(NodeLinkRig& r, const std::string& told = "PC92^GB7DXS^31410^A^^1G4OLD^1G4GONE^H99^\r\n") {
    Node& node = r.node(0);
    Setup(node);
    r.Streams(0, 10);
    LinkedNode(node, 1, "GB7DXS", 118, 2001);
    r.front(0).Lines(1, told);
    r.Run(milliseconds(5100));
  }
  // Killed, started again, and the DXSpider's connection taken back.
  static Node& KilledAndTakenBack(NodeLinkRig& r) {
    Node& after = r.Restart(0, Setup);
    r.front(0).Send("AA01^1^10");
    r.front(0).Send("AA38^GB7DXS^1^2^127.0.0.1^cyan^14-Dec-2026 0440Z^1^2001");
    r.Settle();
    return after;
  }
  // Node 0 with the DXSpider linked on stream 1, as KilledAndTakenBack takes it back.
  static Node& DxSpiderLinked(NodeLinkRig& r) {
    Node& node = r.node(0);
    Setup(node);
    r.Streams(0, 10);
    LinkedNode(node, 1, "GB7DXS", 118, 2001);
    return node;
  }
  std::string File() { return qz::test::Slurp(rig.node(0).nodes.KeptRemoteUsers.Path()); }
  static void ShowMainWindow(Node& n) {
    n.app.StartingUp = false;
    n.ui.frmCluster.Show();
    n.ui.frmCluster.Move(0, 0, 15000, 9000);
  }
};

TEST_F(KeptAcrossARestart, WhatTheLinksToldComesBackForTheConnectionsTakenBack) {
  Node& before = rig.node(0);
  Setup(before);
  rig.Streams(0, 10);
  LinkedNode(before, 1, "GB7DXS", 118, 2001);
  LinkedNode(before, 2, "GB7OLD", 29, 2002);
  rig.front(0).Lines(1, "PC92^GB7DXS^31410^C^5GB7DXS:5457^1G4DXU^1G4DXV^5GB7AAA^H99^\r\n");
  rig.front(0).Lines(1, "PC92^GB7DXS^31411^A^^5GB7FAR^H99^\r\n");
  rig.front(0).Lines(2, "PC16^GB7OLD^G4OLD - 1^H98^\r\n");
  rig.Settle();
  ASSERT_EQ(Listed(before.nodes), (std::vector<std::string>{"G4DXU GB7DXS", "G4DXV GB7DXS", "G4OLD GB7OLD"}));
  rig.front(0).Lines(1, "PC92^GB7DXS^31412^D^^1G4DXV^H99^\r\n");
  rig.Run(milliseconds(RemoteUsersFile::kWriteEveryMs));

  // Killed: no tidying up. The front end hands back the DXSpider link; the old-style node's
  // connection it holds is a new one (the old one closed meanwhile).
  // The file was written when the links came, both local nodes from the first pass; what
  // their records told after it is lines beside it, the log-out among them.
  Node& after = rig.Restart(0, Setup);
  EXPECT_EQ(File(),
            " RemoteUsers\r\nGB7DXS 2001 GB7DXS\r\nGB7OLD 2002 GB7OLD\r\n"
            "GB7DXS 2001 GB7DXS G4DXU\r\nGB7DXS 2001 GB7DXS G4DXV\r\n");
  EXPECT_EQ(qz::test::Slurp(after.nodes.KeptRemoteUsers.GonePath()),
            "* GB7DXS 2001 PC92^GB7DXS^31411^A^^5GB7FAR^H98^\r\n= GB7DXS 2001 GB7FAR\r\n+ GB7OLD 2002 GB7OLD G4OLD\r\n"
            "* GB7DXS 2001 PC92^GB7DXS^31412^D^^1G4DXV^H98^\r\nGB7DXS G4DXV\r\n");
  rig.front(0).Send("AA01^1^10");
  rig.front(0).Send("AA38^GB7DXS^1^2^127.0.0.1^cyan^14-Dec-2026 0440Z^1^2001");
  rig.front(0).Send("AA38^GB7OLD^2^2^127.0.0.1^cyan^14-Dec-2026 0440Z^1^2999");
  rig.Settle();
  EXPECT_EQ(Listed(after.nodes), (std::vector<std::string>{"G4DXU GB7DXS"}));
  EXPECT_EQ(LinkTowards(after, "GB7FAR"), "GB7DXS");
  EXPECT_EQ(LinkTowards(after, "GB7OLD"), "");
  // The link is the DXSpider's way again once its ping is answered.
  rig.front(0).Lines(1, "PC51^GB7AAA^GB7DXS^0^\r\n");
  rig.Settle();
  ASSERT_EQ(after.link.Row(1).LinkKind, 3);
  int stream = 0;
  std::string nodeCall;
  EXPECT_TRUE(mail::RouteFor(after, "G4DXU", "GB7AAA", stream, nodeCall));
  EXPECT_EQ(nodeCall, "GB7DXS");

  // Its own file from now on: a report of the links after the take-back takes nothing
  // more back.
  rig.Run(milliseconds(RemoteUsersFile::kTakeBackMs + 100));
  after.nodes.KeptRemoteUsers.Flush();  // the worker's write is done
  EXPECT_EQ(File(), " RemoteUsers\r\nGB7DXS 2001 GB7DXS\r\nGB7DXS 2001 GB7FAR\r\nGB7DXS 2001 GB7DXS G4DXU\r\n");
  after.nodes.KeptRemoteUsers.TakeBack("GB7OLD", 2002);
  EXPECT_EQ(Listed(after.nodes), (std::vector<std::string>{"G4DXU GB7DXS"}));
}

// A user a peer names, and a log-out it tells, are known after a kill a second later.
TEST_F(KeptAcrossARestart, WhatAPeerSaidJustBeforeAKillIsKnownAfterIt) {
  PeerNamedUsers(rig);
  rig.front(0).Lines(1, "PC92^GB7DXS^31411^A^^1G4NEW^H99^\r\n");
  rig.front(0).Lines(1, "PC92^GB7DXS^31412^D^^1G4GONE^H99^\r\n");
  rig.Run(milliseconds(RemoteUsersFile::kWriteEveryMs));

  Node& after = KilledAndTakenBack(rig);
  EXPECT_EQ(Listed(after.nodes), (std::vector<std::string>{"G4NEW GB7DXS", "G4OLD GB7DXS"}));
}

// A DXSpider states its users again only hours later: what it and the nodes behind it said
// before a kill is told to a link that comes up after the restart, as it was told before.
// That holds also for a record that named users the tables held already, from a file of a
// version that kept no records.
TEST_F(KeptAcrossARestart, ADxSpidersRecordsReachALinkThatComesUpAfterARestart) {
  const std::string told =
      "PC92^GB7DXS^31410^C^5GB7DXS:5457^1G4DXU^5GB7AAA^H99^\r\n"
      "PC92^GB7DXS^31411^A^^5GB7FAR^H99^\r\n"
      "PC92^GB7FAR^31405^A^^1G4FAR^H98^\r\n";
  struct Case {
    const char* name;
    const char* fileBefore;  // RemoteUsers.txt as the node finds it at its first start
  } cases[] = {
      {"ToldBeforeTheKill", nullptr},
      {"ToldAgainAfterAFileWithoutRecords",
       " RemoteUsers\r\nGB7DXS 2001 GB7DXS\r\nGB7DXS 2001 GB7FAR\r\nGB7DXS 2001 GB7DXS G4DXU\r\n"
       "GB7DXS 2001 GB7FAR G4FAR\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeLinkRig r{1};
    Setup(r.node(0));
    r.Streams(0, 10);
    if (c.fileBefore != nullptr) {
      qz::test::Put(r.node(0).nodes.KeptRemoteUsers.Path(), c.fileBefore);
      KilledAndTakenBack(r);
      ASSERT_EQ(Listed(r.node(0).nodes), (std::vector<std::string>{"G4DXU GB7DXS", "G4FAR GB7FAR"}));
    }
    LinkedNode(r.node(0), 1, "GB7DXS", 118, 2001);
    r.front(0).Lines(1, told);
    r.Run(milliseconds(RemoteUsersFile::kWriteEveryMs + 100));

    Node& after = KilledAndTakenBack(r);
    r.front(0).Lines(1, "PC51^GB7AAA^GB7DXS^0^\r\n");
    NodeTableEntry(after, "GB7NEW", "QZC");
    after.ui.Pc9xEnabled = true;
    link::Stream& row = after.link.Row(3);
    row.Callsign = "GB7NEW";
    row.StreamState = 17;
    row.ConnId = 2003;
    row.PortIndex = 1;
    row.LinkKind = 1;
    row.NodeInitFlags = kOwnPc18Sent | kOwnKSent | kPc22Sent;
    r.front(0).Lines(3, "PC51^GB7AAA^GB7NEW^0^\r\n");
    r.Run(milliseconds(2000));
    const std::vector<std::string> sent = SentOn(r.front(0), 3);
    for (const std::string record : {"PC92^GB7DXS^31410^C^5GB7DXS:5457^1G4DXU^5GB7AAA^H98^",
                                     "PC92^GB7DXS^31411^A^^5GB7FAR^H98^", "PC92^GB7FAR^31405^A^^1G4FAR^H97^"}) {
      EXPECT_NE(std::find(sent.begin(), sent.end(), record), sent.end()) << record << "\n" << ::testing::PrintToString(sent);
    }
  }
}

// A log-out a peer tells inside the second before the file's next rewrite, and the node
// killed that long after it: the user is gone after the restart, not listed for good. The
// log-in just before it made the file due, so it was written at once.
TEST_F(KeptAcrossARestart, ALogOutTakenJustBeforeAKillStaysALogOut) {
  for (const int beforeKillMs : {100, 400, 900}) {
    SCOPED_TRACE(beforeKillMs);
    NodeLinkRig r{1};
    PeerNamedUsers(r);
    r.front(0).Lines(1, "PC92^GB7DXS^31411^A^^1G4NEW^H99^\r\n");
    r.loop.advance(milliseconds(50));
    r.front(0).Lines(1, "PC92^GB7DXS^31412^D^^1G4GONE^H99^\r\n");
    r.loop.advance(milliseconds(beforeKillMs));

    Node& after = KilledAndTakenBack(r);
    EXPECT_EQ(Listed(after.nodes), (std::vector<std::string>{"G4NEW GB7DXS", "G4OLD GB7DXS"}));
    // The next whole file holds the log-out: nothing is kept of it beside the file.
    r.Run(milliseconds(RemoteUsersFile::kWriteEveryMs));
    after.nodes.KeptRemoteUsers.Flush();
    for (const auto& entry : std::filesystem::directory_iterator(after.nodes.KeptRemoteUsers.Path().parent_path())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("RemoteUsersGone")) << entry.path();
    }
  }
}

// Tables the sysop cleared stay clear through a kill in the second after.
TEST_F(KeptAcrossARestart, TablesClearedJustBeforeAKillStayClear) {
  NodeLinkRig r{1};
  PeerNamedUsers(r);
  ASSERT_EQ(Listed(r.node(0).nodes), (std::vector<std::string>{"G4GONE GB7DXS", "G4OLD GB7DXS"}));
  r.node(0).nodes.ClearNetworkTables();
  r.loop.advance(milliseconds(100));
  Node& after = KilledAndTakenBack(r);
  for (const std::string& held : Listed(after.nodes)) EXPECT_FALSE(held.ends_with(" GB7DXS")) << held;
}

// The last record kept of the node that names the entry; empty when none does.
std::string LastNaming(const Nodes& n, const std::string& nodeCall, const std::string& entry) {
  std::string last;
  for (const std::string& record : n.Records.Of(nodeCall)) {
    if (record.find("^" + entry + "^") != std::string::npos) last = record;
  }
  return last;
}

// What the links told in the second before a kill, after a record that made the file due
// (so that it was written at once and the rest waits for its second): a node cut off stays
// cut off, its users and records with it, and the record that cut it is what a new link is
// told; a user who came, or went and came again, is there.
TEST_F(KeptAcrossARestart, WhatTheLinksToldInTheSecondBeforeAKillOutlivesIt) {
  struct Case {
    const char* name;
    std::string lines;  // on the DXSpider's link, 50 ms after the record that made the file due
    std::vector<std::string> listed;
    bool cut;  // GB7FAR was cut off
  } cases[] = {
      {"ANodeCutOff", "PC92^GB7DXS^31412^D^^5GB7FAR^H99^\r\n", {"G4NEW GB7DXS", "G4OLD GB7DXS"}, true},
      {"AUserOutAndInAgain", "PC92^GB7DXS^31412^D^^1G4OLD^H99^\r\nPC92^GB7DXS^31413^A^^1G4OLD^H99^\r\n",
       {"G4FAR GB7FAR", "G4NEW GB7DXS", "G4OLD GB7DXS"}, false},
      {"AUserIn", "PC92^GB7FAR^31412^A^^1G4LATE^H98^\r\n",
       {"G4FAR GB7FAR", "G4LATE GB7FAR", "G4NEW GB7DXS", "G4OLD GB7DXS"}, false},
  };
  for (const Case& c : cases) {
    for (const int beforeKillMs : {100, 400, 900}) {
      {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(beforeKillMs));
        NodeLinkRig r{1};
        Node& before = r.node(0);
        PeerNamedUsers(r, "PC92^GB7DXS^31410^A^^1G4OLD^5GB7FAR^H99^\r\nPC92^GB7FAR^31405^A^^1G4FAR^H98^\r\n");
        r.front(0).Lines(1, "PC92^GB7DXS^31411^A^^1G4NEW^H99^\r\n");
        r.loop.advance(milliseconds(50));
        r.front(0).Lines(1, c.lines);
        ASSERT_EQ(Listed(before.nodes), c.listed);
        r.loop.advance(milliseconds(beforeKillMs));

        Node& after = KilledAndTakenBack(r);
        EXPECT_EQ(Listed(after.nodes), c.listed);
        EXPECT_EQ(LinkTowards(after, "GB7FAR"), c.cut ? "" : "GB7DXS");
        EXPECT_EQ(after.nodes.Records.Of("GB7FAR").empty(), c.cut);
        // A new link is told the last word on each: a log-in is one, and so is the cut.
        EXPECT_NE(LastNaming(after.nodes, "GB7DXS", "5GB7FAR").find(c.cut ? "^D^" : "^A^"), std::string::npos);
        EXPECT_EQ(LastNaming(after.nodes, "GB7FAR", "1G4LATE").empty(), c.listed.size() < 4);
        // Still so a minute later, once the take-back is over and the file the node's own.
        r.Run(milliseconds(RemoteUsersFile::kTakeBackMs + 1000));
        EXPECT_EQ(Listed(after.nodes), c.listed);
        EXPECT_EQ(LinkTowards(after, "GB7FAR"), c.cut ? "" : "GB7DXS");
      }
    }
  }
}

// A call of its own for each of a peer's users: G4AAA, G4AAB, ...
std::string PeerUser(int i) {
  return std::string("G4") + static_cast<char>('A' + i / 676 % 26) + static_cast<char>('A' + i / 26 % 26) +
         static_cast<char>('A' + i % 26);
}

// A DXSpider of 2,000 users, 30 of whom log in or out a second for a minute: each change
// costs its lines (the user's and the record's), and the file is rewritten only when they
// have outgrown it, not once a second (70 KB each); a node killed a second after the last
// change finds every one of them.
TEST_F(KeptAcrossARestart, APeersLogInsAndOutsCostTheirLinesNotTheFile) {
  Node& before = rig.node(0);
  Setup(before);
  rig.Streams(0, 10);
  LinkedNode(before, 1, "GB7DXS", 118, 2001);
  constexpr int kUsers = 2000;
  std::string named;
  for (int i = 0; i < kUsers; ++i) named += "^1" + PeerUser(i);
  rig.front(0).Lines(1, "PC92^GB7DXS^31410^C^5GB7DXS:5457" + named + "^H99^\r\n");
  rig.Run(milliseconds(2000));
  ASSERT_EQ(Listed(before.nodes).size(), static_cast<std::size_t>(kUsers));
  // The whole files are on disk (the worker writes them off the loop) before they are measured.
  before.nodes.KeptRemoteUsers.Flush();
  const RemoteUsersFile& file = before.nodes.KeptRemoteUsers;
  const std::int64_t rewrites = file.Rewrites(), bytes = file.BytesHanded();
  const auto fileBytes = static_cast<std::int64_t>(fs::file_size(file.Path()) + fs::file_size(file.RecordsPath()));
  // A minute: the first 900 users in turn log out and in again.
  constexpr int kChanges = 60 * 30;
  for (int i = 0; i < kChanges; ++i) {
    rig.front(0).Lines(1, "PC92^GB7DXS^" + std::to_string(31411 + i) + "^" + (i % 2 == 0 ? "D" : "A") + "^^1" +
                              PeerUser(i / 2) + "^H99^\r\n");
    rig.loop.advance(milliseconds(33));
  }
  // "+ GB7DXS 2001 GB7DXS G4AAA" and "* GB7DXS 2001 PC92^GB7DXS^31411^A^^1G4AAA^H98^": under
  // 100 bytes a change; as much again at most for the rewrites they make due.
  EXPECT_LE(file.BytesHanded() - bytes, 2 * 100 * kChanges);
  EXPECT_LE(file.Rewrites() - rewrites, 2 * 100 * kChanges / fileBytes + 1);
  const std::vector<std::string> held = Listed(before.nodes);
  ASSERT_EQ(held.size(), static_cast<std::size_t>(kUsers));

  // The next log-out, and a kill a second later.
  rig.front(0).Lines(1, "PC92^GB7DXS^39999^D^^1" + PeerUser(0) + "^H99^\r\n");
  rig.Run(milliseconds(RemoteUsersFile::kWriteEveryMs));
  Node& after = rig.Restart(0, Setup);
  rig.front(0).Send("AA01^1^10");
  rig.front(0).Send("AA38^GB7DXS^1^2^127.0.0.1^cyan^14-Dec-2026 0440Z^1^2001");
  rig.Settle();
  EXPECT_EQ(Listed(after.nodes), std::vector<std::string>(held.begin() + 1, held.end()));
}

// A call of its own for each of a peer's many users: G0AAAA, G1AAAA, ... G9AAAA, G0AAAB, ...
std::string ManyPeerUser(int i) {
  std::string call = "G" + std::to_string(i % 10) + "AAAA";
  for (int n = i / 10, k = 5; k > 1; --k, n /= 26) call[static_cast<std::size_t>(k)] = static_cast<char>('A' + n % 26);
  return call;
}

// The DXSpider's records naming its users from to to, 20 a record, stamped from stamp on.
std::string PeerNamesUsers(int from, int to, int& stamp) {
  std::string lines;
  for (int r = from; r < to; r += 20) {
    lines += "PC92^GB7DXS^" + std::to_string(stamp++) + "^A^";
    for (int i = r; i < std::min(r + 20, to); ++i) lines += "^1" + ManyPeerUser(i);
    lines += "^H99^\r\n";
  }
  return lines;
}

// A rewrite of the files of a peer's 100,000 users (3.7 MB) is written a piece at a time:
// it holds but a small part of them on the heap at any moment, neither whole while it is
// made nor while it waits for the disk.
TEST_F(KeptAcrossARestart, ARewriteHoldsOnlyAPieceOfTheFilesAtOnce) {
  Node& node = DxSpiderLinked(rig);
  constexpr int kUsers = 100000;
  int stamp = 31410;
  for (int from = 0; from < kUsers; from += 2000) rig.front(0).Lines(1, PeerNamesUsers(from, from + 2000, stamp));
  rig.Run(milliseconds(3000));
  RemoteUsersFile& file = node.nodes.KeptRemoteUsers;
  file.Flush();
  ASSERT_EQ(Listed(node.nodes).size(), static_cast<std::size_t>(kUsers));
  const std::string text = File(), records = qz::test::Slurp(file.RecordsPath());
  ASSERT_GT(text.size() + records.size(), 3'500'000u);

  // The next rewrite, of the tables as they stand: the same files again.
  file.Changed();
  const std::optional<std::int64_t> peak = qz::test::HeapPeakOf([&] { file.Flush(); });
  if (!peak) GTEST_SKIP() << "the allocator of this build tells nothing of its blocks";
  EXPECT_LT(*peak, static_cast<std::int64_t>(text.size() + records.size()) / 8);
  EXPECT_EQ(File(), text);
  EXPECT_EQ(qz::test::Slurp(file.RecordsPath()), records);
}

// A peer names 600 users in a burst of a second and a half, its lines outgrowing the file
// many times over: the file is rewritten once, after the burst, not each time the lines
// outgrow the file they make grow. A node killed before that rewrite finds them all.
TEST_F(KeptAcrossARestart, ABurstOfUsersIsRewrittenOnceAfterIt) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed after the burst" : "running on");
    NodeLinkRig r{1};
    Node& node = DxSpiderLinked(r);
    int stamp = 31410;
    r.front(0).Lines(1, PeerNamesUsers(0, 20, stamp));
    r.Run(milliseconds(2000));
    const RemoteUsersFile& file = node.nodes.KeptRemoteUsers;
    const std::int64_t rewrites = file.Rewrites();
    for (int from = 20; from < 620; from += 20) {
      r.front(0).Lines(1, PeerNamesUsers(from, from + 20, stamp));
      r.loop.advance(milliseconds(50));
    }
    EXPECT_EQ(file.Rewrites(), rewrites);
    const std::vector<std::string> held = Listed(node.nodes);
    ASSERT_EQ(held.size(), 620u);
    if (killed) {
      Node& after = KilledAndTakenBack(r);
      EXPECT_EQ(Listed(after.nodes), held);
      continue;
    }
    r.Run(milliseconds(4000));
    EXPECT_EQ(file.Rewrites(), rewrites + 1);
    node.nodes.KeptRemoteUsers.Flush();
    const std::string text = qz::test::Slurp(file.Path());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 620);
  }
}

// A link that comes or goes is on disk at the end of the pass that told it, with the log-ins
// of its users that stood as lines beside the file: a node killed at once knows it.
TEST_F(KeptAcrossARestart, ALinkThatComesOrGoesIsOnDiskAtOnce) {
  const std::string users = "GB7DXS 2001 GB7DXS G4DXU\r\nGB7DXS 2001 GB7DXS G4DXV\r\nGB7DXS 2001 GB7DXS G4DXW\r\n";
  struct Case {
    const char* name;
    const char* call;  // of the link that comes on stream 3, with its state; none: GB7OLD goes
    int state;
    std::string record;
    std::string file;
  } cases[] = {
      {"an old-style link comes", "GB7ARC", 29, "PC16^GB7ARC^G4NEW - 1^H98^\r\n",
       " RemoteUsers\r\nGB7ARC 2003 GB7ARC\r\nGB7DXS 2001 GB7DXS\r\nGB7OLD 2002 GB7OLD\r\n" + users +
           "GB7ARC 2003 GB7ARC G4NEW\r\nGB7OLD 2002 GB7OLD G4OLD\r\n"},
      {"a DXSpider link comes", "GB7NEW", 118, "PC92^GB7NEW^31422^C^5GB7NEW:5457^1G4NEW^H99^\r\n",
       " RemoteUsers\r\nGB7DXS 2001 GB7DXS\r\nGB7NEW 2003 GB7NEW\r\nGB7OLD 2002 GB7OLD\r\n" + users +
           "GB7NEW 2003 GB7NEW G4NEW\r\nGB7OLD 2002 GB7OLD G4OLD\r\n"},
      {"a link goes", nullptr, 0, "AA17^GB7OLD^2^2002", " RemoteUsers\r\nGB7DXS 2001 GB7DXS\r\n" + users},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeLinkRig fresh{1};
    TwoLinks(fresh);
    Node& node = fresh.node(0);
    NodeTableEntry(node, "GB7ARC", "ARC");
    NodeTableEntry(node, "GB7NEW", "DXS");
    const RemoteUsersFile& file = node.nodes.KeptRemoteUsers;
    // A log-in is a line beside the file...
    const std::int64_t rewrites = file.Rewrites();
    fresh.front(0).Lines(1, "PC92^GB7DXS^31420^A^^1G4DXV^H99^\r\n");
    fresh.front(0).Lines(1, "PC92^GB7DXS^31421^A^^1G4DXW^H99^\r\n");
    ASSERT_EQ(file.Rewrites(), rewrites);
    // ...but a link that comes or goes rewrites it at once, with the log-ins.
    if (c.call != nullptr) {
      LinkedNode(node, 3, c.call, c.state, 2003);
      fresh.front(0).Lines(3, c.record);
    } else {
      fresh.front(0).Send(c.record);
    }
    EXPECT_EQ(file.Rewrites(), rewrites + 1);
    fresh.Restart(0, Setup);
    EXPECT_EQ(qz::test::Slurp(fresh.homes[0]->path() / "data/pc9x/RemoteUsers.txt"), c.file);
  }
}

// A record that changes nothing in the tables leaves the file alone: a log-out of a user
// not held, a log-in of one held, of either kind of link.
TEST_F(KeptAcrossARestart, ARecordThatChangesNothingIsNoWrite) {
  TwoLinks(rig);
  Node& node = rig.node(0);
  struct Row {
    int stream;
    const char* line;
  } rows[] = {
      {1, "PC92^GB7DXS^31420^D^^1G4NONE^H99^"},
      {2, "PC17^G4NONE^GB7OLD^H98^"},
      {1, "PC92^GB7DXS^31421^A^^1G4DXU^H99^"},
      {2, "PC16^GB7OLD^G4OLD - 1^H98^"},
  };
  const RemoteUsersFile& file = node.nodes.KeptRemoteUsers;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const std::int64_t rewrites = file.Rewrites();
    rig.front(0).Lines(row.stream, std::string(row.line) + "\r\n");
    rig.Run(milliseconds(2000));
    EXPECT_EQ(file.Rewrites(), rewrites);
  }
  EXPECT_EQ(Listed(node.nodes), (std::vector<std::string>{"G4DXU GB7DXS", "G4OLD GB7OLD"}));
}

// What the sysop and the users are told of the network comes from the tables that name its
// nodes and users, as the PC9x page's grid counts them. A DXSpider announces a user count in
// its K record at link-up only; its users come by name in its C record and, as they log in,
// in A records, hours before its next K. The summary line, the Users tab, the welcome and
// SH/USERS agree with the grid after a remote log-in, a Clear and a restart under the front
// end.
TEST_F(KeptAcrossARestart, EveryCountShownAgreesWithTheGrid) {
  const auto expectCounts = [&](Node& n, const std::string& when, int users, int totalUsers, int nodes,
                                int totalNodes) {
    SCOPED_TRACE(when);
    ui::MainWindow& ui = n.ui;
    ui.TabPagesShown(1, 3);
    ui::Pc9xPage& page = ui.frmPc9x;
    EXPECT_EQ(page("lblPc9x", 0).Caption, std::to_string(nodes) + " ");
    EXPECT_EQ(page("lblPc9x", 1).Caption, std::to_string(users) + " ");
    EXPECT_EQ(page("lblPc9x", 6).Caption, std::to_string(totalNodes) + " ");
    EXPECT_EQ(page("lblPc9x", 7).Caption, std::to_string(totalUsers) + " ");
    EXPECT_EQ(page("lblPc9xTotals").Caption, "Users Local  " + std::to_string(users) + "  Total  " +
                                                 std::to_string(totalUsers) + "  Nodes " + std::to_string(totalNodes));
    ui.OkToUpdateMainDisplay();  // as every monitor line does
    EXPECT_EQ(ui.frmCluster("SSTab1").List[1], "Users " + std::to_string(users) + "/" + std::to_string(totalUsers) +
                                                    "  Nodes " + std::to_string(nodes) + "/" +
                                                    std::to_string(totalNodes));
    const std::string welcome = n.commands.ClusterText();
    EXPECT_NE(welcome.find("Cluster: " + std::to_string(totalNodes - 1) + " nodes  " + std::to_string(users) +
                           " Locals  " + std::to_string(totalUsers) + " Total users"),
              std::string::npos)
        << welcome;
    EXPECT_EQ(static_cast<int>(n.nodes.LocalUserList.size()) - 1, users) << "SH/USERS lists the local users";
  };
  Node& before = rig.node(0);
  Setup(before);
  ShowMainWindow(before);
  rig.Streams(0, 10);
  LinkedNode(before, 1, "GB7DXS", 118, 2001);
  rig.Connect(0, 2, 5002, 1, "10.0.0.2");
  rig.LogIn(0, 2, "G4LOC");
  // At link-up: the K record announcing five users, the C record naming one.
  rig.front(0).Lines(1, "PC92^GB7DXS^16790^K^5GB7DXS:5457:441^1^5^H99^\r\n");
  rig.front(0).Lines(1, "PC92^GB7DXS^16800^C^5GB7DXS:5457^1G4DXU^H99^\r\n");
  // A user logs in there.
  rig.front(0).Lines(1, "PC92^GB7DXS^16900^A^^1G4DXV^H99^\r\n");
  rig.Run(milliseconds(2000));
  expectCounts(before, "after a remote log-in", 1, 3, 2, 2);

  before.ui.Command6_Click();
  rig.Run(milliseconds(1000));
  expectCounts(before, "after a Clear", 1, 1, 2, 2);

  // Another log-in there; then the node is killed, its time table on disk as it stood
  // before the Clear, and started again under its front end.
  rig.front(0).Lines(1, "PC92^GB7DXS^17000^A^^1G4DXW^H99^\r\n");
  rig.Run(milliseconds(RemoteUsersFile::kWriteEveryMs + 1000));
  qz::test::Put(rig.homes[0]->path() / "data/pc9x/NodeTsmList.txt", " NodeTsmList\r\nGB7DXS 16790 5 C\r\n");
  Node& after = rig.Restart(0, Setup);
  ShowMainWindow(after);
  after.nodes.LoadNodeTsmList();  // as the start-up does
  rig.front(0).Send("AA01^1^10");
  rig.front(0).Send("AA38^GB7DXS^1^2^127.0.0.1^cyan^14-Dec-2026 0440Z^1^2001");
  rig.front(0).Send("AA38^G4LOC^2^2^10.0.0.2^yellow^14-Dec-2026 0440Z^1^5002");
  rig.Run(milliseconds(2000));
  expectCounts(after, "after a restart", 1, 2, 2, 2);
}

// With the PC9x page in view, what a link tells of the network is counted within a second,
// on the page and the Users tab alike, not at the next minute's refresh: users and nodes
// named and withdrawn, by a node of the PC9x kind and by an old-style one.
TEST_F(KeptAcrossARestart, WhatALinkTellsIsCountedWithinASecond) {
  Node& n = rig.node(0);
  Setup(n);
  ShowMainWindow(n);
  rig.Streams(0, 10);
  LinkedNode(n, 1, "GB7DXS", 118, 2001);
  LinkedNode(n, 2, "GB7OLD", 29, 2002);
  rig.Connect(0, 3, 5003, 1, "10.0.0.3");
  rig.LogIn(0, 3, "G4LOC");
  n.ui.TabPagesShown(1, 3);
  rig.Run(milliseconds(2000));
  struct Row {
    int stream;
    const char* line;
    int totalUsers, totalNodes;
  };
  for (const Row& row : std::vector<Row>{
           {1, "PC92^GB7DXS^16900^A^^1G4DXV^H99^", 2, 3},
           {2, "PC16^GB7OLD^G4OLD - 1^H98^", 3, 3},
           {1, "PC92^GB7DXS^16910^A^^5GB7FAR^H99^", 3, 4},
           {1, "PC92^GB7DXS^16920^D^^1G4DXV^H99^", 2, 4},
           {2, "PC17^G4OLD^GB7OLD^H98^", 1, 4},
           {1, "PC92^GB7DXS^16930^D^^5GB7FAR^H99^", 1, 3},
       }) {
    SCOPED_TRACE(row.line);
    rig.front(0).Lines(row.stream, std::string(row.line) + "\r\n");
    rig.Run(milliseconds(1000));
    const std::string users = std::to_string(row.totalUsers), nodes = std::to_string(row.totalNodes);
    ui::Pc9xPage& page = n.ui.frmPc9x;
    EXPECT_EQ(page("lblPc9xTotals").Caption, "Users Local  1  Total  " + users + "  Nodes " + nodes);
    EXPECT_EQ(page("lblPc9x", 7).Caption, users + " ");
    EXPECT_EQ(page("lblPc9x", 6).Caption, nodes + " ");
    n.ui.OkToUpdateMainDisplay();  // as every monitor line does
    EXPECT_EQ(n.ui.frmCluster("SSTab1").List[1], "Users 1/" + users + "  Nodes 3/" + nodes);
  }
}

// What the files give back is checked as a peer's lines are: a record of the shape and
// length a peer sends (the front end cuts a line at 64 KiB), and only the nodes the records
// kept name in links from the link; over an old-style link, which sends no records, the
// nodes it named users at. Invented lines of nodes, and records of them, are not taken.
TEST_F(KeptAcrossARestart, OnlyWhatAPeerCouldHaveToldIsTakenBack) {
  Node& node = rig.node(0);
  Setup(node);
  std::string users =
      " RemoteUsers\r\nGB7DXS 2001 GB7DXS\r\nGB7DXS 2001 GB7FAR\r\nGB7DXS 2001 GB7DXS G4DXU\r\n"
      "GB7DXS 2001 GB7FAR G4FAR\r\nGB7DXS 2001 GB7ZZZ G4ZZZ\r\nGB7OLD 2002 GB7OLD G4OLD\r\n"
      "GB7OLD 2002 GB7BEH G4BEH\r\nGB7OLD 2002 GB7QQQ\r\n";
  for (int i = 0; i < 5000; ++i) users += "GB7DXS 2001 GB" + PeerUser(i) + "\r\n";
  qz::test::Put(node.nodes.KeptRemoteUsers.Path(), users);
  const std::string kept[] = {"PC92^GB7DXS^31410^C^5GB7DXS:5457^1G4DXU^5GB7FAR^5GB7AAA^H98^",
                              "PC92^GB7FAR^31405^A^^1G4FAR^H97^"};
  const auto longRecord = [](std::size_t size) {
    std::string record = "PC92^GB7DXS^31411^A^";
    for (int i = 0; record.size() < size; ++i) record += "^1" + PeerUser(i % 10000);
    return record + "^H98^";
  };
  const std::string refused[] = {
      "PC92^GB7ZZZ^31405^A^^1G4ZZZ^H97^",  // of a node no record names
      longRecord(80 * 1000),
      longRecord(1000 * 1000),
      "PC92^GB7FAR^31406^A^^1G4\x01X^H97^",
      "PC92^GB7FAR^31406^A^^1G4FAX^",
      "PC92^GB7FAR^31406^A^^1G4FAX^H0^",
      "PC92^GB7FAR^later^A^^1G4FAX^H97^",
      "PC92^GB7FAR^31406^X^^1G4FAX^H97^",
      "PC16^GB7FAR^G4FAX - 1^H97^",
  };
  std::string records = " RemoteRecords\r\n";
  for (const std::string& record : kept) records += "GB7DXS 2001 " + record + "\r\n";
  for (const std::string& record : refused) records += "GB7DXS 2001 " + record + "\r\n";
  qz::test::Put(node.nodes.KeptRemoteUsers.RecordsPath(), records);
  rig.Streams(0, 10);
  LinkedNode(node, 1, "GB7DXS", 118, 2001);
  LinkedNode(node, 2, "GB7OLD", 29, 2002);
  node.nodes.KeptRemoteUsers.TakeBack("GB7DXS", 2001);
  node.nodes.KeptRemoteUsers.TakeBack("GB7OLD", 2002);

  EXPECT_EQ(Listed(node.nodes),
            (std::vector<std::string>{"G4BEH GB7BEH", "G4DXU GB7DXS", "G4FAR GB7FAR", "G4OLD GB7OLD"}));
  EXPECT_EQ(node.nodes.Network.Ways().size(), 4u);
  EXPECT_EQ(LinkTowards(node, "GB" + PeerUser(0)), "");
  EXPECT_EQ(LinkTowards(node, "GB7QQQ"), "");
  EXPECT_EQ(node.nodes.Records.Of("GB7DXS"), std::vector<std::string>{kept[0] + "\r\n"});
  EXPECT_EQ(node.nodes.Records.Of("GB7FAR"), std::vector<std::string>{kept[1] + "\r\n"});
  EXPECT_TRUE(node.nodes.Records.Of("GB7ZZZ").empty());
  EXPECT_EQ(ErrorLines(node, "RemoteRecords.txt: "),
            (std::vector<std::string>{"RemoteRecords.txt: 8 lines skipped: not a record of a link"}));
}

// A file in the way of either file (a folder stands in for a read-only file or a full
// disk): the failure is told once and names that file, and the changes noted meanwhile
// stay in one file, not a new one each second. Once a write works, every file of changes
// the node read or made is gone, one of an odd number among them.
TEST_F(KeptAcrossARestart, AFileInTheWayLeavesNoFileASecond) {
  for (const char* inTheWay : {"RemoteRecords.txt", "RemoteUsers.txt"}) {
    SCOPED_TRACE(inTheWay);
    NodeLinkRig r{1};
    Node& node = r.node(0);
    Setup(node);
    r.Streams(0, 10);
    const fs::path folder = node.nodes.KeptRemoteUsers.Path().parent_path();
    qz::test::Put(folder / "RemoteUsersGone.0900.txt", "GB7DXS G4OLDER\r\n");
    fs::create_directories(folder / inTheWay / "in the way");
    LinkedNode(node, 1, "GB7DXS", 118, 2001);
    const auto changeFiles = [&] {
      int files = 0;
      for (const auto& entry : fs::directory_iterator(folder)) {
        files += entry.path().filename().string().starts_with("RemoteUsersGone") ? 1 : 0;
      }
      return files;
    };
    int stamp = 31410;
    const auto inAndOut = [&](int i) {
      for (const char* type : {"A", "D"}) {
        r.front(0).Lines(1, "PC92^GB7DXS^" + std::to_string(stamp++) + "^" + type + "^^1" + PeerUser(i) + "^H99^\r\n");
      }
      r.Run(milliseconds(RemoteUsersFile::kWriteEveryMs + 100));
      node.nodes.KeptRemoteUsers.Flush();
    };
    for (int i = 0; i < 10; ++i) inAndOut(i);
    EXPECT_LE(changeFiles(), 3);
    // Named once as it is not read at the start, and once as it is not written.
    const std::string path = "data/pc9x/" + std::string(inTheWay);
    EXPECT_EQ(ErrorLines(node, "data/pc9x/Remote"),
              (std::vector<std::string>{path + " is not a regular file: it is not read", path + " not written: Is a directory"}));
    fs::remove_all(folder / inTheWay);
    inAndOut(10);
    inAndOut(11);
    EXPECT_EQ(changeFiles(), 0);
  }
}

// One record that cuts off 10,000 nodes: the nodes remembered as forgotten stay at their
// bound, the most lately forgotten kept, each once.
TEST_F(KeptAcrossARestart, ForgottenNodesStayBoundedWhateverOneRecordCuts) {
  Node& node = rig.node(0);
  Setup(node);
  rig.Streams(0, 10);
  LinkedNode(node, 1, "GB7DXS", 118, 2001);
  const auto nodeCall = [](int i) { return "GB" + PeerUser(i % 17576) + std::to_string(i / 17576); };
  int stamp = 31410;
  for (int from = 0; from < 10000; from += 1000) {
    std::string line = "PC92^GB7DXS^" + std::to_string(stamp++) + "^A^";
    for (int i = from; i < from + 1000; ++i) line += "^5" + nodeCall(i);
    rig.front(0).Lines(1, line + "^H99^\r\n");
    // Each in a turn of its own: a turn takes one slice of a link's text.
    rig.Settle();
  }
  ASSERT_EQ(LinkTowards(node, nodeCall(9999)), "GB7DXS");
  rig.front(0).Lines(1, "PC92^GB7DXS^" + std::to_string(stamp++) + "^C^5GB7DXS:5457^1G4DXU^H99^\r\n");
  rig.Settle();
  EXPECT_EQ(LinkTowards(node, nodeCall(9999)), "");
  const Nodes& n = node.nodes;
  EXPECT_EQ(n.ForgottenNodes.size(), 4096u);
  EXPECT_EQ(n.ForgottenOrder.size(), 4096u);
  for (const auto& [call, time] : n.ForgottenOrder) EXPECT_EQ(n.ForgottenNodes.at(call).time, time) << call;
}

// A file that is not of the node's writing gives back only lines of the right shape.
TEST_F(KeptAcrossARestart, OnlyLinesOfTheRightShapeAreTakenBack) {
  Node& node = rig.node(0);
  Setup(node);
  qz::test::Put(node.nodes.KeptRemoteUsers.Path(),
                " RemoteUsers\r\nGB7DXS 2001 GB7DXS G4DXU\r\nGB7DXS 2001 GB7DXS g4low\r\nGB7DXS x GB7DXS G4BAD\r\n"
                "GB7DXS 2001 GB7DXS G4DXU EXTRA\r\nGB7DXS 2001\r\nGB7DXS 2001 GB7AAA G4OWN\r\n"
                "GB7DXS 99999999999 GB7DXS G4BIG\r\nGB7DXS 2001 GB7DXS G4\x01X\r\n");
  rig.Streams(0, 10);
  LinkedNode(node, 1, "GB7DXS", 118, 2001);
  node.nodes.KeptRemoteUsers.TakeBack("GB7DXS", 2001);
  EXPECT_EQ(Listed(node.nodes), (std::vector<std::string>{"G4DXU GB7DXS"}));
  node.nodes.KeptRemoteUsers.TakeBack("GB7DXS", 2001);  // read once, told once
  EXPECT_EQ(ErrorLines(node, "RemoteUsers.txt: "),
            (std::vector<std::string>{"RemoteUsers.txt: 6 lines skipped: not a node or a user of a link"}));
}

// The removals kept beside the file count their damaged lines as the file does.
TEST_F(KeptAcrossARestart, DamagedLinesOfTheRemovalsAreCounted) {
  Node& node = rig.node(0);
  Setup(node);
  qz::test::Put(node.nodes.KeptRemoteUsers.Path(),
                " RemoteUsers\r\nGB7DXS 2001 GB7DXS G4DXU\r\nGB7DXS 2001 GB7DXS G4DXV\r\n");
  qz::test::Put(node.nodes.KeptRemoteUsers.Path().parent_path() / "RemoteUsersGone.txt",
                "GB7DXS G4DXV\r\n+ GB7DXS x GB7DXS G4NEW\r\nGB7DXS g4low\r\nGB7DXS G4DXU EXTRA\r\nGB7D");
  rig.Streams(0, 10);
  LinkedNode(node, 1, "GB7DXS", 118, 2001);
  node.nodes.KeptRemoteUsers.TakeBack("GB7DXS", 2001);
  EXPECT_EQ(Listed(node.nodes), (std::vector<std::string>{"G4DXU GB7DXS"}));
  EXPECT_EQ(ErrorLines(node, "RemoteUsersGone.txt: "),
            (std::vector<std::string>{"RemoteUsersGone.txt: 4 lines skipped: not a change of the tables"}));
}

// The file is written whole with every line ended, so a last line without its end was cut
// short on the way (a full disk, a copy broken off): it is not read, as it may name a node
// or a user that never was ("GB7P" for "GB7PEE").
TEST_F(KeptAcrossARestart, ALastLineCutShortIsNotTakenBack) {
  struct Case {
    const char* cut;
    std::vector<std::string> users;
  } cases[] = {
      {"GB7DXS 2001 GB7P", {"G4DXU GB7DXS"}},
      {"GB7DXS 2001 GB7DXS G4D", {"G4DXU GB7DXS"}},
      {"GB7DXS 2001 GB7DXS G4DXV\r\n", {"G4DXU GB7DXS", "G4DXV GB7DXS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut);
    NodeLinkRig fresh{1};
    Node& node = fresh.node(0);
    Setup(node);
    qz::test::Put(node.nodes.KeptRemoteUsers.Path(),
                  std::string(" RemoteUsers\r\nGB7DXS 2001 GB7FAR\r\nGB7DXS 2001 GB7DXS G4DXU\r\n") + c.cut);
    fresh.Streams(0, 10);
    LinkedNode(node, 1, "GB7DXS", 118, 2001);
    node.nodes.KeptRemoteUsers.TakeBack("GB7DXS", 2001);
    EXPECT_EQ(Listed(node.nodes), c.users);
    EXPECT_EQ(LinkTowards(node, "GB7FAR"), "GB7DXS");
    EXPECT_EQ(LinkTowards(node, "GB7P"), "");
    const bool cut = !std::string_view(c.cut).ends_with("\n");
    EXPECT_EQ(ErrorLines(node, "RemoteUsers.txt: ").size(), cut ? 1u : 0u);
  }
}

// A DXSpider states a new link of its own once, to the links it has then: a node beyond it
// that this node knows only by that node's own record of its link to the peer is taken back
// with the peer, as the map reached it before the restart.
TEST_F(KeptAcrossARestart, ANodeNamedOnlyByItsOwnRecordOfItsLinkIsTakenBack) {
  Node& node = rig.node(0);
  Setup(node);
  const RemoteUsersFile& kept = node.nodes.KeptRemoteUsers;
  qz::test::Put(kept.Path(), " RemoteUsers\r\nGB7DXS 2001 GB7DXS\r\nGB7DXS 2001 GB7FAR\r\nGB7DXS 2001 GB7FAR G4FAR\r\n");
  qz::test::Put(kept.RecordsPath(),
                " RemoteRecords\r\nGB7DXS 2001 PC92^GB7DXS^31400^A^^5GB7AAA:127.0.0.1^H99^\r\n"
                "GB7DXS 2001 PC92^GB7FAR^31405^A^^5GB7DXS^H98^\r\n"
                "GB7DXS 2001 PC92^GB7FAR^31405.01^A^^1G4FAR^H98^\r\n");
  rig.Streams(0, 10);
  LinkedNode(node, 1, "GB7DXS", 118, 2001);
  node.nodes.KeptRemoteUsers.TakeBack("GB7DXS", 2001);
  EXPECT_EQ(LinkTowards(node, "GB7FAR"), "GB7DXS");
  EXPECT_EQ(Listed(node.nodes), (std::vector<std::string>{"G4FAR GB7FAR"}));
}

// A kill may come at any byte of an append to the file of changes, with the lines before
// taken over by a rewrite that never reached the disk: the file is read with every whole
// line played over it, a line cut short is not read and is named in the error log, and
// what the lines took stays taken (what they removed, removed) once the node has written
// its own file and is killed again.
TEST_F(KeptAcrossARestart, AKillAtAnyByteOfTheChangesLosesOnlyTheLineItCut) {
  const std::string file =
      " RemoteUsers\r\nGB7DXS 2001 GB7DXS\r\nGB7DXS 2001 GB7FAR\r\n"
      "GB7DXS 2001 GB7DXS G4OLD\r\nGB7DXS 2001 GB7FAR G4FAR\r\n";
  const std::string records =
      " RemoteRecords\r\nGB7DXS 2001 PC92^GB7DXS^31410^C^5GB7DXS:5457^1G4OLD^5GB7FAR^H99^\r\n"
      "GB7DXS 2001 PC92^GB7FAR^31405^C^5GB7FAR^1G4FAR^H98^\r\n";
  struct Line {
    std::string text;
    std::vector<std::string> listed;  // once it is played
    bool farReached, newReached;
  };
  const std::vector<std::string> atFirst = {"G4FAR GB7FAR", "G4OLD GB7DXS"};
  const std::vector<std::string> newIn = {"G4FAR GB7FAR", "G4NEW GB7DXS"};
  const Line lines[] = {
      {"* GB7DXS 2001 PC92^GB7DXS^31411^D^^1G4OLD^H99^", atFirst, true, false},
      {"GB7DXS G4OLD", {"G4FAR GB7FAR"}, true, false},
      {"* GB7DXS 2001 PC92^GB7DXS^31412^A^^1G4NEW^H99^", {"G4FAR GB7FAR"}, true, false},
      {"+ GB7DXS 2001 GB7DXS G4NEW", newIn, true, false},
      {"* GB7DXS 2001 PC92^GB7DXS^31413^D^^5GB7FAR^H99^", {"G4NEW GB7DXS"}, false, false},
      {"GB7FAR", {"G4NEW GB7DXS"}, false, false},
      {"* GB7DXS 2001 PC92^GB7DXS^31414^A^^5GB7NEW^H99^", {"G4NEW GB7DXS"}, false, true},
      {"= GB7DXS 2001 GB7NEW", {"G4NEW GB7DXS"}, false, true},
      {"+ GB7DXS 2001 GB7NEW G4NEWER", {"G4NEW GB7DXS", "G4NEWER GB7NEW"}, false, true},
  };
  std::string changes;
  std::vector<std::size_t> ends;  // of each line
  for (const Line& line : lines) ends.push_back((changes += line.text + "\r\n").size());
  const std::size_t takenOver = ends[3];  // the lines a rewrite took over
  for (std::size_t cut = 0; cut <= changes.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::size_t whole = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin());
    const Line expected = whole == 0 ? Line{"", atFirst, true, false} : lines[whole - 1];
    const bool cutShort = whole == 0 ? cut > 0 : cut > ends[whole - 1];
    NodeLinkRig r{1};
    Node& node = r.node(0);
    Setup(node);
    const RemoteUsersFile& kept = node.nodes.KeptRemoteUsers;
    qz::test::Put(kept.Path(), file);
    qz::test::Put(kept.RecordsPath(), records);
    qz::test::Put(kept.GonePath(1), changes.substr(0, std::min(cut, takenOver)));
    if (cut > takenOver) qz::test::Put(kept.GonePath(), changes.substr(takenOver, cut - takenOver));
    r.Streams(0, 10);
    LinkedNode(node, 1, "GB7DXS", 118, 2001);
    node.nodes.KeptRemoteUsers.TakeBack("GB7DXS", 2001);
    EXPECT_EQ(Listed(node.nodes), expected.listed);
    EXPECT_EQ(LinkTowards(node, "GB7FAR"), expected.farReached ? "GB7DXS" : "");
    EXPECT_EQ(LinkTowards(node, "GB7NEW"), expected.newReached ? "GB7DXS" : "");
    EXPECT_EQ(ErrorLines(node, "RemoteUsersGone").size(), cutShort ? 1u : 0u);

    r.Run(milliseconds(RemoteUsersFile::kWriteEveryMs + 100));
    Node& after = KilledAndTakenBack(r);
    EXPECT_EQ(Listed(after.nodes), expected.listed);
    EXPECT_EQ(LinkTowards(after, "GB7FAR"), expected.farReached ? "GB7DXS" : "");
    EXPECT_EQ(LinkTowards(after, "GB7NEW"), expected.newReached ? "GB7DXS" : "");
  }
}

// A file that cannot be written (a folder in its way stands in for a read-only folder or a
// full disk) is tried again at every change but told once, and once more when it fails
// again after a write that worked: a lasting fault never floods the error log.
TEST_F(KeptAcrossARestart, AWriteThatKeepsFailingIsToldOncePerFailure) {
  Node& node = rig.node(0);
  Setup(node);
  rig.Streams(0, 10);
  LinkedNode(node, 1, "GB7DXS", 118, 2001);
  const fs::path file = node.nodes.KeptRemoteUsers.Path();
  int stamp = 31410;
  const auto aUserMore = [&](int i) {
    rig.front(0).Lines(1, "PC92^GB7DXS^" + std::to_string(stamp++) + "^A^^1" + PeerUser(i) + "^H99^\r\n");
    rig.Run(milliseconds(RemoteUsersFile::kWriteEveryMs + 100));
    node.nodes.KeptRemoteUsers.Flush();
    rig.Run(milliseconds(100));
  };
  fs::create_directories(file / "in the way");
  for (int i = 0; i < 5; ++i) aUserMore(i);
  fs::remove_all(file);
  aUserMore(5);
  EXPECT_NE(File().find(PeerUser(5)), std::string::npos);
  fs::remove(file);
  fs::create_directories(file / "in the way");
  for (int i = 6; i < 9; ++i) aUserMore(i);
  // The folder in the file's place is named once where the file is read, too.
  EXPECT_EQ(ErrorLines(node, "RemoteUsers.txt"),
            (std::vector<std::string>{"RemoteUsers.txt is not a regular file: it is not read",
                                      "RemoteUsers.txt not written: Is a directory",
                                      "RemoteUsers.txt not written: Is a directory"}));
}

}  // namespace
}  // namespace qz::nodes::test

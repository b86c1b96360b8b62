// Where personal mail goes: towards the node where the links see its addressee (a PC92 C
// record is a node's whole list; a node further away is reached over the link that named
// it; an old-style link names users by PC16 and PC17), over a lone link when nobody has
// named him, or nowhere yet, with a word to the sender. Node GB7AAA with the links GB7BBB
// (stream 1, PC92) and GB7CCC (stream 2, old style) and the user G4ABC on stream 3.
#include "mail/mail_test_support.h"
#include "mail/routing.h"
#include "nodes/node_link_harness.h"
#include "nodes/remote_users.h"
#include "support/network_users.h"

namespace qz::mail::test {
namespace {

std::vector<std::string> Listed(const nodes::Nodes& n) { return qz::test::CountedNetworkUsers(n); }

TEST_F(MailTest, AConfigurationRecordIsTheWholeListAndAFartherNodeIsReachedOverTheLinkThatNamedIt) {
  const nodes::Nodes& n = t.node.nodes;
  // B names a node linked behind it, and that node's configuration comes through B.
  FromNode(1, "PC92^GB7BBB^12345^A^^5GB7XYZ:5457^H99^");
  FromNode(1, "PC92^GB7XYZ^12346^C^5GB7XYZ:5457:441^1DL1XYZ^1EA1ABC^5GB7QQQ^H98^");
  EXPECT_EQ(Listed(n), (std::vector<std::string>{"DL1XYZ GB7XYZ", "EA1ABC GB7XYZ"}));
  EXPECT_EQ(nodes::LinkTowards(t.node, "GB7XYZ"), "GB7BBB");
  EXPECT_EQ(nodes::LinkTowards(t.node, "GB7QQQ"), "GB7BBB");
  // Its next configuration no longer names DL1XYZ: he has gone.
  FromNode(1, "PC92^GB7XYZ^15946^C^5GB7XYZ:5457:441^1EA1ABC^1F5ABC^H98^");
  EXPECT_EQ(Listed(n), (std::vector<std::string>{"EA1ABC GB7XYZ", "F5ABC GB7XYZ"}));

  Out();
  for (const char* line : {"SP F5ABC", "s", "text", "/ex"}) Type(3, line);
  std::map<int, std::string> out = Out();
  EXPECT_EQ(out[3].find("queued until"), std::string::npos) << out[3];
  EXPECT_TRUE(out[1].starts_with("PC28^GB7BBB^GB7AAA^F5ABC^G4ABC^")) << "over the link that named his node";

  // The link to B goes: the nodes behind it and their users are forgotten with it.
  Feed("AA17^GB7BBB^1^11\x03");
  Out();
  EXPECT_EQ(Listed(n), (std::vector<std::string>{}));
  EXPECT_EQ(nodes::LinkTowards(t.node, "GB7XYZ"), "");
}

// An old-style link names its users by PC16 and drops them by PC17 (the sentences of a
// recorded DXSpider); mail that waited for one of them leaves when he is named.
TEST_F(MailTest, MailWaitsWithANoticeUntilAnOldStyleLinkNamesItsAddressee) {
  const nodes::Nodes& n = t.node.nodes;
  const std::string told = Session(3, {"SP G0USR", "s", "text", "/ex"});
  EXPECT_NE(told.find("Message #1 accepted\r\nMessage #1 queued until G0USR is seen on the network\r\n"),
            std::string::npos)
      << told;
  EXPECT_EQ(Out()[2], "");
  // DIR lists it while it waits.
  EXPECT_NE(Session(3, {"DIR"}).find("     1 p    6    G0USR    G4ABC"), std::string::npos);

  FromNode(2, "PC16^GB7CCC^G0USR - 1^H25^");
  EXPECT_EQ(Listed(n), (std::vector<std::string>{"G0USR GB7CCC"}));
  EXPECT_TRUE(Out()[2].starts_with("PC28^GB7CCC^GB7AAA^G0USR^G4ABC^")) << "sent once he is seen";
  FromNode(2, "PC17^G0USR^GB7CCC^H25^");
  EXPECT_EQ(Listed(n), (std::vector<std::string>{}));
}

// A PC21 withdraws a node: the users seen at it go with it, and mail for them waits again;
// unless another link is the way to that node, which is then still there.
TEST_F(MailTest, APc21DropsTheUsersOfTheNodeItWithdraws) {
  const nodes::Nodes& n = t.node.nodes;
  FromNode(2, "PC16^GB7OLX^G4OLX - 1^G4OLY - 1^H98^");
  FromNode(1, "PC92^GB7BBB^12345^A^^5GB7FAR^H99^");
  FromNode(1, "PC92^GB7FAR^12346^C^5GB7FAR:5457^1DL1FAR^H98^");
  ASSERT_EQ(Listed(n), (std::vector<std::string>{"DL1FAR GB7FAR", "G4OLX GB7OLX", "G4OLY GB7OLX"}));
  // The first node noted is a route like the others.
  ASSERT_EQ(nodes::LinkTowards(t.node, "GB7OLX"), "GB7CCC");
  Out();
  for (const char* line : {"SP G4OLX", "s", "there", "/ex"}) Type(3, line);
  std::map<int, std::string> out = Out();
  EXPECT_EQ(out[3].find("queued until"), std::string::npos) << out[3];
  EXPECT_TRUE(out[2].starts_with("PC28^GB7CCC^GB7AAA^G4OLX^G4ABC^")) << out[2];
  FromNode(2, "PC21^GB7OLX^Gone.^H98^");
  FromNode(2, "PC21^GB7FAR^Gone.^H98^");  // not the way to GB7FAR
  EXPECT_EQ(Listed(n), (std::vector<std::string>{"DL1FAR GB7FAR"}));
  EXPECT_EQ(nodes::LinkTowards(t.node, "GB7OLX"), "");
  EXPECT_EQ(nodes::LinkTowards(t.node, "GB7FAR"), "GB7BBB");
  const std::string told = Session(3, {"SP G4OLX", "s", "text", "/ex"});
  EXPECT_NE(told.find("queued until G4OLX is seen on the network"), std::string::npos) << told;
  EXPECT_EQ(Out()[2], "");
}

// A user nobody has named: only a message written here, to a call that is not a user of this
// node, takes the node's one and only link.
TEST_F(MailTest, OnlyALeafPassesOnMailWrittenHereForAnUnknownUser) {
  Put(t.node.filters.UserDataPath("W9OWN", false), "x\r\n");
  struct Case {
    const char* user;
    const char* origin;
    bool oneLink;
    bool routed;
    const char* nodeCall;  // the link, or this node's call for mail that waits for its own
  } cases[] = {
      {"W1XYZ", "GB7AAA", true, true, "GB7BBB"},   // a leaf: up the one link
      {"W1XYZ", "GB7BBB", true, false, ""},        // it came in over that link
      {"W9OWN", "GB7AAA", true, false, "GB7AAA"},  // a user of this node waits here
      {"GB7AAA", "GB7AAA", true, false, "GB7AAA"}, // so does mail to the node's own call
      {"W1XYZ", "GB7AAA", false, false, ""},       // two links: which one is not known
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " from " + c.origin + (c.oneLink ? " one link" : " two links"));
    Row(2).LinkKind = c.oneLink ? 0 : 3;
    int stream = 0;
    std::string nodeCall;
    EXPECT_EQ(RouteFor(t.node, c.user, c.origin, stream, nodeCall), c.routed);
    EXPECT_EQ(stream, c.routed ? 1 : 0);
    EXPECT_EQ(nodeCall, c.nodeCall);
  }
}

// A user of this node is known here without a data file: logging in makes none, and the
// sysop may never have set anything. His mail waits for him here, whatever the links; only
// a stranger's goes on, and only where he may be unnamed. One link (GB7BBB, of this kind),
// two links (so GB7CCC is where unnamed users are), or none.
TEST_F(MailTest, MailToAUserOfThisNodeWaitsHereWithOrWithoutHisDataFile) {
  Put(t.node.filters.UserDataPath("W9OWN", false), "x\r\n");
  t.node.settings.SysopCall.push_back("K9SYS");
  t.node.settings.SysopCall.push_back("G4SYS-2");
  nodes::test::NodeTableEntry(t.node, "GB7BBB", "QZC");
  // G0NEW logs in here and out again; G0OLD did so on another day, before a restart.
  Feed("AA03^Connect Request^6^7300^10.0.0.1^1^106\x03");
  t.loop.advance(std::chrono::milliseconds(500));
  Feed("AA03^6^g0new\r\n\x03");
  ASSERT_EQ(Row(6).StreamState, 7);
  Feed("AA17^G0NEW^6^106\x03");
  ASSERT_FALSE(fs::exists(t.node.filters.UserDataPath("G0NEW", false)));
  Put(t.node.home / "data/log/user/10-Dec-2026-cs.dat",
      "DL1ABC 0900:00 10.0.0.7 1 0\r\nG0OLD 0901:00 10.0.0.8 1 0\r\nG0OLD 0950:00 10.0.0.8 0 0\r\n"
      "G0OLDER 1000:00 10.0.0.9 1 0\r\nW1ZZZ 1100:00 10.0.0.5 1 -2\r\n");

  struct Case {
    const char* user;
    bool own;  // a user of this node
  } cases[] = {
      {"W9OWN", true},    // his data file
      {"G0NEW", true},    // logged in today, no data file
      {"G0OLD", true},    // in an older day log
      {"K9SYS", true},    // a sysop
      {"G4SYS", true},    // a sysop listed with an SSID
      {"G0OLDE", false},  // a stranger: G0OLDER's log is not his
      {"W1XYZ", false},
  };
  for (int links = 0; links <= 2; ++links) {
    Row(1).LinkKind = links >= 1 ? 3 : 0;
    Row(2).LinkKind = links >= 2 ? 3 : 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.user) + " links " + std::to_string(links));
      int stream = 0;
      std::string nodeCall;
      const bool routed = RouteFor(t.node, c.user, "GB7AAA", stream, nodeCall);
      if (c.own) {
        EXPECT_FALSE(routed);
        EXPECT_EQ(nodeCall, "GB7AAA");
      } else {
        // GB7BBB alone names all its users: nobody there has him.
        EXPECT_EQ(routed, links == 2);
        EXPECT_EQ(stream, links == 2 ? 2 : 0);
        EXPECT_EQ(nodeCall, links == 2 ? "GB7CCC" : "");
      }
    }
  }

  // The whole way at a leaf: his message is not offered up the link, and stays here.
  Row(1).LinkKind = 3;
  Row(2).LinkKind = 0;
  const std::string told = Session(3, {"SP G0NEW", "s", "text", "/ex"});
  EXPECT_EQ(told.find("queued until"), std::string::npos) << told;
  mail.MailForwardQue();
  EXPECT_EQ(Out()[1], "");
  EXPECT_EQ(Files(), (std::vector<std::string>{"000001.msg"}));
}

// A user nobody has named, at a node with more links: nodes of this kind (GB7BBB, GB7CCC)
// name all their users as their links come up, so when every link but one leads to such a
// node, the remaining one is his way; but not back over the link the message came in by,
// and not when two links may hold users unnamed. Stream 6 is a DXSpider (GB7DXS), stream 7
// an old-style node (GB7OLD); GB7ZZZ is reached over GB7DXS, GB7QQQ over GB7BBB.
TEST_F(MailTest, WhenEveryLinkButOneIsOfThisKindAnUnnamedUserIsBeyondTheRemainingOne) {
  app::NodeTableLists& table = t.node.settings.NodeTable;
  const std::pair<const char*, const char*> kinds[] = {
      {"GB7BBB", "QZC"}, {"GB7CCC", "QZC"}, {"GB7DXS", "DXS"}, {"GB7OLD", "ARC"}};
  for (const auto& [call, type] : kinds) {
    table.NodeCall.push_back(call);
    table.NodeType.push_back(type);
  }
  NodeLink(6, "GB7DXS", 118);
  NodeLink(7, "GB7OLD", 29);
  nodes::NoteUsersAt(t.node, "GB7DXS", {{"", "GB7ZZZ"}});
  nodes::NoteUsersAt(t.node, "GB7BBB", {{"", "GB7QQQ"}});
  Put(t.node.filters.UserDataPath("W9OWN", false), "x\r\n");
  struct Case {
    const char* links;  // the established links among B, C, D(XS) and O(LD)
    const char* user;
    const char* origin;
    int stream;         // 0: it waits
    const char* nodeCall;
  } cases[] = {
      {"BD", "W1XYZ", "GB7AAA", 6, "GB7DXS"},    // written here
      {"BCD", "W1XYZ", "GB7AAA", 6, "GB7DXS"},
      {"BD", "W1XYZ", "GB7BBB", 6, "GB7DXS"},    // came in from a node of this kind
      {"BD", "W1XYZ", "GB7QQQ", 6, "GB7DXS"},    // from a node behind one
      {"BD", "W1XYZ", "GB7DXS", 0, ""},          // it came in over the remaining link
      {"BD", "W1XYZ", "GB7ZZZ", 0, ""},          // from a node behind it
      {"BD", "W1XYZ", "GB7UNK", 0, ""},          // from a node no link leads to
      {"BC", "W1XYZ", "GB7AAA", 0, ""},          // every link names its users: nobody has him
      {"BDO", "W1XYZ", "GB7AAA", 0, ""},         // two links may hold him
      {"DO", "W1XYZ", "GB7AAA", 0, ""},
      {"B", "W1XYZ", "GB7AAA", 0, ""},           // a lone link of this kind names all its users
      {"O", "W1XYZ", "GB7AAA", 7, "GB7OLD"},
      {"O", "W1XYZ", "GB7OLD", 0, ""},
      {"BD", "W9OWN", "GB7AAA", 0, "GB7AAA"},    // a user of this node waits here
      {"BD", "GB7AAA", "GB7AAA", 0, "GB7AAA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " from " + c.origin + " links " + c.links);
    const std::string links = c.links;
    Row(1).LinkKind = links.find('B') != std::string::npos ? 3 : 0;
    Row(2).LinkKind = links.find('C') != std::string::npos ? 3 : 0;
    Row(6).LinkKind = links.find('D') != std::string::npos ? 3 : 0;
    Row(7).LinkKind = links.find('O') != std::string::npos ? 3 : 0;
    int stream = 0;
    std::string nodeCall;
    EXPECT_EQ(RouteFor(t.node, c.user, c.origin, stream, nodeCall), c.stream != 0);
    EXPECT_EQ(stream, c.stream);
    EXPECT_EQ(nodeCall, c.nodeCall);
  }
}

// A leaf whose one link leads to a node of this kind can tell that nobody has named the
// addressee: the message is not handed up the link, where it could only wait too, but
// waits here, with a word to the sender, and leaves when he is named.
TEST_F(MailTest, ALeafKeepsMailForAnUnknownUserWhenItsLinkNamesItsUsers) {
  nodes::test::NodeTableEntry(t.node, "GB7BBB", "QZC");
  Row(2).LinkKind = 0;
  const std::string told = Session(3, {"SP G2SSS", "s", "text", "/ex"});
  EXPECT_NE(told.find("Message #1 queued until G2SSS is seen on the network"), std::string::npos) << told;
  EXPECT_EQ(Out()[1], "");
  FromNode(1, "PC92^GB7BBB^12345^A^^5GB7DXS^H99^");
  FromNode(1, "PC92^GB7DXS^12346^C^5GB7DXS:5457^1G2SSS^H98^");
  EXPECT_TRUE(Out()[1].starts_with("PC28^GB7BBB^GB7AAA^G2SSS^G4ABC^")) << "sent once he is named";
}

// Mail a peer hands over never goes back over the link it came in over, even where the
// lists here see its addressee behind that link (a split: each side still names him behind
// the other): it waits here, and leaves as soon as he is seen elsewhere, over a new link
// or because the road to his node now starts with another link.
TEST_F(MailTest, MailFromAPeerNeverGoesBackOverItsLinkAndLeavesWhenItsAddresseeIsSeenElsewhere) {
  const auto receive = [&](std::string_view to, std::string_view subject) {
    FromNode(1, "PC28^GB7AAA^GB7BBB^" + std::string(to) + "^G4XYZ^14-Dec-2026^0450Z^1^" + std::string(subject) +
                    "^ ^5^0^ ^GB7BBB^~");
    FromNode(1, "PC29^GB7AAA^GB7BBB^7^text^~");
    FromNode(1, "PC32^GB7AAA^GB7BBB^7^~");
  };
  FromNode(1, "PC92^GB7BBB^12345^A^^1G2AAA^5GB7XYZ^H99^");
  FromNode(1, "PC92^GB7XYZ^12346^C^5GB7XYZ:5457^1DL1XYZ^H98^");
  FromNode(2, "PC92^GB7CCC^12347^A^^5GB7CCC^H99^");
  Out();
  receive("G2AAA", "seen at the sender");
  receive("DL1XYZ", "seen behind the sender");
  std::map<int, std::string> out = Out();
  EXPECT_EQ(out[1].find("PC28"), std::string::npos) << out[1];
  EXPECT_EQ(out[2], "");
  EXPECT_EQ(Files(), (std::vector<std::string>{"000001.msg", "000002.msg"}));
  // The header notes the link each came in over.
  EXPECT_NE(Slurp(Msg("000001.msg")).find("^seen at the sender^GB7BBB^0^GB7BBB^"), std::string::npos)
      << Slurp(Msg("000001.msg"));

  // G2AAA logs in at GB7CCC.
  FromNode(2, "PC92^GB7CCC^12348^A^^1G2AAA^H99^");
  EXPECT_TRUE(Out()[2].starts_with("PC28^GB7CCC^GB7AAA^G2AAA^G4XYZ^14-Dec-2026^0450Z^1^seen at the sender^"));
  FromNode(2, "PC30^GB7AAA^GB7CCC^4^");
  FromNode(2, "PC33^GB7AAA^GB7CCC^4^");
  t.loop.advance(std::chrono::milliseconds(1100));
  EXPECT_EQ(Files(), (std::vector<std::string>{"000001.del", "000002.msg"}));
  Out();

  // GB7XYZ moves from GB7BBB to GB7CCC: the road to DL1XYZ starts with GB7CCC now.
  FromNode(2, "PC92^GB7CCC^12349^A^^5GB7XYZ^H99^");
  FromNode(1, "PC92^GB7BBB^12350^D^^5GB7XYZ^H99^");
  ASSERT_EQ(nodes::LinkTowards(t.node, "GB7XYZ"), "GB7CCC");
  EXPECT_TRUE(Out()[2].starts_with("PC28^GB7CCC^GB7AAA^DL1XYZ^G4XYZ^14-Dec-2026^0450Z^1^seen behind the sender^"));
}

}  // namespace
}  // namespace qz::mail::test

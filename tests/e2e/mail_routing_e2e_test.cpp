// Personal mail across a node link end to end: two qzfront + qzcluster pairs on loopback,
// GB7BBB dialling GB7AAA on its first reconnect pass (about a minute after start). W1XYZ is
// logged in at B long before the link comes up; K1ABC at A writes to him with SP and the
// message reaches W1XYZ's DIR and READ at B. Then A's node is killed and started again
// while its front end keeps the link and K1ABC: A learns anew where W1XYZ is, and a new SP
// still reaches him. One test: the minute until the first pass is paid once.
//
// The others play the peers themselves, two nodes of this kind that dial in at once: mail
// that one hands over for a user at the other passes the node at once; a node killed while
// its front end holds the links still routes to a user a peer's C record named; a PC21 takes
// the users of the node it withdraws out of reach.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/e2e_support.h"
#include "support/files.h"

using qz::e2e::Cfg;
using qz::e2e::Client;
using qz::e2e::LinkOwnKindPeer;
using namespace std::chrono_literals;

namespace {

struct MailSite : qz::e2e::Site {
  explicit MailSite(std::string nodeCall) { call = std::move(nodeCall); }

  std::string Outputs() const {
    return "--- " + call + " front ---\n" + (front ? front->Output() : "") + "\n--- node ---\n" +
           (node ? node->Output() : "");
  }
};

// Types a line and returns what came back up to the next prompt of the user's node; empty
// when no prompt came (the node is away).
std::string Ask(Client& user, const std::string& prompt, const std::string& line, std::chrono::seconds limit = 5s) {
  const std::size_t mark = user.Received().size();
  user.Send(line + "\r\n");
  if (!user.WaitFor(prompt, limit, mark)) return {};
  return user.Received().substr(mark);
}

// Asks again every two seconds until the answer holds the text.
bool AskUntil(Client& user, const std::string& prompt, const std::string& line, const std::string& text,
              std::chrono::seconds limit) {
  const auto deadline = qz::e2e::Clock::now() + limit;
  while (qz::e2e::Clock::now() < deadline) {
    if (Ask(user, prompt, line).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(2s);
  }
  return false;
}

TEST(MailRoutingE2e, SpReachesAUserWhoWasOnBeforeTheLinkAlsoAfterAKilledNodeRestarts) {
  MailSite a("GB7AAA"), b("GB7BBB");
  // A is dialled: it knows B's call as a node of this kind, and from which address it comes.
  a.extraConfig = Cfg({{"Node Call", "GB7BBB"}, {"Node Type", "QZC"}, {"Outgoing Cluster", "GB7BBB"},
                       {"RemoteNodeIs", "QZC"}, {"IP Address", "127.0.0.1"}, {"IP Port", "1"},
                       {"Cluster Active", "False"}});
  a.Start();
  b.extraConfig = Cfg({{"Node Call", "GB7AAA"}, {"Node Type", "QZC"}, {"Outgoing Cluster", "GB7AAA"},
                       {"RemoteNodeIs", "QZC"}, {"IP Address", "127.0.0.1"},
                       {"IP Port", std::to_string(a.telnetPort)}, {"Cluster Active", "True"}});
  b.Start();

  Client w1xyz, k1abc;
  ASSERT_TRUE(b.LogIn(w1xyz, "W1XYZ")) << w1xyz.Received() << b.Outputs();
  ASSERT_TRUE(a.LogIn(k1abc, "K1ABC")) << k1abc.Received() << a.Outputs();
  const std::string promptA = "K1ABC de GB7AAA", promptB = "W1XYZ de GB7BBB";

  // The link comes up on B's first reconnect pass; B names its user at link-up.
  ASSERT_TRUE(AskUntil(k1abc, promptA, "sh/station W1XYZ", "W1XYZ (at GB7BBB)", 150s)) << a.Outputs() << b.Outputs();

  const auto sp = [&](const std::string& subject) {
    const std::size_t mark = k1abc.Received().size();
    k1abc.Send("SP W1XYZ\r\n");
    EXPECT_TRUE(k1abc.WaitFor("Enter Subject", 10s, mark)) << k1abc.Received().substr(mark);
    k1abc.Send(subject + "\r\n");
    EXPECT_TRUE(k1abc.WaitFor("Enter body of message", 10s, mark));
    k1abc.Send("are you there\r\n/EX\r\n");
    EXPECT_TRUE(k1abc.WaitFor(" accepted\r\n", 10s, mark)) << k1abc.Received().substr(mark);
    EXPECT_TRUE(k1abc.WaitFor(promptA, 10s, mark));
    return k1abc.Received().substr(mark);
  };
  const std::string first = sp("before");
  EXPECT_NE(first.find("Message #1 accepted"), std::string::npos) << first;
  EXPECT_EQ(first.find("queued until"), std::string::npos) << first;
  ASSERT_TRUE(AskUntil(w1xyz, promptB, "DIR", " W1XYZ    K1ABC", 120s)) << a.Outputs() << b.Outputs();
  const std::string read = Ask(w1xyz, promptB, "READ 1");
  EXPECT_NE(read.find("Subj: before\r\nare you there\r\n"), std::string::npos) << read;

  // A's node dies; its front end keeps the link and K1ABC while a new node starts.
  a.node->Kill();
  a.StartNode();
  ASSERT_TRUE(AskUntil(k1abc, promptA, "sh/station W1XYZ", "W1XYZ (at GB7BBB)", 60s)) << a.Outputs() << b.Outputs();
  const std::string second = sp("after");
  EXPECT_EQ(second.find("queued until"), std::string::npos) << second;
  ASSERT_TRUE(AskUntil(w1xyz, promptB, "DIR", " after", 120s)) << a.Outputs() << b.Outputs();
  // The link stayed up on B's side throughout.
  EXPECT_NE(Ask(w1xyz, promptB, "sh/c/nodes").find("GB7AAA"), std::string::npos);
}

// The cluster.cfg lines of a node that two nodes of this kind dial from this machine.
std::string TwoPeersDialIn(const std::string& p1, const std::string& p2) {
  return Cfg({{"Node Call", p1}, {"Node Type", "QZC"}, {"Node Call", p2}, {"Node Type", "QZC"},
              {"Outgoing Cluster", p1}, {"RemoteNodeIs", "QZC"}, {"IP Address", "127.0.0.1"}, {"IP Port", "1"},
              {"Cluster Active", "False"},
              {"Outgoing Cluster", p2}, {"RemoteNodeIs", "QZC"}, {"IP Address", "127.0.0.1"}, {"IP Port", "1"},
              {"Cluster Active", "False"}});
}

// A node of this kind with a user logged in and two peers of its own kind, played by the
// test, that dialled in and are linked.
struct NodeWithTwoPeers {
  MailSite site;
  Client user, a, c;

  void Start(const std::string& userCall, const std::string& peerA, const std::string& peerC) {
    site.extraConfig = TwoPeersDialIn(peerA, peerC);
    site.Start();
    ASSERT_TRUE(site.LogIn(user, userCall)) << user.Received() << site.Outputs();
    ASSERT_TRUE(LinkOwnKindPeer(a, site, peerA)) << a.Received() << site.Outputs();
    ASSERT_TRUE(LinkOwnKindPeer(c, site, peerC)) << c.Received() << site.Outputs();
  }
};

// The peer pings the node and waits for the answer: whatever the node sent before it has
// been read, and what the peer sent before it has been handled.
bool Synced(Client& peer, const std::string& peerCall, const std::string& nodeCall) {
  const std::size_t mark = peer.Received().size();
  peer.Send("PC51^" + nodeCall + "^" + peerCall + "^1^\r\n");
  return peer.WaitFor("PC51^" + peerCall + "^" + nodeCall + "^0^", 10s, mark);
}

// A PC92 record's stamp: the seconds of the UTC day.
std::string Stamp() { return std::to_string(std::time(nullptr) % 86400); }

// The user writes to the call; what he is told up to his prompt.
std::string WriteTo(Client& user, const std::string& prompt, const std::string& to, const std::string& subject) {
  const std::size_t mark = user.Received().size();
  user.Send("SP " + to + "\r\n");
  EXPECT_TRUE(user.WaitFor("Enter Subject", 10s, mark)) << user.Received().substr(mark);
  user.Send(subject + "\r\nhello\r\n/EX\r\n");
  EXPECT_TRUE(user.WaitFor(" accepted\r\n", 10s, mark)) << user.Received().substr(mark);
  EXPECT_TRUE(user.WaitFor(prompt, 10s, mark));
  return user.Received().substr(mark);
}

// GB7AAA hands GB7BBB a message for W1XYZ, whom GB7CCC named at link-up, and one for a user
// logged in at GB7BBB: the first leaves for GB7CCC and the second's addressee hears of it in
// seconds, not at the node's next pass over its mail.
TEST(MailRoutingE2e, MailFromOneLinkPassesTheNodeAtOnce) {
  NodeWithTwoPeers node{MailSite("GB7BBB")};
  ASSERT_NO_FATAL_FAILURE(node.Start("G4BBB", "GB7AAA", "GB7CCC"));
  auto& [b, user, a, c] = node;
  c.Send("PC92^GB7CCC^" + Stamp() + "^A^^1W1XYZ^H99^\r\n");
  ASSERT_TRUE(AskUntil(user, "G4BBB de GB7BBB", "sh/station W1XYZ", "W1XYZ (at GB7CCC)", 20s)) << b.Outputs();

  const auto handOver = [&](int n, const std::string& to, const std::string& subject) {
    const std::string number = std::to_string(n);
    a.Send("PC28^GB7BBB^GB7AAA^" + to + "^K1ABC^14-Dec-2026^0450Z^1^" + subject + "^ ^5^0^ ^GB7AAA^~\r\n");
    ASSERT_TRUE(a.WaitFor("PC30^GB7AAA^GB7BBB^" + number + "^", 10s)) << a.Received() << b.Outputs();
    a.Send("PC29^GB7BBB^GB7AAA^" + number + "^hello^~\r\nPC32^GB7BBB^GB7AAA^" + number + "^~\r\n");
    ASSERT_TRUE(a.WaitFor("PC33^GB7AAA^GB7BBB^" + number + "^", 10s)) << a.Received() << b.Outputs();
  };
  handOver(1, "W1XYZ", "via B");
  EXPECT_TRUE(c.WaitFor("PC28^GB7CCC^GB7BBB^W1XYZ^K1ABC^14-Dec-2026^0450Z^1^via B^", 10s))
      << c.Received() << b.Outputs();
  handOver(2, "G4BBB", "for you");
  EXPECT_TRUE(user.WaitFor("You have mail from K1ABC.  Please enter READ 2\r\n", 10s)) << user.Received();
}

// A peer's C record names G4DXU. The node is killed while its front end keeps the links and
// the user, and starts again: with two links of this kind, neither of which is the way by
// elimination, it still sends his mail over the link that named him.
TEST(MailRoutingE2e, ANodeKilledAndStartedAgainRoutesToAUserAPeersRecordNamed) {
  NodeWithTwoPeers node{MailSite("GB7QZA")};
  ASSERT_NO_FATAL_FAILURE(node.Start("G4QZA", "GB7AAA", "GB7CCC"));
  auto& [site, user, a, c] = node;
  const std::string prompt = "G4QZA de GB7QZA";
  a.Send("PC92^GB7AAA^" + Stamp() + "^C^5GB7AAA:3397^1G4DXU^H99^\r\n");
  ASSERT_TRUE(AskUntil(user, prompt, "sh/station G4DXU", "G4DXU (at GB7AAA)", 20s)) << site.Outputs();
  // The user is on disk within seconds: in the table, or in a line of changes beside it.
  const auto kept = [&] {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(site.home.path() / "data/pc9x")) {
      if (entry.path().filename().string().starts_with("RemoteUsers")) text += qz::test::Slurp(entry.path());
    }
    return text;
  };
  const auto deadline = qz::e2e::Clock::now() + 20s;
  while (kept().find(" G4DXU") == std::string::npos && qz::e2e::Clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_NE(kept().find(" G4DXU"), std::string::npos) << site.Outputs();

  ASSERT_TRUE(Synced(a, "GB7AAA", "GB7QZA"));
  ASSERT_TRUE(Synced(c, "GB7CCC", "GB7QZA"));
  const std::size_t markA = a.Received().size();
  site.node->Kill();
  site.StartNode();
  // The links are taken back as the node kept them, settled at once: no ping to wait for.
  ASSERT_TRUE(AskUntil(user, prompt, "sh/station G4DXU", "G4DXU (at GB7AAA)", 20s)) << site.Outputs();
  const std::string told = WriteTo(user, prompt, "G4DXU", "after the restart");
  EXPECT_EQ(told.find("queued until"), std::string::npos) << told << site.Outputs();
  EXPECT_TRUE(a.WaitFor("PC28^GB7AAA^GB7QZA^G4DXU^G4QZA^", 10s, markA)) << a.Received().substr(markA);
}

// An old-style node behind GB7CCC named G4OLX by PC16; its PC21 withdraws it, and mail for
// G4OLX waits again instead of going out towards a node that is gone.
TEST(MailRoutingE2e, APc21TakesTheUsersOfTheNodeItWithdrawsOutOfReach) {
  NodeWithTwoPeers node{MailSite("GB7QZA")};
  ASSERT_NO_FATAL_FAILURE(node.Start("G4QZA", "GB7AAA", "GB7CCC"));
  auto& [site, user, a, c] = node;
  const std::string prompt = "G4QZA de GB7QZA";
  c.Send("PC16^GB7OLX^G4OLX - 1^H98^\r\n");
  ASSERT_TRUE(AskUntil(user, prompt, "sh/station G4OLX", "G4OLX (at GB7OLX)", 20s)) << site.Outputs();
  const std::string before = WriteTo(user, prompt, "G4OLX", "while there");
  EXPECT_EQ(before.find("queued until"), std::string::npos) << before;
  EXPECT_TRUE(c.WaitFor("PC28^GB7CCC^GB7QZA^G4OLX^", 10s)) << c.Received();

  c.Send("PC21^GB7OLX^Gone.^H98^\r\n");
  ASSERT_TRUE(Synced(c, "GB7CCC", "GB7QZA")) << c.Received();
  const std::string after = WriteTo(user, prompt, "G4OLX", "after it went");
  EXPECT_NE(after.find("queued until G4OLX is seen on the network"), std::string::npos) << after << site.Outputs();
}

}  // namespace

// Two nodes end to end: two qzfront + qzcluster pairs on loopback, GB7AAA dialling GB7BBB
// on its reconnect pass (about a minute after start). Once the link is up, a telnet user's
// DX spot on either node reaches a user of the other as the exact "DX de" line, and an
// announcement and a talk typed at A reach B's user; B lists A among its linked nodes and
// counts A's user among its total. When A's front end goes, B forgets the link, and A's
// next reconnect pass brings it back. One test: the minute until the first pass is paid once.
//
// Another plays the peer itself, a node of this kind that dials in: a sentence holding the
// bytes of a telnet command holds up nothing the peer sends after it; what the peer sends
// while the node is down reaches the node's users once it is back; a node call from an
// address not its own is refused and closed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/starter_data.h"
#include "e2e/e2e_support.h"
#include "support/files.h"
#include "support/test_node.h"

using qz::e2e::Client;
using qz::e2e::LineFrom;
using qz::e2e::Cfg;
using qz::e2e::FreePort;
using qz::e2e::LinkOwnKindPeer;
using qz::e2e::Program;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

struct NodeSite : qz::e2e::Site {
  explicit NodeSite(std::string nodeCall) { call = std::move(nodeCall); }

  std::string Outputs() const {
    return "--- " + call + " front ---\n" + (front ? front->Output() : "") + "\n--- node ---\n" +
           (node ? node->Output() : "");
  }
};

// Every error-log line a site's node wrote.
std::string ErrorLogOf(const NodeSite& site) {
  std::string all;
  const fs::path dir = site.home.path() / "data/debug";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.path().filename().string().starts_with("error-")) all += qz::test::Slurp(entry.path());
  }
  return all;
}

// cluster.cfg lines that list GB7PEE, a node of this kind that dials in from the address.
std::string PeerListed(const std::string& address) {
  return Cfg({{"Node Call", "GB7PEE"}, {"Node Type", "QZC"}, {"Outgoing Cluster", "GB7PEE"},
              {"RemoteNodeIs", "QZC"}, {"IP Address", address}, {"IP Port", "1"}, {"Cluster Active", "False"}});
}

TEST(NodeLinkE2e, SpotsCrossTheLinkBothWays) {
  NodeSite a("GB7AAA"), b("GB7BBB");
  // B is dialled: it knows A's call as a node of this kind, and from which address it comes.
  b.extraConfig = Cfg({{"Node Call", "GB7AAA"}, {"Node Type", "QZC"}, {"Outgoing Cluster", "GB7AAA"},
                       {"RemoteNodeIs", "QZC"}, {"IP Address", "127.0.0.1"}, {"IP Port", "1"},
                       {"Cluster Active", "False"}});
  b.Start();
  a.extraConfig = Cfg({{"Node Call", "GB7BBB"}, {"Node Type", "QZC"}, {"Outgoing Cluster", "GB7BBB"},
                       {"RemoteNodeIs", "QZC"}, {"IP Address", "127.0.0.1"},
                       {"IP Port", std::to_string(b.telnetPort)}, {"Cluster Active", "True"}});
  a.Start();

  Client userA, userB;
  ASSERT_TRUE(a.LogIn(userA, "G4ABC")) << userA.Received() << a.Outputs();
  ASSERT_TRUE(b.LogIn(userB, "DL1XYZ")) << userB.Received() << b.Outputs();

  // A dials B on its first reconnect pass, a minute after its link to qzfront came up; the
  // link is set up with a ping each way. Until then a spot stays on its own node.
  std::this_thread::sleep_for(60s);
  bool crossed = false;
  std::string freq;
  for (int i = 0; i < 4 && !crossed; ++i) {
    freq = std::to_string(14003 + 7 * i) + ".0";
    userA.Send("dx " + freq + " K1ABQ testing the link\r\n");
    crossed = userB.WaitFor("DX de G4ABC:", 15s);
  }
  ASSERT_TRUE(crossed) << userB.Received() << a.Outputs() << b.Outputs();
  // The 75-column line: spotter, frequency, DX call, comment, and the time last.
  const auto spotLine = [](const std::string& head, const std::string& line) {
    return line.size() == 75 && line.starts_with(head) && line.ends_with("Z") &&
           line.find_first_not_of(' ', head.size()) == 70;
  };
  const std::string lineAtB = LineFrom(userB, "DX de G4ABC:");
  EXPECT_TRUE(spotLine("DX de G4ABC:     " + freq + "  K1ABQ        testing the link", lineAtB)) << lineAtB;
  // The link came up without a word in either error log: nothing of B's log-in dialogue
  // (its "login: " after A had given its call) ran into a sentence that A took for one.
  for (const NodeSite* site : {&a, &b}) {
    const std::string errors = ErrorLogOf(*site);
    EXPECT_EQ(errors.find("ProcessNodeData"), std::string::npos) << site->call << ":\n" << errors;
  }

  // And the other way.
  const std::size_t before = userA.Received().size();
  userB.Send("dx 7010.5 VK2ABC via the link\r\n");
  ASSERT_TRUE(userA.WaitFor("DX de DL1XYZ:", 10s, before)) << userA.Received() << a.Outputs() << b.Outputs();
  const std::string lineAtA = LineFrom(userA, "DX de DL1XYZ:");
  EXPECT_TRUE(spotLine("DX de DL1XYZ:     7010.5  VK2ABC       via the link", lineAtA)) << lineAtA;

  // An announcement and a talk typed at A reach B's user over the link as PC93.
  std::size_t from = userB.Received().size();
  userA.Send("announce full hello from the other node\r\n");
  ASSERT_TRUE(userB.WaitFor("hello from the other node", 10s, from)) << userB.Received() << a.Outputs() << b.Outputs();
  EXPECT_NE(userB.Received().find("G4ABC", from), std::string::npos);
  from = userB.Received().size();
  userA.Send("talk DL1XYZ are you there\r\n");
  ASSERT_TRUE(userB.WaitFor("are you there", 10s, from)) << userB.Received() << a.Outputs() << b.Outputs();
  EXPECT_NE(userB.Received().find("G4ABC", from), std::string::npos);

  // B lists A among its linked nodes.
  const auto nodesAtB = [&](Client& user) {
    const std::size_t at = user.Received().size();
    user.Send("sh/c/nodes\r\n");
    if (!user.WaitFor("Connected Nodes", 10s, at) || !user.WaitFor(" de GB7BBB", 10s, at)) return std::string();
    return user.Received().substr(at);
  };
  EXPECT_NE(nodesAtB(userB).find("GB7AAA"), std::string::npos) << userB.Received();

  // A user who logs in at B now is told a total that counts A's user.
  Client late;
  ASSERT_TRUE(b.LogIn(late, "EA1ABC")) << late.Received() << b.Outputs();
  const std::string cluster = LineFrom(late, "Cluster: ");
  int nodes = 0, locals = 0, total = 0;
  ASSERT_EQ(std::sscanf(cluster.c_str(), "Cluster: %d nodes  %d Locals  %d Total users", &nodes, &locals, &total), 3)
      << cluster;
  EXPECT_GE(locals, 1) << cluster;  // DL1XYZ at least: the welcome comes before the new user is listed
  EXPECT_EQ(total, locals + 1) << cluster;
  EXPECT_GE(nodes, 1) << cluster;

  // Mail over the same link: a bulletin to ALL written on A reaches B's store and is listed
  // and read there; the same bulletin again is answered but not stored twice.
  const auto send = [&](const std::string& subject, int number) {
    const std::size_t mark = userA.Received().size();
    userA.Send("SEND ALL\r\n");
    EXPECT_TRUE(userA.WaitFor("Enter Subject (30 characters max):\r\n", 10s, mark)) << userA.Received();
    userA.Send(subject + "\r\n");
    EXPECT_TRUE(userA.WaitFor("Enter body of message,  Ctrl-Z or /EXit to end, /CAncel to cancel\r\n", 10s, mark));
    userA.Send("first line\r\nsecond line\r\n/EX\r\n");
    EXPECT_TRUE(userA.WaitFor("Message #" + std::to_string(number) + " accepted\r\n", 10s, mark))
        << userA.Received();
  };
  const auto storedAtB = [&](const char* name) {
    const fs::path file = b.home.path() / "data/msg" / name;
    for (int i = 0; i < 200 && !fs::exists(file); ++i) std::this_thread::sleep_for(100ms);
    return fs::exists(file);
  };
  send("test", 1);
  ASSERT_TRUE(storedAtB("000001.msg")) << a.Outputs() << b.Outputs();
  std::size_t mark = userB.Received().size();
  userB.Send("DIR\r\n");
  ASSERT_TRUE(userB.WaitFor("   Msg   Size       To    From   Date  Time  Subject\r\n", 10s, mark));
  ASSERT_TRUE(userB.WaitFor(" test\r\n", 10s, mark));
  const std::string dir = LineFrom(userB, "     1     27      ALL    G4ABC ");
  EXPECT_TRUE(std::regex_match(dir, std::regex(R"(     1     27      ALL    G4ABC [ 0-3][0-9]-[A-Z][a-z]{2} [0-2][0-9][0-5][0-9]Z test)")))
      << dir;
  mark = userB.Received().size();
  userB.Send("READ 1\r\n");
  ASSERT_TRUE(userB.WaitFor("second line\r\n", 10s, mark)) << userB.Received();
  const std::string title = LineFrom(userB, "Msg: 1 From: G4ABC Date: ");
  EXPECT_TRUE(title.ends_with("Z Subj: test")) << title;
  EXPECT_NE(userB.Received().find("Subj: test\r\nfirst line\r\nsecond line\r\n", mark), std::string::npos);

  send("test", 2);
  send("check", 3);
  ASSERT_TRUE(storedAtB("000003.msg")) << a.Outputs() << b.Outputs();
  // A copy is a copy when written in the same minute; the dupe still used up number 2.
  const auto timeOf = [&](const char* name) {
    std::ifstream in(a.home.path() / "data/msg" / name, std::ios::binary);
    std::string header;
    std::getline(in, header);
    return header;
  };
  const std::string first = timeOf("000001.msg"), second = timeOf("000002.msg");
  const auto minute = [](const std::string& header) {
    std::size_t at = 0;
    for (int i = 0; i < 6 && at != std::string::npos; ++i) at = header.find('^', at + 1);
    return at == std::string::npos ? std::string() : header.substr(at + 1, 5);
  };
  if (minute(first) == minute(second)) {
    EXPECT_FALSE(fs::exists(b.home.path() / "data/msg/000002.msg"));
  }

  // A's front end goes: B forgets the link; A's next reconnect pass brings it back.
  a.front->Stop();
  bool forgotten = false;
  for (int i = 0; i < 20 && !forgotten; ++i) {
    std::this_thread::sleep_for(500ms);
    const std::string listed = nodesAtB(userB);
    forgotten = !listed.empty() && listed.find("GB7AAA") == std::string::npos;
  }
  EXPECT_TRUE(forgotten) << userB.Received() << b.Outputs();
  a.StartFront();
  ASSERT_TRUE(a.FrontListens()) << a.Outputs();
  bool back = false;
  for (int i = 0; i < 50 && !back; ++i) {
    std::this_thread::sleep_for(2s);
    back = nodesAtB(userB).find("GB7AAA") != std::string::npos;
  }
  EXPECT_TRUE(back) << a.Outputs() << b.Outputs();
}

// Latin-1 text relayed from anywhere in the network may hold 255 250 ("\xff\xfa"), which a
// telnet reader takes for the start of a sub-negotiation; the ping after it is answered, and
// an announcement's "\xff" keeps the letter after it.
TEST(NodeLinkE2e, APeerSentenceHoldingTelnetBytesHoldsUpNothingAfterIt) {
  qz::e2e::Site site;
  site.extraConfig = PeerListed("127.0.0.1");
  site.Start();
  Client user, peer;
  ASSERT_TRUE(site.LogIn(user, "G4ABC")) << user.Received() << site.Outputs();
  ASSERT_TRUE(LinkOwnKindPeer(peer, site, "GB7PEE")) << peer.Received() << site.Outputs();

  peer.Send("PC12^G9PEE^*^a\xff\xfa\x18 open sb 1^ ^GB7PEE^0^H20^~\r\n");
  const std::size_t mark = peer.Received().size();
  peer.Send("PC51^" + site.call + "^GB7PEE^1^\r\n");
  EXPECT_TRUE(peer.WaitFor("PC51^GB7PEE^" + site.call + "^0^", 10s, mark)) << peer.Received() << site.Outputs();
  const std::size_t seen = user.Received().size();
  peer.Send("PC12^G9PEE^*^caf\xff" "a latin^ ^GB7PEE^0^H20^~\r\n");
  ASSERT_TRUE(user.WaitFor("a latin", 10s, seen)) << user.Received() << site.Outputs();
  EXPECT_EQ(user.Received().find("caf latin", seen), std::string::npos) << user.Received().substr(seen);
}

// The node dies while a linked node goes on sending, more than one record to the node takes:
// the front end keeps it, and the node started again passes every line on, to a user on a
// later stream than the link's too.
TEST(NodeLinkE2e, WhatALinkSentWhileTheNodeWasDownReachesItsUsersAll) {
  NodeSite site(qz::e2e::Site::kCall);
  site.extraConfig = PeerListed("127.0.0.1");
  site.Start();
  Client peer, user;
  ASSERT_TRUE(LinkOwnKindPeer(peer, site, "GB7PEE", qz::e2e::kNodeStartLimit)) << peer.Received() << site.Outputs();
  ASSERT_TRUE(site.LogIn(user, "G4ABC")) << user.Received() << site.Outputs();

  site.node->Kill();
  ASSERT_TRUE(user.WaitFor("not available", 10s)) << user.Received() << site.Outputs();
  // 1,200 announcements of 160 bytes: 192,000 bytes.
  constexpr int kLines = 1200;
  std::string lines;
  for (int i = 0; i < kLines; ++i) {
    const std::string head = "PC12^G9PEE^*^kept " + std::to_string(i) + " ";
    const std::string tail = "^ ^GB7PEE^0^H20^~\r\n";
    lines += head + std::string(160 - head.size() - tail.size(), 'x') + tail;
  }
  ASSERT_TRUE(peer.Send(lines));
  const std::size_t mark = user.Received().size();
  site.StartNode();

  ASSERT_TRUE(user.WaitFor("kept " + std::to_string(kLines - 1) + " ", qz::e2e::kNodeStartLimit, mark))
      << user.Received().substr(mark, 2000) << site.Outputs();
  const std::string got = user.Received().substr(mark);
  int missing = 0;
  for (int i = 0; i < kLines; ++i) missing += got.find("kept " + std::to_string(i) + " ") == std::string::npos;
  EXPECT_EQ(missing, 0);
  const std::string errors = ErrorLogOf(site);
  EXPECT_EQ(errors.find("refused"), std::string::npos) << errors;
}

// A node's call from an address that the node table does not give it: the answer says so,
// and the connection is closed at once, so that the node which dialled learns of it now and
// not at the end of the log-in time-out.
TEST(NodeLinkE2e, ANodeCallFromAnotherAddressIsToldAndClosed) {
  NodeSite site(qz::e2e::Site::kCall);
  site.extraConfig = PeerListed("192.0.2.7");
  site.Start();
  Client peer;
  ASSERT_TRUE(peer.Connect(site.telnetPort)) << site.Outputs();
  ASSERT_TRUE(peer.WaitFor("login: ", qz::e2e::kNodeStartLimit)) << peer.Received() << site.Outputs();
  peer.Send("GB7PEE\r\n");
  ASSERT_TRUE(peer.WaitFor("GB7PEE is a node call; links are not taken from this address\r\n", 10s))
      << peer.Received() << site.Outputs();
  EXPECT_TRUE(peer.WaitForEnd(20s)) << peer.Received() << site.Outputs();
}

}  // namespace

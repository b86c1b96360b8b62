// The real programs over loopback: qzfront alone against a node speaking the link, and
// qzfront with qzcluster as a user meets them.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/test_node.h"

using qz::e2e::BinDir;
using qz::e2e::Client;
using qz::e2e::LinkNode;
using qz::e2e::Program;
using qz::e2e::Site;
using qz::e2e::SplitCaret;
using namespace std::chrono_literals;

namespace {



TEST(FrontendE2e, Version) {
  qz::test::TempDir home;
  Program p(BinDir() / "qzfront", {"--version"}, home.path());
  for (int i = 0; i < 500 && p.Running(); ++i) poll(nullptr, 0, 10);
  EXPECT_EQ(p.Output(), "qzfront 4.00\n");
}

// qzfront alone: a user waits for the node; a node that speaks the link hears of the
// user after the handshake, and what it writes reaches the user.
TEST(FrontendE2e, QzfrontCarriesAUserToANodeSpeakingTheLink) {
  Site site;
  site.StartFront();
  Client user = site.User();
  ASSERT_TRUE(user.WaitFor("not available")) << site.front->Output();

  LinkNode node;
  ASSERT_TRUE(node.Handshake(site.linkPort)) << site.front->Output();
  EXPECT_EQ(node.Next(), "AA01^1^100");
  const auto reset = SplitCaret(node.Next());
  ASSERT_EQ(reset.size(), 7u);
  EXPECT_EQ(reset[0], "AA06");
  const std::string stream = reset[2], id = reset[6];
  const auto request = SplitCaret(node.Next());
  EXPECT_EQ(request[1], "Connect Request");
  EXPECT_EQ(request[4], "127.0.0.1");
  EXPECT_EQ(request[5], "1");
  EXPECT_TRUE(node.Next().starts_with("AA04^" + stream + "^"));

  node.Record({"3", stream, "Please enter your call: \r\n", id});
  node.Record({"3", stream, "login: ", id});
  ASSERT_TRUE(user.WaitFor("login: "));
  user.Send("k1abc\r\n");
  EXPECT_EQ(node.Next(), "AA03^" + stream + "^k1abc\r\n");
  node.Record({"4", stream, "K1ABC"});
  node.Record({"0", stream, "K1ABC de QZ1TST >\r\n", id});
  ASSERT_TRUE(user.WaitFor("K1ABC de QZ1TST >"));
  user.Send("sh/dx\r\n");
  EXPECT_EQ(node.Next(), "AA00^" + stream + "^sh/dx\r\n");
  node.Record({"8", stream, "Disconnect", std::string(id) + "\x04"});
  EXPECT_TRUE(user.WaitForEnd());
  EXPECT_EQ(node.Next(), "AA17^K1ABC^" + stream + "^" + id);
  EXPECT_TRUE(site.front->Running());
}

// The done-when of the front end: both programs, a plain telnet user sees the banner
// and the log-in prompt, and logs in.
TEST(FrontendE2e, BothProgramsGreetAndLogInAUser) {
  Site site;
  site.StartFront();
  Client probe = site.User();  // qzfront listens: the node can find it
  probe.Close();
  site.StartNode();
  Client user = site.User();
  ASSERT_TRUE(user.WaitFor("Running QZ Cluster software version", 20s))
      << site.front->Output() << site.node->Output();
  ASSERT_TRUE(user.WaitFor("login: "));
  user.Send("K1ABC\r\n");
  ASSERT_TRUE(user.WaitFor("K1ABC de QZ1TST", 20s)) << user.Received();
  EXPECT_TRUE(site.front->Running());
  EXPECT_TRUE(site.node->Running());
}

// qzfront restarts under a running node: the node links again by itself, and a user of
// the new front end is greeted and logs in.
TEST(FrontendE2e, AfterQzfrontRestartsTheNodeLinksAgainByItself) {
  Site site;
  site.StartFront();
  Client probe = site.User();
  probe.Close();
  site.StartNode();
  Client before = site.User();
  ASSERT_TRUE(before.WaitFor("login: ", 20s)) << site.Outputs();

  site.front->Stop();
  site.StartFront();
  for (int i = 0; i < 500 && !site.FrontListens(); ++i) poll(nullptr, 0, 10);
  Client user = site.User();
  ASSERT_TRUE(user.WaitFor("Running QZ Cluster software version", 20s)) << user.Received() << site.Outputs();
  ASSERT_TRUE(user.WaitFor("login: "));
  user.Send("K1ABC\r\n");
  ASSERT_TRUE(user.WaitFor("K1ABC de QZ1TST", 20s)) << user.Received();
  EXPECT_TRUE(site.node->Running());
}

// A thousand users log in at once and half of them vanish: both programs stay up, and
// the node's list of connections (WHO) holds exactly the users still connected.
TEST(FrontendE2e, AThousandUsersHalfVanishTheNodeAgrees) {
  Site site;
  site.StartFront();
  Client probe = site.User();
  probe.Close();
  site.StartNode();
  constexpr int kUsers = 1000;
  std::vector<Client> users(kUsers);
  std::vector<std::string> calls;
  for (int i = 0; i < kUsers; ++i) {
    calls.push_back(std::string("K1") + char('A' + i / 676) + char('A' + i / 26 % 26) +
                    char('A' + i % 26));
    ASSERT_TRUE(users[i].Connect(site.telnetPort));
  }
  for (int i = 0; i < kUsers; ++i) {
    ASSERT_TRUE(users[i].WaitFor("login: ", 60s)) << i;
    users[i].Send(calls[i] + "\r\n");
  }
  for (int i = 0; i < kUsers; ++i) ASSERT_TRUE(users[i].WaitFor(calls[i] + " de ", 60s)) << i;
  std::set<std::string> open;
  for (int i = 0; i < kUsers; ++i) {
    if (i % 2) {
      users[i].Abort();
    } else {
      open.insert(calls[i]);
    }
  }
  Client asker = site.User();
  ASSERT_TRUE(asker.WaitFor("login: ", 20s));
  asker.Send("K9ZZZ\r\n");
  open.insert("K9ZZZ");
  ASSERT_TRUE(asker.WaitFor("K9ZZZ de ", 20s));
  // The node hears of the vanished ones as their resets arrive; ask until it agrees.
  std::set<std::string> listed;
  const auto deadline = qz::e2e::Clock::now() + 60s;
  while (listed != open && qz::e2e::Clock::now() < deadline) {
    const std::size_t from = asker.Received().size();
    asker.Send("WHO\r\n");
    ASSERT_TRUE(asker.WaitFor("K9ZZZ de ", 20s, from + 1));
    listed.clear();
    const std::string answer = asker.Received().substr(from);
    for (std::size_t at = 0; (at = answer.find("\r\n", at)) != std::string::npos;) {
      at += 2;
      const std::string line = answer.substr(at, answer.find("\r\n", at) - at);
      if (line.size() >= 20 && line.compare(11, 4, "USER") == 0) {
        listed.insert(line.substr(0, line.find(' ')));
      }
    }
  }
  EXPECT_EQ(listed, open);
  EXPECT_TRUE(site.front->Running());
  EXPECT_TRUE(site.node->Running());
}

}  // namespace

// Personal mail across a node link end to end: two qzfront + qzcluster pairs on loopback,
// GB7BBB dialling GB7AAA on its first reconnect pass (about a minute after start). W1XYZ is
// logged in at B long before the link comes up; K1ABC at A writes to him with SP and the
// message reaches W1XYZ's DIR and READ at B. Then A's node is killed and started again
// while its front end keeps the link and K1ABC: A learns anew where W1XYZ is, and a new SP
// still reaches him. One test: the minute until the first pass is paid once.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "e2e/e2e_support.h"

using qz::e2e::Cfg;
using qz::e2e::Client;
using namespace std::chrono_literals;

namespace {

struct NodeSite : qz::e2e::Site {
  explicit NodeSite(std::string nodeCall) { call = std::move(nodeCall); }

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
  NodeSite a("GB7AAA"), b("GB7BBB");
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

}  // namespace

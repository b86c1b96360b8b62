// Three nodes end to end, each a qzfront + qzcluster pair on loopback, in a row: GB7AAA and
// GB7CCC both dial GB7BBB on their first reconnect pass (about a minute after start). A user
// who logs in at C is then seen at A, two links off: SH/STATION at A names the node he is
// at once C's PC92 A record has come through B, and no longer once his D record has.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/e2e_support.h"

using qz::e2e::Cfg;
using qz::e2e::Client;
using namespace std::chrono_literals;

namespace {

struct Site : qz::e2e::Site {
  explicit Site(std::string nodeCall) { call = std::move(nodeCall); }
  std::string Outputs() const { return "--- " + call + " ---\n" + qz::e2e::Site::Outputs(); }
};

// The cluster.cfg lines of a node that dials B.
std::string DialsB(int port) {
  return Cfg({{"Node Call", "GB7BBB"}, {"Node Type", "QZC"}, {"Outgoing Cluster", "GB7BBB"},
              {"RemoteNodeIs", "QZC"}, {"IP Address", "127.0.0.1"}, {"IP Port", std::to_string(port)},
              {"Cluster Active", "True"}});
}

// Asks the node of the user, every two seconds up to the limit, until the answer holds the
// text (or, with present false, no longer holds it).
bool AnswerTurns(Client& user, const std::string& userCall, const std::string& command, const std::string& text,
                 bool present, int tries) {
  for (int i = 0; i < tries; ++i) {
    const std::size_t mark = user.Received().size();
    user.Send(command + "\r\n");
    if (user.WaitFor(userCall + " de ", 10s, mark)) {
      const bool holds = user.Received().find(text, mark) != std::string::npos;
      if (holds == present) return true;
    }
    std::this_thread::sleep_for(2s);
  }
  return false;
}

TEST(NetworkE2e, AUserAtCIsSeenAtATwoLinksOff) {
  Site a("GB7AAA"), b("GB7BBB"), c("GB7CCC");
  // B is dialled by both: it knows each call as a node of this kind, and its address.
  b.extraConfig = Cfg({{"Node Call", "GB7AAA"}, {"Node Type", "QZC"}, {"Node Call", "GB7CCC"}, {"Node Type", "QZC"},
                       {"Outgoing Cluster", "GB7AAA"}, {"RemoteNodeIs", "QZC"}, {"IP Address", "127.0.0.1"},
                       {"IP Port", "1"}, {"Cluster Active", "False"},
                       {"Outgoing Cluster", "GB7CCC"}, {"RemoteNodeIs", "QZC"}, {"IP Address", "127.0.0.1"},
                       {"IP Port", "1"}, {"Cluster Active", "False"}});
  b.Start();
  a.extraConfig = DialsB(b.telnetPort);
  c.extraConfig = DialsB(b.telnetPort);
  a.Start();
  c.Start();

  Client userA, userB;
  ASSERT_TRUE(a.LogIn(userA, "G4ABC")) << userA.Received() << a.Outputs();
  ASSERT_TRUE(b.LogIn(userB, "F5ABC")) << userB.Received() << b.Outputs();
  // Both links come up on the dialling nodes' first reconnect pass.
  std::this_thread::sleep_for(55s);
  ASSERT_TRUE(AnswerTurns(userB, "F5ABC", "sh/c/nodes", "GB7AAA", true, 30))
      << userB.Received() << a.Outputs() << b.Outputs() << c.Outputs();
  ASSERT_TRUE(AnswerTurns(userB, "F5ABC", "sh/c/nodes", "GB7CCC", true, 30))
      << userB.Received() << a.Outputs() << b.Outputs() << c.Outputs();

  // The log-in batch goes out within half a minute; B passes it on to A.
  Client userC;
  ASSERT_TRUE(c.LogIn(userC, "DL1XYZ")) << userC.Received() << c.Outputs();
  EXPECT_TRUE(AnswerTurns(userA, "G4ABC", "sh/station DL1XYZ", "DL1XYZ (at GB7CCC)", true, 40))
      << userA.Received() << a.Outputs() << b.Outputs() << c.Outputs();

  // And the log-out batch.
  userC.Send("bye\r\n");
  EXPECT_TRUE(AnswerTurns(userA, "G4ABC", "sh/station DL1XYZ", "(at GB7CCC)", false, 40))
      << userA.Received() << a.Outputs() << b.Outputs() << c.Outputs();
}

}  // namespace

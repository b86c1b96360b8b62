// Station data and the connection log through the real front end and node: SH/STATION's
// six lines, and SH/LOG finding a user who came and went before the node was restarted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "e2e/e2e_support.h"
#include "support/files.h"

namespace {

using qz::e2e::Client;
using namespace std::chrono_literals;

// "dd-Mmm-yyyy HHnnZ" of the prompt and "dd-Mmm-yyyy HHnn " of a log line become "<when>".
std::string Timeless(const std::string& text) {
  static const std::regex when(R"(\d\d-[A-Z][a-z]{2}-\d{4} \d{4}Z?)");
  return std::regex_replace(text, when, "<when>");
}

class UsersE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    qz::test::Put(site_.home.path() / "data/user/N0CALL.dat",
                  "PC41^N0CALL^1^John\r\nPC41^N0CALL^2^Boston\r\nPC41^N0CALL^4^QZ2AAA\r\n"
                  "PC41^N0CALL^5^FN42\r\n");
    site_.StartFront();
    ASSERT_TRUE(site_.FrontListens()) << site_.front->Output();
    StartNode();
  }

  void StartNode() {
    site_.StartNode();
    // Until the node has linked up, the front end tells each user it is away.
    const auto deadline = qz::e2e::Clock::now() + qz::e2e::kNodeStartLimit;
    for (bool linked = false; !linked;) {
      ASSERT_LT(qz::e2e::Clock::now(), deadline) << site_.Outputs();
      Client c;
      ASSERT_TRUE(c.Connect(site_.telnetPort));
      linked = c.WaitFor("login: ", 2s);
    }
  }

  Client LoggedIn(const std::string& call) {
    Client c;
    EXPECT_TRUE(c.Connect(site_.telnetPort));
    EXPECT_TRUE(c.WaitFor("login: ", 20s)) << c.Received() << site_.Outputs();
    Type(c, call);
    return c;
  }

  static std::string Type(Client& c, const std::string& line, const std::string& until = "QZC >\r\n") {
    const std::size_t from = c.Received().size();
    c.Send(line + "\r\n");
    EXPECT_TRUE(c.WaitFor(until, 10s, from)) << c.Received().substr(from);
    return c.Received().substr(from);
  }

  qz::e2e::Site site_;
};

TEST_F(UsersE2e, StationDataOfAKnownAndAnUnknownCall) {
  Client user = LoggedIn("K1ABC");
  EXPECT_EQ(Timeless(Type(user, "sh/station n0call")),
            "User         : N0CALL\r\n"
            "Home Node    : QZ2AAA\r\n"
            "Name         : John\r\n"
            "QTH          : Boston\r\n"
            "Location     :  (FN42)\r\n"
            "Heading      :\r\n"
            "K1ABC de QZ1TST <when>   QZC >\r\n");
  EXPECT_EQ(Timeless(Type(user, "sh/station q9zzz")),
            "User         : Q9ZZZ\r\n"
            "Home Node    : \r\n"
            "Name         : \r\n"
            "QTH          : \r\n"
            "Location     : \r\n"
            "Heading      :\r\n"
            "K1ABC de QZ1TST <when>   QZC >\r\n");
}

TEST_F(UsersE2e, TheLogKeepsAUserAcrossARestartOfTheNode) {
  {
    Client visitor = LoggedIn("W9XYZ-3");
    Type(visitor, "bye", "QZC > \r\n");
    EXPECT_TRUE(visitor.WaitForEnd());
  }
  // Stopped within the minute: the day's files are written at shutdown.
  site_.node->Stop(10s);
  StartNode();
  Client user = LoggedIn("K1ABC");
  const std::size_t from = user.Received().size();
  user.Send("sh/log w9xyz\r\n");
  ASSERT_TRUE(user.WaitFor("QZC >\r\n\r\n", 20s, from)) << user.Received().substr(from);
  const std::size_t results = user.Received().find("QZC >\r\n\r\n", from) + 7;
  ASSERT_TRUE(user.WaitFor("W9XYZ-3\r\n", 20s, results)) << user.Received().substr(from);
  ASSERT_TRUE(user.WaitFor("W9XYZ-3\r\n", 20s, user.Received().find("W9XYZ-3\r\n", results) + 9));
  EXPECT_EQ(Timeless(user.Received().substr(from, results - from)),
            "*** Processing SH/LOG request may take some time.  QRX.\r\n\r\n"
            "K1ABC de QZ1TST <when>   QZC >\r\n");
  // Both events fall in one second: the by-call file orders them by their code then.
  const std::string lines = Timeless(user.Received().substr(results));
  EXPECT_TRUE(lines == "\r\n<when> User logged in    W9XYZ-3\r\n<when> User logged out   W9XYZ-3\r\n" ||
              lines == "\r\n<when> User logged out   W9XYZ-3\r\n<when> User logged in    W9XYZ-3\r\n")
      << lines;
}

// A node killed without warning seconds after its users came and went: its successor's
// log still has them, and says that the user who stayed with the front end is back.
TEST_F(UsersE2e, TheLogKeepsUsersAcrossAKillOfTheNode) {
  Client stayer = LoggedIn("W9XYZ");
  {
    Client visitor = LoggedIn("W8ABC-2");
    Type(visitor, "bye", "QZC > \r\n");
    EXPECT_TRUE(visitor.WaitForEnd());
  }
  std::this_thread::sleep_for(3s);  // the real programs' own clock: a few seconds pass
  site_.node->Kill();
  StartNode();
  Client user = LoggedIn("K1ABC");
  const auto found = [&](const std::string& call, const std::string& line, int times) {
    const std::size_t from = user.Received().size();
    user.Send(call.empty() ? std::string("sh/log\r\n") : "sh/log " + call + "\r\n");
    std::size_t at = from;
    for (int i = 0; i < times; ++i) {
      if (!user.WaitFor(line, 20s, at)) return false;
      at = user.Received().find(line, at) + line.size();
    }
    return true;
  };
  EXPECT_TRUE(found("w8abc", "User logged out   W8ABC-2", 1)) << user.Received();
  EXPECT_NE(user.Received().find("User logged in    W8ABC-2"), std::string::npos) << user.Received();
  EXPECT_TRUE(found("w9xyz", "User logged in    W9XYZ", 1)) << user.Received();
  // Logged in before the kill, and not again when the new node took him back: he never
  // left. The newest events are in the by-arrival file at once.
  std::this_thread::sleep_for(2s);
  const std::size_t from = user.Received().size();
  EXPECT_TRUE(found("", "User logged in    W9XYZ", 1)) << user.Received();
  std::this_thread::sleep_for(1s);
  const std::string listed = user.Received().substr(from);
  EXPECT_EQ(listed.find("User logged in    W9XYZ"), listed.rfind("User logged in    W9XYZ")) << listed;
  EXPECT_EQ(user.Received().find("User logged out   W9XYZ"), std::string::npos) << user.Received();
}

// A user who says BYE just before the node is killed gets his "73" and the end of his
// connection, not the front end's word that the node is away.
TEST_F(UsersE2e, AByeJustBeforeAKillEndsTheConnection) {
  Client visitor = LoggedIn("W8ABC-2");
  Type(visitor, "bye", "QZC > \r\n");
  site_.node->Kill();
  EXPECT_TRUE(visitor.WaitForEnd());
  EXPECT_EQ(visitor.Received().find("not available"), std::string::npos) << visitor.Received();
}

// Two users held by the front end while the node is killed: one leaves before the node is
// back, and its successor logs him out; the other is taken back with the prompt he had set.
TEST_F(UsersE2e, AUserWhoLeftWhileTheNodeWasAwayIsLoggedOutAndOneWhoStayedKeepsHisPrompt) {
  Client stayer = LoggedIn("W9XYZ");
  Type(stayer, "set/prompt %M>", "QZ1TST>\r\n");
  {
    Client leaver = LoggedIn("W8ABC-2");
    std::this_thread::sleep_for(3s);  // the real programs' own clock: the log-ins reach the disk
    site_.node->Kill();
  }  // he leaves while the node is away
  StartNode();
  Client user = LoggedIn("K1ABC");
  // The log-out comes once the front end's reports have been quiet for a few seconds; the
  // newest events are in the by-arrival file at once.
  bool found = false;
  for (int i = 0; i < 10 && !found; ++i) {
    const std::size_t from = user.Received().size();
    user.Send("sh/log\r\n");
    found = user.WaitFor("User logged out   W8ABC-2", 3s, from);
  }
  EXPECT_TRUE(found) << user.Received();
  EXPECT_EQ(user.Received().find("User logged out   W9XYZ"), std::string::npos) << user.Received();
  const std::string answer = Type(stayer, "sh/prompt", "QZ1TST>\r\n");
  EXPECT_NE(answer.find("User prompt set to QZ1TST>"), std::string::npos) << answer;
}

TEST_F(UsersE2e, AUserStillConnectedIsListedAfterARestartOfTheNode) {
  Client stayer = LoggedIn("W9XYZ");
  site_.node->Stop(10s);
  StartNode();
  Client user = LoggedIn("K1ABC");
  const std::string listed = Type(user, "sh/u");
  EXPECT_NE(listed.find("W9XYZ"), std::string::npos) << listed;
  // The user taken back is served: his command is answered.
  const std::string answer = Type(stayer, "sh/u");
  EXPECT_NE(answer.find("K1ABC"), std::string::npos) << answer;
}

}  // namespace

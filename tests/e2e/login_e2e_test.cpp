// A telnet user meets the real node through the real front end: the banner, the log-in with
// its refusals and the sysop's password, a second connection of the same call, and the
// exact replies of the first commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/environment.h"
#include "e2e/e2e_support.h"
#include "support/files.h"
#include "support/test_node.h"

namespace {

using qz::e2e::Client;
using namespace std::chrono_literals;

constexpr const char* kBanner =
    "Welcome to QZ1TST\r\n"
    "Running QZ Cluster software version 3.397\r\n"
    "Please enter your call: \r\n"
    "login: ";

// The clock's parts of a text: a date and time "dd-Mmm-yyyy HHnnZ" become "<when>", the
// node's uptime (a minute may pass) "<up>".
std::string Timeless(const std::string& text) {
  static const std::regex when(R"(\d\d-[A-Z][a-z]{2}-\d{4} \d{4}Z)");
  static const std::regex up(R"(  0 days  0:0\d)");
  return std::regex_replace(std::regex_replace(text, when, "<when>"), up, "<up>");
}

class LoginE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& home = site_.home.path();
    std::filesystem::create_directories(home / "data/cfg");
    // A sysop with a password as an older list file holds it: in clear, hashed on reading.
    std::ofstream(home / "data/cfg/Sysop.cfg", std::ios::binary)
        << "Sysop\r\n[Form.Top, .Left, .Height, .Width]\r\n0\r\n0\r\n6000\r\n4300\r\n[Items]\r\n"
        << "K1SYS Secret-7 1\r\n";
    std::ofstream(home / "data/cfg/Nodes.cfg", std::ios::binary)
        << "Nodes\r\n[Form.Top, .Left, .Height, .Width]\r\n0\r\n0\r\n4275\r\n3240\r\n[Items]\r\n"
        << "GB7AAA QZC\r\nGB7OLD ARC\r\n";
    std::ofstream(home / "data/cfg/LockOuts.cfg", std::ios::binary)
        << "LockOuts\r\n[Form.Top, .Left, .Height, .Width]\r\n0\r\n0\r\n4275\r\n3240\r\n[Items]\r\n"
        << "K1BAD\r\n";
    // The node link's call is tied to the address it comes from.
    site_.extraConfig =
        "Outgoing Cluster^GB7AAA\r\nRemoteNodeIs^QZC\r\nIP Address^127.0.0.1\r\nIP Port^7300\r\n"
        "Cluster Active^False\r\n"
        "Outgoing Cluster^GB7OLD\r\nRemoteNodeIs^ARC\r\nIP Address^127.0.0.1\r\nIP Port^7300\r\n"
        "Cluster Active^False\r\n";
    site_.StartFront();
    ASSERT_TRUE(site_.FrontListens()) << site_.front->Output();
    site_.StartNode();
    // Until the node has linked up, the front end tells each user it is away.
    const auto deadline = qz::e2e::Clock::now() + qz::e2e::kNodeStartLimit;
    for (bool linked = false; !linked;) {
      ASSERT_LT(qz::e2e::Clock::now(), deadline) << site_.front->Output() << site_.node->Output();
      Client c;
      ASSERT_TRUE(c.Connect(site_.telnetPort));
      linked = c.WaitFor("login: ", 2s);
    }
  }

  // A user who has seen the whole banner.
  Client Arrive() {
    Client c;
    EXPECT_TRUE(c.Connect(site_.telnetPort));
    EXPECT_TRUE(c.WaitFor("login: ", 20s)) << c.Received() << site_.node->Output();
    EXPECT_EQ(c.Received(), kBanner);
    return c;
  }

  // Types a line and answers what arrived after it, up to and including the text `until`.
  static std::string Type(Client& c, const std::string& line, const std::string& until = "QZC >\r\n") {
    const std::size_t from = c.Received().size();
    c.Send(line + "\r\n");
    // The sysop's password check is a memory-hard hash: with many tests at once it has taken
    // over 10 s.
    EXPECT_TRUE(c.WaitFor(until, 30s, from)) << c.Received().substr(from);
    return c.Received().substr(from);
  }

  // A user logged in with the call; what came after the call line is dropped.
  Client LoggedIn(const std::string& call) {
    Client c = Arrive();
    Type(c, call);
    return c;
  }

  qz::e2e::Site site_;
};

TEST_F(LoginE2e, ANewUserGivesACallAndGetsTheWelcomeAndThePrompt) {
  Client user = Arrive();
  EXPECT_EQ(Timeless(Type(user, "k1abc")),
            "K1ABC\r\n\r\n"
            "Hello Unknown Name.\r\n\r\n"
            "\r\n"
            "Cluster: 0 nodes  1 Locals  1 Total users   Uptime <up>\r\n\r\n"
            "K1ABC de QZ1TST <when>   QZC >\r\n");
  EXPECT_TRUE(site_.node->Running());
}

TEST_F(LoginE2e, AnInvalidCallIsRefusedAndTheStreamTakesNoMoreLines) {
  Client user = Arrive();
  EXPECT_EQ(Type(user, "k1 abc", "callsign\r\n"), " \r\nk1 abc is not a valid callsign\r\n");
  const std::size_t from = user.Received().size();
  user.Send("K1ABC\r\n");
  EXPECT_FALSE(user.WaitFor("\n", 1s, from));
}

TEST_F(LoginE2e, ALockedOutCallIsToldSoAndClosed) {
  Client user = Arrive();
  EXPECT_EQ(Type(user, "K1BAD-3", "LockedOut \r\n"), "\r\nLockedOut \r\n");
  EXPECT_TRUE(user.WaitForEnd());
}

TEST_F(LoginE2e, ASysopIsAskedForThePasswordAndGetsTheSysopsReplies) {
  Client sysop = Arrive();
  EXPECT_EQ(Type(sysop, "K1SYS", "password: \r\n"), "\r\npassword: \r\n");
  // A wrong password, or the right one in another letter case, gets no answer.
  std::size_t from = sysop.Received().size();
  sysop.Send("secret-7\r\n");
  EXPECT_FALSE(sysop.WaitFor("\n", 1s, from));
  // The call is not printed again under the password, as if it had been typed there.
  EXPECT_EQ(Timeless(Type(sysop, "Secret-7")),
            "Hello Unknown Name.\r\n\r\n\r\n"
            "Cluster: 0 nodes  1 Locals  1 Total users   Uptime <up>\r\n\r\n"
            "K1SYS de QZ1TST <when>   QZC >\r\n");
  // The sysop level came with the password: an unknown word is a sysop command.
  EXPECT_EQ(Timeless(Type(sysop, "frobnicate")),
            "frobnicate - sysop command error\r\nK1SYS de QZ1TST <when>   QZC >\r\n");
}

// The node's own call at the prompt is told whose call it is and asked for a call again, with
// one prompt: also when it came before the banner had all arrived.
TEST_F(LoginE2e, TheNodesOwnCallIsToldAndAskedForAgainWithOnePrompt) {
  const std::string told = " \r\nQZ1TST is this node's own call: log in with your own call\r\nlogin: ";
  Client user = Arrive();
  EXPECT_EQ(Type(user, "QZ1TST", "login: "), told);
  Client early;
  ASSERT_TRUE(early.Connect(site_.telnetPort));
  ASSERT_TRUE(early.WaitFor("Welcome", 20s)) << early.Received();
  early.Send("QZ1TST\r\n");
  ASSERT_TRUE(early.WaitFor(told, 20s)) << early.Received();
  for (Client* c : {&user, &early}) {
    const std::size_t after = c->Received().find(told) + told.size();
    EXPECT_FALSE(c->WaitFor("login: ", 2s, after)) << c->Received();
  }
  EXPECT_NE(Type(user, "K1ABC").find("Hello Unknown Name."), std::string::npos);
}

// A node's log-in is answered with the node's PC18 and no echo of its call: the peer reads
// every line as a sentence (a DXSpider logs "unknown protocol" for the call), whether it is
// a node of this kind or of the old style.
TEST_F(LoginE2e, ACallOfTheNodeTableIsTakenForANodeLinkWithoutAnEcho) {
  Client peer = Arrive();
  EXPECT_EQ(Type(peer, "GB7AAA", "^\r\n"), "PC18^QZ Cluster Version: 3397 Build: 0.001^3397^\r\n");
  Client old = Arrive();
  EXPECT_EQ(Type(old, "GB7OLD", "^\r\n"), "PC18^QZ Cluster Version: 3397 Build: 0.001^3397^\r\n");
  // The node links are listed as such.
  Client user = LoggedIn("K1ABC");
  const std::string who = Type(user, "who");
  EXPECT_NE(who.find("\r\nGB7AAA     17        "), std::string::npos) << who;
  EXPECT_NE(who.find("\r\nGB7OLD     19        "), std::string::npos) << who;
  // Nothing further came that was only the call.
  for (const Client* c : {&peer, &old}) EXPECT_EQ(c->Received().find("\r\nGB7"), std::string::npos) << c->Received();
}

TEST_F(LoginE2e, ASecondLogInOfTheSameCallGetsItsOwnSsidAndTheFirstIsTold) {
  Client first = LoggedIn("K1ABC");
  Client second = Arrive();
  const std::size_t seen = first.Received().size();
  Type(second, "K1ABC");
  ASSERT_TRUE(first.WaitFor("\r\n", 10s, seen));
  EXPECT_EQ(first.Received().substr(seen),
            "K1ABC de QZ1TST: Dupe call and SSID connected from IP address 127.0.0.1\r\n");
  // The second connection carries on as K1ABC-0.
  EXPECT_EQ(Timeless(Type(second, "sh/users")),
            "Node         Callsigns\r\n\r\n"
            "QZ1TST       K1ABC        K1ABC-0      \r\n\r\n"
            "K1ABC-0 de QZ1TST <when>   QZC >\r\n");
}

TEST_F(LoginE2e, WhoListsTheUsersInFixedColumns) {
  Client one = LoggedIn("K1ABC");
  Client two = LoggedIn("W9XYZ-12");
  const std::string answer = Type(one, "WHO");
  const std::string header =
      "  Callsign Type      Started           Name             Link            NodePort\r\n";
  ASSERT_EQ(answer.substr(0, header.size()), header);
  std::vector<std::string> lines;
  for (std::size_t at = header.size(), end; (end = answer.find("\r\n", at)) != std::string::npos;
       at = end + 2) {
    lines.push_back(answer.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 3u) << answer;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(lines[i].size(), 79u) << lines[i];
  // Not a sysop: the address column is blank.
  EXPECT_EQ(Timeless(lines[0]),
            "K1ABC      USER      <when> Unknown Name                     1      ");
  EXPECT_EQ(Timeless(lines[1]),
            "W9XYZ-12   USER      <when> Unknown Name                     1      ");
  EXPECT_EQ(Timeless(lines[2]), "K1ABC de QZ1TST <when>   QZC >");
}

TEST_F(LoginE2e, ByeSaysGoodbyeAndCloses) {
  Client user = LoggedIn("K1ABC");
  EXPECT_EQ(Timeless(Type(user, "bye", "QZC > \r\n")),
            "73 Unknown Name.  K1ABC de QZ1TST <when>  QZC > \r\n");
  EXPECT_TRUE(user.WaitForEnd());
  EXPECT_TRUE(user.Ended());
  // The node has let the user go.
  Client other = LoggedIn("W9XYZ");
  EXPECT_EQ(Timeless(Type(other, "sh/users")),
            "Node         Callsigns\r\n\r\nQZ1TST       W9XYZ        \r\n\r\n"
            "W9XYZ de QZ1TST <when>   QZC >\r\n");
}

TEST_F(LoginE2e, TheFirstCommandsGiveTheirExactReplies) {
  Client user = LoggedIn("K1ABC");
  const auto id = qz::app::ReadSystemIdentity();
  const std::string os = id ? qz::app::ShortenProductName(id->productName) + " " + id->build : "";
  // The installed versions: the new home's country file, and no other data file yet.
  const std::string cty = qz::test::Slurp(qz::test::ShippedCountryFile());
  const std::string ctyVersion = cty.substr(cty.find("VER20") + 3, 8);
  EXPECT_EQ(Timeless(Type(user, "sh/version")),
            "Winsock:    Uptime <up>    Version 4.00\r\n"
            "Cluster:    Uptime <up>    Version 3.397\r\n"
            "USDB (US/VE): 0\r\n"
            "Grid Squares: 0\r\n"
            "Countries:    " + ctyVersion + "\r\n"
            "Bad Words:    0\r\n"
            "Special Call: 0\r\n"
            "Win OS:       " + os + "\r\n"
            "Tor List:   0\r\n"
            "K1ABC de QZ1TST <when>   QZC >\r\n");
  EXPECT_EQ(Timeless(Type(user, "sh/users")),
            "Node         Callsigns\r\n\r\nQZ1TST       K1ABC        \r\n\r\n"
            "K1ABC de QZ1TST <when>   QZC >\r\n");
  EXPECT_EQ(Timeless(Type(user, "sh/configuration")),
            "Cluster Configuration:\r\nQZ1TST       K1ABC        \r\n"
            "K1ABC de QZ1TST <when>   QZC >\r\n");
  EXPECT_EQ(Timeless(Type(user, "stat/user")),
            "       Callsign: K1ABC\r\n"
            "           Name: Unknown Name\r\n"
            "      Home Node: \r\n"
            "       Home QTH: \r\n"
            "       Location: \r\n"
            "        Locator: \r\n"
            " Login Info Req: No\r\n"
            "   Req Announce: Yes\r\n"
            "       Req Beep: No\r\n"
            "       Req Echo: No\r\n"
            "       Req Talk: Yes\r\n"
            "        Req WCY: Yes\r\n"
            "        Req WWV: Yes\r\n"
            "         Req WX: Yes\r\n"
            "   Req DX Spots: Yes\r\n"
            " Dx 2 Digit Res: No\r\n"
            "  Req BoB Spots: Yes\r\n"
            " Req Self Spots: Yes\r\n"
            "Req Beacon Spot: Yes\r\n"
            "Req FT4   Spots: No\r\n"
            "Req FT8   Spots: No\r\n"
            "Req CW    Spots: Yes\r\n"
            "Req RTTY  Spots: Yes\r\n"
            "Req PSK   Spots: No\r\n"
            "Req MSK144 Spot: No\r\n"
            "Req SkimmerSpot: No\r\n"
            "Req Skimmer Own: Yes\r\n"
            "Req SkimmerDupe: No\r\n"
            "Req PSKReporter: Yes\r\n"
            "Enhanced DxSpot: No\r\n"
            "  Show US State: No\r\n"
            " Show Cty/State: No\r\n"
            "   Show CQ Zone: No\r\n"
            "   Show DX Grid: No\r\n"
            "  Show ITU Zone: No\r\n"
            "  DX Spot Width: 75\r\n"
            "   Type of User: U \r\n"
            "K1ABC de QZ1TST <when>   QZC >\r\n");
  EXPECT_EQ(Timeless(Type(user, "frobnicate")),
            "frobnicate command error\r\nK1ABC de QZ1TST <when>   QZC >\r\n");
  EXPECT_EQ(Timeless(Type(user, "echo hello there", "there\r\n")), "hello there\r\n");
}

}  // namespace

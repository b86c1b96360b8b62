// The prompt and its runaway guard, the welcome, the goodbye, ECHO and the spot-format
// switch, as the exact records the front end receives.
#include <chrono>
#include <string>
#include <vector>

#include "link/link.h"
#include "link_test_support.h"

namespace qz::link::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;

struct PromptsTest : ::testing::Test, LinkHarness {
  PromptsTest() {
    t.node.settings.ClusterCall = "GB7NODE";
    Streams(9);
    User(5, "K1ABC", 7, 55);
    link.CurrentStream = 5;
    ConnectLink();
  }
  std::string Prompt(const std::string& time = "0440") {
    return Out({"0", "5", "K1ABC de GB7NODE 14-Dec-2026 " + time + "Z   QZC >\r\n", "55"});
  }
};

TEST_F(PromptsTest, ThePromptCarriesTheCallTheNodeAndTheMinute) {
  link.UserPrompt();
  EXPECT_TRUE(Gets(Prompt()));
  t.clock.Advance(minutes(83));
  link.UserPrompt();
  EXPECT_TRUE(Gets(Prompt("0603")));
  Row(5).OldArClient = true;
  link.UserPrompt();
  EXPECT_TRUE(Gets(Out({"0", "5", "K1ABC de GB7NODE 14-Dec-2026 0603Z  not arc >\r\n", "55"})));
  Row(5).CustomPrompt = "K1ABC>";
  link.UserPrompt();
  EXPECT_TRUE(Gets(Out({"0", "5", "K1ABC>\r\n", "55"})));
  // Only a logged-in user is prompted.
  Row(5).StreamState = 3;
  link.UserPrompt();
  EXPECT_EQ(Available(), "");
}

TEST_F(PromptsTest, TheHundredAndSecondPromptOfAMinuteClosesTheStream) {
  for (int i = 1; i <= 101; ++i) link.UserPrompt();
  EXPECT_EQ(Row(5).RunawayText.substr(Row(5).RunawayText.find('^')), "^101");
  std::string expected;
  for (int i = 1; i <= 101; ++i) expected += Prompt();
  EXPECT_TRUE(Gets(expected));
  link.UserPrompt();
  EXPECT_TRUE(Gets(Out({"0", "5", "Fatal Error: Runaway problem!.\r\n", "55"}) +
                   Out({"10", "5", "Runaway "}) + Prompt()));
  EXPECT_EQ(Row(5).StreamState, 9);
  EXPECT_EQ(link.PromptRunaways, 1);
  EXPECT_EQ(t.node.ui.SpotDataText[46], "1");
  EXPECT_EQ(t.node.commands.RunAwayEntries, (std::vector<std::string>{"K1ABC --  14  04:40"}));
  EXPECT_EQ(link.HighestPromptCount, 101);
  EXPECT_EQ(link.HighestPromptCall, "K1ABC");
}

// The log-in's own prompt is no command: after it a user has his 101 commands in the
// minute, and the 102nd closes the stream.
TEST_F(PromptsTest, TheLogInPromptIsNotCountedAsACommand) {
  for (const bool mail : {false, true}) {
    SCOPED_TRACE(mail ? "with a mail notice" : "plain");
    Row(5).StreamState = 7;
    Row(5).RunawayText.clear();
    t.node.mail.MessageIndex = {"index"};
    if (mail) t.node.mail.MessageIndex.push_back("000001^1^x^x^K1ABC^G0ABC^x");
    link.WelcomeMsg();
    for (int i = 1; i <= 101; ++i) link.UserPrompt();
    EXPECT_EQ(Row(5).StreamState, 7);
    link.UserPrompt();
    EXPECT_EQ(Row(5).StreamState, 9);
    Available();
  }
}

// The highest count of prompts a stream has had within one minute is shown with its call
// in statistic label 91, and it changes only when another count goes above it.
TEST_F(PromptsTest, TheHighestPromptCountIsShownWithItsCall) {
  User(6, "W1AW", 7, 66);
  struct Step {
    int stream;
    int prompts;
    int minutesLater;  // before the prompts
    const char* shown;
  };
  const Step steps[] = {
      {5, 1, 0, "X"},        // as designed: a first prompt of the minute finds nothing before it
      {5, 4, 0, "4 K1ABC"},  // the fifth prompt of the minute finds four before it
      {6, 3, 0, "4 K1ABC"},  // W1AW's two are fewer
      {6, 4, 0, "6 W1AW"},
      {5, 7, 1, "6 W1AW"},   // a new minute counts from one again
      {5, 1, 0, "7 K1ABC"},
  };
  for (const Step& step : steps) {
    t.clock.Advance(minutes(step.minutesLater));
    link.CurrentStream = step.stream;
    for (int i = 0; i < step.prompts; ++i) link.UserPrompt();
    EXPECT_EQ(t.node.ui.lblSpotData[91].Caption, step.shown) << step.stream << " " << step.prompts;
  }
  Available();
}

TEST_F(PromptsTest, ANewMinuteStartsTheCountAgainAndACustomPromptIsNeverCounted) {
  for (int i = 1; i <= 101; ++i) link.UserPrompt();
  t.clock.Advance(minutes(1));
  link.UserPrompt();
  EXPECT_EQ(Row(5).RunawayText.substr(Row(5).RunawayText.find('^')), "^1");
  Row(5).CustomPrompt = "K1ABC>";
  for (int i = 1; i <= 200; ++i) link.UserPrompt();
  EXPECT_EQ(Row(5).StreamState, 7);
  Available();
}

TEST_F(PromptsTest, TheWelcomeGreetsCountsRunsTheLogonCommandsAndPrompts) {
  t.node.settings.PortLogonText[2] = "Port two users: see the web page";
  Row(5).PortIndex = 2;
  Row(5).Name = "John";
  link.WelcomeMsg();
  EXPECT_TRUE(Gets(Out({"0", "5", "K1ABC\r\n\r\n", "55"}) + Out({"0", "5", "Hello John.\r\n\r\n", "55"}) +
                   Out({"0", "5", "Port two users: see the web page\r\n", "55"}) +
                   Out({"0", "5", "Cluster: 0 nodes  1 Locals  1 Total users   Uptime \r\n\r\n", "55"}) +
                   Prompt()));
  // Without a name the call greets; port 0 has an empty line; "Logon 4" commands run as
  // typed and prompt themselves.
  Row(5).Name.clear();
  Row(5).PortIndex = 0;
  t.node.settings.Logon4 = "echo one\r\n\r\necho two";
  link.WelcomeMsg();
  EXPECT_TRUE(Gets(Out({"0", "5", "K1ABC\r\n\r\n", "55"}) + Out({"0", "5", "Hello K1ABC.\r\n\r\n", "55"}) +
                   Out({"0", "5", "\r\n", "55"}) +
                   Out({"0", "5", "Cluster: 0 nodes  1 Locals  1 Total users   Uptime \r\n\r\n", "55"}) +
                   Out({"0", "5", "one\r\n", "55"}) + Out({"0", "5", "two\r\n", "55"})));
  EXPECT_EQ(link.CurrentStream, 5);
}

// The front end hears "close after the farewell" with the farewell itself: a node killed a
// moment after a BYE does not leave the user held, told to wait for it. The stream is
// freed once the front end has taken the text.
TEST_F(PromptsTest, ByeSaysGoodbyeClosesAfterTheTextAndFreesTheStreamOnceItHasLeft) {
  Row(5).Name = "John";
  t.node.settings.LogOut = "73 and good DX";
  link.SendCompleted = 1;
  EXPECT_TRUE(link.UserBye("bye"));
  EXPECT_EQ(link.SendCompleted, 0);
  EXPECT_TRUE(Gets(Out({"0", "5", "73 and good DX John.  K1ABC de GB7NODE 14-Dec-2026 0440Z  QZC > \r\n", "55"}) +
                   Out({"8", "5", "Disconnect", "55"})));
  ASSERT_TRUE(qz::test::RunUntil(t.loop, [&] { return link.SendCompleted == 1; }));
  t.loop.advance(milliseconds(500));
  EXPECT_TRUE(Gets(Out({"8", "5", "Disconnect", "55"}) + "\x04"));
  EXPECT_EQ(Row(5).StreamState, 0);
}

TEST_F(PromptsTest, EchoAnswersTheTextAfterTheCommandWord) {
  EXPECT_TRUE(link.UserEcho("echo hello  there"));
  EXPECT_TRUE(link.UserEcho("echo"));
  EXPECT_TRUE(Gets(Out({"0", "5", "hello  there\r\n", "55"}) + Out({"0", "5", "\r\n", "55"})));
}

TEST_F(PromptsTest, TheSpotFormatAndWhatTheFrontEndIsTold) {
  struct Case {
    int format;
    bool hello;
    std::string version;
    std::string prompt;  // CustomPrompt before
    int spotFormat;
    std::uint32_t colour;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {0, true, "4.00", "", 0, ui::ColorYellow, ""},
      {-1, true, "4.00", "", -1, ui::ColorGreen, Out({"17", "5", "QZU"})},
      {-1, false, "4.00", "", -1, ui::ColorGreen, ""},
      {-1, true, "3.18", "", -1, ui::ColorGreen, ""},
      {1, true, "4.00", "", 1, kMagenta, Out({"16", "5", "HRD"})},
      // A stream in the logging program's format stays in it.
      {-1, true, "4.00", "GB7NODE>", 1, kMagenta, Out({"16", "5", "HRD"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    link.FrontEndHello = c.hello;
    link.FrontEndVersion = c.version;
    Row(5).CustomPrompt = c.prompt;
    Row(5).SpotFormat = 7;
    link.SetClientSpotFormat(c.format);
    EXPECT_EQ(Row(5).SpotFormat, c.spotFormat);
    EXPECT_EQ(t.node.ui.lblcalls[5].BackColor, c.colour);
    EXPECT_EQ(Available(), c.sent);
  }
  EXPECT_EQ(Row(5).CustomPrompt, "GB7NODE>");
}

}  // namespace
}  // namespace qz::link::test

// The log-in dialogue driven through the link reader, as the front end drives it: connect
// requests and log-in input in, the exact records out.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/sysop_password.h"
#include "link/link.h"
#include "link_test_support.h"

namespace qz::link::test {
namespace {

using std::chrono::milliseconds;

constexpr const char* kPrompt = " de GB7NODE 14-Dec-2026 0440Z   QZC >\r\n";

struct LoginTest : ::testing::Test, LinkHarness {
  LoginTest() {
    // Password checks run when asked, on this thread; a test that wants them later holds them.
    link.RunPasswordCheck = [this](std::function<int()> check, std::function<void(int)> done) {
      if (!holdChecks) return done(check());
      heldChecks.emplace_back(std::move(check), std::move(done));
    };
    t.node.settings.ClusterCall = "GB7NODE";
    t.node.settings.Logon1 = "Welcome to GB7NODE";
    link.FrontEndHello = true;
    Streams(9);
    ConnectLink();
  }
  // A node of the node table, of this type; its link is taken from the address the sysop
  // gave the call.
  void AddNode(const std::string& call, const std::string& type) {
    app::NodeTableLists& nodes = t.node.settings.NodeTable;
    nodes.NodeCall.push_back(call);
    nodes.NodeType.push_back(type);
    app::OutgoingEntry entry;
    entry.Call = call;
    entry.Address = "10.0.0.1";
    t.node.settings.OutgoingConnection.push_back(entry);
    ++t.node.settings.OutgoingCount;
  }
  // A record as the front end sends it.
  void Send(const std::string& record) { Feed(record + "\x03"); }
  void Connect(int stream, int id, const std::string& address = "10.0.0.1") {
    Send("AA03^Connect Request^" + std::to_string(stream) + "^7300^" + address + "^1^" +
         std::to_string(id));
  }
  void Type(int stream, const std::string& lines) {
    Send("AA03^" + std::to_string(stream) + "^" + lines);
  }
  // What the queued texts send over the next five 50 ms ticks.
  std::string Queued() {
    for (int i = 0; i < 5; ++i) t.loop.advance(milliseconds(50));
    return Available();
  }
  std::string Banner(int stream, int id) {
    const std::string s = std::to_string(stream), i = std::to_string(id);
    return Out({"3", s, "Welcome to GB7NODE\r\n", i}) +
           Out({"3", s, "Running QZ Cluster software version 3.397\r\n", i}) +
           Out({"3", s, "", i}) + Out({"3", s, "Please enter your call: \r\n", i}) +
           Out({"3", s, "login: ", i});
  }
  // The records of a user's log-in: "4", the welcome and the prompt. The user himself is one
  // of the local users counted. The welcome starts with the call under the call line typed,
  // not under a password.
  std::string Welcome(int stream, int id, const std::string& call, const std::string& name,
                      int locals = 1, bool afterPassword = false) {
    const std::string s = std::to_string(stream), i = std::to_string(id);
    const std::string n = std::to_string(locals);
    return Out({"4", s, call}) + (afterPassword ? std::string() : Out({"0", s, call + "\r\n\r\n", i})) +
           Out({"0", s, "Hello " + name + ".\r\n\r\n", i}) + Out({"0", s, "\r\n", i}) +
           Out({"0", s, "Cluster: 0 nodes  " + n + " Locals  " + n + " Total users   Uptime \r\n\r\n", i}) +
           Out({"0", s, call + kPrompt, i});
  }
  bool holdChecks = false;
  std::vector<std::pair<std::function<int()>, std::function<void(int)>>> heldChecks;
  // Runs the held checks as the worker would: each result handed back in turn.
  void RunHeldChecks() {
    auto checks = std::move(heldChecks);
    heldChecks.clear();
    for (auto& [check, done] : checks) done(check());
  }
  // A new connection that gave K1SYS and was asked for its password.
  void AtThePasswordPrompt(int stream, int id, const std::string& address = "10.0.0.1") {
    Connect(stream, id, address);
    Queued();
    Type(stream, "K1SYS\r\n");
    Available();
  }
  void Sysop(const std::string& call, const std::string& password, int level) {
    app::Settings& s = t.node.settings;
    s.SysopCall.push_back(call);
    s.SysopPassword.push_back(app::HashSysopPassword(password));
    s.SysopLevel.push_back(level);
  }
};

TEST_F(LoginTest, ANewConnectionIsGreetedAndAsksForTheCall) {
  t.node.settings.MonitorMode = 1;
  Connect(5, 101);
  EXPECT_EQ(Row(5).StreamState, 3);
  EXPECT_EQ(Row(5).ConnId, 101);
  EXPECT_EQ(Row(5).Address, "10.0.0.1");
  EXPECT_EQ(Row(5).PortIndex, 1);
  EXPECT_EQ(link.MaxConnId, 101);
  EXPECT_EQ(t.node.ui.lblcalls[5].Caption, "    *    ");
  EXPECT_EQ(t.node.ui.lblcalls[5].BackColor, ui::ColorYellow);
  EXPECT_NE(t.node.ui.Monitor.find("10.0.0.1 ->  5 Connect Request\r\n"), std::string::npos);
  EXPECT_EQ(Queued(), Banner(5, 101));
}

TEST_F(LoginTest, AStreamAboveTheTableGrowsItAndAShortRequestStillGetsTheBanner) {
  t.node.settings.MonitorMode = 1;
  Send("AA03^Connect Request^14^7300");
  EXPECT_EQ(link.MaxStream(), 14);
  EXPECT_EQ(link.HighestStreamLabel, 14);
  EXPECT_NE(t.node.ui.Monitor.find("             ->" " 14 Connect Request\r\n"), std::string::npos);
  EXPECT_EQ(Queued(), Banner(14, 0));
  Send("AA03^Connect Request^0^7300^10.0.0.1^1^200");  // stream 0: ignored
  Send("AA03^Connect Request^AGW1^7300^10.0.0.1^1^201");
  EXPECT_EQ(link.MaxConnId, 0);
}

TEST_F(LoginTest, AnAgwConnectionGetsNoBannerButLogsInAsUsual) {
  Connect(5, 101, "AGW port 2");
  EXPECT_EQ(Queued(), "");
  Type(5, "k1abc\r\n");
  EXPECT_EQ(Available(), Welcome(5, 101, "K1ABC", "Unknown Name"));
}

TEST_F(LoginTest, AUserLogsInWithTheFirstLineAndTheNextLinesAreCommands) {
  Connect(5, 101);
  Queued();
  Type(5, "k1abc\r\nsh/dx\r\n");
  // The command's answer follows the welcome: an empty spot store, and its prompt.
  EXPECT_EQ(Available(), Welcome(5, 101, "K1ABC", "Unknown Name") +
                             Out({"0", "5", "*** no records found.\r\n", "101"}) +
                             Out({"0", "5", "K1ABC" + std::string(kPrompt), "101"}));
  EXPECT_EQ(Row(5).StreamState, 7);
  EXPECT_EQ(Row(5).Callsign, "K1ABC");
  EXPECT_EQ(Row(5).Name, "Unknown Name");
  EXPECT_EQ(Row(5).UserFlags, 254u);
  EXPECT_EQ(t.node.nodes.LocalUserList, (core::StringArray{" LocalUserList", "K1ABC 5"}));
  EXPECT_EQ(handed, (std::vector<std::pair<std::string, std::string>>{{"UsersRequest", "sh/dx"}}));
  EXPECT_EQ(t.node.ui.lblcalls[5].Caption, "K1ABC");
}

TEST_F(LoginTest, TelnetNegotiationAheadOfTheCallIsSkipped) {
  Connect(5, 101);
  Queued();
  Type(5, "\xff\xfb\x01\xff\xfd\x18k1abc\r\n");
  EXPECT_EQ(Available(), Welcome(5, 101, "K1ABC", "Unknown Name"));
}

TEST_F(LoginTest, AnInvalidCallIsAnsweredOnceAndTheStreamDropsWhatFollows) {
  Connect(5, 101);
  Queued();
  Type(5, "\xff\xfb\x01k1 abc\r\nK1ABC\r\n");
  EXPECT_EQ(Available(), Out({"7", "5", " \r\n\xff\xfb\x01k1 abc is not a valid callsign\r\n"}));
  EXPECT_EQ(Row(5).StreamState, 9);
  Type(5, "K1ABC\r\n");
  EXPECT_EQ(Available(), "");
  EXPECT_EQ(Row(5).StreamState, 9);
}

// The node's own call, however typed, is no user's: the one who gave it (a sysop who named
// the node after himself) is told so and asked again, and his own call then logs in.
TEST_F(LoginTest, TheNodesOwnCallIsToldAndTheCallAskedAgain) {
  Sysop("GB7NODE", "Secret-7", 1);
  Connect(5, 101);
  Queued();
  for (const char* typed : {"GB7NODE", "gb7node", "GB7NODE "}) {
    SCOPED_TRACE(typed);
    Type(5, std::string(typed) + "\r\n");
    EXPECT_EQ(Available(),
              Out({"7", "5", " \r\nGB7NODE is this node's own call: log in with your own call\r\nlogin: "}));
    EXPECT_EQ(Row(5).StreamState, 3);
    EXPECT_EQ(Row(5).Callsign, "");
  }
  Type(5, "k1abc\r\n");
  EXPECT_EQ(Available(), Welcome(5, 101, "K1ABC", "Unknown Name"));

  // Given before the banner has all gone out, the call gets the notice with its one prompt:
  // the banner's own prompts do not follow it, its other lines do.
  Connect(6, 102);
  Type(6, "GB7NODE\r\n");
  EXPECT_EQ(Available(), Out({"7", "6", " \r\nGB7NODE is this node's own call: log in with your own call\r\nlogin: "}));
  EXPECT_EQ(Queued(), Out({"3", "6", "Welcome to GB7NODE\r\n", "102"}) +
                          Out({"3", "6", "Running QZ Cluster software version 3.397\r\n", "102"}) +
                          Out({"3", "6", "", "102"}));
}

// The console's box of the last refused callsign shows the line as it came.
TEST_F(LoginTest, TheLastRefusedCallShowsInTheConsole) {
  t.node.app.StartingUp = false;
  t.node.ui.frmCluster.Show();
  Connect(5, 101);
  Queued();
  Type(5, "k1 abc\r\n");
  const ui::Control* box = t.node.ui.frmCluster.Find("txtBadCall");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->Text(), "k1 abc");
}

TEST_F(LoginTest, ARefusedCallWithEchoLeavesTheStreamAskingForItsCall) {
  t.node.settings.LockOuts.Append("K1BAD");
  Sysop("K1SYS", "Secret-7", 1);
  Connect(5, 101);
  Queued();
  Type(5, "k1 echo\r\n");
  EXPECT_EQ(Available(), "");
  EXPECT_EQ(Row(5).StreamState, 3);
  EXPECT_EQ(Row(5).Callsign, "");
  // The next line is a call again and meets every check: not a name to confirm.
  Type(5, "Y\r\n");
  EXPECT_EQ(Available(), Out({"7", "5", " \r\nY is not a valid callsign\r\n"}));
  EXPECT_EQ(Row(5).StreamState, 9);

  Connect(6, 102);
  Queued();
  Type(6, "x echo\r\nK1BAD\r\n");
  EXPECT_EQ(Available(), "");  // the record ends with the refused line
  Type(6, "K1BAD\r\n");
  EXPECT_EQ(Available(), Out({"99", "6", "\r\nLockedOut \r\n"}));

  Connect(7, 103);
  Queued();
  Type(7, "k1 echo\r\n");
  Type(7, "K1SYS\r\n");
  EXPECT_EQ(Available(), Out({"3", "7", "\r\npassword: \r\n"}));
  EXPECT_EQ(Row(7).StreamState, 5);
}

TEST_F(LoginTest, ACallStartingEchoIsClosedUnanswered) {
  Connect(5, 101);
  Queued();
  Type(5, "echo1\r\n");
  EXPECT_EQ(Available(), "");
  t.loop.advance(milliseconds(30));
  EXPECT_EQ(Available(), Out({"8", "5", "Disconnect", "101"}) + "\x04");
}

TEST_F(LoginTest, ALockedOutCallIsToldAndRefused) {
  t.node.settings.LockOuts.Append("K1BAD");
  Connect(5, 101);
  Queued();
  Type(5, "k1bad-2\r\nsh/dx\r\n");
  EXPECT_EQ(Available(), Out({"99", "5", "\r\nLockedOut \r\n"}));
  EXPECT_EQ(Row(5).StreamState, 9);
  EXPECT_EQ(t.node.ui.lblcalls[5].BackColor, ui::ColorRed);
  EXPECT_TRUE(handed.empty());
}

TEST_F(LoginTest, ASysopGivesThePasswordOfTheCallOrOfTheCallWithoutSsid) {
  Sysop("K1SYS", "Secret-7", 1);
  Sysop("W9XYZ-3", "other", 2);
  t.node.settings.MonitorMode = 1;
  Connect(5, 101);
  Queued();
  Type(5, "K1SYS-2\r\nsh/dx\r\n");  // what follows the call is not a password try
  EXPECT_EQ(Available(), Out({"3", "5", "\r\npassword: \r\n"}));
  EXPECT_EQ(Row(5).StreamState, 5);
  EXPECT_NE(t.node.ui.Monitor.find("   K1SYS-2 <-  5 password:\r\n"), std::string::npos)
      << t.node.ui.Monitor;
  Type(5, "secret-7\r\nother\r\n");  // wrong letter case; another sysop's password
  EXPECT_EQ(Available(), "");
  EXPECT_EQ(Row(5).StreamState, 5);
  EXPECT_EQ(Row(5).SysopLevel, 0);
  // Each wrong try makes the next wait: one second after the first, two after the second.
  Type(5, "Secret-7\r\n");
  t.loop.advance(milliseconds(999));
  EXPECT_EQ(Row(5).PasswordTries, 1);
  t.loop.advance(milliseconds(1));
  EXPECT_EQ(Row(5).PasswordTries, 2);
  t.loop.advance(milliseconds(1999));
  EXPECT_EQ(Available(), "");
  EXPECT_EQ(Row(5).StreamState, 5);
  t.loop.advance(milliseconds(1));
  EXPECT_EQ(Available(), Welcome(5, 101, "K1SYS-2", "Unknown Name", 1, true));
  EXPECT_EQ(Row(5).StreamState, 7);
  EXPECT_EQ(Row(5).SysopLevel, 1);
  // The password itself is never shown.
  EXPECT_EQ(t.node.ui.Monitor.find("Secret-7"), std::string::npos);
}

TEST_F(LoginTest, AFloodOfGuessesGetsThreeTriesThenTheDoor) {
  Sysop("K1SYS", "Secret-7", 1);
  AtThePasswordPrompt(5, 101);
  int checks = 0;
  link.RunPasswordCheck = [&](std::function<int()> check, std::function<void(int)> done) {
    ++checks;
    done(check());
  };
  std::string guesses;
  for (int i = 0; i < 200; ++i) guesses += "guess" + std::to_string(i) + "\r\n";
  Type(5, guesses + "Secret-7\r\n");
  t.loop.advance(std::chrono::seconds(10));
  EXPECT_EQ(checks, 3);
  EXPECT_EQ(Row(5).StreamState, 9);
  EXPECT_EQ(Row(5).SysopLevel, 0);
  EXPECT_EQ(Available(), Out({"99", "5", "\r\nToo many wrong passwords \r\n"}));
  EXPECT_NE(ErrorLog().find("K1SYS from 10.0.0.1 disconnected after 3 wrong passwords"), std::string::npos)
      << ErrorLog();
  // The right password after them finds the door shut.
  Type(5, "Secret-7\r\n");
  t.loop.advance(std::chrono::seconds(10));
  EXPECT_EQ(checks, 3);
  EXPECT_EQ(Row(5).StreamState, 9);
}

TEST_F(LoginTest, ThePasswordCheckRunsAwayFromTheLoopAndItsCommandsWaitForIt) {
  Sysop("K1SYS", "Secret-7", 1);
  holdChecks = true;
  AtThePasswordPrompt(5, 101);
  Type(5, "Secret-7\r\nsh/dx\r\n");
  // Nothing waits for the check: the stream is still at its prompt, its command held.
  ASSERT_EQ(heldChecks.size(), 1u);
  EXPECT_EQ(Row(5).StreamState, 5);
  EXPECT_TRUE(handed.empty());
  Connect(6, 102);
  EXPECT_EQ(Row(6).StreamState, 3);
  RunHeldChecks();
  EXPECT_EQ(Row(5).StreamState, 7);
  EXPECT_EQ(Row(5).SysopLevel, 1);
  EXPECT_EQ(handed, (std::vector<std::pair<std::string, std::string>>{{"UsersRequest", "sh/dx"}}));
}

TEST_F(LoginTest, TheWorkerThreadChecksThePasswordAndTheLoopTakesTheResult) {
  Sysop("K1SYS", "Secret-7", 1);
  link.RunPasswordCheck = nullptr;  // the node's own worker thread
  AtThePasswordPrompt(5, 101);
  Type(5, "Secret-7\r\nsh/dx\r\n");
  // The loop has gone on: the stream waits at its prompt until the result is posted back.
  EXPECT_EQ(Row(5).StreamState, 5);
  ASSERT_TRUE(qz::test::RunUntil(t.loop, [&] { return Row(5).StreamState == 7; }));
  EXPECT_EQ(Row(5).SysopLevel, 1);
  EXPECT_EQ(handed, (std::vector<std::pair<std::string, std::string>>{{"UsersRequest", "sh/dx"}}));
}

TEST_F(LoginTest, APasswordResultForAConnectionThatHasGoneIsDropped) {
  Sysop("K1SYS", "Secret-7", 1);
  holdChecks = true;
  Connect(5, 101);
  Queued();
  Type(5, "K1SYS\r\n");
  Type(5, "Secret-7\r\n");
  ASSERT_EQ(heldChecks.size(), 1u);
  // Another connection takes the stream and is asked for the same call's password.
  AtThePasswordPrompt(5, 102);
  RunHeldChecks();
  EXPECT_EQ(Row(5).StreamState, 5);
  EXPECT_EQ(Row(5).SysopLevel, 0);
  EXPECT_EQ(Available(), "");
}

// Checks go to the worker one at a time; a guess whose connection has gone before its turn
// is never checked, so a flood of connections that each send one guess and close costs the
// sysop nothing.
TEST_F(LoginTest, AGuessWhoseConnectionHasGoneIsNotChecked) {
  Sysop("K1SYS", "Secret-7", 1);
  holdChecks = true;
  for (int s = 1; s <= 4; ++s) {
    AtThePasswordPrompt(s, 100 + s, "10.0.0.9");
    Type(s, "guess" + std::to_string(s) + "\r\n");
  }
  ASSERT_EQ(heldChecks.size(), 1u);
  for (const int s : {1, 3, 4}) Send("AA17^K1SYS^" + std::to_string(s) + "^" + std::to_string(100 + s));
  AtThePasswordPrompt(6, 106, "10.0.0.1");
  Type(6, "Secret-7\r\n");
  RunHeldChecks();  // the guess in hand; the sysop's password is next, from a fresh address
  ASSERT_EQ(heldChecks.size(), 1u);
  RunHeldChecks();
  EXPECT_EQ(Row(6).StreamState, 7);
  EXPECT_EQ(Row(6).SysopLevel, 1);
  int checked = 0;
  while (!heldChecks.empty()) {
    ++checked;
    RunHeldChecks();
  }
  EXPECT_EQ(checked, 1) << "stream 2's guess; those of 3 and 4 went with their connections";
  EXPECT_EQ(Row(2).StreamState, 5);
}

// Wrong passwords count by address too: after three, the address's next check waits, one
// second, then two, ...; another address is never held up, and its checks go first.
TEST_F(LoginTest, AnAddressThatGuessesWaitsLongerAndLongerAndNoOtherWaitsForIt) {
  Sysop("K1SYS", "Secret-7", 1);
  int checks = 0;
  link.RunPasswordCheck = [&](std::function<int()> check, std::function<void(int)> done) {
    ++checks;
    done(check());
  };
  // Every connection is at its password prompt first; then each sends one password.
  for (int s = 1; s <= 8; ++s) AtThePasswordPrompt(s, 100 + s, s == 7 ? "10.0.0.1" : "10.0.0.9");
  const auto attempt = [&](int s, const std::string&, const std::string& password) { Type(s, password + "\r\n"); };
  for (int s = 1; s <= 4; ++s) attempt(s, "10.0.0.9", "guess");
  EXPECT_EQ(checks, 4);
  attempt(5, "10.0.0.9", "guess");
  t.loop.advance(milliseconds(999));
  EXPECT_EQ(checks, 4);
  t.loop.advance(milliseconds(1));
  EXPECT_EQ(checks, 5);
  attempt(6, "10.0.0.9", "Secret-7");  // even the right password waits its address's turn
  attempt(7, "10.0.0.1", "Secret-7");
  EXPECT_EQ(checks, 6);
  EXPECT_EQ(Row(7).StreamState, 7);
  t.loop.advance(milliseconds(1999));
  EXPECT_EQ(Row(6).StreamState, 5);
  t.loop.advance(milliseconds(1));
  EXPECT_EQ(Row(6).StreamState, 7);
  // A right password starts the address afresh.
  attempt(8, "10.0.0.9", "guess");
  EXPECT_EQ(checks, 8);
}

TEST_F(LoginTest, AFreshAddressIsCheckedBeforeOneThatHasGuessed) {
  Sysop("K1SYS", "Secret-7", 1);
  holdChecks = true;
  for (int s = 1; s <= 2; ++s) {
    AtThePasswordPrompt(s, 100 + s, "10.0.0.9");
    Type(s, "guess\r\n");
    RunHeldChecks();
  }
  AtThePasswordPrompt(3, 103, "10.0.0.9");
  Type(3, "guess\r\n");
  AtThePasswordPrompt(4, 104, "10.0.0.9");
  Type(4, "guess\r\n");
  AtThePasswordPrompt(6, 106, "10.0.0.1");
  Type(6, "Secret-7\r\n");
  RunHeldChecks();  // stream 3's guess; then the sysop's comes before stream 4's
  RunHeldChecks();
  EXPECT_EQ(Row(6).StreamState, 7);
  EXPECT_EQ(Row(4).StreamState, 5);
  ASSERT_EQ(heldChecks.size(), 1u);
  RunHeldChecks();
  EXPECT_EQ(Row(4).StreamState, 5);
  EXPECT_TRUE(heldChecks.empty());
}

// Fresh addresses rank with the sysop's own by their wrong passwords (none). The address
// that gave the call's right password lately is checked first, however many guess at once.
TEST_F(LoginTest, TheSysopFromTheAddressHeUsedBeforeGoesBeforeAnyNumberOfGuessers) {
  Sysop("K1SYS", "Secret-7", 1);
  Streams(160);
  AtThePasswordPrompt(1, 101, "10.0.0.1");
  Type(1, "Secret-7\r\n");
  ASSERT_EQ(Row(1).StreamState, 7);
  Send("AA17^K1SYS^1^101");
  holdChecks = true;
  for (int s = 2; s <= 151; ++s) {
    AtThePasswordPrompt(s, 100 + s, "10.1." + std::to_string(s) + ".9");
    Type(s, "guess\r\n");
  }
  // Hit and run: a fresh connection from the address of the last guess.
  AtThePasswordPrompt(152, 252, "10.1.151.9");
  Type(152, "guess\r\n");
  AtThePasswordPrompt(160, 260, "10.0.0.1");
  Type(160, "Secret-7\r\n");
  RunHeldChecks();  // the guess in hand; the sysop's password is next
  RunHeldChecks();
  EXPECT_EQ(Row(160).StreamState, 7);
  EXPECT_EQ(Row(160).SysopLevel, 1);
  // Another call's right password makes the address known for that call only.
  Sysop("K2OPS", "Other-9", 0);
  Connect(153, 261, "10.0.0.1");
  Queued();
  Type(153, "K2OPS\r\n");
  Type(153, "Other-9\r\n");
  RunHeldChecks();
  EXPECT_EQ(Row(153).StreamState, 5);
}

// Only a right password makes an address known, and a few of them are kept: the newest.
TEST_F(LoginTest, TheAddressesKnownForRightPasswordsAreFewAndTheNewest) {
  Sysop("K1SYS", "Secret-7", 1);
  const int kept = static_cast<int>(Link::kRightAddressesKept);
  Streams(kept + 10);
  const auto address = [](int i) { return "10.2." + std::to_string(i / 200) + "." + std::to_string(i % 200); };
  for (int i = 0; i <= kept; ++i) {
    AtThePasswordPrompt(1, 1000 + i, address(i));
    Type(1, "Secret-7\r\n");
    ASSERT_EQ(Row(1).StreamState, 7);
    Send("AA17^K1SYS^1^" + std::to_string(1000 + i));
  }
  holdChecks = true;
  // Each of the oldest and the newest address against a guess that came before it.
  for (const auto& [first, expected] : {std::pair{0, 5}, std::pair{kept, 7}}) {
    SCOPED_TRACE(first);
    const std::string guesser = "10.3." + std::to_string(first) + ".";
    AtThePasswordPrompt(2, 2000 + first, guesser + "1");
    Type(2, "guess\r\n");
    AtThePasswordPrompt(3, 3000 + first, guesser + "2");
    Type(3, "guess\r\n");
    AtThePasswordPrompt(4, 4000 + first, address(first));
    Type(4, "Secret-7\r\n");
    RunHeldChecks();
    RunHeldChecks();
    EXPECT_EQ(Row(4).StreamState, expected);
    while (!heldChecks.empty()) RunHeldChecks();
    for (const int s : {2, 3, 4}) Send("AA17^K1SYS^" + std::to_string(s) + "^" + std::to_string(s * 1000 + first));
    t.loop.advance(std::chrono::seconds(10));
  }
}

TEST_F(LoginTest, ANewConnectionOnAReusedStreamInheritsNothingWhateverItsId) {
  Sysop("K1SYS", "Secret-7", 1);
  Connect(5, 101);
  Queued();
  Type(5, "K1SYS\r\n");
  Type(5, "Secret-7\r\n");
  Available();
  ASSERT_EQ(Row(5).SysopLevel, 1);
  // A connect request whose id is not above the highest seen, or that has none.
  for (const std::string& request : {std::string("AA03^Connect Request^5^7300^10.0.0.9^1^50"),
                                     std::string("AA03^Connect Request^5^7300^10.0.0.9")}) {
    SCOPED_TRACE(request);
    Send(request);
    EXPECT_EQ(Row(5).Callsign, "");
    EXPECT_EQ(Row(5).Name, "");
    EXPECT_EQ(Row(5).SysopLevel, 0);
    EXPECT_EQ(Row(5).StreamState, 3);
    EXPECT_EQ(Row(5).ConnId, 101);  // the id stays the one of the newest connection
    Queued();
    // The user that was on the stream has left the node's list.
    EXPECT_EQ(t.node.nodes.LocalUserList, (core::StringArray{" LocalUserList"}));
    // The next line is a callsign again.
    Type(5, "Y\r\n");
    EXPECT_EQ(Available(), Out({"7", "5", " \r\nY is not a valid callsign\r\n"}));
  }
}

TEST_F(LoginTest, TheNameQuestionOfAStreamThatHoldsACallWithoutAName) {
  Connect(5, 101);
  Queued();
  // A stream the front end re-announced holds its call but no name.
  Row(5).Callsign = "K1ABC";
  Type(5, "Bob\r\n");
  EXPECT_EQ(Available(), Out({"3", "5", "Your name is Bob.  Is this correct? (Y or N) >\r\n"}));
  Type(5, "n\r\n");
  EXPECT_EQ(Available(), Out({"7", "5", "Please enter your name\r\n"}));
  EXPECT_EQ(Row(5).Name, "");
  Type(5, "Robert\r\n");
  Available();
  Type(5, "yes\r\n");
  const std::string prompt = std::string("K1ABC") + kPrompt;
  EXPECT_EQ(Available(), Out({"4", "5", "K1ABC"}) + Out({"0", "5", "Name set to Robert.\r\n", "101"}) +
                             Out({"0", "5", prompt, "101"}) + Out({"0", "5", "K1ABC\r\n\r\n", "101"}) +
                             Out({"0", "5", "Hello Robert.\r\n\r\n", "101"}) + Out({"0", "5", "\r\n", "101"}) +
                             Out({"0", "5", "Cluster: 0 nodes  1 Locals  1 Total users   Uptime \r\n\r\n", "101"}) +
                             Out({"0", "5", prompt, "101"}));
  EXPECT_EQ(Row(5).StreamState, 7);
  EXPECT_EQ(t.node.nodes.Pc41Lists[1].back(), "K1ABC Robert");
}

// What the log-in takes for others to see (the name, a logged-in user's commands that came
// as log-in input) holds no byte 255 and no control byte; the call line is checked as
// typed.
TEST_F(LoginTest, TheNameAndEarlyCommandsComeWithoutTelnetAndControlBytes) {
  Connect(5, 101);
  Queued();
  Row(5).Callsign = "K1ABC";
  Type(5, "Bo\xff\xfa\x1b[2J\x7f" "b\r\n");
  EXPECT_EQ(Row(5).Name, "Bo\xfa [2J b");
  Row(5).StreamState = 7;
  Type(5, "ann hi \xff\xfa end\r\n");
  EXPECT_EQ(handed, (std::vector<std::pair<std::string, std::string>>{{"UsersRequest", "ann hi \xfa end"}}));
}

TEST_F(LoginTest, SetNameNamesTheUserAtOnce) {
  Connect(5, 101);
  Queued();
  Row(5).Callsign = "K1ABC-2";
  Type(5, "set/name Ann Lee\r\n");
  EXPECT_EQ(Row(5).Name, "Ann Lee");
  EXPECT_EQ(Row(5).StreamState, 7);
  EXPECT_EQ(t.node.nodes.Pc41Lists[1].back(), "K1ABC Ann Lee");
}


TEST_F(LoginTest, ABadWordIsNoName) {
  Connect(5, 101);
  Queued();
  Row(5).Callsign = "K1ABC";
  const std::filesystem::path words = t.node.home / "data/files/badwords.dat";
  std::filesystem::create_directories(words.parent_path());
  std::ofstream(words, std::ios::binary) << "100\r\nRUDE\r\n";
  t.node.users.lists.LoadBadWords();
  Type(5, "rude\r\n");
  EXPECT_EQ(Available(), Out({"7", "5", "Please enter your name\r\n"}));
  EXPECT_EQ(Row(5).Name, "");
}

TEST_F(LoginTest, ANodeCallIsIdentifiedAndTheOwnPc18GoesFirst) {
  for (const auto& [call, type] : {std::pair{"GB7AAA", "QZC"}, {"DK9ABC-1", "SKM"}, {"DK0RBN", "RBN"}}) {
    AddNode(call, type);
  }
  Connect(5, 101);
  Queued();
  Type(5, "gb7aaa\r\n");
  EXPECT_EQ(Row(5).StreamState, 17);
  EXPECT_EQ(Available(), Out({"5", "5", "GB7AAA"}));
  // The handshake's answer to the log-in record: the K record, and to a node of this
  // system's kind a ping. The K record takes its stamp as it leaves the queue: the next one
  // after the stamp it was made with, and the counts as they stand then (this node alone).
  EXPECT_EQ(Queued(), Out({"0", "5", "PC18^QZ Cluster Version: 3397 Build: 0.001^3397^\r\n", "101"}) +
                          Out({"0", "5", "PC92^GB7NODE^16800.01^K^5GB7NODE:3397^1^0^H99^\r\n", "101"}) +
                          Out({"0", "5", "PC51^GB7AAA^GB7NODE^1^\r\n", "101"}));
  EXPECT_EQ(Row(5).NodeInitFlags, 3);
  EXPECT_EQ(Row(5).LinkKind, 1);
  EXPECT_EQ(t.node.ui.lblcalls[5].BackColor, kCyan);
  EXPECT_EQ(link.ConnectedNodeList, (core::StringArray{"GB7AAA GB7AAA 5"}));

  // A feed is told apart for the front end, and is sent no node sentence: only the echo of
  // its log-in.
  struct FeedCase {
    int stream;
    const char* call;
    int state;
  };
  for (const FeedCase& c : {FeedCase{6, "DK9ABC-1", 80}, FeedCase{7, "DK0RBN", 81}}) {
    SCOPED_TRACE(c.call);
    const std::string s = std::to_string(c.stream), id = std::to_string(100 + c.stream);
    Connect(c.stream, 100 + c.stream);
    Queued();
    Type(c.stream, std::string(c.call) + "\r\n");
    EXPECT_EQ(Row(c.stream).StreamState, c.state);
    EXPECT_EQ(Available(), Out({"5", s, c.call, "SKM"}));
    EXPECT_EQ(Queued(), Out({"3", s, std::string(c.call) + "\r\n", id}));
  }
}

// A station that gives its call as soon as it is asked ("Please enter your call: "), as a
// node of this kind dialling in does, is not asked again by the "login: " still waiting in
// the queue: a node would read that text run into its peer's first sentence.
TEST_F(LoginTest, NoPromptGoesOutOnceTheCallIsTaken) {
  AddNode("GB7AAA", "QZC");
  for (const auto& [stream, call] : {std::pair{5, "GB7AAA"}, {6, "K1ABC"}}) {
    SCOPED_TRACE(call);
    const std::string s = std::to_string(stream), id = std::to_string(100 + stream);
    Connect(stream, 100 + stream);
    for (int i = 0; i < 4; ++i) t.loop.advance(milliseconds(50));
    ASSERT_TRUE(Available().ends_with(Out({"3", s, "Please enter your call: \r\n", id})));
    Type(stream, std::string(call) + "\r\n");
    const std::string after = Available() + Queued();
    EXPECT_EQ(after.find("login: "), std::string::npos) << after;
    EXPECT_EQ(after.find("Please enter your call"), std::string::npos) << after;
  }
  // One who types ahead of the whole banner still reads the rest of it.
  Connect(7, 107);
  Type(7, "K2ABC\r\n");
  const std::string typedAhead = Available() + Queued();
  EXPECT_NE(typedAhead.find("Running QZ Cluster software version"), std::string::npos) << typedAhead;
  EXPECT_EQ(typedAhead.find("login: "), std::string::npos) << typedAhead;
  // A link dialled from here gets its call line with the connect request; the front end
  // keeps the banner from the peer by counting its five records, so all five still come.
  AddNode("GB7CCC", "QZC");
  Send("AA03^Connect Request^8^7300^10.0.0.1^0^108");
  Type(8, "GB7CCC\r\n");
  Available();
  EXPECT_EQ(Queued().substr(0, Banner(8, 108).size()), Banner(8, 108));
}

// A node that logs in hears nothing of the call it gave: it reads every line as a sentence
// (a DXSpider logs "unknown protocol" for one), whatever its kind. A feed still hears it,
// above.
TEST_F(LoginTest, ANodesLogInGetsNoEchoOfItsCall) {
  struct Case {
    int stream;
    const char* call;
    const char* type;
    int state;
  };
  for (const Case& c : {Case{5, "GB7AAA", "QZC", 17}, Case{6, "GB7DXS", "DXS", 18}, Case{7, "GB7OLD", "ARC", 19}}) {
    SCOPED_TRACE(c.call);
    AddNode(c.call, c.type);
    Connect(c.stream, 100 + c.stream);
    Queued();
    Type(c.stream, std::string(c.call) + "\r\n");
    EXPECT_EQ(Row(c.stream).StreamState, c.state);
    const std::string sent = Queued();
    EXPECT_EQ(sent.find(std::string(c.call) + "\r\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find("PC18^"), std::string::npos) << sent;
  }
}

// The front end learns that a stream is a node from record "5"; what the peer sent before
// that record reached it still comes as log-in input, and is the peer's first sentences,
// not a name for the log-in's questions.
TEST_F(LoginTest, ANodesSentencesThatStillComeAsLogInInputAreItsSentences) {
  AddNode("GB7AAA", "QZC");
  Connect(5, 101);
  Queued();
  Type(5, "gb7aaa\r\n");
  Queued();
  Type(5, "PC18^QZ Cluster Version: 3397 Build: 0.001^3397^\r\nPC51^GB7NODE^GB7AAA^1^\r\n");
  const std::string answer = Queued();
  EXPECT_NE(answer.find(Out({"0", "5", "PC51^GB7AAA^GB7NODE^0^\r\n", "101"})), std::string::npos) << answer;
  EXPECT_EQ(Row(5).StreamState, 117);  // the answered ping made it a PC9x link
}

// A node that dialled in may send its first sentences in the same read as its call: the
// front end passes them as one log-in record, "^" and all.
TEST_F(LoginTest, ANodesCallAndFirstSentencesInOneRecordAreAllTaken) {
  AddNode("GB7AAA", "QZC");
  Connect(5, 101);
  Queued();
  Type(5, "gb7aaa\r\nPC18^QZ Cluster Version: 3397 Build: 0.001^3397^\r\nPC51^GB7NODE^GB7AAA^1^\r\n");
  const std::string answer = Queued();
  EXPECT_TRUE(answer.starts_with(Out({"5", "5", "GB7AAA"}))) << answer;
  EXPECT_NE(answer.find(Out({"0", "5", "PC51^GB7AAA^GB7NODE^0^\r\n", "101"})), std::string::npos) << answer;
}

TEST_F(LoginTest, EachRecordIsOfferedToTheNodeHandshake) {
  std::vector<std::string> seen;
  link.InitNode = [&](bool flag, std::string_view text) {
    EXPECT_FALSE(flag);
    seen.emplace_back(text);
  };
  Connect(5, 101);
  Queued();
  Type(5, "k1abc\r\n\r\nsh/dx\r\n");
  // Once per record, the record as the front end sent it.
  EXPECT_EQ(seen, (std::vector<std::string>{"AA03^5^k1abc\r\n\r\nsh/dx\r\n"}));
}

TEST_F(LoginTest, LoginTimeoutDropsAStreamLeftRefusedOnItsFifthSweep) {
  Connect(5, 101);
  Queued();
  Type(5, "bad call\r\n");
  Available();
  for (int sweep = 1; sweep <= 4; ++sweep) {
    link.LoginTimeout();
    EXPECT_EQ(Row(5).StreamState, 9) << sweep;
  }
  link.LoginTimeout();
  EXPECT_EQ(Row(5).StreamState, 0);
  EXPECT_EQ(t.node.ui.lblcalls[5].BackColor, ui::ColorWhite);
  t.loop.advance(milliseconds(30));
  EXPECT_EQ(Available(), Out({"8", "5", "Disconnect", "101"}) + "\x04");
}

}  // namespace
}  // namespace qz::link::test

// The front end against a fake node, with telnet users on real loopback sockets. Time
// (log-in and handshake time-outs) is virtual: the tests move it with loop.advance.
#include "front.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "front_harness.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "support/test_node.h"
#include "support/link_records.h"

using qz::front::Config;
using qz::front::Front;
using qz::platform::EventLoop;
using qz::platform::ManualClock;
using qz::test::FakeNode;
using qz::test::LoopPeer;
using qz::test::RecordingLog;
using qz::test::RunUntil;
using qz::test::SplitCaret;
using qz::test::TempDir;
using namespace std::chrono_literals;

namespace {


struct Announced {
  std::string stream;
  std::string id;
};

class FrontTest : public ::testing::Test {
 protected:
  TempDir home;
  ManualClock clock{"2026-12-14T04:40:00Z"};
  EventLoop loop{clock};
  RecordingLog log;
  std::unique_ptr<Front> front;
  FakeNode node{loop};

  Config BaseConfig() {
    Config cfg;
    cfg.home = home.path();
    cfg.linkPort = 0;
    cfg.telnetAddress = "127.0.0.1";
    cfg.telnetPorts = {0, 0};
    cfg.clusterCall = "QZ1TST";
    // Time stands still here: a pass that waited for the hold would never come.
    cfg.writeHoldMs = 0;
    return cfg;
  }

  void StartFront(Config cfg) {
    front = std::make_unique<Front>(loop, std::move(cfg), log);
    std::string error;
    ASSERT_TRUE(front->Start(error)) << error;
  }
  void StartFront() { StartFront(BaseConfig()); }

  int TelnetPort(int index = 1) const { return front->TelnetPorts()[index - 1]; }

  void LinkUp() {
    ASSERT_TRUE(node.Handshake(front->LinkPort()));
    ASSERT_EQ(node.Next(), "AA01^1^" + std::to_string(front->LastStream()));
    ASSERT_TRUE(front->LinkUp());
  }

  // A user connects; returns the stream and id the node was told.
  Announced Connect(LoopPeer& user, int portIndex = 1) {
    user.Connect(TelnetPort(portIndex));
    const auto reset = SplitCaret(node.NextStartingWith("AA06^"));
    EXPECT_EQ(reset.size(), 7u);
    const auto request = SplitCaret(node.Next());
    EXPECT_EQ(request[0], "AA03");
    EXPECT_EQ(request[1], "Connect Request");
    EXPECT_EQ(node.Next(), "AA04^" + reset[2] + "^14-Dec-2026 0440Z");
    return {reset[2], reset[6]};
  }

  // A text for a stream, and the wait until the user has it: everything the node wrote
  // before it has been acted on.
  void Say(LoopPeer& user, const Announced& a, const std::string& text) {
    node.Send({"0", a.stream, text, a.id});
    ASSERT_TRUE(RunUntil(loop, [&] { return user.Got(text); }));
  }

  void LogIn(LoopPeer& user, const Announced& a, const std::string& call) {
    node.Send({"4", a.stream, call});
    Say(user, a, "Hello " + call + "\r\n");
  }

  // The clock's time as seconds since 1970.
  std::string UnixSeconds() const {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(clock.Now().time_since_epoch()).count());
  }

  // The front end linked to the node, the node link GB7ZZ on peer, and the node gone;
  // returns the link's stream.
  Announced NodeLinkWhenTheNodeGoes(LoopPeer& peer) {
    StartFront();
    LinkUp();
    const auto a = Connect(peer);
    node.Send({"5", a.stream, "GB7ZZ"});
    Say(peer, a, "GB7ZZ\r\n");
    node.Close();
    EXPECT_TRUE(RunUntil(loop, [&] { return !front->LinkUp(); }));
    return a;
  }

  // The front end linked to the node, AB1CD logged in on user, and the node no longer
  // reading the link; returns his stream.
  Announced LoggedInWhileTheNodeStopsReading(LoopPeer& user) {
    StartFront();
    LinkUp();
    const auto a = Connect(user);
    LogIn(user, a, "AB1CD");
    node.PauseReading();
    return a;
  }

  // The node asks for a link to a peer listening here (remote takes the connection) and
  // names the stream a node; returns the stream and id the node was told.
  Announced DialPeer(LoopPeer& remote, const std::string& call) {
    peerPort.emplace(loop.io(), boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    peerPort->async_accept([&remote](const boost::system::error_code& ec, boost::asio::ip::tcp::socket s) {
      if (!ec) remote.Adopt(std::move(s));
    });
    node.Send({"9", call, "127.0.0.1", std::to_string(peerPort->local_endpoint().port()) + "\r\n"});
    const auto reset = SplitCaret(node.NextStartingWith("AA06^"));
    EXPECT_EQ(node.NextStartingWith("AA03^" + reset[2] + "^G"), "AA03^" + reset[2] + "^" + call + "\r\n");
    node.Send({"5", reset[2], call});
    return {reset[2], reset[6]};
  }
  std::optional<boost::asio::ip::tcp::acceptor> peerPort;
};

TEST_F(FrontTest, HandshakeInOrderThenTheStreamRange) {
  StartFront();
  node.Connect(front->LinkPort());
  ASSERT_TRUE(RunUntil(loop, [&] { return node.Connected(); }));
  node.Write("QZ Clu");
  node.Write("ster");
  EXPECT_EQ(node.Next(), "QRV qzfront 4.00^" + home.path().string());
  EXPECT_FALSE(front->LinkUp());
  node.Write("73");
  node.Write("66");
  // The hello carries the front end's start time, in local time, for the node's uptimes.
  EXPECT_EQ(node.Next(), "AA18^14-Dec-2026 04:40:00");
  EXPECT_FALSE(front->LinkUp());
  node.Write("rxAA18");
  EXPECT_EQ(node.Next(), "AA01^1^100");
  EXPECT_TRUE(front->LinkUp());
}

// The start time in the hello is the front end's own, in local time, however late the
// node comes and however often it comes back.
TEST_F(FrontTest, TheHelloCarriesTheFrontEndsStartTime) {
  clock.SetUtcOffset(3600);
  StartFront();
  clock.Advance(std::chrono::minutes(5));
  ASSERT_TRUE(node.Handshake(front->LinkPort()));
  EXPECT_EQ(node.Records()[1], "AA18^14-Dec-2026 05:40:00");

  node.Close();
  ASSERT_TRUE(RunUntil(loop, [&] { return !front->LinkUp(); }));
  clock.Advance(std::chrono::hours(2));
  FakeNode again{loop};
  ASSERT_TRUE(again.Handshake(front->LinkPort()));
  EXPECT_EQ(again.Records()[1], "AA18^14-Dec-2026 05:40:00");
}

// Users who come before the node wait; the node hears of them only after the handshake
// and the stream range.
TEST_F(FrontTest, UsersWaitForTheNode) {
  StartFront();
  LoopPeer user(loop);
  user.Connect(TelnetPort(2));
  ASSERT_TRUE(RunUntil(loop, [&] { return user.Got("not available"); }));
  user.Write("ab1cd\r\n");  // typed before anyone asked: dropped
  ASSERT_TRUE(node.Handshake(front->LinkPort()));
  EXPECT_EQ(node.Next(), "AA01^1^100");
  const auto reset = SplitCaret(node.Next());
  ASSERT_EQ(reset.size(), 7u);
  EXPECT_EQ(reset[0], "AA06");
  EXPECT_EQ(reset[2], "1");
  EXPECT_EQ(reset[3], "127.0.0.1");
  EXPECT_EQ(reset[5], "2");  // port index
  const std::string id = reset[6];
  EXPECT_EQ(node.Next(), "AA03^Connect Request^1^" + std::to_string(TelnetPort(2)) +
                             "^127.0.0.1^2^" + id);
  EXPECT_EQ(node.Next(), "AA04^1^14-Dec-2026 0440Z");
  user.Write("ab1cd\r\n");
  EXPECT_EQ(node.Next(), "AA03^1^ab1cd\r\n");
}

TEST_F(FrontTest, LogInThenDataThenClose) {
  StartFront();
  LinkUp();
  LoopPeer user(loop);
  const auto a = Connect(user);
  node.Send({"3", a.stream, "Please enter your call: \r\n", a.id});
  node.Send({"3", a.stream, "login: ", a.id});
  ASSERT_TRUE(RunUntil(loop, [&] { return user.Got("login: "); }));
  EXPECT_EQ(user.Received(), "Please enter your call: \r\nlogin: ");

  user.Write("ab1cd\r\n");
  EXPECT_EQ(node.Next(), "AA03^" + a.stream + "^ab1cd\r\n");
  LogIn(user, a, "AB1CD");
  user.Write("sh/dx\nsh/wwv\r\n");
  EXPECT_EQ(node.Next(), "AA00^" + a.stream + "^sh/dx\r\nsh/wwv\r\n");
  user.Write("\r\n");  // an empty line reaches the node: it answers with a prompt
  EXPECT_EQ(node.Next(), "AA00^" + a.stream + "^\r\n");

  user.Close();
  EXPECT_EQ(node.Next(), "AA17^AB1CD^" + a.stream + "^" + a.id);
  EXPECT_EQ(front->StreamsInUse(), 0);
}

TEST_F(FrontTest, UserInputIsCleanedBeforeTheNodeSeesIt) {
  StartFront();
  LinkUp();
  LoopPeer user(loop);
  const auto a = Connect(user);
  user.Write(std::string("\xff\xfb\x18\xff\xfd\x01" "ab\x03" "1\x04" "cd\r\n", 15));
  EXPECT_EQ(node.Next(), "AA03^" + a.stream + "^ab1cd\r\n");
  // A line over the limit is dropped whole, and its writer told; the next line goes on.
  user.Write(std::string(2049, 'x') + "\r\nsh/dx\r\n");
  EXPECT_EQ(node.Next(), "AA03^" + a.stream + "^sh/dx\r\n");
  ASSERT_TRUE(RunUntil(loop, [&] { return user.Got("Line too long"); }));
  EXPECT_EQ(user.Received(), "\r\n*** Line too long (more than 2048 characters): not taken.\r\n");
  user.Write(std::string(2048, 'y') + "\r\n");
  EXPECT_EQ(node.Next(), "AA03^" + a.stream + "^" + std::string(2048, 'y') + "\r\n");
}

// A node or feed link's line over Max Line Length is dropped as a user's is, and as it is
// told to nobody, the log says so with its size: a few such lines a minute, then the others
// of that minute as one count when it ends. The peer's text never reaches the log.
TEST_F(FrontTest, ALinksLinesOverTheLimitAreLoggedWithTheirSizeWithinABudget) {
  Config cfg = BaseConfig();
  cfg.maxLineLength = 100;
  StartFront(cfg);
  LinkUp();
  LoopPeer peer(loop), user(loop);
  const auto a = Connect(peer);
  node.Send({"5", a.stream, "GB7ZZ"});
  Say(peer, a, "GB7ZZ\r\n");
  const auto u = Connect(user);
  LogIn(user, u, "AB1CD");
  const std::string who = "stream " + a.stream + " GB7ZZ 127.0.0.1: ";
  const std::string marker = "PC51^QZ1TST^GB7ZZ^1^\r\n";
  struct OverlongStep {
    const char* what;
    std::size_t size;                 // of the line the link sends
    int minutesBefore;                // the clock moves on this much first
    std::vector<std::string> logged;  // the new log lines
  };
  const auto line = [&](const std::string& text) { return "LineTooLong " + who + text; };
  const OverlongStep steps[] = {
      {"the first", 150, 0, {line("a line of 150 bytes over Max Line Length 100 dropped")}},
      {"the second", 101, 0, {line("a line of 101 bytes over Max Line Length 100 dropped")}},
      {"the third", 4000, 0, {line("a line of 4000 bytes over Max Line Length 100 dropped")}},
      {"the fourth", 102, 0, {line("a line of 102 bytes over Max Line Length 100 dropped")}},
      {"the last of the minute's budget", 103, 0,
       {line("a line of 103 bytes over Max Line Length 100 dropped; more this minute are counted")}},
      {"one over the budget", 500, 0, {}},
      {"two over the budget", 200, 0, {}},
      {"the next minute", 120, 1,
       {"LineTooLong 2 more lines over Max Line Length 100 from node and feed links dropped in the last "
        "minute, the largest of 500 bytes",
        line("a line of 120 bytes over Max Line Length 100 dropped")}},
  };
  for (const OverlongStep& step : steps) {
    SCOPED_TRACE(step.what);
    const std::size_t before = log.lines.size();
    if (step.minutesBefore > 0) loop.advance(std::chrono::minutes(step.minutesBefore));
    peer.Write(std::string(step.size, 'S') + "\r\n" + marker);
    EXPECT_EQ(node.Next(), "AA00^" + a.stream + "^" + marker);
    const std::vector<std::string> added(log.lines.begin() + static_cast<std::ptrdiff_t>(before), log.lines.end());
    EXPECT_EQ(added, step.logged);
  }
  // A minute with nothing over the budget ends without a count.
  const std::size_t quiet = log.lines.size();
  loop.advance(std::chrono::minutes(1));
  EXPECT_EQ(log.lines.size(), quiet);
  EXPECT_FALSE(log.Has("SSS"));
  // A user is told instead, and his line is not logged.
  const std::size_t before = log.lines.size();
  user.Write(std::string(150, 'U') + "\r\nsh/dx\r\n");
  EXPECT_EQ(node.Next(), "AA00^" + u.stream + "^sh/dx\r\n");
  ASSERT_TRUE(RunUntil(loop, [&] { return user.Got("Line too long"); }));
  EXPECT_EQ(log.lines.size(), before) << ::testing::PrintToString(log.lines);
}

// A byte 255 in a text (a user typed IAC IAC, or a stored text holds one) reaches a telnet
// user as IAC IAC, whichever record carries it, so that the user's client shows it instead
// of taking it for the start of a command; a node link gets the node's bytes unchanged.
TEST_F(FrontTest, AByte255GoesToUsersAsTelnetDataAndToNodeLinksUnchanged) {
  StartFront();
  LinkUp();
  LoopPeer user(loop), peer(loop);
  const auto u = Connect(user);
  const auto p = Connect(peer);
  const std::string text = "hi \xff\xfa\x18 end\xff\r\n";
  const std::string doubled = "hi \xff\xff\xfa\x18 end\xff\xff\r\n";
  node.Send({"3", u.stream, "login: " + text, u.id});  // still logging in
  LogIn(user, u, "AB1CD");
  node.Send({"5", p.stream, "GB7ZZ"});
  node.Send({"0", u.stream, text, u.id});
  node.Send({"0", p.stream, "PC12^" + text, p.id});
  const std::string targets = u.stream + "\x05" + u.id + "\x05" + p.stream + "\x05" + p.id + "\x05";
  node.Send({"-1", "1", "To ALL " + text, "1"});
  node.Send({"-2", "1", targets, "1"});
  node.Send({"7", u.stream, text});
  Say(user, u, "sync\r\n");
  Say(peer, p, "sync\r\n");
  EXPECT_EQ(user.Received(), "login: " + doubled + "Hello AB1CD\r\n" + doubled + "To ALL " + doubled + doubled +
                                 "sync\r\n");
  EXPECT_EQ(peer.Received(), "PC12^" + text + "To ALL " + text + "sync\r\n");
}

TEST_F(FrontTest, TextIsCheckedAgainstTheConnectionId) {
  StartFront();
  LinkUp();
  LoopPeer user(loop);
  const auto a = Connect(user);
  node.Send({"0", a.stream, "for an older connection\r\n", "1" + a.id});
  node.Send({"3", a.stream, "duplicate notice\r\n", ""});  // no id: delivered
  node.Send({"0", "99", "no such stream\r\n", a.id});
  node.Send({"7", a.stream, " \r\nxx is not a valid callsign\r\n"});
  Say(user, a, "end\r\n");
  EXPECT_EQ(user.Received(), "duplicate notice\r\n \r\nxx is not a valid callsign\r\nend\r\n");
}

// The node's ways of closing a stream: what it wrote before reaches the user first.
TEST_F(FrontTest, TheNodeClosesStreams) {
  struct Row {
    std::string name;
    std::vector<std::string> record;  // with "S" for the stream, "I" for the id
    bool doubledEnd;
    std::string lastText;
  };
  const std::vector<Row> rows = {
      {"goodbye", {"8", "S", "Disconnect", "I"}, true, "73 de QZ1TST\r\n"},
      {"queued without id", {"8", "S", "Disconnect"}, false, "73\r\n"},
      {"at once", {"10", "S", "Runaway "}, false, "Fatal Error: Runaway problem!.\r\n"},
      {"locked out", {"99", "S", "\r\nLockedOut \r\n"}, false, "\r\nLockedOut \r\n"},
  };
  StartFront();
  LinkUp();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LoopPeer user(loop);
    const auto a = Connect(user);
    if (row.record[0] != "99") node.Send({"0", a.stream, row.lastText, a.id});
    std::string r;
    for (std::string f : row.record) {
      if (f == "S") f = a.stream;
      if (f == "I") f = a.id;
      if (!r.empty()) r += '\x03';
      r += f;
    }
    r += row.doubledEnd ? "\x04\x04" : "\x04";
    node.Write(r);
    EXPECT_EQ(node.Next(), "AA17^^" + a.stream + "^" + a.id);
    ASSERT_TRUE(RunUntil(loop, [&] { return user.Ended(); }));
    EXPECT_EQ(user.Received(), row.lastText);
  }
}

TEST_F(FrontTest, DisconnectForAnotherConnectionIsIgnored) {
  StartFront();
  LinkUp();
  LoopPeer user(loop);
  const auto a = Connect(user);
  node.Send({"8", a.stream, "Disconnect", "1" + a.id});
  Say(user, a, "still here\r\n");
  EXPECT_FALSE(user.Ended());
}

TEST_F(FrontTest, BroadcastPairReachesTheTargetsWithTheirIds) {
  StartFront();
  LinkUp();
  LoopPeer u1(loop), u2(loop), u3(loop);
  const auto a1 = Connect(u1);
  const auto a2 = Connect(u2);
  const auto a3 = Connect(u3);
  const std::string targets = a1.stream + "\x05" + a1.id + "\x05" + a2.stream + "\x05" + "1" +
                              a2.id + "\x05" + a3.stream + "\x05" + a3.id + "\x05";
  node.Send({"-1", "1", "PC92^QZ1TST^1^K^\r\n", "1"});
  node.Send({"-2", "1", targets, "1"});
  for (const auto* a : {&a1, &a2, &a3}) node.Send({"0", a->stream, "sync\r\n", a->id});
  ASSERT_TRUE(RunUntil(loop, [&] { return u1.Got("sync") && u2.Got("sync") && u3.Got("sync"); }));
  EXPECT_EQ(u1.Received(), "PC92^QZ1TST^1^K^\r\nsync\r\n");
  EXPECT_EQ(u2.Received(), "sync\r\n");  // the id named an older connection
  EXPECT_EQ(u3.Received(), "PC92^QZ1TST^1^K^\r\nsync\r\n");
}

// Output to many users at once is written by several threads: every user still gets
// every line, whole and in order, with a user's own text between broadcasts where the
// node put it.
TEST_F(FrontTest, ManyUsersGetEveryBroadcastWholeAndInOrder) {
  Config cfg = BaseConfig();
  cfg.sendThreads = 3;
  StartFront(cfg);
  LinkUp();
  constexpr int kUsers = 150;  // well past the count from which the threads take part
  static_assert(kUsers > static_cast<int>(qz::front::WriteBatch::kSpreadFrom));
  std::vector<std::unique_ptr<LoopPeer>> users;
  std::vector<Announced> announced;
  std::string targets;
  for (int i = 0; i < kUsers; ++i) {
    users.push_back(std::make_unique<LoopPeer>(loop));
    announced.push_back(Connect(*users.back()));
    targets += announced.back().stream + "\x05" + announced.back().id + "\x05";
  }
  const auto line = [](int i) { return "DX de line " + std::to_string(i) + std::string(i % 90, '.') + "\r\n"; };
  const auto own = [](const Announced& a) { return "own " + a.stream + "\r\n"; };
  const auto allHave = [&](const std::vector<std::string>& want) {
    for (int u = 0; u < kUsers; ++u) {
      if (users[u]->Received().size() < want[u].size()) return false;
    }
    return true;
  };
  // Three rounds, each taken by the front end in a pass of its own.
  std::vector<std::string> want(kUsers);
  for (int i = 0; i < 300; ++i) {
    node.Send({"-1", "1", line(i), "1"});
    node.Send({"-2", "1", targets, "1"});
    for (auto& w : want) w += line(i);
    if (i % 100 != 99) continue;
    for (int u = 0; u < kUsers; ++u) {
      node.Send({"0", announced[u].stream, own(announced[u]), announced[u].id});
      want[u] += own(announced[u]);
    }
    ASSERT_TRUE(RunUntil(loop, [&] { return allHave(want); }, 30s)) << "round " << i / 100;
  }
  for (int u = 0; u < kUsers; ++u) EXPECT_EQ(users[u]->Received(), want[u]) << "user " << u;
}

TEST_F(FrontTest, LogInTimesOut) {
  Config cfg = BaseConfig();
  cfg.loginTimeoutSeconds = 60;
  StartFront(cfg);
  LinkUp();
  LoopPeer idle(loop), user(loop);
  const auto a = Connect(idle);
  const auto b = Connect(user);
  LogIn(user, b, "AB1CD");
  loop.advance(59s);
  Say(idle, a, "still waiting\r\n");
  loop.advance(2s);
  EXPECT_EQ(node.Next(), "AA05^" + a.stream);
  EXPECT_EQ(node.Next(), "AA17^^" + a.stream + "^" + a.id);
  ASSERT_TRUE(RunUntil(loop, [&] { return idle.Ended(); }));
  EXPECT_TRUE(idle.Got("Log-in timed out."));
  EXPECT_FALSE(user.Ended());  // a user the node named never times out
}

TEST_F(FrontTest, WaitingForTheNodeHasAnEndToo) {
  Config cfg = BaseConfig();
  cfg.loginTimeoutSeconds = 30;
  StartFront(cfg);
  LoopPeer user(loop);
  user.Connect(TelnetPort());
  ASSERT_TRUE(RunUntil(loop, [&] { return user.Got("not available"); }));
  loop.advance(31s);
  ASSERT_TRUE(RunUntil(loop, [&] { return user.Ended(); }));
  EXPECT_TRUE(user.Got("still not available"));
  EXPECT_TRUE(RunUntil(loop, [&] { return front->StreamsInUse() == 0; }));
}

// The node goes away and comes back: identified connections are re-announced with
// "AA38", one still logging in is announced afresh, each in stream order.
TEST_F(FrontTest, NodeComesBack) {
  StartFront();
  LinkUp();
  LoopPeer plain(loop), enhanced(loop), logging(loop), peer(loop), hrd(loop), keepAlive(loop);
  const auto a = Connect(plain);
  const auto b = Connect(enhanced, 2);
  const auto c = Connect(logging);
  const auto d = Connect(peer);
  const auto e = Connect(hrd);
  const auto f = Connect(keepAlive);
  LogIn(plain, a, "AB1CD");
  LogIn(enhanced, b, "AB2CD-1");
  node.Send({"17", b.stream, "QZU"});
  node.Send({"5", d.stream, "GB7XX"});
  Say(peer, d, "PC18^x\r\n");
  LogIn(hrd, e, "AB3CD");
  node.Send({"16", e.stream, "HRD"});
  Say(hrd, e, "sync\r\n");
  LogIn(keepAlive, f, "AB4CD");
  // "6" switches the client to enhanced spots; it is neither text nor a close.
  node.Send({"6", f.stream, "Send Enhanced DX Spots", ""});
  Say(keepAlive, f, "Send Enhanced DX Spots QZC >\r\n");
  EXPECT_FALSE(keepAlive.Ended());
  EXPECT_EQ(keepAlive.Count("Send Enhanced DX Spots"), 1);

  node.Close();
  ASSERT_TRUE(RunUntil(loop, [&] { return !front->LinkUp(); }));
  ASSERT_TRUE(RunUntil(loop, [&] {
    return plain.Got("not available") && enhanced.Got("not available") && logging.Got("not available");
  }));
  plain.Write("sh/dx\r\n");  // while the node is away: answered by us, not passed on
  ASSERT_TRUE(RunUntil(loop, [&] { return plain.Count("not available") == 2; }));

  FakeNode again(loop);
  ASSERT_TRUE(again.Handshake(front->LinkPort()));
  EXPECT_EQ(again.Next(), "AA01^1^100");
  const std::string t = "^14-Dec-2026 0440Z^";
  EXPECT_EQ(again.Next(), "AA38^AB1CD^" + a.stream + "^2^127.0.0.1^yellow" + t + "1^" + a.id);
  EXPECT_EQ(again.Next(), "AA38^AB2CD-1^" + b.stream + "^2^127.0.0.1^green" + t + "2^" + b.id);
  EXPECT_EQ(SplitCaret(again.Next())[0], "AA06");
  EXPECT_EQ(SplitCaret(again.Next())[1], "Connect Request");
  EXPECT_EQ(again.Next(), "AA04^" + c.stream + "^14-Dec-2026 0440Z");
  EXPECT_EQ(again.Next(), "AA38^GB7XX^" + d.stream + "^2^127.0.0.1^cyan" + t + "1^" + d.id);
  EXPECT_EQ(again.Next(), "AA38^AB3CD^" + e.stream + "^2^127.0.0.1^magenta" + t + "1^" + e.id);
  EXPECT_EQ(again.Next(), "AA38^AB4CD^" + f.stream + "^2^127.0.0.1^green" + t + "1^" + f.id);
  EXPECT_FALSE(peer.Got("not available"));  // a node link is not spoken to
  plain.Write("sh/wwv\r\n");
  EXPECT_EQ(again.Next(), "AA00^" + a.stream + "^sh/wwv\r\n");
}

// What a linked node sends while the node is away waits for it, up to a bound: the node
// gets the lines once it knows every connection again (the user on the later stream is
// among those it passes them to); the lines beyond the bound are dropped, and the log says
// how many.
TEST_F(FrontTest, ALinkedNodesLinesWaitForTheNodeWithinABound) {
  Config cfg = BaseConfig();
  cfg.keptForNodeBytes = 150;
  StartFront(cfg);
  LinkUp();
  LoopPeer peer(loop), user(loop);
  const auto a = Connect(peer);
  const auto b = Connect(user);
  node.Send({"5", a.stream, "GB7ZZ"});
  Say(peer, a, "GB7ZZ\r\n");
  LogIn(user, b, "AB1CD");
  node.Close();
  ASSERT_TRUE(RunUntil(loop, [&] { return !front->LinkUp() && user.Got("not available"); }));

  const std::string spot1 = "PC61^14025.0^K1ABQ^14-Dec-2026^0440Z^cw^G0USR^GB7ZZ^192.0.2.7^H29^~\r\n";
  const std::string spot2 = "PC61^7025.0^K2ABQ^14-Dec-2026^0441Z^cw^G0USR^GB7ZZ^192.0.2.7^H29^~\r\n";
  const std::string ping = "PC51^QZ1TST^GB7ZZ^1^\r\n";
  peer.Write(spot1 + spot2 + ping);
  ASSERT_TRUE(RunUntil(loop, [&] { return log.Has("further lines are dropped"); }));
  peer.Write(ping);  // after a gap: dropped too, though it would fit
  user.Write("sh/dx\r\n");  // a user is answered here, as before
  ASSERT_TRUE(RunUntil(loop, [&] { return user.Count("not available") == 2; }));

  FakeNode again(loop);
  ASSERT_TRUE(again.Handshake(front->LinkPort()));
  EXPECT_EQ(again.Next(), "AA01^1^100");
  EXPECT_EQ(SplitCaret(again.Next())[0], "AA38");
  EXPECT_EQ(SplitCaret(again.Next())[1], "AB1CD");
  EXPECT_EQ(again.Next(), "AA39^" + a.stream + "^" + UnixSeconds());
  EXPECT_EQ(again.Next(), "AA00^" + a.stream + "^" + spot1 + spot2);
  EXPECT_TRUE(log.Has("stream " + a.stream + " GB7ZZ: 2 lines that came while the node was away were dropped"));
  // Once passed on, the link's lines go straight to the node again.
  peer.Write(ping);
  EXPECT_EQ(again.Next(), "AA00^" + a.stream + "^" + ping);
}

// A node link keeps up to 256 KiB while the node is away, more than one record to the node
// takes: every kept line reaches the node all the same, in records within its bound, after
// the reports of every connection.
TEST_F(FrontTest, KeptLinesPastOneRecordReachTheNodeWhole) {
  StartFront();  // the bound as shipped
  LinkUp();
  LoopPeer some(loop), most(loop), user(loop);
  const auto a = Connect(some);
  const auto b = Connect(most);
  const auto c = Connect(user);
  node.Send({"5", a.stream, "GB7AA"});
  node.Send({"5", b.stream, "GB7BB"});
  LogIn(user, c, "AB1CD");
  node.Close();
  ASSERT_TRUE(RunUntil(loop, [&] { return !front->LinkUp() && user.Got("not available"); }));

  // Announcements of 160 bytes each, numbered.
  const auto announcements = [](const std::string& from, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      const std::string head = "PC12^G9PEE^*^kept line " + std::to_string(i) + " ";
      const std::string tail = "^ ^" + from + "^0^H20^~\r\n";
      text += head + std::string(160 - head.size() - tail.size(), 'x') + tail;
    }
    return text;
  };
  const std::string sentA = announcements("GB7AA", 1200);  // 192,000 bytes
  const std::string sentB = announcements("GB7BB", 1638);  // 262,080 bytes: as much as is kept
  some.Write(sentA);
  most.Write(sentB);
  ASSERT_TRUE(RunUntil(loop, [&] {
    return front->KeptForNode(a.stream) == sentA.size() && front->KeptForNode(b.stream) == sentB.size();
  }));

  FakeNode again(loop);
  ASSERT_TRUE(again.Handshake(front->LinkPort()));
  EXPECT_EQ(again.Next(), "AA01^1^100");
  for (const Announced* known : {&a, &b, &c}) EXPECT_EQ(SplitCaret(again.Next())[2], known->stream);
  std::map<std::string, std::string> joined;  // by stream
  std::size_t longest = 0;
  while (joined[a.stream].size() < sentA.size() || joined[b.stream].size() < sentB.size()) {
    // Each record of kept lines follows the time they came.
    const std::string arrived = again.Next();
    ASSERT_TRUE(arrived.starts_with("AA39^")) << arrived.substr(0, 40);
    const std::string r = again.Next();
    ASSERT_TRUE(r.starts_with("AA00^")) << r.substr(0, 40);
    EXPECT_EQ(arrived, "AA39^" + SplitCaret(r)[1] + "^" + UnixSeconds());
    const std::size_t sep = r.find('^', 5);
    joined[r.substr(5, sep - 5)] += r.substr(sep + 1);
    longest = std::max(longest, r.size());
  }
  EXPECT_LE(longest, qz::front::kMaxRecordLength);
  EXPECT_TRUE(joined[a.stream] == sentA);
  EXPECT_TRUE(joined[b.stream] == sentB);
  EXPECT_FALSE(log.Has("dropped")) << ::testing::PrintToString(log.lines);
}

// Each kept line goes to the node with the second it came, so that the node counts it in
// its own minute (a spot against the limits of a minute): the lines of one second share
// one time, and a line after the node is back goes without.
TEST_F(FrontTest, KeptLinesGoWithTheSecondTheyCame) {
  LoopPeer peer(loop);
  const auto a = NodeLinkWhenTheNodeGoes(peer);

  const auto spot = [](int n) {
    return "PC61^14025.0^K" + std::to_string(n) + "ABQ^14-Dec-2026^0440Z^cw^G0USR^GB7ZZ^192.0.2.7^H29^~\r\n";
  };
  std::vector<std::pair<std::string, std::string>> sent;  // time, lines
  std::size_t kept = 0;
  for (const auto& [wait, lines] : std::vector<std::pair<std::chrono::milliseconds, std::string>>{
           {0ms, spot(1) + spot(2)}, {400ms, spot(3)}, {30s, spot(4)}, {45s, spot(5) + spot(6)}}) {
    loop.advance(wait);
    peer.Write(lines);
    kept += lines.size();
    ASSERT_TRUE(RunUntil(loop, [&] { return front->KeptForNode(a.stream) == kept; }));
    if (!sent.empty() && sent.back().first == UnixSeconds()) {
      sent.back().second += lines;
    } else {
      sent.emplace_back(UnixSeconds(), lines);
    }
  }
  ASSERT_EQ(sent.size(), 3u);

  FakeNode again(loop);
  ASSERT_TRUE(again.Handshake(front->LinkPort()));
  EXPECT_EQ(again.Next(), "AA01^1^100");
  EXPECT_EQ(SplitCaret(again.Next())[0], "AA38");
  for (const auto& [at, lines] : sent) {
    EXPECT_EQ(again.Next(), "AA39^" + a.stream + "^" + at);
    EXPECT_EQ(again.Next(), "AA00^" + a.stream + "^" + lines);
  }
  peer.Write(spot(7));
  EXPECT_EQ(again.Next(), "AA00^" + a.stream + "^" + spot(7));
}

// What a link kept goes with it when it closes before the node is back, and the log says so.
TEST_F(FrontTest, KeptLinesOfALinkThatClosesAreLoggedAsDropped) {
  LoopPeer peer(loop);
  const auto a = NodeLinkWhenTheNodeGoes(peer);
  const std::string ping = "PC51^QZ1TST^GB7ZZ^1^\r\n";
  peer.Write(ping);
  ASSERT_TRUE(RunUntil(loop, [&] { return front->KeptForNode(a.stream) == ping.size(); }));
  peer.Close();
  ASSERT_TRUE(RunUntil(loop, [&] { return front->StreamsInUse() == 0; }));
  EXPECT_TRUE(log.Has("stream " + a.stream + " GB7ZZ closed: " + std::to_string(ping.size()) +
                      " bytes kept for the node and 0 lines after them never reach it"))
      << ::testing::PrintToString(log.lines);
}

// The node hears of no close while it is away, only later of the connections still held:
// the log says at once that a held link closed. A user's connection, or a link that closes
// while the node is there, is not such news.
TEST_F(FrontTest, AHeldLinkThatClosesWhileTheNodeIsAwayIsLogged) {
  struct Case {
    const char* name;
    bool link;
    bool nodeAway;
    bool logged;
  };
  for (const Case& c : {Case{"ALinkWhileTheNodeIsAway", true, true, true},
                        Case{"ALinkWhileTheNodeIsThere", true, false, false},
                        Case{"AUserWhileTheNodeIsAway", false, true, false}}) {
    SCOPED_TRACE(c.name);
    TempDir caseHome;
    FakeNode caseNode(loop);
    RecordingLog caseLog;
    Config cfg = BaseConfig();
    cfg.home = caseHome.path();
    Front caseFront(loop, cfg, caseLog);
    std::string error;
    ASSERT_TRUE(caseFront.Start(error)) << error;
    ASSERT_TRUE(caseNode.Handshake(caseFront.LinkPort()));
    caseNode.Next();
    LoopPeer peer(loop);
    peer.Connect(caseFront.TelnetPorts()[0]);
    const auto reset = SplitCaret(caseNode.NextStartingWith("AA06^"));
    const std::string stream = reset[2];
    caseNode.Send({c.link ? "5" : "4", stream, "GB7ZZ"});
    caseNode.Send({"0", stream, "hello\r\n", reset[6]});
    ASSERT_TRUE(RunUntil(loop, [&] { return peer.Got("hello\r\n"); }));
    if (c.nodeAway) {
      caseNode.Close();
      ASSERT_TRUE(RunUntil(loop, [&] { return !caseFront.LinkUp(); }));
    }
    peer.Close();
    ASSERT_TRUE(RunUntil(loop, [&] { return caseFront.StreamsInUse() == 0; }));
    EXPECT_EQ(caseLog.Has("NodeAway stream " + stream + " GB7ZZ 127.0.0.1 closed while the node was away"), c.logged)
        << ::testing::PrintToString(caseLog.lines);
  }
}

TEST_F(FrontTest, ANewNodeConnectionReplacesTheOld) {
  StartFront();
  LinkUp();
  LoopPeer user(loop);
  const auto a = Connect(user);
  FakeNode second(loop);
  ASSERT_TRUE(second.Handshake(front->LinkPort()));
  ASSERT_TRUE(RunUntil(loop, [&] { return node.Ended(); }));
  EXPECT_EQ(second.Next(), "AA01^1^100");
  EXPECT_EQ(SplitCaret(second.Next())[2], a.stream);  // announced afresh
}

TEST_F(FrontTest, AWrongQrvAnswerDropsTheLink) {
  StartFront();
  node.Connect(front->LinkPort());
  ASSERT_TRUE(RunUntil(loop, [&] { return node.Connected(); }));
  node.Write("QZ Cluster");
  ASSERT_TRUE(node.Next().starts_with("QRV "));
  node.Write("1234");
  ASSERT_TRUE(RunUntil(loop, [&] { return node.Ended(); }));
  EXPECT_EQ(node.Records().size(), 1u);  // no "AA18"
  EXPECT_TRUE(log.Has("\"1234\""));
  EXPECT_FALSE(front->LinkUp());
}

TEST_F(FrontTest, AHandshakeThatStallsIsDropped) {
  StartFront();
  node.Connect(front->LinkPort());
  ASSERT_TRUE(RunUntil(loop, [&] { return log.Has("node connected from"); }));
  loop.advance(std::chrono::milliseconds(qz::front::NodeLink::kHandshakeMs + 10));
  ASSERT_TRUE(RunUntil(loop, [&] { return node.Ended(); }));
  // The port still takes the node when it tries again.
  FakeNode again(loop);
  EXPECT_TRUE(again.Handshake(front->LinkPort()));
}

TEST_F(FrontTest, TheRangeGrowsBeforeAStreamBeyondIt) {
  Config cfg = BaseConfig();
  cfg.streamsAtStart = 2;
  StartFront(cfg);
  ASSERT_TRUE(node.Handshake(front->LinkPort()));
  EXPECT_EQ(node.Next(), "AA01^1^2");
  LoopPeer u1(loop), u2(loop), u3(loop);
  EXPECT_EQ(Connect(u1).stream, "1");
  EXPECT_EQ(Connect(u2).stream, "2");
  u3.Connect(TelnetPort());
  EXPECT_EQ(node.Next(), "AA02^1^4");
  EXPECT_EQ(SplitCaret(node.Next())[2], "3");
}

TEST_F(FrontTest, AFullNodeTurnsConnectionsAway) {
  Config cfg = BaseConfig();
  cfg.streamsAtStart = 2;
  cfg.maxStreams = 2;
  StartFront(cfg);
  LinkUp();
  LoopPeer u1(loop), u2(loop), u3(loop);
  const auto a = Connect(u1);
  Connect(u2);
  u3.Connect(TelnetPort());
  ASSERT_TRUE(RunUntil(loop, [&] { return u3.Ended(); }));
  EXPECT_EQ(u3.Received(), qz::front::kFullText);
  u1.Close();
  EXPECT_EQ(node.Next(), "AA17^^" + a.stream + "^" + a.id);  // nothing about u3 before it
  LoopPeer u4(loop);
  EXPECT_EQ(Connect(u4).stream, a.stream);
}

// A peer that stops reading while the node keeps writing is dropped once its output
// piles up; a peer that vanishes mid-write is dropped at once; the rest go on.
TEST_F(FrontTest, ClientsThatStopReadingOrVanishAreDropped) {
  Config cfg = BaseConfig();
  cfg.maxOutputBytes = 200 * 1024;
  StartFront(cfg);
  LinkUp();
  LoopPeer stuck(loop), gone(loop), fine(loop);
  stuck.Connect(TelnetPort(), /*read=*/false);
  const auto s = SplitCaret(node.NextStartingWith("AA06^"));
  const auto g = Connect(gone);
  const auto f = Connect(fine);
  const std::string chunk(16 * 1024, 'x');
  for (int i = 0; i < 1000; ++i) node.Send({"0", s[2], chunk, s[6]});  // 16 MB
  for (int i = 0; i < 50; ++i) node.Send({"0", g.stream, chunk, g.id});
  gone.Abort();
  bool stuckClosed = false, goneClosed = false;
  ASSERT_TRUE(RunUntil(loop, [&] {
    for (const auto& r : node.Records()) {
      stuckClosed |= r == "AA17^^" + s[2] + "^" + s[6];
      goneClosed |= r == "AA17^^" + g.stream + "^" + g.id;
    }
    return stuckClosed && goneClosed;
  }, 30s));
  EXPECT_TRUE(log.Has("output overflow"));
  Say(fine, f, "still served\r\n");
  EXPECT_TRUE(RunUntil(loop, [&] { return front->StreamsInUse() == 1; }));
}

// The node's broadcast pairs reach a user who never reads as they reach everyone: his
// output stops at the cap and he is dropped with a log line, while the reader beside him
// keeps receiving every line.
TEST_F(FrontTest, AUserWhoNeverReadsIsDroppedAtTheCapOfABroadcast) {
  Config cfg = BaseConfig();
  cfg.maxOutputBytes = 128 * 1024;
  StartFront(cfg);
  LinkUp();
  LoopPeer stuck(loop), fine(loop);
  stuck.Connect(TelnetPort(), /*read=*/false);
  const auto s = SplitCaret(node.NextStartingWith("AA06^"));
  const auto f = Connect(fine);
  const std::string targets = s[2] + "\x05" + s[6] + "\x05" + f.stream + "\x05" + f.id + "\x05";
  // 16 MB for each: more than the kernel's socket buffers can take for the one who never
  // reads.
  const std::string line = std::string(4000, 'x') + "\r\n";
  constexpr int kLines = 4000;
  for (int i = 0; i < kLines; ++i) {
    node.Send({"-1", "1", line, "1"});
    node.Send({"-2", "1", targets, "1"});
  }
  bool stuckClosed = false;
  ASSERT_TRUE(RunUntil(loop, [&] {
    for (const auto& r : node.Records()) stuckClosed |= r == "AA17^^" + s[2] + "^" + s[6];
    return stuckClosed && fine.Received().size() >= kLines * line.size();
  }, 30s)) << stuckClosed << " " << fine.Received().size();
  EXPECT_EQ(fine.Count(line), kLines);
  EXPECT_TRUE(log.Has("output overflow"));
  EXPECT_FALSE(fine.Ended());
  EXPECT_EQ(front->StreamsInUse(), 1);
}

// A node that stops reading the link: the records wait in front of it up to the bound,
// then the connections are no longer read, so that their input waits in their TCP
// windows; when the node reads again every line reaches it, whole and in order.
TEST_F(FrontTest, ANodeThatStopsReadingHoldsTheConnectionsBack) {
  LoopPeer user(loop);
  const auto a = LoggedInWhileTheNodeStopsReading(user);
  // 24 MB: past the bound and whatever the kernel's buffers take on the way.
  constexpr int kWrites = 3000;
  std::string expected;
  for (int i = 0; i < kWrites; ++i) {
    std::string lines;
    for (int k = 0; k < 8; ++k) lines += std::to_string(i * 8 + k) + std::string(1000, 'x') + "\r\n";
    expected += lines;
    user.Write(std::move(lines));
  }
  ASSERT_TRUE(RunUntil(loop, [&] { return front->HeldReaders() == 1; }, 30s));
  const std::size_t waiting = front->LinkUnsent();
  EXPECT_GE(waiting, qz::front::NodeLink::kFullBytes);
  // Past it by the records of the one read in hand at most.
  EXPECT_LE(waiting, qz::front::NodeLink::kFullBytes + 8 * 1024);
  // It stays there (the kernel's buffers towards the node may still take a little, and
  // as much more is read then), and the user's own socket fills.
  for (int turn = 0; turn < 100; ++turn) {
    loop.runOneFor(std::chrono::milliseconds(1));
    loop.poll();
    ASSERT_LE(front->LinkUnsent(), qz::front::NodeLink::kFullBytes + 8 * 1024);
  }
  EXPECT_EQ(front->HeldReaders(), 1u);
  EXPECT_GT(user.Unwritten(), 0u);

  node.ResumeReading();
  std::string got;
  ASSERT_TRUE(RunUntil(loop, [&] {
    while (node.Records().size() > node.Taken()) {
      const auto f = SplitCaret(node.Next());
      if (f[0] == "AA00" && f[1] == a.stream) got += f[2];
    }
    return got.size() >= expected.size();
  }, 60s)) << got.size() << " of " << expected.size();
  EXPECT_EQ(front->HeldReaders(), 0u);
  EXPECT_TRUE(got == expected) << got.size() << " of " << expected.size();
  EXPECT_FALSE(user.Ended());
  EXPECT_FALSE(log.Has("dropped"));
}

// A node link's burst while the node leaves the link unread: little of it waits for the
// node, the rest in the peer's TCP window, so that a user's line sent meanwhile reaches
// the node behind little of the burst once the node reads again; the burst follows whole.
TEST_F(FrontTest, APeersBurstWaitsInThePeersWindowNotAheadOfAUsersLine) {
  StartFront();
  node.ReceiveBuffer(32 * 1024);  // as the node keeps its own
  LinkUp();
  LoopPeer peer(loop), user(loop);
  const auto p = Connect(peer);
  node.Send({"5", p.stream, "GB7ZZ"});
  const auto u = Connect(user);
  LogIn(user, u, "AB1CD");
  node.PauseReading();
  std::string burst;  // 8 MB
  for (int i = 0; i < 80000; ++i) {
    burst += "PC11^14025.0^K" + std::to_string(100000 + i) + "^14-Dec-2026^0440Z^" + std::string(40, 'x') +
             "^G0AAA^GB7ZZ^H5^~\r\n";
  }
  peer.Write(burst);
  ASSERT_TRUE(RunUntil(loop, [&] { return front->HeldReaders() == 1; }, 30s));
  // The records of the read in hand at most past the bound.
  EXPECT_LE(front->LinkUnsent(), qz::front::NodeLink::kLinksFullBytes + 8 * 1024);
  const std::size_t unsent = front->LinkUnsent();
  user.Write("sh/dx\r\n");
  ASSERT_TRUE(RunUntil(loop, [&] { return front->LinkUnsent() > unsent; }));

  node.ResumeReading();
  const std::string peerRecord = "AA00^" + p.stream + "^";
  std::string got;
  std::size_t gotAtLine = 0;  // of the burst, when the user's line came
  bool userSeen = false;
  ASSERT_TRUE(RunUntil(loop, [&] {
    while (node.Records().size() > node.Taken()) {
      const std::string r = node.Next();
      if (r.starts_with(peerRecord)) got += r.substr(peerRecord.size());
      if (!userSeen && r == "AA00^" + u.stream + "^sh/dx\r\n") {
        userSeen = true;
        gotAtLine = got.size();
      }
    }
    return got.size() >= burst.size();
  }, 60s)) << got.size() << " of " << burst.size();
  EXPECT_TRUE(userSeen);
  // Ahead of it besides: what the link's socket held at its two ends.
  EXPECT_LE(gotAtLine, 256 * 1024u);
  EXPECT_TRUE(got == burst) << got.size() << " of " << burst.size();
  EXPECT_FALSE(peer.Ended());
}

// The node goes while records wait for it: they go with the link, and the log says so.
TEST_F(FrontTest, RecordsTheNodeNeverTookAreLoggedWhenItGoes) {
  LoopPeer user(loop);
  const auto a = LoggedInWhileTheNodeStopsReading(user);
  // As much as it takes to fill the kernel's buffers towards the node and the bound here.
  const std::string lines = [] {
    std::string text;
    for (int k = 0; k < 64; ++k) text += std::string(1000, 'x') + "\r\n";
    return text;
  }();
  ASSERT_TRUE(RunUntil(loop, [&] {
    if (user.Unwritten() < lines.size()) user.Write(lines);
    return front->HeldReaders() == 1;
  }, 60s));
  node.Close();
  ASSERT_TRUE(RunUntil(loop, [&] { return !front->LinkUp(); }));
  EXPECT_TRUE(log.Has("bytes of records for the node are dropped")) << ::testing::PrintToString(log.lines);
}

// Lines that come within the hold time of the last pass wait for it and share one send().
TEST_F(FrontTest, LinesCloseTogetherShareOneWrite) {
  Config cfg = BaseConfig();
  cfg.writeHoldMs = 5;
  StartFront(cfg);
  LinkUp();
  LoopPeer user(loop);
  const auto a = Connect(user);
  LogIn(user, a, "AB1CD");  // a pass of its own, at once
  const unsigned long sends = front->Batch().Sends();

  const std::string first = "DX de K1ABC: 14025.0 one\r\n", second = "DX de K1ABC: 14026.0 two\r\n";
  node.Send({"0", a.stream, first, a.id});
  ASSERT_TRUE(RunUntil(loop, [&] { return front->UnsentOutput(a.stream) == first.size(); }));
  node.Send({"0", a.stream, second, a.id});
  ASSERT_TRUE(RunUntil(loop, [&] { return front->UnsentOutput(a.stream) == first.size() + second.size(); }));
  EXPECT_EQ(front->Batch().Sends(), sends);

  loop.advance(5ms);
  ASSERT_TRUE(RunUntil(loop, [&] { return user.Got(second); }));
  EXPECT_EQ(front->Batch().Sends(), sends + 1);
  EXPECT_TRUE(user.Received().ends_with(first + second));

  // After a quiet spell a line goes at the end of its turn.
  loop.advance(100ms);
  node.Send({"0", a.stream, "alone\r\n", a.id});
  ASSERT_TRUE(RunUntil(loop, [&] { return user.Got("alone\r\n"); }));
  EXPECT_EQ(front->Batch().Sends(), sends + 2);
}

// A reader whose socket fills is written again when it drains, by a pass of the batch (so
// off the loop thread when there are many) rather than by a write of its own; his output
// arrives whole and in order.
TEST_F(FrontTest, ASlowReadersRestGoesInALaterPass) {
  Config cfg = BaseConfig();
  cfg.maxOutputBytes = 64 * 1024 * 1024;
  StartFront(cfg);
  LinkUp();
  LoopPeer user(loop);
  const auto a = Connect(user);
  LogIn(user, a, "AB1CD");
  user.PauseReading();
  // 16 MB: more than the kernel's buffers take while he does not read.
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    std::string chunk = std::to_string(i) + std::string(16 * 1024, 'x') + "\r\n";
    node.Send({"0", a.stream, chunk, a.id});
    expected += chunk;
  }
  ASSERT_TRUE(RunUntil(loop, [&] { return front->UnsentOutput(a.stream) > 0 && node.Unwritten() == 0; }, 30s));
  // Whatever pass was due has been made.
  loop.advance(100ms);
  for (int turn = 0; turn < 20; ++turn) loop.runOneFor(std::chrono::milliseconds(1));
  const unsigned long sends = front->Batch().Sends();

  user.ResumeReading();
  ASSERT_TRUE(RunUntil(loop, [&] { return user.Received().size() >= expected.size(); }, 60s))
      << user.Received().size() << " of " << expected.size();
  EXPECT_TRUE(user.Received().ends_with(expected));
  EXPECT_GT(front->Batch().Sends(), sends);
  EXPECT_EQ(front->UnsentOutput(a.stream), 0u);
}

// A link the node asks for: we dial, log in with the node's call when the peer asks,
// and keep the node's log-in banner and its echo of the call line away from the peer.
TEST_F(FrontTest, DialsANodeAndLogsIn) {
  StartFront();
  LinkUp();
  boost::asio::ip::tcp::acceptor acceptor(
      loop.io(), boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  LoopPeer remote(loop);
  bool accepted = false;
  acceptor.async_accept([&](const boost::system::error_code& ec, boost::asio::ip::tcp::socket s) {
    ASSERT_FALSE(ec);
    remote.Adopt(std::move(s));
    accepted = true;
  });
  const std::string port = std::to_string(acceptor.local_endpoint().port());
  node.Send({"9", "GB7XX", "127.0.0.1", port + "\r\n"});
  ASSERT_TRUE(RunUntil(loop, [&] { return accepted; }));

  const auto reset = SplitCaret(node.NextStartingWith("AA06^"));
  const std::string s = reset[2], id = reset[6];
  EXPECT_EQ(reset[5], "0");  // no telnet port: we dialled
  const auto request = SplitCaret(node.Next());
  EXPECT_EQ(request[1], "Connect Request");
  EXPECT_EQ(request[5], "0");
  node.Next();  // AA04
  EXPECT_EQ(node.Next(), "AA03^" + s + "^GB7XX\r\n");

  for (const char* banner : {"", "Running QZ Cluster software version 3.397", "",
                             "Please enter your call: \r\n", "login: "}) {
    node.Send({"3", s, banner, id});
  }
  node.Send({"5", s, "GB7XX"});
  node.Send({"0", s, "GB7XX\r\n", id});
  node.Send({"0", s, "PC18^QZ Cluster Version: 3397 Build: 0.001^3397^\r\n", id});
  remote.Write("Welcome to GB7XX\r\nlogin: ");
  ASSERT_TRUE(RunUntil(loop, [&] { return remote.Got("PC18"); }));
  EXPECT_EQ(remote.Received(), "QZ1TST\r\nPC18^QZ Cluster Version: 3397 Build: 0.001^3397^\r\n");

  remote.Write("PC19^1^GB7XX^0^5457^H99^\r\n");
  EXPECT_EQ(node.Next(), "AA00^" + s + "^PC19^1^GB7XX^0^5457^H99^\r\n");
  remote.Close();
  EXPECT_EQ(node.Next(), "AA17^GB7XX^" + s + "^" + id);
}

// A peer that asks twice ("Please enter your call: ", then "login: ") may send its second
// prompt after we have answered the first: it is no part of the peer's first sentence.
TEST_F(FrontTest, ADialledPeersSecondPromptDoesNotRunIntoItsFirstSentence) {
  StartFront();
  LinkUp();
  LoopPeer remote(loop);
  const std::string s = DialPeer(remote, "GB7XX").stream;
  ASSERT_TRUE(RunUntil(loop, [&] { return remote.Connected(); }));
  remote.Write("Welcome to GB7XX\r\nPlease enter your call: \r\n");
  ASSERT_TRUE(RunUntil(loop, [&] { return remote.Got("QZ1TST\r\n"); }));
  remote.Write("login: ");
  for (int turn = 0; turn < 20; ++turn) loop.runOneFor(std::chrono::milliseconds(1));
  remote.Write("PC18^QZ Cluster Version: 3397 Build: 0.001^3397^\r\n");
  EXPECT_EQ(node.NextStartingWith("AA00^"), "AA00^" + s + "^PC18^QZ Cluster Version: 3397 Build: 0.001^3397^\r\n");
}

// A peer that never prompts still gets the node's output, after a while and without our
// callsign.
TEST_F(FrontTest, ADialledPeerThatNeverPromptsGetsTheOutputLater) {
  StartFront();
  LinkUp();
  LoopPeer remote(loop);
  const Announced a = DialPeer(remote, "GB7YY");
  node.Send({"0", a.stream, "PC18^held^\r\n", a.id});
  ASSERT_TRUE(RunUntil(loop, [&] { return remote.Connected(); }));
  loop.advance(std::chrono::milliseconds(Front::kPromptWaitMs + 1000));
  ASSERT_TRUE(RunUntil(loop, [&] { return remote.Got("PC18"); }));
  EXPECT_EQ(remote.Received(), "PC18^held^\r\n");
  remote.Write("PC19^late^\r\n");
  EXPECT_EQ(node.NextStartingWith("AA00^"), "AA00^" + a.stream + "^PC19^late^\r\n");
}

// A node that logs in on its own (its call is in the node's table) is a node stream
// after "5": its lines go as data. It speaks no telnet: a sentence holding the bytes of a
// telnet command (Latin-1 text, where 255 is a letter) reaches the node as it is, and so do
// the lines after it.
TEST_F(FrontTest, AnIncomingNodeLinkSendsData) {
  StartFront();
  LinkUp();
  LoopPeer peer(loop);
  const auto a = Connect(peer);
  peer.Write("GB7ZZ\r\n");
  EXPECT_EQ(node.Next(), "AA03^" + a.stream + "^GB7ZZ\r\n");
  node.Send({"5", a.stream, "GB7ZZ"});
  Say(peer, a, "GB7ZZ\r\n");
  peer.Write("PC18^DXSpider Version: 1.57 Build: 300^1^\r\n");
  EXPECT_EQ(node.Next(), "AA00^" + a.stream + "^PC18^DXSpider Version: 1.57 Build: 300^1^\r\n");
  const std::string sentences =
      "PC12^G9PEE^*^a\xff\xfa\x18 open sb 1^ ^GB7ZZ^0^H20^~\r\n"
      "PC12^G9PEE^*^caf\xff" "a latin^ ^GB7ZZ^0^H20^~\r\n"
      "PC51^QZ1TST^GB7ZZ^1^\r\n";
  peer.Write(sentences);
  EXPECT_EQ(node.Next(), "AA00^" + a.stream + "^" + sentences);
  peer.Close();
  EXPECT_EQ(node.Next(), "AA17^GB7ZZ^" + a.stream + "^" + a.id);
}

// A peer that does not take us for a node says so only in text. Our log has it: the text of
// a refusal when the link ends before the peer's first sentence, and the user's prompt a
// peer gives us when it does not list us as a node.
TEST_F(FrontTest, WhatADialledPeerSaysBeforeItSpeaksAsANodeIsLogged) {
  StartFront();
  LinkUp();
  LoopPeer refusing(loop);
  const Announced a = DialPeer(refusing, "GB7XX");
  ASSERT_TRUE(RunUntil(loop, [&] { return refusing.Connected(); }));
  refusing.Write("Welcome to GB7XX\r\nlogin: ");
  ASSERT_TRUE(RunUntil(loop, [&] { return refusing.Got("QZ1TST\r\n"); }));
  refusing.Write(" \r\nQZ1TST is a node call; links are not taken from this address\r\n");
  ASSERT_TRUE(RunUntil(loop, [&] { return node.Got("links are not taken from this address"); }));
  refusing.Close();
  EXPECT_EQ(node.NextStartingWith("AA17^"), "AA17^GB7XX^" + a.stream + "^" + a.id);
  EXPECT_TRUE(log.Has("Dial the link to GB7XX ended before it spoke as a node or feed; it said: "
                      "\"QZ1TST is a node call; links are not taken from this address\""))
      << ::testing::PrintToString(log.lines);

  LoopPeer greeting(loop);
  const Announced b = DialPeer(greeting, "GB7YY");
  ASSERT_TRUE(RunUntil(loop, [&] { return greeting.Connected(); }));
  greeting.Write("login: ");
  ASSERT_TRUE(RunUntil(loop, [&] { return greeting.Got("QZ1TST\r\n"); }));
  const std::string prompt = "QZ1TST de GB7YY 14-Dec-2026 0450Z dxspider >";
  greeting.Write("Hello QZ1TST, this is GB7YY\r\n" + prompt + "\r" + prompt + "\r");
  ASSERT_TRUE(RunUntil(loop, [&] { return node.Count(prompt) == 2; }));
  // Said once it is plain that nothing of a node follows.
  loop.advance(std::chrono::milliseconds(Front::kUserPromptWaitMs - Front::kSweepMs));
  EXPECT_FALSE(log.Has("took our log-in")) << ::testing::PrintToString(log.lines);
  loop.advance(std::chrono::milliseconds(2 * Front::kSweepMs));
  EXPECT_TRUE(log.Has("Dial GB7YY took our log-in for a user's (its prompt \"" + prompt +
                      "\"): it does not list QZ1TST as a node"))
      << ::testing::PrintToString(log.lines);
  greeting.Write("PC18^QZ Cluster Version: 3397 Build: 0.001^3397^\r\n");
  ASSERT_EQ(node.NextStartingWith("AA00^" + b.stream + "^PC18"), "AA00^" + b.stream + "^PC18^QZ Cluster Version: 3397 Build: 0.001^3397^\r\n");
  greeting.Close();
  EXPECT_EQ(node.NextStartingWith("AA17^"), "AA17^GB7YY^" + b.stream + "^" + b.id);
  // A peer that spoke as a node ended the usual way: nothing more to say.
  EXPECT_FALSE(log.Has("GB7YY ended before")) << ::testing::PrintToString(log.lines);
  loop.advance(std::chrono::milliseconds(Front::kUserPromptWaitMs));
  EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                          [](const std::string& l) { return l.find("took our log-in") != std::string::npos; }),
            1);

  // A spot feed prompts as well, and its spots follow: nothing to say about it.
  LoopPeer feed(loop);
  DialPeer(feed, "GB7RLY");
  ASSERT_TRUE(RunUntil(loop, [&] { return feed.Connected(); }));
  feed.Write("login: ");
  ASSERT_TRUE(RunUntil(loop, [&] { return feed.Got("QZ1TST\r\n"); }));
  feed.Write("QZ1TST de GB7RLY 14-Dec-2026 0450Z >\r\nDX de W3LPL-#:  14025.0  K1ABC  CW 20 dB 25 WPM CQ  0450Z\r\n");
  ASSERT_TRUE(RunUntil(loop, [&] { return node.Got("DX de W3LPL"); }));
  loop.advance(std::chrono::milliseconds(Front::kUserPromptWaitMs + Front::kSweepMs));
  feed.Close();
  ASSERT_TRUE(RunUntil(loop, [&] { return node.Got("AA17^GB7RLY^"); }));
  EXPECT_FALSE(log.Has("GB7RLY took our log-in")) << ::testing::PrintToString(log.lines);
  EXPECT_FALSE(log.Has("GB7RLY ended before")) << ::testing::PrintToString(log.lines);
}

TEST_F(FrontTest, ADialThatFailsIsLoggedOnly) {
  StartFront();
  LinkUp();
  boost::asio::ip::tcp::acceptor closed(
      loop.io(), boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  const std::string port = std::to_string(closed.local_endpoint().port());
  closed.close();
  node.Send({"9", "GB7XX", "127.0.0.1", port + "\r\n"});
  ASSERT_TRUE(RunUntil(loop, [&] { return log.Has("GB7XX: cannot connect"); }));
  LoopPeer user(loop);
  EXPECT_EQ(Connect(user).stream, "1");  // no stream was taken for the failed dial
}

// A thousand users at once, half of them gone without a word: the node's view of the
// open streams (announced minus closed) matches the connections still open.
TEST_F(FrontTest, AThousandAtOnceHalfVanish) {
  StartFront();
  LinkUp();
  constexpr int kUsers = 1000;
  std::vector<std::unique_ptr<LoopPeer>> users;
  for (int i = 0; i < kUsers; ++i) {
    users.push_back(std::make_unique<LoopPeer>(loop));
    users.back()->Connect(TelnetPort(1 + i % 2));
  }
  // The node greets each new stream with its number, so each user learns its stream.
  std::map<std::string, std::string> open;  // stream -> id, as the node sees it
  while (open.size() < kUsers) {
    const std::string r = node.Next();
    ASSERT_FALSE(r.empty()) << open.size() << " announced";
    const auto f = SplitCaret(r);
    if (f[0] != "AA06") continue;
    open[f[2]] = f[6];
    node.Send({"3", f[2], "stream " + f[2] + "\r\n", f[6]});
  }
  ASSERT_TRUE(RunUntil(loop, [&] {
    for (const auto& u : users) {
      if (!u->Got("\r\n")) return false;
    }
    return true;
  }, 60s));
  std::map<std::string, bool> keep;  // stream -> still open
  for (int i = 0; i < kUsers; ++i) {
    const std::string& got = users[i]->Received();
    const std::string stream = got.substr(7, got.find("\r\n") - 7);
    keep[stream] = i % 2 == 0;
    if (i % 2 == 1) users[i]->Abort();
  }
  ASSERT_TRUE(RunUntil(loop, [&] {
    for (const auto& r : node.Records()) {
      if (!r.starts_with("AA17^")) continue;
      const auto f = SplitCaret(r);
      if (open.count(f[2]) && open[f[2]] == f[3]) open.erase(f[2]);
    }
    return open.size() == kUsers / 2;
  }, 60s));
  for (const auto& [stream, id] : open) EXPECT_TRUE(keep[stream]) << stream;
  EXPECT_EQ(front->StreamsInUse(), kUsers / 2);
  EXPECT_TRUE(front->LinkUp());
  LoopPeer late(loop);
  late.Connect(TelnetPort());
  EXPECT_EQ(SplitCaret(node.NextStartingWith("AA06^")).size(), 7u);
}

}  // namespace

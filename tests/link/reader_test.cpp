// The link reader: framing across reads, the busy buffer, the handshake and the socket
// events.
#include <algorithm>
#include <string>
#include <vector>

#include "link/link.h"
#include "link_test_support.h"

namespace qz::link::test {
namespace {

using Handed = std::vector<std::pair<std::string, std::string>>;

struct ReaderTest : LinkFixture {
  // A reader that takes what it is fed without a socket: the hello lifts the connection gate.
  void Hello() { link.FrontEndHello = true; }
  // Streams 1 to last, a node link on stream 2 and a user logged in on stream 3.
  void ALinkAndAUser(int last) {
    Hello();
    Streams(last);
    User(2, "GB7AAA", 27);  // a node link
    LoggedIn(3, "K1ABC");
  }
  std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // How many lines of a peer's burst the reader has handed over so far.
  std::size_t BurstHanded() const {
    return static_cast<std::size_t>(
        std::count_if(handed.begin(), handed.end(), [](const auto& h) { return h.first == "ProcessNodeData"; }));
  }
  // From now on `before` is how many lines of the burst were handed over when a user's line
  // last was.
  void CountBurstBeforeUsersLine(std::size_t& before) {
    link.OnLineHandedOver = [this, &before](std::string_view consumer, std::string_view line) {
      handed.emplace_back(std::string(consumer), std::string(line));
      if (consumer == "UsersRequest") before = BurstHanded();
    };
  }
  // Checks that the burst's lines (PeersBurstOfPc11) were handed over in the order sent;
  // how many there were.
  int BurstLinesInOrder() {
    int next = 0;
    for (const auto& [consumer, line] : handed) {
      if (consumer != "ProcessNodeData") continue;
      EXPECT_NE(line.find("^K" + std::to_string(100000 + next) + "^"), std::string::npos) << line;
      ++next;
    }
    return next;
  }
  // The front end writing a burst as its socket takes it, a user's line of stream 3 going
  // in once the socket is full: next after the record in hand, the rest of the burst
  // waiting in the peer's window.
  struct BurstWriter {
    std::string text;
    std::size_t written = 0;
    bool lineSent = false;
  };
  // Writes what the socket takes now; true when the user's line went in.
  bool WriteBurstThenUsersLine(BurstWriter& w) {
    if (w.written >= w.text.size()) return false;
    w.written = PeerWritesFrom(w.text, w.written);
    if (w.lineSent || w.written >= w.text.size()) return false;
    w.text.insert(w.text.find('\x03', w.written) + 1, "AA00^3^sh/dx\r\n\x03");
    w.lineSent = true;
    return true;
  }
};

TEST_F(ReaderTest, HandshakeOverLoopbackAnswersInOrderAndHoldsTheRecordsAfterEachAnswer) {
  Streams(3);
  ConnectLink();
  EXPECT_FALSE(t.node.ui.lblTick[4].Visible);
  EXPECT_EQ(t.node.scheduler.NodeReconnectMinutes, 100);
  EXPECT_EQ(t.node.scheduler.NodePingMinutes, 100);

  PeerSends("QRV qzfront 1.00^/opt/qzfront\x03" "AA18\x03" "AA04^1^09:00\x03");
  ASSERT_TRUE(qz::test::RunUntil(t.loop, [&] { return link.FrontEndVersion == "1.00"; }));
  EXPECT_EQ(link.FrontEndName, "qzfront");
  EXPECT_EQ(link.FrontEndPath, "/opt/qzfront");
  // The front end's folder is shown, never worked in.
  EXPECT_EQ(t.node.settings.WinsockAppPath, "");

  // The answer to "QRV" leaves 250 ms later; nothing behind it is handled meanwhile.
  EXPECT_EQ(Available(), "");
  t.loop.advance(milliseconds(249));
  EXPECT_EQ(Available(), "");
  EXPECT_FALSE(link.FrontEndHello);
  t.loop.advance(milliseconds(1));
  EXPECT_EQ(Received(10), t.node.settings.QrvAnswer + "rxAA18");
  EXPECT_TRUE(link.FrontEndHello);
  EXPECT_TRUE(link.FrontEndHello2);

  // The record after the hello waits out the 200 ms after "rxAA18".
  t.loop.advance(milliseconds(199));
  EXPECT_EQ(Row(1).StartTime, "");
  t.loop.advance(milliseconds(1));
  EXPECT_EQ(Row(1).StartTime, "09:00");

  // A second hello is answered again; the flags stay set.
  PeerSends("AA18\x03");
  EXPECT_EQ(Received(6), "rxAA18");
  EXPECT_TRUE(link.FrontEndHello);
}

// The front end's start time comes with its hello; the welcome, SH/CLUSTER and SH/VERSION
// reckon its uptime from it.
TEST_F(ReaderTest, TheHelloTellsTheFrontEndsStartTime) {
  Streams(1);
  ConnectLink();
  commands::Commands& c = t.node.commands;
  c.RunningTime();  // this minute was reckoned before the start time was known
  EXPECT_EQ(c.FrontEndUptime, "");

  PeerSends("AA18^14-Dec-2026 04:35:00\x03");
  ASSERT_TRUE(qz::test::RunUntil(t.loop, [&] { return link.FrontEndHello; }));
  t.loop.advance(milliseconds(200));  // the wait after the answer
  EXPECT_EQ(Received(6), "rxAA18");
  EXPECT_EQ(c.FrontEndStartTime, "14-Dec-2026 04:35:00");
  // Known now, it counts at once, not from the next minute on.
  c.RunningTime();
  EXPECT_EQ(c.ClusterText(), "Cluster: 0 nodes  0 Locals  0 Total users   Uptime   0 days  0:05\r\n\r\n");

  // A hello without the field (an older front end) leaves the start time alone.
  PeerSends("AA18\x03");
  EXPECT_EQ(Received(6), "rxAA18");
  EXPECT_EQ(c.FrontEndStartTime, "14-Dec-2026 04:35:00");
}

TEST_F(ReaderTest, RecordsAreCutOnChr3WhateverTheReadsLookLike) {
  struct Case {
    std::vector<std::string> reads;
    std::vector<std::string> startTimeAfterEach;  // of stream 3
    std::string leftover;
  };
  const std::vector<Case> cases = {
      {{"AA04^3^a\x03"}, {"a"}, ""},
      {{"AA", "04^3^a\x03"}, {"", "a"}, ""},
      {{"AA04^3", "^a", "\x03"}, {"", "", "a"}, ""},
      {{"AA04^3^a\x03" "AA04^3^b\x03"}, {"b"}, ""},
      {{"AA04^3^a\x03\x03" "AA04^3^b\x03"}, {"b"}, ""},
      {{"AA04^3^a\x03" "ZZ99^3^x\x03" "AA04^3^c\x03"}, {"c"}, ""},
      {{"AA04^3^a\x03" "AA04^3^b"}, {"a"}, "AA04^3^b"},
      {{"AA04^3^a\x03" "AA04^3^b", "\x03"}, {"a", "b"}, ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    LinkHarness fresh;
    fresh.link.FrontEndHello = true;
    fresh.Streams(5);
    for (std::size_t r = 0; r < cases[i].reads.size(); ++r) {
      fresh.Feed(cases[i].reads[r]);
      EXPECT_EQ(fresh.Row(3).StartTime, cases[i].startTimeAfterEach[r]) << "after read " << r;
    }
    EXPECT_EQ(fresh.link.RxLeftover, cases[i].leftover);
    EXPECT_FALSE(fresh.link.ReaderBusy);
  }
}

TEST_F(ReaderTest, TextArrivingWhileBusyIsBufferedAndHandledFirstInArrivalOrder) {
  Hello();
  Streams(5);
  User(3, "K1ABC");
  link.ReaderBusy = true;
  Feed("AA00^3^one\r\n\x03");
  Feed("AA00^3^two\r\n\x03");
  EXPECT_TRUE(handed.empty());
  EXPECT_EQ(link.RxBuff, "AA00^3^one\r\n\x03" "AA00^3^two\r\n\x03");
  EXPECT_TRUE(t.node.scheduler.Timer1[20].Enabled());
  EXPECT_EQ(t.node.ui.lblTick[21].BackColor, ui::ColorRed);
  EXPECT_EQ(Count(ErrorLog(), "WinsockCluster   is busy"), 1u);  // once per busy spell

  link.ReaderBusy = false;
  Feed("AA00^3^three\r\n\x03");
  EXPECT_EQ(handed, (Handed{{"UsersRequest", "one"},
                            {"UsersRequest", "two"},
                            {"UsersRequest", "three"}}));
  EXPECT_EQ(link.RxBuff, "");
  EXPECT_FALSE(link.ReaderBusy);
  EXPECT_FALSE(t.node.ui.lblTick[21].Visible);
}

TEST_F(ReaderTest, ABusyBufferThatWouldOverflowIsClearedAndTheRunningPassGoesOn) {
  Hello();
  link.ReaderBusy = true;
  link.RxBuff.assign(kRxBuffSize - 5, 'x');
  Feed("123456");
  EXPECT_EQ(link.RxBuff, "");
  EXPECT_TRUE(link.ReaderBusy);
  EXPECT_NE(ErrorLog().find("WinsockCluster-DataArrival 1 Where = 2 RxBuff Overflow & cleared"),
            std::string::npos);
}

TEST_F(ReaderTest, ARecordThatNeverEndsIsRefusedOnceAndTheReaderStaysSmall) {
  Hello();
  Streams(5);
  User(3, "K1ABC");
  Feed("AA00^3^");
  const std::string chunk(16 * 1024, 'x');
  std::size_t largest = 0;
  for (int i = 0; i < 640; ++i) {  // 10 MB without an end
    Feed(chunk);
    largest = std::max({largest, link.RxLeftover.size(), link.RxLeftover.capacity()});
  }
  EXPECT_LE(largest, 2 * kMaxRecordLength);
  EXPECT_TRUE(handed.empty());
  // Its end, at last, and what follows it: the link carries on.
  Feed(chunk + "\x03" "AA00^3^kept\r\n\x03");
  EXPECT_EQ(handed, (Handed{{"UsersRequest", "kept"}}));
  const std::string log = ErrorLog();
  EXPECT_EQ(Count(log, "record AA00 over 131072 bytes refused"), 1u) << log;
  EXPECT_EQ(log.find("xxx"), std::string::npos);
}

TEST_F(ReaderTest, AnEndedRecordLongerThanTheFrontEndWritesIsRefused) {
  Hello();
  Streams(5);
  User(3, "K1ABC");
  const std::string longest(kMaxRecordLength - 8, 'a');  // "AA00^3^" and CR LF around it
  Feed("AA00^3^" + std::string(kMaxRecordLength, 'x') + "\r\n\x03"
       "AA00^3^" + longest.substr(0, longest.size() - 1) + "\r\n\x03"
       "AA00^3^kept\r\n\x03");
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0].second.size(), longest.size() - 1) << "the longest record is handled";
  EXPECT_EQ(handed[1], (std::pair<std::string, std::string>{"UsersRequest", "kept"}));
  EXPECT_EQ(Count(ErrorLog(), "over 131072 bytes refused"), 1u);
}

TEST_F(ReaderTest, BeforeTheHelloNothingIsReadUntilTheLinkIsConnected) {
  Streams(5);
  Feed("AA04^3^a\x03");
  EXPECT_EQ(Row(3).StartTime, "");
  EXPECT_TRUE(t.node.scheduler.Timer1[30].Enabled());
  // The text waits; the next pass that may read takes it.
  link.FrontEndHello = true;
  link.WinsockCluster_DataArrival(0);
  EXPECT_EQ(Row(3).StartTime, "a");
}

TEST_F(ReaderTest, ABadRecordCostsOnlyItselfAndItsTextStaysOutOfTheLog) {
  Hello();
  Streams(5);
  User(3, "K1ABC");
  Feed("AA04^99^secret\x03"                          // a stream the table does not hold
       "AA00^3^\x03"                                 // no text
       "AA00^3^DX de K1ABC no colon at all\r\nlost\r\n\x03"  // a spot line without its colon
       "AA00^3^kept\r\n\x03");
  EXPECT_EQ(handed, (Handed{{"UsersRequest", "kept"}}));
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("WinsockCluster-DataArrival Where = 8 Subscript out of range AA04 stream"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("secret"), std::string::npos);
}

TEST_F(ReaderTest, WordsARemoteUserTypesNeverReachTheErrorLogNorRestartTheNode) {
  Hello();
  Streams(5);
  User(3, "K1ABC");
  Feed("AA00^3^out of memory\x03");            // an unfinished line is logged as codes
  Feed("AA00^3^ no buffer space\r\n\x03");    // joined with it, logged as lengths
  Feed("AA00^3^AUTOMATION error\x03");
  std::string log = ErrorLog();
  std::transform(log.begin(), log.end(), log.begin(), [](char c) { return std::toupper(c); });
  EXPECT_EQ(log.find("MEMORY"), std::string::npos) << log;
  EXPECT_EQ(log.find("BUFFER"), std::string::npos);
  EXPECT_EQ(log.find("AUTOMATION"), std::string::npos);
  EXPECT_EQ(t.node.app.RestartRequests, 0);
  EXPECT_EQ(handed, (Handed{{"UsersRequest", "out of memory no buffer space"}}));
}

TEST_F(ReaderTest, TheQrvLineGivesTheFrontEndsIdentity) {
  struct Case {
    std::string line;
    std::string name, version, path;
  };
  const std::vector<Case> cases = {
      {"QRV qzfront 1.00^/opt/qzfront", "qzfront", "1.00", "/opt/qzfront"},
      {"QRV winsock 3.18", "winsock", "2.xx", ""},
      {"QRV winsock", "before", "2.xx", ""},  // at most 12 characters: the name stays
      {"QRV", "before", "before", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LinkHarness fresh;
    fresh.link.FrontEndHello = true;
    fresh.link.FrontEndName = "before";
    fresh.link.FrontEndVersion = "before";
    fresh.link.FrontEndPath = "before";
    fresh.Feed(c.line + "\x03");
    EXPECT_EQ(fresh.link.FrontEndName, c.name);
    EXPECT_EQ(fresh.link.FrontEndVersion, c.version);
    EXPECT_EQ(fresh.link.FrontEndPath, c.path);
  }
}

TEST_F(ReaderTest, CloseShowsTheIndicatorRedOnlyWhenItWasHidden) {
  ui::Label& indicator = t.node.ui.lblTick[4];
  t.node.scheduler.NodeReconnectMinutes = 4;
  t.node.scheduler.NodePingMinutes = 2;
  link.WinsockCluster_Close();
  EXPECT_TRUE(indicator.Visible);
  EXPECT_EQ(indicator.BackColor, ui::ColorRed);
  EXPECT_EQ(t.node.scheduler.NodeReconnectMinutes, 0);
  EXPECT_EQ(t.node.scheduler.NodePingMinutes, 0);
  indicator.BackColor = ui::ColorYellow;
  link.WinsockCluster_Close();
  EXPECT_EQ(indicator.BackColor, ui::ColorYellow);
}

TEST_F(ReaderTest, AnErrorClosesTheLinkAndShowsTheHelpBoxWhateverTheMonitorSelection) {
  link.WinsockCluster_Error(10061, "Connection refused");
  EXPECT_TRUE(t.node.ui.lblTick[4].Visible);
  EXPECT_EQ(t.node.ui.lblTick[4].BackColor, ui::ColorRed);
  EXPECT_TRUE(t.node.ui.lblTick[1].Visible);
  EXPECT_EQ(link.WinsockCluster.State(), platform::TcpClient::sckClosed);
  const std::string frame = "    ***********************************************";
  EXPECT_NE(t.node.ui.Monitor.find("\r\n\r\n\r\n" + frame + "\r\n"
                                   "    *   Close all other instances of qzcluster    *\r\n"
                                   "    *   Then press \"Connect Winsock\"              *\r\n"
                                   "    *   ... if you still have a problem,          *\r\n"
                                   "    *   make sure qzfront is running              *\r\n" +
                                   frame + "\r\n\r\n\r\n"),
            std::string::npos)
      << t.node.ui.Monitor;
  EXPECT_NE(ErrorLog().find("WinsockCluster  Connection refused"), std::string::npos);
}

// A peer's burst of node sentences on stream 2: PC11s of calls numbered from 100000.
std::string PeersBurstOfPc11(int lines) {
  std::string burst;
  for (int i = 0; i < lines; ++i) {
    burst += "AA00^2^PC11^14025.0^K" + std::to_string(100000 + i) + "^14-Dec-2026^0440Z^burst line^G0AAA^GB7AAA^H5^~\r\n\x03";
  }
  return burst;
}

// A peer's burst is taken in slices: the lines of users behind it are served after the first
// slice, ahead of the rest of the burst, whatever records of other connections come with
// them, and every stream's records keep their order.
TEST_F(ReaderTest, AUsersLineBehindAPeersBurstIsServedAfterOneSlice) {
  ALinkAndAUser(5);
  LoggedIn(4, "K2ABC");
  constexpr int kLines = 3000;  // about 100 KB
  const std::string burst = PeersBurstOfPc11(kLines);
  struct Case {
    std::string name;
    std::string after;      // what comes behind the burst
    std::size_t maxBefore;  // the most burst lines handled before the user's line
  };
  const std::size_t slice = kNodeTextPerTurn / (burst.size() / kLines - 1) + 1;  // records end in Chr(3)
  const std::vector<Case> cases = {
      {"a user's line", "AA00^3^sh/dx\r\n\x03", slice},
      // The record of its own stream before it is handled first, as it came.
      {"behind a record of its stream", "AA04^3^09:00\x03" "AA00^3^sh/dx\r\n\x03", slice},
      // Another user's record does not hold it.
      {"beside another user's line", "AA00^4^sh/dx\r\n\x03" "AA00^3^sh/dx\r\n\x03", slice},
      // Nor does another connection that comes and goes.
      {"behind another connection's start and end",
       "AA06^New connection^5^192.0.2.7^7300^1^51\x03"
       "AA03^Connect Request^5^7300^192.0.2.7^1^51\x03"
       "AA04^5^14-Dec-2026 0440Z\x03"
       "AA17^^5^51\x03"
       "AA00^3^sh/dx\r\n\x03",
       slice},
      // Nor one beyond the range, which the front end widens first.
      {"behind a new connection beyond the range",
       "AA02^1^8\x03"
       "AA06^New connection^8^192.0.2.8^7300^1^52\x03"
       "AA03^Connect Request^8^7300^192.0.2.8^1^52\x03"
       "AA04^8^14-Dec-2026 0440Z\x03"
       "AA00^3^sh/dx\r\n\x03",
       slice},
      // A record about every stream waits for the burst, and all behind it wait for it.
      {"behind a record about every stream", "AA02^2^8\x03" "AA00^3^sh/dx\r\n\x03", kLines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handed.clear();
    std::size_t burstBefore = 0;
    std::string startTimeThen = "-";
    link.OnLineHandedOver = [&](std::string_view consumer, std::string_view line) {
      handed.emplace_back(std::string(consumer), std::string(line));
      if (consumer == "UsersRequest" && link.CurrentStream == 3 && startTimeThen == "-") {
        burstBefore = BurstHanded();
        startTimeThen = Row(3).StartTime;
      }
    };
    Row(3).StartTime.clear();
    Feed(burst + c.after);
    ASSERT_TRUE(qz::test::RunUntil(t.loop, [&] { return BurstHanded() == kLines && startTimeThen != "-"; }));
    EXPECT_LE(burstBefore, c.maxBefore);
    if (c.maxBefore == kLines) {
      EXPECT_EQ(burstBefore, kLines);
    }
    if (c.after.starts_with("AA04^3^")) {
      EXPECT_EQ(startTimeThen, "09:00");
    }
    // The burst's own lines in the order sent.
    EXPECT_EQ(BurstLinesInOrder(), kLines);
  }
  EXPECT_EQ(Row(5).StreamState, 0);
  EXPECT_EQ(Row(8).StreamState, 3);
}

// Reads that come in one turn of the loop share its slice: a socket that keeps bringing a
// burst adds no slices ahead of a user's line read in the same turn.
TEST_F(ReaderTest, ReadsInOneTurnShareOneSliceOfAPeersBurst) {
  ALinkAndAUser(3);
  constexpr int kLines = 3000;
  const std::string burst = PeersBurstOfPc11(kLines);
  std::size_t burstBefore = 0;
  CountBurstBeforeUsersLine(burstBefore);
  // Six reads before the loop turns, each cut anywhere, the user's line at the end of the
  // last.
  constexpr std::size_t kReads = 6;
  const std::size_t part = burst.size() / kReads;
  for (std::size_t i = 0; i + 1 < kReads; ++i) Feed(burst.substr(i * part, part));
  Feed(burst.substr((kReads - 1) * part) + "AA00^3^sh/dx\r\n\x03");
  ASSERT_TRUE(qz::test::RunUntil(t.loop, [&] { return BurstHanded() == kLines; }));
  const std::size_t slice = kNodeTextPerTurn / (burst.size() / kLines - 1) + 1;  // records end in Chr(3)
  EXPECT_GT(burstBefore, 0u);
  EXPECT_LE(burstBefore, slice);
  EXPECT_EQ(BurstLinesInOrder(), kLines);
}

// A node link that ends behind its own burst and logs in again on a new connection: the new
// log-in waits for the end of the old link, as the call may still be taken until then.
TEST_F(ReaderTest, ALogInWaitsForTheEndOfALinkHeldBehindItsBurst) {
  ALinkAndAUser(6);
  constexpr int kLines = 3000;
  int linkStateAtLogIn = -1;
  const auto initNode = link.InitNode;
  link.InitNode = [&](bool skipParse, std::string_view text) {
    if (link.CurrentStream == 6 && linkStateAtLogIn < 0) linkStateAtLogIn = Row(2).StreamState;
    if (initNode) initNode(skipParse, text);
  };
  Feed(PeersBurstOfPc11(kLines) +
       "AA17^GB7AAA^2^0\x03"
       "AA06^New connection^6^192.0.2.9^7300^1^53\x03"
       "AA03^Connect Request^6^7300^192.0.2.9^1^53\x03"
       "AA04^6^14-Dec-2026 0440Z\x03"
       "AA03^6^GB7AAA\r\n\x03"
       "AA00^3^sh/dx\r\n\x03");
  ASSERT_TRUE(qz::test::RunUntil(t.loop, [&] { return linkStateAtLogIn >= 0; }));
  EXPECT_EQ(linkStateAtLogIn, 0);
  EXPECT_EQ(Row(6).Callsign, "GB7AAA");
  // The user's line behind them all did not wait.
  const auto user = std::find(handed.begin(), handed.end(), std::pair<std::string, std::string>{"UsersRequest", "sh/dx"});
  ASSERT_NE(user, handed.end());
  EXPECT_LT(std::count_if(handed.begin(), user, [](const auto& h) { return h.first == "ProcessNodeData"; }), kLines / 4);
}

// The same over the front end's socket: the reply leaves the node before the rest of the
// burst is taken in, as each later slice runs in a later turn of the loop, after the
// output of the one before.
TEST_F(ReaderTest, TheReplyToAUsersLineLeavesBeforeTheRestOfAPeersBurst) {
  ConnectLink();
  ALinkAndAUser(3);
  PeerWritesAsTaken();
  constexpr int kLines = 3000;
  BurstWriter writer{PeersBurstOfPc11(kLines)};
  std::string out;
  std::ptrdiff_t handedAtReply = -1;
  ASSERT_TRUE(qz::test::RunUntil(t.loop, [&] {
    WriteBurstThenUsersLine(writer);
    if (const std::size_t n = peer.available(); n > 0) {
      std::string bytes(n, '\0');
      asio::read(peer, asio::buffer(bytes));
      out += bytes;
    }
    if (handedAtReply < 0 && out.find("K1ABC de ") != std::string::npos) handedAtReply = static_cast<std::ptrdiff_t>(BurstHanded());
    return handedAtReply >= 0 && BurstHanded() == kLines;
  })) << BurstHanded() << " burst lines, " << out.size() << " bytes out";
  EXPECT_LT(handedAtReply, kLines / 4);
}

// A burst past what the node holds back: reading stops at the bound, and a user's line
// that the front end writes meanwhile waits in the socket behind what the socket took of
// the burst. The node reads again once the backlog is back under the bound, and the socket
// keeps little for it, so the line is served after a few slices, not once the backlog has
// drained.
TEST_F(ReaderTest, AUsersLineBehindABurstPastTheBacklogBoundWaitsAFewSlicesOnly) {
  ConnectLink();
  ALinkAndAUser(3);
  PeerWritesAsTaken();
  const std::size_t lines = 2 * kHeldBackMax / 1000;
  std::string burst;
  for (std::size_t i = 0; i < lines; ++i) {
    const std::string n = std::to_string(i);
    burst += "AA00^2^PC99^" + n + "^" + std::string(980 - n.size(), 'x') + "^\r\n\x03";
  }
  std::size_t handedWhenServed = 0;
  CountBurstBeforeUsersLine(handedWhenServed);
  // The node has read the burst up to a little past the bound; the rest comes as the
  // socket takes it.
  const std::size_t firstRead = burst.find('\x03', kHeldBackMax + 64 * 1024) + 1;
  Feed(burst.substr(0, firstRead));
  BurstWriter writer{burst.substr(firstRead)};
  std::size_t handedWhenWritten = 0;  // when the user's line went into the socket
  ASSERT_TRUE(qz::test::RunUntil(t.loop, [&] {
    if (WriteBurstThenUsersLine(writer)) handedWhenWritten = BurstHanded();
    return BurstHanded() == lines && handedWhenServed > 0;
  }, std::chrono::seconds(60))) << BurstHanded() << " burst lines, " << writer.written << " bytes written";
  // A backlog past the bound was ahead of the line when it was written.
  EXPECT_GT(lines - handedWhenWritten, kHeldBackMax / 1000);
  EXPECT_LE(handedWhenServed - handedWhenWritten, kHeldBackMax / 8 / 1000);
}

}  // namespace
}  // namespace qz::link::test

// What the node writes on the link: the records, the paced send queue, the disconnect
// queues, and the monitor echo.
#include <map>
#include <string>
#include <vector>

#include "link/link.h"
#include "link_test_support.h"

namespace qz::link::test {
namespace {

struct OutputTest : LinkFixture {
  OutputTest() { Streams(9); }
};

TEST_F(OutputTest, SendToStreamWritesRecordZeroAtOnce) {
  ConnectLink();
  User(5, "K1ABC", 7, 123);
  link.CurrentStream = 5;
  link.SendToStream("Hello\r\n");
  link.SendToStream("");
  EXPECT_TRUE(Gets(Out({"0", "5", "Hello\r\n", "123"})));
}

// The sysop's SHUTDOWN: every user, logged in or logging in, is told so and closed after
// the text; node links and streams already closing hear nothing of it.
TEST_F(OutputTest, ShutDownTellsEveryUserAndClosesHisConnection) {
  ConnectLink();
  User(3, "G4ABC", 7, 13);
  User(4, "", 3, 14);       // at the call prompt
  User(5, "W1AW", 5, 15);   // at the password prompt
  User(6, "GB7AAA", 118, 16);
  User(7, "K1XYZ", 9, 17);
  t.node.app.ShutDownForGood();
  const std::string out = Available();
  for (const int s : {3, 4, 5}) {
    SCOPED_TRACE(s);
    const std::string stream = std::to_string(s);
    EXPECT_NE(out.find(Out({"0", stream, std::string(Link::kShuttingDownText), std::to_string(10 + s)}) +
                       Out({"10", stream, "Shutdown "})),
              std::string::npos)
        << out;
    EXPECT_EQ(Row(s).StreamState, 9);
  }
  const std::map<int, std::string> texts = TextPerStream(out);
  EXPECT_FALSE(texts.contains(6));
  EXPECT_FALSE(texts.contains(7));
  for (const char* s : {"6", "7"}) EXPECT_EQ(out.find(Out({"10", s, "Shutdown "})), std::string::npos) << out;
  EXPECT_EQ(out.find("not available"), std::string::npos);
  EXPECT_EQ(t.node.app.ExitCode, app::App::kExitStopped);
}

// A fan-out's lines: one broadcast pair per text that several users get, a record of its
// own for a text of one user; every user receives exactly the bytes it would have.
TEST_F(OutputTest, UsersWithTheSameTextShareOneBroadcastPair) {
  ConnectLink();
  User(3, "G4ABC", 7, 13);
  User(4, "W1AW", 7, 14);
  User(5, "VE3XYZ", 7, 15);
  User(6, "K1ABC", 7, 16);
  const std::string line = "DX de DL1ABC:     14025.0  K1ABC        CQ\r\n";
  for (int s : {3, 5, 6}) {
    link.CurrentStream = s;
    link.SendToStreamBatched(line);
  }
  link.CurrentStream = 4;
  link.SendToStreamBatched("DX de DL1ABC:    14025.00  K1ABC        CQ\r\n");
  link.SendToStreamBatched("");
  EXPECT_EQ(Available(), "") << "nothing leaves before the flush";
  link.FlushUserBatch();
  EXPECT_TRUE(Gets(Out({"-1", "1", line, "1"}) + Out({"-2", "1", "3\x05" "13\x05" "5\x05" "15\x05" "6\x05" "16\x05", "1"}) +
                   Out({"0", "4", "DX de DL1ABC:    14025.00  K1ABC        CQ\r\n", "14"})));
  // The batch starts empty again.
  link.FlushUserBatch();
  EXPECT_EQ(Available(), "");
}

TEST_F(OutputTest, ABatchedLineGoesAtOnceWhileTheMonitorShowsItOrToAnOldFrontEnd) {
  ConnectLink();
  User(3, "G4ABC", 7, 13);
  User(4, "W1AW", 7, 14);
  t.node.settings.MonitorMode = 1;
  for (int s : {3, 4}) {
    link.CurrentStream = s;
    link.SendToStreamBatched("Hello\r\n");
  }
  EXPECT_NE(t.node.ui.Monitor.find("        W1AW <-  4 Hello\r\n"), std::string::npos) << t.node.ui.Monitor;
  link.FlushUserBatch();
  EXPECT_TRUE(Gets(Out({"0", "3", "Hello\r\n", "13"}) + Out({"0", "4", "Hello\r\n", "14"})));

  t.node.settings.MonitorMode = 0;
  // A front end of version 3.18 or older does not know the pair; nor is it used while
  // switched off.
  for (const bool oldFrontEnd : {true, false}) {
    link.FrontEndVersion = oldFrontEnd ? "3.18" : "4.00";
    link.UserBroadcast = oldFrontEnd;
    for (int s : {3, 4}) {
      link.CurrentStream = s;
      link.SendToStreamBatched("Hello\r\n");
    }
    link.FlushUserBatch();
    EXPECT_TRUE(Gets(Out({"0", "3", "Hello\r\n", "13"}) + Out({"0", "4", "Hello\r\n", "14"})));
  }
}

TEST_F(OutputTest, AConnectedSkimmerTakesOnlyItsTwoCharacterKeepAlive) {
  ConnectLink();
  User(4, "SK1M", 80, 9);
  Row(4).LinkKind = 3;
  link.CurrentStream = 4;
  link.SendToStream("DX de SK1M: 14025.0 K1ABC\r\n");
  link.SendToStream("\r\n");
  EXPECT_TRUE(Gets(Out({"0", "4", "\r\n", "9"})));
}

TEST_F(OutputTest, NothingIsWrittenOrEchoedWhileTheLinkIsDown) {
  t.node.settings.MonitorMode = 1;
  User(5, "K1ABC", 7, 123);
  link.CurrentStream = 5;
  const std::string before = t.node.ui.Monitor;
  link.SendToStream("Hello\r\n");
  link.SendToWinsockQuiet(Out({"4", "5", "K1ABC"}));
  EXPECT_EQ(t.node.ui.Monitor, before);
}

TEST_F(OutputTest, SendToStreamEchoesBehindTheStreamPrefix) {
  ConnectLink();
  t.node.settings.MonitorMode = 1;
  User(5, "K1ABC", 7, 123);
  link.CurrentStream = 5;
  link.SendToStream("Hello\r\n");
  EXPECT_NE(t.node.ui.Monitor.find("       K1ABC <-  5 Hello\r\n"), std::string::npos)
      << t.node.ui.Monitor;
}

TEST_F(OutputTest, SendToWinsockEchoesWhileTheMonitorIsOff) {
  ConnectLink();
  t.node.settings.MonitorMode = 0;
  link.SendToWinsock(Out({"5", "5", "GB7AAA"}));
  EXPECT_TRUE(Gets(Out({"5", "5", "GB7AAA"}) + "\x04"));
  // The record's fields apart, without the link's framing characters.
  EXPECT_NE(t.node.ui.Monitor.find("Connected 5 5 GB7AAA\r\n"), std::string::npos) << t.node.ui.Monitor;
}

// Each stream's records leave one per 50 ms tick in the order queued; another stream's
// records go in the same ticks rather than waiting behind them.
TEST_F(OutputTest, SendAddSendsEachStreamOneRecordPerFiftyMillisecondsInOrder) {
  ConnectLink();
  User(3, "", 3, 11);  // logging in: records "3"
  User(7, "K1ABC", 7, 22);
  link.CurrentStream = 3;
  link.SendAdd("login: ");
  link.SendAdd("one\r\n");
  link.CurrentStream = 7;
  link.SendAdd("two\r\n");
  link.SendAdd("three\r\n");
  link.SendAdd("four\r\n");
  ASSERT_EQ(link.SendQueue.size(), 6u);
  const std::vector<std::string> expected = {
      Out({"3", "3", "login: ", "11"}) + Out({"0", "7", "two\r\n", "22"}),
      Out({"3", "3", "one\r\n", "11"}) + Out({"0", "7", "three\r\n", "22"}),
      Out({"0", "7", "four\r\n", "22"})};
  t.loop.advance(milliseconds(49));
  EXPECT_EQ(Available(), "");
  for (const std::string& tick : expected) {
    t.loop.advance(milliseconds(1));
    EXPECT_TRUE(Gets(tick));
    t.loop.advance(milliseconds(49));
    EXPECT_EQ(Available(), "");
  }
  EXPECT_FALSE(t.node.scheduler.Timer1[5].Enabled());
  EXPECT_EQ(link.SendQueue.size(), 1u);
}

// A node link's set-up texts keep their pace; what is sent to the link meanwhile waits for
// them, in the order it was sent, and leaves in the same tick as the last of them, however
// much there is. A ping's answer goes at once.
TEST_F(OutputTest, TextsForANodeLinkLeaveWithTheSetUpTextQueuedBeforeThem) {
  ConnectLink();
  User(4, "GB7AAA", 117, 44);
  User(6, "GB7CCC", 117, 66);
  link.CurrentStream = 4;
  link.SendAdd("PC20^\r\n");
  link.SendToStream("PC61^14025.0^K1ABC^14-Dec-2026^0440Z^cq^G4ABC^GB7OLD^192.0.2.7^H29^~\r\n");
  link.SendToStream("PC93^GB7BBB^16801^*^G4ABC^*^news^H99^\r\n");
  link.SendAdd("PC22^\r\n");
  std::string behind;
  for (int i = 0; i < 500; ++i) {
    const std::string text = "PC93^GB7BBB^16802." + std::to_string(i) + "^*^G4ABC^*^news^H99^\r\n";
    link.SendToStream(text);
    behind += Out({"0", "4", text, "44"});
  }
  link.SendToStream("PC51^GB7AAA^GB7BBB^0^\r\n");
  link.CurrentStream = 6;
  link.SendToStream("PC93^GB7BBB^16803^*^G4ABC^*^other link^H99^\r\n");
  EXPECT_TRUE(Gets(Out({"0", "4", "PC51^GB7AAA^GB7BBB^0^\r\n", "44"}) +
                   Out({"0", "6", "PC93^GB7BBB^16803^*^G4ABC^*^other link^H99^\r\n", "66"})));
  t.loop.advance(milliseconds(50));
  EXPECT_TRUE(Gets(Out({"0", "4", "PC20^\r\n", "44"}) +
                   Out({"0", "4", "PC61^14025.0^K1ABC^14-Dec-2026^0440Z^cq^G4ABC^GB7OLD^192.0.2.7^H29^~\r\n", "44"}) +
                   Out({"0", "4", "PC93^GB7BBB^16801^*^G4ABC^*^news^H99^\r\n", "44"})));
  t.loop.advance(milliseconds(49));
  EXPECT_EQ(Available(), "");
  t.loop.advance(milliseconds(1));
  EXPECT_TRUE(Gets(Out({"0", "4", "PC22^\r\n", "44"}) + behind));
  EXPECT_FALSE(link.HasQueued(4));
  // With nothing queued, a text goes at once again.
  link.CurrentStream = 4;
  link.SendToStream("PC93^GB7BBB^16804^*^G4ABC^*^later^H99^\r\n");
  EXPECT_TRUE(Gets(Out({"0", "4", "PC93^GB7BBB^16804^*^G4ABC^*^later^H99^\r\n", "44"})));
}

TEST_F(OutputTest, EachSendAddRestartsTheWaitAndEchoesWithALineEnd) {
  t.node.settings.MonitorMode = 1;
  User(5, "K1ABC", 7, 1);
  link.CurrentStream = 5;
  link.SendAdd("first");
  t.loop.advance(milliseconds(40));
  link.SendAdd("second\r\n");
  t.loop.advance(milliseconds(40));
  EXPECT_EQ(link.SendQueue.size(), 3u);  // nothing left yet: the burst put the tick off
  EXPECT_EQ(link.SendQueue[1], "0\x03" "5\x03" "first\x03" "1");
  EXPECT_NE(t.node.ui.Monitor.find("       K1ABC <-  5 first\r\n"), std::string::npos);
  EXPECT_NE(t.node.ui.Monitor.find("       K1ABC <-  5 second\r\n"), std::string::npos);
  t.loop.advance(milliseconds(10));
  EXPECT_EQ(link.SendQueue.size(), 2u);
}

TEST_F(OutputTest, SendAddForAStreamOutsideTheTableQueuesNothing) {
  link.CurrentStream = 42;
  link.SendAdd("secret text");
  EXPECT_EQ(link.SendQueue.size(), 1u);
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("SendAdd  Subscript out of range 11 bytes"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos);
}

TEST_F(OutputTest, UpdateStrBuildsTheMonitorPrefix) {
  struct Case {
    int stream;
    std::string call, address, prefix;
  };
  const std::vector<Case> cases = {
      {5, "K1ABC", "", "       K1ABC <-  5 "},
      {12, "OH2ABC-15", "", "   OH2ABC-15 <- 12 "},
      {7, "", "10.0.0.1", "    10.0.0.1 <-  7 "},
      {7, "", "", "             <-  7 "},
      {8, "", "192.168.100.200", "192.168.100.200 <-  8 "},
      {9, "VERYLONGCALL/P", "", "VERYLONGCALL <-  9   "},
  };
  link.LoadStreams(1, 12, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    Row(c.stream).Callsign = c.call;
    Row(c.stream).Address = c.address;
    link.CurrentStream = c.stream;
    std::string prefix = "old";
    link.UpdateStr(prefix);
    EXPECT_EQ(prefix, c.prefix);
  }
}

TEST_F(OutputTest, TheDisconnectQueueSendsEightWithTwoTerminatorsThirtyMillisecondsLater) {
  ConnectLink();
  User(5, "K1ABC", 7, 77);
  EXPECT_EQ(link.DisconnectQueueAdd(0, 0), 0);
  EXPECT_EQ(link.DisconnectQueue.size(), 1u);  // stream 0 is never queued
  EXPECT_EQ(link.DisconnectQueueAdd(5, 0), 77);  // the id comes from the table
  EXPECT_EQ(link.DisconnectQueue.back(), "5 77");
  EXPECT_EQ(link.DisconnectQueueAdd(42, 0), 0);  // a stream beyond the table
  EXPECT_EQ(link.DisconnectQueue.size(), 2u);
  t.loop.advance(milliseconds(29));
  EXPECT_EQ(Available(), "");
  t.loop.advance(milliseconds(1));
  EXPECT_TRUE(Gets(Out({"8", "5", "Disconnect", "77"}) + "\x04"));
}

TEST_F(OutputTest, TheGoodbyeRecordLeavesOnlyAfterTheFrontEndHasTakenTheGoodbye) {
  ConnectLink();
  User(5, "K1ABC", 7, 77);
  link.CurrentStream = 5;
  // BYE clears the flag and queues its "8" with its own Chr(4); until the socket reports
  // its output written, the record waits.
  link.SendCompleted = 0;
  link.DisconnectMsgQueueAdd(Out({"8", "5", "Disconnect", "77"}));
  t.loop.advance(milliseconds(1500));
  EXPECT_EQ(Available(), "");
  link.SendToStream("73 K1ABC\r\n");
  ASSERT_TRUE(qz::test::RunUntil(t.loop, [&] { return link.SendCompleted == 1; }));
  t.loop.advance(milliseconds(500));
  EXPECT_TRUE(Gets(Out({"0", "5", "73 K1ABC\r\n", "77"}) +
                             Out({"8", "5", "Disconnect", "77"}) + "\x04"));
  EXPECT_EQ(Row(5).StreamState, 0);  // the id still matched: the stream is free
  EXPECT_EQ(Row(5).Callsign, "");
}

TEST_F(OutputTest, DisconnectStreamLogsOutSendsTenAndMarksTheStreamClosing) {
  ConnectLink();
  LoggedIn(5, "K1ABC", 77);
  User(6, "GB7AAA", 27, 88);
  link.HighestStreamLabel = 6;
  t.node.ui.lblcalls[5].Caption = "K1ABC";
  link.CurrentStream = 5;
  link.DisconnectStream("Runaway ");
  const std::string pc17 = "PC17^K1ABC^" + t.node.settings.ClusterCall + "^H99^\r\n";
  EXPECT_TRUE(Gets(Out({"0", "6", pc17, "88"}) +
                             Out({"10", "5", "Runaway "})));
  EXPECT_EQ(Row(5).StreamState, 9);
  EXPECT_EQ(t.node.ui.lblcalls[5].BackColor, ui::ColorRed);
  EXPECT_EQ(t.node.ui.lblcalls[5].Caption, "K1ABC Runaway ");
  EXPECT_EQ(link.CurrentStream, 5);
}

TEST_F(OutputTest, TheConsoleTakesStreamZerosTextIntoItsPanes) {
  t.node.ui.frmCluster.Show();
  ui::Control* tabs = t.node.ui.frmCluster.Find("SSTab1");
  ui::Control* views = t.node.ui.frmCluster.Find("SSTab2");
  if (tabs == nullptr || views == nullptr) GTEST_SKIP() << "the main window has no tab strips yet";
  tabs->SetListIndex(3);
  views->SetListIndex(3);
  link.CurrentStream = 0;
  link.ItemKind = 8;
  link.SendToStream("one\r\ntwo\r\nthree");
  EXPECT_EQ(t.node.ui.AnnPaneRing[1], "one");
  EXPECT_EQ(t.node.ui.AnnPaneRing[3], "three");
  EXPECT_EQ(t.node.ui.AnnPaneRing[4], "");
  // A text without a line end is no line of a pane: every pane keeps what it shows.
  const std::string announcements = t.node.ui.Rtb[2].Text();
  link.SendToStream("solo");
  EXPECT_EQ(t.node.ui.AnnPaneRing[1], "one");
  EXPECT_EQ(t.node.ui.AnnPaneRing[2], "two");
  EXPECT_EQ(t.node.ui.AnnPaneRing[3], "three");
  EXPECT_EQ(t.node.ui.Rtb[2].Text(), announcements);
  // The same for the DX view and the WWV pane.
  link.ItemKind = 2;
  link.SendToStream("a\r\nb\r\n");
  const std::string spots = t.node.ui.Rtb[1].Text();
  link.SendToStream("c");
  EXPECT_EQ(t.node.ui.SpotPaneRing[1], "a");
  EXPECT_EQ(t.node.ui.SpotPaneRing[2], "b");
  EXPECT_EQ(t.node.ui.Rtb[1].Text(), spots);
  link.ItemKind = 16;
  const std::string wwv = t.node.ui.Rtb[3].Text();
  link.SendToStream("SFI=150");
  EXPECT_EQ(t.node.ui.Rtb[3].Text(), wwv);
}

}  // namespace
}  // namespace qz::link::test

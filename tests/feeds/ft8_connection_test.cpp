// The FT8/PSK-reporter feed connection on the manual clock with a real loopback server:
// the start-up auto-connect, "Conn", the close-then-connect after a peer close, the silence
// watchdog, and the log-in with the node's call.
#include <gtest/gtest.h>

#include <chrono>

#include "support/ft8_server.h"
#include "support/test_node.h"

namespace qz::feeds {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Time and traffic move separately here: Advance fires timers on the manual clock, while
// ConnectedNow and LogIn wait through Settle for the real sockets. A test therefore advances to
// the exact millisecond first and then settles.
struct Ft8ConnectionTest : ::testing::Test {
  test::TestNode t;
  test::Ft8FeedServer server;
  Feeds& feeds = t.node.feeds;

  void SetUp() override {
    t.node.app.StartingUp = false;
    t.node.settings.ClusterCall = "QZ1NODE";
    t.node.settings.Ft8Url = "127.0.0.1";
    // The server knows its port only once it is running, so it is read here, and as text, because
    // the setting is a string that "Conn" must check.
    t.node.settings.Ft8Port = std::to_string(server.Port());
    // Without a stream table the feed refuses to connect, so each test needs these rows; one test
    // clears them to show that.
    t.node.link.LoadStreams(0, 3, 0);
  }
  // Start-up with "Modes" ticking auto-connect and FT8.
  void StartWithAutoConnect() {
    // Modes is a sum of bits, here 1 for auto-connect and 4 for FT8. It must be set before
    // Ft8LoadBoxes, which turns the bits into boxes and flags.
    t.node.settings.Modes = 1 | 4;
    feeds.Ft8LoadBoxes();
    feeds.WinsockFt8RemoteHost = "127.0.0.1";
    feeds.WinsockFt8RemotePort = server.Port();
    feeds.Ft8AutoConnect();
  }
  void Advance(milliseconds ms) { t.loop.advance(ms); }
  // Lets the sockets of both sides settle without moving the clock.
  bool Settle(const std::function<bool()>& done) { return test::RunUntil(t.loop, done); }
  int State() const { return t.node.feeds.WinsockFt8.State(); }
  // The server's count is a running total, not the number of open links, so the first reconnect of
  // a test is ConnectedNow(2). Both ends are checked because they learn of the connection
  // separately.
  bool ConnectedNow(int connections) {
    return Settle([&] { return server.Connections() == connections && State() == platform::TcpClient::sckConnected; });
  }
  // The greeting, the call 600 ms later, the " de " answer.
  void LogIn(int logIns) {
    // Ft8LoginSent turns true while the server still counts one log-in fewer: it marks the log-in
    // as begun, and the call itself follows 600 ms later. logIns is a running total, like the
    // connections.
    ASSERT_TRUE(Settle([&] { return feeds.Ft8.Ft8LoginSent; }));
    EXPECT_EQ(server.LogIns(), logIns - 1);
    Advance(milliseconds(599));
    EXPECT_EQ(server.LogIns(), logIns - 1);
    Advance(milliseconds(1));
    ASSERT_TRUE(Settle([&] { return feeds.Ft8.Ft8SpotsSeen; }));
    EXPECT_EQ(server.LogIns(), logIns);
    EXPECT_EQ(server.Calls().back(), "QZ1NODE");
  }
};

TEST_F(Ft8ConnectionTest, StartUpConnectsAtSixtyOneSecondsAndLogsIn) {
  StartWithAutoConnect();
  EXPECT_EQ(feeds.Ft8.BoxColour, kFt8Yellow);
  // 60999 ms and then 1 ms pin the delay to exactly 61000 ms; a timer that fired early would fail
  // the check between them.
  Advance(milliseconds(60999));
  EXPECT_EQ(State(), platform::TcpClient::sckClosed);
  Advance(milliseconds(1));
  ASSERT_TRUE(ConnectedNow(1));
  EXPECT_EQ(feeds.Ft8.BoxColour, kFt8Green);
  EXPECT_FALSE(feeds.tmrConnect[0].Enabled());
  LogIn(1);
  // Spots flow from the next arrival on; the stream table's rows stay whoever's they were.
  EXPECT_EQ(t.node.link.StreamTable[1].StreamState, 0);
}

TEST_F(Ft8ConnectionTest, WithoutAutoConnectNothingIsArmed) {
  // 4 | 2 takes FT8 and CW but lacks bit 1, so the boxes load and no timer starts.
  t.node.settings.Modes = 4 | 2;
  feeds.Ft8LoadBoxes();
  EXPECT_TRUE(feeds.Ft8.Ft8FeedTakeFt8);
  EXPECT_TRUE(feeds.Ft8.Ft8FeedTakeCw);
  EXPECT_FALSE(feeds.tmrConnect[0].Enabled());
  // Far longer than the 61 s start-up delay, so a timer armed by mistake would have connected by
  // now.
  Advance(seconds(200));
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(Ft8ConnectionTest, ConnConnectsThreeSecondsLaterAndDiscStopsEverything) {
  feeds.Cmdpsk_Click(0);
  EXPECT_EQ(feeds.Ft8.BoxColour, kFt8Yellow);
  Advance(milliseconds(2999));
  EXPECT_EQ(State(), platform::TcpClient::sckClosed);
  Advance(milliseconds(1));
  ASSERT_TRUE(ConnectedNow(1));
  // "Conn" while connected: closed at once, connected again 3 s later.
  feeds.Cmdpsk_Click(0);
  // Checked without advancing or settling, so the close has to happen inside the click itself.
  EXPECT_EQ(State(), platform::TcpClient::sckClosed);
  Advance(milliseconds(3000));
  ASSERT_TRUE(ConnectedNow(2));
  feeds.Cmdpsk_Click(1);
  EXPECT_EQ(State(), platform::TcpClient::sckClosed);
  EXPECT_EQ(feeds.Ft8.BoxColour, kFt8White);
  // The count staying at 2 shows that "Disc" also left no pending connect behind.
  Advance(seconds(300));
  EXPECT_EQ(server.Connections(), 2);
}

TEST_F(Ft8ConnectionTest, APortThatIsNoNumberIsReportedAndChangesNothing) {
  // The text begins with digits, so a conversion that stopped at the first letter would wrongly
  // accept it as port 74.
  t.node.settings.Ft8Port = "74x1";
  feeds.Cmdpsk_Click(0);
  EXPECT_FALSE(feeds.tmrConnect[0].Enabled());
  EXPECT_NE(feeds.Ft8.BoxColour, kFt8Yellow);
}

TEST_F(Ft8ConnectionTest, APeerCloseIsFollowedByACloseAndAConnectThreeHundredMsApart) {
  StartWithAutoConnect();
  Advance(milliseconds(61000));
  ASSERT_TRUE(ConnectedNow(1));
  LogIn(1);
  server.CloseConnection();
  ASSERT_TRUE(Settle([&] { return feeds.Ft8.BoxColour == kFt8PaleRed; }));
  EXPECT_TRUE(feeds.tmrConnect[0].Enabled());
  EXPECT_EQ(feeds.tmrConnect[0].Interval(), kFt8ReconnectMs);
  Advance(milliseconds(60999));
  // After the peer's close the socket stays in a state other than closed until the timer fires.
  // The first firing only closes it and the next, 300 ms later, connects: 61300 ms in all.
  EXPECT_NE(State(), platform::TcpClient::sckClosed);
  Advance(milliseconds(1));
  EXPECT_EQ(State(), platform::TcpClient::sckClosed);
  Advance(milliseconds(299));
  EXPECT_EQ(State(), platform::TcpClient::sckClosed);
  Advance(milliseconds(1));
  ASSERT_TRUE(ConnectedNow(2));
  LogIn(2);
}

TEST_F(Ft8ConnectionTest, TheWatchdogReconnectsAFeedSilentForThreeMinuteChecks) {
  StartWithAutoConnect();
  Advance(milliseconds(61000));
  ASSERT_TRUE(ConnectedNow(1));
  LogIn(1);
  // Spot text resets the count; then three quiet minute checks.
  ASSERT_TRUE(server.Send(test::ReporterLine("DL1ABC", "14075236", "JA1XYZ") + "\r\n"));
  ASSERT_TRUE(Settle([&] { return feeds.Ft8.Ft8IdleMinutes == 0 && feeds.Ft8.Ft8PartialLine.empty(); }));
  // The watchdog is called directly, so three checks pass without moving the clock and the 3 s
  // delay below starts from zero.
  feeds.Ft8SilenceWatchdog();
  feeds.Ft8SilenceWatchdog();
  EXPECT_EQ(feeds.Ft8.Ft8IdleMinutes, 2);
  EXPECT_FALSE(feeds.tmrConnect[0].Enabled());
  feeds.Ft8SilenceWatchdog();
  // The third quiet check starts the count again instead of leaving it at 3, and clears
  // Ft8SpotsSeen so that the next LogIn waits for a fresh answer.
  EXPECT_EQ(feeds.Ft8.Ft8IdleMinutes, 0);
  EXPECT_FALSE(feeds.Ft8.Ft8SpotsSeen);
  // The silent link stays up during the 3 s wait, is then closed, and is replaced 300 ms later,
  // 3300 ms after the third check.
  Advance(milliseconds(2999));
  EXPECT_EQ(State(), platform::TcpClient::sckConnected);
  Advance(milliseconds(1));
  EXPECT_EQ(State(), platform::TcpClient::sckClosed);
  Advance(milliseconds(300));
  ASSERT_TRUE(ConnectedNow(2));
  LogIn(2);
}

TEST_F(Ft8ConnectionTest, SilenceIsCountedFromTheConnect) {
  StartWithAutoConnect();
  // If these two checks carried over the connect, the single check after it would be the third and
  // would arm the timer.
  feeds.Ft8SilenceWatchdog();
  feeds.Ft8SilenceWatchdog();
  Advance(milliseconds(61000));
  ASSERT_TRUE(ConnectedNow(1));
  EXPECT_EQ(feeds.Ft8.Ft8IdleMinutes, 0);
  feeds.Ft8SilenceWatchdog();
  EXPECT_FALSE(feeds.tmrConnect[0].Enabled());
}

TEST_F(Ft8ConnectionTest, TheWatchdogRunsOnTheMinuteJobOnlyWithAutoConnectTicked) {
  t.node.settings.Modes = 4;
  feeds.Ft8LoadBoxes();
  for (int m = 0; m < 5; ++m) t.node.verify.Skimmer12Minute();
  EXPECT_EQ(feeds.Ft8.Ft8IdleMinutes, 0);
  StartWithAutoConnect();
  for (int m = 0; m < 3; ++m) t.node.verify.Skimmer12Minute();
  // The start-up connect already has this timer running, so Enabled would prove nothing; the
  // changed interval shows that the watchdog re-armed it.
  EXPECT_EQ(feeds.tmrConnect[0].Interval(), kFt8ConnMs);
}

TEST_F(Ft8ConnectionTest, NoConnectionBeforeTheStreamTableExists) {
  t.node.link.StreamTable.clear();
  StartWithAutoConnect();
  Advance(milliseconds(61000));
  EXPECT_EQ(feeds.Ft8.BoxColour, kFt8Red);
  EXPECT_EQ(State(), platform::TcpClient::sckClosed);
  // The attempt is put off, not given up: the timer stays armed for another try.
  EXPECT_TRUE(feeds.tmrConnect[0].Enabled());
}

TEST_F(Ft8ConnectionTest, TheStoredBoxesBecomeModesAndUniquesIsNeverStored) {
  t.node.settings.Modes = 2049 | 64 | 128;
  feeds.Ft8LoadBoxes();
  EXPECT_TRUE(feeds.Ft8.Ft8FeedOwnOnly);
  EXPECT_FALSE(feeds.Ft8.Ft8FeedTakeFt8);
  feeds.Ft8.ChkPsk[kBoxUniques] = 1;
  feeds.Ft8.ChkPsk[kBoxFt4] = 1;
  // The click names only the FT4 box, yet the Uniques box set above takes effect too, so the
  // handler reads the other boxes as well.
  feeds.ChkPsk_Click(kBoxFt4);
  EXPECT_TRUE(feeds.Ft8.UniqueStatsOn);
  EXPECT_TRUE(t.node.spots.UniquesTicked);
  EXPECT_TRUE(t.node.spots.ReporterOwnOnly);
  // 2049 | 64 | 128 is 2241, and FT4 adds 256 to make 2497. The bits already stored survive, and
  // Uniques adds none.
  EXPECT_EQ(t.node.settings.Modes, 2049 | 64 | 128 | 256);
}

}  // namespace
}  // namespace qz::feeds

namespace qz::feeds {
namespace {

// The panel a developer sees: the boxes follow "Modes", and a click is the button's.
TEST_F(Ft8ConnectionTest, TheDeveloperPanelShowsTheSettingsAndItsButtonsWork) {
  t.node.app.DeveloperMode = true;
  t.node.settings.Modes = 1 | 4 | 256;
  feeds.Ft8LoadBoxes();
  ui::Form& form = t.node.ui.frmCluster;
  form.Show();
  ASSERT_NE(form.Find("FraPSKreporter"), nullptr);
  EXPECT_TRUE(form.Find("FraPSKreporter")->Visible);
  EXPECT_EQ(form.Find("txtPSK", 0)->Text(), "127.0.0.1");
  EXPECT_EQ(form.Find("txtPSK", 1)->Text(), std::to_string(server.Port()));
  EXPECT_EQ(form.Find("ChkPsk", kBoxFt8)->Value(), 1);
  EXPECT_EQ(form.Find("ChkPsk", kBoxFt4)->Value(), 1);
  EXPECT_EQ(form.Find("ChkPsk", kBoxRtty)->Value(), 0);
  EXPECT_FALSE(form.Find("ChkPsk", 6)->Visible);
  // Ticking RTTY sets its flag and the stored "Modes".
  form.UserClick("ChkPsk", kBoxRtty);
  EXPECT_TRUE(feeds.Ft8.Ft8FeedTakeRtty);
  // Ticking RTTY adds its bit 8 to the stored 261, giving 269; the other bits must stay.
  EXPECT_EQ(t.node.settings.Modes, 1 | 4 | 8 | 256);
  // "Conn" takes what is typed in the boxes.
  form.Find("txtPSK", 0)->SetText("localhost");
  form.UserClick("Cmdpsk", 0);
  // The clock does not move after this click, so only the pending connect is seen, and "Disc" must
  // then disarm it.
  EXPECT_EQ(feeds.WinsockFt8RemoteHost, "localhost");
  EXPECT_EQ(form.Find("txtPSK", 0)->BackColor, kFt8Yellow);
  form.UserClick("Cmdpsk", 1);
  EXPECT_EQ(form.Find("txtPSK", 1)->BackColor, kFt8White);
  EXPECT_FALSE(feeds.tmrConnect[0].Enabled());
}

}  // namespace
}  // namespace qz::feeds

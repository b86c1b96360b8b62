/*
 * Checks the node's timer-driven jobs to the millisecond on a loop whose clock the tests move. A
 * test typically fills a queue, a counter or the settings, arms an element of the Timer1 array and
 * advances the loop, then compares counters, labels, files or the bytes sent. The front end is
 * played by a real loopback socket, so tests that expect bytes call ConnectLink first, which also
 * takes the greeting out of the way. Records on that link have their fields parted by \x03 and end
 * with \x04. The simulated start, 04:40:00 UTC, is the base of the expected times and of the log's
 * file name.
 */
#include "app/scheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>

#include "support/test_node.h"
#include "support/files.h"

namespace qz::app {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using std::chrono::milliseconds;
using std::chrono::seconds;

using ::qz::test::Slurp;

// The node runs on t.loop; peerIo is never run, because the front end's side uses only blocking
// calls.
struct SchedulerTest : ::testing::Test {
  test::TestNode t;  // 2026-12-14T04:40:00Z
  Scheduler& sched = t.node.scheduler;
  link::Link& link = t.node.link;

  // A front end that records the bytes the node sends it.
  asio::io_context peerIo;
  // Port 0 lets the system pick a free port, which ConnectLink then asks for. peerIo has to be
  // declared before the acceptor and the socket, which are built on it and must be destroyed
  // before it.
  tcp::acceptor acceptor{peerIo, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  tcp::socket peer{peerIo};

  // Returns nothing because the ASSERT macros need a void function.
  void ConnectLink() {
    ASSERT_TRUE(link.WinsockCluster.Connect("127.0.0.1", acceptor.local_endpoint().port()));
    // The listening socket completes the connection before accept is called, so one thread can
    // serve both sides. The wait ends on any change away from state 6, and the next line checks
    // that the change was a success.
    ASSERT_TRUE(test::RunUntil(t.loop, [&] { return link.WinsockCluster.State() != 6; }));
    ASSERT_TRUE(link.WinsockClusterConnected());
    acceptor.accept(peer);
    // The node greets every new link before anything else.
    ASSERT_TRUE(Receives("QZ Cluster"));
  }

  // Whether the front end receives exactly these bytes next.
  ::testing::AssertionResult Receives(const std::string& expected) {
    // Takes exactly as many bytes as expected and leaves the rest for the next call. Extra bytes
    // are therefore noticed only by a later Receives or by NothingMoreReceived.
    const std::string got = Received(expected.size());
    if (got == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "received " << ::testing::PrintToString(got);
  }
  // The next n bytes the front end receives.
  std::string Received(std::size_t n) {
    // Reading starts only once all n bytes are there, so the blocking read below returns at once.
    // On a time-out nothing is taken, and the returned text shows up in the failure message.
    if (!test::RunUntil(t.loop, [&] { return peer.available() >= n; })) return "<timeout>";
    std::string bytes(n, '\0');
    asio::read(peer, asio::buffer(bytes));
    return bytes;
  }
  // Covers what has arrived by now; it moves no time forward, so a job still waiting for its
  // interval does not show.
  bool NothingMoreReceived() {
    t.loop.poll();
    return peer.available() == 0;
  }

  void Advance(milliseconds ms) { t.loop.advance(ms); }

  std::string ErrorLog() {
    return Slurp(t.node.home / "data/debug/error-14-Dec-2026.log");
  }
};

// The timer table: interval and enabled state of every element as the window loads.
TEST_F(SchedulerTest, ElementsStartWithTheirTableValues) {
  struct Row {
    int interval;
    bool enabled;
  };
  // Five elements to a line, counted from 0: element 7 is the third on the second line, 60000 ms
  // and off.
  const Row rows[32] = {
      {61000, false}, {5000, false}, {500, true},    {60000, true},  {30, false},
      {50, false},    {61000, true}, {60000, false}, {100, false},   {60000, false},
      {10000, false}, {500, false},  {60000, true},  {60000, true},  {30000, true},
      {500, true},    {500, true},   {5, false},     {200, false},   {61000, false},
      {1000, false},  {1, false},    {2000, true},   {500, true},    {57000, false},
      {5000, false},  {5000, false}, {5000, false},  {5000, false},  {5000, false},
      {100, false},   {250, false}};
  for (int i = 0; i < 32; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sched.Timer1[i].Interval(), rows[i].interval);
    EXPECT_EQ(sched.Timer1[i].Enabled(), rows[i].enabled);
  }
  EXPECT_FALSE(t.node.app.TmrRestart.Enabled());
  EXPECT_EQ(t.node.app.TmrRestart.Interval(), 100);
}

// Every one-shot runs once per arming and then stays off until armed again. (Timer1(10)
// reloads the country file, which re-arms it while the file is missing.)
TEST_F(SchedulerTest, OneShotJobsStopThemselves) {
  // The elements left out go on ticking, or stop depending on a queue, a counter or the link; they
  // have tests of their own.
  for (int i : {0, 2, 4, 7, 11, 14, 17, 18, 19, 21, 23, 25, 26, 27, 28, 29, 31}) {
    SCOPED_TRACE(i);
    platform::Timer& timer = sched.Timer1[i];
    // Read before the run, so that the last check shows the job left its interval alone.
    const int interval = timer.Interval();
    timer.Restart();
    // Pins the exact moment: element 17 with its 5 ms is still on after 4 and off after 5.
    Advance(milliseconds(interval - 1));
    EXPECT_TRUE(timer.Enabled());
    Advance(milliseconds(1));
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), interval);
  }
}

TEST_F(SchedulerTest, EachRestartPutsTheJobOffByAFullInterval) {
  sched.RestartTimer17();
  // The restarts at 0 and 3 ms move the end from 5 to 8: the element is still on at 7 and off at
  // 8.
  Advance(milliseconds(3));
  sched.RestartTimer17();  // a second spot 3 ms later
  Advance(milliseconds(4));
  EXPECT_TRUE(sched.Timer1[17].Enabled()) << "5 ms after the first restart: not yet";
  Advance(milliseconds(1));
  EXPECT_FALSE(sched.Timer1[17].Enabled()) << "5 ms after the last restart";

  sched.RestartTimer18();
  Advance(milliseconds(199));
  // Arms element 0, not element 1; the checks on Timer1[0] below belong to this call.
  sched.RestartTimer1();
  sched.RestartTimer18();
  // Element 18 was restarted at 199 ms, so its 200 ms end at 399 and it is still on at 398.
  Advance(milliseconds(199));
  EXPECT_TRUE(sched.Timer1[18].Enabled());
  Advance(milliseconds(1));
  EXPECT_FALSE(sched.Timer1[18].Enabled());
  EXPECT_TRUE(sched.Timer1[0].Enabled());
  Advance(milliseconds(61000));
  EXPECT_FALSE(sched.Timer1[0].Enabled());
}

TEST_F(SchedulerTest, AShortenedIntervalRunsOnceAndIsPutBack) {
  // AddGrid: 5 s instead of 61 s; the job sets 61 s again.
  sched.Timer1[0].Interval(5000);
  sched.Timer1[0].Restart();
  Advance(milliseconds(5000));
  EXPECT_FALSE(sched.Timer1[0].Enabled());
  EXPECT_EQ(sched.Timer1[0].Interval(), 61000);

  // UserAdd: ten calls in a batch shorten the running 30 s batch timer to 10 ms.
  Advance(milliseconds(1000));
  ASSERT_TRUE(sched.Timer1[14].Enabled());
  // A new interval on a running timer counts from the change. The element has been on since load,
  // 6 s by now, and still takes the full 10 ms from here.
  sched.Timer1[14].Interval(10);
  Advance(milliseconds(9));
  EXPECT_TRUE(sched.Timer1[14].Enabled());
  Advance(milliseconds(1));
  EXPECT_FALSE(sched.Timer1[14].Enabled());
  EXPECT_EQ(sched.Timer1[14].Interval(), 30000);

  // The mail time-out may be armed with 1 s; it goes back to 60 s.
  sched.Timer1[7].Interval(1000);
  sched.Timer1[7].Restart();
  Advance(milliseconds(1000));
  EXPECT_FALSE(sched.Timer1[7].Enabled());
  EXPECT_EQ(sched.Timer1[7].Interval(), 60000);
}

TEST_F(SchedulerTest, PeriodicElementsKeepTicking) {
  // Elements 1 and 9 are off at load and have to be started here; the other six in the list below
  // run from the start.
  sched.Timer1[1].Restart();
  sched.Timer1[9].Enabled(true);
  Advance(seconds(600));
  for (int i : {1, 3, 6, 9, 12, 13, 16, 22}) EXPECT_TRUE(sched.Timer1[i].Enabled()) << i;
  EXPECT_EQ(sched.QuarterHourTicks, 10);
  EXPECT_EQ(sched.NodeTimeOutTicks, 10);
  // The ninth tick falls at 549 s and the tenth would come at 610 s.
  EXPECT_EQ(sched.HourlyTicks, 9);  // 600 s / 61 s
}

TEST_F(SchedulerTest, JobsDueTogetherRunInTheOrderTheyWereArmed) {
  ConnectLink();
  link.StreamTable.resize(20);
  // Timer1(15) has ticked since load; at 500 ms the control record, the queued send and
  // the disconnect all fall due. 15 was armed first (at load), then 5, then 4.
  link.SendCompleted = 1;
  // The literals are split because a hex escape takes in every hex digit that follows: "\x03"
  // joined to "3" or to the D of Disconnect would become one different character.
  link.DisconnectMsgQueue.push_back("8\x03" "3\x03" "Disconnect\x03" "7\x04");
  // 450 + 50 ms for element 5, 470 + 30 ms for element 4 and the 500 ms of element 15 all meet at
  // 500 ms.
  Advance(milliseconds(450));
  link.SendQueue.push_back("0\x03" "5\x03" "hello\x03" "9");
  sched.Timer1[5].Restart();
  Advance(milliseconds(20));
  link.DisconnectQueue.push_back("12 345");
  sched.Timer1[4].Restart();
  Advance(milliseconds(30));
  // The control record ends with two \x04, its own and the one added on sending. The queued text
  // gets one, and "12 345" is built into a whole disconnect record with two.
  EXPECT_TRUE(Receives("8\x03" "3\x03" "Disconnect\x03" "7\x04\x04"
            "0\x03" "5\x03" "hello\x03" "9\x04"
            "8\x03" "12\x03" "Disconnect\x03" "345\x04\x04"));
}

TEST_F(SchedulerTest, DisconnectQueueSendsEachEntryWithTwoTerminators) {
  ConnectLink();
  // The entry's two fields become the second and the last field of the record. With a single field
  // the last one is left out, together with its separator.
  link.DisconnectQueue.push_back("12 345");
  link.DisconnectQueue.push_back("12");
  link.DisconnectQueue.push_back("1 2 3");  // more fields than a disconnect has: skipped
  link.DisconnectQueue.push_back("13 77");
  sched.Timer1[4].Restart();
  Advance(milliseconds(29));
  EXPECT_TRUE(NothingMoreReceived());
  Advance(milliseconds(1));
  EXPECT_TRUE(Receives("8\x03" "12\x03" "Disconnect\x03" "345\x04\x04"
            "8\x03" "12\x03" "Disconnect\x04\x04"
            "8\x03" "13\x03" "Disconnect\x03" "77\x04\x04"));
  EXPECT_TRUE(NothingMoreReceived());
  // The queue holds one entry before the first push_back, and that one stays; a size of 1
  // therefore means emptied.
  EXPECT_EQ(link.DisconnectQueue.size(), 1u);
  EXPECT_FALSE(sched.Timer1[4].Enabled());
}

// Nothing is connected here, so the entries are dropped rather than kept for a later link; old
// disconnects and texts would otherwise reach a new connection.
TEST_F(SchedulerTest, QueuesAreEmptiedEvenWhileTheLinkIsDown) {
  link.DisconnectQueue.push_back("12 345");
  sched.Timer1[4].Restart();
  link.SendQueue.push_back("a");
  sched.Timer1[5].Restart();
  // Long enough for both elements, 30 ms and 50 ms.
  Advance(milliseconds(50));
  EXPECT_EQ(link.DisconnectQueue.size(), 1u);
  EXPECT_EQ(link.SendQueue.size(), 1u);
  EXPECT_FALSE(sched.Timer1[5].Enabled());
}

TEST_F(SchedulerTest, SendQueueSendsOneRecordPerTickInOrder) {
  ConnectLink();
  // No time passes in this loop, so the ten restarts leave one pending tick, 50 ms after the last
  // of them.
  for (int i = 0; i < 10; ++i) {
    link.SendQueue.push_back("r" + std::to_string(i));
    sched.Timer1[5].Restart();  // SendAdd restarts the wait after each record
  }
  Advance(milliseconds(49));
  EXPECT_TRUE(NothingMoreReceived());
  // The first record leaves at 50 ms and the others follow every 50 ms, the tenth at 500 ms. Each
  // round looks just after a tick and finds one record and no more.
  for (int i = 0; i < 10; ++i) {
    Advance(milliseconds(1));
    EXPECT_TRUE(Receives("r" + std::to_string(i) + "\x04"));
    EXPECT_TRUE(NothingMoreReceived());
    if (i < 9) Advance(milliseconds(49));
  }
  // The element stops with the last record; no empty tick is needed to notice that the queue has
  // run out.
  EXPECT_FALSE(sched.Timer1[5].Enabled());
  EXPECT_EQ(link.SendQueue.size(), 1u);
}

TEST_F(SchedulerTest, ControlQueueWaitsForTheSendAndFreesOnlyUnchangedStreams) {
  ConnectLink();
  link.StreamTable.resize(20);
  // Freeing a stream also recolours its label, so the labels must reach as far as the stream
  // table.
  t.node.ui.lblcalls.resize(20);
  link.StreamTable[12] = {"K1ABC", 345, 7};
  link.StreamTable[13] = {"W1XYZ", 999, 7};  // taken by a new connection since
  // Stream 12 still holds 345, the number in its record, and is freed. Stream 13 now holds 999
  // while its record says 346, so the new connection there has to be left alone.
  link.DisconnectMsgQueue.push_back("8\x03" "12\x03" "Disconnect\x03" "345\x04");
  link.DisconnectMsgQueue.push_back("8\x03" "13\x03" "Disconnect\x03" "346\x04");
  link.DisconnectMsgQueue.push_back("8\x03" "99\x03" "Disconnect\x03" "1\x04");  // no such stream
  sched.Timer1[15].Restart();
  link.SendCompleted = 0;  // the farewell text has not left yet
  // Three ticks pass with the send still open: nothing leaves and the element stays on.
  Advance(milliseconds(1500));
  EXPECT_TRUE(NothingMoreReceived());
  EXPECT_TRUE(sched.Timer1[15].Enabled());

  link.SendCompleted = 1;
  Advance(milliseconds(500));
  // All three records are sent, even the one for stream 99, which lies outside the table; the
  // number decides only whether a stream is freed.
  EXPECT_TRUE(Receives("8\x03" "12\x03" "Disconnect\x03" "345\x04\x04"
            "8\x03" "13\x03" "Disconnect\x03" "346\x04\x04"
            "8\x03" "99\x03" "Disconnect\x03" "1\x04\x04"));
  EXPECT_EQ(link.StreamTable[12].Callsign, "");
  EXPECT_EQ(link.StreamTable[12].StreamState, 0);
  EXPECT_EQ(t.node.ui.lblcalls[12].BackColor, ui::ColorWhite);
  EXPECT_EQ(link.StreamTable[13].Callsign, "W1XYZ");
  EXPECT_EQ(link.StreamTable[13].StreamState, 7);
  EXPECT_EQ(link.DisconnectMsgQueue.size(), 1u);
  EXPECT_FALSE(sched.Timer1[15].Enabled());
}

TEST_F(SchedulerTest, MinuteCountersAdvanceOnlyWhileTheLinkIsUp) {
  // A full hour without a link must not build up a count that would fire as soon as the link is
  // there.
  Advance(seconds(3600));
  EXPECT_EQ(sched.KeepaliveMinutes, 0);
  EXPECT_EQ(sched.Pc92Minutes, 0);

  ConnectLink();
  // The labels count down: 15 - 14 leaves 1 and 120 - 14 leaves 106.
  Advance(seconds(60 * 14));
  EXPECT_EQ(sched.KeepaliveMinutes, 14);
  EXPECT_EQ(t.node.ui.lblTimer[0].Caption, "1");
  EXPECT_EQ(t.node.ui.lblTimer[1].Caption, "Off");
  EXPECT_EQ(t.node.ui.lblTimer[2].Caption, "106");
  // The fifteenth minute sets the count back to 0, and the label starts again at 15.
  Advance(seconds(60));
  EXPECT_EQ(sched.KeepaliveMinutes, 0);  // the keep-alive went
  EXPECT_EQ(t.node.ui.lblTimer[0].Caption, "15");

  // 15 + 104 makes 119, one minute short of the pass at 120.
  Advance(seconds(60 * 104));
  EXPECT_EQ(sched.Pc92Minutes, 119);
  Advance(seconds(60));
  EXPECT_EQ(sched.Pc92Minutes, 0);
  EXPECT_EQ(sched.KeepaliveMinutes, 0);  // the configuration record restarts the count
  EXPECT_EQ(t.node.ui.lblTimer[2].Caption, "120");
  // Green lasts for the minute of the pass; the next minute turns the label white again at 119.
  EXPECT_EQ(t.node.ui.lblTimer[2].BackColor, ui::ColorGreen);
  Advance(seconds(60));
  EXPECT_EQ(t.node.ui.lblTimer[2].Caption, "119");
  EXPECT_EQ(t.node.ui.lblTimer[2].BackColor, ui::ColorWhite);
}

TEST_F(SchedulerTest, HourlyJobRunsAtTheFifthTickAfterStartUp) {
  // Starts five ticks short of 60, the count at which the hourly pass runs and sets the counter
  // back to 0.
  sched.HourlyTicks = 55;
  Advance(milliseconds(61000 * 4));
  EXPECT_EQ(sched.HourlyTicks, 59);
  // Set just before the last tick, so the 99999 found afterwards must come from the hourly pass.
  t.node.utc.LastTsm = 1234;
  Advance(milliseconds(61000));
  EXPECT_EQ(sched.HourlyTicks, 0);
  // The hourly pass sets 99999, and the next reading (this tick's own date check came
  // first) takes whatever it reads.
  EXPECT_EQ(t.node.utc.LastTsm, 99999);
  // 04:40:00 plus the five ticks of 61 s, 17105 seconds into the day.
  EXPECT_EQ(t.node.utc.Tsm(), 4 * 3600 + 40 * 60 + 5 * 61);
  // Sixty more ticks make one whole round, which ends at 0 again.
  Advance(milliseconds(61000 * 60));
  EXPECT_EQ(sched.HourlyTicks, 0);
}

TEST_F(SchedulerTest, ReconnectAndPingPassesRunAtTheFirstTickAfterTheLinkComesUp) {
  ConnectLink();
  Settings& s = t.node.settings;
  // Connections count from 1, so four of them need five entries.
  s.OutgoingConnection.resize(5);
  s.OutgoingConnection[1] = {"GB7AAA", "", "10.0.0.1", "7300", true};
  s.OutgoingConnection[2] = {"GB7BBB", "", "10.0.0.2", "7301", true};   // up already
  s.OutgoingConnection[3] = {"GB7RBN", "", "10.0.0.3", "7000", true};   // an RBN feed
  s.OutgoingConnection[4] = {"GB7DDD", "", "10.0.0.4", "7302", false};  // not active
  s.OutgoingCount = 4;
  // The call and the type belong together by their position, so both lists must grow in step.
  s.NodeTable.NodeCall.push_back("GB7RBN");
  s.NodeTable.NodeType.push_back("RBN");
  link.StreamTable.resize(10);
  // Streams 2 to 9 are searched for nodes already connected, which takes in the entries at 5 and
  // 6.
  link.FirstStream = 2;
  link.HighestStreamLabel = 9;
  link.StreamTable[5] = {"GB7BBB", 1, 117};
  link.StreamTable[6] = {"GB7AAA", 2, 7};  // a user stream does not count as the node
  // Large enough to make both passes due at the first tick instead of after their usual number of
  // ticks.
  sched.NodeReconnectMinutes = 100;  // as the link's connect handler leaves them
  sched.NodePingMinutes = 100;
  Advance(milliseconds(61000));
  // Only the first of the four connections is asked for. This request leaves within the tick
  // itself, while the ping waits for the send queue's 50 ms.
  EXPECT_TRUE(Receives("9\x03GB7AAA\x03" "10.0.0.1\x03" "7300\r\n\x04"));
  // The ping pass of the same tick pings the node that is up, through the send queue.
  const std::string ping = "0\x03" "5\x03PC51^GB7BBB^Node Call^1^\r\n\x03" "1\x04";
  Advance(milliseconds(50));
  EXPECT_TRUE(Receives(ping));
  EXPECT_TRUE(NothingMoreReceived());
  EXPECT_EQ(sched.NodeReconnectMinutes, 0);
  EXPECT_EQ(sched.NodePingMinutes, 0);

  // Five more ticks: no reconnect pass, one ping pass (the third tick).
  Advance(milliseconds(61000 * 5));
  // The ping falls on the third of these ticks, so its 50 ms in the queue are long over when the
  // bytes are read.
  EXPECT_TRUE(Receives(ping));
  EXPECT_TRUE(NothingMoreReceived());
  Advance(milliseconds(61000));  // the sixth connected tick
  EXPECT_TRUE(Receives("9\x03GB7AAA\x03" "10.0.0.1\x03" "7300\r\n\x04"));
}

// The stream range is not set here, so no connect request may go out. The counter still returns to
// 0: the pass is used up and not repeated at the next tick.
TEST_F(SchedulerTest, ReconnectPassWaitsForTheFrontEndsStreamRange) {
  ConnectLink();
  Settings& s = t.node.settings;
  s.OutgoingConnection.resize(2);
  s.OutgoingConnection[1] = {"GB7AAA", "", "10.0.0.1", "7300", true};
  s.OutgoingCount = 1;
  sched.NodeReconnectMinutes = 100;
  Advance(milliseconds(61000));
  EXPECT_TRUE(NothingMoreReceived());
  EXPECT_EQ(sched.NodeReconnectMinutes, 0);
}

TEST_F(SchedulerTest, LinkDownResetsTheNodeCounters) {
  // Both values are below the point at which their pass runs, so the zeros come from the missing
  // link and not from a pass.
  sched.NodeReconnectMinutes = 4;
  sched.NodePingMinutes = 2;
  Advance(milliseconds(61000));
  EXPECT_EQ(sched.NodeReconnectMinutes, 0);
  EXPECT_EQ(sched.NodePingMinutes, 0);
}

TEST_F(SchedulerTest, AFaultInATickIsLoggedAndEndsOnlyThatJob) {
  ConnectLink();
  link.FirstStream = 1;
  // The search runs from stream 1 to 5, but the table holds only the indices 0 to 2. The fault
  // comes up there, in the reconnect step.
  link.HighestStreamLabel = 5;  // beyond the stream table the link holds
  link.StreamTable.resize(3);
  Settings& s = t.node.settings;
  s.OutgoingConnection.resize(2);
  s.OutgoingConnection[1] = {"GB7AAA", "", "10.0.0.1", "7300", true};
  s.OutgoingCount = 1;
  // The next tick is the sixth, so the reconnect pass with its search is due in it.
  sched.NodeReconnectMinutes = 5;
  // Would have moved on from 1 if the ping step had been reached.
  sched.NodePingMinutes = 1;
  Advance(milliseconds(61000));
  const std::string log = ErrorLog();
  EXPECT_NE(log.find(" Timer1 6 where = 6 "), std::string::npos) << log;
  EXPECT_EQ(sched.NodePingMinutes, 1) << "the ping step after the fault did not run";
  EXPECT_TRUE(sched.Timer1[6].Enabled());
  Advance(milliseconds(61000));  // and the element goes on ticking
  // Two ticks and two counts: the tick with the fault was counted as well.
  EXPECT_EQ(sched.HourlyTicks, 2);
}

TEST_F(SchedulerTest, EveryTickFirstRunsTheMinuteJobOncePerMinute) {
  // 281 is 04:41, one minute after the node's start.
  t.node.utc.MinuteOfDay = 281;
  sched.Timer1_Timer(40);  // outside the array: only the minute check
  EXPECT_EQ(sched.LastMinuteHandled, 281);
  EXPECT_TRUE(sched.Timer1[2].Enabled());

  t.node.utc.MinuteOfDay = 282;
  t.node.app.StartingUp = true;
  sched.Timer1_Timer(31);
  // The minute is not marked as handled, so it is made up at the next call once StartingUp is off.
  EXPECT_EQ(sched.LastMinuteHandled, 281) << "not while starting up";
  t.node.app.StartingUp = false;
  // Another index outside the array, so again only the minute check can have an effect.
  sched.Timer1_Timer(-1);
  EXPECT_EQ(sched.LastMinuteHandled, 282);
}

TEST_F(SchedulerTest, ReSortRunsThirtyOneTicksAfterTheLastStart) {
  sched.ReSortTicks = 0;  // TriggerReSort
  sched.Timer1[8].Enabled(true);
  // The element ticks every 100 ms, which makes 10 ticks in a second.
  Advance(milliseconds(1000));
  EXPECT_EQ(sched.ReSortTicks, 10);
  // Setting the counter back and restarting the timer make a new start: the 10 ticks from before
  // no longer count, and the end comes 3.1 s from here.
  sched.ReSortTicks = 0;
  sched.Timer1[8].Restart();
  Advance(milliseconds(3000));
  EXPECT_TRUE(sched.Timer1[8].Enabled());
  EXPECT_EQ(sched.ReSortTicks, 30);
  // The thirty-first tick does the work, stops the element and clears the counter for the next
  // start.
  Advance(milliseconds(100));
  EXPECT_FALSE(sched.Timer1[8].Enabled());
  EXPECT_EQ(sched.ReSortTicks, 0);
}

TEST_F(SchedulerTest, QuarterHourJobRunsTheLabelAtFourteenAndTheCheckAtFifteen) {
  sched.Timer1[9].Enabled(true);
  // Any value but 0 will do; the check at the fifteenth tick clears it.
  t.node.update.AutoInstalledMask = 5;
  Advance(seconds(60 * 14));
  EXPECT_EQ(sched.QuarterHourTicks, 14);
  EXPECT_EQ(t.node.update.VersionCheckCaller, "");
  Advance(seconds(60));
  EXPECT_EQ(sched.QuarterHourTicks, 0);
  EXPECT_EQ(t.node.update.AutoInstalledMask, 0);
  EXPECT_EQ(t.node.update.VersionCheckCaller, "Timer1 - case 9");

  // While the node is starting up the tick does not even count, so three minutes leave the counter
  // at 0.
  t.node.app.StartingUp = true;
  Advance(seconds(60 * 3));
  EXPECT_EQ(sched.QuarterHourTicks, 0);
}

TEST_F(SchedulerTest, CountryFileRetryNamesItselfAsTheVersionCheckCaller) {
  // With the file in place the single run at 10 s finds it, and the retry has no reason to arm
  // itself again.
  ASSERT_TRUE(test::PutShippedCountryFile(t.node.home));
  sched.Timer1[10].Restart();
  Advance(milliseconds(10000));
  EXPECT_EQ(t.node.update.VersionCheckCaller, "Timer1 - case 10");
}

// A node without a country file looks for it every 15 minutes and asks the update server
// nothing more for it; the error log and standard error name the missing file once.
TEST_F(SchedulerTest, ACountryFileThatStaysMissingIsLookedForEveryQuarterHour) {
  // Points the update check at this machine, so a request made by mistake would not go out to the
  // network.
  t.node.settings.UpdateServer = "127.0.0.1:1";
  std::vector<std::string> warnings;
  t.node.startup.OnWarning = [&](std::string_view text) { warnings.emplace_back(text); };
  t.node.settings.MonitorMode = 1;
  // The first load fails and sets the retries going; 3600 s hold four of them at 900 s each, which
  // makes five attempts in the monitor text.
  t.node.geo.LoadWl_cty();
  Advance(seconds(3600));
  const auto count = [](const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(t.node.ui.Monitor, "Loading Country File"), 5u) << "the start and four retries";
  const std::string log = ErrorLog();
  EXPECT_EQ(count(log, "File missing"), 1u) << log;
  EXPECT_EQ(count(log, "UpdateCheck"), 0u) << log;
  EXPECT_EQ(warnings.size(), 1u);
  // EXPECT goes on after a failure, so at() is used: on an empty list it throws and fails the test
  // instead of reading out of range.
  EXPECT_NE(warnings.at(0).find("no spot is taken"), std::string::npos) << warnings.at(0);
}

TEST_F(SchedulerTest, WwvPageIsFetchedUntilTheCurrentSlotHasArrived) {
  // 04:40 UTC: slot 3.
  auto& lbl = t.node.ui.lblSpotData;
  Advance(seconds(60));
  EXPECT_EQ(lbl[42].Caption, "3");
  EXPECT_EQ(lbl[43].Caption, "") << "no bulletin yet";
  EXPECT_EQ(lbl[42].BackColor, ui::ColorYellow);
  EXPECT_EQ(lbl[43].BackColor, ui::ColorYellow);
  EXPECT_EQ(lbl[42].ToolTipText, "Current WWV Hour");
  EXPECT_EQ(lbl[43].ToolTipText, "Last Web Hour");

  // A bulletin for slot 0 is older than the current slot 3, so its number is shown but the slot
  // does not yet count as arrived.
  t.node.bulletins.LastWwvHour = 0;
  Advance(seconds(60));
  EXPECT_EQ(lbl[43].Caption, "0");
  EXPECT_FALSE(sched.WwvSlotShown);

  // Now the last bulletin and the current slot agree, which turns the label green.
  t.node.bulletins.LastWwvHour = 3;
  Advance(seconds(60));
  EXPECT_TRUE(sched.WwvSlotShown);
  EXPECT_EQ(lbl[42].BackColor, ui::ColorGreen);

  t.node.settings.GetWwv = false;
  // A marker that a refresh would overwrite; it survives because the job leaves the labels alone
  // while GetWwv is off.
  lbl[42].Caption = "x";
  Advance(seconds(60));
  EXPECT_EQ(lbl[42].Caption, "x");
}

TEST_F(SchedulerTest, WwvSlotBeforeThreeUtcIsZero) {
  // The label is set after one minute, at 02:59, still before the change at 03:00.
  test::TestNode night("2026-12-14T02:58:00Z");
  night.loop.advance(seconds(60));
  EXPECT_EQ(night.node.ui.lblSpotData[42].Caption, "0");
}

TEST_F(SchedulerTest, GridWriterWritesOneFilePerTickThenTheBackups) {
  geo::Geo& geo = t.node.geo;
  std::filesystem::create_directories(geo.GridFolder);
  // Entry 0 is the title line and is not part of the count: two grids make a count of 2 and three
  // lines in the file.
  geo.GridDb = {"  Grid", "G0AAA IO91 240101", "K1ABC FN42 240102"};
  geo.GridDbCount = 2;
  geo.BadGridList = {"  Bad", "X1XX ZZ99 240101"};
  geo.BadGridCount = 1;
  geo.GridDirty = geo.BadGridDirty = true;
  // Three ticks of 57 s: the grid file first, the bad grids second, and both backups third. The
  // element stops itself only after the backups.
  sched.Timer1[24].Restart();
  Advance(milliseconds(57000));
  EXPECT_EQ(Slurp(geo.GridFolder / "grid.dat"),
            "  Grid\r\nG0AAA IO91 240101\r\nK1ABC FN42 240102\r\n");
  EXPECT_FALSE(std::filesystem::exists(geo.GridFolder / "GridNew.dat"));
  Advance(milliseconds(57000));
  EXPECT_EQ(Slurp(geo.GridFolder / "GridNew.dat"), "  Bad\r\nX1XX ZZ99 240101\r\n");
  EXPECT_FALSE(std::filesystem::exists(geo.GridFolder / "grid.dat.bak"));
  EXPECT_TRUE(sched.Timer1[24].Enabled());
  Advance(milliseconds(57000));
  EXPECT_TRUE(std::filesystem::exists(geo.GridFolder / "grid.dat.bak"));
  EXPECT_TRUE(std::filesystem::exists(geo.GridFolder / "GridNew.dat.bak"));
  EXPECT_FALSE(sched.Timer1[24].Enabled());
}

// A grid file that cannot be written stays due, so the learnt grids are written as soon as
// the disk takes them rather than at shutdown; a file that never existed gets no backup.
TEST_F(SchedulerTest, AFailedGridWriteIsTriedAgainAtTheNextTick) {
  geo::Geo& geo = t.node.geo;
  // Without the folder the write has to fail.
  std::filesystem::remove_all(geo.GridFolder);
  geo.GridDb = {"  Grid", "G0AAA IO91 240101"};
  geo.GridDbCount = 1;
  geo.GridDirty = true;
  sched.Timer1[24].Restart();
  Advance(milliseconds(57000));
  EXPECT_FALSE(std::filesystem::exists(geo.GridFolder / "grid.dat"));
  // The flag is cleared only by a write that worked, and the element stays on so that the next
  // tick tries again.
  EXPECT_TRUE(geo.GridDirty);
  EXPECT_TRUE(sched.Timer1[24].Enabled());
  EXPECT_NE(ErrorLog().find("WriteArrayToFile"), std::string::npos);

  std::filesystem::create_directories(geo.GridFolder);
  Advance(milliseconds(57000));
  EXPECT_EQ(Slurp(geo.GridFolder / "grid.dat"), "  Grid\r\nG0AAA IO91 240101\r\n");
  EXPECT_FALSE(geo.GridDirty);
  // No bad grids are waiting, so the tick after the successful write goes straight to the backups.
  Advance(milliseconds(57000));
  EXPECT_TRUE(std::filesystem::exists(geo.GridFolder / "grid.dat.bak"));
  EXPECT_FALSE(std::filesystem::exists(geo.GridFolder / "GridNew.dat.bak"));
  EXPECT_FALSE(sched.Timer1[24].Enabled());
  // The bad-grid file never existed, and leaving out its backup must not be logged as an error.
  EXPECT_EQ(ErrorLog().find("MakeBackUpFile"), std::string::npos) << ErrorLog();
}

TEST_F(SchedulerTest, HeartbeatReportsABlockedLoopOnce) {
  // Sets up the state of a loop blocked for 14 seconds, with the indicator label still showing.
  sched.CpuIndicatorShown = 1;
  t.node.ui.lblTick[14].Visible = true;
  sched.CpuBusyPending = true;
  sched.CpuBusySeconds = 14;
  Advance(milliseconds(500));
  EXPECT_FALSE(t.node.ui.lblTick[14].Visible);
  EXPECT_EQ(sched.CpuIndicatorShown, 0);
  EXPECT_FALSE(sched.CpuBusyPending);
  EXPECT_FALSE(sched.MonitorShown) << "the report took this beat";
  // The first beat comes at half a second past 04:40:00, so the whole seconds have not moved yet;
  // the second beat brings the 1.
  EXPECT_EQ(sched.HeartbeatTime, 4 * 3600 + 40 * 60);
  Advance(milliseconds(500));
  EXPECT_TRUE(sched.MonitorShown);
  EXPECT_TRUE(t.node.ui.MonitorVisible);
  EXPECT_EQ(sched.HeartbeatTime, 4 * 3600 + 40 * 60 + 1);
  const std::string log = ErrorLog();
  EXPECT_NE(log.find(" CPU too busy  14 secs "), std::string::npos) << log;
  // The search goes on behind the first hit, so npos means that the second beat did not report
  // again.
  EXPECT_EQ(log.find("CPU too busy", log.find("CPU too busy") + 1), std::string::npos);
}

TEST_F(SchedulerTest, BusyReaderWatchLogsAtTheFifthTickAndEnds) {
  link.ReaderBusy = true;
  sched.Timer1[20].Enabled(true);
  // Ticks once a second: four are only counted, and the fifth logs, clears the busy flag and stops
  // the watch.
  Advance(milliseconds(4000));
  EXPECT_EQ(sched.ReaderBusyTicks, 4);
  EXPECT_TRUE(link.ReaderBusy);
  Advance(milliseconds(1000));
  EXPECT_EQ(sched.ReaderBusyTicks, 0);
  EXPECT_FALSE(link.ReaderBusy);
  EXPECT_FALSE(sched.Timer1[20].Enabled());
  EXPECT_NE(ErrorLog().find(" WinsockClusterBusy for  5 secs "), std::string::npos);

  // A reader that finished by itself in the meantime: the watch ends all the same.
  sched.Timer1[20].Enabled(true);
  Advance(milliseconds(5000));
  EXPECT_FALSE(sched.Timer1[20].Enabled());
}

TEST_F(SchedulerTest, ReaderRetryWaitsForTheLink) {
  sched.Timer1[30].Enabled(true);
  // Ten ticks of 100 ms without a link leave the element on; the first tick with a link ends it.
  Advance(milliseconds(1000));
  EXPECT_TRUE(sched.Timer1[30].Enabled());
  ConnectLink();
  Advance(milliseconds(100));
  EXPECT_FALSE(sched.Timer1[30].Enabled());
}

TEST_F(SchedulerTest, LinkStampAndDroppedSpotCount) {
  t.node.verify.SkimmerTooBusyCount = 17;
  sched.Timer1[1].Restart();
  Advance(milliseconds(5000));
  // Seconds since midnight at the tick, 04:40:05, which is 16805.
  EXPECT_FLOAT_EQ(link.LinkConnectTimer, 4 * 3600 + 40 * 60 + 5);
  EXPECT_EQ(t.node.ui.lblSpotData[50].Caption, "17");
  EXPECT_EQ(t.node.ui.lblSpotData[50].ToolTipText, "Skimmer spots dropped because too busy.");
  EXPECT_TRUE(sched.Timer1[1].Enabled());
}

TEST_F(SchedulerTest, NodeTimeOutRefreshesTheUptimeInTheFirstTwoPassesOnly) {
  // A pass comes with every eleventh tick, so after ten the counter stands at 10 and the uptime
  // has not been touched.
  Advance(seconds(60 * 10));
  EXPECT_EQ(sched.NodeTimeOutTicks, 10);
  EXPECT_EQ(sched.MinutesRunning, 0);
  Advance(seconds(60));
  EXPECT_EQ(sched.NodeTimeOutTicks, 0);
  EXPECT_EQ(sched.MinutesRunning, 11);
  // The second pass, at 22 minutes, still updates the uptime. The third, at 33, leaves it at 22.
  Advance(seconds(60 * 11));
  EXPECT_EQ(sched.MinutesRunning, 22);
  Advance(seconds(60 * 11));
  EXPECT_EQ(sched.MinutesRunning, 22);
  // Each pass also asks for a user-list refresh.
  EXPECT_TRUE(sched.Timer1[2].Enabled());
}

}  // namespace
}  // namespace qz::app

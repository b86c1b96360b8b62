/*
 * Exercises the event loop on two kinds of clock. With a manual clock, advance() steps virtual
 * time from one due timer to the next, so firing times and order can be compared exactly. With the
 * system clock, run() holds the calling thread until a callback calls stop(). Work posted from
 * another thread and signals reach the test as callbacks on the thread that drives the loop.
 */
#include "platform/event_loop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

#include "platform/timer.h"
#include "support/test_node.h"

using namespace std::chrono_literals;
using qz::platform::EventLoop;
using qz::platform::ManualClock;
using qz::platform::SystemClock;
using qz::platform::Timer;

namespace {

TEST(TestNode, BuildsANodeOnATemporaryHome) {
  std::filesystem::path home;
  {
    // The inner scope ends the node's life before the last check, so the path has to be copied out
    // first.
    qz::test::TestNode t;
    home = t.node.home;
    EXPECT_TRUE(std::filesystem::is_directory(home));
    // 1797223200 is 2026-12-14T04:40:00Z.
    EXPECT_EQ(std::chrono::system_clock::to_time_t(t.clock.Now()), 1797223200);
    t.loop.advance(50ms);
    EXPECT_EQ(t.clock.SteadyMs(), 50);
  }
  EXPECT_FALSE(std::filesystem::exists(home));
}

TEST(EventLoop, AdvanceMovesTimeToEachDueTimerBeforeFiringIt) {
  ManualClock clock("2026-12-14T04:40:00Z");
  EventLoop loop(clock);
  std::vector<std::int64_t> seen;
  // Added out of due order: 70 and 20 must fire as 20, 70, each seeing its own due time, while 500
  // lies past the 100 ms advanced and stays pending.
  loop.addTimer(70, [&] { seen.push_back(clock.SteadyMs()); });
  loop.addTimer(20, [&] { seen.push_back(clock.SteadyMs()); });
  loop.addTimer(500, [&] { seen.push_back(clock.SteadyMs()); });
  loop.advance(100ms);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{20, 70}));
  EXPECT_EQ(clock.SteadyMs(), 100);
  EXPECT_EQ(std::chrono::system_clock::to_time_t(clock.Now()) % 60, 0);  // 04:40:00.1
  loop.advance(0ms);
  EXPECT_EQ(seen.size(), 2u);
}

// The shape of one turn: ready handlers, due timers, what they posted, then the hooks.
TEST(EventLoop, TurnRunsPostedWorkThenTimersThenEndOfTurnHooks) {
  ManualClock clock;
  EventLoop loop(clock);
  std::string log;
  const int hook = loop.AddBeforeSleep([&] { log += "H;"; });
  loop.post([&] { log += "P1;"; });
  loop.addTimer(10, [&] {
    log += "T;";
    loop.post([&] { log += "P2;"; });
    loop.AtEndOfTurn([&] {
      log += "E;";
      loop.AtEndOfTurn([&] { log += "E2;"; });  // queued by a job: same turn
    });
  });
  loop.advance(10ms);
  // The first turn (at 0) has only P1; the turn at 10 has the timer and its follow-ups;
  // the closing turn at the end of the advance has nothing but the hook.
  EXPECT_EQ(log, "P1;H;T;P2;E;E2;H;H;");
  log.clear();
  loop.RemoveBeforeSleep(hook);
  loop.poll();
  EXPECT_EQ(log, "");
}

TEST(EventLoop, HookMayRemoveItselfWhileHooksRun) {
  ManualClock clock;
  EventLoop loop(clock);
  int a = 0, b = 0;
  // Declared ahead of the hook and captured by reference, since the id is known only once
  // AddBeforeSleep has returned. The second hook's count of 2 shows that the removal skips no
  // neighbour.
  int idA = 0;
  idA = loop.AddBeforeSleep([&] {
    ++a;
    loop.RemoveBeforeSleep(idA);
  });
  loop.AddBeforeSleep([&] { ++b; });
  loop.poll();
  loop.poll();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
}

TEST(EventLoop, AdvanceNeedsAManualClock) {
  SystemClock clock;
  EventLoop loop(clock);
  EXPECT_THROW(loop.advance(1ms), std::logic_error);
}

TEST(EventLoop, RunFiresRealTimersUntilStopped) {
  SystemClock clock;
  EventLoop loop(clock);
  int ticks = 0;
  bool flushedAfterStop = false;
  Timer t(loop, 1, true);
  t.OnTick([&] {
    if (++ticks == 3) {
      loop.stop();
      loop.AtEndOfTurn([&] { flushedAfterStop = true; });
    }
  });
  loop.run();
  EXPECT_EQ(ticks, 3);
  EXPECT_TRUE(flushedAfterStop);  // the stopping turn still completes
}

TEST(EventLoop, StopFromAnotherThreadWakesABlockedRun) {
  SystemClock clock;
  EventLoop loop(clock);
  bool posted = false;
  // The posted job runs inside run(), on this thread, so the plain bool needs no lock.
  std::thread other([&] { loop.post([&] { posted = true, loop.stop(); }); });
  loop.run();
  other.join();
  EXPECT_TRUE(posted);
}

TEST(EventLoop, SignalsAreDeliveredOnTheLoop) {
  ManualClock clock;
  EventLoop loop(clock);
  std::vector<int> got;
  loop.OnSignal([&](int s) { got.push_back(s); });
  // By default SIGTERM ends the process, so the handler has to be set before the raise.
  std::raise(SIGTERM);
  ASSERT_TRUE(qz::test::RunUntil(loop, [&] { return got.size() == 1; }));
  std::raise(SIGINT);  // the handler stays armed
  ASSERT_TRUE(qz::test::RunUntil(loop, [&] { return got.size() == 2; }));
  EXPECT_EQ(got, (std::vector<int>{SIGTERM, SIGINT}));
}

}  // namespace

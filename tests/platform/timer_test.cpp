/*
 * Runs Timer objects on an event loop whose time stands still until a case moves it with
 * loop.advance, so ticks are checked to the exact millisecond without waiting. The handlers run
 * inside advance, while the clock stands at each timer's due time, and note that time in a list.
 * The cases cover enabling, retiming, one-shot use, the order of timers due together, and handlers
 * that change or destroy timers.
 */
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/event_loop.h"

using namespace std::chrono_literals;
using qz::platform::EventLoop;
using qz::platform::ManualClock;
using qz::platform::Timer;

namespace {

struct TimerTest : ::testing::Test {
  ManualClock clock;
  EventLoop loop{clock};
  std::vector<std::int64_t> ticks;  // steady ms at each tick

  void Record(Timer& t) {
    t.OnTick([this] { ticks.push_back(clock.SteadyMs()); });
  }
};

TEST_F(TimerTest, TicksEveryIntervalWhileEnabled) {
  Timer t(loop, 100, true);
  Record(t);
  loop.advance(350ms);
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{100, 200, 300}));
  t.Enabled(false);
  loop.advance(1000ms);
  EXPECT_EQ(ticks.size(), 3u);
}

// With interval 0 the timer reports itself enabled but has nothing armed. Setting 40 at 1000
// starts the count from that moment, so ticks come at 1040 and 1080, and 1120 lies past the end at
// 1100.
TEST_F(TimerTest, ZeroIntervalNeverTicksUntilGivenOne) {
  Timer t(loop, 0, true);
  Record(t);
  loop.advance(1000ms);
  EXPECT_TRUE(ticks.empty());
  EXPECT_TRUE(t.Enabled());
  t.Interval(40);
  loop.advance(100ms);
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{1040, 1080}));
}

// What each way of touching a running 100 ms timer at t=60 does to its next ticks.
TEST_F(TimerTest, TouchingARunningTimer) {
  struct Case {
    const char* what;
    std::function<void(Timer&)> touch;
    std::vector<std::int64_t> expected;
  };
  // Time runs to 60, the touch is made, and time runs on to 260, the end included. A restart at 60
  // gives 160 and 260, a kept countdown gives 100 and 200, and interval 30 counts from 60, so 90
  // to 240.
  const Case cases[] = {
      {"restart by off and on", [](Timer& t) { t.Enabled(false), t.Enabled(true); }, {160, 260}},
      {"Restart()", [](Timer& t) { t.Restart(); }, {160, 260}},
      {"enable while enabled keeps the countdown", [](Timer& t) { t.Enabled(true); }, {100, 200}},
      {"new interval restarts with it", [](Timer& t) { t.Interval(30); }, {90, 120, 150, 180, 210, 240}},
      {"same interval changes nothing", [](Timer& t) { t.Interval(100); }, {100, 200}},
      {"interval 0 stops it", [](Timer& t) { t.Interval(0); }, {}},
      {"off stops it", [](Timer& t) { t.Enabled(false); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // These hide the fixture's clock and loop, so each row starts at time 0 with no timers left
    // from the row before.
    ManualClock clock;
    EventLoop loop(clock);
    std::vector<std::int64_t> seen;
    Timer t(loop, 100, true);
    t.OnTick([&] { seen.push_back(clock.SteadyMs()); });
    loop.advance(60ms);
    c.touch(t);
    loop.advance(200ms);
    EXPECT_EQ(seen, c.expected);
  }
}

TEST_F(TimerTest, IntervalSetWhileDisabledDoesNotStartIt) {
  Timer t(loop, 100, false);
  Record(t);
  t.Interval(10);
  loop.advance(100ms);
  EXPECT_TRUE(ticks.empty());
  // The count starts here at 100 with the interval set earlier, so ticks fall at 110 and 120; 130
  // is past the end at 125.
  t.Enabled(true);
  loop.advance(25ms);
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{110, 120}));
}

// The deferred-job pattern: every request restarts the timer, the job stops its own timer,
// so a burst of requests runs the job once, one interval after the last request.
TEST_F(TimerTest, OneShotJobRunsOnceAfterTheLastRequest) {
  Timer job(loop, 500, false);
  int runs = 0;
  job.OnTick([&] {
    // Without this the job would run again at 1900, inside the final advance, which ends at 2200.
    job.Enabled(false);
    ++runs;
    ticks.push_back(clock.SteadyMs());
  });
  // Restarts fall at 0, 300, 600 and 900. Each comes before the 500 ms are up, so nothing has run
  // by 1200 and the job is due at 1400.
  for (int i = 0; i < 4; ++i) {
    job.Restart();
    loop.advance(300ms);
  }
  EXPECT_EQ(runs, 0);
  loop.advance(1000ms);
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{1400}));
  EXPECT_FALSE(job.Enabled());
}

TEST_F(TimerTest, HandlerRetimesItsOwnTimer) {
  Timer t(loop, 100, true);
  t.OnTick([&] {
    ticks.push_back(clock.SteadyMs());
    // The new interval counts from the tick being handled: 100 + 200 = 300, 300 + 400 = 700, and
    // the next, 1500, is out of reach.
    t.Interval(t.Interval() * 2);
  });
  loop.advance(1000ms);
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{100, 300, 700}));
}

TEST_F(TimerTest, TimersDueTogetherFireInTheOrderArmed) {
  std::string order;
  Timer c(loop, 100), a(loop, 100), b(loop, 50);
  c.OnTick([&] { order += 'c'; });
  a.OnTick([&] { order += 'a'; });
  b.OnTick([&] { order += 'b'; });
  c.Enabled(true);
  a.Enabled(true);
  loop.advance(50ms);
  b.Enabled(true);  // armed last, due at 100 with the others
  loop.advance(50ms);
  EXPECT_EQ(order, "cab");
  // Each re-arms as it fires, so the order holds on every round.
  b.Interval(100);
  // b must be armed after c and a, which re-armed as they fired at 100, to come last again at 200.
  b.Restart();
  loop.advance(100ms);
  EXPECT_EQ(order, "cabcab");
}

TEST_F(TimerTest, HandlerArmsAnotherTimerThatFiresInTheSameAdvance) {
  Timer first(loop, 100, true);
  Timer second(loop, 30, false);
  first.OnTick([&] {
    first.Enabled(false);
    second.Enabled(true);
  });
  // second is armed at 100, in the middle of the advance, and must still fire at 130 rather than
  // wait for the next call.
  second.OnTick([&] {
    second.Enabled(false);
    ticks.push_back(clock.SteadyMs());
  });
  loop.advance(1000ms);
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{130}));
  EXPECT_EQ(clock.SteadyMs(), 1000);
}

TEST_F(TimerTest, DestroyingATimerCancelsIt) {
  auto t = std::make_unique<Timer>(loop, 10, true);
  Record(*t);
  loop.advance(15ms);
  t.reset();
  loop.advance(100ms);
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{10}));
  // The loop must hold no entry for a destroyed timer, not merely skip its handler.
  EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(TimerTest, HandlerMayDestroyAnotherTimerDueAtTheSameMoment) {
  // Built disabled, so that its place in the firing order comes from the Enabled call below and
  // not from construction.
  auto victim = std::make_unique<Timer>(loop, 100, false);
  Timer killer(loop, 100, true);
  victim->Enabled(true);
  killer.OnTick([&] { victim.reset(); });
  int victimTicks = 0;
  victim->OnTick([&] { ++victimTicks; });
  // victim was armed after killer, so killer runs first and the victim must not fire.
  loop.advance(100ms);
  EXPECT_EQ(victimTicks, 0);
}

TEST_F(TimerTest, ArrayIsBuiltInPlace) {
  auto timers = qz::platform::MakeTimers<4>(loop);
  timers[2].Interval(5);
  timers[2].Enabled(true);
  Record(timers[2]);
  loop.advance(10ms);
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{5, 10}));
  EXPECT_FALSE(timers[0].Enabled());
}

}  // namespace

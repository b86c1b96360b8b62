/*
 * Checks that Worker runs its jobs in order away from the loop's thread, and that the function
 * each job returns is called on the loop's thread.
 */
#include "platform/worker.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/test_node.h"

using qz::platform::EventLoop;
using qz::platform::ManualClock;
using qz::platform::Worker;

namespace {

TEST(Worker, RunsJobsInTurnOnItsThreadAndTheirResultsOnTheLoop) {
  ManualClock clock("2026-12-14T04:40:00Z");
  EventLoop loop(clock);
  Worker worker(loop);
  const std::thread::id loopThread = std::this_thread::get_id();
  std::vector<int> results;
  bool offLoop = true;
  for (int i = 1; i <= 3; ++i) {
    worker.Run([i, loopThread, &offLoop, &results]() -> std::function<void()> {
      if (std::this_thread::get_id() == loopThread) offLoop = false;
      const int result = i * 10;
      return [result, loopThread, &results] {
        EXPECT_EQ(std::this_thread::get_id(), loopThread);
        // Only the loop's thread touches results, so the vector needs no lock.
        results.push_back(result);
      };
    });
  }
  ASSERT_TRUE(qz::test::RunUntil(loop, [&] { return results.size() == 3; }));
  EXPECT_TRUE(offLoop);
  EXPECT_EQ(results, (std::vector<int>{10, 20, 30}));
}

// Leaving the inner block destroys the worker right after 100 jobs are queued; that must end
// cleanly whether or not they have run, and while the loop still exists.
TEST(Worker, EndsWithJobsStillWaiting) {
  ManualClock clock("2026-12-14T04:40:00Z");
  EventLoop loop(clock);
  {
    Worker worker(loop);
    for (int i = 0; i < 100; ++i) worker.Run([]() -> std::function<void()> { return {}; });
  }
  SUCCEED();
}

}  // namespace

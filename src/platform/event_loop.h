#pragma once
// The node's one thread of control. Every socket event, timer tick and console message
// runs here, one at a time, so no node state needs a lock.
//
// A loop turn is: run every ready handler, fire every timer that has fallen due, run the
// handlers those posted, then the end-of-turn hooks (where buffered output is written).
// Production blocks between turns until the next timer or socket event; tests call
// advance() to move a ManualClock forward and fire what fell due, never sleeping.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/clock.h"

// The loop runs on an Asio io_context, but only the few sources that open sockets see it;
// everyone else arms timers and posts work without parsing Asio.
namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace qz::platform {

class EventLoop {
 public:
  // A timer in the queue. Due times are Clock::SteadyMs(); seq keeps timers that fall due
  // together in the order they were armed.
  struct TimerKey {
    std::int64_t due = 0;
    std::uint64_t seq = 0;
    friend bool operator<(const TimerKey& a, const TimerKey& b) {
      return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    }
  };

  explicit EventLoop(Clock& clock);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  Clock& clock() { return clock_; }
  boost::asio::io_context& io() { return *io_; }

  // Runs turns until stop(); blocks between turns until the next timer or socket event.
  void run();
  // Ends run() once the current turn (with its end-of-turn hooks) is complete. Safe to
  // call from any thread.
  void stop();
  bool stopped() const { return stopped_; }
  // One turn without blocking: whatever is ready now, the timers due now, the hooks.
  void poll();
  // Tests only (the clock must be a ManualClock): moves time forward by `ms`, stopping at
  // each timer's due moment to fire it, so timers see the clock at their own due time.
  void advance(std::chrono::milliseconds ms);
  // Tests and tools on real sockets: waits at most `limit` for one socket event and runs
  // its handler (no timers, no end-of-turn hooks; poll() finishes the turn).
  void runOneFor(std::chrono::milliseconds limit);

  // Runs fn on the loop thread in a later handler; safe to call from any thread.
  void post(std::function<void()> fn);

  // The timer queue. Most code wants platform::Timer rather than these.
  TimerKey addTimer(std::int64_t dueMs, std::function<void()> fn);
  void cancelTimer(const TimerKey& key);
  std::size_t pendingTimers() const { return timers_.size(); }

  // Hooks run at the end of every turn, in the order added, until removed.
  int AddBeforeSleep(std::function<void()> fn);
  void RemoveBeforeSleep(int id);
  // A one-shot end-of-turn job (a connection with fresh output asks for one flush).
  void AtEndOfTurn(std::function<void()> fn);

  // SIGINT and SIGTERM are delivered to fn on the loop thread.
  void OnSignal(std::function<void(int)> fn);

 private:
  struct Hook {
    int id;
    bool live;
    std::function<void()> fn;
  };
  struct Signals;

  void turn();
  void pollReady();
  void fireDueTimers();
  void runEndOfTurn();

  Clock& clock_;
  std::unique_ptr<boost::asio::io_context> io_;
  std::atomic<bool> stopped_{false};
  std::map<TimerKey, std::function<void()>> timers_;
  std::uint64_t nextSeq_ = 0;
  std::vector<Hook> beforeSleep_;
  int nextHookId_ = 0;
  bool runningHooks_ = false;
  bool hooksRemoved_ = false;
  std::vector<std::function<void()>> endOfTurn_;
  std::vector<std::function<void()>> endOfTurnRunning_;
  std::unique_ptr<Signals> signals_;
};

}  // namespace qz::platform

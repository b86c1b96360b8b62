#include "platform/event_loop.h"

#include <csignal>
#include <stdexcept>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

namespace qz::platform {

struct EventLoop::Signals {
  explicit Signals(boost::asio::io_context& io) : set(io, SIGINT, SIGTERM) {}
  void wait() {
    set.async_wait([this](const boost::system::error_code& ec, int signal) {
      if (ec) return;
      wait();
      if (fn) fn(signal);
    });
  }
  boost::asio::signal_set set;
  std::function<void(int)> fn;
};

// A concurrency hint of 1: one thread runs the context, so Asio takes no locks.
EventLoop::EventLoop(Clock& clock)
    : clock_(clock), io_(std::make_unique<boost::asio::io_context>(1)) {}

EventLoop::~EventLoop() = default;

void EventLoop::run() {
  stopped_ = false;
  // Without outstanding work io_context::run_one would return at once instead of waiting.
  auto work = boost::asio::make_work_guard(*io_);
  while (!stopped_) {
    if (io_->stopped()) io_->restart();
    if (timers_.empty()) {
      io_->run_one();
    } else {
      const std::int64_t wait = timers_.begin()->first.due - clock_.SteadyMs();
      if (wait > 0) io_->run_one_for(std::chrono::milliseconds(wait));
    }
    turn();
  }
}

void EventLoop::stop() {
  stopped_ = true;
  io_->stop();  // wakes a run() that is blocked waiting
}

void EventLoop::poll() { turn(); }

void EventLoop::advance(std::chrono::milliseconds ms) {
  auto* manual = dynamic_cast<ManualClock*>(&clock_);
  if (manual == nullptr) throw std::logic_error("EventLoop::advance needs a ManualClock");
  const std::int64_t end = clock_.SteadyMs() + ms.count();
  turn();
  while (!timers_.empty() && timers_.begin()->first.due <= end) {
    const std::int64_t due = timers_.begin()->first.due;
    if (due > clock_.SteadyMs()) manual->Advance(Millis(due - clock_.SteadyMs()));
    turn();
  }
  if (end > clock_.SteadyMs()) manual->Advance(Millis(end - clock_.SteadyMs()));
  turn();
}

void EventLoop::runOneFor(std::chrono::milliseconds limit) { io_->run_one_for(limit); }

void EventLoop::post(std::function<void()> fn) { boost::asio::post(*io_, std::move(fn)); }

EventLoop::TimerKey EventLoop::addTimer(std::int64_t dueMs, std::function<void()> fn) {
  const TimerKey key{dueMs, nextSeq_++};
  timers_.emplace(key, std::move(fn));
  return key;
}

void EventLoop::cancelTimer(const TimerKey& key) { timers_.erase(key); }

int EventLoop::AddBeforeSleep(std::function<void()> fn) {
  beforeSleep_.push_back({++nextHookId_, true, std::move(fn)});
  return nextHookId_;
}

void EventLoop::RemoveBeforeSleep(int id) {
  for (auto it = beforeSleep_.begin(); it != beforeSleep_.end(); ++it) {
    if (it->id != id) continue;
    // A hook may remove itself (or another) while the hooks run; the entry is only marked
    // then, so the function being executed is not destroyed under its own feet.
    if (runningHooks_) {
      it->live = false;
      hooksRemoved_ = true;
    } else {
      beforeSleep_.erase(it);
    }
    return;
  }
}

void EventLoop::AtEndOfTurn(std::function<void()> fn) { endOfTurn_.push_back(std::move(fn)); }

void EventLoop::OnSignal(std::function<void(int)> fn) {
  if (!signals_) {
    signals_ = std::make_unique<Signals>(*io_);
    signals_->wait();
  }
  signals_->fn = std::move(fn);
}

void EventLoop::turn() {
  pollReady();
  fireDueTimers();
  pollReady();
  runEndOfTurn();
}

void EventLoop::pollReady() {
  // stop() halts the io_context at once; the turn it was called in still completes, so
  // output queued in that turn is flushed before run() returns.
  if (io_->stopped()) io_->restart();
  io_->poll();
}

void EventLoop::fireDueTimers() {
  const std::int64_t now = clock_.SteadyMs();
  // Each timer leaves the queue before it fires, so its handler can re-arm or cancel it
  // (or arm others) freely.
  while (!timers_.empty() && timers_.begin()->first.due <= now) {
    auto node = timers_.extract(timers_.begin());
    node.mapped()();
  }
}

void EventLoop::runEndOfTurn() {
  // Jobs queued by a job run in the same turn.
  while (!endOfTurn_.empty()) {
    endOfTurnRunning_.swap(endOfTurn_);
    for (auto& job : endOfTurnRunning_) job();
    endOfTurnRunning_.clear();
  }
  runningHooks_ = true;
  for (std::size_t i = 0; i < beforeSleep_.size(); ++i) {
    if (beforeSleep_[i].live) beforeSleep_[i].fn();
  }
  runningHooks_ = false;
  if (hooksRemoved_) {
    std::erase_if(beforeSleep_, [](const Hook& h) { return !h.live; });
    hooksRemoved_ = false;
  }
}

}  // namespace qz::platform

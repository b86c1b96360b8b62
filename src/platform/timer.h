#pragma once
// An interval timer that behaves like the classic timer control: it ticks every Interval
// ms while Enabled; switching it off and on again ("restart") starts the countdown from
// zero; changing the interval of a running timer restarts it with the new interval; an
// interval of 0 never ticks. A tick handler may stop, restart or re-time its own timer,
// which is how one-shot jobs are written.
#include <array>
#include <cstddef>
#include <functional>
#include <utility>

#include "platform/event_loop.h"

namespace qz::platform {

class Timer {
 public:
  explicit Timer(EventLoop& loop, int intervalMs = 0, bool enabled = false);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  int Interval() const { return interval_; }
  void Interval(int ms);
  bool Enabled() const { return enabled_; }
  void Enabled(bool on);
  // Off and on again: the next tick comes one full interval from now.
  void Restart();
  void OnTick(std::function<void()> fn) { onTick_ = std::move(fn); }

 private:
  void arm(std::int64_t due);
  void disarm();
  void tick();

  EventLoop& loop_;
  int interval_ = 0;
  bool enabled_ = false;
  bool armed_ = false;
  EventLoop::TimerKey key_;
  std::function<void()> onTick_;
};

// A control array of timers (Timer1(0..N-1)); timers cannot move, so the array is built
// in place: std::array<Timer, 32> Timer1 = MakeTimers<32>(loop);
template <std::size_t N>
std::array<Timer, N> MakeTimers(EventLoop& loop) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Timer, N>{((void)I, Timer(loop))...};
  }(std::make_index_sequence<N>());
}

}  // namespace qz::platform

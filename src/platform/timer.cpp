#include "platform/timer.h"

#include <algorithm>

namespace qz::platform {

Timer::Timer(EventLoop& loop, int intervalMs, bool enabled)
    : loop_(loop), interval_(std::max(intervalMs, 0)) {
  Enabled(enabled);
}

Timer::~Timer() { disarm(); }

void Timer::Interval(int ms) {
  ms = std::max(ms, 0);
  if (ms == interval_) return;
  interval_ = ms;
  if (!enabled_) return;
  disarm();
  if (interval_ > 0) arm(loop_.clock().SteadyMs() + interval_);
}

void Timer::Enabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  if (!on) {
    disarm();
  } else if (interval_ > 0) {
    arm(loop_.clock().SteadyMs() + interval_);
  }
}

void Timer::Restart() {
  Enabled(false);
  Enabled(true);
}

void Timer::arm(std::int64_t due) {
  key_ = loop_.addTimer(due, [this] { tick(); });
  armed_ = true;
}

void Timer::disarm() {
  if (!armed_) return;
  loop_.cancelTimer(key_);
  armed_ = false;
}

void Timer::tick() {
  armed_ = false;
  // The next tick is armed before the handler runs, so whatever the handler does to its
  // own timer (stop, restart, new interval) wins. Ticks are spaced from the due time, not
  // from when the loop got round to them, so a periodic timer does not drift; a loop that
  // fell more than an interval behind skips the missed ticks instead of bursting.
  if (enabled_ && interval_ > 0) {
    const std::int64_t now = loop_.clock().SteadyMs();
    std::int64_t next = key_.due + interval_;
    if (next <= now) next = now + interval_;
    arm(next);
  }
  if (onTick_) onTick_();
}

}  // namespace qz::platform

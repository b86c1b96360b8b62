#pragma once
// Where the node gets its time from. Production reads the system clock; tests drive a
// manual clock so that nothing ever sleeps to wait for a timer.
#include <chrono>
#include <cstdint>
#include <string_view>

namespace qz::platform {

using WallTime = std::chrono::system_clock::time_point;
using Millis = std::chrono::milliseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  // UTC wall time.
  virtual WallTime Now() const = 0;
  // Offset of local time from UTC in seconds at the given instant (local = UTC + offset).
  virtual int UtcOffsetSeconds(WallTime at) const = 0;
  // Monotonic milliseconds since an arbitrary origin; timers run on this.
  virtual std::int64_t SteadyMs() const = 0;
};

class SystemClock final : public Clock {
 public:
  WallTime Now() const override;
  int UtcOffsetSeconds(WallTime at) const override;
  std::int64_t SteadyMs() const override;
};

// A clock that only moves when told to. Wall time and steady time advance together;
// SetWall moves the wall time alone (a step of the system clock).
class ManualClock final : public Clock {
 public:
  // iso: "YYYY-MM-DDTHH:MM:SSZ".
  explicit ManualClock(std::string_view iso = "2026-01-01T00:00:00Z", int utcOffsetSeconds = 0);
  WallTime Now() const override { return wall_; }
  int UtcOffsetSeconds(WallTime) const override { return offset_; }
  std::int64_t SteadyMs() const override { return steady_; }

  void Advance(Millis ms);
  void SetWall(std::string_view iso);
  void SetWall(WallTime t) { wall_ = t; }
  void SetUtcOffset(int seconds) { offset_ = seconds; }

  static WallTime Parse(std::string_view iso);

 private:
  WallTime wall_;
  int offset_;
  std::int64_t steady_ = 0;
};

}  // namespace qz::platform

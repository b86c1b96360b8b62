/*
 * Implements one clock over the system's time sources and one whose time is held in members. The
 * manual clock parses its starting wall time and then moves only through its own calls.
 */
#include "platform/clock.h"

#include <ctime>
#include <stdexcept>
#include <string>

namespace qz::platform {

WallTime SystemClock::Now() const { return std::chrono::system_clock::now(); }

int SystemClock::UtcOffsetSeconds(WallTime at) const {
  std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&t, &local);
  return static_cast<int>(local.tm_gmtoff);
}

std::int64_t SystemClock::SteadyMs() const {
  return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

ManualClock::ManualClock(std::string_view iso, int utcOffsetSeconds)
    : wall_(Parse(iso)), offset_(utcOffsetSeconds) {}

void ManualClock::Advance(Millis ms) {
  wall_ += ms;
  steady_ += ms.count();
}

void ManualClock::SetWall(std::string_view iso) { wall_ = Parse(iso); }

WallTime ManualClock::Parse(std::string_view iso) {
  std::tm tm{};
  std::string s(iso);
  if (sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
             &tm.tm_min, &tm.tm_sec) != 6)
    throw std::invalid_argument("ManualClock: bad time " + s);
  // struct tm counts years from 1900 and months from 0, so 2026-01 becomes 126 and 0; timegm then
  // reads the fields as UTC, whatever the local zone.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

}  // namespace qz::platform

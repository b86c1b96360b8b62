#include "app/utc_clock.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/node.h"
#include "core/dates.h"
#include "core/reporter.h"

namespace qz::app {

namespace {

constexpr int kDay = 86400;
// A jump of the local clock up to this many seconds is a correction or jitter, not a new
// time zone: a step back holds Tsm still, a step forward is taken as it is.
constexpr int kSmallStep = 3300;
// A difference this large is the day turning over.
constexpr int kDayTurn = 80000;
constexpr int kAcceptAny = 99999;
// Minutes from 1 January 1970 to the start of DayNumber 0 (31 December 2004).
constexpr std::int64_t kEpochToDayZeroMinutes = 18407520;

std::int64_t EpochSeconds(platform::WallTime t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

int UtcClock::ReadTimeZone() {
  ++TimeZoneReads;
  const int localMinusUtc = node_.clock.UtcOffsetSeconds(node_.clock.Now());
  UtcOffsetHours = static_cast<float>(-localMinusUtc) / 3600.0f;
  UtcOffsetDays = UtcOffsetHours / 24.0f;
  UtcOffsetSeconds = -localMinusUtc;
  return UtcOffsetSeconds;
}

double UtcClock::LocalSecondsSinceMidnight() const {
  const platform::WallTime now = node_.clock.Now();
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count() +
                  static_cast<std::int64_t>(node_.clock.UtcOffsetSeconds(now)) * 1000;
  std::int64_t ofDay = ms % (std::int64_t{kDay} * 1000);
  if (ofDay < 0) ofDay += std::int64_t{kDay} * 1000;
  return static_cast<double>(ofDay) / 1000.0;
}

int UtcClock::UtcHour() const {
  int s = static_cast<int>(LocalSecondsSinceMidnight()) + UtcOffsetSeconds;
  s %= kDay;
  if (s < 0) s += kDay;
  return s / 3600;
}

std::string UtcClock::LocalDateTimeText() const {
  const platform::WallTime now = node_.clock.Now();
  const std::time_t local =
      static_cast<std::time_t>(EpochSeconds(now) + node_.clock.UtcOffsetSeconds(now));
  std::tm tm{};
  gmtime_r(&local, &tm);
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d-%s-%04d %02d:%02d:%02d", tm.tm_mday, kMonths[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

int UtcClock::Tsm() {
  int s = 0;
  core::TrapVoid(
      node_.core.errors, "TSM ", [&] { s = ComputeTsm(s); },
      [&](const std::exception& e) {
        LastTsm = kAcceptAny;  // start afresh next time
        return core::Describe(e) + " " + std::to_string(s);
      });
  return s;
}

int UtcClock::ComputeTsm(int& s) {
  const int t = static_cast<int>(LocalSecondsSinceMidnight());
  // 99999 is a request to take the next reading, never a value to hand out, even within
  // the second in which it was set.
  if (t == LastTimerSecond && LastTsm != kAcceptAny) return LastTsm;
  LastTimerSecond = t;
  bool reread = false;
  for (;;) {
    s = t + UtcOffsetSeconds;
    while (s < 0) s += kDay;
    while (s >= kDay) s -= kDay;
    const int diff = std::abs(s - LastTsm);
    if (diff <= kSmallStep) {
      if (s < LastTsm) s = LastTsm;
      LastTsm = s;
      return s;
    }
    if (diff > kDayTurn || reread) {
      LastTsm = s;
      return s;
    }
    // A jump of an hour or more within the day: a daylight-saving change or a new time
    // zone shows in the offset, and UTC carries on without a step; otherwise it is a real
    // correction of the clock and is taken.
    const int oldOffset = UtcOffsetSeconds;
    ReadTimeZone();
    reread = true;
    if (UtcOffsetSeconds == oldOffset) {
      LastTsm = s;
      return s;
    }
  }
}

void UtcClock::CheckTodaysDate() {
  core::TrapVoid(
      node_.core.errors, "CheckTodaysDate ",
      [&] {
        const int s = Tsm();
        if (s == LastClockSecond) return;
        if (LastClockSecond > s) {
          DayChangeStub();
          UpdateTodayDate();
        }
        LastClockSecond = s;
        MinuteOfDay = s / 60;
        if (UnixMidnight == 0) UpdateTodayDate();
        UnixNow = UnixMidnight + s;
        if (MinuteOfDay == LastClockMinute) return;
        LastClockMinute = MinuteOfDay;
        EpochMinutes = MidnightMinutes + MinuteOfDay;
        HourOfDay = MinuteOfDay / 60;
      },
      [&](const std::exception& e) { return core::Describe(e) + " " + std::to_string(LastTsm); });
}

void UtcClock::UpdateTodayDate() {
  std::string d = node_.core.dates.EnglishDate(0);
  if (d == TodayDate) return;
  TodayDate = d;
  MidnightMinutes = std::int64_t{node_.core.dates.ConvertDate2Julian(TodayDate)} * 1440;
  UnixMidnight = (MidnightMinutes + kEpochToDayZeroMinutes) * 60;
}

void UtcClock::DateRollOver() {
  core::TrapVoid(
      node_.core.errors, "DateRollOver ",
      [&] {
        if (node_.geo.usdb.USDB.size() <= 1) return;  // no database loaded
        const core::DayNumber today =
            node_.core.dates.YyyymmddToDayNumber(node_.core.dates.TodayUtcYyyymmdd());
        // The stale flag makes the callsign lookup leave out part of its US/VE state
        // handling; the maker's own-node indicator of the original is not kept.
        UsdbStale = today > node_.geo.usdb.UsdbDate + 7 ? 1 : 0;
      },
      [&](const std::exception&) { return node_.core.dates.TodayUtcYyyymmdd(); });
}

}  // namespace qz::app

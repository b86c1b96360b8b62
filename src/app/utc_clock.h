#pragma once
// The node's UTC clock. Every time the node shows, stores or sends is UTC, derived from the
// machine's local clock and the time-zone offset it last read. Tsm never steps back by a
// small amount within a day, so a clock that is nudged back holds still instead of
// producing times that run backwards; the other values are kept here so that the many
// readers on the spot path need not compute them again.
#include <cstdint>
#include <string>

namespace qz {
class Node;
}

namespace qz::app {

class UtcClock {
 public:
  explicit UtcClock(Node& node) : node_(node) {}

  // Reads the system's offset into the three offset values; returns UtcOffsetSeconds.
  int ReadTimeZone();
  // UTC seconds since midnight, 0 to 86399.
  int Tsm();
  // Refreshes the minute, hour and date values; on a new UTC day runs the day change.
  void CheckTodaysDate();
  // Sets TodayDate, MidnightMinutes and UnixMidnight when the UTC date has changed.
  void UpdateTodayDate();
  void DayChangeStub() {}
  // The US/VE callsign database's age check.
  void DateRollOver();

  // Local time of day in seconds, with the fraction.
  double LocalSecondsSinceMidnight() const;
  // The current UTC hour as local time plus the offset last read gives it.
  int UtcHour() const;
  // Local date and time as the node's event-log lines carry it: "05-Mar-2024 14:22:10".
  std::string LocalDateTimeText() const;

  float UtcOffsetHours = 0;  // UTC minus local time
  float UtcOffsetDays = 0;
  int UtcOffsetSeconds = 0;
  // -1 rather than 0: a first call at exactly local (or UTC) midnight must still compute.
  int LastTimerSecond = -1;
  int LastTsm = 0;  // 99999: accept whatever the next reading is
  int LastClockSecond = -1;
  int MinuteOfDay = 0;
  int LastClockMinute = -1;
  int HourOfDay = 0;
  std::string TodayDate;  // dd-Mmm-yyyy
  std::int64_t MidnightMinutes = 0;
  std::int64_t UnixMidnight = 0;
  std::int64_t UnixNow = 0;
  std::int64_t EpochMinutes = 0;  // minutes since 00:00 UTC of the day before DayNumber 1
  int UsdbStale = 0;

  int TimeZoneReads = 0;  // how often ReadTimeZone ran; shows when a jump made Tsm re-read

 private:
  int ComputeTsm(int& s);

  Node& node_;
};

}  // namespace qz::app

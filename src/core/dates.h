#pragma once
// Dates, day numbers and timings. Every date the node writes is a UTC date in the one
// locale-free form dd-Mmm-yyyy (05-Mar-2024); DayNumber counts days with 1 January 2005
// as day 1. The conversions sit in the intake of spots, announcements and bulletins, so
// each keeps a one-entry cache: the common call (same date or minute as last time) costs
// one comparison.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/reporter.h"
#include "platform/clock.h"

namespace qz::core {

using DayNumber = std::int32_t;

// dd-Mmm-yyyy of the UTC calendar day of t, English month names whatever the locale.
std::string EnglishDateOf(platform::WallTime t);

class Dates {
 public:
  Dates(const platform::Clock& clock, Reporter& log);

  // The UTC date n days before today (negative n: later days) as dd-Mmm-yyyy.
  std::string EnglishDate(int n);

  // Day number of a dd-Mmm-yyyy text; a one-digit day (" 5-Mar-2024" or "5-Mar-2024")
  // is accepted and the caller's text is rewritten to the two-digit form. 0 on a fault,
  // which is logged.
  DayNumber ConvertDate2Julian(std::string& dateText);

  // Day number of a "YYYYMMDD" text whose leading number exceeds 20100000, else 0. Has no
  // error boundary of its own: a month outside 1..12 throws std::out_of_range.
  DayNumber YyyymmddToDayNumber(std::string_view text);

  // Today's UTC date as "YYYYMMDD".
  std::string TodayUtcYyyymmdd() const;

  // PerfEnd - PerfStart in microseconds as "<digits> us"; "Error" when negative, empty
  // when no counter frequency is known.
  std::string ElapsedTime();

  // Pads an HHMM text in place to four characters ("905" -> "0905", "" -> "0000") and
  // leaves HH * 60 + MM in TimeTextMinutes; 5000 when the text is not a time.
  void TimeTextToMinutes(std::string& text);

  // A reading of the high-resolution counter (nanoseconds of the steady clock), for
  // callers to store in PerfStart and PerfEnd around the work they time.
  static std::int64_t PerfCounter();

  std::array<std::string, 13> MonthTable{};  // [0] empty, [1..12] "Jan".."Dec"

  std::string LastDateText;  // normalised text of the last conversion, "wrong" after a fault
  DayNumber LastDayNumber = 0;
  std::string LastDateYymmdd;  // last converted date as YYMMDD
  bool LeapYear = false;       // of the year last converted

  std::int64_t PerfFrequency = 1'000'000'000;  // counts per second of PerfCounter
  double PerfMicrosPerTick = 0.001;
  std::int64_t PerfStart = 0;
  std::int64_t PerfEnd = 0;

  int TimeTextMinutes = 0;
  long long TimeTextValue = 0;  // numeric value of the last text
  int TimeTextHour = 25;        // no text gives 25, so the first text reads its hour
  int TimeTextHourMinutes = 0;  // TimeTextHour * 60

 private:
  void FillMonthTable();

  const platform::Clock& clock_;
  Reporter& log_;
};

}  // namespace qz::core

/*
 * Pins down how Dates turns date texts into day numbers, names UTC dates in English, and measures
 * elapsed time and the time of day. A hand-set clock supplies the time and a recording reporter
 * collects the faults. Results are read from return values and also from public members that a
 * call leaves behind, such as LastDateText or TimeTextMinutes. Some of those members serve as
 * one-entry caches, so the cache tests plant a value no computation would give and check that it
 * comes back. The order of calls within such a test therefore matters.
 */
#include "core/dates.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/recording_reporter.h"

namespace qz::core {
namespace {

using qz::test::RecordingReporter;

// dates is built from the clock and the reporter, so it has to be declared after both.
struct DatesTest : ::testing::Test {
  platform::ManualClock clock{"2024-03-05T23:59:59Z"};
  RecordingReporter log;
  Dates dates{clock, log};
};

TEST_F(DatesTest, ConvertDate2JulianCountsFromFirstJanuary2005) {
  struct Case {
    const char* text;
    DayNumber day;
    const char* yymmdd;
  };
  // A day number is the days of the whole years since 2005 plus the day of the year: 29-Feb-2008
  // is 3 * 365 + 31 + 29 = 1155. Several rows sit beside a leap day or a year's end, where an
  // error of one would show.
  const Case cases[] = {
      {"01-Jan-2005", 1, "050101"},     {"01-Mar-2005", 60, "050301"},
      {"31-Dec-2005", 365, "051231"},   {"01-Jan-2006", 366, "060101"},
      {"29-Feb-2008", 1155, "080229"},  {"01-Mar-2008", 1156, "080301"},
      {"01-Jan-2009", 1462, "090101"},  {"29-Feb-2024", 6999, "240229"},
      {"05-Mar-2024", 7004, "240305"},  {"14-Dec-2026", 8018, "261214"},
      {"31-Dec-2099", 34698, "991231"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(dates.ConvertDate2Julian(text), c.day) << c.text;
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(dates.LastDateYymmdd, c.yymmdd) << c.text;
    EXPECT_EQ(dates.LastDateText, c.text);
  }
  EXPECT_TRUE(log.entries.empty());
}

TEST_F(DatesTest, LeapFlagFollowsEachConvertedYear) {
  // The leap year goes first, so that the second call has to clear a flag already set. In the
  // other order a flag that is never reset would pass.
  std::string leap = "01-Mar-2024", plain = "01-Mar-2023";
  dates.ConvertDate2Julian(leap);
  EXPECT_TRUE(dates.LeapYear);
  dates.ConvertDate2Julian(plain);
  EXPECT_FALSE(dates.LeapYear);
}

TEST_F(DatesTest, OneDigitDayFormsAreNormalisedInPlace) {
  for (const char* form : {" 5-Mar-2024", "5-Mar-2024"}) {
    // Both forms normalise to the same text, so a shared object could answer the second from the
    // cache of the first.
    Dates fresh(clock, log);
    std::string text = form;
    EXPECT_EQ(fresh.ConvertDate2Julian(text), 7004) << form;
    EXPECT_EQ(text, "05-Mar-2024") << form;
  }
}

TEST_F(DatesTest, SameTextIsAnsweredFromTheCache) {
  std::string text = "05-Mar-2024";
  ASSERT_EQ(dates.ConvertDate2Julian(text), 7004);
  dates.LastDayNumber = 42;  // a fresh computation would give 7004 again
  EXPECT_EQ(dates.ConvertDate2Julian(text), 42);
  // The short form hits the cache too, which shows that the text is normalised before it is
  // compared with the last one.
  std::string shortForm = "5-Mar-2024";
  EXPECT_EQ(dates.ConvertDate2Julian(shortForm), 42);
  EXPECT_EQ(shortForm, "05-Mar-2024");
}

TEST_F(DatesTest, UnknownMonthNameCountsNoMonth) {
  std::string text = "05-mar-2024";  // the names compare case-sensitively
  // 2005 to 2023 hold 19 * 365 + 4 = 6939 days. The unmatched month adds no days, so only the 5 is
  // added, and its two digits become 00.
  EXPECT_EQ(dates.ConvertDate2Julian(text), 6939 + 5);
  EXPECT_EQ(dates.LastDateYymmdd, "240005");
  EXPECT_TRUE(log.entries.empty());
}

TEST_F(DatesTest, FaultIsLoggedAndLeavesWrongMarkerWithDayZero) {
  std::string good = "05-Mar-2024";
  // A good date first, so that a real day number is there to be handed out wrongly later.
  dates.ConvertDate2Julian(good);
  for (const char* bad : {"", "2024-03-05", "xx-Mar-2024", "05-Mar-20x4"}) {
    std::string text = bad;
    EXPECT_EQ(dates.ConvertDate2Julian(text), 0) << bad;
    EXPECT_EQ(dates.LastDateText, "wrong");
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back().where, "ConvertDate2Julian");
    // The text may come from a peer: the report names its size only.
    EXPECT_EQ(log.entries.back().message, "date of " + std::to_string(text.size()) + " bytes not a date");
  }
  EXPECT_EQ(log.entries.size(), 4u);
  // The marker must not hand out the day number of the last good date.
  std::string wrong = "wrong";
  EXPECT_EQ(dates.ConvertDate2Julian(wrong), 0);
}

TEST_F(DatesTest, YyyymmddToDayNumber) {
  EXPECT_EQ(dates.YyyymmddToDayNumber("20100000"), 0);
  EXPECT_EQ(dates.YyyymmddToDayNumber("2024"), 0);
  EXPECT_EQ(dates.YyyymmddToDayNumber(""), 0);
  EXPECT_EQ(dates.YyyymmddToDayNumber("20240305"), 7004);
  EXPECT_EQ(dates.YyyymmddToDayNumber("20240305 header text"), 7004);
  EXPECT_EQ(dates.YyyymmddToDayNumber("20110101"), 2192);
  // The digits are recast as dd-Mmm-yyyy, and that text stays behind as the last date. 2192 is 6 *
  // 365 + 1 days for 2005 to 2010, plus 1.
  EXPECT_EQ(dates.LastDateText, "01-Jan-2011");
  // No error boundary of its own: the caller's handler sees the fault.
  EXPECT_THROW(dates.YyyymmddToDayNumber("20241305"), std::out_of_range);
}

TEST_F(DatesTest, EnglishDateIsTheUtcDateAcrossMidnight) {
  platform::ManualClock local{"2024-03-05T23:59:59Z", -5 * 3600};
  Dates d(local, log);
  EXPECT_EQ(d.EnglishDate(0), "05-Mar-2024");
  local.Advance(std::chrono::seconds(1));
  EXPECT_EQ(d.EnglishDate(0), "06-Mar-2024");
  EXPECT_EQ(d.EnglishDate(1), "05-Mar-2024");
  EXPECT_EQ(d.EnglishDate(-1), "07-Mar-2024");
  EXPECT_EQ(d.EnglishDate(6), "29-Feb-2024");
  // The argument counts days back, so -1 above is tomorrow. 06-Mar is day 66 of 2024 (31 + 29 +
  // 6), so going back 66 days lands on the last day of 2023.
  EXPECT_EQ(d.EnglishDate(66), "31-Dec-2023");
  EXPECT_EQ(d.TodayUtcYyyymmdd(), "20240306");
}

TEST_F(DatesTest, EnglishDateNamesEveryMonthInEnglish) {
  const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  dates.MonthTable = {};  // refilled on demand
  for (int m = 0; m < 12; ++m) {
    char iso[32];
    std::snprintf(iso, sizeof iso, "2025-%02d-01T12:00:00Z", m + 1);
    clock.SetWall(iso);
    EXPECT_EQ(dates.EnglishDate(0), std::string("01-") + names[m] + "-2025");
    EXPECT_EQ(EnglishDateOf(clock.Now()), dates.EnglishDate(0));
  }
}

TEST_F(DatesTest, ElapsedTime) {
  struct Case {
    std::int64_t start, end;
    const char* text;
  };
  // Half a microsecond per tick, so that halves occur; they go to the even neighbour.
  dates.PerfFrequency = 2'000'000;
  // Has to agree with the frequency: 1'000'000 / 2'000'000. Three ticks are 1.5 us and give 2,
  // five are 2.5 and also give 2, seven are 3.5 and give 4.
  dates.PerfMicrosPerTick = 0.5;
  const Case cases[] = {
      {100, 100, "0 us"}, {0, 1000, "500 us"}, {0, 3, "2 us"},   {0, 5, "2 us"},
      {0, 7, "4 us"},     {10, 9, "Error"},    {10, 5, "Error"},
  };
  for (const Case& c : cases) {
    dates.PerfStart = c.start;
    dates.PerfEnd = c.end;
    EXPECT_EQ(dates.ElapsedTime(), c.text) << c.start << ".." << c.end;
  }
  // The last case left the end before the start, so the empty text shows that a zero frequency is
  // checked ahead of the order.
  dates.PerfFrequency = 0;
  EXPECT_EQ(dates.ElapsedTime(), "");
}

TEST_F(DatesTest, ElapsedTimeOfCounterReadings) {
  Dates d(clock, log);
  ASSERT_GT(d.PerfFrequency, 0);
  d.PerfStart = Dates::PerfCounter();
  d.PerfEnd = d.PerfStart + d.PerfFrequency * 3 / 2;  // 1.5 s later
  EXPECT_EQ(d.ElapsedTime(), "1500000 us");
  EXPECT_GE(Dates::PerfCounter(), d.PerfStart);
}

TEST_F(DatesTest, TimeTextToMinutesSequence) {
  // One node's calls in order: the one-entry cache makes the order matter.
  struct Step {
    const char* in;
    const char* out;
    int minutes;
  };
  // Minutes are hour * 60 + minute: 905 is padded to 0905 and gives 545. 01405 counts by its first
  // four digits, 01 and 40, hence 100. The 5000 lies outside a day's 0 to 1439, so it cannot pass
  // for a time.
  const Step steps[] =
      {
          {"0000", "0000", 0},  // same value as the initial cache: keeps the initial 0
          {"905", "0905", 545},     {"1405Z", "1405Z", 845},  {"1405", "1405", 845},
          {"", "0000", 0},          {"5", "0005", 5},         {"59", "0059", 59},
          {"12a", "12a", 5000},     // not a number: no time of day
          {"1405Z", "1405Z", 845},  // computed again, not taken from the cache
          {"ab05Z", "ab05Z", 5000}, {"2359Z", "2359Z", 1439}, {"01405", "01405", 100},
      };
  for (const Step& s : steps) {
    std::string text = s.in;
    dates.TimeTextToMinutes(text);
    EXPECT_EQ(text, s.out) << '"' << s.in << '"';
    EXPECT_EQ(dates.TimeTextMinutes, s.minutes) << '"' << s.in << '"';
  }
}

TEST_F(DatesTest, TimeTextToMinutesCachesTheLastValue) {
  std::string text = "1405Z";
  dates.TimeTextToMinutes(text);
  dates.TimeTextMinutes = 7;  // a computation would give 845
  std::string same = "1405";
  dates.TimeTextToMinutes(same);
  EXPECT_EQ(dates.TimeTextMinutes, 7);
  std::string sameHour = "1410";
  // Stands in for the 14 * 60 = 840 kept from the first call; only the 10 minutes of the new text
  // are added to it.
  dates.TimeTextHourMinutes = 1000;  // the hour is remembered, not read again
  dates.TimeTextToMinutes(sameHour);
  EXPECT_EQ(dates.TimeTextMinutes, 1010);
}

}  // namespace
}  // namespace qz::core

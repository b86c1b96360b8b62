/*
 * Checks how the node turns the local clock and its offset into UTC seconds of the day, today's
 * date and running minute counts, and how it copes when that clock jumps. The fixture owns a test
 * node with a hand-moved clock, and utc refers to the UtcClock inside that node. A test sets or
 * advances the clock, calls Tsm or CheckTodaysDate, then compares the result and the public
 * fields. TimeZoneReads tells whether a jump made it read the time zone again.
 */
#include "app/utc_clock.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/test_node.h"

namespace qz::app {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// The clock alone: time moves without the loop, so no scheduler job reads it meanwhile.
struct UtcClockTest : ::testing::Test {
  explicit UtcClockTest(std::string_view start = "2024-03-05T10:00:00Z", int offset = 0)
      : t(start) {
    t.clock.SetUtcOffset(offset);
  }
  // The zone is read first, because the date and the minute counts are those of UTC and need the
  // offset.
  void Start() {
    utc.ReadTimeZone();
    utc.CheckTodaysDate();
  }
  void Step(seconds s) { t.clock.Advance(s); }

  // Must stay above utc, which is bound to a member of it: members are initialised in the order
  // they are declared.
  test::TestNode t;
  UtcClock& utc = t.node.utc;
};

// The test clock takes local minus UTC, the fields hold the opposite sign: -8 h gives +28800, and
// +5 h 30 min gives -19800 or -5.5 hours.
TEST_F(UtcClockTest, ReadsTheOffsetAsUtcMinusLocal) {
  t.clock.SetUtcOffset(-8 * 3600);  // eight hours behind UTC
  EXPECT_EQ(utc.ReadTimeZone(), 8 * 3600);
  EXPECT_FLOAT_EQ(utc.UtcOffsetHours, 8.0f);
  EXPECT_FLOAT_EQ(utc.UtcOffsetDays, 8.0f / 24.0f);
  t.clock.SetUtcOffset(5 * 3600 + 1800);
  EXPECT_EQ(utc.ReadTimeZone(), -19800);
  EXPECT_FLOAT_EQ(utc.UtcOffsetHours, -5.5f);
}

// 10:00:00 is second 36000 and minute 600 of day 7004. After 59 seconds UnixNow has moved but
// EpochMinutes has not; one second more makes it 601.
TEST_F(UtcClockTest, TodaysValuesAfterTheFirstCheck) {
  Start();
  EXPECT_EQ(utc.TodayDate, "05-Mar-2024");
  EXPECT_EQ(utc.MidnightMinutes, 7004 * 1440);
  EXPECT_EQ(utc.UnixMidnight, 1709596800);
  EXPECT_EQ(utc.UnixNow, 1709596800 + 36000);
  EXPECT_EQ(utc.MinuteOfDay, 600);
  EXPECT_EQ(utc.HourOfDay, 10);
  EXPECT_EQ(utc.EpochMinutes, 7004 * 1440 + 600);
  Step(seconds(59));
  utc.CheckTodaysDate();
  EXPECT_EQ(utc.UnixNow, 1709596800 + 36059);
  EXPECT_EQ(utc.EpochMinutes, 7004 * 1440 + 600);
  Step(seconds(1));
  utc.CheckTodaysDate();
  EXPECT_EQ(utc.EpochMinutes, 7004 * 1440 + 601);
}

// 1 January 2005 is day 1, not day 0, so one minute past midnight is 1 * 1440 + 1 = 1441.
TEST_F(UtcClockTest, EpochMinutesCountFromTheDayBeforeDayOne) {
  test::TestNode early("2005-01-01T00:01:00Z");
  early.node.utc.ReadTimeZone();
  early.node.utc.CheckTodaysDate();
  EXPECT_EQ(early.node.utc.EpochMinutes, 1441);
  EXPECT_EQ(early.node.utc.UnixMidnight, 1104537600);
}

// Here the seconds of the day are 0 at the very first check, so the date must not depend on having
// seen a later reading before.
TEST_F(UtcClockTest, AFirstCheckAtUtcMidnightStillSetsTheDate) {
  test::TestNode midnight("2024-03-05T00:00:00Z");
  midnight.node.utc.ReadTimeZone();
  midnight.node.utc.CheckTodaysDate();
  EXPECT_EQ(midnight.node.utc.TodayDate, "05-Mar-2024");
  EXPECT_EQ(midnight.node.utc.UnixMidnight, 1709596800);
  EXPECT_EQ(midnight.node.utc.EpochMinutes, 7004 * 1440);
}

struct BehindUtc : UtcClockTest {
  BehindUtc() : UtcClockTest("2024-03-05T23:59:58Z", -8 * 3600) {}
};

// The date follows UTC, not local midnight: Tsm runs 86399, 0 while the local clock shows
// 15:59:59, 16:00:00.
TEST_F(BehindUtc, UtcMidnightAtFourInTheAfternoonLocal) {
  Start();  // local 15:59:58
  const int reads = utc.TimeZoneReads;
  EXPECT_EQ(utc.TodayDate, "05-Mar-2024");
  Step(seconds(1));
  EXPECT_EQ(utc.Tsm(), 86399);
  utc.CheckTodaysDate();
  EXPECT_EQ(utc.TodayDate, "05-Mar-2024");
  Step(seconds(1));  // local 16:00:00
  EXPECT_EQ(utc.Tsm(), 0);
  utc.CheckTodaysDate();
  EXPECT_EQ(utc.TodayDate, "06-Mar-2024");
  EXPECT_EQ(utc.UnixMidnight, 1709596800 + 86400);
  EXPECT_EQ(utc.UnixNow, 1709596800 + 86400);
  EXPECT_EQ(utc.MinuteOfDay, 0);
  EXPECT_EQ(utc.EpochMinutes, 7005 * 1440);
  EXPECT_EQ(utc.TimeZoneReads, reads) << "the day's turn is no reason to re-read";
}

// Local time goes from 05:00:00 to 06:00:01. The old offset of 5 h would give 39601; the re-read
// finds 4 h, and 21601 + 14400 = 36001.
TEST_F(UtcClockTest, DaylightTimeStartingCarriesUtcOnWithoutAStep) {
  t.clock.SetUtcOffset(-5 * 3600);
  Start();
  const int before = utc.Tsm();
  const int reads = utc.TimeZoneReads;
  ASSERT_EQ(before, 36000);
  Step(seconds(1));
  t.clock.SetUtcOffset(-4 * 3600);  // local clock jumps forward one hour
  EXPECT_EQ(utc.Tsm(), before + 1);
  EXPECT_EQ(utc.TimeZoneReads, reads + 1);
  EXPECT_EQ(utc.UtcOffsetSeconds, 4 * 3600);
  Step(seconds(1));
  EXPECT_EQ(utc.Tsm(), before + 2);
  EXPECT_EQ(utc.TimeZoneReads, reads + 1);
}

// The readings would be 35400, 35401, 35700 and 36000, yet Tsm keeps answering 36000 so that time
// does not run backwards. A step this small causes no zone read.
TEST_F(UtcClockTest, AClockSetBackTenMinutesHoldsStillUntilItCatchesUp) {
  Start();
  const int reads = utc.TimeZoneReads;
  ASSERT_EQ(utc.Tsm(), 36000);
  for (int k : {0, 1, 300, 600}) {
    t.clock.SetWall(platform::ManualClock::Parse("2024-03-05T09:50:00Z") + seconds(k));
    EXPECT_EQ(utc.Tsm(), 36000) << k;
  }
  t.clock.SetWall("2024-03-05T10:00:01Z");
  EXPECT_EQ(utc.Tsm(), 36001);
  EXPECT_EQ(utc.TimeZoneReads, reads);
}

// A step of 7200 seconds is too large to wait out. The re-read finds the offset unchanged, so the
// earlier time is accepted and counting goes on from 28800.
TEST_F(UtcClockTest, AClockSetBackTwoHoursIsTakenAfterOneReRead) {
  Start();
  const int reads = utc.TimeZoneReads;
  ASSERT_EQ(utc.Tsm(), 36000);
  t.clock.SetWall("2024-03-05T08:00:00Z");
  EXPECT_EQ(utc.Tsm(), 28800);
  EXPECT_EQ(utc.TimeZoneReads, reads + 1);
  Step(seconds(1));
  EXPECT_EQ(utc.Tsm(), 28801);
  EXPECT_EQ(utc.TimeZoneReads, reads + 1);
}

// With LastTsm at 99999 the earlier readings are taken at once, without holding still. Each round
// starts from the wall time the last one left, so the second jumps forward from 03:00 to 12:00 and
// costs one zone read.
TEST_F(UtcClockTest, AfterTheHourlyResetAnyReadingIsTaken) {
  struct Case {
    const char* wall;
    int tsm;
    int reads;  // time-zone reads the reading needs
  };
  for (const Case& c : {Case{"2024-03-05T03:00:00Z", 10800, 0},
                        Case{"2024-03-05T12:00:00Z", 43200, 1},
                        Case{"2024-03-05T00:00:05Z", 5, 0}}) {
    SCOPED_TRACE(c.wall);
    Start();
    const int readsBefore = utc.TimeZoneReads;
    utc.LastTsm = 99999;
    t.clock.SetWall(c.wall);
    EXPECT_EQ(utc.Tsm(), c.tsm);
    EXPECT_EQ(utc.TimeZoneReads - readsBefore, c.reads);
  }
}

// The answer kept for the current second must not be replaced by the marker 99999.
TEST_F(UtcClockTest, TheResetIsNeverHandedOutAsATime) {
  Start();
  utc.LastTsm = 99999;  // set within the second of the last reading
  EXPECT_EQ(utc.Tsm(), 36000);
}

// A fresh computation would give 36060 with the changed offset, so 36000 shows that the kept value
// was returned, up to 999 ms later.
TEST_F(UtcClockTest, WithinOneSecondTheValueIsComputedOnce) {
  Start();
  const int first = utc.Tsm();
  utc.UtcOffsetSeconds = 60;  // would move a fresh computation
  EXPECT_EQ(utc.Tsm(), first);
  t.clock.Advance(std::chrono::milliseconds(999));
  EXPECT_EQ(utc.Tsm(), first);
}

// UsdbDate is a day number like today's 7004. An age of 8 days is stale and 7 is not; a second
// roll-over leaves the flag at 1 instead of counting up.
TEST_F(UtcClockTest, UsDatabaseAgeCheck) {
  Start();
  utc.DateRollOver();
  EXPECT_EQ(utc.UsdbStale, 0) << "no database loaded";
  t.node.geo.usdb.USDB = {" USDB", "K1ABC MA"};
  t.node.geo.usdb.UsdbDate = 7004 - 8;
  utc.DateRollOver();
  EXPECT_EQ(utc.UsdbStale, 1);
  utc.DateRollOver();
  EXPECT_EQ(utc.UsdbStale, 1);
  t.node.geo.usdb.UsdbDate = 7004 - 7;
  utc.DateRollOver();
  EXPECT_EQ(utc.UsdbStale, 0);
}

// The local texts are asked for before this test reads the zone; UtcHour comes after it, since
// 12:00 local minus 2 h gives 10.
TEST_F(UtcClockTest, LocalTimeTexts) {
  t.clock.SetUtcOffset(2 * 3600);
  EXPECT_EQ(utc.LocalDateTimeText(), "05-Mar-2024 12:00:00");
  EXPECT_DOUBLE_EQ(utc.LocalSecondsSinceMidnight(), 43200.0);
  utc.ReadTimeZone();
  EXPECT_EQ(utc.UtcHour(), 10);
}

}  // namespace
}  // namespace qz::app

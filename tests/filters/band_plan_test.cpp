// The band plan: every row's edges, the band-edge and FT8 windows, the adjustments, the
// FT8-feed bases and the one-entry cache.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "filters/band_plan.h"
#include "support/test_node.h"

namespace qz::filters {
namespace {

// Checks how a spot frequency in kHz is classified into a band number, one segment bit in either
// of two mask words, and the band-edge and FT8 flags. A plan is both input and output: a test sets
// SpotFreq and perhaps the feed fields, calls spotfreq2DxBM with flags and a slot, then reads the
// results from the same object, where SpotFreq itself may have been moved. The plan also remembers
// its last answer, so tests either start with a fresh plan, clear the cache or rely on the repeat.
// The last test holds the plan rows against the segment and band mask tables.
struct Case {
  const char* freq;
  int band;             // 0: no row (a fresh plan keeps its band 0)
  const char* segment;  // "" for none: the result is False
  bool edge;
  bool ft8;
  const char* after;  // SpotFreq afterwards; "" when unchanged
};

// Below each row's lower end, at it, and at or just below its upper end.
constexpr Case kCases[] = {
    {"1799.9", 0, "", false, false, ""},
    {"1800", 1, "160-CW", true, false, ""},
    {"1800.1", 1, "160-CW", true, false, ""},
    {"1800.1001", 1, "160-CW", false, false, ""},
    {"1839.9999", 1, "160-CW", false, false, ""},
    {"1840", 1, "160-CW", false, true, ""},
    {"1843.9999", 1, "160-CW", false, true, ""},
    {"1844", 1, "160-CW", false, false, ""},
    {"1849.9999", 1, "160-CW", false, false, ""},
    {"1850", 1, "160-SSB", false, false, ""},
    {"1999.9999", 1, "160-SSB", false, false, ""},
    {"2000", 1, "", false, false, ""},
    {"3499.9999", 1, "", false, false, ""},
    {"3500", 2, "80-CW", true, false, ""},
    {"3500.1", 2, "80-CW", true, false, ""},
    {"3500.2", 2, "80-CW", false, false, ""},
    {"3573", 2, "80-CW", false, true, ""},
    {"3575", 2, "80-CW", false, true, ""},
    {"3576.9999", 2, "80-CW", false, true, ""},
    {"3577", 2, "80-CW", false, false, ""},
    {"3579.9999", 2, "80-CW", false, false, ""},
    {"3580", 2, "80-RTTY", false, false, ""},
    {"3599.9999", 2, "80-RTTY", false, false, ""},
    {"3600", 2, "80-SSB", false, false, ""},
    {"4000", 2, "80-SSB", false, false, ""},
    {"4000.0001", 2, "", false, false, ""},
    {"5249.9999", 2, "", false, false, ""},
    {"5250", 3, "60-SSB", false, false, ""},
    {"5356.9999", 3, "60-SSB", false, false, ""},
    {"5357", 3, "60-SSB", false, false, ""},
    {"5359.9", 3, "60-SSB", false, false, "5357"},
    {"5360", 3, "60-SSB", false, false, ""},
    {"5449.9999", 3, "60-SSB", false, false, ""},
    {"5450", 3, "", false, false, ""},
    {"6999.9999", 3, "", false, false, ""},
    {"7000", 4, "40-CW", true, false, ""},
    {"7000.1", 4, "40-CW", true, false, ""},
    {"7000.1001", 4, "40-CW", false, false, ""},
    {"7047.4", 4, "40-CW", false, false, ""},
    {"7047.5", 4, "40-CW", false, false, ""},
    {"7048", 4, "40-CW", false, false, "7047.5"},
    {"7050.9999", 4, "40-CW", false, false, "7047.5"},
    {"7051", 4, "40-RTTY", false, false, ""},
    {"7073.9999", 4, "40-RTTY", false, false, ""},
    {"7074", 4, "40-RTTY", false, true, ""},
    {"7076.9999", 4, "40-RTTY", false, true, ""},
    {"7077", 4, "40-RTTY", false, false, ""},
    {"7099.9999", 4, "40-RTTY", false, false, ""},
    {"7100", 4, "40-SSB", false, false, ""},
    {"7300", 4, "40-SSB", false, false, ""},
    {"7300.0001", 4, "", false, false, ""},
    {"10099.9999", 4, "", false, false, ""},
    {"10100", 5, "30-CW", true, false, ""},
    {"10100.0001", 5, "30-CW", false, false, ""},
    {"10129.9999", 5, "30-CW", false, false, ""},
    {"10130", 5, "30-RTTY", false, false, ""},
    {"10136", 5, "30-RTTY", false, true, ""},
    {"10138.9999", 5, "30-RTTY", false, true, ""},
    {"10139", 5, "30-RTTY", false, false, ""},
    {"10149.9999", 5, "30-RTTY", false, false, ""},
    {"10150", 5, "", false, false, ""},
    {"13999.9999", 5, "", false, false, ""},
    {"14000", 6, "20-CW", true, false, ""},
    {"14000.1", 6, "20-CW", true, false, ""},
    {"14000.2", 6, "20-CW", false, false, ""},
    {"14069.9999", 6, "20-CW", false, false, ""},
    {"14070", 6, "20-RTTY", false, false, ""},
    {"14074", 6, "20-RTTY", false, true, ""},
    {"14076.9999", 6, "20-RTTY", false, true, ""},
    {"14077", 6, "20-RTTY", false, false, ""},
    {"14149.9999", 6, "20-RTTY", false, false, ""},
    {"14150", 6, "20-SSB", false, false, ""},
    {"14350", 6, "20-SSB", false, false, ""},
    {"14350.0001", 6, "", false, false, ""},
    {"18067.9999", 6, "", false, false, ""},
    {"18068", 7, "17-CW", true, false, ""},
    {"18068.0001", 7, "17-CW", false, false, ""},
    {"18099.9999", 7, "17-CW", false, false, ""},
    {"18100", 7, "17-RTTY", false, true, ""},
    {"18102.9999", 7, "17-RTTY", false, true, ""},
    {"18103", 7, "17-RTTY", false, false, ""},
    {"18109.9999", 7, "17-RTTY", false, false, ""},
    {"18110", 7, "17-SSB", false, false, ""},
    {"18168", 7, "17-SSB", false, false, ""},
    {"18168.0001", 7, "", false, false, ""},
    {"20999.9999", 7, "", false, false, ""},
    {"21000", 8, "15-CW", true, false, ""},
    {"21000.1", 8, "15-CW", true, false, ""},
    {"21000.2", 8, "15-CW", false, false, ""},
    {"21069.9999", 8, "15-CW", false, false, ""},
    {"21070", 8, "15-RTTY", false, false, ""},
    {"21074", 8, "15-RTTY", false, true, ""},
    {"21076.9999", 8, "15-RTTY", false, true, ""},
    {"21077", 8, "15-RTTY", false, false, ""},
    {"21199.9999", 8, "15-RTTY", false, false, ""},
    {"21200", 8, "15-SSB", false, false, ""},
    {"21450", 8, "15-SSB", false, false, ""},
    {"21450.0001", 8, "", false, false, ""},
    {"24889.9999", 8, "", false, false, ""},
    {"24890", 9, "12-CW", true, false, ""},
    {"24890.1", 9, "12-CW", true, false, ""},
    {"24890.2", 9, "12-CW", false, false, ""},
    {"24915", 9, "12-CW", false, true, ""},
    {"24917.9999", 9, "12-CW", false, true, ""},
    {"24918", 9, "12-CW", false, false, ""},
    {"24919.9999", 9, "12-CW", false, false, ""},
    {"24920", 9, "12-RTTY", false, false, ""},
    {"24929.9999", 9, "12-RTTY", false, false, ""},
    {"24930", 9, "12-SSB", false, false, ""},
    {"24990", 9, "12-SSB", false, false, ""},
    {"24990.0001", 9, "", false, false, ""},
    {"27999.9999", 9, "", false, false, ""},
    {"28000", 10, "10-CW", true, false, ""},
    {"28000.1", 10, "10-CW", true, false, ""},
    {"28000.2", 10, "10-CW", false, false, ""},
    {"28069.9999", 10, "10-CW", false, false, ""},
    {"28070", 10, "10-RTTY", false, false, ""},
    {"28074", 10, "10-RTTY", false, true, ""},
    {"28076.9999", 10, "10-RTTY", false, true, ""},
    {"28077", 10, "10-RTTY", false, false, ""},
    {"28299.9999", 10, "10-RTTY", false, false, ""},
    {"28300", 10, "10-SSB", false, false, ""},
    {"29700", 10, "10-SSB", false, false, ""},
    {"29700.0001", 10, "", false, false, ""},
    {"49999.9999", 10, "", false, false, ""},
    {"50000", 11, "6-CW", true, false, ""},
    {"50000.0001", 11, "6-CW", false, false, ""},
    {"50079.9999", 11, "6-CW", false, false, ""},
    {"50080", 11, "6-SSB", false, false, ""},
    {"50312.9999", 11, "6-SSB", false, false, ""},
    {"50313", 11, "6-SSB", false, true, ""},
    {"50316.9999", 11, "6-SSB", false, true, "50313"},
    {"50317", 11, "6-SSB", false, false, ""},
    {"50999.9999", 11, "6-SSB", false, false, ""},
    {"51000", 11, "6-FM", false, false, ""},
    {"54000", 11, "6-FM", false, false, ""},
    {"54000.0001", 11, "", false, false, ""},
    {"69899.9999", 11, "", false, false, ""},
    {"69900", 16, "4MTR", false, false, ""},
    {"70000", 16, "4MTR", true, false, ""},
    {"70000.0001", 16, "4MTR", false, false, ""},
    {"70100", 16, "4MTR", false, true, ""},
    {"70103.9999", 16, "4MTR", false, true, ""},
    {"70104", 16, "4MTR", false, false, ""},
    {"70649.9999", 16, "4MTR", false, false, ""},
    {"70650", 16, "", false, false, ""},
    {"143999.9999", 16, "", false, false, ""},
    {"144000", 12, "2-CW", true, false, ""},
    {"144000.0001", 12, "2-CW", false, false, ""},
    {"144099.9999", 12, "2-CW", false, false, ""},
    {"144100", 12, "2-SSB", false, false, ""},
    {"144174", 12, "2-SSB", false, true, ""},
    {"144176.9999", 12, "2-SSB", false, true, ""},
    {"144177", 12, "2-SSB", false, false, ""},
    {"144499.9999", 12, "2-SSB", false, false, ""},
    {"144500", 12, "2-FM", false, false, ""},
    {"148000", 12, "2-FM", false, false, ""},
    {"148000.0001", 12, "", false, false, ""},
    {"219999.9999", 12, "", false, false, ""},
    {"220000", 13, "1-CW", true, false, ""},
    {"220999.9999", 13, "1-CW", false, false, ""},
    {"221000", 13, "1-SSB", false, false, ""},
    {"221999.9999", 13, "1-SSB", false, false, ""},
    {"222000", 13, "1-FM", false, false, ""},
    {"224000", 13, "1-FM", false, false, ""},
    {"224000.0001", 0, "", false, false, ""},
    {"419999.9999", 0, "", false, false, ""},
    {"420000", 14, "70-CW", true, false, ""},
    {"420000.0001", 14, "70-CW", false, false, ""},
    {"432300", 14, "70-CW", false, true, ""},
    {"432302.9999", 14, "70-CW", false, true, ""},
    {"432303", 14, "70-CW", false, false, ""},
    {"432999.9999", 14, "70-CW", false, false, ""},
    {"433000", 14, "70-SSB", false, false, ""},
    {"441999.9999", 14, "70-SSB", false, false, ""},
    {"442000", 14, "70-FM", false, false, ""},
    {"450000", 14, "70-FM", false, false, ""},
    {"450000.0001", 0, "", false, false, ""},
    {"901999.9999", 0, "", false, false, ""},
    {"902000", 15, "MW-MW", true, false, ""},
    {"902000.0001", 15, "MW-MW", false, false, ""},
    {"927999.9999", 15, "MW-MW", false, false, ""},
    {"928000", 0, "", false, false, ""},
    {"1239999.9999", 0, "", false, false, ""},
    {"1240000", 15, "MW-MW", true, false, ""},
    {"1299999.9999", 15, "MW-MW", false, false, ""},
    {"1300000", 0, "", false, false, ""},
    {"2300000", 15, "MW-MW", true, false, ""},
    {"2449999.9999", 15, "MW-MW", false, false, ""},
    {"2450000", 0, "", false, false, ""},
    {"3300000", 15, "MW-MW", true, false, ""},
    {"3499999.9999", 15, "MW-MW", false, false, ""},
    {"3500000", 0, "", false, false, ""},
    {"5650000", 15, "MW-MW", true, false, ""},
    {"5924999.9999", 15, "MW-MW", false, false, ""},
    {"5925000", 0, "", false, false, ""},
    {"10000000", 15, "MW-MW", true, false, ""},
    {"10499999.9999", 15, "MW-MW", false, false, ""},
    {"10500000", 0, "", false, false, ""},
    {"24000000", 15, "MW-MW", true, false, ""},
    {"24249999.9999", 15, "MW-MW", false, false, ""},
    {"24250000", 0, "", false, false, ""},
    {"47000000", 15, "MW-MW", true, false, ""},
    {"47199999.9999", 15, "MW-MW", false, false, ""},
    {"47200000", 0, "", false, false, ""},
};

// Folds the two mask words into one name that can be compared with a table entry. Bits in both
// words give a text that is no segment's name, so such a result fails the comparison instead of
// passing on its first word. A bit without a name gives an empty text, just like no bit.
std::string SegmentOf(const BandPlan& p) {
  if (p.SpotSegment1 != 0 && p.SpotSegment2 != 0) return "two segments";
  if (p.SpotSegment1 != 0) return std::string(SegmentName(1, p.SpotSegment1));
  if (p.SpotSegment2 != 0) return std::string(SegmentName(2, p.SpotSegment2));
  return "";
}

TEST(BandPlanTest, EveryRowEdge) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.freq);
    // A new plan for each case, so a band of 0 really means that no row matched; a shared plan
    // would still hold the band of the case before.
    BandPlan plan;
    plan.SpotFreq = core::Freq::Parse(c.freq);
    // No flags, and slot 4. The slot must not be 0 here, because the move of 50316.9999 down to
    // 50313 is not made in slot 0.
    const bool result = plan.spotfreq2DxBM({0, 4});
    // The result follows the segment and not the band: 2000 kHz gives band 1 but no segment, so
    // the answer is False although a row was found.
    EXPECT_EQ(result, *c.segment != '\0');
    EXPECT_EQ(plan.SpotBand, c.band);
    EXPECT_EQ(SegmentOf(plan), c.segment);
    // The width of the edge window depends on the row. 7000.1 still counts as the edge and
    // 7000.1001 does not, while on 30 metres 10100.0001 is already past it.
    EXPECT_EQ(plan.BandEdgeFlag, c.edge);
    // The upper end of an FT8 window is excluded, and its width varies: 1840 runs to just below
    // 1844, but 7074 to just below 7077.
    EXPECT_EQ(plan.Ft8WindowFlag, c.ft8);
    // Checked for every case, so an unwanted move shows up as well as a missing one. The moves
    // expected include 5359.9 to 5357 and 7048 to 7047.5, while 5360 and 7051 stay where they are.
    EXPECT_EQ(plan.SpotFreq, core::Freq::Parse(*c.after ? c.after : c.freq));
    // These cases set up no feed spot, so being in an FT8 window raises the flag but yields no
    // audio offset.
    EXPECT_EQ(plan.Ft8AudioOffset, "");
  }
}

TEST(BandPlanTest, RowsCoverTheirBandsWithoutGaps) {
  // Between 1800 and 224000 kHz the rows of a band, and the bands, follow on directly.
  const auto rows = BandPlanRows();
  for (std::size_t i = 1; i < rows.size(); ++i) {
    // Beyond this point holes between the rows are expected: 224000.0001, for one, belongs to no
    // row.
    if (rows[i].low >= core::Freq::FromKHz(224000).units) break;
    EXPECT_EQ(rows[i].low, rows[i - 1].high) << "row " << i;
    // A shared edge must belong to exactly one of the two rows. If both include it they overlap,
    // and if neither does the edge itself falls through. At 4000 the lower row has it, at 3600 the
    // upper one.
    EXPECT_NE(rows[i].lowIncluded, rows[i - 1].highIncluded) << "row " << i;
  }
}

TEST(BandPlanTest, NoRowLeavesTheBandAsItWas) {
  BandPlan plan;
  plan.SpotFreq = core::Freq::FromKHz(14025);
  ASSERT_TRUE(plan.spotfreq2DxBM({}));
  plan.SpotFreq = core::Freq::Parse("1799.9");
  EXPECT_FALSE(plan.spotfreq2DxBM({}));
  // The band is still that of 14025, so after a False answer SpotBand says nothing about the
  // frequency just tried.
  EXPECT_EQ(plan.SpotBand, 6);
  // Unlike the band, the segment bits are cleared when no row matches.
  EXPECT_EQ(plan.SpotSegment1 + plan.SpotSegment2, 0u);
}

TEST(BandPlanTest, SixMetreFt8WindowMovesOnlyOutsideSlotZero) {
  BandPlan plan;
  plan.SpotFreq = core::Freq::Parse("50314.5");
  EXPECT_TRUE(plan.spotfreq2DxBM({0, 0}));
  EXPECT_EQ(plan.SpotFreq, core::Freq::Parse("50314.5"));
  // SpotFreq is still 50314.5, the value just cached. Without the clearing, the second call could
  // be answered from the cache and the rule for slot 10 would go untested.
  plan.ClearCache();
  EXPECT_TRUE(plan.spotfreq2DxBM({0, 10}));
  EXPECT_EQ(plan.SpotFreq, core::Freq::FromKHz(50313));
}

TEST(BandPlanTest, FeedSpotsMoveToTheWindowBaseWithTheirAudioOffset) {
  struct FeedCase {
    const char* kHz;
    const char* hz;
    const char* base;
    const char* offset;
  };
  // The offset comes from the Hz value less the base, fractions included: 10137000.5 less 10136000
  // gives 1000.5. The kHz value only picks the window.
  const FeedCase cases[] = {
      {"1841.5", "1841500", "1840", "1500"},   {"3575", "3575000", "3573", "2000"},
      {"7075.2", "7075200", "7074", "1200"},   {"10137", "10137000.5", "10136", "1000.5"},
      {"14074.9", "14074900", "14074", "900"},
  };
  for (const FeedCase& c : cases) {
    SCOPED_TRACE(c.kHz);
    BandPlan plan;
    plan.Ft8FeedSpot = true;
    plan.FeedFreqHz = core::Freq::Parse(c.hz);
    plan.SpotFreq = core::Freq::Parse(c.kHz);
    EXPECT_TRUE(plan.spotfreq2DxBM({0x20, 8}));
    EXPECT_TRUE(plan.Ft8WindowFlag);
    EXPECT_EQ(plan.SpotFreq, core::Freq::Parse(c.base));
    EXPECT_EQ(plan.Ft8AudioOffset, c.offset);
  }
  // Windows without a feed base change neither the frequency nor the offset.
  BandPlan plan;
  plan.Ft8FeedSpot = true;
  // 21075 lies inside the 15 metre FT8 window, so what is tested is the lack of a base and not a
  // miss of the window.
  plan.FeedFreqHz = core::Freq::Parse("21075000");
  plan.SpotFreq = core::Freq::FromKHz(21075);
  EXPECT_TRUE(plan.spotfreq2DxBM({0x20, 8}));
  EXPECT_EQ(plan.SpotFreq, core::Freq::FromKHz(21075));
  EXPECT_EQ(plan.Ft8AudioOffset, "");
}

TEST(BandPlanTest, RepeatedFrequencyAnswersFromTheCache) {
  BandPlan plan;
  plan.SpotFreq = core::Freq::FromKHz(14000);
  ASSERT_TRUE(plan.spotfreq2DxBM({}));
  // Outputs changed behind its back (another item's band) come back with the cached
  // answer, so a repeat is never judged by a band left from something else.
  plan.SpotBand = 99;
  plan.BandEdgeFlag = false;
  plan.SpotSegment1 = 0;
  EXPECT_TRUE(plan.spotfreq2DxBM({}));
  EXPECT_EQ(plan.SpotBand, 6);
  EXPECT_TRUE(plan.BandEdgeFlag);
  // The bit of 20-CW, the segment of 14000 kHz; it was zeroed above and must return together with
  // the band and the edge flag.
  EXPECT_EQ(plan.SpotSegment1, 0x20u);
  // The cache holds the adjusted frequency, so the adjusted value is the repeat.
  plan.SpotFreq = core::Freq::FromKHz(7048);
  ASSERT_TRUE(plan.spotfreq2DxBM({}));
  plan.SpotBand = 0;
  EXPECT_TRUE(plan.spotfreq2DxBM({}));
  EXPECT_EQ(plan.SpotBand, 4);
}

TEST(BandPlanTest, FeedSpotsUseTheCacheByMode) {
  BandPlan plan;
  plan.Ft8FeedSpot = true;
  plan.FeedFreqHz = core::Freq::Parse("14075000");
  plan.SpotFreq = core::Freq::FromKHz(14075);
  ASSERT_TRUE(plan.spotfreq2DxBM({0x20, 8}));  // moved to 14074, cached
  // An FT8 feed spot is always classified afresh.
  plan.SpotFreq = core::Freq::FromKHz(14074);
  plan.SpotBand = 99;
  plan.spotfreq2DxBM({0x20, 8});
  EXPECT_EQ(plan.SpotBand, 6);
  // FT4: the slot's recorded frequency equal to the cache answers from it.
  plan.FeedSlotFreq[8] = core::Freq::FromKHz(14074);
  plan.SpotFreq = core::Freq::FromKHz(14080);
  plan.SpotBand = 99;
  EXPECT_TRUE(plan.spotfreq2DxBM({kSpotFlagFt4, 8}));
  EXPECT_EQ(plan.SpotBand, 6);
  EXPECT_EQ(plan.SpotFreq, core::Freq::FromKHz(14080));  // answered, not reclassified
  // MSK without FT4 uses the plain frequency test.
  plan.SpotFreq = core::Freq::FromKHz(14074);
  // SpotFreq had to go back to 14074 first, since on this path it is SpotFreq itself that is
  // compared with the cache.
  plan.SpotBand = 99;
  EXPECT_TRUE(plan.spotfreq2DxBM({kSpotFlagMsk, 8}));
  EXPECT_EQ(plan.SpotBand, 6);
}

TEST(BandPlanTest, BadSlotOnTheFt4PathIsReportedAndAnswersFalse) {
  test::TestNode t;
  BandPlan& plan = t.node.filters.bandPlan;
  plan.SpotFreq = core::Freq::FromKHz(14074);
  // A plain call that succeeds fills the cache, so that the later steps start from a remembered
  // 14074.
  ASSERT_TRUE(t.node.filters.spotfreq2DxBM());
  plan.Ft8FeedSpot = true;
  t.node.spots.SpotFlags = kSpotFlagFt4;
  // Slot 11 is out of range for the FT4 path, which needs the slot to look up its recorded
  // frequency. The failure must end in the error log and a False answer, not in an exception
  // reaching the caller.
  t.node.geo.lookup.LookupSlot = 11;
  EXPECT_FALSE(t.node.filters.spotfreq2DxBM());
  // The log's path depends on the time, so it is asked for with the test node's clock and not the
  // system's.
  std::ifstream in(t.node.core.errors.ErrorLogPath(t.clock.Now()), std::ios::binary);
  std::stringstream log;
  log << in.rdbuf();
  // The entry has to name both the method and the frequency, which is what a reader of the log
  // needs to trace the spot.
  EXPECT_NE(log.str().find("spotfreq2DxBM"), std::string::npos);
  EXPECT_NE(log.str().find("14074"), std::string::npos);
  // The cache was cleared: the same frequency is classified again.
  t.node.geo.lookup.LookupSlot = 4;
  t.node.spots.SpotFlags = 0;
  plan.Ft8FeedSpot = false;
  // Zeroed so that the 6 below must have been written by this call and cannot be left over from
  // the first one.
  plan.SpotBand = 0;
  EXPECT_TRUE(t.node.filters.spotfreq2DxBM());
  EXPECT_EQ(plan.SpotBand, 6);
}

TEST(BandPlanTest, MaskTables) {
  EXPECT_EQ(DxbmWord1Segments().size(), 26u);
  EXPECT_EQ(DxbmWord2Segments().size(), 15u);
  EXPECT_EQ(SegmentName(1, 0x40000000), "160-SSB");
  EXPECT_EQ(SegmentName(2, 0x4000), "MW-MW");
  EXPECT_EQ(SegmentName(1, 0x4), "");
  EXPECT_EQ(SegmentName(2, 0x8), "");
  // Every bit a plan row sets is a named segment of its band.
  for (const BandPlanRow& r : BandPlanRows()) {
    // Rows with word 0 set no bit and have no segment to look up, as between 2000 and 3500 kHz.
    if (r.word == 0) continue;
    const auto table = r.word == 1 ? DxbmWord1Segments() : DxbmWord2Segments();
    bool found = false;
    // Bit and band must agree in the same table entry; a bit listed under another band does not
    // count as found.
    for (const DxbmSegment& s : table) found |= s.bit == r.bit && s.band == r.band;
    EXPECT_TRUE(found) << r.low;
  }
  // The band words are exactly the union of their band's segments.
  for (const DxbmGroup& g : DxbmGroups()) {
    // Translates the group's word into a band number through BandIndex, starting at 1. It stays -1
    // for a group whose word is no band's, and such a group is skipped below.
    int band = -1;
    for (int i = 1; i <= 16; ++i) {
      if (BandIndex[static_cast<std::size_t>(i)] == g.word) band = i;
    }
    if (band <= 0 || band == 15 || band == 16) continue;
    std::uint32_t w1 = 0, w2 = 0;
    // The conditional is evaluated before the assignment, so segments of other bands add 0 and
    // this band's bits gather in the word.
    for (const DxbmSegment& s : DxbmWord1Segments()) w1 |= s.band == band ? s.bit : 0;
    for (const DxbmSegment& s : DxbmWord2Segments()) w2 |= s.band == band ? s.bit : 0;
    // Equality, not a subset test: a new segment left out of its band's group fails here, and so
    // does a group holding a bit of another band.
    EXPECT_EQ(g.word1, w1) << g.word;
    EXPECT_EQ(g.word2, w2) << g.word;
  }
  // Band numbers do not follow frequency at this end: 70000 kHz is band 16, although it lies
  // between band 11 at 54000 and band 12 at 144000. Reordering the index would break the numbers
  // the plan rows carry.
  EXPECT_EQ(BandIndex[15], "MW");
  EXPECT_EQ(BandIndex[16], "4");
}

}  // namespace
}  // namespace qz::filters

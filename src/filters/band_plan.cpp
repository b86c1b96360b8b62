/*
 * Places a frequency in a fixed table of ranges and takes from the one row that holds it the band,
 * the segment bit, the edge and FT8 flags and, for some rows, a replacement frequency. Small
 * helpers build the rows at compile time, and a binary search finds the right one, so the build
 * itself checks their order. The classification reads and may overwrite SpotFreq, leaves its
 * answers in public members and keeps a copy of them under the resulting frequency. A repeated
 * frequency can then restore that copy without a search. The segment and group tables share their
 * bit values with the rows.
 */
#include "filters/band_plan.h"

#include <algorithm>
#include <stdexcept>

namespace qz::filters {

namespace {

// The bits have gaps, for example 0x4 and 0x8000, and SegmentName answers those with an empty
// name. A bit changed here must change in kRows and kGroups as well, since each writes the value
// out again.
constexpr DxbmSegment kWord1[] = {
    {0x1, "160-CW", 1},        {0x2, "80-CW", 2},         {0x8, "40-CW", 4},
    {0x10, "30-CW", 5},        {0x20, "20-CW", 6},        {0x40, "17-CW", 7},
    {0x80, "15-CW", 8},        {0x100, "12-CW", 9},       {0x200, "10-CW", 10},
    {0x400, "6-CW", 11},       {0x800, "2-CW", 12},       {0x1000, "1-CW", 13},
    {0x2000, "70-CW", 14},     {0x10000, "80-RTTY", 2},   {0x40000, "40-RTTY", 4},
    {0x80000, "30-RTTY", 5},   {0x100000, "20-RTTY", 6},  {0x200000, "17-RTTY", 7},
    {0x400000, "15-RTTY", 8},  {0x800000, "12-RTTY", 9},  {0x1000000, "10-RTTY", 10},
    {0x2000000, "6-SSB", 11},  {0x4000000, "2-SSB", 12},  {0x8000000, "1-SSB", 13},
    {0x10000000, "70-SSB", 14}, {0x40000000, "160-SSB", 1},
};

// 0x4000 is produced by no range; it is set and shown together with 0x2000.
constexpr DxbmSegment kWord2[] = {
    {0x1, "80-SSB", 2},  {0x2, "60-SSB", 3},   {0x4, "40-SSB", 4},   {0x10, "20-SSB", 6},
    {0x20, "17-SSB", 7}, {0x40, "15-SSB", 8},  {0x80, "12-SSB", 9},  {0x100, "10-SSB", 10},
    {0x200, "6-FM", 11}, {0x400, "2-FM", 12},  {0x800, "1-FM", 13},  {0x1000, "70-FM", 14},
    {0x2000, "MW-MW", 15}, {0x4000, "MW-MW", 15}, {0x8000, "4MTR", 16},
};

// Each group is the OR of segment bits: "20" is 20-CW 0x20 with 20-RTTY 0x100000 in word 1, giving
// 0x100020, and 20-SSB 0x10 in word 2.
constexpr DxbmGroup kGroups[] = {
    {"HF", 0x41FF03FB, 0x1F7},
    {"HF-CONTEST", 0x415702AB, 0x155},
    {"VHF", 0xE001C00, 0xE00},
    {"UHF", 0x10002000, 0x1000},
    {"WARC", 0xA80150, 0xA0},
    {"MW", 0, 0x6000},
    {"MW-MW", 0, 0x6000},
    {"4", 0, 0x8000},
    {"4MTR", 0, 0x8000},
    {"4-MTRS", 0, 0x8000},
    {"160", 0x40000001, 0},
    {"80", 0x10002, 0x1},
    {"60", 0, 0x2},
    {"40", 0x40008, 0x4},
    {"30", 0x80010, 0},
    {"20", 0x100020, 0x10},
    {"17", 0x200040, 0x20},
    {"15", 0x400080, 0x40},
    {"12", 0x800100, 0x80},
    {"10", 0x1000200, 0x100},
    {"6", 0x2000400, 0x200},
    {"2", 0x4000800, 0x400},
    {"1", 0x8001000, 0x800},
    {"70", 0x10002000, 0x1000},
};

// The cast truncates, so the added 0.5 rounds to the nearest unit and absorbs the binary error of
// values such as 1800.1; this holds for non-negative input only. 7047.5 kHz becomes 70475000
// units.
constexpr std::int64_t K(double kHz) { return static_cast<std::int64_t>(kHz * 10000.0 + 0.5); }

// Where a kFromTo row touches the next row, that next row is kAboveBelow, so the shared frequency
// has one owner: 4000 kHz belongs to 3600-4000 and not to the row above it.
enum Ends { kFromBelow, kFromTo, kAboveBelow };  // [low, high), [low, high], (low, high)

// Edge, Ft8 and Adjust take such a row by value and return a changed copy, which lets the table
// nest them in one constant expression.
constexpr BandPlanRow Row(int band, double low, double high, Ends ends, int word = 0,
                          std::uint32_t bit = 0) {
  // The unset edge runs from 0 to -1 because its test includes both ends, and 0 to 0 would match
  // frequency zero. The FT8 and adjustment windows exclude their upper end, so 0 to 0 is already
  // empty.
  return BandPlanRow{K(low), K(high), ends != kAboveBelow, ends == kFromTo, band, word, bit,
                     0,      -1,      0,  0,  0,  0,  0,  0,  false};
}
// Equal ends flag a single frequency: 10100 to 10100 matches 10100.0000 kHz alone, while 7000 to
// 7000.1 also covers the first 100 Hz.
constexpr BandPlanRow Edge(BandPlanRow r, double low, double high) {
  r.edgeLow = K(low);
  r.edgeHigh = K(high);
  return r;
}
// Without a feedBase the window only raises Ft8WindowFlag; with one, a spot from the FT8 feed is
// also moved to that base.
constexpr BandPlanRow Ft8(BandPlanRow r, double low, double high, double feedBase = 0) {
  r.ft8Low = K(low);
  r.ft8High = K(high);
  r.feedBase = K(feedBase);
  return r;
}
// Moves a spot inside [low, high) to one fixed frequency: in the 5357-5360 window, 5358.2 becomes
// 5357. This does not depend on Ft8FeedSpot.
constexpr BandPlanRow Adjust(BandPlanRow r, double low, double high, double to,
                             bool needsSlot = false) {
  r.adjustLow = K(low);
  r.adjustHigh = K(high);
  r.adjustTo = K(to);
  r.adjustNeedsSlot = needsSlot;
  return r;
}

// In ascending order of frequency, as FindBandPlanRow relies on.
constexpr BandPlanRow kRows[] = {
    Ft8(Edge(Row(1, 1800, 1850, kFromBelow, 1, 0x1), 1800, 1800.1), 1840, 1844, 1840),
    Row(1, 1850, 2000, kFromBelow, 1, 0x40000000),
    Row(1, 2000, 3500, kFromBelow),
    Ft8(Edge(Row(2, 3500, 3580, kFromBelow, 1, 0x2), 3500, 3500.1), 3573, 3577, 3573),
    Row(2, 3580, 3600, kFromBelow, 1, 0x10000),
    Row(2, 3600, 4000, kFromTo, 2, 0x1),
    Row(2, 4000, 5250, kAboveBelow),
    Adjust(Row(3, 5250, 5450, kFromBelow, 2, 0x2), 5357, 5360, 5357),
    Row(3, 5450, 7000, kFromBelow),
    Adjust(Edge(Row(4, 7000, 7051, kFromBelow, 1, 0x8), 7000, 7000.1), 7047.5, 7051, 7047.5),
    Ft8(Row(4, 7051, 7100, kFromBelow, 1, 0x40000), 7074, 7077, 7074),
    Row(4, 7100, 7300, kFromTo, 2, 0x4),
    Row(4, 7300, 10100, kAboveBelow),
    Edge(Row(5, 10100, 10130, kFromBelow, 1, 0x10), 10100, 10100),
    Ft8(Row(5, 10130, 10150, kFromBelow, 1, 0x80000), 10136, 10139, 10136),
    Row(5, 10150, 14000, kFromBelow),
    Edge(Row(6, 14000, 14070, kFromBelow, 1, 0x20), 14000, 14000.1),
    Ft8(Row(6, 14070, 14150, kFromBelow, 1, 0x100000), 14074, 14077, 14074),
    Row(6, 14150, 14350, kFromTo, 2, 0x10),
    Row(6, 14350, 18068, kAboveBelow),
    Edge(Row(7, 18068, 18100, kFromBelow, 1, 0x40), 18068, 18068),
    Ft8(Row(7, 18100, 18110, kFromBelow, 1, 0x200000), 18100, 18103),
    Row(7, 18110, 18168, kFromTo, 2, 0x20),
    Row(7, 18168, 21000, kAboveBelow),
    Edge(Row(8, 21000, 21070, kFromBelow, 1, 0x80), 21000, 21000.1),
    Ft8(Row(8, 21070, 21200, kFromBelow, 1, 0x400000), 21074, 21077),
    Row(8, 21200, 21450, kFromTo, 2, 0x40),
    Row(8, 21450, 24890, kAboveBelow),
    Ft8(Edge(Row(9, 24890, 24920, kFromBelow, 1, 0x100), 24890, 24890.1), 24915, 24918),
    Row(9, 24920, 24930, kFromBelow, 1, 0x800000),
    Row(9, 24930, 24990, kFromTo, 2, 0x80),
    Row(9, 24990, 28000, kAboveBelow),
    Edge(Row(10, 28000, 28070, kFromBelow, 1, 0x200), 28000, 28000.1),
    Ft8(Row(10, 28070, 28300, kFromBelow, 1, 0x1000000), 28074, 28077),
    Row(10, 28300, 29700, kFromTo, 2, 0x100),
    Row(10, 29700, 50000, kAboveBelow),
    Edge(Row(11, 50000, 50080, kFromBelow, 1, 0x400), 50000, 50000),
    Adjust(Ft8(Row(11, 50080, 51000, kFromBelow, 1, 0x2000000), 50313, 50317), 50313, 50317,
           50313, true),
    Row(11, 51000, 54000, kFromTo, 2, 0x200),
    Row(11, 54000, 69900, kAboveBelow),
    Ft8(Edge(Row(16, 69900, 70650, kFromBelow, 2, 0x8000), 70000, 70000), 70100, 70104),
    Row(16, 70650, 144000, kFromBelow),
    Edge(Row(12, 144000, 144100, kFromBelow, 1, 0x800), 144000, 144000),
    Ft8(Row(12, 144100, 144500, kFromBelow, 1, 0x4000000), 144174, 144177),
    Row(12, 144500, 148000, kFromTo, 2, 0x400),
    Row(12, 148000, 220000, kAboveBelow),
    Edge(Row(13, 220000, 221000, kFromBelow, 1, 0x1000), 220000, 220000),
    Row(13, 221000, 222000, kFromBelow, 1, 0x8000000),
    Row(13, 222000, 224000, kFromTo, 2, 0x800),
    Ft8(Edge(Row(14, 420000, 433000, kFromBelow, 1, 0x2000), 420000, 420000), 432300, 432303),
    Row(14, 433000, 442000, kFromBelow, 1, 0x10000000),
    Row(14, 442000, 450000, kFromTo, 2, 0x1000),
    Edge(Row(15, 902000, 928000, kFromBelow, 2, 0x2000), 902000, 902000),
    Edge(Row(15, 1240000, 1300000, kFromBelow, 2, 0x2000), 1240000, 1240000),
    Edge(Row(15, 2300000, 2450000, kFromBelow, 2, 0x2000), 2300000, 2300000),
    Edge(Row(15, 3300000, 3500000, kFromBelow, 2, 0x2000), 3300000, 3300000),
    Edge(Row(15, 5650000, 5925000, kFromBelow, 2, 0x2000), 5650000, 5650000),
    Edge(Row(15, 10000000, 10500000, kFromBelow, 2, 0x2000), 10000000, 10000000),
    Edge(Row(15, 24000000, 24250000, kFromBelow, 2, 0x2000), 24000000, 24000000),
    Edge(Row(15, 47000000, 47200000, kFromBelow, 2, 0x2000), 47000000, 47000000),
};

// Runs in the static_assert below, so a row inserted out of order stops the build instead of
// making the binary search miss rows.
constexpr bool RowsAscending() {
  for (std::size_t i = 1; i < std::size(kRows); ++i) {
    // Equal values are allowed, because adjoining rows share a boundary and their Ends decide who
    // holds it.
    if (kRows[i].low < kRows[i - 1].high) return false;
  }
  return true;
}
static_assert(RowsAscending(), "the band plan's rows must ascend without overlap");

}  // namespace

std::span<const DxbmSegment> DxbmWord1Segments() { return kWord1; }
std::span<const DxbmSegment> DxbmWord2Segments() { return kWord2; }
std::span<const DxbmGroup> DxbmGroups() { return kGroups; }
std::span<const BandPlanRow> BandPlanRows() { return kRows; }

// The bit must match one entry exactly, so a mask of several bits such as 0x3 yields an empty
// name, as does a word other than 1 or 2.
std::string_view SegmentName(int word, std::uint32_t bit) {
  const std::span<const DxbmSegment> table = word == 1 ? DxbmWord1Segments()
                                             : word == 2 ? DxbmWord2Segments()
                                                         : std::span<const DxbmSegment>{};
  for (const DxbmSegment& s : table) {
    if (s.bit == bit) return s.name;
  }
  return {};
}

const BandPlanRow* FindBandPlanRow(core::Freq f) {
  // The first row whose upper end is not below f is the only one that can hold it.
  const auto it = std::lower_bound(std::begin(kRows), std::end(kRows), f.units,
                                   [](const BandPlanRow& r, std::int64_t v) {
                                     // The comparison must agree with Holds on the upper end: 3600
                                     // kHz skips the row that ends there exclusively, but 4000 kHz
                                     // stops at the row that includes it.
                                     return r.highIncluded ? r.high < v : r.high <= v;
                                   });
  // The plan has gaps: 230000 kHz lands on the row starting at 420000, which does not hold it.
  // Anything below 1800 kHz fails the same way on the first row, and anything above the last row
  // reaches the end.
  if (it == std::end(kRows) || !it->Holds(f.units)) return nullptr;
  return &*it;
}

bool BandPlan::spotfreq2DxBM(const ClassifyInputs& in) {
  const bool ft4 = (in.spotFlags & kSpotFlagFt4) != 0;
  const bool msk = (in.spotFlags & kSpotFlagMsk) != 0;
  if (!Ft8FeedSpot || (msk && !ft4)) {
    // Outside the feed, and for MSK spots without the FT4 flag, the frequency alone decides
    // whether the cached answer is reused.
    if (cachedFreq_ == SpotFreq) return CacheHit();
  } else if (ft4) {
    // Checked before the slot indexes FeedSlotFreq and before any output changes, so a throw
    // leaves the previous results in place.
    if (in.lookupSlot < 0 || in.lookupSlot >= kLookupSlots) {
      throw std::out_of_range("Subscript out of range");
    }
    if (cachedFreq_ == FeedSlotFreq[static_cast<std::size_t>(in.lookupSlot)]) return CacheHit();
    if (cachedFreq_ == SpotFreq) return CacheHit();
  }
  // Any other FT8-feed spot is classified afresh: its frequency is about to be moved to
  // the window base, so a cached equal frequency says nothing about its audio offset.

  SpotSegment1 = 0;
  // The outputs cleared here must not survive a frequency without a row. Ft8AudioOffset is not
  // among them and keeps its earlier text unless a feed base applies below.
  SpotSegment2 = 0;
  BandEdgeFlag = false;
  Ft8WindowFlag = false;

  if (const BandPlanRow* row = FindBandPlanRow(SpotFreq)) {
    // The flags and windows are all tested against this copy, so moving SpotFreq in one step
    // cannot change the outcome of the next.
    const std::int64_t f = SpotFreq.units;
    SpotBand = row->band;
    if (row->word == 1) SpotSegment1 = row->bit;
    if (row->word == 2) SpotSegment2 = row->bit;
    BandEdgeFlag = f >= row->edgeLow && f <= row->edgeHigh;
    Ft8WindowFlag = f >= row->ft8Low && f < row->ft8High;
    // At 50314.2 kHz the 6 metre row leaves the frequency alone when lookupSlot is 0 and moves it
    // to 50313 for any other slot.
    if (f >= row->adjustLow && f < row->adjustHigh && (!row->adjustNeedsSlot || in.lookupSlot != 0)) {
      SpotFreq = core::Freq::FromUnits(row->adjustTo);
    }
    if (Ft8FeedSpot && Ft8WindowFlag && row->feedBase != 0) {
      SpotFreq = core::Freq::FromUnits(row->feedBase);
      // feedBase is in ten-thousandths of a kHz and FeedFreqHz in ten-thousandths of a Hz, hence
      // the factor 1000. A report at 14075500 Hz with base 14074 kHz gives an offset of 1500 Hz.
      Ft8AudioOffset = (FeedFreqHz - core::Freq::FromUnits(row->feedBase * 1000)).ToText();
    }
  }

  // A row sets at most one of the two words, so the sum is zero only when no segment was found.
  // 2500 kHz has a row and band 1 but still returns false.
  const bool result = (SpotSegment1 + SpotSegment2) != 0;
  // The key is the frequency after any move: 5358.2 is cached as 5357, so a later 5357 can hit
  // while a later 5358.2 is classified again.
  cachedFreq_ = SpotFreq;
  cachedResult_ = result;
  cachedValid_ = true;
  cachedBand_ = SpotBand;
  cachedSegment1_ = SpotSegment1;
  cachedSegment2_ = SpotSegment2;
  cachedEdge_ = BandEdgeFlag;
  cachedFt8Window_ = Ft8WindowFlag;
  return result;
}

// Restores neither SpotFreq nor Ft8AudioOffset. With nothing cached it leaves the outputs as they
// are and returns false.
bool BandPlan::CacheHit() {
  if (cachedValid_) {
    SpotBand = cachedBand_;
    SpotSegment1 = cachedSegment1_;
    SpotSegment2 = cachedSegment2_;
    BandEdgeFlag = cachedEdge_;
    Ft8WindowFlag = cachedFt8Window_;
  }
  return cachedResult_;
}

}  // namespace qz::filters

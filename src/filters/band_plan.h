#pragma once
// The built-in band plan: the one fixed classification of a spot frequency into a band
// (BandIndex), a band-mode segment (one bit of one of the two DxbmMask words), a band-edge
// flag and an FT8-window flag. Nothing in it is configurable; the tables are data in
// band_plan.cpp, in the order the node's documents give them.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/numbers.h"

namespace qz::filters {

// Band names by BandIndex. Per-band filter tables use 0..16; users' band words are looked
// up among 1..16; "xx" and "23" name no band.
inline constexpr std::array<std::string_view, 19> BandIndex = {
    "All", "160", "80", "60", "40", "30", "20", "17", "15", "12",
    "10",  "6",   "2",  "1",  "70", "MW", "4",  "xx", "23"};
// The same as one text, as the node's start-up splits it.
inline constexpr std::string_view kBandNamesText = "All 160 80 60 40 30 20 17 15 12 10 6 2 1 70 MW 4 xx 23";

// The masks of a stream whose user has no stored DXBM record.
inline constexpr std::uint32_t kDefaultDxbmWord1 = 1006827524;
inline constexpr std::uint32_t kDefaultDxbmWord2 = 15370;

// One band-mode segment: the bit it sets in word 1 or word 2 of DxbmMask.
struct DxbmSegment {
  std::uint32_t bit;
  std::string_view name;
  int band;
};
std::span<const DxbmSegment> DxbmWord1Segments();
std::span<const DxbmSegment> DxbmWord2Segments();
// The segment name of a bit of word 1 or 2; empty for a bit that stands for no segment.
std::string_view SegmentName(int word, std::uint32_t bit);

// The words SET/DXBM accepts besides the single segment names, each a group of bits.
struct DxbmGroup {
  std::string_view word;
  std::uint32_t word1;
  std::uint32_t word2;
};
std::span<const DxbmGroup> DxbmGroups();

// One range of the plan, in ten-thousandths of a kHz (core::Freq units). A range may
// include or exclude each end; the edge range includes both ends; the FT8 window and the
// adjustment window exclude their upper end. An empty edge, window or adjustment has
// high < low.
struct BandPlanRow {
  std::int64_t low, high;
  bool lowIncluded, highIncluded;
  int band;
  int word;  // 1 or 2; 0: the range sets no segment
  std::uint32_t bit;
  std::int64_t edgeLow, edgeHigh;
  std::int64_t ft8Low, ft8High;
  std::int64_t feedBase;  // FT8-feed window base; 0: none
  std::int64_t adjustLow, adjustHigh, adjustTo;
  bool adjustNeedsSlot;  // the adjustment applies only when the lookup slot is not 0

  constexpr bool Holds(std::int64_t f) const {
    return (lowIncluded ? f >= low : f > low) && (highIncluded ? f <= high : f < high);
  }
};
std::span<const BandPlanRow> BandPlanRows();
// The row that holds the frequency, or nullptr.
const BandPlanRow* FindBandPlanRow(core::Freq f);

// What the caller of one classification has in hand besides the frequency.
struct ClassifyInputs {
  std::int32_t spotFlags = 0;  // bit 64 FT4 and 0x200 MSK144 are read
  int lookupSlot = 0;
};

inline constexpr std::int32_t kSpotFlagFt4 = 64;
inline constexpr std::int32_t kSpotFlagMsk = 0x200;

// The state of the classification: its input SpotFreq, its outputs and a one-entry cache.
// Callers set SpotFreq, call spotfreq2DxBM and read the outputs before anything else
// classifies another frequency.
class BandPlan {
 public:
  static constexpr int kLookupSlots = 11;

  // True when SpotFreq lies in a band-mode segment. Throws std::out_of_range for a lookup
  // slot outside 0..10 on the FT4-feed path; the owner's error boundary handles it.
  bool spotfreq2DxBM(const ClassifyInputs& in);
  // Forgets the cached classification (the error path, and tests).
  void ClearCache() {
    cachedFreq_ = core::Freq{};
    cachedResult_ = false;
    cachedValid_ = false;
  }

  core::Freq SpotFreq;
  int SpotBand = 0;  // not reset by a classification that finds no row
  std::uint32_t SpotSegment1 = 0;
  std::uint32_t SpotSegment2 = 0;
  bool BandEdgeFlag = false;
  bool Ft8WindowFlag = false;
  std::string Ft8AudioOffset;  // Hz, set in the FT8-feed windows only

  // Set by the FT8/PSK-reporter feed reader while it hands one of its spots on. FeedFreqHz
  // holds the report's frequency in Hz in the four-decimal fixed-point type.
  bool Ft8FeedSpot = false;
  core::Freq FeedFreqHz;
  std::array<core::Freq, kLookupSlots> FeedSlotFreq{};

 private:
  // A cache hit answers with the outputs of the classification it repeats, so a band
  // that something else left in SpotBand since then cannot stand in for this spot's.
  bool CacheHit();

  core::Freq cachedFreq_;
  bool cachedResult_ = false;
  bool cachedValid_ = false;  // the outputs below belong to cachedFreq_
  int cachedBand_ = 0;
  std::uint32_t cachedSegment1_ = 0;
  std::uint32_t cachedSegment2_ = 0;
  bool cachedEdge_ = false;
  bool cachedFt8Window_ = false;
};

}  // namespace qz::filters

#pragma once
// The verifier's memory of the feed spots of the last minutes: one ring per skimmer mode,
// each entry one report of one skimmer (minute, skimmer, DX call, frequency, count or the
// held QZ11 line, key).
//
// The fields are kept column by column rather than as one struct per entry: a
// verification walks up to the whole twelve-minute window of a row, and the walk reads
// only the minute, the frequency and a hash of the DX call for all but a handful of
// entries; three small contiguous columns keep that walk within the cache. The entries
// near the spot's frequency are judged by the hash, length and character mask of their
// call first, so the call's text is read only for the few that may match.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::verify {

class UniqueSpotArray {
 public:
  static constexpr int kRows = 5;  // 0 CW, 1 FT8, 2 RTTY, 3 PSK, 4 FT4 and MSK144
  static constexpr int kStartCapacity = 16000;
  static constexpr int kGrowBelow = 35000;  // 16000, 24000, 36000, then the ring wraps
  static constexpr std::int32_t kExpiredFreq = 2147483646;
  // An EntryCount longer than this is a held QZ11 line rather than a count.
  static constexpr std::size_t kHeldLineLength = 50;

  struct Row {
    std::vector<std::int32_t> minute;   // EntryMinute: the clock's minute when written
    // The minute the report itself carries (its time stamp, which may lie a minute or two
    // before the clock's, or after it across midnight): a skimmer's repeat of one report
    // carries the same stamp whenever it arrives.
    std::vector<std::int32_t> spotMinute;
    std::vector<std::int32_t> freq;     // EntryFreq
    std::vector<std::uint32_t> dxHash;  // DxHash(EntryDx): the walk's first test
    std::vector<std::uint64_t> dxMask;  // CharMask(EntryDx): the busted test's first test
    std::vector<std::uint8_t> dxLength; // EntryDx's length (at most 255); 0: free or expired
    std::vector<std::string> skimmer;   // EntrySkimmer
    std::vector<std::string> dx;        // EntryDx; empty: free or expired
    std::vector<std::string> count;     // EntryCount
    std::vector<std::int64_t> key;      // EntryKey; 0 none
    int newest = 0;   // NewestIndex
    int oldest = 0;   // OldestIndex
    int current = 0;  // CurrentIndex
    std::int64_t serial = 1;  // FeedSpotSerial
  };

  // CreateUniqueSpotArray: every row empty at the start capacity.
  void Create();

  // The expiry pass of a row up to limit = epochMinutes - 12. heldForgotten decides, in
  // the text-mode variant, whether an expiring held line of that skimmer is forgotten
  // (the do-not-verify list); the digital variant leaves held lines alone. True when the
  // pass stopped because the row ran empty up to its newest entry. heldDropped, when given,
  // is told of each other held line that expires in the text-mode variant.
  bool ExpireRow(int row, std::int64_t epochMinutes, bool digital,
                 const std::function<bool(const std::string&)>& heldForgotten,
                 const std::function<void(int position)>& heldDropped = {});

  // Moves the row's newest position on (wrapping or growing as the ring requires) and
  // writes a fresh entry there for a report stamped spotMinute; the other fields start
  // empty. Returns the position.
  int AppendEntry(int row, std::int64_t epochMinutes, std::int64_t spotMinute, std::string_view dx,
                  std::int64_t freq);

  // The current spot (stamped spotMinute) as a new newest entry that takes over the count
  // and key of the entry at p. Returns the new entry's key.
  std::int64_t MoveEntryToHead(int row, int p, std::int64_t epochMinutes, std::int64_t spotMinute,
                               std::string_view dx, std::int64_t freq, std::string_view skimmer);

  void ClearEntry(int row, int p);

  static std::uint32_t DxHash(std::string_view dx);
  // One bit per character (modulo 64): a character whose bit a call lacks is surely not in
  // it, so the bits tell a lower bound of the edit distance of two calls.
  static std::uint64_t CharMask(std::string_view dx);
  static bool IsHeldLine(std::string_view count) { return count.size() > kHeldLineLength; }
  // One more report of an entry: a held line becomes "2", a count goes up by one.
  static void CountUp(std::string& count);

  int Capacity = kStartCapacity;  // UniqueCapacity: the highest position of every ring
  std::array<Row, kRows> Rows{};
  // Told of every growth: the capacity and the row's newest position before it, the row.
  std::function<void(int capacity, int newest, int row)> OnGrow;

 private:
  void Reach(Row& r, std::size_t position) const;
};

// Str of the node's documents: a leading blank for a number that is not negative.
std::string Str(std::int64_t n);

}  // namespace qz::verify

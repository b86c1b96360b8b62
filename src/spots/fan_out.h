#pragma once
// The fan-out's lasting state: the per-user skimmer-dupe rings and the distribution
// statistics with their lists of recent feed spots.
//
// Both kinds of list hold the newest entries first. They are circular: recording a spot
// moves one index, never the entries, so a user who takes thousands of skimmer spots costs
// the same per spot as one who takes a few. The statistics' lists are scanned from the
// newest back to the first stale entry; a user's ring is searched through an index of the
// keys it holds, since with hundreds of users that search runs hundreds of times a spot.
#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "core/huge_pages.h"

namespace qz::spots {

inline constexpr int kFeedModes = 5;  // SkMode: 0 CW, 1 FT8, 2 RTTY, 3 PSK, 4 FT4

// A ring of (key, time) pairs, newest first. Slots never written hold key 0 and time 0.
class KeyTimeRing {
 public:
  struct Entry {
    std::int64_t key = 0;
    std::int64_t time = 0;
  };

  void Resize(std::size_t slots) { entries_.assign(slots, Entry{}), head_ = 0; }
  std::size_t Size() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  // Position 0 is the newest entry, 1 the one before it, ...
  const Entry& At(std::size_t position) const {
    return entries_[(head_ + entries_.size() - position % entries_.size()) % entries_.size()];
  }
  Entry& Newest() { return entries_[head_]; }
  // The oldest entry gives way to the new one at position 0.
  void Push(std::int64_t key, std::int64_t time) {
    head_ = head_ + 1 == entries_.size() ? 0 : head_ + 1;
    entries_[head_] = Entry{key, time};
  }
  // Grows to slots entries, keeping every entry at its position.
  void Grow(std::size_t slots);

 private:
  std::vector<Entry, core::HugePageAllocator<Entry>> entries_;
  std::size_t head_ = 0;
};

// Where each key a user's ring holds was last recorded, so that the repeat test costs one
// probe where a walk of the ring costs up to its whole length: an open-addressing table
// (linear probing) of key, push number and time. An entry stays when its ring entry gives
// way; the push number tells that it has gone, and when the table fills it is built again
// from the ring.
class KeyTimeIndex {
 public:
  struct Slot {
    std::int64_t key;
    std::uint32_t push;  // the ring's push count after recording it (low 32 bits)
    std::uint32_t time;  // the time (low 32 bits)
  };
  static constexpr std::int64_t kFree = INT64_MIN;

  // Empty, sized for a ring of this many entries.
  void Reset(std::size_t ringEntries);
  void Clear();
  // Where the search for the key starts.
  std::size_t Home(std::int64_t key) const {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  // The key's slot, or the free slot where it would go.
  Slot& Seek(std::int64_t key) {
    std::size_t i = Home(key);
    while (slots_[i].key != kFree && slots_[i].key != key) i = (i + 1) & mask_;
    return slots_[i];
  }
  // True when a further key may take a free slot; false when the table must be built anew.
  bool Room() const { return used_ < limit_; }
  void Taken() { ++used_; }

 private:
  std::vector<Slot, core::HugePageAllocator<Slot>> slots_;
  std::size_t mask_ = 0;
  int shift_ = 64;
  std::size_t used_ = 0;
  std::size_t limit_ = 0;
};

// Per feed mode and stream: the feed spots recently sent to that user and the highest key
// the user has been handled for. A stream's ring is made the first time a feed spot of
// that mode is recorded for it, so users who take no feed spots cost nothing.
class UserSkimmerDupes {
 public:
  // The highest ring position per mode: CW 3000, FT8 6000, RTTY 2000, PSK 1000, FT4 6000.
  static constexpr std::array<int, kFeedModes> kHighestPosition = {3000, 6000, 2000, 1000, 6000};

  // True when the spot (key) was sent to this user after cutoff; otherwise it is recorded
  // as sent now.
  bool IsDupeElseRecord(int mode, int stream, std::int64_t key, std::int64_t now, std::int64_t cutoff);
  std::int64_t UserLastSpotKey(int mode, int stream) const;
  // A new connection on the stream: nothing sent to the previous one counts.
  void ClearStream(int stream);

 private:
  struct PerStream {
    std::int64_t lastKey = 0;
    KeyTimeRing ring;
    KeyTimeIndex index;     // the keys the ring holds since the stream's last new user
    std::uint64_t pushes = 0;   // entries recorded in the ring
    std::uint64_t newUser = 0;  // pushes when the stream's present user began
  };
  PerStream& Row(int mode, int stream);
  static void Reindex(PerStream& row);
  std::array<std::vector<PerStream>, kFeedModes> rows_;
};

// Counters and tallies of the distribution (what the main window shows about it).
struct FanOutStats {
  // Tallies of the item in hand.
  int ItemLinesSent = 0;
  std::array<int, kFeedModes> ModeUserCount{};
  int SkimmerUserCount = 0;
  int Ft8UserCount = 0;
  // Counters for the life of the process.
  std::int64_t SpotLinesSent = 0;
  std::int64_t CleanedSpotsSent = 0;
  std::int64_t FeedSpotsSent = 0;
  std::array<std::int64_t, kFeedModes> FeedSpotsSentByMode{};
  std::array<std::int64_t, kFeedModes> FeedSpotCountByMode{};
  std::array<int, kFeedModes> LastModeUserCount{};
  int LastSkimmerUserCount = 0;
  int MaxSkimmerUserCount = 0;
  int LastFt8UserCount = 0;
  int MaxFt8UserCount = 0;
  int ContestExchangesRemoved = 0;  // kept by the feed parser
  // Distinct feed spots per mode, newest first. Initial highest index: CW 1000, FT8 3000,
  // RTTY 2000, PSK 100, FT4 1000.
  std::array<KeyTimeRing, kFeedModes> RecentSpotKeys;
  // Nanoseconds of the last fan-out, from its start to its end.
  std::int64_t LastFanOutNanos = 0;
};

// "###,###,###": thousands separated by ",", empty for 0.
std::string FormatCount(std::int64_t value);

}  // namespace qz::spots

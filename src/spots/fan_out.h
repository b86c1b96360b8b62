#pragma once
// The fan-out's lasting state: the per-user skimmer-dupe rings and the distribution
// statistics with their lists of recent feed spots.
//
// Both kinds of list hold the newest entries first and are scanned from the newest back to
// the first stale one. They are circular: recording a spot moves one index, never the
// entries, so a user who takes thousands of skimmer spots costs the same per spot as one
// who takes a few.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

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
  std::vector<Entry> entries_;
  std::size_t head_ = 0;
};

// Per feed mode and stream: the feed spots recently sent to that user and the highest key
// the user has been handled for. A stream's ring is made the first time a feed spot of
// that mode is recorded for it, so users who take no feed spots cost nothing.
class UserSkimmerDupes {
 public:
  // The highest ring position per mode: CW 3000, FT8 6000, RTTY 2000, PSK 1000, FT4 6000.
  static constexpr std::array<int, kFeedModes> kHighestPosition = {3000, 6000, 2000, 1000, 6000};

  // True when the spot (key) was sent to this user after cutoff; otherwise it is recorded
  // as sent now. A number of the scan is left in lastScan for the fault report.
  bool IsDupeElseRecord(int mode, int stream, std::int64_t key, std::int64_t now, std::int64_t cutoff);
  std::int64_t UserLastSpotKey(int mode, int stream) const;
  // A new connection on the stream: nothing sent to the previous one counts.
  void ClearStream(int stream);
  int lastScan = 0;

 private:
  struct PerStream {
    std::int64_t lastKey = 0;
    KeyTimeRing ring;
  };
  PerStream& Row(int mode, int stream);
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
  // The labels the fan-out writes directly.
  std::string lblStat1, lblStat7, lblStat8;
  // Distinct feed spots per mode, newest first. Initial highest index: CW 1000, FT8 3000,
  // RTTY 2000, PSK 100, FT4 1000.
  std::array<KeyTimeRing, kFeedModes> RecentSpotKeys;
  // Nanoseconds of the last fan-out, from its start to its end.
  std::int64_t LastFanOutNanos = 0;
};

// "###,###,###": thousands separated by ",", empty for 0.
std::string FormatCount(std::int64_t value);

}  // namespace qz::spots

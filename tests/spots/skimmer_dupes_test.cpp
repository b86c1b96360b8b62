// The per-user repeat test of feed spots: a key sent to the user after the cutoff is a
// repeat; the ring forgets its oldest entries, and a new user on the stream starts afresh.
// Checked against a plain walk of the user's history over a long random sequence.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <utility>

#include "spots/fan_out.h"

namespace qz::spots {
namespace {

TEST(SkimmerDupesTest, AKeyIsARepeatWhileItIsRecentAndInTheRing) {
  UserSkimmerDupes d;
  EXPECT_FALSE(d.IsDupeElseRecord(0, 3, 10, 1000, 900));
  EXPECT_TRUE(d.IsDupeElseRecord(0, 3, 10, 1001, 900));
  EXPECT_FALSE(d.IsDupeElseRecord(0, 4, 10, 1001, 900));  // another user
  EXPECT_FALSE(d.IsDupeElseRecord(1, 3, 10, 1001, 900));  // another mode
  EXPECT_FALSE(d.IsDupeElseRecord(0, 3, 10, 1200, 1000));  // sent at the cutoff: stale
  EXPECT_TRUE(d.IsDupeElseRecord(0, 3, 10, 1201, 1000));   // recorded again just now
  d.ClearStream(3);
  EXPECT_FALSE(d.IsDupeElseRecord(0, 3, 11, 1202, 1000));
  EXPECT_FALSE(d.IsDupeElseRecord(0, 3, 10, 1203, 1000));  // the new user never had it
}

// The rule written out: walk the history newest first to the first stale entry; a new user
// leaves a blank entry that ends every walk; the ring holds the newest size entries.
struct Model {
  std::size_t size;
  std::int64_t lastKey = 0;
  std::deque<std::pair<std::int64_t, std::int64_t>> ring;  // newest first

  bool IsDupeElseRecord(std::int64_t key, std::int64_t now, std::int64_t cutoff) {
    if (key > lastKey) {
      if (lastKey == 0 && !ring.empty()) ring.front() = {0, 0};
      lastKey = key;
    } else {
      for (const auto& [k, t] : ring) {
        if (t <= cutoff) break;
        if (k == key) return true;
      }
    }
    ring.emplace_front(key, now);
    if (ring.size() > size) ring.pop_back();
    return false;
  }
};

TEST(SkimmerDupesTest, AgreesWithAWalkOfTheRingOverALongRandomRun) {
  constexpr int kPsk = 3;  // the smallest ring: 1001 entries
  UserSkimmerDupes d;
  Model m{static_cast<std::size_t>(UserSkimmerDupes::kHighestPosition[kPsk]) + 1};
  std::uint32_t seed = 7;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  std::int64_t now = 100000;
  std::int64_t newest = 0;
  int repeats = 0;
  for (int i = 0; i < 200000; ++i) {
    now += next(3);
    const std::int64_t key = next(4) == 0 ? ++newest : newest - static_cast<std::int64_t>(next(1500));
    const std::int64_t cutoff = now - 700;
    if (next(20000) == 0) {
      d.ClearStream(5);
      m.lastKey = 0;
    }
    const bool expected = m.IsDupeElseRecord(key, now, cutoff);
    ASSERT_EQ(d.IsDupeElseRecord(kPsk, 5, key, now, cutoff), expected) << "step " << i << " key " << key;
    repeats += expected;
  }
  EXPECT_GT(repeats, 10000);  // the run tried both answers many times
}

}  // namespace
}  // namespace qz::spots

#include "verify/unique_array.h"

#include <algorithm>
#include <cmath>

#include "core/numbers.h"

namespace qz::verify {

std::string Str(std::int64_t n) { return n < 0 ? std::to_string(n) : " " + std::to_string(n); }

std::uint32_t UniqueSpotArray::DxHash(std::string_view dx) {
  if (dx.empty()) return 0;
  std::uint32_t h = 2166136261u;
  for (const char c : dx) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h == 0 ? 1 : h;
}

std::uint64_t UniqueSpotArray::CharMask(std::string_view dx) {
  std::uint64_t m = 0;
  for (const char ch : dx) m |= std::uint64_t{1} << (static_cast<unsigned char>(ch) & 63);
  return m;
}

void UniqueSpotArray::CountUp(std::string& count) {
  count = IsHeldLine(count) ? std::string("2") : Str(static_cast<std::int64_t>(core::Val(count)) + 1);
}

// A row's columns hold the positions its newest entry has reached, not the whole capacity:
// the ring is filled in order from position 0 before it wraps, so every position a walk
// visits is held, and a row no feed uses costs next to nothing. A row that has wrapped walks
// up to the shared capacity, so its columns cover all of it: the positions its newest entry
// never reached hold minute 0, and count as expired and free.
void UniqueSpotArray::Reach(Row& r, std::size_t position) const {
  if (position < r.minute.size()) return;
  constexpr std::size_t kFirstStep = 1024;
  const std::size_t n = std::min(std::max({position + 1, r.minute.size() * 2, kFirstStep}),
                                 static_cast<std::size_t>(std::max(Capacity, 0)) + 1);
  r.minute.resize(n, 0);
  r.spotMinute.resize(n, 0);
  r.freq.resize(n, 0);
  r.dxHash.resize(n, 0);
  r.dxMask.resize(n, 0);
  r.dxLength.resize(n, 0);
  r.skimmer.resize(n);
  r.dx.resize(n);
  r.count.resize(n);
  r.key.resize(n, 0);
}

void UniqueSpotArray::Create() {
  Rows = {};
  Capacity = kStartCapacity;
  for (Row& r : Rows) Reach(r, 0);
}

void UniqueSpotArray::ClearEntry(int row, int p) {
  Row& r = Rows[static_cast<std::size_t>(row)];
  const std::size_t i = static_cast<std::size_t>(p);
  r.key[i] = 0;
  r.dx[i].clear();
  r.dxHash[i] = 0;
  r.dxLength[i] = 0;
  r.freq[i] = kExpiredFreq;
}

bool UniqueSpotArray::ExpireRow(int row, std::int64_t epochMinutes, bool digital,
                                const std::function<bool(const std::string&)>& heldForgotten,
                                const std::function<void(int position)>& heldDropped) {
  Row& r = Rows[static_cast<std::size_t>(row)];
  const std::int64_t limit = epochMinutes - 12;
  for (;;) {
    const std::size_t i = static_cast<std::size_t>(r.oldest);
    if (r.minute[i] >= limit) return false;
    if (r.count[i].size() < 5) {
      r.key[i] = 0;
      if (!r.dx[i].empty()) {
        r.dx[i].clear();
        r.dxHash[i] = 0;
        r.dxLength[i] = 0;
        r.freq[i] = kExpiredFreq;
      }
    } else if (!digital && heldForgotten && heldForgotten(r.skimmer[i])) {
      r.count[i].clear();
      r.key[i] = 0;
    } else if (!digital && heldDropped) {
      heldDropped(r.oldest);
    }
    if (r.oldest == r.newest) return true;
    if (++r.oldest > Capacity) r.oldest = 0;
  }
}

int UniqueSpotArray::AppendEntry(int row, std::int64_t epochMinutes, std::int64_t spotMinute, std::string_view dx,
                                 std::int64_t freq) {
  Row& r = Rows[static_cast<std::size_t>(row)];
  ++r.newest;
  if (r.newest > Capacity) {
    if (r.minute[0] < epochMinutes - 25) {
      r.newest = 0;
    } else if (Capacity < kGrowBelow) {
      if (OnGrow) OnGrow(Capacity, r.newest, row);
      const std::size_t whole = static_cast<std::size_t>(std::max(Capacity, 0)) + 1;
      Capacity = static_cast<int>(std::nearbyint(Capacity * 1.5));  // this row's columns follow in Reach
      // Every other row that had filled the old ring may have wrapped: its walks now reach
      // the new capacity.
      for (Row& other : Rows) {
        if (&other != &r && other.minute.size() >= whole) Reach(other, static_cast<std::size_t>(Capacity));
      }
    } else {
      r.newest = 0;
    }
    if (r.newest == 0) Reach(r, static_cast<std::size_t>(std::max(Capacity, 0)));
  }
  if (r.newest == r.oldest && ++r.oldest > Capacity) r.oldest = 0;
  const std::size_t i = static_cast<std::size_t>(r.newest);
  Reach(r, i);
  r.minute[i] = static_cast<std::int32_t>(epochMinutes);
  r.spotMinute[i] = static_cast<std::int32_t>(spotMinute);
  r.dx[i].assign(dx);
  r.dxHash[i] = DxHash(dx);
  r.dxMask[i] = CharMask(dx);
  r.dxLength[i] = static_cast<std::uint8_t>(std::min<std::size_t>(dx.size(), 255));
  r.freq[i] = static_cast<std::int32_t>(freq);
  r.skimmer[i].clear();
  r.count[i].clear();
  r.key[i] = 0;
  return r.newest;
}

std::int64_t UniqueSpotArray::MoveEntryToHead(int row, int p, std::int64_t epochMinutes, std::int64_t spotMinute,
                                              std::string_view dx, std::int64_t freq, std::string_view skimmer) {
  Row& r = Rows[static_cast<std::size_t>(row)];
  if (p < 0) p = 0;
  const std::size_t old = static_cast<std::size_t>(p);
  const std::int64_t oldKey = r.key[old];
  std::string oldCount = r.count[old];
  const int n = AppendEntry(row, epochMinutes, spotMinute, dx, freq);
  const std::size_t i = static_cast<std::size_t>(n);
  r.skimmer[i].assign(skimmer);
  if (r.skimmer[i].ends_with('#') && r.skimmer[i].size() >= 2) r.skimmer[i].resize(r.skimmer[i].size() - 2);
  std::int64_t key = oldKey;
  if (oldKey == 0) {
    key = ++r.serial;
  } else if (old != i) {
    r.key[old] = 0;
    r.count[old].clear();
    ClearEntry(row, p);
  }
  r.key[i] = key;
  r.count[i] = std::move(oldCount);
  return key;
}

}  // namespace qz::verify

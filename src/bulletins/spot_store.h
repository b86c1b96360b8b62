#pragma once
// The ring of accepted spots in memory. Every slot keeps the stored spot line and the
// fields the dupe test and SH/DX read without splitting it again. The slot after the
// head is always kept empty, so a reader walking back from the head, newest first, meets
// the spots in age order and stops at the first empty record.
//
// The ring holds up to a few hundred thousand spots, so a slot is small: twelve bytes of
// its stamp, its hops and where its block stands. The block holds everything else, packed:
// the record field by field (the texts that repeat from spot to spot — dates, node calls,
// zones, prefixes — as numbers into a shared table; the time and the acceptance stamp,
// when they say what the slot's numbers say, as a mark), the frequency only where the
// record's frequency field does not give it, and the other texts as references into the
// record where they equal one of its fields. Blocks live in large chunks kept by the ring,
// with a free list for each size, so a spot costs no heap allocation of its own and the
// memory of a dropped spot goes to the next one of its size. A never-used slot holds no
// block at all.
//
// Beside the slots the ring keeps an index from each DX call to the slots that hold it,
// so the dupe test visits only the spots of the call in hand, whatever the window holds.
// Every write of a slot passes through the ring, so the index always matches the slots.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/numbers.h"

namespace qz::bulletins {

// One stored spot as its readers and writers see it.
struct StoredSpot {
  std::string record;  // the QZ11Record joined by "^"; empty: never used, or emptied
  core::Freq frequency;
  std::string dxCall;
  std::string spotter;  // base call
  std::string comment;
  std::int32_t flags = 0;         // SpotFlags
  std::int32_t minute = 0;        // minute of the UTC day, 0..1439
  std::int32_t epochMinutes = 0;  // EpochMinutes when the spot was accepted
  std::uint8_t hops = 0;          // written by the intake only; 0 for loaded spots
  std::string dxState;
  std::string spotterState;
  std::string dxPrefix;
  std::string spotterPrefix;
};

// The fields the dupe test compares, read in place; valid until the slot is written again.
struct StoredSpotView {
  core::Freq frequency;
  std::string_view dxCall, spotter, comment;
  std::uint8_t hops = 0;
  std::int32_t epochMinutes = 0;
};

class SpotStoreRing {
 public:
  SpotStoreRing();
  ~SpotStoreRing();
  SpotStoreRing(SpotStoreRing&&) noexcept;
  SpotStoreRing& operator=(SpotStoreRing&&) noexcept;

  // Sizes the ring to maxSpots + 1 empty slots (at least two, so that the head and the
  // empty slot after it can both exist) and puts head and window start at slot 0.
  void Dimension(int maxSpots);
  bool Dimensioned() const { return !slots_.empty(); }

  // The last index (the setting "Maximum DX Spots" once dimensioned).
  int MaxIndex() const { return static_cast<int>(slots_.size()) - 1; }
  int Next(int i) const { return i >= MaxIndex() ? 0 : i + 1; }
  int Prev(int i) const { return i <= 0 ? MaxIndex() : i - 1; }

  // --- reading (an index outside the ring throws std::out_of_range)
  // The whole slot, unpacked: a copy, const so that a write to it cannot compile (the
  // writers below keep the index).
  const StoredSpot operator[](int i) const;
  std::string Record(int i) const;
  bool HasRecord(int i) const;
  // The compared fields without unpacking the slot.
  StoredSpotView View(int i) const;
  std::int32_t EpochMinutes(int i) const { return SlotAt(i).epochMinutes; }
  std::uint8_t Hops(int i) const { return SlotAt(i).hops; }
  // True while no slot carries a stamp (an empty ring): every slot is then older than any
  // window.
  bool NoneStamped() const { return stamped_ == 0; }

  // --- writing
  // The slot for a new spot: the head itself while its record is empty (an empty ring, or
  // a spot that was dropped after claiming it), else the slot after it, which becomes the
  // head. Returns the head.
  int ClaimHead();
  // Empties the record of the slot after the head.
  void EmptyAfterHead();
  // A whole spot at once, as the loaders and the missed-spots reader add them: claims the
  // head, writes every field there and empties the slot after it.
  void Append(StoredSpot spot);
  // Replaces every field of one slot.
  void Put(int i, const StoredSpot& spot);
  // The fields the dupe test compares, written when a new spot claims its slot; the
  // slot's other fields stay as they are until the intake writes them.
  void SetComparison(int i, std::string_view dxCall, core::Freq frequency, std::string_view spotter,
                     std::string_view comment, std::uint8_t hops, std::int32_t minute, std::int32_t flags);
  void SetHops(int i, std::uint8_t hops) { SlotAt(i).hops = hops; }
  void Stamp(int i, std::int32_t epochMinutes);
  void SetLookup(int i, std::int32_t flags, std::string_view dxState, std::string_view spotterState,
                 std::string_view dxPrefix, std::string_view spotterPrefix);
  void SetRecord(int i, std::string_view record);

  // --- the DX call index
  // Calls visit(i) for every slot whose DX call is dx, in the order a walk back from
  // `from` with Prev meets them, down to but not including `stop` (nothing when stop is
  // from); ends early when visit returns true, and then returns true. An empty call is
  // not indexed: the walk then visits every slot of the range.
  template <class Visit>
  bool ForEachOfCall(std::string_view dx, int from, int stop, Visit&& visit) const;

  // Bytes the ring holds in its slots, packed blocks, shared texts and index (about).
  std::size_t BytesHeld() const;

  int head = 0;             // the newest spot
  int SpotWindowStart = 0;  // the oldest slot the dupe test still visits

 private:
  struct Slot {
    std::uint32_t block = UINT32_MAX;  // where the packed block stands; none while UINT32_MAX
    std::int32_t epochMinutes = 0;
    std::uint8_t hops = 0;
  };
  // The blocks, the shared texts and the call index (spot_store.cpp).
  struct Internals;

  Slot& SlotAt(int i) { return slots_.at(static_cast<std::size_t>(i)); }
  const Slot& SlotAt(int i) const { return slots_.at(static_cast<std::size_t>(i)); }
  void Pack(const StoredSpot& s, Slot& p);
  void Unpack(const Slot& p, StoredSpot& out) const;
  // Writes every field of slot i, keeping the index and the stamp count in step.
  void Write(int i, const StoredSpot& s);
  // The slots that hold the call, ascending; `single` holds a lone one.
  std::span<const int> SlotsOf(std::string_view call, int& single) const;
  std::size_t FindCall(std::string_view call, std::uint32_t hash) const;  // table position, or npos
  void AddToIndex(int i, std::string_view call);
  void RemoveFromIndex(int i, std::string_view call);

  std::vector<Slot> slots_;
  std::unique_ptr<Internals> in_;
  std::size_t stamped_ = 0;  // slots whose stamp is not 0
};

template <class Visit>
bool SpotStoreRing::ForEachOfCall(std::string_view dx, int from, int stop, Visit&& visit) const {
  if (dx.empty()) {
    for (int i = from; i != stop; i = Prev(i)) {
      if (visit(i)) return true;
    }
    return false;
  }
  if (from == stop) return false;
  int single = 0;
  const std::span<const int> at = SlotsOf(dx, single);  // ascending slot numbers
  // Back from `from` to slot 0, then from the last slot down; the walk ends at `stop`.
  auto it = std::upper_bound(at.begin(), at.end(), from);
  while (it != at.begin()) {
    const int i = *--it;
    if (stop <= from && i <= stop) return false;
    if (visit(i)) return true;
  }
  if (stop <= from) return false;
  for (auto r = at.end(); r != at.begin();) {
    const int i = *--r;
    if (i <= stop || i <= from) return false;
    if (visit(i)) return true;
  }
  return false;
}

}  // namespace qz::bulletins

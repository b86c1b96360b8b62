#pragma once
// The ring of accepted spots in memory. Every slot keeps the stored spot line and the
// fields the dupe test and SH/DX read without splitting it again. The slot after the
// head is always kept empty, so a reader walking back from the head, newest first, meets
// the spots in age order and stops at the first empty record.
#include <cstdint>
#include <string>
#include <vector>

#include "core/numbers.h"

namespace qz::bulletins {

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

class SpotStoreRing {
 public:
  // Sizes the ring to maxSpots + 1 empty slots (at least two, so that the head and the
  // empty slot after it can both exist) and puts head and window start at slot 0.
  void Dimension(int maxSpots);
  bool Dimensioned() const { return !slots_.empty(); }

  // The last index (the setting "Maximum DX Spots" once dimensioned).
  int MaxIndex() const { return static_cast<int>(slots_.size()) - 1; }
  int Next(int i) const { return i >= MaxIndex() ? 0 : i + 1; }
  int Prev(int i) const { return i <= 0 ? MaxIndex() : i - 1; }

  StoredSpot& operator[](int i) { return slots_.at(static_cast<std::size_t>(i)); }
  const StoredSpot& operator[](int i) const { return slots_.at(static_cast<std::size_t>(i)); }

  // The slot for a new spot: the head itself while its record is empty (an empty ring, or
  // a spot that was dropped after claiming it), else the slot after it, which becomes the
  // head. Returns the head.
  int ClaimHead();
  // Empties the record of the slot after the head.
  void EmptyAfterHead();
  // A whole spot at once, as the loaders and the missed-spots reader add them: claims the
  // head, writes every field there and empties the slot after it.
  void Append(StoredSpot spot);

  int head = 0;             // the newest spot
  int SpotWindowStart = 0;  // the oldest slot the dupe test still visits

 private:
  std::vector<StoredSpot> slots_;
};

}  // namespace qz::bulletins

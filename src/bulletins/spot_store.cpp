#include "bulletins/spot_store.h"

#include <algorithm>
#include <utility>

namespace qz::bulletins {

void SpotStoreRing::Dimension(int maxSpots) {
  slots_.clear();
  slots_.resize(static_cast<std::size_t>(std::max(maxSpots, 1)) + 1);
  head = 0;
  SpotWindowStart = 0;
}

int SpotStoreRing::ClaimHead() {
  if (!(*this)[head].record.empty()) head = Next(head);
  return head;
}

void SpotStoreRing::EmptyAfterHead() { (*this)[Next(head)].record.clear(); }

void SpotStoreRing::Append(StoredSpot spot) {
  (*this)[ClaimHead()] = std::move(spot);
  EmptyAfterHead();
}

}  // namespace qz::bulletins

#pragma once
// User filters: the band plan, and (to come) the filter kinds, their storage per user and
// their evaluation against the item in hand.
#include <cstdint>
#include <string_view>

#include "filters/band_plan.h"

namespace qz {
class Node;
}

namespace qz::filters {

class Filters {
 public:
  explicit Filters(Node& node);

  // Classifies bandPlan.SpotFreq with the spot flags and lookup slot in hand. A fault is
  // reported under "spotfreq2DxBM" and answers False with the cache cleared.
  bool spotfreq2DxBM();

  // True when the current item (of the fan-out's ItemKind) may go to the current stream's
  // user; spotFlags is the item's SpotFlags, or 0 for an item that is no spot.
  bool SpotFilter(std::int32_t spotFlags) { return (void)spotFlags, true; }

  // The one writer of a user's settings file.
  void UpdateUserSettings(std::string_view call, std::string_view record, bool quiet) {
    (void)call, (void)record, (void)quiet;
  }

  BandPlan bandPlan;

 private:
  Node& node_;
};

}  // namespace qz::filters

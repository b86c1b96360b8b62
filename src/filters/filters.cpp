#include "filters/filters.h"

#include "app/node.h"

namespace qz::filters {

Filters::Filters(Node& node) : node_(node) {}

bool Filters::spotfreq2DxBM() {
  const ClassifyInputs in{node_.spots.SpotFlags, node_.geo.lookup.LookupSlot};
  return core::Trap(
      node_.core.errors, "spotfreq2DxBM", false, [&] { return bandPlan.spotfreq2DxBM(in); },
      [&](const std::exception& e) {
        bandPlan.ClearCache();
        return bandPlan.SpotFreq.ToText() + " " + core::Describe(e);
      });
}

}  // namespace qz::filters

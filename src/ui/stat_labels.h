#pragma once
// The statistic labels of the main window as designed, and the small pieces of their
// refresh that other code shares: the count of local connections and the stream legend.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/nodes.h"

namespace qz::link {
struct Stream;
}

namespace qz::ui {

// One label of lblSpotData: its design caption, tool tip, frame (empty: placed apart),
// whether it shows, and its design colours.
struct StatLabelDesign {
  int index;
  std::string_view caption;
  std::string_view tip;
  std::string_view frame;
  bool visible;
  std::uint32_t back;
  std::uint32_t fore;
};

// The 93 labels in index order.
std::span<const StatLabelDesign> StatLabelDesigns();

// A colour of the Streams page legend: the legend label, its colour, its count label (-1
// for none).
struct LegendEntry {
  int label;
  std::uint32_t colour;
  int count;
};
std::span<const LegendEntry> UserLabelLegend();

using nodes::CountLocalConnections;
using nodes::LocalConnections;

// "#0.00", then "%" when the value is below 9.99: the hover figures of labels 66 and 71.
std::string HoverPercent(double value);

}  // namespace qz::ui

/*
 * Wires the geography parts to one node and labels their main-window counters, the first of which
 * later shows a live count.
 */
#include "geo/geo.h"

#include "app/node.h"

namespace qz::geo {

// Members initialise in class declaration order: usdb needs cty, and lookup needs both.
Geo::Geo(Node& node)
    : GridFolder(node.home / "data/grid"),
      cty(node),
      usdb(node, cty),
      lookup(node, cty, usdb),
      builders(node),
      node_(node),
      errors_(node.core.errors),
      clock_(node.clock),
      dates_(node.core.dates) {
  ui::MainWindow& ui = node.ui;
  ui.lblSpotData[47].Caption = "Grid";
  ui.lblSpotData[47].ToolTipText = "Number of calls with known grid squares.";
  ui.lblSpotData[48].Caption = "Grid";
  ui.lblSpotData[48].ToolTipText = "Today";
  ui.lblSpotData[49].Caption = "Pend'g";
  ui.lblSpotData[49].ToolTipText = "Pending Changes";
  // Every whole-list write shows the grid database's size, whichever list it wrote.
  node.core.files.AfterArrayWrite = [this, &ui] {
    // The handler keeps this, so the Geo must neither move nor die while array writes can still
    // happen.
    const std::string shown = std::to_string(GridDbCount);
    ui.SpotDataText[47] = shown;
    ui.lblSpotData[47].Caption = shown;
  };
}

}  // namespace qz::geo

#pragma once
// The "PC9x" page of the main window's "Users" tab: the count grid of the network's nodes
// and users with the node time table's summary line (lblPc9xTotals) and "Clear" (panel
// "Connections", lblPc9x 0..8), the panels "Packets" and "Timers" ("Send C" in its "Local"
// panel), the time of the last redraw (Text5) and
// the five list panes Rtb(4..8) with their captions lbl9x(0..4), each showing the network
// table the sysop chose for it ("PC9x Data").
//
// The tab strip that hosts the page tells it whether it is on screen (SetShown); the
// refresh (Nodes::UpdateTab1) draws only while it is.
#include <array>
#include <string>
#include <string_view>

#include "ui/form.h"

namespace qz {
class Node;
}

namespace qz::ui {

// The default width in twips of a pane of each kind, as the setup dialog offers them.
inline constexpr std::array<int, 12> kPc9xPaneWidths{0, 4000, 2600, 2800, 2600, 2955,
                                                     2955, 2955, 2860, 2600, 1800, 1800};

class Pc9xPage : public Form {
 public:
  explicit Pc9xPage(Node& node);

  // Whether the hosting tab strips show this page now. Showing loads the page's controls.
  bool PageShown() const { return pageShown_; }
  void SetShown(bool shown);

  // Pane widths from "PC9x Display Width" (the kind's default where the setting has no
  // number), left to right; a pane of kind 0 is hidden.
  void LayoutPanes();

 protected:
  void Design() override;
  void Form_Load() override;

 private:
  Node& node_;
  bool pageShown_ = false;
};

}  // namespace qz::ui

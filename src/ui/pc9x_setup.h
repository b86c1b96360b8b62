#pragma once
// frmSetup, "PC9x Display Setup": for each of the five PC9x panes the view it shows, one
// group of twelve option buttons per pane. Save stores the views in "PC9x Data" and their
// widths in "PC9x Display Width", lays the panes out again and has every pane redrawn.
#include <array>
#include <string_view>

#include "ui/form.h"

namespace qz {
class Node;
}

namespace qz::ui {

// The views a pane can show, in view order, with the label index of each row.
struct Pc9xView {
  std::string_view label;
  int labelIndex;
};
inline constexpr std::array<Pc9xView, 12> kPc9xViews{{
    {"Off", 6},
    {"Nodes + Users", 0},
    {"Nodes", 1},
    {"Links", 2},
    {"PC9x Nodes", 3},
    {"Node Versions", 4},
    {"Dependant Nodes", 5},
    {"Dependant User", 7},
    {"Full User List", 8},
    {"Local User List", 10},
    {"Add User List", 11},
    {"Delete UserList", 12},
}};
// The pane width each view gives, element k for view k.
inline constexpr std::string_view kPc9xWidthText = "0000 4000 2600 2800 2600 2955 2955 2955 2860 2600 1800 1800";

class Pc9xSetup : public Form {
 public:
  // menu: the main window's form, whose "PC9xDisplay" item opens this window.
  Pc9xSetup(Node& node, Form& menu);

  // The option button of view k in the frame of pane p (1 to 5).
  static int OptionIndex(int pane, int view) { return 20 * (pane - 1) + view; }
  void cmdDisplay_Click();

 protected:
  void Design() override;
  void Form_Load() override;
  void Form_Unload() override;

 private:
  Node& node_;
};

}  // namespace qz::ui

#include "ui/pc9x_setup.h"

#include <cstddef>
#include <string>

#include "app/node.h"
#include "core/text.h"

namespace qz::ui {

namespace {

constexpr int kPanes = 5;

// Every changed flag the pane refresh reads, and the flags of the node and user counts
// (with the main window's UserCountChanged, set beside them): after a Save each pane is
// redrawn with its new view, whatever changed before.
constexpr std::array<bool nodes::Nodes::*, 11> kPaneFlags{
    &nodes::Nodes::PC92ListChanged,        &nodes::Nodes::RoutingListChanged,
    &nodes::Nodes::PC9xDupeChanged,        &nodes::Nodes::NodeVersionListChanged,
    &nodes::Nodes::UserByNodeChanged,      &nodes::Nodes::UsersSortedByUserChanged,
    &nodes::Nodes::FullUserListChanged,    &nodes::Nodes::LocalUserListChanged,
    &nodes::Nodes::AddUserListChanged,     &nodes::Nodes::DeleteUserListChanged,
    &nodes::Nodes::ConnCountsChanged,
};

}  // namespace

Pc9xSetup::Pc9xSetup(Node& node, Form& menu) : Form("frmSetup", "PC9x Display Setup"), node_(node) {
  // The client area is 6645 by 6585; the border and title bar come on top.
  Width = 6765;
  Height = 7095;
  menu.On("PC9xDisplay").Click = [this](int) { Show(); };
  On("cmdDisplay").Click = [this](int) { cmdDisplay_Click(); };
}

void Pc9xSetup::Design() {
  PlaceIn(Add(ControlKind::Label, "lblDisplay", 9), "", 2760, 360, 1215, 255).Caption = "Select Display";
  for (std::size_t k = 0; k < kPc9xViews.size(); ++k) {
    Control& row = Add(ControlKind::Label, "lblDisplay", kPc9xViews[k].labelIndex);
    PlaceIn(row, "", 120, 1200 + 360 * static_cast<int>(k), 1695, 255).Caption = kPc9xViews[k].label;
  }
  for (int p = 1; p <= kPanes; ++p) {
    Control& frame = Add(ControlKind::Frame, "fraDsiplay", p - 1);
    PlaceIn(frame, "", 1920 + 840 * (p - 1), 840, 735, 4815).Caption = std::to_string(p);
    Control& box = Add(ControlKind::PictureBox, "Picture1", p - 1);
    PlaceIn(box, frame.Key(), 120, 240, 495, 4455);
    for (int k = 0; k < static_cast<int>(kPc9xViews.size()); ++k) {
      Control& option = Add(ControlKind::OptionButton, "opt1", OptionIndex(p, k));
      PlaceIn(option, box.Key(), 120, 120 + 360 * k, 255, 195);
    }
    (*this)("opt1", OptionIndex(p, p + 1)).SetValue(1);
  }
  PlaceIn(Add(ControlKind::CommandButton, "cmdDisplay"), "", 5160, 5880, 975, 375).Caption = "Save";
}

void Pc9xSetup::Form_Load() {
  const app::Settings& s = node_.settings;
  for (int p = 1; p <= kPanes; ++p) {
    const int view = s.PC9xData[static_cast<std::size_t>(p)];
    if (view >= 0 && view < static_cast<int>(kPc9xViews.size())) (*this)("opt1", OptionIndex(p, view)).SetValue(1);
  }
  Move(s.PC9xLeft, s.PC9xTop);
  node_.ui.SetFormFonts(*this);
}

void Pc9xSetup::cmdDisplay_Click() {
  app::Settings& s = node_.settings;
  core::StringArray widths;
  core::SplitToArray(kPc9xWidthText, widths, " ");
  s.PC9xDisplayWidth.assign(kPanes + 1, std::string());
  for (int p = 1; p <= kPanes; ++p) {
    for (int k = 0; k < static_cast<int>(kPc9xViews.size()); ++k) {
      const Control* option = Find("opt1", OptionIndex(p, k));
      if (option == nullptr || option->Value() == 0) continue;
      s.PC9xData[static_cast<std::size_t>(p)] = k;
      s.PC9xDisplayWidth[static_cast<std::size_t>(p)] = widths.at(static_cast<std::size_t>(k));
      break;
    }
  }
  // The page reads each pane's width back from the settings as it lays the panes out.
  node_.ui.Form_Resize();
  node_.ui.frmPc9x.LayoutPanes();
  s.PC9xTop = Top;
  s.PC9xLeft = Left;
  node_.config.SaveCfg();
  for (bool nodes::Nodes::*flag : kPaneFlags) node_.nodes.*flag = true;
  node_.ui.UserCountChanged = true;
  // The panes show their new views at once, from the tables as they stand; a page not on
  // screen draws them when it is shown.
  node_.nodes.UpdateTab1();
}

// The window reopens where the sysop left it, whether he chose views or not; cluster.cfg
// keeps the place from the next save on.
void Pc9xSetup::Form_Unload() {
  if (WindowState == vbMinimized) return;
  app::Settings& s = node_.settings;
  s.PC9xTop = Top;
  s.PC9xLeft = Left;
}

}  // namespace qz::ui

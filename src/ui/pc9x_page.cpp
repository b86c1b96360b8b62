#include "ui/pc9x_page.h"

#include <cstddef>

#include "app/node.h"
#include "core/numbers.h"

namespace qz::ui {

namespace {

constexpr std::array<std::string_view, 3> kColumns{"Local", "Remote", "Total"};
constexpr std::array<std::string_view, 3> kRows{"Nodes", "Users", "Total"};
constexpr int kPaneTop = 480;
constexpr int kPaneHeight = 4000;
constexpr int kFirstPaneLeft = 3960;

void Place(Control& c, int left, int top, int width, int height) {
  c.Left = left;
  c.Top = top;
  c.Width = width;
  c.Height = height;
}

Control& AddIn(Form& form, ControlKind kind, std::string name, int index, std::string container) {
  Control& c = form.Add(kind, std::move(name), index);
  c.Container = std::move(container);
  return c;
}

}  // namespace

Pc9xPage::Pc9xPage(Node& node) : Form("frmPc9x", "PC9x"), node_(node) {
  Width = 19000;
  Height = 5400;
}

void Pc9xPage::SetShown(bool shown) {
  pageShown_ = shown;
  if (shown) {
    Show();
  } else {
    Hide();
  }
}

void Pc9xPage::Design() {
  Control& frame = Add(ControlKind::Frame, "fraConnections");
  frame.Caption = "Connections";
  Place(frame, 120, 120, 3720, 1320);
  for (int c = 0; c < 3; ++c) {
    Control& head = AddIn(*this, ControlKind::Label, "lblPc9xHead", c, "fraConnections");
    head.Caption = kColumns[static_cast<std::size_t>(c)];
    Place(head, 660 + c * 1000, 240, 960, 225);
  }
  for (int r = 0; r < 3; ++r) {
    Control& row = AddIn(*this, ControlKind::Label, "lblPc9xRow", r, "fraConnections");
    row.Caption = kRows[static_cast<std::size_t>(r)];
    Place(row, 60, 480 + r * 260, 580, 225);
  }
  for (int i = 0; i < 9; ++i) {
    Control& count = AddIn(*this, ControlKind::Label, "lblPc9x", i, "fraConnections");
    Place(count, 660 + i / 3 * 1000, 480 + i % 3 * 260, 960, 225);
  }
  Control& time = Add(ControlKind::TextBox, "Text5");
  time.Locked = true;
  time.ToolTipText = "Seconds since UTC midnight of the last refresh.";
  Place(time, 120, 1560, 1200, 285);
  MainWindow& ui = node_.ui;
  for (int k = 4; k <= 8; ++k) {
    Control& pane = Add(ControlKind::RichTextBox, "Rtb", k);
    pane.Attach(ui.Rtb[static_cast<std::size_t>(k)]);
    pane.Locked = true;
    Place(pane, kFirstPaneLeft, kPaneTop, kPc9xPaneWidths[1], kPaneHeight);
    Place(Add(ControlKind::Label, "lbl9x", k - 4), kFirstPaneLeft, 240, kPc9xPaneWidths[1], 225);
  }
}

void Pc9xPage::Form_Load() { LayoutPanes(); }

void Pc9xPage::LayoutPanes() {
  if (!Loaded()) return;
  const app::Settings& s = node_.settings;
  int left = kFirstPaneLeft;
  for (int i = 1; i <= 5; ++i) {
    Control* pane = Find("Rtb", i + 3);
    Control* title = Find("lbl9x", i - 1);
    if (pane == nullptr || title == nullptr) continue;
    const int kind = s.PC9xData[static_cast<std::size_t>(i)];
    const bool known = kind >= 0 && kind < static_cast<int>(kPc9xPaneWidths.size());
    int width = known ? kPc9xPaneWidths[static_cast<std::size_t>(kind)] : 0;
    const std::size_t slot = static_cast<std::size_t>(i);
    if (slot < s.PC9xDisplayWidth.size() && !s.PC9xDisplayWidth[slot].empty()) {
      const double stored = core::Val(s.PC9xDisplayWidth[slot]);
      if (stored > 0 && stored < 30000) width = static_cast<int>(stored);
    }
    const bool on = known && kind != 0 && width > 0;
    pane->Visible = on;
    title->Visible = on;
    if (!on) continue;
    pane->Left = left;
    pane->Width = width;
    title->Left = left;
    title->Width = width;
    left += width + 40;
  }
  Touch();
}

}  // namespace qz::ui

namespace qz::ui {

void MainWindow::TabPagesShown(int mainTab, int usersTab) {
  const bool pc9x = mainTab == 1 && usersTab == 3;
  const bool wasShown = frmPc9x.PageShown() && frmPc9x.Visible();
  frmPc9x.SetShown(pc9x);
  if (pc9x && !wasShown) node_.nodes.UpdateTab1();
  frmUserSettings.SetShown(mainTab == 3);
}

}  // namespace qz::ui

#include "ui/pc9x_page.h"

#include <algorithm>
#include <cstddef>

#include "app/node.h"
#include "core/numbers.h"

namespace qz::ui {

namespace {

constexpr std::array<std::string_view, 3> kColumns{"Local", "Remote", "Total"};
constexpr std::array<std::string_view, 3> kRows{"Nodes", "Users", "Total"};
constexpr int kPaneTop = 480;
// Tall enough for the "Timers" panel below "Packets" to hold both of its panels.
constexpr int kPaneHeight = 5600;
constexpr int kFirstPaneLeft = 3960;
constexpr int kTimersTop = 3720;
constexpr int kDependantTop = 1440;

struct PanelDesign {
  std::string_view name;
  std::string_view caption;
  std::string_view container;
  int left, top, width, height;
};

// The panels left of the panes; the heights of "Timers" and "Dependant Nodes" follow the
// panes' (LayoutPanes).
constexpr PanelDesign kPanels[] = {
    {"Frame8", "Connections", "", 120, 450, 3735, 2055},
    {"Frame15", "Packets", "", 120, 2520, 3735, 1095},
    {"Frame13", "Timers", "", 120, kTimersTop, 3735, 2055},
    {"Frame12", "Local", "Frame13", 120, 240, 3495, 1095},
    {"Frame14", "Dependant Nodes", "Frame13", 120, kDependantTop, 3495, 495},
};


}  // namespace

Pc9xPage::Pc9xPage(Node& node) : Form("frmPc9x", "PC9x"), node_(node) {
  Width = 19000;
  Height = kPaneTop + kPaneHeight + 900;
  On("Command6").Click = [&node](int) { node.ui.Command6_Click(); };
  On("cmdC").Click = [&node](int) { node.ui.cmdC_Click(); };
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
  for (const PanelDesign& p : kPanels) {
    AddTo(*this, ControlKind::Frame, std::string(p.name), -1, p.container, p.left, p.top, p.width, p.height).Caption =
        p.caption;
  }
  for (int c = 0; c < 3; ++c) {
    Control& head = AddIn(*this, ControlKind::Label, "lblPc9xHead", c, "Frame8");
    head.Caption = kColumns[static_cast<std::size_t>(c)];
    Place(head, 660 + c * 1000, 240, 960, 225);
  }
  for (int r = 0; r < 3; ++r) {
    Control& row = AddIn(*this, ControlKind::Label, "lblPc9xRow", r, "Frame8");
    row.Caption = kRows[static_cast<std::size_t>(r)];
    Place(row, 60, 480 + r * 260, 580, 225);
  }
  for (int i = 0; i < 9; ++i) {
    Control& count = AddIn(*this, ControlKind::Label, "lblPc9x", i, "Frame8");
    Place(count, 660 + i / 3 * 1000, 480 + i % 3 * 260, 960, 225);
  }
  Control& time = Add(ControlKind::TextBox, "Text5");
  time.Locked = true;
  time.ToolTipText = "Seconds since UTC midnight of the last refresh.";
  Place(time, 120, 80, 1200, 285);
  // A bare number would say nothing of what it counts.
  Control& timeLabel = Add(ControlKind::Label, "lblText5");
  timeLabel.Caption = "s after 0000Z, last refresh";
  timeLabel.ToolTipText = time.ToolTipText;
  Place(timeLabel, 1380, 110, 2475, 225);
  // The node time table's summary line, kept apart from the grid that refreshes over it.
  Control& totals = AddIn(*this, ControlKind::Label, "lblPc9xTotals", -1, "Frame8");
  totals.ToolTipText = "Users of this node; users and nodes in all, this node with those the node time table holds.";
  Place(totals, 60, 1320, 3600, 225);
  // Clear of the frame's bottom border, below the summary line.
  Control& clear = AddTo(*this, ControlKind::CommandButton, "Command6", -1, "Frame8", 120, 1590, 1000, 315);
  clear.Caption = "Clear";
  clear.ToolTipText = "Reset the network tables to this node alone.";
  Control& sendC = AddTo(*this, ControlKind::CommandButton, "cmdC", -1, "Frame12", 120, 360, 1000, 375);
  sendC.Caption = "Send C";
  sendC.ToolTipText = "Send the configuration record at the next minute.";
  MainWindow& ui = node_.ui;
  for (int k = 4; k <= 8; ++k) {
    Control& pane = Add(ControlKind::RichTextBox, "Rtb", k);
    pane.Attach(ui.Rtb[static_cast<std::size_t>(k)]);
    pane.Locked = true;
    Place(pane, kFirstPaneLeft, kPaneTop, kPc9xPaneWidths[1], kPaneHeight);
    Place(Add(ControlKind::Label, "lbl9x", k - 4), kFirstPaneLeft, 240, kPc9xPaneWidths[1], 225);
  }
}

void Pc9xPage::Form_Load() {
  (*this)("lblPc9xTotals").Caption = node_.nodes.NodeUserTotalsText;
  LayoutPanes();
  node_.ui.SetFormFonts(*this);
}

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
  // "Timers" reaches down to the panes' bottom, "Dependant Nodes" fills it.
  Control& timers = (*this)("Frame13");
  timers.Height = kPaneTop + kPaneHeight - kTimersTop;
  (*this)("Frame14").Height = timers.Height - kDependantTop - 120;
  // The window is as wide as what it shows: with every pane off, the grid alone.
  Width = left == kFirstPaneLeft ? kFirstPaneLeft : left + 200;
  Touch();
}

}  // namespace qz::ui

namespace qz::ui {

void MainWindow::TabPagesShown(int mainTab, int usersTab) {
  const bool pc9x = mainTab == 1 && usersTab == 3;
  const bool wasShown = frmPc9x.PageShown() && frmPc9x.Visible();
  if (pc9x && !wasShown) PlacePage(frmPc9x, false);
  frmPc9x.SetShown(pc9x);
  if (pc9x && !wasShown) node_.nodes.UpdateTab1();
  const bool editor = mainTab == 3;
  if (editor && !(frmUserSettings.PageShown() && frmUserSettings.Visible())) PlacePage(frmUserSettings, true);
  frmUserSettings.SetShown(editor);
}

// The pages are windows of their own over the main window. Opened at the top left they
// would cover the main window's tab strip, and with it the way to every other page; here
// they open below both rows of tab captions. The user editor keeps to the right, leaving the
// filter editor's option columns in view; the PC9x window (the grid, and the panes chosen
// for it) keeps to the left, below the page's uptime line.
void MainWindow::PlacePage(Form& page, bool rightEdge) {
  constexpr int kNonClient = 690;   // title bar and menu bar
  constexpr int kTabHeader = 300;   // one row of tab captions
  constexpr int kPageTop = 360;     // a tab page's frame below its strip's captions
  constexpr int kUptimeLine = 360;  // the page's own line above the window
  const Control* tabs = frmCluster.Find("SSTab1");
  if (tabs == nullptr) return;
  const int pageTop = frmCluster.Top + kNonClient + tabs->Top + kTabHeader + kPageTop + kTabHeader;
  if (rightEdge) {
    page.Left = std::max(0, frmCluster.Left + frmCluster.Width - page.Width - kPageRightGap);
    page.Top = std::max(0, pageTop + 60);
  } else {
    page.Left = std::max(0, frmCluster.Left + tabs->Left + 150);
    page.Top = std::max(0, pageTop + kUptimeLine);
  }
  page.Touch();
}

}  // namespace qz::ui

// The main window's layout: Form_Resize fits the monitor pane, the tab strips and their
// pages to the window, the Sysop page's panels go into one or two rows by the strip's
// width, and the per-stream labels of the Streams page fill columns from the top left.
// Each step stands alone: one that cannot be done (a size that would be negative on a
// tiny window, a control another page has not designed yet) is skipped.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/node.h"
#include "core/reporter.h"
#include "ui/main_window.h"
#include "ui/stat_labels.h"

namespace qz::ui {

namespace {

// The window's frame around its client area: title bar, menu bar and borders.
constexpr int kNonClientHeight = 690;

int Right(const Control& c) { return c.Left + c.Width; }

// A control's left within its window: its own and those of the frames and tab strips that
// hold it.
int LeftInForm(Form& form, const Control& c) {
  int left = c.Left;
  for (const Control* holder = form.FindKey(c.Container); holder != nullptr; holder = form.FindKey(holder->Container)) {
    left += holder->Left;
  }
  return left;
}

// A size is set only when it is not negative; a missing control is left out.
void SetWidth(Control* c, double width) {
  if (c != nullptr && width >= 0) c->Width = static_cast<int>(width);
}
void SetHeight(Control* c, double height) {
  if (c != nullptr && height >= 0) c->Height = static_cast<int>(height);
}

}  // namespace

void PlacementOfItems(Form& form, std::string_view name, Control& container, int last, int x0,
                      core::Reporter& log) {
  try {
    const Control& templ = form(name, 0);
    const int columnPitch = templ.Width + 5;
    const int rowPitch = templ.Height + 5;
    int x = x0;
    int y = 120;
    for (int i = 1; i <= last; ++i) {
      Control* item = form.Find(name, i);
      if (item == nullptr || !item->Visible) continue;
      if (y + item->Height + 60 > container.Height) {
        x += columnPitch;
        y = 120;
      }
      if (item->Top != y) item->Top = y;
      if (item->Left != x) item->Left = x;
      y += rowPitch;
    }
  } catch (const std::exception& e) {
    log.ErrorHandler("Sub PlacementOfItems & ", core::Describe(e));
  }
}

void MainWindow::Form_Resize() {
  Form& form = frmCluster;
  if (!form.Loaded()) return;
  if (form.WindowState == vbMinimized) {
    DisplayFrozen = true;
    return;
  }
  DisplayFrozen = false;
  if (!LayOutControls()) return;
  Rtb[0].SetSelStart(Rtb[0].Length());
  LayoutPc9xPanes();
  form.Touch();
  TriggerUserLabelsArrange();
  LastWindowGeometry = {form.Top, form.Left, form.Height, form.Width};
}

void MainWindow::LayOutAt(int width, int height) {
  Form& form = frmCluster;
  if (!form.Loaded() || form.WindowState == vbMinimized) return;
  form.Width = width;
  form.Height = height;
  if (LayOutControls()) PlaceUserLabels();
}

bool MainWindow::LayOutControls() {
  Form& form = frmCluster;
  Control* monitor = form.Find("Rtb", 0);
  Control* tabs = form.Find("SSTab1");
  if (monitor == nullptr || tabs == nullptr) return false;
  SetWidth(monitor, form.Width - 360);
  SetWidth(tabs, monitor->Width);
  tabs->Left = 45;
  LayoutSysopPanels(form, tabs->Width);
  tabs->Top = monitor->Top + monitor->Height + 50;
  SetHeight(tabs, form.Height - kNonClientHeight - monitor->Height - 600);

  for (int t = 0; t < 5; ++t) {
    Control* page = form.Find("fraTab", t);
    SetWidth(page, tabs->Width - 150);
    SetHeight(page, tabs->Height - 400);
  }
  mail.Layout();
  const Control& page = form("fraTab", 0);
  if (Control* tools = form.Find("Frame5"); tools != nullptr && page.Width - tools->Width - 60 >= 0) {
    tools->Left = page.Width - tools->Width - 60;
  }
  for (int t = 0; t < 4; ++t) {
    Control* users = form.Find("fraUsers", t);
    if (users == nullptr) continue;
    users->Left = t == 0 ? 60 : 20;
    users->Top = t == 0 ? 720 : 360;
    SetHeight(users, page.Height - (t == 0 ? 800 : 375));
    SetWidth(users, page.Width - 150);
  }
  if (const Control* who = form.Find("fraUsers", 1)) {
    SetHeight(form.Find("lstUsers", 0), who->Height - 200);
    if (const Control* list = form.Find("lstUsers", 0)) SetHeight(form.Find("lstUsers", 1), list->Height);
  }
  Control& grow = form("cmdRawplus", 0);
  grow.Left = monitor->Width - 210;
  form("cmdRawplus", 1).Left = grow.Left;
  form("cmdRawplus", 2).Left = grow.Left - grow.Width - 50;
  form("cmdRawplus", 3).Left = form("cmdRawplus", 2).Left - 290;
  form("cmdRawplus", 4).Left = form("cmdRawplus", 3).Left - 290;

  if (Control* editor = form.Find("SSTab2")) {
    editor->Top = 0;
    SetHeight(editor, page.Height);
    SetWidth(editor, page.Width);
    if (Control* users = form.Find("SSTab3")) {
      users->Height = editor->Height;
      users->Width = editor->Width;
      users->Left = editor->Left;
    }
    for (int t = 0; t < 4; ++t) {
      SetHeight(form.Find("fra2", t), editor->Height - 400);
      SetWidth(form.Find("fra2", t), editor->Width - 240);
    }
  }
  // The keyword panel runs down the Bands/Settings page to its foot, its options below its box.
  if (Control* keywords = form.Find("Frame9"); keywords != nullptr && form.Find("fra2", 0) != nullptr) {
    SetHeight(keywords, form("fra2", 0).Height - keywords->Top - 60);
    if (Control* box = form.Find("txtKeyword")) {
      SetHeight(box, keywords->Height - 950);
      for (int k = 0; k < 2; ++k) {
        if (Control* option = form.Find("OptKeyword", k)) option->Top = box->Top + box->Height;
      }
      if (Control* note = form.Find("lblKeyword")) note->Top = box->Top + box->Height + 330;
    }
  }
  if (const Control* spots = form.Find("fra2", 3)) {
    // The user editor is the page's own window, put at the main window's right edge
    // (PlacePage): the spot panes end left of it, so that it covers none of their lines
    // (in a narrow window they wrap), down to a width that still shows a few words.
    constexpr int kNarrowestPane = 3000;
    const Control* first = form.Find("Rtb", 1);
    const int panesLeft = LeftInForm(form, *spots) + (first != nullptr ? first->Left : 0);
    const int editorLeft = form.Width - frmUserSettings.Width - kPageRightGap;
    const int width = std::max(std::min(spots->Width - 2055, editorLeft - panesLeft) - 120, kNarrowestPane);
    for (int k = 1; k <= 3; ++k) SetWidth(form.Find("Rtb", k), width);
  }
  SetWidth(form.Find("ProgressBar1"), tabs->Width - 330);
  SetHeight(form.Find("fraWeb"), tabs->Height - 3230);
  WriteUsersTabCaption();
  return true;
}

void MainWindow::LayoutSysopPanels(Form& form, int stripWidth) {
  Control* display = form.Find("Frame6");
  Control* stats = form.Find("Frame2");
  Control* data = form.Find("Frame1");
  Control* ann = form.Find("Frame4");
  Control* runaway = form.Find("FraRunaway");
  Control* web = form.Find("fraWeb");
  Control* psk = form.Find("FraPSKreporter");
  if (display == nullptr || stats == nullptr || data == nullptr || ann == nullptr || runaway == nullptr ||
      web == nullptr) {
    return;
  }
  const bool twoRows = data->Width + stats->Width + ann->Width + display->Width + 400 > stripWidth;
  if (!twoRows) {
    display->Left = 120;
    display->Top = stats->Top;
    stats->Left = Right(*display) + 90;
    data->Left = Right(*stats) + 90;
    ann->Left = Right(*data) + 90;
    web->Left = 120;
    if (runaway->Visible) {
      const int pageRight = 120 + (stripWidth - 150);
      if (pageRight > Right(*ann) + 90 + runaway->Width + 90) {
        runaway->Left = Right(*ann) + 90;
        runaway->Top = ann->Top;
      } else {
        runaway->Left = 120;
        runaway->Top = 2700;
        web->Left = Right(*runaway);
      }
    }
  } else {
    stats->Left = 120;
    data->Left = Right(*stats) + 90;
    ann->Left = Right(*data) + 90;
    display->Left = 120;
    display->Top = 2700;
    runaway->Left = 120;
    runaway->Top = display->Top + display->Height + 120;
    web->Left = Right(*display);
  }
  if (psk != nullptr) {
    psk->Left = Right(*web) + 120;
    psk->Top = web->Top;
  }
  if (Control* box = form.Find("Picture1")) SetWidth(box, display->Width - 200);
}

void MainWindow::LayoutPc9xPanes() {
  if (node_.app.StartingUp) return;
  frmPc9x.LayoutPanes();
}

void MainWindow::TriggerUserLabelsArrange() { node_.scheduler.Timer1[23].Restart(); }

void MainWindow::ArrangeUserLabels() {
  Form& form = frmCluster;
  const Control* tabs = form.Find("SSTab1");
  const Control* users = form.Find("SSTab3");
  Control* streams = form.Find("fraUsers", 0);
  if (tabs == nullptr || users == nullptr || streams == nullptr) return;
  if (tabs->ListIndex() != 1 || users->ListIndex() != 0) return;
  PaintMainForm();
  PlaceUserLabels();
  CountUserLabelColours();
  form.Touch();
}

void MainWindow::PlaceUserLabels() {
  Form& form = frmCluster;
  Control* streams = form.Find("fraUsers", 0);
  if (streams == nullptr) return;
  const int last = static_cast<int>(node_.link.StreamTable.size()) - 1;
  PlacementOfItems(form, "lblcalls", *streams, last, 60, node_.core.errors);
}

void MainWindow::CountUserLabelColours() {
  std::array<int, 7> counts{};
  const std::span<const LegendEntry> legend = UserLabelLegend();
  const std::size_t last = std::min(lblcalls.size(), node_.link.StreamTable.size());
  // Stream 1's label is placed with the others but not counted.
  for (std::size_t s = 2; s < last; ++s) {
    const std::uint32_t colour = lblcalls[s].BackColor;
    for (std::size_t k = 0; k < legend.size(); ++k) {
      if (legend[k].count >= 0 && legend[k].colour == colour) {
        ++counts[k];
        break;
      }
    }
  }
  for (std::size_t k = 0; k < legend.size(); ++k) {
    if (legend[k].count < 0) continue;
    Label& label = lblTick[static_cast<std::size_t>(legend[k].count)];
    const std::string shown = std::to_string(counts[k]);
    if (label.Caption != shown) label.Caption = shown;
  }
}

void MainWindow::lblcalls_Click(int Index) {
  SelectedUserStream = Index;
  MonitoredStream = Index;
  const std::vector<link::Stream>& table = node_.link.StreamTable;
  if (Index < 0 || static_cast<std::size_t>(Index) >= table.size()) return;
  const link::Stream& row = table[static_cast<std::size_t>(Index)];
  Form& form = frmCluster;
  if (Control* box = form.Find("Text2")) {
    box->BackColor = row.StreamState > 0 ? ColorCyan : ColorWindowBackground;
    box->SetText(row.Callsign);
  }
  if (Control* disc = form.Find("txtDisc")) {
    disc->SetText(row.Callsign);
    disc->Visible = true;
  }
  if (Control* button = form.Find("cmdUsers", 4)) button->Visible = true;
  form.Touch();
}

}  // namespace qz::ui

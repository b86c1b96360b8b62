/*
 * Lays out and runs the updater window: Design builds the grid of rows, Form_Load fills it and
 * Form_Unload saves what the user may have changed. What must outlast a closed window is kept
 * elsewhere: versions, status and error text in Updater, check boxes and position in the settings.
 * Install clicks go straight to Updater, so this code only shows and stores.
 */
#include "update/update_form.h"

#include <string>

#include "app/environment.h"
#include "app/node.h"
#include "update/updater.h"

namespace qz::update {

namespace {

// Row i starts at 600 + i * 330, so the last of the nine rows, i = 8, starts at 3240.
constexpr int kRowTop = 600;
constexpr int kRowHeight = 330;

}  // namespace

// Handlers are bound by control name; the index passed in tells which control of that name was
// clicked, and for cmdInstall it is the row number.
UpdaterWindow::UpdaterWindow(Node& node) : Form("frmUpdate", "Updater - QZ Cluster"), node_(node) {
  Width = 7600;
  Height = kHeight;
  On("chkAuto").Click = [this](int i) { chkAuto_Click(i); };
  On("cmdUpdater").Click = [this](int i) { cmdUpdater_Click(i); };
  On("cmdInstall").Click = [this](int i) { node_.update.cmdinstall_Click(i); };
}

void UpdaterWindow::LoadHidden() {
  // A window that is already loaded is left alone, because the Hide below would take it off the
  // user's screen.
  if (Loaded()) return;
  Show();
  Hide();
}

void UpdaterWindow::Design() {
  auto place = [](ui::Control& c, int left, int top, int width, int height) {
    c.Left = left;
    c.Top = top;
    c.Width = width;
    c.Height = height;
  };
  struct Heading {
    int index;
    const char* caption;
    int left;
    int width;
  };
  // Index 0 has to stay with "Auto", since chkAuto_Click hides Label1(0) together with the boxes
  // under it. Index 6 is used further down for the "Disable Auto Update" text.
  for (const Heading h : {Heading{0, "Auto", 120, 600}, Heading{2, "File", 780, 2000}, Heading{3, "Current", 2840, 1300},
                          Heading{4, "Latest Release", 4200, 1500}, Heading{5, "Action", 5760, 1300}}) {
    ui::Control& c = Add(ui::ControlKind::Label, "Label1", h.index);
    c.Caption = h.caption;
    place(c, h.left, 240, h.width, 255);
  }
  for (int i = 0; i < kUpdatableRows; ++i) {
    const UpdatableFile& row = UpdatableFiles[static_cast<std::size_t>(i)];
    const int top = kRowTop + i * kRowHeight;
    ui::Control& box = Add(ui::ControlKind::CheckBox, "chkAuto", i);
    place(box, 300, top, 255, 255);
    // The program rows are never installed without the sysop's say-so on the window; their
    // bits are kept all the same.
    box.Visible = i != kProgramRow && i != kFrontEndRow;
    ui::Control& file = Add(ui::ControlKind::Label, "lblFile", i);
    file.Caption = i == kProgramRow ? std::string(kProgramName) : std::string(row.shown);
    place(file, 780, top, 2000, 255);
    ui::Control& current = Add(ui::ControlKind::Label, "lblCurrent", i);
    place(current, 2840, top, 1300, 255);
    ui::Control& latest = Add(ui::ControlKind::Label, "lblAvailable", i);
    latest.Caption = "0";
    place(latest, 4200, top, 1500, 255);
    ui::Control& button = Add(ui::ControlKind::CommandButton, "cmdInstall", i);
    button.Caption = row.button;
    place(button, 5760, top - 30, 1300, 300);
  }
  // The first free line under the grid: 600 + 9 * 330 + 60 = 3630. The controls that follow are
  // placed relative to it, so they move down when a row is added.
  const int below = kRowTop + kUpdatableRows * kRowHeight + 60;
  // Index 9 follows the row boxes 0 to 8, so this box shares their click handler and takes bit 9
  // of AutoUpdateMask. A tenth row would collide with it.
  ui::Control& disable = Add(ui::ControlKind::CheckBox, "chkAuto", 9);
  place(disable, 300, below, 255, 255);
  ui::Control& disableLabel = Add(ui::ControlKind::Label, "Label1", 6);
  disableLabel.Caption = "Disable Auto Update";
  disableLabel.ToolTipText = "Don't open form when there are updates.";
  place(disableLabel, 600, below, 2000, 255);
  // The status has a row of its own: what a WWV read came to takes more room than the
  // progress bar beside the check box.
  ui::Control& status = Add(ui::ControlKind::Label, "lblCluster", 2);
  status.Visible = false;
  place(status, 120, below + 420, 6940, 255);
  ui::Control& exit = Add(ui::ControlKind::CommandButton, "cmdUpdater", 0);
  exit.Caption = "Exit";
  place(exit, 5760, below - 30, 1300, 300);
  ui::Control& help = Add(ui::ControlKind::CommandButton, "cmdUpdater", 1);
  help.Caption = "Help";
  help.Visible = false;
  place(help, 4200, below - 30, 1300, 300);
  ui::Control& bar = Add(ui::ControlKind::ProgressBar, "ProgressBar1");
  bar.Visible = false;
  place(bar, 2840, below, 2800, 255);
  ui::Control& error = Add(ui::ControlKind::Label, "lblError");
  error.Visible = false;
  error.ForeColor = ui::ColorRed;
  // Starts at 3630 + 780 = 4410 and is 1800 high, so it ends at 6210, past the normal kHeight of
  // 4700. The text can be read in full only when the window is made taller, which Form_Load does
  // through UpdaterHeight.
  place(error, 120, below + 780, 6940, 1800);
}

void UpdaterWindow::Form_Load() {
  Updater& u = node_.update;
  app::Settings& s = node_.settings;
  // The Utilities page belongs to developer mode (or a developer's callsign).
  bool developer = node_.app.DeveloperMode;
  for (std::string_view call : app::kDeveloperCalls) {
    // A match anywhere in ClusterCall counts, so a developer's call with a suffix is recognised
    // too.
    if (s.ClusterCall.find(call) != std::string::npos) developer = true;
  }
  if (developer) u.frmUtilities.Show();
  // Has to come before the loop below, which copies CurrentVersions into the labels.
  u.PopulateUpdate();
  for (int i = 0; i < kUpdatableRows; ++i) (*this)("lblCurrent", i).Caption = u.CurrentVersions[static_cast<std::size_t>(i)];
  // Bit i belongs to chkAuto(i). A mask of 514 is 512 + 2, which checks box 9 and box 1.
  for (int i = 0; i <= 9; ++i) (*this)("chkAuto", i).SetValue((s.AutoUpdateMask >> i & 1) != 0 ? ui::vbChecked : ui::vbUnchecked);
  // The box says "disable", so the setting is its opposite. HandleReply reads it to decide whether
  // a version list may load this window unasked.
  s.AutoUpdateEnabled = (*this)("chkAuto", 9).Value() != ui::vbChecked;
  Move(s.UpdateLeft, s.UpdateTop);
  // Beside the updater, not over its rows: the console opens a window without a place of
  // its own below the main window's tabs, which moves the updater down from 0,0.
  if (developer) u.frmUtilities.Move(Left + Width + 240, Top);
  // Zero means no special height was asked for, and the constructor's kHeight stays.
  if (u.UpdaterHeight != 0) {
    Move(Left, Top, Width, u.UpdaterHeight);
    (*this)("lblError").Caption = u.LastUnzipError;
    (*this)("lblError").Visible = !u.LastUnzipError.empty();
  }
  if (!u.StatusText.empty()) {
    (*this)("lblCluster", 2).Caption = u.StatusText;
    (*this)("lblCluster", 2).Visible = true;
  }
  node_.ui.SetFormFonts(*this);
}

// The index is ignored: whichever box was clicked, the state of box 9 decides. Hiding a row's box
// leaves its value alone, so Form_Unload still saves it.
void UpdaterWindow::chkAuto_Click(int) {
  const bool disabled = (*this)("chkAuto", 9).Value() == ui::vbChecked;
  for (int i = 1; i < kUpdatableRows; ++i) {
    // The loop starts at 1 and skips kFrontEndRow because Design keeps the boxes of both program
    // rows hidden; without this, clearing box 9 would reveal them.
    if (i != kFrontEndRow) (*this)("chkAuto", i).Visible = !disabled;
  }
  (*this)("Label1", 0).Visible = !disabled;
}

void UpdaterWindow::cmdUpdater_Click(int Index) {
  if (Index != 0) return;
  // Cleared before the window goes, or the next Form_Load would show the old error again.
  node_.update.LastUnzipError.clear();
  Unload();
}

void UpdaterWindow::Form_Unload() {
  app::Settings& s = node_.settings;
  int mask = 0;
  // Mirrors the loop in Form_Load, hidden boxes included, so the bits of the program rows survive
  // a round trip.
  for (int i = 0; i <= 9; ++i) {
    if ((*this)("chkAuto", i).Value() == ui::vbChecked) mask |= 1 << i;
  }
  s.AutoUpdateMask = mask;
  // Ends the user's request: with automatic updates off, a reply that arrives after this no longer
  // brings up the window.
  node_.update.ManualUpdateRequest = false;
  // A minimized window keeps the place saved earlier, since its present coordinates are not where
  // the user put it.
  if (WindowState != ui::vbMinimized) {
    s.UpdateTop = Top;
    s.UpdateLeft = Left;
  }
}

}  // namespace qz::update

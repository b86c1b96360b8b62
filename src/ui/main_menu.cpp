// The main window's form (menu bar, monitor pane, buttons) and the handlers of its
// "Configuration" menu: the settings switches and the dialogs they open.
#include <algorithm>
#include <array>
#include <string_view>

#include "app/node.h"
#include "ui/main_window.h"

namespace qz::ui {

namespace {

struct MenuDesign {
  std::string_view name;
  std::string_view caption;
  std::string_view parent;
};

// In menu order.
constexpr std::array<MenuDesign, 14> kMenus{{
    {"mnuConfiguration", "Configuration", ""},
    {"AutoS", "Auto Start", "mnuConfiguration"},
    {"Logon", "Login + Logout Messages", "mnuConfiguration"},
    {"DataAvailable", "Max Spots", "mnuConfiguration"},
    {"PC9xE", "PC9x Enabled", "mnuConfiguration"},
    {"mnuSkimmer", "Skimmer Setup", "mnuConfiguration"},
    {"NoDupes", "No Users Allowed Dupe Spots", "mnuSkimmer"},
    {"SkimCW", "Verify Skimmer CW Spots", "mnuSkimmer"},
    {"SkimData", "Verify Skimmer Data Spots", "mnuSkimmer"},
    {"SkimVhfUhf", "Verify Skimmer VHF+ Spots", "mnuSkimmer"},
    {"Sysop", "Sysop/Passwords", "mnuConfiguration"},
    {"WinsockData", "Winsock", "mnuConfiguration"},
    {"cmdUpdate", "Updater", ""},
    {"mnuHelp", "Help", ""},
}};

constexpr int kMonitorLeft = 60;
constexpr int kMonitorTop = 60;

}  // namespace

MainForm::MainForm(Node& node) : Form("frmCluster", "QZ Cluster"), node_(node) {
  Width = 14000;
  Height = 9000;
}

void MainForm::Design() {
  for (const MenuDesign& menu : kMenus) {
    Control& item = Add(ControlKind::Menu, std::string(menu.name));
    item.Caption = menu.caption;
    item.Container = menu.parent;
  }
  // No help page has an address yet.
  (*this)("mnuHelp").Visible = false;
  (*this)("PC9xE").Checked = true;

  Control& monitor = Add(ControlKind::RichTextBox, "Rtb", 0);
  monitor.Attach(node_.ui.Rtb[0]);
  monitor.Locked = true;
  monitor.Left = kMonitorLeft;
  monitor.Top = kMonitorTop;

  Control& start = Add(ControlKind::CommandButton, "cmdStart");
  start.Caption = "Start";
  start.Visible = false;
  start.Width = 1000;
  start.Height = 375;
  Control& connect = Add(ControlKind::CommandButton, "cmdConnWinsock");
  connect.Caption = "Conn Winsock";
  // The window may be drawn after the history load enabled the button.
  connect.Enabled = node_.openLink.cmdConnWinsockEnabled;
  connect.Width = 1400;
  connect.Height = 375;
  node_.ui.DesignListButtons(*this);
}

void MainForm::Form_Load() {
  const app::Settings& s = node_.settings;
  Caption = "QZ Cluster " + std::string(app::ProgramVersion) + " " + s.ClusterCall;
  Move(static_cast<int>(s.MainLeft), static_cast<int>(s.MainTop), static_cast<int>(s.MainWidth),
       static_cast<int>(s.MainHeight));
  node_.ui.ShowSettingsInMenus();
}

void MainForm::Form_Resize() {
  if (WindowState == vbMinimized) return;
  Control& monitor = (*this)("Rtb", 0);
  monitor.Width = std::max(Width - 2 * kMonitorLeft - 180, 0);
  monitor.Height = node_.settings.RawHeight;
  const int below = monitor.Top + monitor.Height + 120;
  Control& start = (*this)("cmdStart");
  start.Left = kMonitorLeft;
  start.Top = below;
  Control& connect = (*this)("cmdConnWinsock");
  connect.Left = kMonitorLeft + start.Width + 120;
  connect.Top = below;
  int left = connect.Left + connect.Width + 120;
  for (Control* c : {&(*this)("cmdBadWords"), &(*this)("cmdLoadIp"), &(*this)("txtIP", 0), &(*this)("Command14", 0),
                     &(*this)("txtIP", 1)}) {
    c->Left = left;
    c->Top = below;
    left += c->Width + 120;
  }
}

void MainForm::Form_QueryUnload(int& Cancel, int UnloadMode) {
  // The window belongs to the node's life: closing it is the node's close, which asks the
  // sysop first and ends the node on Yes.
  if (!node_.ui.Loaded || node_.ui.Unloading) return;
  Cancel = 1;
  node_.app.CloseMainWindow(UnloadMode == 0 ? app::vbFormControlMenu : app::vbFormCode);
}

// ---------------------------------------------------------------------------------------
// The menus

void MainWindow::Tick(std::string_view item, bool on) {
  if (Control* c = frmCluster.Find(item)) c->Checked = on;
  frmCluster.Touch();
}

void MainWindow::ShowSettingsInMenus() {
  const app::Settings& s = node_.settings;
  Tick("AutoS", s.AutoStart);
  Tick("NoDupes", s.SkimmerDupesNotAllowed);
  Tick("SkimCW", s.SkimmerCwSpotsVerified);
  Tick("SkimData", s.SkimmerDataSpotsVerified);
  Tick("SkimVhfUhf", s.SkimmerVhfUhfSpotsVerified);
}

void MainWindow::AutoS_Click() {
  // The switch is held as on or off, so a click turns off whatever "on" value the file held
  // (a bitwise Not of a stored 1 would give -2, which is still on).
  app::Settings& s = node_.settings;
  s.AutoStart = !s.AutoStart;
  Tick("AutoS", s.AutoStart);
  if (!s.AutoStart && !cmdStartUsed) {
    if (Control* start = frmCluster.Find("cmdStart")) start->Visible = true;
  }
  node_.config.SaveCfg();
}

void MainWindow::NoDupes_Click() {
  Control* item = frmCluster.Find("NoDupes");
  const bool ticked = !(item != nullptr ? item->Checked : node_.settings.SkimmerDupesNotAllowed);
  Tick("NoDupes", ticked);
  node_.settings.SkimmerDupesNotAllowed = ticked;
  node_.config.SaveCfg();
}

void MainWindow::PC9xE_Click() {
  Pc9xEnabled = !Pc9xEnabled;
  // The item stays ticked whatever the switch; the indicator tells the state.
  Tick("PC9xE", true);
  lblTick[9].Visible = !Pc9xEnabled;
  node_.config.SaveCfg();
}

void MainWindow::SkimCW_Click() {
  app::Settings& s = node_.settings;
  s.SkimmerCwSpotsVerified = !s.SkimmerCwSpotsVerified;
  Tick("SkimCW", s.SkimmerCwSpotsVerified);
  node_.config.SaveCfg();
}

void MainWindow::SkimData_Click() {
  app::Settings& s = node_.settings;
  s.SkimmerDataSpotsVerified = !s.SkimmerDataSpotsVerified;
  Tick("SkimData", s.SkimmerDataSpotsVerified);
  node_.config.SaveCfg();
}

void MainWindow::SkimVhfUhf_Click() {
  app::Settings& s = node_.settings;
  s.SkimmerVhfUhfSpotsVerified = !s.SkimmerVhfUhfSpotsVerified;
  Tick("SkimVhfUhf", s.SkimmerVhfUhfSpotsVerified);
  node_.config.SaveCfg();
}

void MainWindow::Sysop_Click() {
  if (node_.app.StartingUp) return;
  frmSysop.Show();
}

void MainWindow::Logon_Click() { frmLogonMsg.Show(); }
void MainWindow::DataAvailable_Click() { frmMax.Show(); }
void MainWindow::WinsockData_Click() { frmNodeData.Show(); }

}  // namespace qz::ui

// The main window's menu bar and the handlers of its "Configuration" menu: the settings
// switches and the dialogs they open. An item is one row of kMenus: its name, caption,
// parent menu and click handler.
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
  void (MainWindow::*click)() = nullptr;  // none for a menu that opens a submenu
};

// In menu order.
constexpr MenuDesign kMenus[] = {
    {"mnuConfiguration", "Configuration", ""},
    {"AutoS", "Auto Start", "mnuConfiguration", &MainWindow::AutoS_Click},
    // The list editor wires the items that open it.
    {"mnuBadGuys", "Bad Guys", "mnuConfiguration"},
    {"BadDx", "Bad Dx", "mnuBadGuys"},
    {"BadAnnouncers", "Bad Announcers", "mnuBadGuys"},
    {"BadNode", "Bad Nodes", "mnuBadGuys"},
    {"BadSpotters", "Bad Spotters", "mnuBadGuys"},
    {"LocalBadIpNr", "Local Bad Ip", "mnuBadGuys"},
    {"LockOuts", "Lock Outs", "mnuBadGuys"},
    {"BullAdd", "Bulletin Addresses", "mnuConfiguration"},
    {"IPreq", "IP Address Required", "mnuConfiguration", &MainWindow::IPreq_Click},
    {"Logon", "Login + Logout Messages", "mnuConfiguration", &MainWindow::Logon_Click},
    {"DataAvailable", "Max Spots", "mnuConfiguration", &MainWindow::DataAvailable_Click},
    {"mnuNodesSetup", "Nodes Setup", "mnuConfiguration"},
    {"LocNode", "Local Nodes", "mnuNodesSetup"},  // the node dialogs wire their own clicks
    {"Nodes", "Nodes", "mnuNodesSetup"},
    {"Connects", "Outgoing Connections", "mnuNodesSetup"},
    {"PC9xDisplay", "PC9x Display", "mnuConfiguration"},  // wired by the setup window
    {"PC9xE", "PC9x Enabled", "mnuConfiguration", &MainWindow::PC9xE_Click},
    {"mnuSkimmer", "Skimmer Setup", "mnuConfiguration"},
    {"NoDupes", "No Users Allowed Dupe Spots", "mnuSkimmer", &MainWindow::NoDupes_Click},
    {"Badskimmers", "Bad Skimmers", "mnuSkimmer"},
    {"BadSkimmerDx", "Bad Skimmer DX", "mnuSkimmer"},
    {"SkimmerDoNotVerify", "Skimmer Do Not Drop Unique Spots", "mnuSkimmer"},
    {"SkimCW", "Verify Skimmer CW Spots", "mnuSkimmer", &MainWindow::SkimCW_Click},
    {"SkimData", "Verify Skimmer Data Spots", "mnuSkimmer", &MainWindow::SkimData_Click},
    {"SkimVhfUhf", "Verify Skimmer VHF+ Spots", "mnuSkimmer", &MainWindow::SkimVhfUhf_Click},
    {"Sysop", "Sysop/Passwords", "mnuConfiguration", &MainWindow::Sysop_Click},
    {"WinsockData", "Winsock", "mnuConfiguration", &MainWindow::WinsockData_Click},
    {"XPstyleEnabled", "XP Style", "mnuConfiguration", &MainWindow::XPstyleEnabled_Click},
    {"mnuHelp", "Help", ""},
    {"About", "About", "mnuHelp", &MainWindow::About_Click},
    {"Commands", "Commands", "mnuHelp", &MainWindow::Commands_Click},
    {"FindForms", "Find Forms", "mnuHelp", &MainWindow::FindForms_Click},
    {"Reflector", "Reflector", "mnuHelp", &MainWindow::Reflector_Click},
    {"Usermanual", "UserManual", "mnuHelp", &MainWindow::Usermanual_Click},
};

}  // namespace

void MainForm::DesignMenus() {
  for (const MenuDesign& menu : kMenus) {
    Control& item = Add(ControlKind::Menu, std::string(menu.name));
    item.Caption = menu.caption;
    item.Container = menu.parent;
  }
  (*this)("PC9xE").Checked = true;
  // Designed hidden and disabled: nothing opens the editor on that list from the menu.
  Control& doNotDrop = (*this)("SkimmerDoNotVerify");
  doNotDrop.Visible = false;
  doNotDrop.Enabled = false;
}

void MainWindow::WireMenus() {
  for (const MenuDesign& menu : kMenus) {
    if (menu.click == nullptr) continue;
    frmCluster.On(menu.name).Click = [this, click = menu.click](int) { (this->*click)(); };
  }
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
  Tick("IPreq", s.IpRequired);
  Tick("NoDupes", s.SkimmerDupesNotAllowed);
  Tick("SkimCW", s.SkimmerCwSpotsVerified);
  Tick("SkimData", s.SkimmerDataSpotsVerified);
  Tick("SkimVhfUhf", s.SkimmerVhfUhfSpotsVerified);
  Tick("XPstyleEnabled", s.XPstyle);
  // Visual styles are a developer's switch.
  if (Control* c = frmCluster.Find("XPstyleEnabled")) c->Enabled = node_.app.DeveloperMode;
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

void MainWindow::IPreq_Click() {
  Control* item = frmCluster.Find("IPreq");
  const bool ticked = !(item != nullptr ? item->Checked : node_.settings.IpRequired);
  Tick("IPreq", ticked);
  node_.settings.IpRequired = ticked;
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

// The main window's small actions: the monitor pane's size buttons, the Help menu, the
// About box, the maintenance buttons of the node tables and the reload buttons of the
// data files.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "app/node.h"
#include "core/reporter.h"
#include "core/sorting.h"
#include "core/text.h"
#include "ui/main_window.h"

namespace qz::ui {

namespace {

constexpr std::string_view kMaximiseGlyph = "#";
constexpr std::string_view kRestoreGlyph = "=";
constexpr int kRawStep = 300;
constexpr int kRawBelow = 2100;  // room the window keeps below a grown or maximised pane

// Strips blanks at both ends but no other white space. Empty text, or text of blanks alone, gives
// an empty string.
std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// Ties the controls of the main form to their handlers by control name. Handlers of control arrays
// get the index of the member clicked; for single controls the index is ignored. The lambdas hold
// this window's address, so the window has to outlive the form's events.
void MainWindow::WireMainForm() {
  WireMenus();
  Form& form = frmCluster;
  form.On("Option1").Click = [this](int index) { Option1_Click(index); };
  form.On("Option1").MouseDown = [this](int index) { SelectMonitorView(index); };
  form.On("Text2").GotFocus = [this](int) { Text2_GotFocus(); };
  form.On("Text2").KeyPress = [this](int, int& key) { Text2_KeyPress(key); };
  form.On("Text2").LostFocus = [this](int) { Text2_LostFocus(); };
  form.On("SSTab1").Click = [this](int) { SSTab1_Click(0); };
  form.On("SSTab3").Click = [this](int) { SSTab3_Click(0); };
  form.On("SSTab2").Click = [this](int) { SSTab2_Click(); };
  WireFilterPage();
  form.On("cboSize").Click = [this](int) { cboSize_Click(); };
  form.On("lblcalls").Click = [this](int index) { lblcalls_Click(index); };
  form.On("lblSpotData").Click = [this](int index) { lblSpotData_Click(index); };
  form.On("cmdRawplus").Click = [this](int index) { cmdRawplus_Click(index); };
  form.On("cmdUsers").Click = [this](int index) { cmdUsers_Click(index); };
  form.On("Command14").Click = [this](int index) { Command14_Click(index); };
  form.On("cmdGrid").Click = [this](int index) {
    if (index == 0) {
      // The check waits three seconds: until then the click would seem to have been lost.
      ForceMonitorLine = true;
      DisplayText("Grids: the grid squares are verified in 3 seconds\r\n");
      node_.geo.TriggerReSort();
    }
    if (index == 1) node_.listFiles.ReadAllCfgFiles();
  };
  struct Button {
    std::string_view name;
    std::function<void()> click;
  };
  // Single buttons whose handlers need no index; a new one of that sort needs only a row here.
  const Button kButtons[] = {
      {"cmdConnWinsock", [this] { node_.openLink.cmdConnWinsock_Click(); }},
      {"cmdBadWords", [this] { cmdBadWords_Click(); }},
      {"cmdLoadIp", [this] { cmdLoadIp_Click(); }},
      {"CmdIpNotOk", [this] { CmdIpNotOk_Click(); }},
      {"cmdCtyx", [this] { node_.geo.cty.cmdCtyx_Click(); }},
      {"Command3", [this] { node_.geo.usdb.Command3_Click(); }},
      {"Command9", [this] { node_.geo.builders.Command9_Click(); }},
      {"Command10", [this] { node_.geo.builders.Command10_Click(); }},
      {"Command11", [this] { node_.geo.builders.Command11_Click(); }},
      {"Command12", [this] { node_.geo.builders.Command12_Click(); }},
      {"Command1", [this] { Command1_Click(); }},
      {"Command4", [this] { Command4_Click(); }},
      {"Command7", [this] { node_.bulletins.Command7_Click(); }},
      {"Command8", [this] { Command8_Click(); }},
      {"chkWWV", [this] { chkWWV_Click(); }},
  };
  // The function is copied into the handler because kButtons is local and gone once this method
  // returns; a reference to b would dangle at the first click.
  for (const Button& b : kButtons) form.On(b.name).Click = [click = b.click](int) { click(); };
  feeds::WireFt8Panel(node_, form);
}

// Index 0 grows the pane, 1 shrinks it, 2 switches between maximised and restored, 3 gathers the
// windows and 4 refreshes the user lists. Cases that break share the tail, which places the tab
// strip and records the height; those that return leave both alone.
void MainWindow::cmdRawplus_Click(int Index) {
  Form& form = frmCluster;
  Control* pane = form.Find("Rtb", 0);
  Control* tabs = form.Find("SSTab1");
  if (pane == nullptr || tabs == nullptr) return;
  switch (Index) {
    case 0:
      // A pane already near the window's height stays as it is, the strip too.
      if (pane->Height > form.Height - kRawBelow) return;
      // The limit is tested before the step: in a form 9000 high it is 6900, so a pane of 6900
      // still grows to 7200, and the next click does nothing.
      pane->Height += kRawStep;
      Form_Resize();
      break;
    case 1:
      pane->Height -= kRawStep;
      // Heights under 555 snap to 330, the smallest this button leaves. From 900 the pane goes to
      // 600, then 300 becomes 330, and further clicks end at 330 again.
      if (pane->Height < 555) pane->Height = 330;
      tabs->Top = pane->Top + pane->Height + 50;
      // With a form 9000 high and a pane of 600 the strip gets 8300. The floor of 0 keeps a small
      // form from giving a negative height.
      tabs->Height = std::max(form.Height - pane->Height - 100, 0);
      Form_Resize();
      break;
    case 2: {
      Control& button = form("cmdRawplus", 2);
      // RawHeightBeforeMax is both mark and memory: 0 means not maximised, any other value is the
      // height to go back to. The grow and shrink buttons leave it alone, so a restore after them
      // still returns to the height before maximising.
      if (RawHeightBeforeMax == 0) {
        RawHeightBeforeMax = pane->Height;
        pane->Height = std::max(form.Height - kRawBelow, 0);
        button.Caption = kRestoreGlyph;
        button.ToolTipText = "Restore the \"Raw\" window.";
      } else {
        button.ToolTipText = "Maximize the \"Raw\" window.";
        button.Caption = kMaximiseGlyph;
        pane->Height = RawHeightBeforeMax;
        // Cleared only after the height has been taken from it; the next click then maximises
        // again.
        RawHeightBeforeMax = 0;
      }
      Form_Resize();
      break;
    }
    case 3: FindForms_Click(); break;
    case 4:
      node_.link.LocalUserList();
      node_.nodes.MakeNoSsidList();
      break;
    default: return;
  }
  // Replaces the top set in the shrink case, so the strip ends directly under the pane, without
  // the gap of 50.
  tabs->Top = pane->Top + pane->Height;
  // A maximised height is recorded too, not the one it would be restored to.
  node_.settings.RawHeight = pane->Height;
  form.Touch();
}

// Puts each loaded window in its normal state at the top left corner, so one that was minimised or
// moved out of view can be found again. The main window is laid out anew only if it was minimised.
void MainWindow::FindForms_Click() {
  for (Form* form : Forms()) {
    if (!form->Loaded()) continue;
    const bool wasMinimised = form->WindowState == vbMinimized;
    form->WindowState = vbNormal;
    form->Move(0, 0);
    if (wasMinimised && form == &frmCluster) Form_Resize();
    form->Touch();
  }
}

void MainWindow::About_Click() {
  Question about;
  about.Title = "About QZ Cluster";
  about.Text = std::string("QZ Cluster, a DX cluster node for Linux.\r\nThe QZ Cluster developers, qzcluster.example\r\n\r\n") +
               "Version " + app::ProgramVersion + "\r\n";
  about.Buttons = MsgButtons::Ok;
  Ask(std::move(about));
}

// Takes a pointer to the settings member rather than its text, because the same pointer also
// yields the member's key in cluster.cfg for the message. A usable address is opened; an unset one
// and a malformed one each get their own explanation.
void MainWindow::OpenHelpPage(std::string app::Settings::*setting) {
  const std::string& address = node_.settings.*setting;
  if (app::HelpPageSet(address)) {
    ShellOpen(app::HelpPageAddress(address));
    return;
  }
  // A click that opened nothing would leave the sysop guessing, and an address of no
  // server a browser's error page. An address written that is no web address is named as
  // it is, not taken for none.
  Question none;
  none.Title = "Help";
  const std::string where = "\r\n\r\nIts address is \"" + std::string(app::CfgKeyOf(setting)) + "\" in cluster.cfg.";
  if (app::HelpPageUnset(address)) {
    none.Text = "For Help please go to " + std::string(app::kCommandsUrlUnset) + where;
  } else {
    none.Text = "The help page's address \"" + address +
                "\" is not a web address: write it as https://help.example/page, help.example/page or "
                "localhost:8080/page." + where;
  }
  none.Icon = MsgIcon::Information;
  Ask(std::move(none));
}

void MainWindow::Commands_Click() { OpenHelpPage(&app::Settings::CommandsUrl); }
void MainWindow::Reflector_Click() { OpenHelpPage(&app::Settings::ReflectorUrl); }
void MainWindow::Usermanual_Click() { OpenHelpPage(&app::Settings::UserManualUrl); }

void MainWindow::Command4_Click() {
  for (int view : {1, 2}) frmCluster.UnloadControl("Web1", view);
}

void MainWindow::cmdC_Click() {
  // The next minute tick passes 119 and sends the configuration record.
  node_.scheduler.Pc92Minutes = 500;
}

void MainWindow::Command6_Click() {
  // The tables are emptied before the refresh below is triggered, as a refresh ahead of this would
  // still find the old entries.
  node_.nodes.ClearNetworkTables();
  for (std::size_t k = 4; k <= 7; ++k) Rtb[k].Clear();
  NetworkClearedAt = node_.utc.LocalDateTimeText();
  ShowUsersTabCaption();
  // The panes show the emptied tables at once, not at the next minute's refresh.
  TriggerUserListUpdate();
}

void MainWindow::Command8_Click() {
  node_.nodes.ResetPc41Lists();
  frmCluster.Touch();
}

void MainWindow::chkWWV_Click() {
  const Control* box = frmCluster.Find("chkWWV");
  // While showingGetWwv_ is set, a change of the box is not taken as the sysop's choice, so
  // nothing is set or saved.
  if (box == nullptr || showingGetWwv_) return;
  // The grey state leaves the setting as it is.
  if (box->Value() == vbChecked) node_.settings.GetWwv = true;
  if (box->Value() == vbUnchecked) node_.settings.GetWwv = false;
  node_.config.SaveCfg();
}

// Only index 4 acts: it disconnects the selected user. No selection, a number outside the stream
// table and a stream in state 0 are all ignored.
void MainWindow::cmdUsers_Click(int Index) {
  if (Index != 4) return;
  link::Link& link = node_.link;
  const int s = SelectedUserStream;
  // The test for zero or less comes first, so the cast to an unsigned type only meets positive
  // numbers.
  if (s <= 0 || static_cast<std::size_t>(s) >= link.StreamTable.size()) return;
  if (link.StreamTable[static_cast<std::size_t>(s)].StreamState == 0) return;
  // The stream is queued for disconnection rather than closed within the click.
  link.DisconnectQueueAdd(s, 0);
  Control* box = frmCluster.Find("Text2");
  // The colour changes only when the monitored stream is the one being disconnected, and only from
  // cyan; another colour stays.
  if (s == MonitoredStream && box != nullptr && box->BackColor == ColorCyan) box->BackColor = ColorYellow;
  frmCluster.Touch();
}

void MainWindow::Command14_Click(int Index) {
  if (Index == 0) {
    // The address is read from txtIP box 0 and the answer goes into box 1.
    frmCluster("txtIP", 1).SetText(node_.users.lists.LookupIp(frmCluster("txtIP", 0).Text()));
  } else if (Index == 1) {
    node_.core.errors.GetMemoryUsed();
  }
}

void MainWindow::CmdIpNotOk_Click() { node_.app.CmdIpNotOk_Click(); }

// Sorts the word list 20180217.txt in the home folder into bad.txt, one entry per line. The source
// is split at carriage returns, and a blank piece is kept as an empty entry. Any exception ends in
// the message box; as bad.txt is opened only after reading and sorting, a missing source leaves
// the former bad.txt as it was.
void MainWindow::Command1_Click() {
  try {
    std::ifstream in(node_.home / "20180217.txt", std::ios::binary);
    if (!in) throw std::runtime_error("File not found");
    std::ostringstream whole;
    whole << in.rdbuf();
    core::StringArray words;
    for (std::string_view piece : core::SplitViews(whole.str(), '\r')) words.push_back(Trimmed(piece));
    core::ShellSort4(words, node_.core.errors);
    std::string text;
    for (const std::string& w : words) text += w + "\r\n";
    std::ofstream out(node_.home / "bad.txt", std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffered text, so a failed write, such as on a full disk, shows in the
    // stream state tested next.
    out.close();
    if (!out) throw std::runtime_error("cannot write bad.txt");
    node_.core.errors.ErrorHandler("Command1_click", "");
  } catch (const std::exception& e) {
    Question q;
    q.Text = core::Describe(e);
    q.Title = "Convert Badwords";
    Ask(std::move(q));
  }
}

// Only ever sets SpecialNode, so a caller that wants an answer for this call alone must clear it
// first. The match is exact, including case, and blank entries in the settings are skipped so that
// an empty call does not match one.
void MainWindow::IsSpecialNodeCall(std::string_view call) {
  for (const std::string& special : node_.settings.SpecialNodeCalls) {
    if (!special.empty() && special == call) SpecialNode = true;
  }
}

}  // namespace qz::ui

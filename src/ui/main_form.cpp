// frmCluster's controls: the indicator strip, the monitor pane and its size buttons, and the
// tab strip with its five pages (statistics and the monitor selector, the stream labels and
// lists, the mail page, the user editor's panes, the developer tools). The positions are
// the design places; Form_Resize moves what follows the window's size.
#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <utility>
#include <string_view>

#include "app/node.h"
#include "ui/main_window.h"
#include "ui/stat_labels.h"

namespace qz::ui {

namespace {

constexpr int kStripTop = 120;

struct OptionDesign {
  std::string_view caption;
  std::string_view tip;
};

// The monitor selector, by view.
constexpr std::array<OptionDesign, 17> kViews{{
    {"OFF", "Monitor Off"},
    {"ALL", "Monitor all traffic."},
    {"Call", "Enter a call to monitor.  Enter call in the box."},
    {"Last", "Monitor last connected stream."},
    {"DX", "Monitor DX Spots"},
    {"PC41", "Monitor PC41s."},
    {"Skimmer", "Monitor Skimmer Spots"},
    {"Bust Not Sk", "Non skimmer busted calls.  These are dropped."},
    {"Busted", "-Show Busted Skimmer Spots.  These spots are DROPPED."},
    {"Uniques", "ShowUnique Skimmer Spots.  There spots are DROPPED."},
    {"NotVerified", "Show NotVerified Skimmer Spots.  These spots are NOT DROPPED."},
    {"FT8", "Monitor FT8 Spots"},
    {"RTTY", "Monitor RTTY Spots"},
    {"PSK", "Monitor PSK Spots"},
    {"FT4", "Monitor PSK Spots"},
    {"Index", "Monitor PSK Spots"},
    {"Own", "PSK Reporter Own Spots."},
}};

struct PanelDesign {
  std::string_view name;
  std::string_view caption;
  int left, top, width, height;
  bool visible;
};

// The panels of the Sysop page.
constexpr PanelDesign kSysopPanels[] = {
    {"Frame6", "Display", 120, 2700, 2955, 1755, true},
    {"Frame2", "Dx Spot Statistics", 120, 120, 7755, 1755, true},
    {"Frame1", "Dx Spot Data", 7965, 120, 6855, 1755, true},
    {"Frame4", "Announcements", 14910, 120, 2415, 1755, true},
    {"FraRunaway", "Runaways +  S/S", 120, 4575, 2415, 1335, true},
    {"fraWeb", "WWV", 3075, 2760, 12015, 2000, false},
    {"FraPSKreporter", "PskR", 15210, 2760, 3135, 1935, false},
    // Beside the button bar, clear of the frames above: on their bottom border the two
    // would seem to belong to those.
    {"fraGrid", "", 9720, 1920, 3015, 495, true},
    {"Frame16", "", 12840, 1920, 1455, 495, true},
    {"Picture3", "", 120, 1920, 9495, 450, true},
};

struct ButtonDesign {
  std::string_view name;
  int index;
  std::string_view caption;
  std::string_view tip;
  int width = 0;
};

// The button bar of the Sysop page, left to right. Nine buttons share the bar's 9495, each as
// wide as its caption needs in the console's font, so that none grows past the bar's end.
constexpr ButtonDesign kButtonBar[] = {
    {"cmdConnWinsock", -1, "Conn Winsock", "Connect to the front end.", 1380},
    {"Command3", -1, "USDB", "Re-load the US/VE callsign database.", 735},
    {"cmdCtyx", -1, "WT Cty", "Re-load the country file.", 855},
    {"cmdBadWords", -1, "Bad Words+", "Re-load bad words & Bad IP", 1260},
    {"cmdGrid", 0, "Grids", "Re-load grids", 735},
    {"cmdLoadIp", -1, "Special", "Re-load Special Calls.", 855},
    {"cmdGrid", 1, "Load Cfg", "Reload files in \"...\\cfg\\\"", 975},
    {"CmdIpNotOk", -1, "Restart Prog", "Restart the program.", 1245},
    {"cmdUpdate", -1, "Updater", "Look for newer versions of the programs and data files.", 915},  // wired by the updater
};

// The developer tools of the Utilities page.
constexpr ButtonDesign kUtilities[] = {
    {"Command9", -1, "Process EN.DAT", ""},
    {"Command12", -1, "HS.dat", ""},
    {"Command10", -1, "Process amateur.rpt", ""},
    {"Command11", -1, "Make USDB", ""},
    {"Command1", -1, "Convert Badwords", ""},
};

// The colour legend of the Streams page: legend label, its text and colour, count label.
struct LegendDesign {
  int label;
  std::string_view text;
  std::uint32_t colour;
  int count;  // -1: none
};
// The statistic labels whose captions need two places of their frame's rows.
constexpr int kWideStatLabels[] = {40, 44};

// The user information a PC41 carries, by type 1 to 5.
constexpr std::array<std::string_view, 5> kPc41Types{"Name", "QTH", "Location", "Home Node", "Locator"};

constexpr LegendDesign kLegend[] = {
    {20, "telnet", ColorYellow, 24},  {16, "qz user", ColorGreen, 25}, {17, "hrd", 0xFF00FF, 26},
    {18, "node", ColorCyan, 27},      {23, "skim", 0x0080FF, 28},      {19, "locked", ColorRed, 29},
    {15, "disconn", ColorWhite, -1},
};


}  // namespace

std::span<const LegendEntry> UserLabelLegend() {
  static const std::array<LegendEntry, 7> kEntries = [] {
    std::array<LegendEntry, 7> entries{};
    for (std::size_t i = 0; i < entries.size(); ++i) {
      entries[i] = {kLegend[i].label, kLegend[i].colour, kLegend[i].count};
    }
    return entries;
  }();
  return kEntries;
}

MainForm::MainForm(Node& node) : Form("frmCluster", "QZ Cluster"), node_(node) {
  Width = 14000;
  Height = 9000;
}

void MainForm::Design() {
  DesignMenus();
  MainWindow& ui = node_.ui;

  // The indicator strip.
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 21, 22}) {
    Control& tick = Add(ControlKind::Label, "lblTick", i);
    const int slot = i <= 14 ? i : i - 6;
    Place(tick, 3120 + (slot % 8) * 1100, slot < 8 ? kStripTop : 360, 1050, 225);
  }
  Place((*this)("lblTick", 22), 3120, 600, 2800, 225);
  // The raw text of the last call refused at log-in, beside the last indicator and above
  // the monitor pane's small buttons.
  Control& refused = Add(ControlKind::TextBox, "txtBadCall");
  refused.ToolTipText = "Last refused callsign.";
  Place(refused, 11950, 0, 1200, 240);
  Place(Add(ControlKind::Label, "Label2"), 120, kStripTop, 1700, 225);
  for (int i = 0; i < 3; ++i) Place(Add(ControlKind::Label, "lblTimer", i), 120 + i * 600, 360, 550, 225);

  Control& start = Add(ControlKind::CommandButton, "cmdStart");
  start.Caption = "Start";
  start.Visible = false;
  Place(start, 1920, 0, 1095, 375);

  Control& monitor = Add(ControlKind::RichTextBox, "Rtb", 0);
  monitor.Attach(ui.Rtb[0]);
  monitor.Locked = true;
  Place(monitor, 0, 600, Width - 360, node_.settings.RawHeight);

  // Plain characters stand in for the symbol font's arrows and boxes.
  constexpr std::array<std::string_view, 5> kRawGlyphs{"v", "^", "#", "F", "P"};
  constexpr std::array<std::string_view, 5> kRawTips{"Increase \"Raw\" window size", "Decrease \"Raw\" window size",
                                                     "Maximize \"Raw\" window size", "Find Forms.", "Position."};
  for (int i = 0; i < 5; ++i) {
    Control& b = Add(ControlKind::CommandButton, "cmdRawplus", i);
    b.Caption = kRawGlyphs[static_cast<std::size_t>(i)];
    b.ToolTipText = kRawTips[static_cast<std::size_t>(i)];
    Place(b, 0, i == 1 ? 0 : 240, i == 2 ? 255 : 240, 225);
  }

  // The main tab strip and its pages.
  Control& tabs = Add(ControlKind::TabStrip, "SSTab1");
  tabs.List = {"Sysop", "Users", "Mail", "User Settings", "Utilities"};
  Place(tabs, 45, 2650, Width - 360, 5500);
  for (int t = 0; t < 5; ++t) {
    Control& page = AddIn(*this, ControlKind::Frame, "fraTab", t, "SSTab1", t);
    Place(page, 75, 360, tabs.Width - 150, tabs.Height - 400);
  }

  // --- Sysop page
  for (const PanelDesign& p : kSysopPanels) {
    Control& panel = AddIn(*this, p.name == "Picture3" ? ControlKind::PictureBox : ControlKind::Frame,
                           std::string(p.name), -1, "fraTab(0)");
    panel.Caption = p.caption;
    panel.Visible = p.visible;
    Place(panel, p.left, p.top, p.width, p.height);
  }
  Control& unload = AddIn(*this, ControlKind::CommandButton, "Command4", -1, "fraWeb");
  unload.Caption = "Web Unload";
  Place(unload, 10695, 240, 1200, 345);
  Control& selector = AddIn(*this, ControlKind::PictureBox, "Picture1", -1, "Frame6");
  Place(selector, 100, 240, 2955 - 200, 1455);
  for (int v = 0; v < static_cast<int>(kViews.size()); ++v) {
    Control& option = AddIn(*this, ControlKind::OptionButton, "Option1", v, "Picture1");
    option.Caption = kViews[static_cast<std::size_t>(v)].caption;
    option.ToolTipText = kViews[static_cast<std::size_t>(v)].tip;
    option.Visible = v != 15 && (v != 16 || ui.SpecialNode);
    // The middle column's captions are the long ones ("Bust Not Sk", "NotVerified").
    constexpr std::array<int, 3> kLefts{30, 765, 2040};
    constexpr std::array<int, 3> kWidths{720, 1275, 705};
    const auto column = static_cast<std::size_t>(v / 6);
    Place(option, kLefts[column], 30 + v % 6 * 230, kWidths[column], 225);
  }
  Control& callBox = AddIn(*this, ControlKind::TextBox, "Text2", -1, "Picture1");
  callBox.SetText("<Call>");
  callBox.ToolTipText =
      "Enter call to monitor its stream.  Then press \"Call\".  If call is connected, color =Cyan.  Was "
      "connected = Yellow";
  callBox.BackColor = ColorWindowBackground;
  Place(callBox, 1830, 1180, 880, 255);

  // The statistic labels in their frames, in rows. A label whose caption is wider than one
  // place takes two side by side, in the same row.
  std::map<std::string_view, int> filled;
  for (const StatLabelDesign& d : StatLabelDesigns()) {
    if (d.frame.empty()) continue;
    Control& label = AddIn(*this, ControlKind::Label, "lblSpotData", d.index, d.frame);
    label.ForeColor = d.fore;
    const int columns = d.frame == "Frame2" ? 9 : d.frame == "Frame1" ? 8 : d.frame == "Frame4" ? 3 : 4;
    // The WWV pane's captions ("WWV Latest") are wider than the statistics' own.
    const int width = d.frame == "Frame4" || d.frame == "FraRunaway" ? 740 : d.frame == "fraWeb" ? 1000 : 800;
    const int places = std::find(std::begin(kWideStatLabels), std::end(kWideStatLabels), d.index) ==
                               std::end(kWideStatLabels)
                           ? 1
                           : 2;
    int& slot = filled[d.frame];
    if (slot % columns + places > columns) slot += columns - slot % columns;
    Place(label, 60 + slot % columns * (width + 40), 240 + slot / columns * 290, places * (width + 40) - 40, 255);
    slot += places;
  }
  // The labels the node writes directly take the next places of the statistics' rows.
  const auto nextInFrame2 = [&](Control& label) {
    const int slot = filled["Frame2"]++;
    Place(label, 60 + slot % 9 * 840, 240 + slot / 9 * 290, 800, 255);
  };
  for (int i : {1, 2, 3, 7, 8}) nextInFrame2(AddIn(*this, ControlKind::Label, "lblStat", i, "Frame2"));
  // A developer's label, as the PskR panel is a developer's panel.
  Control& expire = AddIn(*this, ControlKind::Label, "lblExpire", -1, "Frame2");
  expire.Caption = "Expire";
  expire.Visible = node_.app.DeveloperMode;
  nextInFrame2(expire);
  // The WWV pane: its counters take the left of its top row (above), these the rest.
  Control& fetch = AddIn(*this, ControlKind::CommandButton, "Command7", -1, "fraWeb");
  fetch.Caption = "WWV Web";
  fetch.ToolTipText = "Read the WWV page now.";
  Place(fetch, 4320, 210, 1095, 315);
  Control& enable = AddIn(*this, ControlKind::CheckBox, "chkWWV", -1, "fraWeb");
  enable.Caption = "Enable WWV";
  enable.ToolTipText = "Read the WWV page until the bulletin of each three-hour slot is in.";
  Place(enable, 5535, 240, 1335, 255);
  // The site's address fills the row up to "Web Unload" at its right end.
  Place(AddIn(*this, ControlKind::Label, "lblWeb1", -1, "fraWeb"), 6990, 240, 3600, 255);
  node_.feeds.DesignFt8Panel(*this);
  Control& runaways = AddIn(*this, ControlKind::ComboBox, "cboRunAways", -1, "FraRunaway");
  Place(runaways, 60, 900, 2200, 315);

  int left = 30;
  for (const ButtonDesign& b : kButtonBar) {
    Control& button = AddIn(*this, ControlKind::CommandButton, std::string(b.name), b.index, "Picture3");
    button.Caption = b.caption;
    button.ToolTipText = b.tip;
    Place(button, left, 30, b.width, 375);
    left += b.width + 60;
  }
  // The window may be drawn after the history load enabled the button.
  (*this)("cmdConnWinsock").Enabled = node_.openLink.cmdConnWinsockEnabled;
  Control& progress = AddIn(*this, ControlKind::ProgressBar, "ProgressBar1", -1, "fraTab(0)");
  progress.Visible = false;
  Place(progress, 120, 2400, 9495, 270);
  // The bottom strip: lookup time, resets, reloaded streams.
  int strip = 9720;
  for (int i : {73, 74, 87}) {
    Control& label = AddIn(*this, ControlKind::Label, "lblSpotData", i, "fraTab(0)");
    Place(label, strip, 2420, 1100, 255);
    strip += 1150;
  }

  // --- Users page
  Control& users = AddIn(*this, ControlKind::TabStrip, "SSTab3", -1, "fraTab(1)");
  users.List = {"Streams", "Who", "Configuration", "PC9x"};
  Place(users, 0, 0, tabs.Width - 150, tabs.Height - 400);
  for (int t = 0; t < 4; ++t) {
    Control& page = AddIn(*this, ControlKind::Frame, "fraUsers", t, "SSTab3", t);
    page.Visible = t == 0;
    Place(page, t == 0 ? 60 : 20, t == 0 ? 720 : 360, users.Width - 150, users.Height - 800);
  }
  Control& disconnect = AddIn(*this, ControlKind::CommandButton, "cmdUsers", 4, "SSTab3", 0);
  disconnect.Caption = "Disconnect";
  disconnect.Visible = false;
  Place(disconnect, 120, 360, 1095, 315);
  Control& disc = AddIn(*this, ControlKind::TextBox, "txtDisc", -1, "SSTab3", 0);
  disc.Visible = false;
  Place(disc, 1320, 360, 1095, 315);
  Control& size = AddIn(*this, ControlKind::ComboBox, "cboSize", -1, "SSTab3", 0);
  size.List = {"3", "4", "5", "6", "7", "8"};
  Place(size, 2520, 360, 615, 315);
  // A legend label 615 wide, its count 375 wide right after it: the counts at 3960, 5040,
  // ... 9360, one every 1080. The last label has no count and takes its room as well: its
  // "disconn" is wider than 615 in the console's font.
  int legend = 3360;
  for (const LegendDesign& l : kLegend) {
    const int count = legend + 600;
    Control& label = AddIn(*this, ControlKind::Label, "lblTick", l.label, "SSTab3", 0);
    Place(label, count - 615, 360, l.count >= 0 ? 615 : 615 + 375, 255);
    if (l.count >= 0) Place(AddIn(*this, ControlKind::Label, "lblTick", l.count, "SSTab3", 0), count, 360, 375, 255);
    legend += 1080;
  }
  Control& memory = AddIn(*this, ControlKind::CommandButton, "Command14", 1, "SSTab3", 0);
  memory.Caption = ui.MemoryButtonCaption;
  Place(memory, legend, 360, 1000, 315);
  legend += 1050;
  Control& ipBox = AddIn(*this, ControlKind::TextBox, "txtIP", 0, "SSTab3", 0);
  Place(ipBox, legend, 360, 1500, 285);
  Control& findIp = AddIn(*this, ControlKind::CommandButton, "Command14", 0, "SSTab3", 0);
  findIp.Caption = "Find IP Cty";
  Place(findIp, legend + 1550, 360, 1000, 315);
  Control& ipAnswer = AddIn(*this, ControlKind::TextBox, "txtIP", 1, "SSTab3", 0);
  ipAnswer.Locked = true;
  Place(ipAnswer, legend + 2600, 360, 1500, 285);

  Control& connections = AddIn(*this, ControlKind::Label, "lblcalls", 0, "fraUsers(0)");
  connections.Caption = "Connections";
  connections.Visible = false;
  Place(connections, 60, 120, 1020, 255);
  Place(AddIn(*this, ControlKind::ListBox, "lstUsers", 0, "fraUsers(1)"), 120, 120, 10700, 3000);
  Place(AddIn(*this, ControlKind::ListBox, "lstUsers", 1, "fraUsers(2)"), 120, 120, 9800, 3000);
  Control& pc41 = AddIn(*this, ControlKind::Frame, "fraPC41", -1, "fraUsers(2)");
  pc41.Caption = "PC41 Incoming";
  Place(pc41, 10200, 360, 2655, 2655);
  for (int i = 0; i < static_cast<int>(kPc41Types.size()); ++i) {
    Control& type = AddIn(*this, ControlKind::Label, "lblPC41Type", i, "fraPC41");
    type.Caption = kPc41Types[static_cast<std::size_t>(i)];
    Place(type, 120, 300 + i * 375, 1300, 255);
    Control& count = AddIn(*this, ControlKind::Label, "lblPC41", i, "fraPC41");
    count.Caption = "0";
    count.ToolTipText = "Items of this kind stored since the last reset.";
    Place(count, 1500, 300 + i * 375, 1000, 255);
  }
  Control& reset = AddIn(*this, ControlKind::CommandButton, "Command8", -1, "fraPC41");
  reset.Caption = "Reset";
  reset.ToolTipText = "Forget the items stored: each is stored again when it next comes.";
  Place(reset, 120, 2220, 1095, 315);
  // The PC9x page: the node's uptime. Its panels, buttons and panes are on the page window
  // frmPc9x, which the tab shows.
  Place(AddIn(*this, ControlKind::Label, "lblDesc", 9, "fraUsers(3)"), 120, 120, 3600, 225);

  // --- User Settings page: the user editor's strip and its output panes.
  Control& editor = AddIn(*this, ControlKind::TabStrip, "SSTab2", -1, "fraTab(3)");
  editor.List = {"Country", "State", "Bands/Settings", "Spots"};
  Place(editor, 0, 0, tabs.Width - 150, tabs.Height - 400);
  for (int t = 0; t < 4; ++t) {
    Control& page = AddIn(*this, ControlKind::Frame, "fra2", t, "SSTab2", t);
    Place(page, 120, 360, editor.Width - 240, editor.Height - 400);
  }
  constexpr std::array<int, 3> kPaneTops{60, 2520, 5400};
  constexpr std::array<int, 3> kPaneHeights{2595, 2895, 1700};
  for (int k = 1; k <= 3; ++k) {
    Control& pane = AddIn(*this, ControlKind::RichTextBox, "Rtb", k, "fra2(3)");
    pane.Attach(ui.Rtb[static_cast<std::size_t>(k)]);
    pane.Locked = true;
    Place(pane, 60, kPaneTops[static_cast<std::size_t>(k - 1)], 9000, kPaneHeights[static_cast<std::size_t>(k - 1)]);
  }
  node_.ui.DesignFilterPage(*this);
  node_.ui.mail.Design(*this);

  // --- Utilities page (developer mode)
  Control& dupes = AddIn(*this, ControlKind::Frame, "Frame3", -1, "fraTab(4)");
  dupes.Caption = "Dupes";
  Place(dupes, 120, 120, 3000, 2000);
  Control& tools = AddIn(*this, ControlKind::Frame, "Frame5", -1, "fraTab(4)");
  tools.Caption = "Utilities";
  Place(tools, 3300, 120, 1575, 2400);
  int top = 240;
  for (const ButtonDesign& b : kUtilities) {
    Control& button = AddIn(*this, ControlKind::CommandButton, std::string(b.name), b.index, "Frame5");
    button.Caption = b.caption;
    Place(button, 60, top, 1455, 375);
    top += 420;
  }
}

void MainForm::Form_Load() {
  MainWindow& ui = node_.ui;
  const app::Settings& s = node_.settings;
  Caption = "QZ Cluster " + std::string(app::ProgramVersion) + " " + s.ClusterCall;
  Move(static_cast<int>(s.MainLeft), static_cast<int>(s.MainTop), static_cast<int>(s.MainWidth),
       static_cast<int>(s.MainHeight));
  ui.ShowSettingsInMenus();
  ui.SetFormFonts(*this);
  (*this)("cboSize").SetListIndex(std::clamp(s.Font, 3, 8) - 3);
  ui.ApplyFontSize();
  (*this)("fraWeb").Visible = ui.SpecialNode;
  (*this)("Option1", 16).Visible = ui.SpecialNode;
  // The saved view is selected by its value: the click handler runs, the view's own
  // handler does not.
  const int view = std::clamp(s.MonitorMode, 0, 16);
  (*this)("Option1", view).SetValue(1);
  (*this)("SSTab1").SetListIndex(0);
  (*this)("SSTab3").SetListIndex(0);
  (*this)("SSTab2").SetListIndex(3);
  ui.ShowUsersTabCaption();
  ui.PaintMainForm();
}

void MainForm::Form_Resize() { node_.ui.Form_Resize(); }

void MainForm::Paint() { node_.ui.PaintMainForm(); }

void MainForm::Form_QueryUnload(int& Cancel, int UnloadMode) {
  // The window belongs to the node's life: closing it is the node's close, which asks the
  // sysop first and ends the node on Yes.
  if (!node_.ui.Loaded || node_.ui.Unloading) return;
  Cancel = 1;
  node_.app.CloseMainWindow(UnloadMode == 0 ? app::vbFormControlMenu : app::vbFormCode);
}

namespace {

void Mirror(Form& form, std::string_view name, int index, const Label& label) {
  Control* c = form.Find(name, index);
  if (c == nullptr) return;
  c->Caption = label.Caption;
  c->ToolTipText = label.ToolTipText;
  c->Visible = label.Visible;
  c->BackColor = label.BackColor;
}

}  // namespace

void MainWindow::PaintMainForm() {
  Form& form = frmCluster;
  if (!form.Loaded()) return;
  for (std::size_t i = 0; i < lblSpotData.size(); ++i) Mirror(form, "lblSpotData", static_cast<int>(i), lblSpotData[i]);
  for (std::size_t i = 0; i < lblTick.size(); ++i) Mirror(form, "lblTick", static_cast<int>(i), lblTick[i]);
  for (std::size_t i = 0; i < lblStat.size(); ++i) Mirror(form, "lblStat", static_cast<int>(i), lblStat[i]);
  for (std::size_t i = 0; i < lblTimer.size(); ++i) Mirror(form, "lblTimer", static_cast<int>(i), lblTimer[i]);
  Mirror(form, "lblDesc", 9, lblDesc[9]);
  Mirror(form, "Label2", -1, Label2);
  Mirror(form, "lblWeb1", -1, lblWeb1);
  if (Control* box = form.Find("chkWWV")) {
    const int wanted = node_.settings.GetWwv ? vbChecked : vbUnchecked;
    if (box->Value() != wanted) {
      showingGetWwv_ = true;
      box->SetValue(wanted);
      showingGetWwv_ = false;
    }
  }
  for (int i = 0; i < 5; ++i) {
    if (Control* count = form.Find("lblPC41", i)) count->Caption = std::to_string(node_.nodes.Pc41Count(i + 1));
  }
  if (Control* memory = form.Find("Command14", 1)) memory->Caption = MemoryButtonCaption;
  const geo::UsdbBuilders& builders = node_.geo.builders;
  for (const auto& [name, state] : {std::pair<std::string_view, const geo::BuilderButton*>{"Command9", &builders.Command9},
                                    {"Command10", &builders.Command10},
                                    {"Command11", &builders.Command11},
                                    {"Command12", &builders.Command12}}) {
    if (Control* button = form.Find(name)) {
      button->Caption = state->Caption;
      button->Enabled = state->Enabled;
      button->BackColor = state->BackColor;
    }
  }
  // One label per stream that has been in use: a table of thousands of free streams
  // would otherwise travel to the page with every push.
  for (std::size_t s = 1; s < lblcalls.size(); ++s) {
    const int index = static_cast<int>(s);
    if (form.Find("lblcalls", index) == nullptr) {
      if (!lblcalls[s].Visible) continue;
      Control& label = form.LoadControl("lblcalls", index);
      label.Visible = false;
    }
    Mirror(form, "lblcalls", index, lblcalls[s]);
  }
}

}  // namespace qz::ui

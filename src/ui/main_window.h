#pragma once
// The main window: the monitor pane and the state of the window that the node's logic writes
// and reads back (statistic texts, indicator labels, message boxes waiting for the sysop's
// answer), its form for the console (menus, monitor, buttons), and the dialogs it opens.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialogs/logon_messages_dialog.h"
#include "ui/dialogs/node_dialogs.h"
#include "ui/dialogs/passwords_dialog.h"
#include "ui/dialogs/settings_dialogs.h"
#include "ui/filter_editor.h"
#include "ui/form.h"
#include "ui/list_editor.h"
#include "ui/mail_pane.h"
#include "ui/pc9x_page.h"
#include "ui/pc9x_setup.h"
#include "ui/rich_text.h"
#include "ui/user_editor.h"

namespace qz {
class Node;
}

namespace qz::core {
class Reporter;
}

namespace qz::ui {

struct Label {
  std::string Caption;
  std::string ToolTipText;
  bool Visible = false;
  std::uint32_t BackColor = ColorDefault;
};

// Places the visible members 1 to last of a control array in columns inside container,
// from (x0, 120) down and then right; the pitch is member 0's size plus 5.
void PlacementOfItems(Form& form, std::string_view name, Control& container, int last, int x0,
                      core::Reporter& log);

enum class MsgAnswer : std::uint8_t { Ok, Yes, No };
enum class MsgButtons : std::uint8_t { Ok, YesNo };
enum class MsgIcon : std::uint8_t { None, Information, Question };

// A message box. Nothing waits for it: the console shows it, and whatever answers it (the
// sysop, or a test) runs OnAnswer from the loop. Pressing Enter gives DefaultAnswer.
struct Question {
  int Id = 0;
  std::string Text;
  std::string Title;
  MsgButtons Buttons = MsgButtons::Ok;
  MsgIcon Icon = MsgIcon::None;
  MsgAnswer DefaultAnswer = MsgAnswer::Ok;
  std::function<void(MsgAnswer)> OnAnswer;
};

// frmCluster as the console draws it: the menu bar, the monitor pane Rtb(0) and the buttons
// the node's logic shows and hides. Its Load is the node's start-up, which runs elsewhere;
// loading the form only builds its controls.
class MainForm : public Form {
 public:
  explicit MainForm(Node& node);

 protected:
  void Design() override;
  void Form_Load() override;
  void Form_Resize() override;
  void Form_QueryUnload(int& Cancel, int UnloadMode) override;

 public:
  void Paint() override;

 private:
  void DesignMenus();

 private:
  Node& node_;
};

class MainWindow {
 public:
  explicit MainWindow(Node& node);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // --- the monitor pane
  // Appends text unchanged to the monitor pane when the selected view takes it; the caller
  // adds CRLF where a line ends. A line with "->" in its first 16 characters is red, a
  // highlighted one blue; the pane keeps about 20000 characters.
  void DisplayText(std::string_view text, bool highlight = false);
  // Whether the traffic in hand belongs to the selected monitor view.
  bool OkToUpdateMainDisplay();
  // False when the selected view takes no line now, whatever the line: the caller may then
  // skip building the line at all. True when DisplayText has to look (a forced line too).
  bool MonitorMayShow() const;
  // While held, the monitor reads the clock once and uses that time for every line: a
  // fan-out writes one line per user in the same instant.
  void HoldMonitorClock(bool hold) {
    monitorClockHeld_ = hold;
    monitorSeconds_ = -1;
  }

  // The rich-text panes: 0 the monitor, 4 to 8 the PC9x panes.
  std::array<RichText, 9> Rtb{};
  const std::string& Monitor = Rtb[0].Text();  // the monitor pane's text

  // What the monitor pane lost (replaced, cleared or cut from its front) while no console
  // showed it, oldest first, at most about as much as the pane keeps: start-up's lines are
  // gone from the pane when the link opens, seconds before a sysop may look.
  std::string MonitorBacklog;
  // Whether a console shows the monitor. When one opens, the backlog goes back into the
  // pane, in front of what the pane holds, and is emptied.
  void MonitorWatched(bool watched);

  bool MonitorVisible = false;  // the pane is shown (the scheduler's MonitorShown follows it)
  // Shows the pane when it is hidden.
  void ShowMonitorPane();
  bool ForceMonitorLine = false;
  bool DisplayFrozen = false;  // the main window is minimised
  int MonitorSelection = 0;    // the selector option last clicked
  int MonitoredStream = 0;     // the stream followed in view 2
  std::uint32_t LastLineColour = 0;
  // The monitor's tag of the traffic in hand: 11, 61 or 41 set by DisplayText itself, 1161
  // for a logged or duplicate DX spot, 99 while the fan-out echoes a QZ11 line, 0 none.
  int MonitorTag = 0;
  // Set by the subsystems around the output that the views 6 and 8 to 14 show.
  bool MonitorSkimmerTraffic = false;
  int FeedSpotInHand = 0;
  bool MonitorBusted = false;
  bool MonitorUnique = false;
  bool MonitorNotVerified = false;
  bool MonitorFt8Line = false;
  bool MonitorFt4Line = false;
  bool MonitorRttyLine = false;
  bool MonitorPskLine = false;
  int FanOutActive = 0;
  // The stream values the views 2, 3, 6 and 11 to 14 read; the link supplies them.
  struct MonitorTraffic {
    int CurrentStream = 0;
    bool StreamInTable = true;
    int StreamState = 0;
    int LastConnectedStream = 0;
    int ItemKind = 0;
    std::int32_t SpotFlags = 0;
  };
  std::function<MonitorTraffic()> Traffic;

  // A diagnostic note (why an item was dropped) inserted before the pane's final line
  // break, in developer mode with diagnostic lines on.
  void DupeMsg(std::string_view text, std::uint32_t colour);
  // The same, written into the skimmer verification's prepared line from column 48.
  void DupeMsgAligned(std::string_view text, std::uint32_t colour);
  // The verification's fixed-width monitor line that DupeMsgAligned fills.
  std::string AlignedMonitorLine = std::string(72, ' ');
  // The line the node fan-out last sent to a node stream.
  std::string LastSentText;
  // Echoes LastSentText in the "Call" view when the current stream is the watched one.
  void ShowMonitoredOutput();

  // --- the monitor selector Option1(0..16) and the callsign box Text2
  void Option1_Click(int Index);
  // The selector's mouse handler: switches the view.
  void SelectMonitorView(int Index);
  // Lists a ring of the skimmer verification into the pane: 7 busted not skimmer, 8 busted,
  // 9 unique, 10 not verified. Set by the verification; unset lists nothing.
  std::function<void(int view)> ListVerifyRing;
  void Text2_GotFocus();
  void Text2_KeyPress(int& KeyAscii);
  void Text2_LostFocus();

  // --- the console's output panes (stream 0): Rtb(1) spots, Rtb(2) announcements, Rtb(3)
  // WWV, and the configuration list lstUsers(1).
  void AddLinesToUserList(std::string_view text);
  void ShowLastTenLines(std::string_view text);
  void AppendToRtb2(std::string_view text);
  void AppendToRtb3(std::string_view text);
  // The rings behind the spots and announcements panes; slot 0 stays empty.
  std::array<std::string, 11> SpotPaneRing{};
  std::array<std::string, 11> AnnPaneRing{};
  // The text a pane shows for a ring: the slots joined by CRLF and two blanks.
  static std::string JoinedRing(const std::array<std::string, 11>& ring);

  // --- message boxes
  // Puts a message box up and returns its id; the answer arrives through its OnAnswer.
  int Ask(Question question);
  // Answers the open box with that id; false when there is none. The box is closed before
  // OnAnswer runs, so the handler may ask again.
  bool AnswerQuestion(int id, MsgAnswer answer);
  // The Enter key on the open box: its default answer.
  bool AnswerWithDefault(int id);
  const std::vector<Question>& OpenQuestions() const { return questions_; }

  // --- opening pages: the console opens the address in the sysop's own browser; nothing is
  // ever started on the node's machine.
  void ShellOpen(std::string_view address);
  std::function<void(const std::string& address)> OnShellOpen;
  // A help page: the address the setting holds. With none set the console
  // tells the sysop so, in the words HELP gives a user, and names the cluster.cfg key.
  void OpenHelpPage(std::string app::Settings::*setting);

  // The font fix-up every window runs at the end of its load: the old dialog font becomes
  // Tahoma 8, which the console draws in its own font.
  void SetFormFonts(Form& form) { form.FixFonts(); }

  // Restarts the user-list refresh (Timer1(2)); a burst of changes refreshes once.
  void TriggerUserListUpdate();
  // --- the statistic labels (stat_labels.cpp)
  // Counts the logged-in users and node links, shows the highest stream and recounts the
  // legend of the Users tab.
  void DisplayNrLocalConnections();
  // Copies changed texts and colours of SpotDataText/SpotDataColour into the labels.
  void RefreshAllStatLabels();
  void RefreshSpotStatLabels();
  void RefreshSkimmerStatLabels();
  void RefreshAnnStatLabels();
  // 1 when the label's back colour changed, else 0; label 59 is never coloured.
  int SetSpotDataColor(int index, std::uint32_t colour);
  // Blanks the entries of the spot in hand.
  void ClearSpotDataDisplay();
  void ShowSpotLatLongGrid();
  void ClearSpotLatLongGrid();
  void lblSpotData_Click(int Index);
  void lblSpotData_MouseMove(int Index);
  void lblStat_MouseMove(int Index);
  void ShowOldestSpotDate();
  // 7 when the node is behind its heartbeat by more than CpuBusyThreshold seconds, else 0.
  int Tick14Visible();
  // Moves the progress bar; loaders hide it themselves when they end.
  void ShowProgress(std::int64_t done, std::int64_t total);
  void HideProgress();
  // The caption of the Users tab: the local and network counts.
  void ShowUsersTabCaption();

  // --- the window layout (layout.cpp)
  void Form_Resize();
  // Lays the main window's controls out for another size, as a console of that size shows
  // them, and nothing else: the console lays them out again at the window's own size after.
  void LayOutAt(int width, int height);
  void LayoutPc9xPanes();
  // Restarts the one-shot Timer1(23), whose tick places the per-stream labels.
  void TriggerUserLabelsArrange();
  void ArrangeUserLabels();
  void CountUserLabelColours();
  void lblcalls_Click(int Index);

  // --- the tab strips (tabs.cpp)
  void SSTab1_Click(int PreviousTab);
  void SSTab3_Click(int PreviousTab);
  // The Who page's list: its header, then a WHO line of each connection, as the console.
  void FillWhoList();

  // --- fonts and the visual-style manifest (fonts.cpp)
  void ApplyFontSize();
  void cboSize_Click();
  // Writes the manifest beside the program, or, given a name, "<name>.manifest".
  void XP_Style(std::string_view name = {});
  void XPstyleEnabled_Click();
  // The node's own manifest file.
  std::filesystem::path ManifestPath() const;
  // At start-up: writes or removes the node's own manifest; outside developer mode removes
  // it and turns the switch off.
  void ManifestAtStartUp();

  // --- buttons and small windows (buttons.cpp)
  void cmdRawplus_Click(int Index);
  void FindForms_Click();
  void About_Click();
  void IPreq_Click();
  void Commands_Click();
  void Reflector_Click();
  void Usermanual_Click();
  void cmdC_Click();
  void Command6_Click();
  // "Reset" of the "PC41 Incoming" frame: every item is stored again when it next comes.
  void Command8_Click();
  // "Enable WWV": the box is the setting "Get WWV", saved at once.
  void chkWWV_Click();
  // The "Site" label of the WWV pane: the page's address while it loads, light green once
  // a page was read.
  Label lblWeb1{"Site", "", true, ColorDefault};
  void cmdUsers_Click(int Index);
  void cmdMemory_Click();
  void CmdIpNotOk_Click();
  // Sets SpecialNode when the call is one of the special node calls.
  void IsSpecialNodeCall(std::string_view call);
  // Set at start-up for the special node callsigns: the WWV pane is shown and the WWV web
  // page is read.
  bool SpecialNode = false;
  // The filter editor's and the user editor's help buttons; 6 opens the last page again.
  void cmdHelp_Click(int Index);
  // The address last opened by a help button.
  std::string LastHelpAddress;
  // "Web Unload": removes the WWV pane's extra web views 1 and 2, when there are any.
  void Command4_Click();
  // The monitor pane's height while it is maximised; 0 when not.
  int RawHeightBeforeMax = 0;

  // --- the menus of the main window
  void AutoS_Click();
  void NoDupes_Click();
  void PC9xE_Click();
  void SkimCW_Click();
  void SkimData_Click();
  void SkimVhfUhf_Click();
  void Sysop_Click();
  void Logon_Click();
  void DataAvailable_Click();
  void WinsockData_Click();
  // Sets the menu ticks from the settings (after cluster.cfg has been read).
  void ShowSettingsInMenus();

  // --- the access-list buttons
  // Reloads the bad words, the Tor exit list and empties the list of refused spotters.
  void cmdBadWords_Click();
  // Reloads the special calls and rewrites their file.
  void cmdLoadIp_Click();
  // Button 0: the text of the address table for the address in txtIP(0), into txtIP(1).
  // Button 1: the memory figure again.
  void Command14_Click(int Index);
  // "Convert Badwords": sorts the words of 20180217.txt into bad.txt.
  void Command1_Click();
  // When "Clear" last reset the network tables.
  std::string NetworkClearedAt;

  bool Loaded = true;  // the window is up from construction until the node unloads it
  bool Unloading = false;

  // The status texts and colours the producers write; the refreshes copy what changed into
  // the labels (SpotDataShown and SpotDataApplied hold what the labels show).
  std::array<std::string, 91> SpotDataText{};
  std::array<std::uint32_t, 90> SpotDataColour{};
  std::array<std::string, 91> SpotDataShown{};
  std::array<std::uint32_t, 90> SpotDataApplied{};
  int TimeErrorShown = 0;  // 1 shown, -1 hidden, 0 not yet decided
  std::array<Label, 93> lblSpotData{};
  std::array<Label, 10> lblStat{};
  std::array<Label, 10> lblDesc{};  // 9: the node's uptime on the PC9x page
  // Indicators 0-14, 21, 22; the Users tab legend 15-20, 23 and its counts 24-29.
  std::array<Label, 30> lblTick{};
  std::array<Label, 3> lblTimer{};
  std::vector<Label> lblcalls;  // one per stream, index = stream number
  Label Label2;
  std::uint32_t BackColor = ColorDefault;
  int Beeps = 0;
  std::string MemoryButtonCaption = "memory";

  // The PC9x switch of the node links (menu "PC9x Enabled"): off at every start, turned on
  // by every ping from a linked node.
  bool Pc9xEnabled = false;
  // The "Start" button has been used in this run (the mark belongs to the button).
  bool cmdStartUsed = false;

  // The counts behind the Users tab caption.
  int LastLocalUserCount = 0;
  int LastLocalNodeCount = 0;
  bool UserCountChanged = false;
  int ProgressLastPercent = 0;

  // Window values of the layout.
  std::array<int, 4> LastWindowGeometry{};  // top, left, height, width
  int SelectedUserStream = 0;
  bool UserEditorLoaded = false;

  // Copies the labels the node writes into the main form's controls (the console draws
  // the form). Creates the per-stream labels the form does not have yet.
  void PaintMainForm();

  // The windows, main first; the console draws the loaded ones.
  MainForm frmCluster;
  PasswordsDialog frmSysop;
  LogonMessagesDialog frmLogonMsg;
  MaxSpotsDialog frmMax;
  NodeDataDialog frmNodeData;
  ConnectionsDialog frmConnections;
  NodesDialog frmNodes;
  LocalNodesDialog frmLocalNodes;
  ListEditor frmAnnNok;  // the list editor of the access lists and bulletin addresses
  Pc9xSetup frmSetup;    // what each PC9x pane shows
  // The "PC9x" page of the "Users" tab and the "User Settings" page.
  Pc9xPage frmPc9x;
  UserEditor frmUserSettings;
  // The Mail page, with the reader and composer windows.
  MailPane mail;
  std::vector<Form*> Forms();

  // The tab strips call this after every change of the shown page: mainTab the index of
  // SSTab1 ("Users" 1, "User Settings" 3), usersTab that of SSTab3 ("PC9x" 3). Showing the
  // PC9x page redraws it; showing the user editor loads it or refreshes its panes.
  void TabPagesShown(int mainTab, int usersTab);
  // Puts a page's window on its tab, below the tab strips, at the right or the left.
  void PlacePage(Form& page, bool rightEdge);
  // Between a page's window put at the right and the main window's right edge.
  static constexpr int kPageRightGap = 360;
  // The filter editor of the User Settings page. The user editor calls ShowUserFilters
  // once it has loaded a user into stream 0; the page's controls follow the editor.
  FilterEditor FilterEdit;
  void ShowUserFilters();
  // The editor's controls on the SSTab2 pages, their handlers, and their picture of it.
  void DesignFilterPage(Form& form);
  void PaintFilterPage();
  void SSTab2_Click();

 private:
  // Sets a menu item's tick when the main form is loaded.
  void Tick(std::string_view item, bool on);
  // Connects the menu items to their handlers.
  void WireMenus();
  // Connects the main form's controls to their handlers.
  void WireMainForm();
  // The labels as designed, and SpotDataText/SpotDataColour to match.
  void InitStatLabels();
  int ProgressValue() const;
  void SetProgressValue(int value);
  void LayoutSysopPanels(Form& form, int stripWidth);
  // The controls' places and sizes for the window's size; false when it has no monitor yet.
  bool LayOutControls();
  void PlaceUserLabels();
  // The Users tab's caption from the counts last shown, in words when the window is wide.
  void WriteUsersTabCaption();
  void SetTabPagesVisible(std::string_view page, int count, int shown);

  void WireFilterPage();
  bool paintingFilters_ = false;
  bool showingGetWwv_ = false;  // the box follows the setting: no save
  int filterTab_ = 3;
  std::array<int, 4> usersCaptionShown_{-1, -1, -1, -1};
  std::string usersCount_, linksCount_;  // "local/total", empty until counted
  bool progressShown_ = false;  // the bar before the form is loaded
  int progressValue_ = 0;

  Node& node_;
  std::vector<Question> questions_;
  bool monitorClockHeld_ = false;
  int monitorSeconds_ = -1;  // the held time, -1 until read
  bool monitorWatched_ = false;
  // Takes what the monitor pane loses into the backlog while no console shows it.
  void KeepMonitorBacklog(std::string_view lost);
  int nextQuestionId_ = 0;
};

}  // namespace qz::ui

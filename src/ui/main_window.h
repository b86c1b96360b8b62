#pragma once
// The main window: the monitor pane and the state of the window that the node's logic writes
// and reads back (statistic texts, indicator labels, message boxes waiting for the sysop's
// answer), its form for the console (menus, monitor, buttons), and the dialogs it opens.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialogs/logon_messages_dialog.h"
#include "ui/dialogs/passwords_dialog.h"
#include "ui/dialogs/settings_dialogs.h"
#include "ui/form.h"
#include "ui/pc9x_page.h"
#include "ui/rich_text.h"
#include "ui/user_editor.h"

namespace qz {
class Node;
}

namespace qz::ui {

struct Label {
  std::string Caption;
  std::string ToolTipText;
  bool Visible = false;
  std::uint32_t BackColor = ColorDefault;
};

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

  bool MonitorVisible = false;  // the pane is shown (the scheduler's MonitorShown follows it)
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

  // Every control whose font is the old default gets the dialog font. The console draws
  // every window in one font, so there is nothing to change; kept for the windows' loads.
  void SetFormFonts(Form&) {}

  // Restarts the user-list refresh (Timer1(2)); a burst of changes refreshes once.
  void TriggerUserListUpdate();
  // Counts the logged-in users and the node links (plus the node itself) for the K record.
  void DisplayNrLocalConnections();
  void RefreshAllStatLabels() {}
  void RefreshAnnStatLabels() {}
  void ShowOldestSpotDate() {}
  void ArrangeUserLabels() {}
  // Restarts the one-shot Timer1(23), whose tick places the per-stream labels.
  void TriggerUserLabelsArrange();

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
  // Adds "Bad Words+", "Special" and the address lookup (an address box, the button and
  // the answer box) to the main form.
  void DesignListButtons(Form& form);
  // Reloads the bad words, the Tor exit list and empties the list of refused spotters.
  void cmdBadWords_Click();
  // Reloads the special calls and rewrites their file.
  void cmdLoadIp_Click();
  // Button 0: the text of the address table for the address in txtIP(0), into txtIP(1).
  void Command14_Click(int Index);

  bool Loaded = true;  // the window is up from construction until the node unloads it
  bool Unloading = false;

  std::array<std::string, 91> SpotDataText{};
  std::array<Label, 91> lblSpotData{};
  std::array<Label, 23> lblTick{};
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

  // The windows, main first; the console draws the loaded ones.
  MainForm frmCluster;
  PasswordsDialog frmSysop;
  LogonMessagesDialog frmLogonMsg;
  MaxSpotsDialog frmMax;
  NodeDataDialog frmNodeData;
  // The "PC9x" page of the "Users" tab and the "User Settings" page.
  Pc9xPage frmPc9x;
  UserEditor frmUserSettings;
  std::vector<Form*> Forms();

  // The tab strips call this after every change of the shown page: mainTab the index of
  // SSTab1 ("Users" 1, "User Settings" 3), usersTab that of SSTab3 ("PC9x" 3). Showing the
  // PC9x page redraws it; showing the user editor loads it or refreshes its panes.
  void TabPagesShown(int mainTab, int usersTab);

 private:
  // Sets a menu item's tick when the main form is loaded.
  void Tick(std::string_view item, bool on);

  Node& node_;
  std::vector<Question> questions_;
  bool monitorClockHeld_ = false;
  int monitorSeconds_ = -1;  // the held time, -1 until read
  int nextQuestionId_ = 0;
};

}  // namespace qz::ui

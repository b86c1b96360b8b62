#pragma once
// The state of the main window that the node's logic writes and reads back: the monitor
// pane, the statistic texts, the indicator labels and the message boxes waiting for the
// sysop's answer.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {
class Node;
}

namespace qz::ui {

// Colours as the window keeps them: 0x00BBGGRR.
inline constexpr std::uint32_t ColorRed = 255;
inline constexpr std::uint32_t ColorGreen = 0x00FF00;
inline constexpr std::uint32_t ColorYellow = 65535;
inline constexpr std::uint32_t ColorWhite = 0xFFFFFF;
inline constexpr std::uint32_t ColorDefault = 0x8000000F;  // the system's button face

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

class MainWindow {
 public:
  explicit MainWindow(Node& node) : node_(node) {}

  // Appends text unchanged to the monitor pane; the caller adds CRLF where a line ends.
  void DisplayText(std::string_view text, bool highlight = false);

  // Puts a message box up and returns its id; the answer arrives through its OnAnswer.
  int Ask(Question question);
  // Answers the open box with that id; false when there is none. The box is closed before
  // OnAnswer runs, so the handler may ask again.
  bool AnswerQuestion(int id, MsgAnswer answer);
  // The Enter key on the open box: its default answer.
  bool AnswerWithDefault(int id);
  const std::vector<Question>& OpenQuestions() const { return questions_; }

  // Restarts the user-list refresh (Timer1(2)); a burst of changes refreshes once.
  void TriggerUserListUpdate();
  void DisplayNrLocalConnections() {}
  void RefreshAllStatLabels() {}
  void RefreshAnnStatLabels() {}
  void ShowOldestSpotDate() {}
  void ArrangeUserLabels() {}

  bool Loaded = true;  // the window is up from construction until the node unloads it
  bool Unloading = false;

  std::string Monitor;  // the monitor pane's text
  bool MonitorVisible = false;
  bool ForceMonitorLine = false;
  std::array<std::string, 91> SpotDataText{};
  std::array<Label, 91> lblSpotData{};
  std::array<Label, 23> lblTick{};
  std::array<Label, 3> lblTimer{};
  std::vector<Label> lblcalls;  // one per stream, index = stream number
  Label Label2;
  std::uint32_t BackColor = ColorDefault;
  int Beeps = 0;
  std::string MemoryButtonCaption = "memory";

 private:
  Node& node_;
  std::vector<Question> questions_;
  int nextQuestionId_ = 0;
};

}  // namespace qz::ui

#pragma once
// The start-up sequence: the main window's load procedure, in numbered steps. It prepares
// the error log and the data folders, picks and reads cluster.cfg, loads the node's lists
// and data (the history only with "Auto Start"), shows "*** READY ***" and opens the link
// to the front end.
//
// The step under way is written into every error line of the sequence (" where = 240"),
// so the numbers are the ones the sysop's log has always shown. A step that fails is
// logged and the sequence goes on with the next one: a node that looks alive always opens
// its link. The two pauses (the "wait" of a restarted instance and the retries of a locked
// cluster.cfg) are one-shot timers; nothing blocks the loop.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "app/config_file.h"
#include "platform/timer.h"

namespace qz {
class Node;
}

namespace qz::app {

// Marker and replacement, applied in order to a spot comment before locators are looked
// for in it.
struct CommentMarker {
  std::string_view marker;
  std::string_view replacement;
};
std::span<const CommentMarker> CommentMarkerTable();

// The data folders, below the home folder, in the order they are created.
std::span<const std::string_view> DataFolders();

class Startup {
 public:
  static constexpr int kWaitMs = 10000;       // the pause of an instance started with "wait"
  static constexpr int kLockRetryMs = 10000;  // between two lock tests of cluster.cfg
  static constexpr int kLockTries = 6;
  static constexpr int kHomeRetryMs = 1000;  // a restarted node's wait for its predecessor's end
  static constexpr int kHomeTries = 60;
  static constexpr int kExitCfgLocked = 3;  // exit code when cluster.cfg stays locked
  static constexpr int kExitHomeHeld = 5;   // exit code when another node holds the home folder

  explicit Startup(Node& node);
  ~Startup();
  Startup(const Startup&) = delete;
  Startup& operator=(const Startup&) = delete;

  // Runs the sequence up to its end, or up to a pause that continues it from the loop.
  void Form_Load();

  // The step under way (or last run), and whether the sequence has run to its end.
  int Step = 0;
  bool Finished = false;
  int StepsFailed = 0;  // steps that ended in an unexpected error

  // The configuration file chosen and what reading it asked for.
  CfgChoice Choice;
  CfgReadResult CfgRead;
  std::string LastCfgValue;  // the value of the last line that could not be read
  int LockTries = 0;
  bool LockTestFlag = false;
  bool SecondInstance = false;  // another node held the home folder when this one started
  int HomeTries = 0;

  // Why the process ended during start-up (empty while it did not).
  std::string FatalMessage;

  // Values start-up sets for the rest of the node.
  std::string DecimalSeparator = ".";
  int DecimalPointFlag = 0;  // 1 when the separator is "."
  std::array<std::string, 19> BandName{};
  std::array<std::string, 18> BlankFiller{};  // entry k: k + 3 blanks (0..14)
  std::array<std::string, 3> UserLogEventText{};
  std::filesystem::path SpotFolder, BustedFolder, UserLogFolder;
  std::string UtcTimeText;  // HHnnZ at start
  int AddOnMask = 0;        // the UserFlags bits that ask for add-ons in spot lines
  int HopLimit = 0;
  int DiagnosticLines = 0;
  int CpuBusyThreshold = 0;  // seconds
  std::string MainWindowCaption;

  // Called once cluster.cfg has been read (step 440): where the web console starts.
  std::function<void()> StartConsole;

  // A copy of every monitor line, for a sysop who runs the node in a terminal. EchoMonitor
  // passes on what the pane gained since the last call, or its whole text when the text
  // was replaced meanwhile.
  std::function<void(std::string_view)> MonitorEcho;
  void EchoMonitor();

  // What start-up found that the sysop should hear of, though the node runs on (a value not
  // taken, no sysop): each line also goes to the error log and the monitor. The program
  // prints them where its start is logged.
  std::function<void(std::string_view)> OnWarning;

 private:
  struct Row {
    int step;
    void (Startup::*run)();
  };
  static const Row kSteps[];

  void RunFrom(std::size_t index);
  void PauseThen(int ms, std::size_t index);
  void StepFailed(const std::string& description);
  void ReplaceMonitor(std::string text);
  void Warn(const std::string& text);

  void Prepare();
  void ResetCaches();
  void ReadPerfCounter();
  void SetStartingUp();
  void WaitIfAsked();
  void HoldHome();
  void EndStartUp(std::string message, int exitCode);
  void DecimalSeparatorStep();
  void StoreSizes();
  void GridFolder();
  void SchedulerStart();
  void BandNames();
  void ShowMainWindow();
  void LeapYearFlag();
  void ReadClock();
  void StreamsAndTimer();
  void ChooseConfigFile();
  void LockTest();
  void DataFolder();
  void CreateDataFolders();
  void SweepTempFiles();
  void StarterData();
  void ConfigPlaceholders();
  void ReadConfigFile();
  void NodeDirectoryPage();
  void LogonText();
  void DeveloperModeStep();
  void ManifestStep();
  void WindowPosition();
  void ShowConsole();
  void CaptionAndCpuWatch();
  void SpecialCalls();
  void StreamZero();
  void SystemName();
  void NodeTimes();
  void UserLogs();
  void HistoryStep();
  void DiagnosticsAndHops();
  void PcTypeFlags();
  void StatLabels();
  void SkimmerTemplates();
  void ListFiles();
  void WarnWithoutSysop();
  void WarnOfRefusedCall();
  void DisplaySetup();
  void Grids();
  void Ft8Feed();
  void SaveDefaultConfig();
  void Ready();
  void OpenTheLink();
  void Complete();

  Node& node_;
  platform::Timer pause_;
  std::size_t resumeAt_ = 0;
  bool paused_ = false;
  std::uint64_t echoedAppends_ = 0;
  std::uint64_t echoedEdits_ = 0;
  int instanceFd_ = -1;  // holds the home folder for the life of the node
};

}  // namespace qz::app

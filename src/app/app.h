#pragma once
// Life-cycle of the node: the start-up flags, the restart and the orderly shutdown.
//
// A restart is only ever requested: the requester sets RestartReason and calls
// StartRestartTimer, and the restart itself runs from that timer's tick, outside the
// routine that found the problem. It starts a fresh instance of the program with "wait"
// and then shuts this one down. ShutDown is the one way the process ends, whatever asks
// for it.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/timer.h"

namespace qz {
class Node;
}

namespace qz::app {

inline constexpr const char* ProgramVersion = "3.397";
inline constexpr const char* VersionNumber = "3397";

// How a close of the main window was asked for.
inline constexpr int vbFormControlMenu = 0;  // the sysop's close button: asks first
inline constexpr int vbFormCode = 1;         // code, a signal, the end of the process

class App {
 public:
  explicit App(Node& node);

  bool StartingUp = false;
  bool StartupComplete = false;
  bool RestartInProgress = false;
  bool ShuttingDown = false;
  bool DeveloperMode = false;
  std::string RestartReason;
  int RestartRequests = 0;  // how often StartRestartTimer was called
  std::string CommandLine;  // "wait" when a restart started this instance
  platform::WallTime ProgramStartTime{};

  // Enables TmrRestart; the caller has set RestartReason.
  void StartRestartTimer();
  void TmrRestart_Timer();
  // Starts the new instance and shuts down; nothing while a restart or shutdown runs.
  void RestartExe();
  // The orderly end; runs once. Every step runs even when an earlier one fails.
  void ShutDown();
  // The sysop's SHUTDOWN: the orderly end, with kExitStopped as the exit status, which the
  // scripts and the service units take as "stop the node and its front end for good"; any
  // other end (a crash, a kill, the node's own restart) is started again.
  void ShutDownForGood();
  static constexpr int kExitStopped = 4;
  void UnloadAllForms();
  // The main window's close request. UnloadMode vbFormControlMenu asks the sysop, and the
  // window stays (Cancel) until the answer Yes closes it; any other mode closes at once.
  void Form_QueryUnload(int& Cancel, int UnloadMode);
  // A close of the main window: by the sysop (vbFormControlMenu) or by code, as SIGTERM
  // and SIGINT ask for it. Ends the node unless the close was cancelled.
  void CloseMainWindow(int UnloadMode);
  // The "Restart Prog" button.
  void CmdIpNotOk_Click();
  // The error log's watchdog: reads each line written to the log with the memory figure
  // (MB) it carries, and asks for a restart when memory is above ClusterMemoryMax or the
  // line names an exhausted resource; warns on the main window when memory comes within
  // 100 MB of the limit.
  void Watchdog(const std::string& line, int CurrentMemoryMb);

  // Refreshes the node's uptime texts.
  void RunningTime();
  // The quarter-hour date roll-over and old-file housekeeping.
  void DateRollOver2();

  platform::Timer TmrRestart;

  // The program a restart starts, with "wait --home <home>".
  std::filesystem::path ProgramFile = "/proc/self/exe";
  // The file of the running program, not the /proc link that names it.
  std::filesystem::path RunningProgram() const;
  // Starts a process detached from this one; false when it could not be started.
  std::function<bool(const std::filesystem::path& program, const std::vector<std::string>& args)>
      StartProcess;

  // Set by the last step of ShutDown; main returns ExitCode once the loop has stopped.
  bool ProcessEnded = false;
  int ExitCode = 0;

  // The node tables of data/pc9x: the node time table alone, or all five of the close.
  void WriteNodeLists(bool allFive);

 private:
  void UnloadMainWindow();

  Node& node_;
};

}  // namespace qz::app

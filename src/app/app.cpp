#include "app/app.h"

#include <array>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/config_file.h"
#include "app/list_files.h"
#include "app/node.h"
#include "core/reporter.h"
#include "core/text.h"
#include "platform/process.h"

namespace qz::app {

namespace {

constexpr int kRestartTimerMs = 100;

// Texts that name an exhausted resource, looked for in the upper-cased line in this order.
constexpr std::array<std::string_view, 5> kResourceTexts = {
    "OUT OF MEMORY", "NO BUFFER SPACE", "OUT OF STRING SPACE", "NO TIMER AVAILABLE", "AUTOMATION ",
};

std::string Join(const core::StringArray& list) {
  std::string text;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) text.append("\r\n");
    text.append(list[i]);
  }
  return text;
}

void ShrinkToCount(core::StringArray& list, int count) {
  if (count >= 0 && list.size() > static_cast<std::size_t>(count) + 1) list.resize(count + 1);
}

}  // namespace

App::App(Node& node)
    : TmrRestart(node.loop, kRestartTimerMs, false),
      StartProcess(platform::StartProcess),
      node_(node) {
  ProgramStartTime = node.clock.Now();  // start-up sets it again at its own step
  TmrRestart.OnTick([this] { TmrRestart_Timer(); });

  // The foundation's reports reach the node here: the log's lines its watchdog, a fault
  // of the log a restart, the memory figure and removed files the main window, a list file
  // not read the monitor and standard error, as a country file not taken.
  core::ErrorLog& errors = node.core.errors;
  errors.Watchdog = [this](const std::string& line, int memoryMb) { Watchdog(line, memoryMb); };
  errors.Failed = [this](std::string reason) {
    RestartReason = std::move(reason);
    StartRestartTimer();
  };
  ui::MainWindow& ui = node.ui;
  errors.MemoryShown = [&ui](const std::string& text) { ui.MemoryButtonCaption = text; };
  node.core.files.Monitor = [&ui](std::string_view line) {
    ui.ForceMonitorLine = true;
    ui.DisplayText(line);
  };
  node.core.files.Warning = [&node](std::string_view line) {
    node.ui.ForceMonitorLine = true;
    node.ui.DisplayText("  " + std::string(line) + "\r\n");
    if (node.startup.OnWarning) node.startup.OnWarning(line);  // read when told: start-up is built last
  };
}

void App::StartRestartTimer() {
  ++RestartRequests;
  TmrRestart.Enabled(true);
}

void App::TmrRestart_Timer() { RestartExe(); }

void App::RestartExe() {
  TmrRestart.Enabled(false);
  if (RestartInProgress || ShuttingDown) return;
  core::ErrorLog& log = node_.core.errors;
  int step = 10;
  core::TrapVoid(
      log, "RestartExe Err",
      [&] {
        step = 20;
        log.ErrorHandler("RestartExe ", RestartReason);
        step = 40;
        log.ErrorHandler("RestartExe Err", " Attempting Shell  where =  40 " + RestartReason);
        RestartInProgress = true;
        const bool started =
            StartProcess && StartProcess(ProgramFile, {"wait", "--home", node_.home.string()});
        if (!started) {
          node_.ui.BackColor = ui::ColorRed;
          log.ErrorHandler("RestartExe Err", " Shell failed where =  40 " + RestartReason);
          log.ErrorHandler("RestartExe Err", " Shell failed: cannot start " + ProgramFile.string());
          // A node that could not start its successor keeps running; it must stay able to
          // restart once whatever stood in the way is gone.
          RestartInProgress = false;
          return;
        }
        log.ErrorHandler("RestartExe Err", " Shell OK where =  40 " + RestartReason);
        step = 50;
        node_.link.WinsockCluster.Close();
        step = 60;
        ShutDown();
      },
      [&](const std::exception& e) {
        if (step == 40) RestartInProgress = false;
        return core::Describe(e) + " where =  " + std::to_string(step) + " " + RestartReason;
      });
}

void App::ShutDown() {
  if (ShuttingDown) return;
  // A setting changed a moment ago still waits for its write; after this no file is saved.
  core::IgnoreFaults([&] { node_.ui.mail.SavePurgeNow(); });
  core::IgnoreFaults([&] { node_.spots.SavePeaksNow(); });
  ShuttingDown = true;
  core::IgnoreFaults([&] { node_.nodes.SendUserConnDiscInfo(); });
  core::IgnoreFaults([&] { node_.bulletins.SaveRawData(); });
  core::IgnoreFaults([&] { node_.geo.WriteGridDat(); });
  core::IgnoreFaults([&] { node_.users.DelayedWriteUpdateUserLog(""); });
  core::IgnoreFaults([&] { node_.users.remoteFiles.Flush(); });
  core::IgnoreFaults([&] {
    node_.core.errors.ErrorHandler(std::string(ProgramVersion) + " UnloadingAll ",
                                   node_.utc.LocalDateTimeText());
  });
  core::IgnoreFaults([&] { UnloadAllForms(); });
  ExitCode = 0;
  ProcessEnded = true;
  node_.loop.stop();
}

void App::ShutDownForGood() {
  if (ShuttingDown) return;
  core::IgnoreFaults([&] { node_.link.CloseUsersForShutdown(); });
  ShutDown();
  ExitCode = kExitStopped;
}

void App::UnloadAllForms() {
  ui::MainWindow& main = node_.ui;
  if (main.Loaded && !main.Unloading) {
    int cancel = 0;
    Form_QueryUnload(cancel, vbFormCode);
  }
  main.Loaded = false;
}

void App::Form_QueryUnload(int& Cancel, int UnloadMode) {
  core::IgnoreFaults([&] {
    if (UnloadMode != vbFormControlMenu) {
      UnloadMainWindow();
      return;
    }
    WriteNodeLists(false);
    node_.config.SaveCfg();
    node_.geo.WriteGridDat();
    // The window stays until the sysop has answered; "Yes" closes it from the answer.
    Cancel = 1;
    ui::Question q;
    q.Text = "Do you really want to end program? ";
    q.Title = "QZ Cluster";
    q.Buttons = ui::MsgButtons::YesNo;
    q.Icon = ui::MsgIcon::Question;
    q.DefaultAnswer = ui::MsgAnswer::No;
    q.OnAnswer = [this](ui::MsgAnswer answer) {
      // A close by code may have ended the node while the question was open.
      if (answer != ui::MsgAnswer::Yes || !node_.ui.Loaded || node_.ui.Unloading) return;
      core::IgnoreFaults([&] { UnloadMainWindow(); });
      node_.ui.Loaded = false;
      ShutDown();
    };
    node_.ui.Ask(std::move(q));
  });
}

void App::UnloadMainWindow() {
  node_.ui.Unloading = true;
  WriteNodeLists(true);
  node_.nodes.KeptRemoteUsers.Flush();
  node_.nodes.LinksKept.Note();
  node_.bulletins.SaveRawData();
  node_.geo.WriteGridDat();
  node_.core.errors.ErrorHandler(std::string(ProgramVersion) + " terminated",
                                 node_.utc.LocalDateTimeText());
  ShutDown();
}

void App::WriteNodeLists(bool allFive) {
  const std::filesystem::path dir = node_.home / "data/pc9x";
  core::Files& files = node_.core.files;
  nodes::Nodes& n = node_.nodes;
  files.WriteToHd(dir / "NodeTsmList.txt", Join(n.NodeTsmList), false);
  if (!allFive) return;
  ShrinkToCount(n.PC92List, n.PC92ListCount);
  files.WriteToHd(dir / "Pc92list.txt", Join(n.PC92List), false);
  n.MergeUserChanges();
  ShrinkToCount(n.FullUserList, n.FullUserListCount);
  files.WriteToHd(dir / "fulllist.txt", Join(n.FullUserList), false);
  files.WriteToHd(dir / "routinglist.txt", Join(n.RoutingList), false);
  files.WriteToHd(dir / "PC9xDupe.txt", Join(n.PC9xDupe), false);
}

void App::CloseMainWindow(int UnloadMode) {
  // A window already unloaded or on its way out has nothing more to close.
  if (!node_.ui.Loaded || node_.ui.Unloading) return;
  int cancel = 0;
  Form_QueryUnload(cancel, UnloadMode);
  if (cancel) return;
  // Also after a fault in the close handler: the window is gone, so the node ends.
  node_.ui.Loaded = false;
  ShutDown();
}

void App::DateRollOver2() { node_.housekeeping.DateRollOver2(); }

void App::RunningTime() { node_.commands.RunningTime(); }

std::filesystem::path App::RunningProgram() const {
  std::error_code ec;
  std::filesystem::path file = std::filesystem::read_symlink(ProgramFile, ec);
  return ec ? ProgramFile : file;
}

void App::CmdIpNotOk_Click() {
  RestartReason = " Restart Prog Button Clicked " + RunningProgram().stem().string();
  StartRestartTimer();
}

void App::Watchdog(const std::string& line, int CurrentMemoryMb) {
  ui::MainWindow& ui = node_.ui;
  ui::Label& indicator = ui.lblTick[7];
  const int ClusterMemoryMax = node_.settings.ClusterMemoryMax;

  // Once a restart runs, no second one is asked for from here.
  if (RestartInProgress) {
    ++ui.Beeps;
    ui.BackColor = ui::ColorRed;
    return;
  }
  if (StartupComplete && CurrentMemoryMb > ClusterMemoryMax) {
    indicator.Visible = true;
    RestartReason = " Memory Used > ClusterMemoryMax " + std::to_string(CurrentMemoryMb) + " " +
                    std::to_string(ClusterMemoryMax);
    StartRestartTimer();
    return;
  }
  const std::string upper = core::UpperAscii(line);
  for (std::string_view text : kResourceTexts) {
    if (upper.find(text) != std::string::npos) {
      indicator.Visible = true;
      RestartReason = " error found";
      StartRestartTimer();
      return;
    }
  }
  if (StartupComplete && CurrentMemoryMb > ClusterMemoryMax - 100) {
    indicator.Caption =
        " Memory Used = " + std::to_string(CurrentMemoryMb) + " so must restart soon.";
    indicator.Visible = true;
    ui.BackColor = ui::ColorYellow;
    ui.Label2.BackColor = ui::ColorYellow;
  }
}

}  // namespace qz::app

#include "app/startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "app/node.h"
#include "app/starter_data.h"
#include "core/files.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"

namespace qz::app {

namespace fs = std::filesystem;

namespace {

constexpr std::array<CommentMarker, 18> kCommentMarkers = {{
    {")", ">"},      {"(", "<"},      {">>", ">"},     {" SAT:", ">"},  {"<<", "<"},
    {"--", "-"},     {" >", ">"},     {"==", "="},     {":ES:", "<>"},  {":TR:", "<>"},
    {":SAT:", "<>"}, {":MS:", "<>"},  {":FAI:", "<>"}, {":EME:", "<>"}, {"-ES-", "<>"},
    {"-TR-", "<>"},  {" <", "<"},     {"> ", ">"},
}};

constexpr std::array<std::string_view, 32> kDataFolders = {
    "data/ann",         "data",           "data/badinfo",    "data/badspots",
    "data/debug",       "data/downloads", "data/cfg",        "data/dx",
    "data/files",       "data/grid",      "data/log/user",   "data/msg",
    "data/pc9x",        "data/unzipped",  "data/user",       "data/user/bad",
    "data/userRemote",  "data/BadBackBoneData", "data/PC92C", "data/wcy",
    "data/wwv",         "data/busted",    "data/busted/cw",  "data/busted/rtty",
    "data/busted/ft4",  "data/badspotsTor", "data/busted/ft8", "data/busted/psk",
    "data/busted/unknown", "data/badspotsIP", "data/badspotters", "data/badnodes",
};

constexpr std::string_view kBandNames = "All 160 80 60 40 30 20 17 15 12 10 6 2 1 70 MW 4 xx 23";
constexpr int kSkimmerCapacity = 16000;
constexpr int kAddOnMask = 0x7600;
constexpr int kHopLimit = 100;
constexpr int kCpuBusyThresholdSeconds = 30;
constexpr const char* kDefaultFt8Port = "7401";
constexpr const char* kLocked = "cluster.cfg is locked";

// The boundary of one step: the sequence writes the step's log lines itself.
class Quiet final : public core::Reporter {
 public:
  void ErrorHandler(std::string_view, std::string_view) override {}
};

enum class Lock { Free, Held };

// Whether another program holds cluster.cfg: its writer holds an exclusive lock while it
// rewrites the file, and a file this process may not open counts as held too.
Lock TestLock(const fs::path& path) {
  // O_NONBLOCK: a FIFO in the file's place would hold the open until a writer came.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) return Lock::Held;
    throw std::system_error(errno, std::generic_category(), path.string());
  }
  const int rc = ::flock(fd, LOCK_EX | LOCK_NB);
  const int err = errno;
  if (rc == 0) ::flock(fd, LOCK_UN);
  ::close(fd);
  if (rc == 0) return Lock::Free;
  if (err == EWOULDBLOCK) return Lock::Held;
  throw std::system_error(err, std::generic_category(), path.string());
}

// The port when the whole text is a number of a port.
std::optional<int> PortNumber(const std::string& text) {
  if (!core::IsReallyNumeric(text)) return std::nullopt;
  Quiet quiet;
  const double value = core::Trap(quiet, "", -1.0, [&] { return core::BankersRound(core::Val(text)); },
                                  [](const std::exception&) { return std::string(); });
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<int>(value);
}

bool ReadFails(std::string_view text, Settings& scratch) {
  try {
    ReadCfgText(text, scratch, ProgramVersion);
    return false;
  } catch (const CfgReadError&) {
    return true;
  }
}

// Removes the line that made the reader fail from text, so that the reading can be done
// again without it. The line is the first one, in file order, whose value is the failing
// value and whose reading up to and including it fails. False when no line is found.
bool RemoveFailingLine(std::string& text, const Settings& before, const CfgReadError& failure,
                       std::string& removed) {
  const char separator = text.find('^') != std::string::npos ? '^' : ',';
  struct Line {
    std::size_t begin, end;  // end: past its line feed
  };
  std::vector<Line> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = text.find('\n', at);
    const std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
    lines.push_back({at, end});
    at = end;
  }
  auto lineText = [&](const Line& line) {
    std::string s = text.substr(line.begin, line.end - line.begin);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    std::erase(s, '"');
    return s;
  };
  auto valueOf = [&](const std::string& s) {
    const std::size_t at = s.find(separator);
    return at == std::string::npos ? s : s.substr(at + 1);
  };
  const std::string& wanted = failure.value();
  for (int pass = 0; pass < 2; ++pass) {
    for (const Line& line : lines) {
      const std::string s = lineText(line);
      const std::string value = valueOf(s);
      const bool candidate =
          pass == 0 ? value == wanted : !wanted.empty() && value.find(wanted) != std::string::npos;
      if (!candidate) continue;
      Settings scratch = before;
      SetReaderDefaults(scratch);
      if (!ReadFails(std::string_view(text).substr(0, line.end), scratch)) continue;
      removed = s;
      text.erase(line.begin, line.end - line.begin);
      return true;
    }
  }
  return false;
}

}  // namespace

std::span<const CommentMarker> CommentMarkerTable() { return kCommentMarkers; }
std::span<const std::string_view> DataFolders() { return kDataFolders; }

// The sequence. Steps 480 to 483 of the original only sized window panes, which the
// console lays out by itself; the steps that built empty tables of other subsystems are
// their constructors now.
const Startup::Row Startup::kSteps[] = {
    {0, &Startup::Prepare},
    {1, &Startup::ResetCaches},
    {10, &Startup::ReadPerfCounter},
    {50, &Startup::SetStartingUp},
    {60, &Startup::WaitIfAsked},
    {70, &Startup::HoldHome},
    {80, &Startup::DecimalSeparatorStep},
    {100, &Startup::StoreSizes},
    {110, &Startup::GridFolder},
    {135, &Startup::SchedulerStart},
    {150, &Startup::BandNames},
    {174, &Startup::ShowMainWindow},
    {180, &Startup::LeapYearFlag},
    {182, &Startup::ReadClock},
    {185, &Startup::StreamsAndTimer},
    {200, &Startup::ChooseConfigFile},
    {220, &Startup::LockTest},
    {230, &Startup::DataFolder},
    {240, &Startup::CreateDataFolders},
    {240, &Startup::SweepTempFiles},
    {240, &Startup::StarterData},
    {250, &Startup::ConfigPlaceholders},
    {260, &Startup::ReadConfigFile},
    {300, &Startup::NodeDirectoryPage},
    {400, &Startup::LogonText},
    {410, &Startup::DeveloperModeStep},
    {420, &Startup::ManifestStep},
    {440, &Startup::WindowPosition},
    {440, &Startup::ShowConsole},
    {460, &Startup::CaptionAndCpuWatch},
    {485, &Startup::SpecialCalls},
    {490, &Startup::StreamZero},
    {500, &Startup::SystemName},
    {510, &Startup::NodeTimes},
    {530, &Startup::UserLogs},
    {535, &Startup::HistoryStep},
    {541, &Startup::DiagnosticsAndHops},
    {545, &Startup::PcTypeFlags},
    // Going live: each item on its own, so one that fails cannot keep the link closed.
    {550, &Startup::StatLabels},
    {550, &Startup::SkimmerTemplates},
    {550, &Startup::ListFiles},
    {550, &Startup::WarnOfRefusedCall},
    {550, &Startup::DisplaySetup},
    {550, &Startup::Grids},
    {550, &Startup::Ft8Feed},
    {550, &Startup::SaveDefaultConfig},
    {550, &Startup::Ready},
    {550, &Startup::OpenTheLink},
    {550, &Startup::Complete},
};

Startup::Startup(Node& node) : node_(node), pause_(node.loop) {
  pause_.OnTick([this] {
    pause_.Enabled(false);
    paused_ = false;
    RunFrom(resumeAt_);
  });
}

Startup::~Startup() {
  if (instanceFd_ >= 0) ::close(instanceFd_);
}

void Startup::Form_Load() { RunFrom(0); }

void Startup::RunFrom(std::size_t index) {
  const std::size_t count = std::size(kSteps);
  for (std::size_t i = index; i < count && !paused_ && !node_.app.ProcessEnded; ++i) {
    const Row& row = kSteps[i];
    Step = row.step;
    resumeAt_ = i + 1;
    bool failed = false;
    std::string description;
    Quiet quiet;
    core::TrapVoid(quiet, "", [&] { (this->*row.run)(); },
                   [&](const std::exception& e) {
                     failed = true;
                     description = core::Describe(e);
                     return std::string();
                   });
    if (failed) StepFailed(description);
  }
}

// The sequence logs the two lines its sysops know, then goes on with the next step.
void Startup::StepFailed(const std::string& description) {
  ++StepsFailed;
  core::ErrorLog& log = node_.core.errors;
  const std::string step = std::to_string(Step);
  log.ErrorHandler("Form_Load",
                   description + " where = " + step + " " + description + " " + LastCfgValue);
  log.ErrorHandler("Form_Load", description + " " + LastCfgValue + " where = " + step);
}

void Startup::PauseThen(int ms, std::size_t index) {
  resumeAt_ = index;
  paused_ = true;
  pause_.Interval(ms);
  pause_.Enabled(true);
}

void Startup::Warn(const std::string& text) {
  node_.core.errors.ErrorHandler("Form_Load", text);
  ui::MainWindow& ui = node_.ui;
  ui.ForceMonitorLine = true;
  ui.DisplayText(text + "\r\n");
  if (OnWarning) OnWarning(text);
}

void Startup::ReplaceMonitor(std::string text) {
  EchoMonitor();
  node_.ui.Rtb[0].SetText(text);
}

void Startup::EchoMonitor() {
  const ui::RichText& pane = node_.ui.Rtb[0];
  const std::string_view text = pane.Text();
  std::string_view fresh;
  if (pane.Edits() != echoedEdits_) {
    fresh = text;
  } else if (pane.Appended() > echoedAppends_) {
    const auto added = static_cast<std::size_t>(pane.Appended() - echoedAppends_);
    fresh = text.substr(text.size() - std::min(added, text.size()));
  }
  echoedEdits_ = pane.Edits();
  echoedAppends_ = pane.Appended();
  if (MonitorEcho && !fresh.empty()) MonitorEcho(fresh);
}

// Before step 1: the error log's folder first, so that everything after can be logged.
void Startup::Prepare() {
  const fs::path& home = node_.home;
  node_.core.files.AddDirectory(home / "data/debug");
  node_.core.errors.ErrorHandler(
      std::string(ProgramVersion) + " in " + node_.app.RunningProgram().string() + " Started at",
      node_.utc.LocalDateTimeText());
  node_.link.WinsockCluster.Close();

  for (std::size_t k = 0; k < BlankFiller.size(); ++k) {
    BlankFiller[k] = k <= 14 ? std::string(k + 3, ' ') : std::string();
  }
  ui::MainWindow& ui = node_.ui;
  ui.SpotDataText[40] = std::string(11, ' ');
  ui.lblTick[14].Caption = "CPU 100%";
  ui.lblTick[14].Visible = false;
  ui.lblTick[22].Caption = "CPU too Busy to Update Screen";
  ui.lblTick[22].Visible = false;
}

void Startup::ResetCaches() {
  node_.core.dates.TimeTextHour = 25;
  node_.utc.LastTsm = 99999;
}

void Startup::ReadPerfCounter() {
  core::Dates& dates = node_.core.dates;
  dates.PerfFrequency = 1'000'000'000;  // the steady clock counts nanoseconds
  dates.PerfMicrosPerTick = dates.PerfFrequency ? 1'000'000.0 / dates.PerfFrequency : 0;
}

void Startup::SetStartingUp() { node_.app.StartingUp = true; }

void Startup::WaitIfAsked() {
  if (node_.app.CommandLine != "wait") return;
  // The predecessor that asked for the pause has closed the link and ended well before.
  ReplaceMonitor("Wait 10 seconds\r\n\r\n");
  PauseThen(kWaitMs, resumeAt_);
}

// A running node holds its home folder for its whole life: a second node on the same folder
// would take the front end's link from it and write the same files. That one ends before it
// reads its settings. Taken after the pause a node restarting itself asks for, by which time
// its predecessor has most often let the folder go; a predecessor slow to end is waited for
// a while longer.
void Startup::HoldHome() {
  const fs::path& home = node_.home;
  instanceFd_ = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (instanceFd_ < 0 || ::flock(instanceFd_, LOCK_EX | LOCK_NB) == 0) return;
  ::close(instanceFd_);
  instanceFd_ = -1;
  if (node_.app.CommandLine == "wait" && ++HomeTries < kHomeTries) {
    PauseThen(kHomeRetryMs, resumeAt_ - 1);  // this step again
    return;
  }
  SecondInstance = true;
  node_.core.errors.ErrorHandler("Starting second instance ", node_.utc.LocalDateTimeText());
  EndStartUp("another node runs on " + home.string() + ": this one does not start", kExitHomeHeld);
}

void Startup::DecimalSeparatorStep() {
  const std::lconv* conv = std::localeconv();
  const std::string point = conv && conv->decimal_point ? conv->decimal_point : ".";
  if (point.find(',') != std::string::npos) {
    DecimalSeparator = ",";
  } else {
    DecimalSeparator = ".";
    DecimalPointFlag = 1;
  }
}

void Startup::StoreSizes() {
  node_.settings.SkimmerDupesNotAllowed = true;
  ui::Label& label = node_.ui.lblSpotData[69];
  label.Caption = std::to_string(kSkimmerCapacity);
  label.ToolTipText = "Ubound Skimmer array";
}

void Startup::GridFolder() { node_.geo.GridFolder = node_.home / "data/grid/"; }

void Startup::SchedulerStart() {
  // The hourly job first runs about five minutes after start.
  node_.scheduler.HourlyTicks = 55;
  node_.settings.MailPurge = "3";
}

void Startup::BandNames() {
  node_.settings.Font = 8;
  BustedFolder = node_.home / "data/busted/";
  core::StringArray words;
  core::SplitToArray(kBandNames, words, " ");
  for (std::size_t i = 0; i < BandName.size() && i < words.size(); ++i) BandName[i] = words[i];
}

void Startup::ShowMainWindow() { node_.ui.Loaded = true; }

// The console needs its port from cluster.cfg, so the window reaches the sysop's browser
// only now, as it became usable in the original at this step.
void Startup::ShowConsole() {
  if (StartConsole) StartConsole();
}

void Startup::LeapYearFlag() {
  const platform::WallTime now = node_.clock.Now();
  const auto local = now + std::chrono::seconds(node_.clock.UtcOffsetSeconds(now));
  const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(local)};
  node_.core.dates.LeapYear = static_cast<int>(ymd.year()) % 4 == 0;
}

void Startup::ReadClock() {
  UtcClock& utc = node_.utc;
  utc.ReadTimeZone();
  utc.CheckTodaysDate();
  const int s = utc.Tsm();
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02dZ", s / 3600, (s / 60) % 60);
  UtcTimeText = text;
  utc.EpochMinutes = utc.MidnightMinutes + utc.MinuteOfDay;
}

void Startup::StreamsAndTimer() {
  SpotFolder = node_.home / "data/dx/";
  if (node_.link.StreamTable.empty()) node_.link.StreamTable.resize(1);  // the console
  node_.scheduler.Timer1[1].Restart();
}

void Startup::ChooseConfigFile() {
  Choice = node_.config.ChooseCfgFile();
  if (Choice.configErrorShown) {
    ui::Label& indicator = node_.ui.lblTick[12];
    indicator.Caption = "Config Error";
    indicator.ToolTipText = Choice.configErrorTip;
    indicator.Visible = true;
  }
}

void Startup::LockTest() {
  if (Choice.path.empty() || Choice.isBackup) return;  // the backup is never tested
  LockTestFlag = true;
  const Lock lock = TestLock(Choice.path);
  LockTestFlag = false;
  if (lock == Lock::Free) return;

  ++LockTries;
  ui::MainWindow& ui = node_.ui;
  ui.ForceMonitorLine = true;
  ui.DisplayText("Trying to open cluster.cfg.  Try # " + std::to_string(LockTries) + "\r\n");
  ui.ForceMonitorLine = true;
  ui.DisplayText("  ... close any instances of " + node_.app.RunningProgram().filename().string() +
                 " which are open\r\n");
  if (LockTries < kLockTries) {
    PauseThen(kLockRetryMs, resumeAt_ - 1);  // this step again
    return;
  }
  EndStartUp(std::string(kLocked) + " by another program after " + std::to_string(kLockTries) + " tries; start-up ended",
             kExitCfgLocked);
}

// Nothing of the node runs yet, so there is nothing to shut down; the exit code tells
// whoever started the node that it did not start.
void Startup::EndStartUp(std::string message, int exitCode) {
  FatalMessage = std::move(message);
  node_.core.errors.ErrorHandler("Form_Load", FatalMessage);
  ui::MainWindow& ui = node_.ui;
  ui.ForceMonitorLine = true;
  ui.DisplayText(FatalMessage + "\r\n");
  EchoMonitor();
  node_.app.StartingUp = false;
  node_.app.ExitCode = exitCode;
  node_.app.ProcessEnded = true;
  node_.loop.stop();
}

void Startup::DataFolder() {
  // The node never changes its working folder: two nodes may share a process.
  const fs::path data = node_.home / "data";
  std::error_code ec;
  if (fs::is_directory(data, ec)) return;
  node_.core.errors.ErrorHandler("Form_Load ", "Path not found - " + data.string());
  node_.core.files.AddDirectory(data);
}

void Startup::CreateDataFolders() {
  for (std::string_view folder : kDataFolders) node_.core.files.AddDirectory(node_.home / folder);
}

// A save cut short (power loss, a kill) leaves its temporary file beside the file it was
// to replace; nothing else ever removes it. Only with the home held by this node: another
// node on the same folder may be saving right now.
void Startup::SweepTempFiles() {
  if (SecondInstance) return;
  node_.housekeeping.RemoveOrphanTempFiles(kDataFolders);
}

// A home without a country file takes no spot at all; it starts with the shipped copy.
void Startup::StarterData() {
  const fs::path target = node_.geo.cty.Path();
  std::error_code ec;
  if (fs::is_regular_file(target, ec) && fs::file_size(target, ec) > 0 && !ec) return;
  const fs::path starter = StarterCountryFile();
  if (!fs::is_regular_file(starter, ec)) {
    node_.core.errors.ErrorHandler("StarterData", "no starter country file at " + starter.string());
    return;
  }
  if (!node_.core.files.CopyFileWhole(starter, target)) return;  // reported by the copy
  ui::MainWindow& ui = node_.ui;
  ui.ForceMonitorLine = true;
  ui.DisplayText("Country file " + target.filename().string() + " installed from the starter data\r\n");
}

void Startup::ConfigPlaceholders() {
  UserLogFolder = node_.home / "data/log/user/";
  Settings& settings = node_.settings;
  settings.ClusterCall = "Node Call";
  Step = 255;
  settings.WinsockIp = "127.0.0.1";
  settings.WinsockPort = "9003";
}

// LoadCfg, except that a line the reader cannot take costs only that line: it is logged
// and left out, and the file is read again without it. The reader itself stops at such a
// line, and every setting after it would fall back to its default — and be written over
// the sysop's values at the next save.
void Startup::ReadConfigFile() {
  node_.users.lists.InitBadCallList();
  std::error_code ec;
  if (Choice.path.empty() || !fs::is_regular_file(Choice.path, ec)) {
    CfgRead = node_.config.LoadCfg(Choice.path);  // the reader's defaults; nothing to read
    return;
  }
  Step = 280;
  std::string text = node_.core.files.GetBinaryData(Choice.path);
  Settings& settings = node_.settings;
  const Settings before = settings;
  Step = 300;
  for (;;) {
    settings = before;
    SetReaderDefaults(settings);
    std::optional<CfgReadError> failure;
    try {
      CfgRead = ReadCfgText(text, settings, ProgramVersion);
      for (const std::string& value : CfgRead.NotTaken) Warn("cluster.cfg: " + value);
      return;
    } catch (const CfgReadError& e) {
      failure = e;
    }
    LastCfgValue = failure->value();
    StepFailed(failure->what());
    std::string removed;
    if (!RemoveFailingLine(text, before, *failure, removed)) return;  // as far as it read
    node_.core.errors.ErrorHandler("Form_Load", "cluster.cfg line left out, its setting keeps its default: " + removed);
  }
}

// The first start of a new version shows the sysop the public node directory with this
// node's entry. There is no screen here: the console shows it, as a link when the sysop
// opens the console later.
void Startup::NodeDirectoryPage() {
  if (CfgRead.NodeDirectoryPageDue) node_.ui.ShellOpen(node_.settings.NodeDirectoryAddress());
}

void Startup::LogonText() {
  if (Choice.path.empty()) return;
  Settings& settings = node_.settings;
  const std::string_view trimmed = [&] {
    std::string_view t = settings.Logon1;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
  }();
  if (trimmed.empty()) settings.Logon1 = "Welcome to " + settings.ClusterCall;
}

void Startup::DeveloperModeStep() {
  if (Choice.path.empty()) return;
  node_.bulletins.LastWwvHour = 99;
  node_.environment.SetDeveloperMode(node_.settings.ClusterCall);
}

// The visual-styles manifest belongs to developer builds only; an ordinary node removes
// its own and keeps the switch off.
void Startup::ManifestStep() {
  node_.ui.IsSpecialNodeCall(node_.settings.ClusterCall);
  if (Choice.path.empty()) return;
  node_.ui.ManifestAtStartUp();
}

void Startup::WindowPosition() {
  Settings& settings = node_.settings;
  if (settings.MainLeft < -100000 || settings.MainTop < -100000) {
    settings.MainLeft = 0;
    settings.MainTop = 0;
    settings.MainWidth = 7000;
    settings.MainHeight = 7000;
  }
}

void Startup::CaptionAndCpuWatch() {
  CpuBusyThreshold = kCpuBusyThresholdSeconds;
  node_.scheduler.CpuIndicatorShown = 1;
  MainWindowCaption = std::string("QZ Cluster ") + ProgramVersion + " " + node_.settings.ClusterCall +
                      "   " + node_.app.RunningProgram().string();
}

void Startup::SpecialCalls() {
  AddOnMask = kAddOnMask;
  node_.scheduler.Timer1[9].Enabled(true);
  node_.users.LoadSpecialCalls();
}

void Startup::StreamZero() { node_.link.CurrentStream = 0; }

void Startup::SystemName() {
  node_.environment.SystemName = node_.environment.getWin10os();
  UserLogEventText = {"User logged out  ", "User logged in   ", "User reconnected "};
}

void Startup::NodeTimes() {
  node_.nodes.LoadNodeTsmList();
  node_.app.ProgramStartTime = node_.clock.Now();
}

void Startup::UserLogs() { node_.users.LoadUserLogs(); }

void Startup::HistoryStep() {
  if (node_.settings.AutoStart) {
    node_.history.StartUP();
  } else {
    Step = 540;
    node_.history.cmdStartVisible = true;
  }
}

void Startup::DiagnosticsAndHops() {
  DiagnosticLines = node_.settings.ClusterCall.find(kDiagnosticCall) != std::string::npos ? 1 : 0;
  HopLimit = kHopLimit;
}

void Startup::PcTypeFlags() { node_.nodes.InitPcTypeFlags(); }

void Startup::StatLabels() {
  ui::MainWindow& ui = node_.ui;
  for (int i = 0; i <= 89; ++i) ui.SpotDataText[i] = ui.lblSpotData[i].Caption;
}

void Startup::SkimmerTemplates() {
  node_.verify.InitPc11Template();
  node_.feeds.SkimmerDim();
}

void Startup::ListFiles() {
  node_.link.LocalSkimmerList.assign(1, " Local Skimmer List");
  node_.listFiles.HashClearSysopPasswordsAside(node_.loop);
  node_.listFiles.ReadAllCfgFiles();
  WarnWithoutSysop();
}

// Without a sysop in the list every call logs in as a user, the sysop's own call too, and
// nothing else would tell him why his password is never asked for.
void Startup::WarnWithoutSysop() {
  const Settings& s = node_.settings;
  const std::size_t rows = std::min(s.SysopCall.size(), s.SysopLevel.size());
  bool anyCall = false;
  for (std::size_t k = 1; k < rows; ++k) {
    if (s.SysopCall[k].empty()) continue;
    if (s.SysopLevel[k] != 0) return;
    anyCall = true;
  }
  Warn(anyCall ? "No sysop: data/cfg/Sysop.cfg gives no call the sysop's rights (tick \"Sysop\" at "
                 "Configuration > Sysop/Passwords)"
               : "No sysop: data/cfg/Sysop.cfg lists no call, so every call logs in without a password and none "
                 "has the sysop's rights (add one at Configuration > Sysop/Passwords)");
}

// A call that other nodes of this kind refuse at their log-in prompt keeps every link this
// node dials to one of them from coming up, and nothing here would say why: the refusal
// shows only in the front end's log, at each dial.
void Startup::WarnOfRefusedCall() {
  const std::string& call = node_.settings.ClusterCall;
  if (node_.link.PeersTakeLoginCall(call)) return;
  Warn("Cluster Call \"" + call +
       "\" is not a valid callsign: nodes of this kind refuse it when this node dials them, so no "
       "such link comes up (set the call at Configuration > Winsock)");
}

void Startup::DisplaySetup() {
  ui::Label& busy = node_.ui.lblTick[22];
  busy.Caption = "CPU too Busy to Update Screen";
  busy.Visible = true;
  node_.settings.SkimmerDataSpotsVerified = true;
}

void Startup::Grids() {
  node_.geo.LoadGrids();
  node_.geo.GetNewGridSquares();
}

// The feed is not opened here; its reconnect timer does that. A port that is no whole
// number would have kept the whole node from going live; it is logged and the feed's
// designed port is used.
void Startup::Ft8Feed() {
  Settings& settings = node_.settings;
  feeds::Feeds& feeds = node_.feeds;
  feeds.Ft8LoadBoxes();
  if ((settings.Modes & 1) == 0) return;
  feeds.WinsockFt8RemoteHost = settings.Ft8Url;
  std::optional<int> port = PortNumber(settings.Ft8Port);
  if (!port) {
    node_.core.errors.ErrorHandler("Form_Load", "FT8 Port " + settings.Ft8Port +
                                                    " is no port number; " + kDefaultFt8Port + " used");
    settings.Ft8Port = kDefaultFt8Port;
    port = PortNumber(settings.Ft8Port);
  }
  feeds.WinsockFt8RemotePort = *port;
  feeds.Ft8AutoConnect();
}

// A node started in an empty folder writes its configuration at once, so the sysop finds
// every setting with its default in cluster.cfg.
void Startup::SaveDefaultConfig() {
  if (!Choice.path.empty()) return;
  node_.config.SaveCfg();
}

void Startup::Ready() {
  ui::MainWindow& ui = node_.ui;
  node_.app.StartingUp = false;
  ui.MonitorVisible = true;
  ui.ForceMonitorLine = true;
  ui.DisplayText("\r\n*** READY ***\r\n");
  EchoMonitor();
  if (!node_.link.WinsockClusterConnected()) {
    ui.lblTick[1].Caption = "Ready";
    ui.lblTick[1].Visible = true;
  }
  ui::Label& indicator = ui.lblTick[4];
  indicator.Caption = "Winsock";
  indicator.ToolTipText = "Red if failed, yellow when trying.";
  indicator.BackColor = ui::ColorYellow;
  node_.core.errors.ErrorHandler("Startup Sub finished", node_.utc.LocalDateTimeText());
}

void Startup::OpenTheLink() { node_.openLink.cmdConnWinsock_Click(); }

void Startup::Complete() {
  node_.app.StartingUp = false;  // also when the step that clears it failed
  node_.app.StartupComplete = true;
  node_.scheduler.HeartbeatTime = static_cast<int>(std::lround(node_.utc.LocalSecondsSinceMidnight()));
  Finished = true;
}

}  // namespace qz::app

#include "app/scheduler.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "platform/memory.h"

namespace qz::app {

namespace {

using link::kFieldSep;
using link::kRecordEnd;


}  // namespace

// One row per element, in index order: the interval and enabled state at load, and the job.
// Elements that fall due together tick in index order, because they are armed in it.
constexpr std::array<Scheduler::Row, Scheduler::kTimers> Scheduler::kTable = {{
    {61000, false, &Scheduler::GridTimer},          // 0  one-shot
    {5000, false, &Scheduler::LinkStamp},           // 1  periodic once started
    {500, true, &Scheduler::UserListRefresh},       // 2  one-shot
    {60000, true, &Scheduler::Pc92Minute},          // 3  minute counters
    {30, false, &Scheduler::DisconnectQueue},       // 4  one-shot
    {50, false, &Scheduler::SendQueue},             // 5  one record per tick until empty
    {61000, true, &Scheduler::Hourly},              // 6  tick counters
    {60000, false, &Scheduler::MailTimeout},        // 7  one-shot
    {100, false, &Scheduler::GridReSort},           // 8  counting one-shot
    {60000, false, &Scheduler::QuarterHour},        // 9  periodic once started
    {10000, false, &Scheduler::CountryAndVersion},  // 10 one-shot
    {500, false, &Scheduler::ConnectionCount},      // 11 one-shot
    {60000, true, &Scheduler::NodeTimeOutJob},      // 12 tick counter
    {60000, true, &Scheduler::WwvPage},             // 13 periodic
    {30000, true, &Scheduler::UserBatch},           // 14 one-shot
    {500, true, &Scheduler::ControlQueue},          // 15 one-shot once it has work
    {500, true, &Scheduler::Heartbeat},             // 16 periodic
    {5, false, &Scheduler::StatLabels},             // 17 one-shot
    {200, false, &Scheduler::AnnStatLabels},        // 18 one-shot
    {61000, false, &Scheduler::UserLogWrite},       // 19 one-shot
    {1000, false, &Scheduler::BusyReaderWatch},     // 20 counting
    {1, false, &Scheduler::ParkedShowLog},          // 21 one-shot
    {2000, true, &Scheduler::TimeStamp},            // 22 periodic
    {500, true, &Scheduler::UserLabels},            // 23 one-shot
    {57000, false, &Scheduler::GridFileWriter},     // 24 multi-step one-shot
    {5000, false, &Scheduler::ParkedSkimmerSpot},   // 25 parked-spot slots 0..4
    {5000, false, &Scheduler::ParkedSkimmerSpot},   // 26
    {5000, false, &Scheduler::ParkedSkimmerSpot},   // 27
    {5000, false, &Scheduler::ParkedSkimmerSpot},   // 28
    {5000, false, &Scheduler::ParkedSkimmerSpot},   // 29
    {100, false, &Scheduler::ReaderRetry},          // 30 one-shot once the link is up
    {250, false, &Scheduler::NoJob},                // 31 no job
}};

Scheduler::Scheduler(Node& node) : Timer1(platform::MakeTimers<kTimers>(node.loop)), node_(node) {
  ui::MainWindow& ui = node_.ui;
  ui.lblSpotData[42].ToolTipText = "Current WWV Hour";
  ui.lblSpotData[43].ToolTipText = "Last Web Hour";
  ui.lblSpotData[50].ToolTipText = "Skimmer spots dropped because too busy.";
  for (int i = 0; i < kTimers; ++i) {
    Timer1[i].OnTick([this, i] { Timer1_Timer(i); });
    Timer1[i].Interval(kTable[i].interval);
    Timer1[i].Enabled(kTable[i].enabled);
  }
}

void Scheduler::Timer1_Timer(int Index) {
  step_ = 0;
  core::TrapVoid(
      node_.core.errors, "Timer1",
      [&] {
        if (node_.utc.MinuteOfDay != LastMinuteHandled && !node_.app.StartingUp)
          node_.verify.Skimmer12Minute();
        if (Index < 0 || Index >= kTimers) return;
        step_ = 1;
        (this->*kTable[Index].job)(Index);
      },
      [&](const std::exception& e) {
        return std::to_string(Index) + " where = " + std::to_string(step_) + " " +
               core::Describe(e);
      });
}

// The grid save counts down from the first change it has not saved: a later change does
// not put it off, or changes coming more often than its interval would keep it from ever
// running (and a node killed would lose them all).
void Scheduler::RestartTimer1() { Timer1[0].Enabled(true); }
void Scheduler::RestartTimer17() { Timer1[17].Restart(); }
void Scheduler::RestartTimer18() { Timer1[18].Restart(); }

void Scheduler::StopSelf(int index) { Timer1[index].Enabled(false); }

void Scheduler::GridTimer(int i) {
  StopSelf(i);
  step_ = 2;
  node_.geo.WriteGridDat();
  step_ = 3;
  Timer1[i].Interval(61000);
}

void Scheduler::LinkStamp(int) {
  // The liveness stamp that SHOW/CONFIGURATION and SHOW/USERS check.
  node_.link.LinkConnectTimer = static_cast<float>(node_.utc.LocalSecondsSinceMidnight());
  step_ = 2;
  node_.ui.lblSpotData[50].Caption = std::to_string(node_.verify.SkimmerTooBusyCount);
}

void Scheduler::UserListRefresh(int i) {
  StopSelf(i);
  step_ = 2;
  node_.nodes.UpdateTab1();
}

void Scheduler::Pc92Minute(int) {
  // Memory freed in the minute (log-ins and log-outs, the stream table growing, SH/DX
  // answers) goes back to the system rather than staying in the resident set.
  platform::ReleaseFreeMemory();
  // Only connected minutes count.
  if (!node_.link.WinsockClusterConnected()) return;
  std::array<ui::Label, 3>& lbl = node_.ui.lblTimer;
  ++KeepaliveMinutes;
  ++Pc92Minutes;
  step_ = 2;
  if (Pc92Minutes >= 120) {
    node_.nodes.PC92PeriodicSend();
    Pc92Minutes = 0;
    lbl[2].Caption = "120";
    lbl[2].BackColor = ui::ColorGreen;
    // The configuration record restarts the keep-alive count.
    KeepaliveMinutes = 0;
  } else {
    lbl[2].Caption = std::to_string(120 - Pc92Minutes);
    if (Pc92Minutes == 1) lbl[2].BackColor = ui::ColorWhite;
  }
  step_ = 3;
  lbl[1].Caption = "Off";
  step_ = 4;
  if (KeepaliveMinutes >= 15) {
    KeepaliveMinutes = 0;
    node_.nodes.SendPC92Keepalive();
  }
  step_ = 5;
  lbl[0].Caption = std::to_string(15 - KeepaliveMinutes);
}

void Scheduler::DisconnectQueue(int i) {
  StopSelf(i);
  std::vector<std::string>& queue = node_.link.DisconnectQueue;
  if (queue.size() <= 1) return;
  step_ = 2;
  for (std::size_t e = 1; e < queue.size(); ++e) {
    if (queue[e].empty()) continue;
    const std::vector<std::string_view> f = core::SplitViews(queue[e], ' ');
    if (f.size() > 2) continue;
    std::string record = "8";
    record.append(1, kFieldSep).append(f[0]).append(1, kFieldSep).append("Disconnect");
    if (f.size() == 2) record.append(1, kFieldSep).append(f[1]);
    // The link adds its own terminator as well: the record leaves with two, which the
    // front end has always been sent.
    record.push_back(kRecordEnd);
    node_.link.SendToWinsockQuiet(record);
  }
  step_ = 3;
  queue.assign(1, std::string());
  node_.nodes.UpdateTab1();
}

void Scheduler::SendQueue(int i) {
  std::vector<std::string>& queue = node_.link.SendQueue;
  if (queue.size() <= 1) return;
  step_ = 2;
  // Each stream gets its oldest queued record per tick, so a connection sees its log-in
  // texts 50 ms apart in order; other streams' records do not wait behind them, or a burst
  // of connections would wait minutes for their banners and time out at the front end.
  std::unordered_set<int> served;
  std::size_t kept = 1;
  for (std::size_t r = 1; r < queue.size(); ++r) {
    const int stream = link::Link::QueuedStream(queue[r]);
    if (served.insert(stream).second) {
      // The texts joined to the record leave with it, this node's records stamped now.
      node_.nodes.StampAsTheyLeave(queue[r]);
      node_.link.SendToWinsockQuiet(queue[r]);
      node_.link.QueuedRecordLeft(stream);
      node_.nodes.NoteSetUpLeft(stream, queue[r]);
    } else {
      if (kept != r) queue[kept] = std::move(queue[r]);
      ++kept;
    }
  }
  step_ = 3;
  queue.resize(kept);
  if (kept == 1) {
    StopSelf(i);
    queue.assign(1, std::string());
    node_.link.QueuedRecords.clear();
  }
}

void Scheduler::Hourly(int) {
  node_.utc.CheckTodaysDate();
  step_ = 2;
  ++HourlyTicks;
  node_.verify.SkimmerMaxDisplay();
  step_ = 3;
  if (HourlyTicks > 59) {
    node_.utc.LastTsm = 99999;  // the next reading is taken whatever it is
    node_.mail.MailForwardQue();
    node_.update.DownloadCtyFile();
    HourlyTicks = 0;
    node_.link.CheckUserList();
  }
  step_ = 4;
  if (!node_.feeds.RbnUp) node_.feeds.ConnectRBN();
  step_ = 5;
  if (!node_.link.WinsockClusterConnected()) {
    NodeReconnectMinutes = 0;
    NodePingMinutes = 0;
    return;
  }
  step_ = 6;
  node_.nodes.ReconnectNodes();
  step_ = 7;
  ++NodePingMinutes;
  if (NodePingMinutes >= 3) {
    NodePingMinutes = 0;
    node_.nodes.NodePing();
  }
}

void Scheduler::MailTimeout(int i) {
  if (node_.app.StartingUp) return;
  StopSelf(i);
  node_.mail.MailForwardBusy = false;
  Timer1[i].Interval(60000);
  step_ = 2;
  node_.mail.RunMailQueue("timeout");
}

void Scheduler::GridReSort(int i) {
  if (++ReSortTicks < 31) return;
  ReSortTicks = 0;
  StopSelf(i);
  step_ = 2;
  node_.geo.ReSortGrid2();
}

void Scheduler::QuarterHour(int) {
  if (node_.app.StartingUp) return;
  ++QuarterHourTicks;
  step_ = 2;
  if (QuarterHourTicks > 14) {
    QuarterHourTicks = 0;
    node_.update.AutoInstalledMask = 0;
    node_.update.VersionCheckCaller = "Timer1 - case 9";
    node_.update.GetLatestVersions();
    node_.app.DateRollOver2();
  } else if (QuarterHourTicks == 14) {
    step_ = 3;
    node_.ui.ShowOldestSpotDate();
    node_.link.LoginTimeout();
  }
}

void Scheduler::CountryAndVersion(int i) {
  StopSelf(i);
  step_ = 2;
  node_.geo.LoadWl_cty();
  // A retry that still finds no country file asks the update server nothing: the
  // quarter-hour check does, and one server question per 15 minutes is enough.
  if (node_.geo.cty.FileMissing()) return;
  step_ = 3;
  node_.update.frmUpdate_Load();
  node_.update.VersionCheckCaller = "Timer1 - case 10";
  node_.update.GetLatestVersions();
  node_.update.frmUpdate_Show();
}

void Scheduler::ConnectionCount(int i) {
  StopSelf(i);
  node_.ui.DisplayNrLocalConnections();
}

void Scheduler::NodeTimeOutJob(int) {
  node_.ui.TriggerUserListUpdate();
  step_ = 2;
  if (++NodeTimeOutTicks <= 10) return;
  NodeTimeOutTicks = 0;
  node_.nodes.NodeTimeOut();
  // The uptime texts are refreshed here only in the first two passes.
  if (MinutesRunning < 12) {
    step_ = 3;
    node_.app.RunningTime();
    const auto running = node_.clock.Now() - node_.app.ProgramStartTime;
    MinutesRunning =
        static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(running).count());
  }
}

void Scheduler::WwvPage(int) {
  if (!node_.settings.GetWwv) return;
  auto& lbl = node_.ui.lblSpotData;
  const int lastWwvHour = node_.bulletins.LastWwvHour;
  const int slot = node_.utc.UtcHour() / 3 * 3;
  lbl[42].Caption = std::to_string(slot);
  step_ = 2;
  if (slot == lastWwvHour) {
    if (!WwvSlotShown) {
      WwvSlotShown = true;
      lbl[42].BackColor = ui::ColorGreen;
    }
    return;
  }
  step_ = 3;
  lbl[43].Caption = lastWwvHour < 24 ? std::to_string(lastWwvHour) : std::string();
  lbl[42].BackColor = ui::ColorYellow;
  lbl[43].BackColor = ui::ColorYellow;
  WwvSlotShown = false;
  // Fetched every minute until the bulletin of the current slot has come in.
  node_.bulletins.Command7_Click();
}

void Scheduler::UserBatch(int i) {
  StopSelf(i);
  Timer1[i].Interval(30000);
  step_ = 2;
  node_.nodes.SendUserConnDiscInfo();
}

void Scheduler::ControlQueue(int i) {
  link::Link& link = node_.link;
  std::vector<std::string>& queue = link.DisconnectMsgQueue;
  // A record queued by UserBye waits until the front end has taken the farewell text.
  if (link.SendCompleted == 0 || queue.size() <= 1) return;
  step_ = 2;
  StopSelf(i);
  for (std::size_t e = 1; e < queue.size(); ++e) {
    link.SendToWinsockQuiet(queue[e]);
    const std::vector<std::string_view> f = core::SplitViews(queue[e], kFieldSep);
    if (f.size() != 4) continue;
    const double stream = core::BankersRound(core::Val(f[1]));
    // A stream that the table does not hold has nothing to free.
    if (stream < 0 || stream >= static_cast<double>(link.StreamTable.size())) continue;
    const auto s = static_cast<std::size_t>(stream);
    link::Stream& row = link.StreamTable[s];
    // The stream may have been given to a new connection in the meantime; that one stays.
    if (core::Val(f[3]) != static_cast<double>(row.ConnId)) continue;
    row.Callsign.clear();
    row.StreamState = 0;
    if (s < node_.ui.lblcalls.size()) node_.ui.lblcalls[s].BackColor = ui::ColorWhite;
  }
  step_ = 3;
  queue.assign(1, std::string());
}

void Scheduler::Heartbeat(int) {
  ui::MainWindow& ui = node_.ui;
  if (CpuIndicatorShown == 1) {
    CpuIndicatorShown = 0;
    ui.lblTick[14].Visible = false;
  }
  step_ = 2;
  if (CpuBusyPending) {
    node_.core.errors.ErrorHandler("CPU too busy ", std::to_string(CpuBusySeconds) + " secs");
    CpuBusyPending = false;
  } else if (!MonitorShown) {
    ui.MonitorVisible = true;
    MonitorShown = true;
  }
  step_ = 3;
  HeartbeatTime = static_cast<int>(node_.utc.LocalSecondsSinceMidnight());
}

void Scheduler::StatLabels(int i) {
  StopSelf(i);
  node_.ui.RefreshAllStatLabels();
}

void Scheduler::AnnStatLabels(int i) {
  StopSelf(i);
  node_.ui.RefreshAnnStatLabels();
}

void Scheduler::UserLogWrite(int i) {
  node_.users.DelayedWriteUpdateUserLog("");
  step_ = 2;
  StopSelf(i);
}

void Scheduler::BusyReaderWatch(int i) {
  if (++ReaderBusyTicks < 5) return;
  step_ = 2;
  node_.core.errors.ErrorHandler("WinsockClusterBusy for ",
                                 std::to_string(ReaderBusyTicks) + " secs ");
  ReaderBusyTicks = 0;
  step_ = 3;
  // Whether the reader is still stuck or has finished on its own, the watch ends here and
  // one pass of the reader takes in what it buffered meanwhile; a watch left running
  // would only log the same line every five seconds.
  link::Link& link = node_.link;
  link.ReaderBusy = false;
  StopSelf(i);
  link.WinsockCluster_DataArrival(0);
}

void Scheduler::ParkedShowLog(int i) {
  StopSelf(i);
  node_.users.Showlog();
}

void Scheduler::TimeStamp(int) { node_.nodes.TxTSM(); }

void Scheduler::UserLabels(int i) {
  StopSelf(i);
  node_.ui.ArrangeUserLabels();
}

void Scheduler::GridFileWriter(int i) {
  geo::Geo& geo = node_.geo;
  core::Files& files = node_.core.files;
  // One file per tick; the backups follow one tick after the last write. A write that
  // fails (reported by the writer) keeps its flag, so the next tick tries again rather
  // than the learnt grids waiting for the shutdown.
  if (geo.GridDirty) {
    // A grid.dat the load could not read is never written over, nor copied.
    if (geo.GridFileUnread() ||
        files.WriteArrayToFile(geo.GridFolder / geo::kGridFile, geo.GridDb, false, geo.GridDbCount))
      geo.GridDirty = false;
    return;
  }
  step_ = 2;
  if (geo.BadGridDirty) {
    if (files.WriteArrayToFile(geo.GridFolder / geo::kBadGridFile, geo.BadGridList, false,
                               geo.BadGridCount))
      geo.BadGridDirty = false;
    return;
  }
  step_ = 3;
  StopSelf(i);
  // GridNew.dat exists only once a bad grid was seen; a missing file has nothing to back up.
  for (const char* name : {geo::kGridFile, geo::kBadGridFile}) {
    if (name == geo::kGridFile && geo.GridFileUnread()) continue;
    const std::filesystem::path file = geo.GridFolder / name;
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) files.MakeBackUpFile(file);
  }
}

void Scheduler::ParkedSkimmerSpot(int i) { node_.feeds.RunDelayedSkimmerSpot(i); }

void Scheduler::ReaderRetry(int i) {
  if (!node_.link.WinsockClusterConnected()) return;  // keeps ticking until it is
  StopSelf(i);
  node_.link.WinsockCluster_DataArrival(0);
}

void Scheduler::NoJob(int i) { StopSelf(i); }

}  // namespace qz::app

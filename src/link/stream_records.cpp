// The front end's records about its streams: its stream range ("AA01", "AA02"), a stream
// reset for a new connection ("AA06"), a start time ("AA04"), a log-in time-out ("AA05"),
// a stream's callsign ("AA16") and the end of a connection ("AA17").
#include <chrono>
#include <string>

#include "app/node.h"
#include "core/numbers.h"
#include "link/link.h"
#include "link/record_fields.h"

namespace qz::link {

namespace {

std::string SecondsSince(platform::Clock& clock, platform::WallTime start) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(clock.Now() - start);
  return std::to_string(secs.count()) + " secs";
}

}  // namespace

void Link::StreamRangeStarted(const core::StringArray& f) {
  // Both fields are read before anything is reset, so a short record changes nothing.
  const int first = StreamNumber(f.at(1));
  const int last = StreamNumber(f.at(2));
  if (!StreamWithinLimit(last, "AA01")) return;
  const platform::WallTime start = node_.clock.Now();
  node_.ui.DisplayText(core::FastJoin(f, "^", -1) + "\r\n");
  core::ErrorLog& log = node_.core.errors;
  log.ErrorHandler("Loading Winsock Streams ", std::to_string(last));

  // Every connection the front end had is gone: its users leave the network the usual way
  // rather than staying listed as logged in.
  loggedOutAtRangeStart_.clear();
  keptArrival_.clear();
  {
    StreamGuard guard(node_);
    for (int s = 1; s <= MaxStream(); ++s) {
      CurrentStream = s;
      const Stream& row = StreamTable[static_cast<std::size_t>(s)];
      const int state = row.StreamState;
      if (state == 0 || state == 3) continue;
      if (state < 17) {
        loggedOutAtRangeStart_[s] = {row.Callsign, row.ConnId};
        UserLoggedInOut(false);
      } else {
        node_.nodes.NodeDisconnect(false, "");
      }
    }
  }

  nodes::Nodes& nodes = node_.nodes;
  const std::string own = node_.settings.ClusterCall;
  const std::string ownEntry = own + " " + own + " 0";
  ConnectedNodeList.assign(1, std::string());
  ConnectedNodeListSorted = false;
  nodes.DepNodeList.assign(1, std::string());
  nodes.RefreshRemoteCallList();
  nodes.UsersSortedByUser.assign(3001, std::string());
  nodes.UsersSortedByUser[0] = "  UsersSortedByUser";
  nodes.UsersSortedByUser[1] = ownEntry;
  nodes.UsersSortedByUserCount = 1;
  nodes.UsersSortedByUserChanged = true;
  nodes.UserByNode.resize(2);
  nodes.UserByNode[1] = ownEntry;
  log.ErrorHandler("Finished Dimensioning ", SecondsSince(node_.clock, start));

  FirstStream = first;
  LoadStreams(0, last, 5);
  for (int s = FirstStream; s <= MaxStream(); ++s) {
    StreamTable[static_cast<std::size_t>(s)].StreamState = 0;
    if (static_cast<std::size_t>(s) < node_.ui.lblcalls.size()) {
      ui::Label& label = node_.ui.lblcalls[static_cast<std::size_t>(s)];
      label.Caption.clear();
      label.BackColor = ui::ColorWhite;
    }
  }
  log.ErrorHandler("Finished Loading Streams ", SecondsSince(node_.clock, start));
  // The connections the front end holds are reported next; a log-in a restart of this node
  // left open, or a link it kept, whose connection is not among them is closed once they
  // have been told.
  node_.users.AwaitReports();
  node_.nodes.LinksKept.AwaitReports();
  // The Users tab and the PC9x summary count the streams anew, the first range of a node's
  // start as the new range of a front end started again: not at the next log-in.
  node_.scheduler.Timer1[11].Restart();
}

void Link::StreamRangeChanged(const core::StringArray& f) {
  if (f.size() != 3) return;
  const int first = StreamNumber(f[1]);
  const int last = StreamNumber(f[2]);
  if (!StreamWithinLimit(last, "AA02")) return;
  if (first != FirstStream) FirstStream = first;
  if (last == MaxStream()) return;
  LoadStreams(FirstStream, last, 2);
  node_.ui.lblcalls.at(static_cast<std::size_t>(last)).Visible = true;
}

void Link::StreamStartTime(const core::StringArray& f) {
  Row(StreamNumber(f.at(1))).StartTime = f.at(2);
}

void Link::StreamTimedOut(const core::StringArray& f) {
  const int s = StreamNumber(f.at(1));
  Stream& row = Row(s);
  CurrentStream = s;
  row.Callsign = "T/O";
  ui::Label& label = node_.ui.lblcalls.at(static_cast<std::size_t>(s));
  label.Caption = "no call";
  label.BackColor = ui::ColorRed;
  row.StreamState = 9;
}

void Link::StreamReset(const core::StringArray& f) {
  const int s = StreamNumber(f.at(2));
  const std::string& text = f.at(1);
  if (!StreamWithinLimit(s, "AA06")) return;
  CurrentStream = s;
  if (s > MaxStream()) LoadStreams(FirstStream, s, 6);
  Stream& row = Row(s);
  row.StreamState = 0;
  if (s > HighestStreamLabel) LabelStep();
  if (f.size() == 7) {
    node_.users.UserClearAll();
    const double id = core::BankersRound(core::Val(f[6]));
    MaxConnId = static_cast<int>(id);
    row.ConnId = static_cast<int>(id);
  }
  LastStream = s;
  node_.ui.DisplayText("             ->" + StreamTag(s) + " " + text + "\r\n");
  ui::Label& label = node_.ui.lblcalls.at(static_cast<std::size_t>(s));
  label.Caption.clear();
  label.BackColor = kCyan;
  node_.ui.TriggerUserLabelsArrange();
}

void Link::StreamCallsign(const core::StringArray& f) {
  if (f.size() != 4) return;
  const int s = StreamNumber(f[2]);
  Stream& row = Row(s);
  CurrentStream = s;
  node_.ui.lblcalls.at(static_cast<std::size_t>(s)).Caption = f[1];
  row.Callsign = f[1];
  SetClientSpotFormat(0);
}

void Link::StreamClosed(const core::StringArray& f) {
  if (f.size() < 4) return;
  const double value = core::Val(f[2]);
  if (f.size() > 4) {
    node_.core.errors.ErrorHandler("AA17 Error, Where = 21 ",
                                   "AA17 stream " + core::FormatDecimal(value, 0));
    return;
  }
  if (value == 0 || f[1].size() > 25) return;
  const int s = StreamNumber(f[2]);
  // No front end ever held such a stream: a fault of the record, not a sign that the two
  // programs sized their ranges differently.
  if (!StreamWithinLimit(s, "AA17")) return;
  ui::MainWindow& ui = node_.ui;
  ui::Control* box = Text2();
  if (s == ui.MonitoredStream && box != nullptr && box->BackColor != ui::ColorYellow) {
    ui.MonitoredStream = 0;
    box->BackColor = ui::ColorYellow;
  }
  if (s > MaxStream()) {
    // The front end uses a stream the node never sized: the two no longer agree.
    const std::string what = "AA17 stream " + std::to_string(s);
    node_.core.errors.ErrorHandler("Error - Restarting", what + " Where = 21 tempdata2(2) = " +
                                                             std::to_string(s) + " HighSocket = " +
                                                             std::to_string(MaxStream()));
    node_.app.RestartReason = "Error - Restarting WinsockCluster " + what + " 21";
    node_.app.StartRestartTimer();
    return;
  }
  Stream& row = Row(s);
  CurrentStream = s;
  if (static_cast<std::size_t>(s) < ui.lblcalls.size()) {
    ui.lblcalls[static_cast<std::size_t>(s)].BackColor = ui::ColorWhite;
  }
  if (row.StreamState != 0 && row.StreamState != 3) {
    if (row.StreamState < 17) {
      UserLoggedInOut(false);
    } else {
      node_.nodes.NodeDisconnect(false, "");
    }
  }
  node_.nodes.CloseLinkLogBudget(s);
  node_.spots.DropHeldNodeItems(s);
  keptArrival_.erase(s);
  Row(s).StreamState = 0;
  node_.users.UserClearAll();
}

}  // namespace qz::link

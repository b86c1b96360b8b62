// The receiving side of the front-end link: the read pass that cuts the received text
// into records, the dispatch by record code, the handshake answers and the socket events.
//
// Nothing here passes received text to the error log: its lines are scanned for the words
// that make the node restart itself, and a remote user can type anything. Log lines name
// the record code (one of the known ones) and stream numbers instead.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "app/node.h"
#include "core/reporter.h"
#include "link/link.h"
#include "link/record_fields.h"
#include "nodes/remote_users.h"

namespace qz::link {

namespace {

constexpr int kHelloWaitMs = 200;
constexpr int kQrvWaitMs = 250;
constexpr std::size_t kStartTimeMax = 32;  // "dd-Mmm-yyyy hh:mm:ss" and room to spare

const char* const kFrameLine = "    ***********************************************";
const char* const kHelpLines[] = {
    "    *   Close all other instances of qzcluster    *",
    "    *   Then press \"Connect Winsock\"              *",
    "    *   ... if you still have a problem,          *",
    "    *   make sure qzfront is running              *",
};

// The record codes the dispatch knows, in the order it tests them.
enum class Code { None, AA00, AA39, AA16, AA17, AA01, AA04, AA02, AA06, AA03, AA38, AA18, AA05, QRV };

Code CodeOf(std::string_view record) {
  const std::string_view code = record.substr(0, 4);
  if (code == "AA00") return Code::AA00;
  if (code == "AA39") return Code::AA39;
  if (code == "AA16") return Code::AA16;
  if (code == "AA17") return Code::AA17;
  if (code == "AA01") return Code::AA01;
  if (code == "AA04") return Code::AA04;
  if (code == "AA02") return Code::AA02;
  if (code == "AA06") return Code::AA06;
  if (code == "AA03") return Code::AA03;
  if (code == "AA38") return Code::AA38;
  if (code == "AA18") return Code::AA18;
  if (code == "AA05") return Code::AA05;
  if (record.substr(0, 3) == "QRV") return Code::QRV;
  return Code::None;
}

}  // namespace

void Link::WinsockCluster_DataArrival(long) {
  core::TrapVoid(
      node_.core.errors, "WinsockCluster-DataArrival 2", [&] { ReadPass(); },
      [&](const std::exception& e) {
        // The pass is over whatever happened; a stuck busy flag would hold every later read.
        ReaderBusy = false;
        node_.ui.lblTick[21].Visible = false;
        return "Where = " + std::to_string(step_) + " " + core::Describe(e) + "  Temp = ";
      });
}

std::string Link::TakeArrivedText() {
  std::string text;
  text.swap(arrived_);
  return text;
}

void Link::ReadPass() {
  ui::MainWindow& ui = node_.ui;
  step_ = 1;
  // A handshake wait holds the reader; what arrives meanwhile waits in the socket's text.
  // So does output that the front end has not taken yet.
  if (held_ || inputHeld_) return;
  if (!FrontEndHello && !WinsockClusterConnected()) {
    node_.scheduler.Timer1[30].Enabled(true);
    return;
  }
  step_ = 2;
  if (ReaderBusy) {
    const std::string incoming = TakeArrivedText();
    if (RxBuff.size() + incoming.size() > kRxBuffSize) {
      RxBuff.clear();
      node_.core.errors.ErrorHandler("WinsockCluster-DataArrival 1",
                                     "Where = " + std::to_string(step_) +
                                         " RxBuff Overflow & cleared " +
                                         std::to_string(incoming.size()) + " bytes");
    } else {
      RxBuff.append(incoming);
    }
    platform::Timer& watch = node_.scheduler.Timer1[20];
    if (watch.Enabled()) return;
    ui.lblTick[21].BackColor = ui::ColorRed;
    watch.Enabled(true);
    node_.core.errors.ErrorHandler("WinsockCluster ", " is busy");
    return;
  }
  step_ = 3;
  if (FrontEndHello) ReaderBusy = true;
  const std::string incoming = TakeArrivedText();
  step_ = 4;
  if (!ui.DisplayFrozen && !BusyIndicatorShown) {
    ui.lblTick[21].Visible = true;
    ui.lblTick[21].BackColor = kCyan;
    BusyIndicatorShown = true;
  }
  step_ = 5;
  if (static_cast<int>(RxBuff.size()) > RxBuffPeak) RxBuffPeak = static_cast<int>(RxBuff.size());
  step_ = 6;
  std::string text;
  text.reserve(RxLeftover.size() + RxBuff.size() + incoming.size());
  text.append(RxLeftover).append(RxBuff).append(incoming);
  RxLeftover.clear();
  RxBuff.clear();
  step_ = 7;
  std::size_t start = 0;
  passEnded_ = false;
  if (discardingRecord_) {
    // The rest of a refused record goes, up to its end.
    const std::size_t end = text.find(kInRecordEnd);
    if (end == std::string::npos) {
      text.clear();
    } else {
      start = end + 1;
      discardingRecord_ = false;
    }
  }
  if (!turnSliceGiven_) {
    // The first pass of a turn has the whole slice; the passes of further reads in the same
    // turn take in what arrived, serving users' lines, and hold the node links' text.
    nodeTextLeft_ = kNodeTextPerTurn;
    turnSliceGiven_ = true;
    node_.loop.AtEndOfTurn([this, alive = std::weak_ptr<int>(alive_)] {
      if (!alive.expired()) turnSliceGiven_ = false;
    });
  }
  bool goOn = true;
  while (!text.empty()) {
    const std::size_t end = text.find(kInRecordEnd, start);
    if (end == std::string::npos) {
      if (text.size() - start > kMaxRecordLength) {
        RefuseLongRecord(std::string_view(text).substr(start));
        discardingRecord_ = true;
        break;
      }
      RxLeftover.assign(text, start);
      break;
    }
    step_ = 8;
    const std::string_view record = std::string_view(text).substr(start, end - start);
    if (record.size() > kMaxRecordLength) {
      RefuseLongRecord(record);
    } else {
      goOn = TakeRecord(record);
    }
    start = end + 1;
    if (!goOn) {
      // A handshake wait, or output the front end has not taken: the rest is handled once
      // that is over, before anything newer.
      RxLeftover.assign(text, start);
      break;
    }
  }
  if (goOn) TakeHeldBack();
  if (!heldBack_.empty()) ScheduleHeldBack();
  BoundHeldBack();
  step_ = 9;
  // A link that came, went or settled in this pass is on disk before anything else runs: a
  // node killed now finds it at its next start. What its users did follows within a second.
  nodes::SettleAfterPass(node_);
  node_.nodes.KeptRemoteUsers.Note();
  node_.nodes.LinksKept.Note();
  // Work the map left for later (a whole list dropped a slice a pass) goes on in the next
  // pass, as a burst's next slice would.
  if (nodes::NetworkWorkLeft(node_)) ScheduleHeldBack();
  ReaderBusy = false;
  if (BusyIndicatorShown) {
    ui.lblTick[21].Visible = false;
    BusyIndicatorShown = false;
    LastBusyEndTsm = node_.utc.Tsm();
  }
}

namespace {

// A stream field of plain digits; -1 for any other text.
int PlainStream(std::string_view field) {
  if (field.empty() || field.size() > 9) return -1;
  int s = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return -1;
    s = s * 10 + (c - '0');
  }
  return s;
}

// Field n of a record, without its separators.
std::string_view FieldOf(std::string_view record, int n) {
  for (; n > 0; --n) {
    const std::size_t caret = record.find('^');
    if (caret == std::string_view::npos) return {};
    record.remove_prefix(caret + 1);
  }
  return record.substr(0, record.find('^'));
}

}  // namespace

Link::RecordPlace Link::PlaceOf(std::string_view record) const {
  RecordPlace place;
  int field = 0;
  switch (CodeOf(record)) {
    case Code::AA00:
      place.text = true;
      field = 1;
      break;
    case Code::AA39:
    case Code::AA04:
    case Code::AA05:
      field = 1;
      break;
    case Code::AA03:
      place.callFor = FieldOf(record, 1) != "Connect Request";
      field = place.callFor ? 1 : 2;
      break;
    case Code::AA06:
      field = 2;
      break;
    case Code::AA16:
    case Code::AA38:
      place.callFor = true;
      field = 2;
      break;
    case Code::AA17:
      place.end = true;
      field = 2;
      break;
    case Code::AA02:
      // A wider range with the same first stream changes no stream that is already there.
      place.widens = FirstStream > 0 && PlainStream(FieldOf(record, 1)) == FirstStream &&
                     PlainStream(FieldOf(record, 2)) >= MaxStream();
      return place;
    case Code::AA01:
    case Code::AA18:
    case Code::QRV:
    case Code::None:
      return place;
  }
  place.stream = PlainStream(FieldOf(record, field));
  // A record whose stream cannot be read keeps its place among all records.
  if (place.stream < 0) place = RecordPlace{};
  return place;
}

bool Link::NodeLinkText(int stream) const {
  return stream >= 0 && stream <= MaxStream() && StreamTable[static_cast<std::size_t>(stream)].StreamState > 16;
}

bool Link::HoldsBack(std::string_view record) {
  const RecordPlace place = PlaceOf(record);
  if (place.stream < 0) {
    // Anything about the link or every stream waits for everything before it, and all that
    // comes after waits for it; a wider range excepted, which no held record can mind.
    if (heldBack_.empty() || (place.widens && heldBackOther_ == 0)) return false;
    ++heldBackOther_;
  } else {
    // A record about one stream keeps its place among that stream's records only. A call
    // named for a stream waits for the ends of connections held before it: the call may
    // be one of theirs, back on a new connection.
    const bool behind = heldBackOther_ > 0 || heldBackOf_.contains(place.stream) ||
                        (place.callFor && heldBackEnds_ > 0);
    if (!behind) {
      if (!place.text || !NodeLinkText(place.stream)) return false;
      if (nodeTextLeft_ > 0 && !nodes::NodeTextWaits(node_)) {
        nodeTextLeft_ -= std::min(nodeTextLeft_, record.size());
        return false;
      }
    }
    ++heldBackOf_[place.stream];
    if (place.end) ++heldBackEnds_;
  }
  heldBack_.push_back({std::string(record), place});
  heldBackBytes_ += record.size();
  return true;
}

bool Link::Handle(std::string_view record) {
  Dispatch(record);
  if (passEnded_) return false;
  if (WinsockCluster.Unsent() >= kFrontEndQueueBytes) {
    // The rest waits, like the socket, until the front end has taken the output.
    HoldInput();
    return false;
  }
  return true;
}

bool Link::TakeRecord(std::string_view record) { return HoldsBack(record) || Handle(record); }

bool Link::TakeHeldBack() {
  while (!heldBack_.empty()) {
    HeldRecord& next = heldBack_.front();
    const int s = next.place.stream;
    if (next.place.text && NodeLinkText(s)) {
      if (nodeTextLeft_ == 0 || nodes::NodeTextWaits(node_)) return true;
      nodeTextLeft_ -= std::min(nodeTextLeft_, next.text.size());
    }
    const std::string record = std::move(next.text);
    const RecordPlace place = next.place;
    heldBack_.pop_front();
    heldBackBytes_ -= record.size();
    if (s < 0) {
      --heldBackOther_;
    } else {
      if (const auto it = heldBackOf_.find(s); it != heldBackOf_.end() && --it->second == 0) heldBackOf_.erase(it);
      if (place.end) --heldBackEnds_;
    }
    if (!Handle(record)) return false;
  }
  return true;
}

void Link::ScheduleHeldBack() {
  if (heldBackPosted_) return;
  heldBackPosted_ = true;
  // The next slice is handed to the loop once this turn has ended: its output (the replies
  // served between the slices) leaves first, and the sockets are read before it runs. A
  // slice posted from within the turn would run in the same one, and the next in it too.
  node_.loop.AtEndOfTurn([this, alive = std::weak_ptr<int>(alive_)] {
    if (alive.expired()) return;
    node_.loop.post([this, alive] {
      if (alive.expired()) return;
      heldBackPosted_ = false;
      if (!heldBack_.empty() || nodes::NetworkWorkLeft(node_)) WinsockCluster_DataArrival(0);
    });
  });
}

void Link::BoundHeldBack() {
  // Reading goes on as soon as the backlog is back under its bound: what the front end
  // wrote behind the burst (a user's line) is read after the next slice, not once half of
  // the backlog is gone.
  const bool over = heldBackBytes_ > kHeldBackMax;
  if (over == heldBackPaused_) return;
  heldBackPaused_ = over;
  if (over) {
    WinsockCluster.PauseReading(true);
  } else if (!inputHeld_) {
    WinsockCluster.PauseReading(false);
  }
}

void Link::RefuseLongRecord(std::string_view record) {
  // Only the code of a known record is named: the text is the other end's.
  const Code code = CodeOf(record);
  const std::string_view name =
      code == Code::None ? std::string_view() : record.substr(0, code == Code::QRV ? 3 : 4);
  node_.core.errors.ErrorHandler("WinsockCluster-DataArrival",
                                 "Where = " + std::to_string(step_) + " record " +
                                     std::string(name) + " over " +
                                     std::to_string(kMaxRecordLength) + " bytes refused");
}

bool Link::StreamWithinLimit(int stream, std::string_view code) {
  if (stream <= kMaxStreams) return true;
  node_.core.errors.ErrorHandler("WinsockCluster-DataArrival",
                                 std::string(code) + " stream " + std::to_string(stream) +
                                     " above Max Streams " + std::to_string(kMaxStreams) +
                                     " refused");
  return false;
}

void Link::Dispatch(std::string_view record) {
  const Code code = CodeOf(record);
  if (code == Code::None) return;
  // One bad record costs only itself; the records after it are still handled.
  core::TrapVoid(
      node_.core.errors, "WinsockCluster-DataArrival",
      [&] {
        switch (code) {
          case Code::AA00:
            StreamData(record);
            break;
          case Code::AA39:
            KeptLinesArrived(SplitFields(record, '^'));
            break;
          case Code::AA16:
            StreamCallsign(SplitFields(record, '^'));
            break;
          case Code::AA17:
            StreamClosed(SplitFields(record, '^'));
            break;
          case Code::AA01:
            StreamRangeStarted(SplitFields(record, '^'));
            break;
          case Code::AA04:
            StreamStartTime(SplitFields(record, '^'));
            break;
          case Code::AA02:
            StreamRangeChanged(SplitFields(record, '^'));
            break;
          case Code::AA06:
            StreamReset(SplitFields(record, '^'));
            break;
          case Code::AA03: {
            const core::StringArray f = SplitFields(record, '^');
            if (f.size() >= 4 && f[1] == "Connect Request") {
              ConnectRequest(f);
            } else {
              // The text keeps the "^" it holds: a node that dialled in may send its
              // first sentences in the same read as its call.
              LoginInput(SplitFields(record, '^', 3));
            }
            break;
          }
          case Code::AA38:
            ReannounceStream(SplitFields(record, '^'));
            break;
          case Code::AA18:
            FrontEndHelloRecord(SplitFields(record, '^'));
            break;
          case Code::AA05:
            StreamTimedOut(SplitFields(record, '^'));
            break;
          case Code::QRV:
            FrontEndIdentity(record);
            break;
          case Code::None:
            break;
        }
      },
      [&](const std::exception& e) {
        return "Where = " + std::to_string(step_) + " " + core::Describe(e) + " " +
               std::string(record.substr(0, code == Code::QRV ? 3 : 4)) + " stream " +
               std::to_string(CurrentStream);
      });
}

void Link::FrontEndHelloRecord(const core::StringArray& fields) {
  // Our front end tells its start time with its hello (older ones send the code alone),
  // for the uptime of the welcome text, SH/CLUSTER and SH/VERSION.
  if (fields.size() >= 2 && !fields[1].empty()) {
    commands::Commands& commands = node_.commands;
    commands.FrontEndStartTime = fields[1].substr(0, kStartTimeMax);
    commands.UptimeMinute = -1;  // the next welcome reckons with it, not a minute later
  }
  FrontEndHello = true;
  FrontEndHello2 = true;
  SendRaw("rxAA18");
  HoldReader(kHelloWaitMs);
}

void Link::FrontEndIdentity(std::string_view record) {
  // "QRV <name> <vvvv>^<folder>". The folder is kept for the record only: the node never
  // works in a folder that another program names.
  FrontEndPath.clear();
  const std::size_t caret = record.find('^');
  if (caret != std::string_view::npos) {
    const std::size_t p = caret + 1;  // its position counted from 1
    if (p < 5) throw std::out_of_range("Invalid procedure call or argument");
    FrontEndVersion = std::string(record.substr(p - 5, 4));
    FrontEndPath = std::string(record.substr(p));
    if (p < 10) throw std::out_of_range("Invalid procedure call or argument");
    FrontEndName = std::string(record.substr(4, p - 10));
  } else {
    if (record.size() > 4) FrontEndVersion = "2.xx";
    if (record.size() > 12) FrontEndName = std::string(record.substr(4, record.size() - 9));
  }
  qrvAnswerDue_ = true;
  HoldReader(kQrvWaitMs);
}

void Link::HoldReader(int ms) {
  held_ = true;
  passEnded_ = true;
  hold_.Interval(ms);
  hold_.Restart();
}

void Link::EndHold() {
  hold_.Enabled(false);
  held_ = false;
  if (qrvAnswerDue_) {
    qrvAnswerDue_ = false;
    SendRaw(node_.settings.QrvAnswer);
  }
  WinsockCluster_DataArrival(0);
}

void Link::HoldInput() {
  inputHeld_ = true;
  trim_.Enabled(false);
  WinsockCluster.PauseReading(true);
}

void Link::WinsockCluster_SendComplete() {
  SendCompleted = 1;
  if (!inputHeld_) return;
  inputHeld_ = false;
  if (!heldBackPaused_) WinsockCluster.PauseReading(false);
  trim_.Restart();
  WinsockCluster_DataArrival(0);
}

void Link::SendRaw(std::string_view text) {
  if (WinsockClusterConnected()) WinsockCluster.SendData(text);
}

void Link::LabelStep() {
  ui::MainWindow& ui = node_.ui;
  HighestStreamLabel = CurrentStream;
  if (ui.lblcalls.size() <= static_cast<std::size_t>(CurrentStream)) {
    ui.lblcalls.resize(static_cast<std::size_t>(CurrentStream) + 1,
                       ui::Label{"", "", false, ui::ColorWhite});
  }
  ui::Label& label = ui.lblcalls[static_cast<std::size_t>(CurrentStream)];
  label.Visible = true;
  ui.SpotDataText[65] = std::to_string(CurrentStream);
  ui.lblSpotData[65].ToolTipText = label.Caption;
  ui.TriggerUserLabelsArrange();
}

void Link::WinsockCluster_Connect() {
  // A new connection starts a new conversation: nothing of the old one is carried into it.
  arrived_.clear();
  RxLeftover.clear();
  RxBuff.clear();
  discardingRecord_ = false;
  heldBack_.clear();
  heldBackOf_.clear();
  heldBackOther_ = 0;
  heldBackEnds_ = 0;
  heldBackBytes_ = 0;
  heldBackPaused_ = false;
  hold_.Enabled(false);
  held_ = false;
  inputHeld_ = false;
  qrvAnswerDue_ = false;
  SendRaw("QZ Cluster");
  ui::MainWindow& ui = node_.ui;
  ui.ForceMonitorLine = true;
  ui.DisplayText("Winsock Connected\r\n");
  ui.lblTick[4].Visible = false;
  ui.lblTick[1].Visible = false;
  node_.scheduler.NodeReconnectMinutes = 100;
  node_.scheduler.NodePingMinutes = 100;
  LinkConnectTimer = static_cast<float>(node_.utc.LocalSecondsSinceMidnight());
  node_.openLink.LinkUp();
}

void Link::WinsockCluster_Close() {
  ui::Label& indicator = node_.ui.lblTick[4];
  if (!indicator.Visible) {
    indicator.Visible = true;
    indicator.BackColor = ui::ColorRed;
  }
  node_.scheduler.NodeReconnectMinutes = 0;
  node_.scheduler.NodePingMinutes = 0;
  // The front end went away (most often a restart of it): the dead socket is let go and
  // the link opened again on a timer.
  WinsockCluster.Close();
  node_.openLink.LinkLost();
}

void Link::WinsockCluster_Error(int, const std::string& description) {
  ui::MainWindow& ui = node_.ui;
  ui.lblTick[4].Visible = true;
  WinsockCluster.Close();
  ui.lblTick[4].BackColor = ui::ColorRed;
  ui.lblTick[1].Visible = true;
  app::OpenLink& reopen = node_.openLink;
  // While the node tries again on its own, the failure of each attempt says nothing new:
  // the indicator stays red, and the monitor and the log are spared a box every few seconds.
  const bool alreadyShown = reopen.Reconnecting();
  reopen.LinkLost();
  if (alreadyShown) return;
  const auto show = [&ui](const std::string& line) {
    ui.ForceMonitorLine = true;
    ui.DisplayText(line);
  };
  show("\r\n");
  show(std::string("\r\n\r\n") + kFrameLine + "\r\n");
  for (const char* line : kHelpLines) show(std::string(line) + "\r\n");
  show(std::string(kFrameLine) + "\r\n\r\n\r\n");
  node_.core.errors.ErrorHandler("WinsockCluster ", description);
}

}  // namespace qz::link

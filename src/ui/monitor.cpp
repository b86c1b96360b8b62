// The monitor pane: DisplayText, the gate that decides which lines the selected view shows,
// and the diagnostic notes.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "app/node.h"
#include "ui/main_window.h"

namespace qz::ui {

namespace {

// Limits both the monitor pane and the backlog kept while no console shows it.
constexpr int kPaneLimit = 20000;  // characters the pane keeps, about
constexpr int kPaneCut = 1000;     // cut from the front when a write would pass the limit
// Compared with the heartbeat's age in DisplayText: an age of 10 still passes, 11 marks the node
// as busy.
constexpr int kWatchdogSeconds = 10;
constexpr std::int32_t kFt8Flag = 0x20;

// The values are the selector's option indexes. SelectMonitorView stores them in
// settings.MonitorMode and passes some to ListVerifyRing, so they cannot be renumbered on their
// own.
enum View : int {
  kOff = 0,
  kAll = 1,
  kCall = 2,
  kLast = 3,
  kDx = 4,
  kPc41 = 5,
  kSkimmer = 6,
  kBustNotSkimmer = 7,
  kBusted = 8,
  kUniques = 9,
  kNotVerified = 10,
  kFt8 = 11,
  kRtty = 12,
  kPsk = 13,
  kFt4 = 14,
  kIndex = 15,
  kOwn = 16,
};

// Incoming traffic carries "->" in the stream prefix the link puts before it.
bool IsIncoming(std::string_view text) { return text.substr(0, 16).find("->") != std::string_view::npos; }

bool Contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

}  // namespace

// The full gate, with side effects: it refreshes the Users tab caption and uses up a forced line.
// Ask it once for each write; MonitorMayShow is the check that changes nothing.
bool MainWindow::OkToUpdateMainDisplay() {
  // Declared outside the lambdas so that the error text can tell which stage was reached.
  int step = 1;
  return core::Trap(
      node_.core.errors, "OkToUpdateMainDisplay ", false,
      [&] {
        if (DisplayFrozen) return false;
        step = 2;
        ShowUsersTabCaption();
        step = 3;
        // One force lets one line through, whatever the view. The frozen test comes earlier, so a
        // force set while the window is minimised stays pending.
        if (ForceMonitorLine) {
          ForceMonitorLine = false;
          return true;
        }
        step = 4;
        // Without a supplier the defaults apply: stream 0, present in the table, state 0.
        const MonitorTraffic t = Traffic ? Traffic() : MonitorTraffic{};
        switch (node_.settings.MonitorMode) {
          case kAll:
          case kIndex: return true;
          case kCall: return t.CurrentStream == MonitoredStream;
          case kLast: return t.CurrentStream == t.LastConnectedStream;
          case kDx: return MonitorTag == 11 || MonitorTag == 61 || MonitorTag == 1161;
          case kPc41: return MonitorTag == 41 || MonitorTag == 99;
          case kSkimmer:
            // A stream that is missing from the table also counts as skimmer traffic here.
            return MonitorSkimmerTraffic || FeedSpotInHand == 1 || !t.StreamInTable ||
                   link::IsFeedState(t.StreamState);
          case kBusted: return MonitorBusted;
          case kUniques: return MonitorUnique;
          case kNotVerified: return MonitorNotVerified;
          // DisplayText has already required the line flag in this view, so the spot's flag bit
          // alone decides only for the diagnostic notes, which call this gate directly.
          case kFt8: return (t.SpotFlags & kFt8Flag) != 0 || MonitorFt8Line;
          case kRtty: return MonitorRttyLine;
          case kPsk: return MonitorPskLine;
          case kFt4: return MonitorFt4Line;
          default: return false;  // OFF, "Bust Not Sk" and "Own" show forced lines only
        }
      },
      [&](const std::exception& e) { return core::Describe(e) + " where = " + std::to_string(step); });
}

// Must not return false where OkToUpdateMainDisplay would return true, or lines are lost. Views
// that depend on the stream or the tag therefore answer true here and leave the decision to the
// full gate. The force is only looked at, not cleared.
bool MainWindow::MonitorMayShow() const {
  if (DisplayFrozen) return false;
  if (ForceMonitorLine) return true;
  switch (node_.settings.MonitorMode) {
    case kAll:
    case kIndex:
    case kCall:
    case kLast:
    case kDx:
    case kPc41:
    case kSkimmer:
    case kFt8: return true;
    case kBusted: return MonitorBusted;
    case kUniques: return MonitorUnique;
    case kNotVerified: return MonitorNotVerified;
    case kRtty: return MonitorRttyLine;
    case kPsk: return MonitorPskLine;
    case kFt4: return MonitorFt4Line;
    default: return false;  // OFF, "Bust Not Sk" and "Own" show forced lines only
  }
}

// The order matters: the tag is set first because the gate reads it, then the cheap check, the
// clock, the full gate and last the write.
void MainWindow::DisplayText(std::string_view text, bool highlight) {
  app::Scheduler& scheduler = node_.scheduler;
  const int view = node_.settings.MonitorMode;
  switch (view) {
    case kDx:
      // PC11 wins when a text holds both names. With neither, a tag of 1161 survives but an old 11
      // or 61 becomes 0. While a feed spot is in hand the tag is left as it was.
      if (FeedSpotInHand != 1) {
        MonitorTag = Contains(text, "PC11") ? 11 : Contains(text, "PC61") ? 61 : (MonitorTag == 1161 ? 1161 : 0);
      }
      break;
    case kPc41: MonitorTag = Contains(text, "PC41") ? 41 : 0; break;
    // Nothing shows in this view, not even a forced line; the force stays for the next one.
    case kBustNotSkimmer: return;
    case kFt8:
    case kRtty:
    case kPsk:
    case kFt4: {
      const bool lineFlag = view == kFt8    ? MonitorFt8Line
                            : view == kRtty ? MonitorRttyLine
                            : view == kPsk  ? MonitorPskLine
                                            : MonitorFt4Line;
      const MonitorTraffic t = Traffic ? Traffic() : MonitorTraffic{};
      // These views write only during the fan-out, for item kind 2 on a stream in state 7.
      // Returning before the gate keeps a forced line out as well, and leaves its force pending.
      if (!lineFlag || FanOutActive != 1 || t.ItemKind != 2 || t.StreamState != 7) return;
      break;
    }
    default: break;
  }

  // A view that takes nothing now costs no clock reading.
  if (!MonitorMayShow()) return;

  // Rounded as the stamps are (a heartbeat truncates, the end of start-up rounds): so now is
  // never a second behind the stamp, which would read as a whole day without a heartbeat.
  int now = monitorSeconds_;
  if (!monitorClockHeld_ || now < 0) {
    // The modulo handles rounding up at the end of the day: 86399.6 becomes 86400 and then 0.
    now = static_cast<int>(std::lround(node_.utc.LocalSecondsSinceMidnight()) % 86400);
    if (monitorClockHeld_) monitorSeconds_ = now;
  }
  int age = now - scheduler.HeartbeatTime;
  // Past midnight the difference is negative: a heartbeat at 86395 and a time of 3 give -86392,
  // which becomes 8 seconds.
  if (age < 0) age += 86400;
  scheduler.CpuBusySeconds = age;

  if (!OkToUpdateMainDisplay()) return;
  RichText& pane = Rtb[0];
  // Both flags go off before the write and on again after it. When the busy check below returns,
  // they stay off.
  if (scheduler.MonitorShown) {
    MonitorVisible = false;
    scheduler.MonitorShown = false;
  }
  // At most one cut is made for each write: 19990 characters plus 80 would pass the limit, so
  // about 1000 go first. The cut comes before the busy check, so a dropped line can trim the pane
  // too.
  if (pane.Length() + static_cast<int>(text.size()) > kPaneLimit) pane.CutFront(kPaneCut);
  // A node behind its own heartbeat drops lines rather than queue them.
  if (scheduler.CpuBusyPending) return;
  // The watchdog guards a running node: before start-up has finished there is no heartbeat.
  if (!node_.app.StartingUp && node_.app.StartupComplete && age > kWatchdogSeconds) scheduler.CpuBusyPending = true;

  // The line that trips the watchdog is still written; dropping starts with the next one and lasts
  // until CpuBusyPending is cleared, for example by leaving the OFF view.
  pane.SetSelStart(pane.Length());
  if (highlight) {
    pane.SetSelColor(ColorBlue);
  } else if (IsIncoming(text)) {
    pane.SetSelColor(ColorRed);
    LastLineColour = ColorRed;
  } else if (LastLineColour != 0) {
    // Black is set only for the first ordinary line after a red one; LastLineColour remembers that
    // a red line came before.
    LastLineColour = 0;
    pane.SetSelColor(ColorBlack);
  }
  pane.SetSelText(text);
  if (!scheduler.MonitorShown) {
    MonitorVisible = true;
    scheduler.MonitorShown = true;
  }
}

void MainWindow::KeepMonitorBacklog(std::string_view lost) {
  if (monitorWatched_ || lost.empty()) return;
  constexpr auto limit = static_cast<std::size_t>(kPaneLimit);
  std::string& backlog = MonitorBacklog;
  backlog.append(lost);
  if (backlog.size() <= limit) return;
  // The oldest lines go, whole.
  const std::size_t end = backlog.find('\n', backlog.size() - limit - 1);
  // With 20500 characters the search starts at index 499. A line break at 520 removes 521
  // characters and leaves 19979; one at 499 leaves exactly 20000. If no break follows, the whole
  // backlog goes.
  backlog.erase(0, end == std::string::npos ? backlog.size() : end + 1);
}

void MainWindow::ShowMonitorPane() {
  if (MonitorVisible) return;
  MonitorVisible = true;
  node_.scheduler.MonitorShown = true;
}

void MainWindow::MonitorWatched(bool watched) {
  // Set before the insertion below, so that KeepMonitorBacklog returns at once and cannot change
  // MonitorBacklog while it is being put back.
  monitorWatched_ = watched;
  if (!watched || MonitorBacklog.empty()) return;
  RichText& pane = Rtb[0];
  // The pane may pass its limit for a while: the writes that follow cut it back.
  pane.SetSelStart(0);
  pane.SetSelColor(ColorBlack);
  pane.SetSelText(MonitorBacklog);
  pane.SetSelStart(pane.Length());
  MonitorBacklog.clear();
  MonitorBacklog.shrink_to_fit();
}

void MainWindow::DupeMsg(std::string_view text, std::uint32_t colour) {
  // Tested before the gate, because the gate would use up a forced line for a note that is not
  // shown.
  if (node_.startup.DiagnosticLines != 1 || !MonitorVisible || !node_.app.DeveloperMode) return;
  if (!OkToUpdateMainDisplay()) return;
  RichText& pane = Rtb[0];
  if (pane.Length() > 1) {
    // Steps back over the closing CRLF: in a pane holding "abc" and CRLF, length 5, the note goes
    // in at position 3, on the same line.
    pane.SetSelStart(pane.Length() - 2);
    pane.SetSelColor(colour);
  } else {
    pane.SetSelStart(1);
  }
  pane.SetSelText(text);
}

void MainWindow::DupeMsgAligned(std::string_view text, std::uint32_t colour) {
  if (node_.startup.DiagnosticLines != 1 || !MonitorVisible || !node_.app.DeveloperMode) return;
  if (!OkToUpdateMainDisplay()) return;
  RichText& pane = Rtb[0];
  if (pane.Length() < 2) return;
  pane.SetSelStart(pane.Length() - 2);
  pane.SetSelColor(colour);
  // The note fills a 24-column field from column 48 of the verification's line.
  constexpr std::size_t kColumn = 47;
  constexpr std::size_t kField = 24;
  // A copy is filled, so the prepared line stays as it is for the next note.
  std::string line = AlignedMonitorLine;
  // Without the padding, replace would throw when the line ends before index 47, which is column
  // 48 counted from one.
  if (line.size() < kColumn + kField) line.resize(kColumn + kField, ' ');
  line.replace(kColumn, kField, std::string(kField, ' '));
  // The field was blanked first, so a short note leaves no old characters behind it. A note longer
  // than 24 characters is not cut: it overwrites what follows and can lengthen the line.
  line.replace(kColumn, text.size(), text);
  pane.SetSelText(line);
}

void MainWindow::ShowMonitoredOutput() {
  if (node_.settings.MonitorMode != kCall) return;
  if (node_.link.CurrentStream != MonitoredStream) return;
  ForceMonitorLine = true;
  // The prefix is longer than the 16 characters IsIncoming examines and holds no "->", so the echo
  // is never coloured as incoming, whatever was sent.
  DisplayText("              < -  " + LastSentText);
}

// ---------------------------------------------------------------------------------------
// The monitor selector and the callsign box

void MainWindow::Option1_Click(int Index) {
  // Only records the click; the view itself changes in SelectMonitorView.
  MonitorSelection = Index;
  if (Index == kOff) Rtb[0].BackColor = ColorWhite;
}

void MainWindow::SelectMonitorView(int Index) {
  if (Index < kOff || Index > kOwn) return;
  RichText& pane = Rtb[0];
  // Switching to OFF keeps the text on the pane readable; any other choice starts with an empty
  // pane.
  if (Index != kOff) pane.Clear();
  app::Settings& settings = node_.settings;
  const int previous = settings.MonitorMode;
  settings.MonitorMode = Index;
  // Reset before the "Call" search below, so a callsign that is not found leaves stream 0 as the
  // one followed.
  MonitoredStream = 0;
  DisplayFrozen = false;
  if (previous == kOff) {
    // A busy mark left from before would make DisplayText drop the lines of the new view.
    node_.scheduler.CpuBusyPending = false;
    MonitorVisible = true;
  }
  if (Index == kOff) {
    pane.BackColor = ColorWhite;
    return;
  }
  pane.BackColor = ColorPaleCyan;
  switch (Index) {
    case kBustNotSkimmer:
      if (ListVerifyRing) ListVerifyRing(Index);
      pane.SetSelStart(pane.Length());
      node_.scheduler.CpuBusyPending = false;
      break;
    case kBusted:
    case kUniques:
    case kNotVerified:
      // The ring is listed only when coming from another view.
      if (previous != Index) {
        if (ListVerifyRing) ListVerifyRing(Index);
        pane.SetSelStart(pane.Length());
      }
      break;
    case kCall:
      if (Control* box = frmCluster.Find("Text2"); box != nullptr && !box->Text().empty()) {
        box->BackColor = ColorWindowBackground;
        const link::Link& link = node_.link;
        // Clamped to the table: a highest label of 50 with 40 entries gives 39. An empty table
        // gives -1, and the loop does not run.
        const int last = std::min(link.HighestStreamLabel, static_cast<int>(link.StreamTable.size()) - 1);
        for (int s = std::max(link.FirstStream, 0); s <= last; ++s) {
          if (link.StreamTable[static_cast<std::size_t>(s)].Callsign != box->Text()) continue;
          // The search goes on after a match, so with the same callsign on streams 3 and 7 stream
          // 7 is followed.
          MonitoredStream = s;
          box->BackColor = ColorCyan;
        }
      }
      break;
    default: break;
  }
  node_.scheduler.Timer1[1].Enabled(true);
  node_.link.LinkConnectTimer = static_cast<float>(node_.utc.LocalSecondsSinceMidnight());
  frmCluster.Touch();
}

void MainWindow::Text2_GotFocus() {
  Control* box = frmCluster.Find("Text2");
  // Only a text that begins with "<" is cleared; a callsign entered earlier stays.
  if (box != nullptr && !box->Text().empty() && box->Text().front() == '<') box->SetText("");
}

void MainWindow::Text2_KeyPress(int& KeyAscii) {
  // The key is changed in place through the reference. Text2_LostFocus converts the whole text
  // again, which covers text that did not arrive key by key.
  if (KeyAscii >= 'a' && KeyAscii <= 'z') KeyAscii -= 'a' - 'A';
}

void MainWindow::Text2_LostFocus() {
  Control* box = frmCluster.Find("Text2");
  if (box == nullptr) return;
  // Kept outside the lambda so that the error text can name the stream the search had reached.
  int x = 0;
  core::TrapVoid(
      node_.core.errors, "Text2_LostFocus x = ",
      [&] {
        box->BackColor = ColorWindowBackground;
        std::string call = box->Text();
        // The cast is needed because toupper is undefined for negative char values.
        for (char& c : call) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        box->SetText(call);
        // An empty box must not reach the search, where it would match a stream that has no
        // callsign. MonitoredStream keeps its value, as it does when no stream matches.
        if (call.empty()) return;
        const link::Link& link = node_.link;
        const int last = std::min(link.HighestStreamLabel, static_cast<int>(link.StreamTable.size()) - 1);
        for (x = std::max(link.FirstStream, 0); x <= last; ++x) {
          if (link.StreamTable[static_cast<std::size_t>(x)].Callsign != call) continue;
          MonitoredStream = x;
          box->BackColor = ColorCyan;
        }
      },
      [&](const std::exception& e) { return std::to_string(x) + " " + core::Describe(e); });
  frmCluster.Touch();
}

// ---------------------------------------------------------------------------------------
// The console's output panes

namespace {

// The gap between the two sizes means that a trim makes room for about 50000 characters, so the
// pane is not copied on each append.
constexpr std::size_t kAnnPaneCap = 150000;
constexpr std::size_t kAnnPaneKeep = 100000;

// Removes only CRLF pairs, joining the text on both sides; a lone CR or LF stays.
std::string WithoutLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::string MainWindow::JoinedRing(const std::array<std::string, 11>& ring) {
  std::string shown;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    if (i > 0) shown.append("\r\n  ");
    shown.append(ring[i]);
  }
  return shown;
}

void MainWindow::AddLinesToUserList(std::string_view text) {
  Control* list = frmCluster.Find("lstUsers", 1);
  if (list == nullptr) return;
  // The piece after the last line break is never added.
  for (auto end = text.find("\r\n"); end != std::string_view::npos; end = text.find("\r\n")) {
    list->AddItem("  " + std::string(text.substr(0, end)));
    text.remove_prefix(end + 2);
  }
  frmCluster.Touch();
}

void MainWindow::ShowLastTenLines(std::string_view text) {
  // Ascending order matters: each slot is read before it is overwritten. The oldest line, in slot
  // 1, drops out and slot 10 becomes free for the new one.
  for (std::size_t i = 2; i <= 10; ++i) SpotPaneRing[i - 1] = std::move(SpotPaneRing[i]);
  SpotPaneRing[10] = WithoutLineBreaks(text);
  Rtb[1].SetText(JoinedRing(SpotPaneRing));
}

void MainWindow::AppendToRtb2(std::string_view text) {
  RichText& pane = Rtb[2];
  if (pane.Text().size() > kAnnPaneCap) pane.SetText(pane.Text().substr(pane.Text().size() - kAnnPaneKeep));
  pane.SetSelStart(pane.Length());
  std::string line = "\r\n  ";
  // The last two characters are dropped unseen, so the caller must end the text with CRLF. The
  // size test keeps the unsigned subtraction from wrapping on a shorter text, which adds just an
  // empty line.
  line.append(text.substr(0, text.size() >= 2 ? text.size() - 2 : 0));
  pane.SetSelText(line);
}

void MainWindow::AppendToRtb3(std::string_view text) {
  RichText& pane = Rtb[3];
  // A text that starts with "Date" begins a new listing, so the earlier lines go.
  if (text.substr(0, 4) == "Date") pane.Clear();
  pane.SetSelStart(pane.Length());
  pane.SetSelText("\r\n  " + WithoutLineBreaks(text));
}

}  // namespace qz::ui

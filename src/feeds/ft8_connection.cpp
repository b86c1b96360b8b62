// The node's own connection to the FT8/PSK-reporter feed: the two-phase reconnect timer
// (close, then connect 300 ms later), "Conn" and "Disc", the socket's events, the mode
// boxes and the flags they set, the silence watchdog, and the feed's panel, which only a
// developer sees; on any other node the stored settings alone drive the feed.
#include <stdexcept>

#include "app/node.h"
#include "core/reporter.h"
#include "feeds/feeds.h"
#include "ui/form.h"

namespace qz::feeds {

namespace {

// The boxes of the panel: caption, tooltip, shown, in the "Modes" frame.
struct BoxDesign {
  std::string_view caption;
  std::string_view tip;
  bool visible;
  // Picks the frame that holds the box; only boxes in the "Modes" frame are laid out in its grid.
  bool inModes;
};
// The row number is the box's index in ChkPsk and, for the stored boxes, its bit in "Modes".
// Reordering rows would put captions on the wrong boxes and change what a saved setting means.
constexpr BoxDesign kBoxes[kFt8Boxes] = {
    {"", "Check to automatically reconnect", true, false},
    {"CW", "", true, true},
    {"FT8", "", true, true},
    {"RTTY", "", true, true},
    {"PSK", "", true, true},
    {"MSK", "", true, true},
    {"JT65", "", false, true},
    {"JT9", "", false, true},
    {"FT4", "", true, true},
    {"JT9", "", false, true},
    {"JT9", "", false, true},
    {"", "Unchecked means process ALL PskR spots.    Checked = process  only \"Own\" spots.", true, false},
    {"MSK144", "", false, true},
    {"Uniques", " Skimmer Spots.", true, false},
};

// The port in the box: a whole number of a port, or a type mismatch.
int PortOf(const std::string& text) {
  std::size_t used = 0;
  int port = 0;
  try {
    // stoi stops at the first character it cannot use, so "7300x" converts with used = 4 and fails
    // the length test below. Empty and oversized text throw and are turned into the same mismatch.
    port = std::stoi(text, &used);
  } catch (const std::exception&) {
    throw std::invalid_argument("Type mismatch");
  }
  if (used != text.size() || port < 1 || port > 65535) throw std::invalid_argument("Type mismatch");
  return port;
}

}  // namespace

void Feeds::SetFt8BoxColour(std::uint32_t colour) {
  // Stored before painting, so the colour is kept even when the panel is not there to be painted.
  Ft8.BoxColour = colour;
  PaintFt8Panel();
}

// An open socket takes two ticks: the first closes it and sets the short wait, the second finds it
// closed and connects. A closed socket goes straight to connecting.
void Feeds::tmrConnect_Timer(int Index) {
  if (Index != 0) return;
  platform::Timer& timer = tmrConnect[0];
  core::IgnoreFaults([&] {
    if (node_.app.StartingUp) return;
    if (node_.link.StreamTable.empty()) {
      // The reader keeps its spots in the stream table: no connection before it exists.
      SetFt8BoxColour(kFt8Red);
      // The timer is not stopped here, so the table is looked at again one reconnect period later.
      timer.Interval(kFt8ReconnectMs);
      return;
    }
    if (WinsockFt8.State() != platform::TcpClient::sckClosed) {
      WinsockFt8.Close();
      timer.Enabled(false);
      timer.Interval(kFt8ReopenMs);
      timer.Enabled(true);
      return;
    }
    // The long wait is armed before the attempt, so a connect that fails or throws is tried again.
    // WinsockFt8_Connect stops it on success.
    timer.Enabled(false);
    timer.Interval(kFt8ReconnectMs);
    timer.Enabled(true);
    WinsockFt8.Connect(WinsockFt8RemoteHost, WinsockFt8RemotePort);
  });
}

// "Conn" only prepares the connection and leaves the connecting to the timer's tick. "Disc" also
// stops the timer, since a pending tick would connect again.
void Feeds::Cmdpsk_Click(int Index) {
  if (Index != 0 && Index != 1) return;
  if (node_.link.StreamTable.empty()) {
    SetFt8BoxColour(kFt8Red);
    return;
  }
  platform::Timer& timer = tmrConnect[0];
  core::TrapVoid(
      node_.core.errors, "Cmdpsk_click",
      [&] {
        if (Index == 0) {
          // Closing now lets the coming tick connect at once instead of spending itself on the
          // close.
          if (WinsockFt8.State() != platform::TcpClient::sckClosed) WinsockFt8.Close();
          WinsockFt8RemoteHost = node_.settings.Ft8Url;
          // A bad port throws before the timer is touched, so no new attempt is armed and the box
          // does not turn yellow; the old connection is closed by then.
          WinsockFt8RemotePort = PortOf(node_.settings.Ft8Port);
          timer.Interval(kFt8ConnMs);
          timer.Enabled(false);
          timer.Enabled(true);
          SetFt8BoxColour(kFt8Yellow);
        } else {
          Ft8.Ft8SpotsSeen = false;
          timer.Enabled(false);
          WinsockFt8.Close();
          SetFt8BoxColour(kFt8White);
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
}

// The index is ignored: every flag is worked out afresh from the boxes, so one call brings them
// all into line, whichever box was clicked.
void Feeds::ChkPsk_Click(int) {
  const auto& box = Ft8.ChkPsk;
  Ft8.Ft8FeedTakeCw = box[kBoxCw] == 1;
  Ft8.Ft8FeedTakeFt8 = box[kBoxFt8] == 1;
  Ft8.Ft8FeedTakeRtty = box[kBoxRtty] == 1;
  Ft8.Ft8FeedTakePsk = box[kBoxPsk] == 1;
  Ft8.Ft8FeedTakeMsk = box[kBoxMsk] == 1;
  Ft8.Ft8FeedTakeFt4 = box[kBoxFt4] == 1;
  Ft8.Ft8FeedOwnOnly = box[kBoxOwnOnly] == 1;
  Ft8.UniqueStatsOn = box[kBoxUniques] == 1;
  // What the fan-out reads of them.
  node_.spots.ReporterOwnOnly = Ft8.Ft8FeedOwnOnly;
  node_.spots.UniquesTicked = Ft8.UniqueStatsOn;
  int modes = 0;
  for (int i : kStoredModeBoxes) {
    // Each stored box sets the bit of its own index: boxes 1 and 2 would give 2 + 4 = 6.
    // Ft8LoadBoxes reads the bits back the same way.
    if (box[static_cast<std::size_t>(i)] == 1) modes |= 1 << i;
  }
  node_.settings.Modes = modes;
}

void Feeds::Ft8LoadBoxes() {
  const int modes = node_.settings.Modes;
  // Boxes that are not among the stored ones start unticked, as the loop below does not reach
  // them.
  Ft8.ChkPsk.fill(0);
  for (int i : kStoredModeBoxes) Ft8.ChkPsk[static_cast<std::size_t>(i)] = (modes >> i) & 1;
  // Also writes "Modes" back, which drops bits that belong to no stored box.
  ChkPsk_Click(0);
  PaintFt8Panel();
}

// Nothing connects yet: the host and port must be set before the first tick uses them.
void Feeds::Ft8AutoConnect() {
  tmrConnect[0].Interval(kFt8ReconnectMs);
  tmrConnect[0].Enabled(true);
  SetFt8BoxColour(kFt8Yellow);
}

void Feeds::WinsockFt8_Connect() {
  Ft8LoginTimer.Enabled(false);  // a log-in under way belonged to the connection before
  Ft8.Ft8LoginSent = false;
  Ft8.Ft8SpotsSeen = false;
  // Silence is counted from the connect: minutes spent waiting for it are not the feed's.
  Ft8.Ft8IdleMinutes = 0;
  // Stops the retry armed before the attempt; left running, its next tick would find the socket
  // open and close the new connection.
  tmrConnect[0].Enabled(false);
  SetFt8BoxColour(kFt8Green);
}

// Does not close the socket itself. If it is still open, as it can be after the watchdog's call,
// the next timer tick closes it.
void Feeds::WinsockFt8_Close() {
  node_.core.errors.CloseBudget(Ft8LogBudget);
  Ft8LoginTimer.Enabled(false);
  Ft8.Ft8LoginSent = false;
  // The interval it had: 61 s after a connect, 3 s when the watchdog has just set it.
  if (!tmrConnect[0].Enabled()) tmrConnect[0].Enabled(true);
  SetFt8BoxColour(kFt8PaleRed);
}

// Leaves the timer alone, so after a failed attempt the retry armed by tmrConnect_Timer still
// stands.
void Feeds::WinsockFt8_Error() {
  node_.core.errors.CloseBudget(Ft8LogBudget);
  Ft8LoginTimer.Enabled(false);
  WinsockFt8.Close();
  Ft8.Ft8LoginSent = false;
  Ft8.Ft8SpotsSeen = false;
  SetFt8BoxColour(kFt8PaleRed);
}

void Feeds::Ft8SilenceWatchdog() {
  if (Ft8.ChkPsk[kBoxAutoConnect] != 1) return;
  // Counts first and compares after, so a limit of N acts on check N + 1. Minutes with
  // auto-connect unticked are not counted.
  if (++Ft8.Ft8IdleMinutes <= kFt8IdleMinutesLimit) return;
  Ft8.Ft8SpotsSeen = false;
  platform::Timer& timer = tmrConnect[0];
  timer.Interval(kFt8ConnMs);
  timer.Enabled(false);
  timer.Enabled(true);
  // The timer must be running by now: WinsockFt8_Close starts only a stopped one and so leaves
  // this short wait as it is.
  WinsockFt8_Close();
  // Gives the new attempt a full silence period before the watchdog steps in again.
  Ft8.Ft8IdleMinutes = 0;
}

// --- the panel

void Feeds::DesignFt8Panel(ui::Form& form) {
  using ui::ControlKind;
  auto add = [&](ControlKind kind, std::string name, int index, std::string_view container, int left, int top,
                 int width, int height) -> ui::Control& {
    return ui::AddTo(form, kind, std::move(name), index, container, left, top, width, height);
  };
  if (ui::Control* frame = form.Find("FraPSKreporter")) frame->Visible = node_.app.DeveloperMode;
  add(ControlKind::TextBox, "txtPSK", 0, "FraPSKreporter", 60, 240, 1800, 285);
  add(ControlKind::TextBox, "txtPSK", 1, "FraPSKreporter", 1900, 240, 600, 285);
  add(ControlKind::TextBox, "txtPSK", 2, "FraPSKreporter", 1900, 1560, 1100, 285).Locked = true;
  ui::Control& conn = add(ControlKind::CommandButton, "Cmdpsk", 0, "FraPSKreporter", 60, 1560, 600, 315);
  conn.Caption = "Conn";
  ui::Control& disc = add(ControlKind::CommandButton, "Cmdpsk", 1, "FraPSKreporter", 700, 1560, 600, 315);
  disc.Caption = "Disc";
  ui::Control& label = add(ControlKind::Label, "lblPsk", -1, "FraPSKreporter", 1340, 1560, 540, 255);
  label.Caption = "Time Bad";
  label.BackColor = kFt8Red;
  label.ForeColor = kFt8Yellow;
  ui::Control& modes = add(ControlKind::Frame, "FraModes", -1, "FraPSKreporter", 60, 600, 2400, 900);
  modes.Caption = "Modes";
  // Counts the shown boxes of the frame, laid out three to a row: the fourth has placed = 3 and
  // goes to left 60, top 480. A hidden box does not advance the count and shares its place with
  // the next shown one.
  int placed = 0;
  int outside = 0;
  for (int i = 0; i < kFt8Boxes; ++i) {
    const BoxDesign& d = kBoxes[static_cast<std::size_t>(i)];
    const bool shown = d.visible && d.inModes;
    ui::Control& box =
        d.inModes ? add(ControlKind::CheckBox, "ChkPsk", i, "FraModes", 60 + placed % 3 * 780, 240 + placed / 3 * 240,
                        760, 225)
                  : add(ControlKind::CheckBox, "ChkPsk", i, "FraPSKreporter", 2560, 240 + outside * 300, 500, 225);
    if (shown) ++placed;
    if (!d.inModes) ++outside;
    box.Caption = d.caption;
    box.ToolTipText = d.tip;
    box.Visible = d.visible;
  }
  PaintFt8Panel();
}

void Feeds::PaintFt8Panel() {
  ui::Form& form = node_.ui.frmCluster;
  // Gives up only when the form is not loaded and the panel's first text box is missing too.
  if (!form.Loaded() && form.Find("txtPSK", 0) == nullptr) return;
  // The order is that of the txtPSK indexes: host, port, stale text. Only the first two take the
  // state's colour.
  const std::string* texts[] = {&node_.settings.Ft8Url, &node_.settings.Ft8Port, &Ft8.Ft8StaleText};
  for (int i = 0; i < 3; ++i) {
    if (ui::Control* box = form.Find("txtPSK", i)) {
      // Writing only a differing text means a repaint with nothing new cannot set off the Change
      // handler.
      if (box->Text() != *texts[i]) box->SetText(*texts[i]);
      if (i < 2) box->BackColor = Ft8.BoxColour;
    }
  }
  for (int i = 0; i < kFt8Boxes; ++i) {
    if (ui::Control* box = form.Find("ChkPsk", i)) {
      const int value = Ft8.ChkPsk[static_cast<std::size_t>(i)];
      if (box->Value() != value) box->SetValue(value);
    }
  }
  if (ui::Control* label = form.Find("lblPsk")) label->Visible = Ft8.Ft8TimeLabelShown;
}

void WireFt8Panel(Node& node, ui::Form& form) {
  form.On("Cmdpsk").Click = [&node](int index) { node.feeds.Cmdpsk_Click(index); };
  form.On("ChkPsk").Click = [&node](int index) {
    Feeds& feeds = node.feeds;
    const ui::Control* box = node.ui.frmCluster.Find("ChkPsk", index);
    // The index is checked before it is used on the array below.
    if (box == nullptr || index < 0 || index >= kFt8Boxes) return;
    // Must precede the call, which reads the stored boxes and not the controls.
    feeds.Ft8.ChkPsk[static_cast<std::size_t>(index)] = box->Value();
    feeds.ChkPsk_Click(index);
  };
  // The boxes are the settings: what is typed is what "Conn" and the settings file take.
  form.On("txtPSK").Change = [&node](int index) {
    const ui::Control* box = node.ui.frmCluster.Find("txtPSK", index);
    if (box == nullptr) return;
    // Taken as typed, unchecked: the port is tested by PortOf at "Conn", and a connection in use
    // keeps its own copy of both until then.
    if (index == 0) node.settings.Ft8Url = box->Text();
    if (index == 1) node.settings.Ft8Port = box->Text();
  };
}

}  // namespace qz::feeds

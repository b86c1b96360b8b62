/*
 * Runs three list windows, for outgoing connections, the node table and the local nodes, the last
 * two on a shared base. Each copies its list from the node's settings into numbered rows when it
 * loads. Save writes the rows back, calls SaveCfg and reopens the window, so that rows and
 * settings match again. Row numbers start at 1, and slot 0 of the row lists is a filler. A timer
 * recolours the rows by looking for their calls among the link's streams; two of the windows do
 * this through ColourPass, which looks at one stream per turn of the event loop.
 */
#include "ui/dialogs/node_dialogs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"

namespace qz::ui {

namespace {

constexpr int kConnectionsTimerMs = 2000;
// Once RowCount reaches this, Add does nothing.
constexpr int kMaxConnectionRows = 32767;
constexpr int kRetryDefault = 5;
constexpr int kRetryMax = 60;

constexpr std::string_view kColourTip =
    "White: not connected.  Yellow: connected, link not set up.  Cyan: linked node.  "
    "Orange: feed.  Red: feed refused.";

// The type codes the Nodes window offers, in the order of its option buttons.
struct TypeOption {
  std::string_view code;
  std::string_view tip;
};
// The position in this table is also the index of the chktype button, so the order decides both
// where a button stands and which code Add stores for it.
constexpr std::array<TypeOption, 6> kTypeOptions{{
    {"QZC", " QZ Cluster"},
    {"ARC", "AR Cluster version 4 only."},
    {"DXS", " DX Spider."},
    {"SKM", " Skimmer."},
    {"RBN", " RBN  (CW, RTTY, + PSK)."},
    {"FT8", " RBN  (FT4 + FT8)."},
}};

// The control comes back by reference, so a caller can set its container in the same statement.
Control& Button(Form& form, std::string_view name, int index, std::string_view caption, int left, int top,
                int width = 900) {
  Control& b = form.Add(ControlKind::CommandButton, std::string(name), index);
  b.Caption = caption;
  b.Left = left;
  b.Top = top;
  b.Width = width;
  b.Height = 345;
  return b;
}

// Index -1 is passed for a box that belongs to no row. Row boxes are made at 0, 0 and placed later
// by LayoutConnectionRows.
Control& Box(Form& form, std::string_view name, int index, std::string_view container, int left, int top, int width) {
  Control& b = form.Add(ControlKind::TextBox, std::string(name), index);
  b.Container = container;
  b.Left = left;
  b.Top = top;
  b.Width = width;
  b.Height = 285;
  b.BackColor = ColorWhite;
  return b;
}

// Typing into a call box: upper case; no character that would break the settings file or
// the front end's record.
void CallKeys(Form& form, std::string_view name) {
  // The handler is tied to the name and gets the index passed in, so one call here covers the
  // whole control array, rows added later included. A KeyAscii of 0 drops the key.
  form.On(name).KeyPress = [](int, int& KeyAscii) {
    KeyAscii = FieldKeyOk(KeyAscii) ? core::UpperCaseKey(KeyAscii) : 0;
  };
}
void FieldKeys(Form& form, std::string_view name) {
  form.On(name).KeyPress = [](int, int& KeyAscii) {
    if (!FieldKeyOk(KeyAscii)) KeyAscii = 0;
  };
}
// A pasted text passes no key: what it brings that a key could not is taken out again.
void CleanOnChange(Form& form, std::string_view name) {
  // The name is copied, because the handler lives on after the view passed in may be gone. SetText
  // can raise Change again; by then the text is clean, and the comparison ends the round.
  form.On(name).Change = [&form, name = std::string(name)](int index) {
    Control* box = form.Find(name, index);
    if (box == nullptr) return;
    const std::string clean = core::WithoutFieldBreakers(box->Text());
    if (clean != box->Text()) box->SetText(clean);
  };
}
void TrimOnLeave(Form& form, std::string_view name) {
  form.On(name).LostFocus = [&form, name = std::string(name)](int index) {
    Control* box = form.Find(name, index);
    if (box == nullptr) return;
    const std::string_view trimmed = core::TrimBlanks(box->Text());
    // Trimming can only shorten, so comparing the sizes is enough to see whether anything went.
    if (trimmed.size() != box->Text().size()) box->SetText(trimmed);
  };
}

// The retry minutes as Save takes them from the box: the leading number, made positive and
// cut to a whole number; above 60 it is 60, and 0 is 5.
int RetryMinutes(std::string_view text) {
  // Some values traced: "-7.9" becomes 7.9 and then 7, "0.5" becomes 0 and so 5, and "90" gives
  // 60. A number too large for Val counts as the maximum.
  double v = 0;
  try {
    v = std::fabs(core::Val(text));
  } catch (const std::overflow_error&) {
    v = kRetryMax;
  }
  // Written as a negation so that a NaN ends here too, and placed before the cast so that only
  // values below 60 are turned into an int.
  if (!(v < kRetryMax)) return kRetryMax;
  const int whole = static_cast<int>(std::trunc(v));
  return whole == 0 ? kRetryDefault : whole;
}

}  // namespace

// LinkKind decides first; StreamState matters only for kind 3, where a feed state gives orange
// instead of cyan. A kind without a case of its own is yellow, so a new kind shows as connected
// but not linked until it is added here. The colours must stay in step with the legend in
// kColourTip.
std::uint32_t LinkColour(const link::Stream* stream) {
  if (stream == nullptr) return ColorWhite;
  switch (stream->LinkKind) {
    case 3: {
      const int state = stream->StreamState;
      return link::IsFeedState(state) ? ColorOrange : ColorCyan;
    }
    case 6:
    case 7: return ColorOrange;
    case -1: return ColorRed;
    default: return ColorYellow;
  }
}

bool FieldKeyOk(int key) { return key != '^' && key != 3 && key != 4 && key != 10 && key != 13; }

// ---------------------------------------------------------------------------------------
// ColourPass

struct ColourPass::State {
  // The entry is the row being looked up, the stream is the next label to compare, and started
  // tells whether the scan for this row has been set up. The found pointer leads into the stream
  // table and is read only in the turn that sets it: a match is painted at once, and the next row
  // begins from null again.
  Job job;
  int entry = 1;
  int stream = 0;
  const link::Stream* found = nullptr;
  bool started = false;
};

bool ColourPass::Start(Job job) {
  // A running pass is not disturbed: the new job is dropped and the caller gets false. The first
  // step runs inside this call, so with no rows to colour, done is called before Start returns.
  if (busy_) return false;
  busy_ = true;
  state_ = std::make_shared<State>();
  state_->job = std::move(job);
  Step(state_);
  return true;
}

void ColourPass::Cancel() {
  // Between turns state_ is the only owner of the state. Dropping it leaves the queued step with
  // an empty weak pointer, and the pass ends without calling done.
  state_.reset();
  busy_ = false;
}

// The state comes by value: a pass that ends frees state_, and the state is still read then.
void ColourPass::Step(std::shared_ptr<State> state) {
  if (state != state_) return;  // cancelled, or a newer pass runs
  State& s = *state;
  link::Link& link = node_.link;
  try {
    if (s.entry > s.job.count()) {
      // Both are cleared before done is called, so done finds the pass idle and may start another
      // one.
      state_.reset();
      busy_ = false;
      if (s.job.done) s.job.done(true);
      return;
    }
    // Worked out anew in each turn, because the link can change between two turns. When no label
    // is in range, the row goes straight to white.
    const int last = std::min(link.HighestStreamLabel, link.MaxStream());
    if (!s.started) {
      s.started = true;
      s.stream = link.FirstStream;
      s.found = nullptr;
    }
    if (s.stream <= last) {
      // One stream per turn.
      const link::Stream& row = link.StreamTable.at(static_cast<std::size_t>(s.stream));
      // The first match wins, since the row is painted in the same turn. With needsState set, a
      // stream whose StreamState is 0 is passed over. Ten rows against twenty streams without a
      // match take 200 turns and one more to finish.
      if ((!s.job.needsState || row.StreamState != 0) && row.Callsign == s.job.call(s.entry)) s.found = &row;
      ++s.stream;
    }
    if (s.found != nullptr || s.stream > last) {
      s.job.paint(s.entry, LinkColour(s.found));
      ++s.entry;
      s.started = false;
    }
  } catch (const std::exception&) {
    // An exception from the table or from one of the job's functions ends the whole pass, not just
    // the row. Rows painted before it keep their new colour.
    state_.reset();
    busy_ = false;
    if (s.job.done) s.job.done(false);
    return;
  }
  // The queued step holds only a weak pointer. The state belongs to this object, so when the lock
  // succeeds, this object is still there as well; after Cancel the step does nothing.
  node_.loop.post([this, weak = std::weak_ptr<State>(state)] {
    if (std::shared_ptr<State> alive = weak.lock()) Step(std::move(alive));
  });
}

// ---------------------------------------------------------------------------------------
// frmConnections

ConnectionsDialog::ConnectionsDialog(Node& node, Form& menu)
    : Form("frmConnections", "Outgoing Connections"),
      tmrConnections(node.loop, kConnectionsTimerMs),
      node_(node),
      pass_(node) {
  Width = 8340;
  Height = 5000;
  menu.On("Connects").Click = [this](int) {
    // Set before Show, so that the menu item also brings back a minimized window.
    WindowState = vbNormal;
    Show();
  };
  tmrConnections.OnTick([this] { TurnCyan(); });
  On("cmdCluster").Click = [this](int i) { cmdCluster_Click(i); };
  On("cmdKick").Click = [this](int i) { cmdKick_Click(i); };
  On("cmdDel").Click = [this](int i) { cmdDel_Click(i); };
  for (std::string_view name : {"txtCall", "txtIP", "txtPort", "chkActive"}) {
    On(name).GotFocus = [this](int i) {
      // The buttons are not in this list, so a click on Delete leaves CurrentRow at the row last
      // worked in.
      if (i > 0) CurrentRow = i;
    };
  }
  for (std::string_view name : {"txtCall", "txtAddCall"}) {
    CallKeys(*this, name);
    TrimOnLeave(*this, name);
  }
  for (std::string_view name : {"txtIP", "txtPort", "txtAddIP", "txtAddPort"}) FieldKeys(*this, name);
  for (std::string_view name : {"txtCall", "txtIP", "txtPort", "txtAddCall", "txtAddIP", "txtAddPort"}) {
    CleanOnChange(*this, name);
  }
}

void ConnectionsDialog::Design() {
  Control& nodes = Add(ControlKind::Frame, "Frame1", 0);
  nodes.Caption = "Nodes";
  constexpr std::array<std::string_view, 4> kHeads{"Call", "IP Address", "IP Port", "Active"};
  // These repeat what LayoutConnectionRows works out for the first block: 100 plus the 300 wide
  // delete button and a gap of 60 is 460, and the widths 1400, 2600 and 900 with the same gap lead
  // to 1920, 4580 and 5540. A width changed in AddRow has to be followed here and in the boxes of
  // the Add frame.
  constexpr std::array<int, 4> kHeadLeft{460, 1920, 4580, 5540};
  for (std::size_t h = 0; h < kHeads.size(); ++h) {
    Control& head = Add(ControlKind::Label, "lblHead", static_cast<int>(h));
    head.Container = nodes.Key();
    head.Caption = kHeads[h];
    head.Left = kHeadLeft[h];
    head.Top = 300;
    head.Width = 1000;
    head.Height = 255;
  }
  Control& add = Add(ControlKind::Frame, "Frame1", 1);
  add.Caption = "Node Add";
  add.Left = 120;
  add.Width = 6400;
  add.Height = 1500;
  Box(*this, "txtAddCall", -1, add.Key(), 460, 300, 1400);
  Box(*this, "txtAddIP", -1, add.Key(), 1920, 300, 2600);
  Box(*this, "txtAddPort", -1, add.Key(), 4580, 300, 900);
  Control& active = Add(ControlKind::CheckBox, "chkAddActive");
  active.Container = add.Key();
  active.Left = 5540;
  active.Top = 300;
  active.Width = 300;
  active.Height = 255;
  constexpr std::array<std::string_view, 5> kButtons{"Save", "Exit", "Add", "Delete", "Help"};
  for (std::size_t b = 0; b < kButtons.size(); ++b) {
    Button(*this, "cmdCluster", static_cast<int>(b), kButtons[b], 150 + static_cast<int>(b) * 1000, 900)
        .Container = add.Key();
  }
  Control& retry = Add(ControlKind::Frame, "Frame1", 2);
  retry.Caption = "Retry";
  retry.Left = 6640;
  retry.Width = 1300;
  retry.Height = 900;
  Box(*this, "txtRetry", -1, retry.Key(), 150, 350, 800).ToolTipText = "Retry time in minutes";
}

// Creates the controls of row i without a place; LayoutConnectionRows has to run afterwards. A row
// added by hand gets no Kick button, because cmdKick_Click works on the stored entry of the same
// number, and such a row has none yet.
void ConnectionsDialog::AddRow(int i, const std::string& call, const std::string& address, const std::string& port,
                               bool active, bool kick) {
  const std::string frame = (*this)("Frame1", 0).Key();
  Control& del = Button(*this, "cmdDel", i, "X", 0, 0, 300);
  del.Container = frame;
  del.ToolTipText = "Delete Line. ";
  Control& callBox = Box(*this, "txtCall", i, frame, 0, 0, 1400);
  callBox.ToolTipText = kColourTip;
  callBox.SetText(call);
  Box(*this, "txtIP", i, frame, 0, 0, 2600).SetText(address);
  Box(*this, "txtPort", i, frame, 0, 0, 900).SetText(port);
  Control& check = Add(ControlKind::CheckBox, "chkActive", i);
  check.Container = frame;
  check.Width = 300;
  check.Height = 255;
  check.SetValue(active ? vbChecked : vbUnchecked);
  if (kick) Button(*this, "cmdKick", i, "Kick", 0, 0, 700).Container = frame;
}

void ConnectionsDialog::Form_Load() {
  const app::Settings& s = node_.settings;
  tmrConnections.Enabled(true);
  Move(s.OutgoingConnectionsLeft, s.OutgoingConnectionsTop, s.OutgoingConnectionsWidth,
       s.OutgoingConnectionsHeight);
  (*this)("txtRetry").SetText(std::to_string(s.ConnectionRetry));
  // Slot 0 is no row, so a vector of four holds three connections. The smaller of the two counts
  // is used; an empty vector gives -1, which RowCount turns into 0.
  const int count = std::min(s.OutgoingCount, static_cast<int>(s.OutgoingConnection.size()) - 1);
  for (int i = 1; i <= count; ++i) {
    const app::OutgoingEntry& e = s.OutgoingConnection[static_cast<std::size_t>(i)];
    AddRow(i, e.Call, e.Address, e.Port, e.Active, true);
  }
  RowCount = std::max(count, 0);
  // A fresh window has no current row: a Delete before any row had the focus deletes none.
  CurrentRow = 0;
  LayoutConnectionRows();
  // Colours the rows at once instead of leaving them white until the first tick.
  TurnCyan();
  node_.ui.SetFormFonts(*this);
  node_.nodes.LoadRemoteNodeType();
}

void ConnectionsDialog::Form_Resize() {
  Control* nodes = Find("Frame1", 0);
  if (nodes == nullptr) return;
  // At a height of 5000 the Add frame stands at 2900, and the row frame reaches from 200 to 2600.
  // The lower limits hold in a small window: at a height of 2000 the Add frame stands at 900 and
  // the row frame is 700 high.
  const int addTop = std::max(Height - 2100, 900);
  nodes->Left = 120;
  nodes->Top = 200;
  nodes->Width = std::max(Width - 375, 1000);
  nodes->Height = std::max(addTop - 300 - 200, 700);
  (*this)("Frame1", 1).Top = addTop;
  (*this)("Frame1", 2).Top = addTop;
  LayoutConnectionRows();
}

void ConnectionsDialog::LayoutConnectionRows() {
  const Control* frame = Find("Frame1", 0);
  if (frame == nullptr) return;
  int top = 595;
  int block = 0;
  for (int i = 1; i <= RowCount; ++i) {
    // A row that would pass the frame's bottom starts a new block to the right. In a frame 2400
    // high, rows 1 to 4 stand at 595, 970, 1345 and 1720; for row 5 the sum is 2420, so it goes
    // back to 595 with its left edge at 8700. Row 1 is never moved on, however low the frame is.
    if (i > 1 && top + 375 + 325 > frame->Height) {
      top = 595;
      block += 8600;
    } else if (i > 1) {
      top += 375;
    }
    int left = 100 + block;
    for (std::string_view name : {"cmdDel", "txtCall", "txtIP", "txtPort", "chkActive", "cmdKick"}) {
      Control* c = Find(name, i);
      // A row added by hand has no cmdKick. It comes last in the order, so its absence shifts
      // nothing.
      if (c == nullptr) continue;
      c->Left = left;
      c->Top = top;
      c->Visible = true;
      left += c->Width + 60;
    }
  }
  Touch();
}

// A tick that comes during a pass has no effect, because Start refuses it. The calls are taken
// from the stored entries, so an edited box keeps being coloured by its stored call until Save,
// and rows beyond the stored count are not coloured.
void ConnectionsDialog::TurnCyan() {
  pass_.Start(ColourPass::Job{
      .count = [this] { return std::min(node_.settings.OutgoingCount, static_cast<int>(node_.settings.OutgoingConnection.size()) - 1); },
      .call = [this](int i) { return node_.settings.OutgoingConnection.at(static_cast<std::size_t>(i)).Call; },
      .needsState = true,
      .paint =
          [this](int i, std::uint32_t colour) {
            Control* box = Find("txtCall", i);
            if (box != nullptr && box->BackColor != colour) {
              box->BackColor = colour;
              Touch();
            }
          },
      .done = {},
  });
}

void ConnectionsDialog::cmdCluster_Click(int Index) {
  try {
    switch (Index) {
      case 0: Save(); break;
      case 1: Unload(); break;
      case 2: {
        const std::string call = (*this)("txtAddCall").Text();
        // A call is enough to add a row, but Save keeps the row only if it has an address and a
        // port as well.
        if (call.empty() || RowCount >= kMaxConnectionRows) return;
        ++RowCount;
        AddRow(RowCount, call, (*this)("txtAddIP").Text(), (*this)("txtAddPort").Text(),
               (*this)("chkAddActive").Value() == vbChecked, false);
        LayoutConnectionRows();
        break;
      }
      case 3:
        // The emptied row is then dropped by Save, which also stores whatever was edited in the
        // other rows. With no current row nothing is emptied, yet the save and the reload still
        // take place.
        if (CurrentRow > 0 && Find("txtCall", CurrentRow) != nullptr) {
          (*this)("txtCall", CurrentRow).SetText("");
          (*this)("txtIP", CurrentRow).SetText("");
          (*this)("txtPort", CurrentRow).SetText("");
        }
        Save();
        break;
      case 4: node_.ui.OpenHelpPage(&app::Settings::ConnectionsHelpAddress); break;
      default: break;
    }
  } catch (const std::exception& e) {
    node_.core.errors.ErrorHandler("cmdCluster_Click", core::Describe(e));
  }
}

void ConnectionsDialog::Save() {
  struct Kept {
    std::string key;
    app::OutgoingEntry entry;
  };
  std::vector<Kept> rows;
  for (int i = 1; i <= RowCount; ++i) {
    const Control* call = Find("txtCall", i);
    if (call == nullptr) continue;
    app::OutgoingEntry e;
    e.Call = core::WithoutFieldBreakers(call->Text());
    e.Address = core::WithoutFieldBreakers((*this)("txtIP", i).Text());
    e.Port = core::WithoutFieldBreakers((*this)("txtPort", i).Text());
    e.Active = (*this)("chkActive", i).Value() == vbChecked;
    // Emptied and half filled rows are left out without a message; a call needs at least two
    // characters.
    if (e.Call.size() < 2 || e.Address.empty() || e.Port.empty()) continue;
    // Orders the rows by call, address, port and active, all compared as text. The ^ sorts after
    // digits and capitals, so AB12 comes before AB1, and for the same call and address port 10000
    // comes before 8000.
    std::string key = e.Call + "^" + e.Address + "^" + e.Port + "^" + (e.Active ? "1" : "0");
    rows.push_back({std::move(key), std::move(e)});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Kept& a, const Kept& b) { return a.key < b.key; });
  app::Settings& s = node_.settings;
  // The filler goes back into slot 0 before the rows, so three kept rows give a vector of four and
  // an OutgoingCount of 3. Form_Load and cmdKick_Click count on this.
  s.OutgoingConnection.assign(1, app::OutgoingEntry{});
  for (Kept& row : rows) s.OutgoingConnection.push_back(std::move(row.entry));
  s.OutgoingCount = static_cast<int>(rows.size());
  s.ConnectionRetry = RetryMinutes((*this)("txtRetry").Text());
  s.OutgoingConnectionsTop = Top;
  s.OutgoingConnectionsLeft = Left;
  s.OutgoingConnectionsWidth = Width;
  s.OutgoingConnectionsHeight = Height;
  node_.feeds.SkimmerDim();
  node_.config.SaveCfg();
  ReloadConnections();
}

// Rebuilds the rows from the settings: sorted, without the dropped ones and with a Kick button on
// each. Save calls it last, because loading reads the list and the window place that Save has just
// stored.
void ConnectionsDialog::ReloadConnections() {
  Unload();
  Show();
}

void ConnectionsDialog::cmdKick_Click(int Index) {
  const app::Settings& s = node_.settings;
  if (Index < 1 || Index > s.OutgoingCount || Index >= static_cast<int>(s.OutgoingConnection.size())) return;
  try {
    // The stored entry, whatever the row shows since.
    if (node_.nodes.CallOnAnyStream(s.OutgoingConnection[static_cast<std::size_t>(Index)].Call, false)) return;
    // Reached only when CallOnAnyStream returned false, so a Kick for a call it reports on a
    // stream starts no second connection.
    node_.nodes.ConnectNode(Index);
  } catch (const std::exception&) {
    // A stream table in the middle of a change: the next Kick or reconnect pass tries again.
  }
}

void ConnectionsDialog::cmdDel_Click(int Index) {
  // Empties the row but leaves it standing, so that row i still belongs to stored entry i for Kick
  // and for the colours. The gap closes at the next Save.
  if (Find("txtCall", Index) == nullptr) return;
  (*this)("txtCall", Index).SetText("");
  (*this)("txtIP", Index).SetText("");
  (*this)("txtPort", Index).SetText("");
  (*this)("chkActive", Index).SetValue(vbUnchecked);
}

void ConnectionsDialog::Form_Unload() {
  // The timer and the pass are stopped before the test for a minimized window, so they end however
  // the window is closed. Only the storing of the place is skipped.
  tmrConnections.Enabled(false);
  pass_.Cancel();
  if (WindowState == vbMinimized) return;
  app::Settings& s = node_.settings;
  s.OutgoingConnectionsTop = Top;
  s.OutgoingConnectionsLeft = Left;
  s.OutgoingConnectionsWidth = Width;
  s.OutgoingConnectionsHeight = Height;
  node_.config.SaveCfg();
}

// ---------------------------------------------------------------------------------------
// The Nodes and Local Nodes windows' common part

struct CallListDialog::Shape {
  std::string_view name, caption;
  std::string_view menuItem;  // the main window's menu item that opens it
  int timerMs, width, height;
  std::string_view addCaption;
  int addWidth, addHeight;
  int addRoom;               // the Add frame's top stands this far above the window's bottom edge
  std::string_view buttons;  // the control array of Add, Save, Exit and Help
  int buttonTop, buttonStep, buttonWidth;
  // Pointers to members, used as s.*shape_.placeLeft: they let one Form_Load and one StorePosition
  // serve both windows, each with its own four settings.
  int app::Settings::*placeLeft, app::Settings::*placeTop, app::Settings::*placeWidth, app::Settings::*placeHeight;
};

namespace {

// At the height of 4275 the Add frame starts at 1975 and, being 1850 high, ends at 3825. Its last
// button starts at 150 + 3 * 700 = 2250 and ends at 2900, inside the width of 3000. A change to
// one of these numbers needs the same sums again.
constexpr CallListDialog::Shape kNodesShape{
    .name = "frmNodes", .caption = "Nodes", .menuItem = "Nodes", .timerMs = 3000, .width = 3240, .height = 4275,
    .addCaption = "Add Node", .addWidth = 3000, .addHeight = 1850, .addRoom = 2300,
    .buttons = "cmdNodes", .buttonTop = 1400, .buttonStep = 700, .buttonWidth = 650,
    .placeLeft = &app::Settings::NodesLeft, .placeTop = &app::Settings::NodesTop,
    .placeWidth = &app::Settings::NodesWidth, .placeHeight = &app::Settings::NodesHeight};

constexpr CallListDialog::Shape kLocalNodesShape{
    .name = "frmLocalNodes", .caption = "Local Nodes", .menuItem = "LocNode", .timerMs = 2000, .width = 6510,
    .height = 3675, .addCaption = "Add Call", .addWidth = 4000, .addHeight = 1700, .addRoom = 2100,
    .buttons = "cmdLocalNodes", .buttonTop = 900, .buttonStep = 900, .buttonWidth = 800,
    .placeLeft = &app::Settings::LocalNodesLeft, .placeTop = &app::Settings::LocalNodesTop,
    .placeWidth = &app::Settings::LocalNodesWidth, .placeHeight = &app::Settings::LocalNodesHeight};

}  // namespace

// The shapes are constants that last as long as the program, so shape_ can refer to them without a
// copy. The handlers set here run later, when the derived window is complete, and so reach its own
// cmdDel_Click.
CallListDialog::CallListDialog(Node& node, Form& menu, const Shape& shape)
    : Form(std::string(shape.name), std::string(shape.caption)),
      tmrConnections(node.loop, shape.timerMs),
      node_(node),
      shape_(shape) {
  Width = shape.width;
  Height = shape.height;
  menu.On(shape.menuItem).Click = [this](int) {
    WindowState = vbNormal;
    Show();
  };
  tmrConnections.OnTick([this] { ColourRows(); });
  On("cmdDel").Click = [this](int i) { cmdDel_Click(i); };
  CallKeys(*this, "txtCall");
  TrimOnLeave(*this, "txtCall");
  CleanOnChange(*this, "txtCall");
}

void CallListDialog::Design() {
  Control& rows = Add(ControlKind::Frame, "Frame1", 0);
  rows.Caption = "Nodes";
  Control& add = Add(ControlKind::Frame, "Frame1", 1);
  add.Caption = shape_.addCaption;
  add.Left = 120;
  add.Width = shape_.addWidth;
  add.Height = shape_.addHeight;
  Box(*this, "txtCall", -1, add.Key(), 150, 300, 1500);
  // Lets the derived window put its own controls between the call box and the buttons. The Nodes
  // window uses the room for two lines of type buttons at 700 and 1000, above its buttons at 1400.
  DesignAddFrame(add);
  constexpr std::array<std::string_view, 4> kButtons{"Add", "Save", "Exit", "Help"};
  for (std::size_t b = 0; b < kButtons.size(); ++b) {
    Button(*this, shape_.buttons, static_cast<int>(b), kButtons[b], 150 + static_cast<int>(b) * shape_.buttonStep,
           shape_.buttonTop, shape_.buttonWidth)
        .Container = add.Key();
  }
}

void CallListDialog::Form_Load() {
  const app::Settings& s = node_.settings;
  Move(s.*shape_.placeLeft, s.*shape_.placeTop, s.*shape_.placeWidth, s.*shape_.placeHeight);
  // The rows are made before SetFormFonts, so that their controls exist when the fonts are set.
  // The timer starts last, when there are rows to colour.
  LoadRows();
  node_.ui.SetFormFonts(*this);
  tmrConnections.Enabled(true);
}

void CallListDialog::Form_Resize() {
  Control* rows = Find("Frame1", 0);
  if (rows == nullptr) return;
  const int addTop = std::max(Height - shape_.addRoom, 900);
  rows->Left = 120;
  rows->Top = 200;
  rows->Width = std::max(Width - 375, 1000);
  // For the Nodes window at 4275 this gives 1675, so the row frame ends at 1875, 100 above the Add
  // frame.
  rows->Height = std::max(addTop - 300, 700);
  (*this)("Frame1", 1).Top = addTop;
  LayoutRows();
}

// Changes the settings only; the caller has to call SaveCfg.
void CallListDialog::StorePosition() {
  app::Settings& s = node_.settings;
  s.*shape_.placeTop = Top;
  s.*shape_.placeLeft = Left;
  s.*shape_.placeWidth = Width;
  s.*shape_.placeHeight = Height;
}

void CallListDialog::Form_Unload() {
  tmrConnections.Enabled(false);
  if (WindowState == vbMinimized) return;
  StorePosition();
  node_.config.SaveCfg();
}

// ---------------------------------------------------------------------------------------
// frmNodes

NodesDialog::NodesDialog(Node& node, Form& menu) : CallListDialog(node, menu, kNodesShape), pass_(node) {
  On("cmdNodes").Click = [this](int i) { cmdNodes_Click(i); };
}

void NodesDialog::DesignAddFrame(const Control& add) {
  for (std::size_t t = 0; t < kTypeOptions.size(); ++t) {
    Control& option = Add(ControlKind::OptionButton, "chktype", static_cast<int>(t));
    option.Container = add.Key();
    option.Caption = kTypeOptions[t].code;
    option.ToolTipText = kTypeOptions[t].tip;
    // Three buttons to a line: button 4 stands at 150 + 1 * 900 = 1050 across and 700 + 1 * 300 =
    // 1000 down.
    option.Left = 150 + static_cast<int>(t % 3) * 900;
    option.Top = 700 + static_cast<int>(t / 3) * 300;
    option.Width = 800;
    option.Height = 255;
  }
  (*this)("chktype", 0).SetValue(1);
}

// Makes the controls without text or place; Recaption and LayoutRows have to follow.
void NodesDialog::MakeRow(int i) {
  const std::string frame = (*this)("Frame1", 0).Key();
  Control& del = Button(*this, "cmdDel", i, "X", 0, 0, 300);
  del.Container = frame;
  del.ToolTipText = "Delete Line. ";
  Control& label = Add(ControlKind::Label, "lblNode", i);
  label.Container = frame;
  label.Width = 2200;
  label.Height = 285;
  label.BackColor = ColorWhite;
  label.ToolTipText = kColourTip;
}

void NodesDialog::Recaption() {
  for (int i = 1; i < static_cast<int>(NodeRows.size()); ++i) {
    const NodeRow& row = NodeRows[static_cast<std::size_t>(i)];
    std::string text = row.call;
    // A cleared row has neither part and stays blank. Otherwise a call of 6 characters is padded
    // to 13 before the type, and one of 15 is padded to 16, so at least one blank stands between
    // them.
    if (!row.call.empty() || !row.type.empty()) {
      // The call in its column, the code after it; a long call is shown whole.
      text.resize(std::max<std::size_t>(text.size() + 1, 13), ' ');
      text += row.type;
    }
    if (Control* label = Find("lblNode", i)) label->Caption = text;
  }
  Touch();
}

void NodesDialog::LoadRows() {
  const app::NodeTableLists& table = node_.settings.NodeTable;
  NodeRows.assign(1, NodeRow{});
  // Ends with the shorter of the two lists, so neither is read past its end when their lengths
  // differ.
  for (std::size_t r = 1; r < table.NodeCall.size() && r < table.NodeType.size(); ++r) {
    NodeRows.push_back({table.NodeCall[r], table.NodeType[r]});
    MakeRow(static_cast<int>(r));
  }
  Recaption();
  LayoutRows();
}

void NodesDialog::LayoutRows() {
  const Control* frame = Find("Frame1", 0);
  if (frame == nullptr) return;
  int top = 300;
  int column = 0;
  for (int i = 1; i < static_cast<int>(NodeRows.size()); ++i) {
    if (i > 1) {
      top += 345;
      // In a frame 1675 high, rows 1 to 3 stand at 300, 645 and 990. Row 4 would stand at 1335 and
      // need 1735, so it goes to the top of the next column, 3000 to the right.
      if (top + 400 > frame->Height) {
        top = 300;
        column += 3000;
      }
    }
    if (Control* del = Find("cmdDel", i)) {
      del->Left = 100 + column;
      del->Top = top;
      del->Visible = true;
    }
    if (Control* label = Find("lblNode", i)) {
      label->Left = 600 + column;
      label->Top = top;
      label->Visible = true;
    }
  }
  Touch();
}

void NodesDialog::cmdNodes_Click(int Index) {
  try {
    // Returns before the common lines after the switch, so an Add without a call changes nothing.
    if (Index == 0 && (*this)("txtCall").Text().empty()) return;
    switch (Index) {
      case 0: {
        std::string code = "QZC";
        for (std::size_t t = 0; t < kTypeOptions.size(); ++t) {
          if ((*this)("chktype", static_cast<int>(t)).Value() != 0) code = kTypeOptions[t].code;
        }
        // The row is appended so that MakeRow creates controls for the next free number. The sort
        // then moves only the data, leaving out slot 0, and Recaption writes the labels anew. Rows
        // deleted but not yet saved have an empty call and so move to the top.
        NodeRows.push_back({core::WithoutFieldBreakers((*this)("txtCall").Text()), code});
        MakeRow(static_cast<int>(NodeRows.size()) - 1);
        std::stable_sort(NodeRows.begin() + 1, NodeRows.end(), [](const NodeRow& a, const NodeRow& b) {
          return a.call != b.call ? a.call < b.call : a.type < b.type;
        });
        Recaption();
        LayoutRows();
        (*this)("txtCall").SetText("");
        break;
      }
      case 1: {
        app::Settings& s = node_.settings;
        app::NodeTableLists table;
        for (std::size_t r = 1; r < NodeRows.size(); ++r) {
          // Deleted rows drop out here. Call and type are pushed together, so that one index fits
          // both lists.
          const std::string call(core::TrimBlanks(NodeRows[r].call));
          if (call.empty()) continue;
          table.NodeCall.push_back(call);
          table.NodeType.push_back(NodeRows[r].type);
        }
        // Replaced before ReloadNodes, because LoadRows fills the reopened window from this table.
        s.NodeTable = std::move(table);
        if (WindowState != vbMinimized) StorePosition();
        node_.config.SaveCfg();
        ReloadNodes();
        node_.nodes.LoadRemoteNodeType();
        break;
      }
      case 2: Unload(); break;
      case 3: node_.ui.OpenHelpPage(&app::Settings::NodesHelpAddress); break;
      default: break;
    }
    node_.feeds.SkimmerDim();
    node_.ui.lblTick[10].Visible = false;
  } catch (const std::exception&) {
    // The window keeps what it had reached; nothing is shown.
  }
}

void NodesDialog::cmdDel_Click(int Index) {
  if (Index < 1 || Index >= static_cast<int>(NodeRows.size())) return;
  // Emptied and not erased, so that the later rows keep the numbers of their labels. The settings
  // change only at Save.
  NodeRows[static_cast<std::size_t>(Index)] = NodeRow{};
  if (Control* label = Find("lblNode", Index)) label->Caption.clear();
  Touch();
}

// With needsState false, a stream whose StreamState is 0 also counts as a match, unlike in the
// Connections window.
void NodesDialog::TurnCyan() {
  if (pass_.Busy()) return;
  // The timer rests while the pass runs, and done starts it again. It has to be stopped before
  // Start: with no rows, done is called inside Start, and a stop after that would leave the timer
  // off.
  tmrConnections.Enabled(false);
  // Each label is coloured by the call it shows, so a row added since the last Save is
  // coloured as its own call, not as the stored entry of the same number.
  pass_.Start(ColourPass::Job{
      .count = [this] { return static_cast<int>(NodeRows.size()) - 1; },
      .call = [this](int i) { return NodeRows.at(static_cast<std::size_t>(i)).call; },
      .needsState = false,
      .paint =
          [this](int i, std::uint32_t colour) {
            Control* label = Find("lblNode", i);
            if (label == nullptr || label->BackColor == colour) return;
            label->BackColor = colour;
            Touch();
          },
      // After a fault the colours stay as they are until the window opens again.
      .done = [this](bool finished) { if (finished && Loaded()) tmrConnections.Enabled(true); },
  });
}

void NodesDialog::ReloadNodes() {
  Unload();
  Show();
}

void NodesDialog::Form_Unload() {
  // Cancelled first, so that done is not called and cannot switch the timer on again after the
  // base class has stopped it.
  pass_.Cancel();
  CallListDialog::Form_Unload();
}

// ---------------------------------------------------------------------------------------
// frmLocalNodes

LocalNodesDialog::LocalNodesDialog(Node& node, Form& menu) : CallListDialog(node, menu, kLocalNodesShape) {
  On("cmdLocalNodes").Click = [this](int i) { cmdLocalNodes_Click(i); };
}

void LocalNodesDialog::MakeRow(int i) {
  const std::string frame = (*this)("Frame1", 0).Key();
  // Rows stand in one column at a fixed step, row 3 at 300 + 2 * 330 = 960. The caption is read
  // from LocalNodeRows, so the call has to be in the list before this runs.
  const int top = 300 + (i - 1) * 330;
  Control& del = Button(*this, "cmdDel", i, "X", 100, top, 300);
  del.Container = frame;
  del.ToolTipText = "Delete Line. ";
  Control& label = Add(ControlKind::Label, "lblLocalNodes", i);
  label.Container = frame;
  label.Left = 500;
  label.Top = top;
  label.Width = 1800;
  label.Height = 285;
  label.BackColor = ColorWhite;
  label.Caption = LocalNodeRows[static_cast<std::size_t>(i)];
}

void LocalNodesDialog::LoadRows() {
  LocalNodeRows.assign(1, std::string());
  // loaded_ keeps the calls as they were when the window opened. Save compares it with the
  // settings to find what changed in the meantime, so edits in the window must not touch it.
  loaded_.clear();
  for (const std::string& call : node_.settings.LocalNodes.Entries()) {
    LocalNodeRows.push_back(call);
    loaded_.push_back(call);
    MakeRow(static_cast<int>(LocalNodeRows.size()) - 1);
  }
}

void LocalNodesDialog::cmdLocalNodes_Click(int Index) {
  try {
    switch (Index) {
      case 0: {
        const std::string call = core::WithoutFieldBreakers((*this)("txtCall").Text());
        if (call.empty()) return;
        LocalNodeRows.push_back(call);
        MakeRow(static_cast<int>(LocalNodeRows.size()) - 1);
        // Only the texts are sorted; the labels keep their places and get new captions. Cleared
        // rows sort to the top.
        std::stable_sort(LocalNodeRows.begin() + 1, LocalNodeRows.end());
        for (int i = 1; i < static_cast<int>(LocalNodeRows.size()); ++i) {
          (*this)("lblLocalNodes", i).Caption = LocalNodeRows[static_cast<std::size_t>(i)];
        }
        (*this)("txtCall").SetText("");
        Touch();
        break;
      }
      case 1: {
        app::Settings& s = node_.settings;
        // What the sysop commands changed while the window was open stays changed: calls
        // they removed leave the rows, calls they added join them.
        std::vector<std::string> now(s.LocalNodes.Entries().begin(), s.LocalNodes.Entries().end());
        // Say the window opened with A, B and C, the settings now hold A, C and D, and the rows
        // show A, B, C and E. Then B is removed and D added, and A, C, D and E are stored. Both
        // lists are sorted first because set_difference requires it.
        std::vector<std::string> before = loaded_;
        std::sort(now.begin(), now.end());
        std::sort(before.begin(), before.end());
        std::vector<std::string> removed;
        std::vector<std::string> added;
        std::set_difference(before.begin(), before.end(), now.begin(), now.end(), std::back_inserter(removed));
        std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(added));
        std::vector<std::string> rows;
        for (int i = 1; i < static_cast<int>(LocalNodeRows.size()); ++i) {
          const Control* label = Find("lblLocalNodes", i);
          if (label == nullptr || label->Caption.empty()) continue;
          auto gone = std::find(removed.begin(), removed.end(), label->Caption);
          if (gone != removed.end()) {
            // Each removal takes away one row only: if a call stood twice and one was removed, the
            // other row stays.
            removed.erase(gone);
            continue;
          }
          rows.push_back(label->Caption);
        }
        // Without added calls the rows are stored in the order they are shown.
        if (!added.empty()) {
          rows.insert(rows.end(), added.begin(), added.end());
          std::stable_sort(rows.begin(), rows.end());
        }
        // The rows hold copies of the captions, so the stored list can be emptied before it is
        // filled again.
        s.LocalNodes.Clear();
        for (std::string& call : rows) s.LocalNodes.Append(std::move(call));
        StorePosition();
        node_.config.SaveCfg();
        ReloadLocalNodes();
        break;
      }
      case 2: Unload(); break;
      case 3: node_.ui.OpenHelpPage(&app::Settings::LocalNodesHelpAddress); break;
      default: break;
    }
  } catch (const std::exception&) {
    // Ends the action; nothing is shown.
  }
}

void LocalNodesDialog::cmdDel_Click(int Index) {
  if (Index < 1 || Index >= static_cast<int>(LocalNodeRows.size())) return;
  // The row keeps its number; Save skips it because its caption is empty.
  LocalNodeRows[static_cast<std::size_t>(Index)].clear();
  if (Control* label = Find("lblLocalNodes", Index)) label->Caption.clear();
  Touch();
}

void LocalNodesDialog::TurnmeCyan() {
  // Does the whole comparison in one go, without ColourPass. A call found on a stream is cyan
  // whatever the kind of link, and one not found or a cleared row is white. Rows numbered above
  // the stored count are left alone: with 3 stored calls and 4 rows, row 4 keeps its colour. After
  // an exception the labels already done keep their new colour.
  try {
    const link::Link& link = node_.link;
    const int last = std::min(link.HighestStreamLabel, link.MaxStream());
    const int count = std::min(node_.settings.LocalNodes.count, static_cast<int>(LocalNodeRows.size()) - 1);
    for (int i = 1; i <= count; ++i) {
      Control* label = Find("lblLocalNodes", i);
      if (label == nullptr) continue;
      std::uint32_t colour = ColorWhite;
      if (!label->Caption.empty()) {
        for (int s = link.FirstStream; s <= last; ++s) {
          if (link.StreamTable.at(static_cast<std::size_t>(s)).Callsign == label->Caption) {
            colour = ColorCyan;
            break;
          }
        }
      }
      label->BackColor = colour;
    }
    Touch();
  } catch (const std::exception&) {
  }
}

void LocalNodesDialog::ReloadLocalNodes() {
  Unload();
  Show();
}

}  // namespace qz::ui

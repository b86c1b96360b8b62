/*
 * Edits one user's settings through stream 0: a call typed in a txtClone box is loaded into that
 * row, the form's boxes are filled from it, and "Tell Cluster" turns them back into SET lines.
 * Each command line goes through Request, which selects stream 0 first, so the entry points that
 * lead there hold a StreamGuard. The add-on options, the width and box 9 write to row 0 at once
 * and ask for the spot list again as a preview; the other boxes wait for "Tell Cluster". A user
 * must be loaded before anything is told, and telling the user information ends with a reload.
 */
#include "ui/user_editor.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "app/node.h"
#include "app/sysop_password.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"
#include "geo/locator.h"

namespace qz::ui {

namespace {

constexpr std::string_view kTellTip = "Press this to  Update your settings at the Cluster";
constexpr std::string_view kNoUserNotice = "No user loaded: type a call and press Set first";
// Both ends are allowed widths; txtWidth_Change brings any other number to the nearer one.
constexpr int kMinWidth = 45;
constexpr int kMaxWidth = 130;
// The order in which a load ticks the boxes; each change runs the box's click.
constexpr std::array<int, 10> kLoadOrder{0, 1, 3, 4, 5, 6, 8, 9, 7, 2};
// The order in which the settings "Tell Cluster" sends the request boxes.
constexpr std::array<int, 8> kTellOrder{0, 1, 3, 2, 5, 6, 7, 4};
// The add-on option a load selects: the first of these whose bit is set.
constexpr std::array<int, 5> kAddOnLoadOrder{1, 2, 3, 4, 5};
// Together 0x7600. Cleared as a group before one option's bit is set, so an earlier choice does
// not linger; 0x800 is not in the mask and survives the clearing.
constexpr std::uint32_t kAddOnBits = 0x200 | 0x400 | 0x1000 | 0x2000 | 0x4000;
// An upper limit only: a load also stops at the end of BandTime when that is shorter.
constexpr int kBandRecords = 15;


// The call box a load button reads.
int CallBoxOf(int button) { return button >= 2 ? 2 : button; }

// The "User Information" boxes that show a text of the user's stream: a load fills them
// from it, and "Tell Cluster" sends each one changed by its SET command, in this order.
struct InfoField {
  std::string_view box;
  // A pointer to member, so loading and telling reach the same field of the row through one table.
  std::string link::Stream::*value;
  // Ends in a space because the box text is appended directly: "Anna" in txtName is sent as
  // "SET/NAME Anna".
  std::string_view command;
};
constexpr std::array<InfoField, 4> kInfoFields{{{"txtName", &link::Stream::Name, "SET/NAME "},
                                                {"txtMyQRA", &link::Stream::Locator, "SET/QRA "},
                                                {"txtQTH", &link::Stream::Qth, "SET/QTH "},
                                                {"txtHome", &link::Stream::HomeNode, "SET/HOME "}}};

}  // namespace

// Events are wired by control name, so the names here must match those given in Design; the
// elements of a control array share one handler and are told apart by the index. The handlers
// capture this, so the form must stay at its address while they can run.
UserEditor::UserEditor(Node& node) : Form("frmUserSettings", "User Settings"), node_(node) {
  Width = 12600;
  Height = 5600;
  On("cmdClone").Click = [this](int i) { cmdClone_Click(i); };
  On("cmdTell").Click = [this](int i) { cmdTell_Click(i); };
  On("chkSettings").Click = [this](int i) { chkSettings_Click(i); };
  On("optSettings").Click = [this](int i) { optSettings_Click(i); };
  On("txtWidth").Change = [this](int) { txtWidth_Change(); };
  On("txtLatLong").LostFocus = [this](int i) { txtLatLong_LostFocus(i); };
  On("txtMyQRA").LostFocus = [this](int) { txtMyQRA_LostFocus(); };
  // The key comes by reference: what is written back replaces the typed character.
  const auto upper = [](int, int& key) { key = core::UpperCaseKey(key); };
  On("txtLatLong").KeyPress = upper;
  On("txtMyQRA").KeyPress = upper;
  // Return is swallowed by setting the key to 0 and acts as the load button with the box's own
  // index. That works because CallBoxOf leaves 1 and 2 unchanged, so the box just typed in is the
  // one read.
  On("txtClone").KeyPress = [this](int i, int& key) {
    if (key == vbKeyReturn) {
      key = 0;
      cmdClone_Click(i);
      return;
    }
    key = core::UpperCaseKey(key);
  };
  On("cmdHelp").Click = [this](int i) { node_.ui.cmdHelp_Click(i); };
}

// Control indexes matter beyond layout: handlers, loading and telling all find controls by name
// and index, with -1 for a control that is not in an array.
void UserEditor::Design() {
  // --- the settings panel's call
  Control& callFrame = Add(ControlKind::Frame, "Frame10");
  callFrame.Caption = "User Callsign";
  Place(callFrame, 120, 120, 5400, 1000);
  Place(AddIn(*this, ControlKind::TextBox, "txtClone", 2, "Frame10"), 120, 300, 1400, 285);
  constexpr std::array<std::string_view, 2> kLoadCaptions{"Set", "Ask Cluster"};
  // Buttons 2 and 3 both read call box 2, see CallBoxOf; they stand at 1600 and 2600.
  for (int b = 2; b <= 3; ++b) {
    Control& load = AddIn(*this, ControlKind::CommandButton, "cmdClone", b, "Frame10");
    load.Caption = kLoadCaptions[static_cast<std::size_t>(b - 2)];
    Place(load, 1600 + (b - 2) * 1000, 270, 950, 345);
  }
  Control& tell = AddIn(*this, ControlKind::CommandButton, "cmdTell", 2, "Frame10");
  tell.Caption = "Tell Cluster";
  tell.ToolTipText = std::string(kTellTip);
  Place(tell, 3600, 270, 1000, 345);
  // The main window's help buttons are one array; these two are its elements 7 and 6.
  Control& help = AddIn(*this, ControlKind::CommandButton, "cmdHelp", 7, "Frame10");
  help.Caption = "Help";
  Place(help, 4650, 270, 650, 345);
  // Holds the notice that no user is loaded; a load clears it, and "Tell Cluster" sets or clears
  // it on each press.
  Control& refused = AddIn(*this, ControlKind::Label, "lblRefused", -1, "Frame10");
  refused.ForeColor = ColorRed;
  Place(refused, 120, 690, 5160, 225);

  // --- "Configure Dx Spot"
  Control& spot = Add(ControlKind::Frame, "Frame11");
  spot.Caption = "Configure Dx Spot";
  Place(spot, 120, 1200, 2600, 2900);
  Control& widthLabel = AddIn(*this, ControlKind::Label, "lblWidth", -1, "Frame11");
  widthLabel.Caption = "Width";
  Place(widthLabel, 120, 300, 600, 225);
  Control& width = AddIn(*this, ControlKind::TextBox, "txtWidth", -1, "Frame11");
  Place(width, 760, 270, 600, 285);
  // Boxes 8 and 9 belong to the same array as 0 to 7 in "User Requests", so the ten indexes must
  // stay distinct across both frames.
  for (int i = 8; i <= 9; ++i) {
    Control& box = AddIn(*this, ControlKind::CheckBox, "chkSettings", i, "Frame11");
    box.Caption = kRequestBoxes[i].caption;
    Place(box, 120, 640 + (i - 8) * 260, 2300, 225);
  }
  // The option's index is also its row in kAddOnOptions, from which optSettings_Click takes the
  // bit and keyword.
  for (int i = 0; i < 6; ++i) {
    Control& option = AddIn(*this, ControlKind::OptionButton, "optSettings", i, "Frame11");
    option.Caption = kAddOnOptions[i].caption;
    Place(option, 120, 1200 + i * 260, 2300, 225);
  }

  // --- "User Requests"
  Control& requests = Add(ControlKind::Frame, "fraSettings");
  requests.Caption = "User Requests";
  Place(requests, 2840, 1200, 2680, 2900);
  for (int i = 0; i < 8; ++i) {
    Control& box = AddIn(*this, ControlKind::CheckBox, "chkSettings", i, "fraSettings");
    box.Caption = kRequestBoxes[i].caption;
    Place(box, 120, 300 + i * 300, 2300, 225);
  }

  // --- "User Information"
  Control& info = Add(ControlKind::Frame, "fraUserInfo");
  info.Caption = "User Information";
  Place(info, 5640, 120, 6700, 3980);
  struct InfoBox {
    std::string_view name;
    std::string_view label;
  };
  constexpr std::array<InfoBox, 5> kBoxes{{{"txtClone", "Call"},
                                           {"txtName", "Name"},
                                           {"txtQTH", "QTH"},
                                           {"txtHome", "Usual DX Cluster"},
                                           {"txtMyQRA", "Grid"}}};
  // Rows are 360 apart, from 300 down to 1740. The first holds call box 1, which ends at 3100 to
  // leave room for the buttons beside it from 3200 on.
  for (std::size_t b = 0; b < kBoxes.size(); ++b) {
    const int top = 300 + static_cast<int>(b) * 360;
    Control& label = AddIn(*this, ControlKind::Label, "lblInfo", static_cast<int>(b), "fraUserInfo");
    label.Caption = kBoxes[b].label;
    Place(label, 120, top + 30, 1500, 225);
    Control& box = AddIn(*this, ControlKind::TextBox, std::string(kBoxes[b].name), b == 0 ? 1 : -1, "fraUserInfo");
    Place(box, 1700, top, b == 0 ? 1400 : 3000, 285);
  }
  Control& ask = AddIn(*this, ControlKind::CommandButton, "cmdClone", 1, "fraUserInfo");
  ask.Caption = "Ask Cluster";
  Place(ask, 3200, 270, 1000, 345);
  Control& tellInfo = AddIn(*this, ControlKind::CommandButton, "cmdTell", 3, "fraUserInfo");
  tellInfo.Caption = "Tell Cluster";
  tellInfo.ToolTipText = std::string(kTellTip);
  Place(tellInfo, 4250, 270, 1000, 345);
  Control& helpInfo = AddIn(*this, ControlKind::CommandButton, "cmdHelp", 6, "fraUserInfo");
  helpInfo.Caption = "Help";
  Place(helpInfo, 5300, 270, 650, 345);
  Control& heading = AddIn(*this, ControlKind::Label, "lblLatLong", -1, "fraUserInfo");
  heading.Caption = " Deg    Min   N/S   Deg     Min  E/W";
  Place(heading, 1700, 2130, 3000, 225);
  // Left to right the boxes follow the six space-separated parts of Location: degrees, minutes,
  // N/S, degrees, minutes, E/W. Loading and telling rely on this order.
  for (int i = 0; i < 6; ++i) {
    Place(AddIn(*this, ControlKind::TextBox, "txtLatLong", i, "fraUserInfo"), 1700 + i * 500, 2400, 450, 285);
  }
  Control& sysop = AddIn(*this, ControlKind::CheckBox, "chkSysop", -1, "fraUserInfo");
  sysop.Caption = "Sysop";
  Place(sysop, 120, 2900, 1000, 225);
  Control& passLabel = AddIn(*this, ControlKind::Label, "lblPassword", -1, "fraUserInfo");
  passLabel.Caption = "Password";
  Place(passLabel, 1200, 2900, 800, 225);
  Control& password = AddIn(*this, ControlKind::TextBox, "txtPassword", -1, "fraUserInfo");
  password.PasswordChar = "*";
  password.ToolTipText = "A stored password is never shown; a password typed here replaces it.";
  Place(password, 2050, 2870, 2000, 285);

  // --- the user's keywords
  Control& keywords = Add(ControlKind::Frame, "fraKeywords");
  keywords.Caption = "Keywords";
  Place(keywords, 120, 4200, 12220, 900);
  Control& pane = AddIn(*this, ControlKind::TextBox, "txtKeywords", -1, "fraKeywords");
  pane.MultiLine = true;
  pane.Locked = true;
  Place(pane, 120, 240, 11980, 560);
}

void UserEditor::Form_Load() { node_.ui.SetFormFonts(*this); }

// The first showing loads the call in box 2; later ones only ask for the panels again, so edits
// not yet told stay in the boxes. A call that finds the page already showing does nothing, which
// avoids repeated requests.
void UserEditor::SetShown(bool shown) {
  const bool was = pageShown_ && Visible();
  pageShown_ = shown;
  if (!shown) {
    Hide();
    return;
  }
  if (was) return;
  Show();
  if (!node_.users.UserEditorLoaded) {
    cmdClone_Click(2);
  } else {
    RefreshUserPanels();
  }
}

void UserEditor::cmdClone_Click(int Index) {
  link::StreamGuard keep(node_);
  core::TrapVoid(
      node_.core.errors, "Cmdclone_click", [&] { LoadUser(Index); },
      [&](const std::exception& e) { return std::to_string(Index) + " " + core::Describe(e); });
  Touch();
}

// Empties the form, has GetUserData look the call up, then fills the boxes from row 0. Controls
// whose handlers use the row are set only after the lookup.
void UserEditor::LoadUser(int Index) {
  link::Link& link = node_.link;
  MainWindow& ui = node_.ui;
  // Leaves before the loaded flag is set, so the next showing tries the load again.
  if (link.StreamTable.empty()) return;
  node_.users.UserEditorLoaded = true;
  if (!Loaded()) Show();
  (*this)("lblRefused").Caption.clear();

  const int source = CallBoxOf(Index);
  // Design makes call boxes 1 and 2 only; if index 0 has no box on the form, the call counts as
  // empty.
  const Control* from = Find("txtClone", source);
  const std::string typed = from == nullptr ? std::string() : from->Text();
  for (int b = 1; b <= 2; ++b) (*this)("txtClone", b).SetText(typed);

  link::Stream& console = link.Row(0);
  console.StreamState = 0;
  link.CurrentStream = 0;
  node_.users.UserClearAll();

  // Both limits are needed: the table may hold fewer than 15 entries.
  for (int band = 0; band < kBandRecords && band < static_cast<int>(console.BandTime.size()); ++band) {
    console.BandTime.Clear(static_cast<std::size_t>(band));
  }
  ui.Rtb[1].Clear();
  ui.Rtb[2].Clear();

  // Typed "abc" is looked up as "ABC".
  const std::string call = core::UpperAscii(typed);
  console.Callsign = call;
  // Blanked before the lookup, because an empty call returns early below and would otherwise leave
  // the previous user's details on show.
  for (const InfoField& f : kInfoFields) (*this)(f.box).SetText("");
  for (int i = 0; i < 6; ++i) (*this)("txtLatLong", i).SetText("");

  node_.users.GetUserData(call);
  link::Stream& user = link.Row(0);

  // Both boxes now show the call as the row holds it after the lookup, not as it was typed;
  // TellUserInformation later compares box 1 with that row.
  for (int b = 1; b <= 2; ++b) (*this)("txtClone", b).SetText(user.Callsign);
  if (user.Callsign.empty()) return;

  // A stored password is a hash: the box stays empty, and only a password typed into it
  // replaces the stored one.
  (*this)("chkSysop").SetValue(vbUnchecked);
  (*this)("txtPassword").SetText("");
  const app::Settings& s = node_.settings;
  // Row 0 is skipped here as in StoreSysopEntry, and the first row with the call decides. A level
  // of 0 leaves the box unticked, just like a call that is not listed.
  for (std::size_t r = 1; r < s.SysopCall.size() && r < s.SysopLevel.size(); ++r) {
    if (s.SysopCall[r] != user.Callsign) continue;
    if (s.SysopLevel[r] != 0) (*this)("chkSysop").SetValue(vbChecked);
    break;
  }

  (*this)("txtWidth").SetText(std::to_string(user.Width));
  ui.SpotPaneRing.fill(std::string());

  for (const InfoField& f : kInfoFields) (*this)(f.box).SetText(user.*f.value);
  // "52 30 N 1 15 W" gives six parts and fills the boxes; with any other number of parts they stay
  // blank.
  const std::vector<std::string_view> location = core::SplitViews(user.Location, ' ');
  if (location.size() == 6) {
    for (int i = 0; i < 6; ++i) (*this)("txtLatLong", i).SetText(location[static_cast<std::size_t>(i)]);
  }

  // Option 0 stands for no add-on bit. If the bits of options 2 and 4 were both set, 2 would be
  // chosen, being earlier in the order.
  int chosen = 0;
  for (int option : kAddOnLoadOrder) {
    if ((user.UserFlags & kAddOnOptions[option].bit) != 0) {
      chosen = option;
      break;
    }
  }
  // Either branch is meant to end in optSettings_Click, since that sets SpotAddOnKeyword, which
  // TellSettings sends.
  Control& option = (*this)("optSettings", chosen);
  if (option.Value() == 1) {
    optSettings_Click(chosen);  // already selected: the keyword still has to follow the user
  } else {
    option.SetValue(1);
  }

  for (int box : kLoadOrder) {
    // Read from the row anew on each pass. The click of box 9 writes its bit back, but with the
    // value just taken from the row, so the flags do not change.
    const bool set = (link.Row(0).UserFlags & kRequestBoxes[box].bit) != 0;
    (*this)("chkSettings", box).SetValue(set ? vbChecked : vbUnchecked);
  }

  (*this)("txtKeywords").SetText(link.Row(0).FilterKeyword);
  ui.Rtb[1].Clear();

  Caption = "User Settings  " + user.Callsign;
  // The fourth tab of the main window carries the loaded call; the size check keeps the index
  // within the list.
  if (Control* tabs = ui.frmCluster.Find("SSTab1"); tabs != nullptr && tabs->List.size() > 3) {
    tabs->List[3] = user.Callsign;
    ui.frmCluster.Touch();
  }
  link.CurrentStream = 0;
  RefreshUserPanels();
  // The second argument is true only for index 0, which none of this form's own load buttons has.
  if (OnUserLoaded) OnUserLoaded(link.Row(0).Callsign, Index == 0);
}

// OnRequest sees the line before it runs. The stream is selected after that callback, so a
// callback that moves CurrentStream cannot send the command to another stream. It stays at 0 on
// return, which is why callers hold the guard.
void UserEditor::Request(std::string_view line) {
  if (OnRequest) OnRequest(line);
  node_.link.CurrentStream = 0;
  node_.commands.UsersRequest(line);
}

// The panes are emptied first so the three answers do not follow older text. Used after a load and
// when the page is shown again.
void UserEditor::RefreshUserPanels() {
  link::StreamGuard keep(node_);
  node_.link.CurrentStream = 0;
  node_.ui.Rtb[1].Clear();
  node_.ui.Rtb[2].Clear();
  for (std::string_view command : {"SH/MYFDX/10", "SH/MYANN/10", "SH/WWV/4"}) Request(command);
}

void UserEditor::chkSettings_Click(int Index) {
  // The request boxes are read when "Tell Cluster" sends; only the resolution previews.
  if (Index != 9 || node_.link.StreamTable.empty()) return;
  link::StreamGuard keep(node_);
  node_.link.CurrentStream = 0;
  // A reference into the row, so the preview requested below already works with the new bit,
  // before any SET command is sent.
  std::uint32_t& flags = node_.link.Row(0).UserFlags;
  if ((*this)("chkSettings", 9).Value() == vbChecked) {
    flags |= kRequestBoxes[9].bit;
  } else {
    flags &= ~kRequestBoxes[9].bit;
  }
  Request("SH/MYFDX/10");
}

// An index outside 0 to 5 has no row in kAddOnOptions and is ignored.
void UserEditor::optSettings_Click(int Index) {
  if (Index < 0 || Index >= 6 || node_.link.StreamTable.empty()) return;
  link::StreamGuard keep(node_);
  node_.link.CurrentStream = 0;
  std::uint32_t& flags = node_.link.Row(0).UserFlags;
  // Bits outside the mask are kept: 0x401 becomes 0x001 before the chosen option's bit is added.
  flags &= ~kAddOnBits;
  flags |= kAddOnOptions[Index].bit;
  SpotAddOnKeyword = std::string(kAddOnOptions[Index].keyword);
  Request("sh/myFDX/10");
}

// Runs on each change, so a half-typed number counts too: "8" on the way to "80" gives 45 for a
// moment. The box is left as typed, so the limit does not disturb the typing.
void UserEditor::txtWidth_Change() {
  if (node_.link.StreamTable.empty()) return;
  link::StreamGuard keep(node_);
  node_.link.CurrentStream = 0;
  const double value = core::Val((*this)("txtWidth").Text());
  int width = kMinWidth;
  // Compared as a double before the cast, so a huge number never reaches the int. 131 and above
  // give 130, 130.9 is cut to 130, 72.8 to 72, and 45 or less gives 45.
  if (value >= kMaxWidth + 1) {
    width = kMaxWidth;
  } else if (value > kMinWidth) {
    width = static_cast<int>(value);
  }
  node_.link.Row(0).Width = width;
  Request("sh/myFDX/10");
}

void UserEditor::cmdTell_Click(int Index) {
  link::StreamGuard keep(node_);
  core::TrapVoid(
      node_.core.errors, "cmdTell_Click",
      [&] {
        if (node_.link.StreamTable.empty()) return;
        // Without a loaded user stream 0 is the console itself: its SET commands would be
        // stored under no call, so nothing is sent until a user is loaded.
        // (A different call in the "User Information" box is loaded, not told.)
        const std::string& call = node_.link.Row(0).Callsign;
        // Must be worked out before the notice: with another call in box 1 the press becomes a
        // load, which needs no user loaded beforehand.
        const bool loadsInstead = Index == 3 && (*this)("txtClone", 1).Text() != call;
        const bool noUser = !loadsInstead && (!node_.users.UserEditorLoaded || call.empty());
        (*this)("lblRefused").Caption = noUser ? std::string(kNoUserNotice) : std::string();
        if (noUser) return;
        node_.link.CurrentStream = 0;
        if (Index == 2) TellSettings();
        if (Index == 3) TellUserInformation();
      },
      [&](const std::exception& e) { return std::to_string(Index) + " " + core::Describe(e); });
  Touch();
}

// Sends the whole panel, changed or not: the add-on, box 9, the width, box 8, then the other
// eight, twelve lines in all. An unticked box sends its off command, so the user's earlier setting
// is replaced as well.
void UserEditor::TellSettings() {
  const auto ticked = [this](int box) { return (*this)("chkSettings", box).Value() == vbChecked; };
  const auto command = [&](int box) {
    return std::string(ticked(box) ? kRequestBoxes[box].on : kRequestBoxes[box].off);
  };
  Request("SET/" + SpotAddOnKeyword);
  Request(command(9));
  Request("SET/WIDTH " + (*this)("txtWidth").Text());
  Request(command(8));
  for (int box : kTellOrder) Request(command(box));
}

// Unlike TellSettings, sends only what differs from row 0.
void UserEditor::TellUserInformation() {
  link::Link& link = node_.link;
  // A copy, because it is still needed for the sysop entry after the requests have run.
  const std::string call = (*this)("txtClone", 1).Text();
  if (call != link.Row(0).Callsign) {
    cmdClone_Click(1);
    return;
  }
  for (const InfoField& f : kInfoFields) {
    link.CurrentStream = 0;
    const std::string text = (*this)(f.box).Text();
    // Compared with the row as it stands at that moment. Emptying a box that had a value is a
    // change too and sends the command with nothing after it.
    if (text != link.Row(0).*f.value) Request(std::string(f.command) + text);
  }
  std::string location;
  // Each part gets a space behind it and the trailing ones are then cut, so the text compares
  // equal to a stored Location. Six blank boxes give an empty text, and nothing is sent if none
  // was stored.
  for (int i = 0; i < 6; ++i) location.append((*this)("txtLatLong", i).Text()).append(" ");
  while (!location.empty() && location.back() == ' ') location.pop_back();
  link.CurrentStream = 0;
  if (location != link.Row(0).Location) Request("SET/LOC " + location);

  // Has to come before the reload, which empties the password box and sets the sysop box from the
  // stored level.
  StoreSysopEntry(call);
  cmdClone_Click(1);
}

// Keeps the call, password and level lists in step, one row per entry, with SysopList repeating
// each row as one line of text. Updates the first row with this call, or adds one if there is none
// and a password was typed.
void UserEditor::StoreSysopEntry(const std::string& call) {
  app::Settings& s = node_.settings;
  const bool active = (*this)("chkSysop").Value() == vbChecked;
  const std::string typed = (*this)("txtPassword").Text();
  // Only rows present in all three lists count as entries.
  const std::size_t rows = std::min(s.SysopCall.size(), std::min(s.SysopPassword.size(), s.SysopLevel.size()));
  for (std::size_t r = 1; r < rows; ++r) {
    if (s.SysopCall[r] != call) continue;
    s.SysopLevel[r] = active ? 1 : 0;
    // The box never shows the stored hash: an empty box keeps it.
    if (!typed.empty()) s.SysopPassword[r] = app::HashSysopPassword(typed);
    // Rebuilt even when only the level changed, since the line holds it too; skipped when the text
    // list is shorter.
    if (r < s.SysopList.items.size()) {
      s.SysopList.items[r] = call + " " + s.SysopPassword[r] + " " + std::to_string(s.SysopLevel[r]);
    }
    return;
  }
  // An entry without a password could never be used to log in, and would only put a call
  // in the list that looks like a sysop: none is made.
  if (typed.empty()) return;
  // Hashed once, so the password list and the text line hold the same value.
  const std::string hash = app::HashSysopPassword(typed);
  const int level = active ? 1 : 0;
  // Cut to the common length so the three additions land on one index: with sizes 4, 3 and 4 the
  // new entry becomes row 3 in each.
  s.SysopCall.resize(rows);
  s.SysopPassword.resize(rows);
  s.SysopLevel.resize(rows);
  s.SysopCall.push_back(call);
  s.SysopPassword.push_back(hash);
  s.SysopLevel.push_back(level);
  s.SysopList.Append(call + " " + hash + " " + std::to_string(level));
}

void UserEditor::txtLatLong_LostFocus(int Index) {
  Control& box = (*this)("txtLatLong", Index);
  // The two direction boxes accept one capital letter of their pair; anything else, blank
  // included, becomes N or W.
  if (Index == 2 || Index == 5) {
    const std::string_view keep1 = Index == 2 ? "N" : "W";
    const std::string_view keep2 = Index == 2 ? "S" : "E";
    if (box.Text() != keep1 && box.Text() != keep2) box.SetText(keep1);
    return;
  }
  // Degrees of latitude, minutes, degrees of longitude, minutes.
  const double limit = Index == 0 ? 89 : Index == 3 ? 179 : 59;
  // Only numbers out of range are rewritten: 95 in box 0 becomes "89", 59.5 minutes become "59",
  // -3 becomes "0". Text within range stays as typed.
  const double value = core::Val(box.Text());
  if (value > limit) {
    box.SetText(std::to_string(static_cast<int>(limit)));
  } else if (value < 0) {
    box.SetText("0");
  }
}

void UserEditor::txtMyQRA_LostFocus() {
  Control& box = (*this)("txtMyQRA");
  // The check gets a copy, so the box changes only when the grid is refused, and is then emptied.
  std::string copy = box.Text();
  if (!geo::IsValidGrid(copy)) box.SetText("");
}

}  // namespace qz::ui

/*
 * Lays out the window for the logon and logout texts, fills it from the node's settings and writes
 * the edits back. Box 2 is shared by eight ports: choosing a port loads that port's text into it,
 * and a change typed there goes straight to the settings under the chosen port. The other texts
 * wait in their boxes until Save copies them and calls SaveCfg. LogonLoading keeps the two
 * directions apart, so that filling box 2 from the settings is not taken for typing.
 */
#include "ui/dialogs/logon_messages_dialog.h"

#include <array>
#include <string>

#include "app/node.h"
#include "core/reporter.h"

namespace qz::ui {

namespace {

constexpr int kPorts = 8;


using core::TrimBlanks;

// What a user sees around the texts, shown between the boxes.
constexpr std::array<std::string_view, 5> kSamples{
    " Running QZ Cluster software version <version number>",
    " Please enter your callsign at the login prompt.",
    " Hello <name>.",
    " Cluster: x nodes  x Locals  xx Total users   Uptime x days x:xx",
    "<name>. <call> de <node call>",
};

}  // namespace

// Puts a blank between two line ends that touch and searches on from the same place, so a run of
// them is handled pair by pair: "a\r\n\r\n\r\nb" becomes "a\r\n \r\n \r\nb". The result holds no
// touching pair, so a second call changes nothing, and txtLogonMsg_Change relies on that.
std::string BlankEmptyLines(std::string_view text) {
  std::string out(text);
  for (auto at = out.find("\r\n\r\n"); at != std::string::npos; at = out.find("\r\n\r\n", at)) {
    out.insert(at + 2, " ");
  }
  return out;
}

LogonMessagesDialog::LogonMessagesDialog(Node& node) : Form("frmLogonMsg", "Logon & Logout Messages"), node_(node) {
  Width = 9600;
  Height = 8100;
  On("optMsg").Click = [this](int i) { optMsg_Click(i); };
  On("txtLogonMsg").Change = [this](int i) { txtLogonMsg_Change(i); };
  On("cmdLoginMsg").Click = [this](int i) { cmdLoginMsg_Click(i); };
}

void LogonMessagesDialog::Design() {
  auto box = [&](std::string name, int index, int top, int height) -> Control& {
    Control& c = Add(ControlKind::TextBox, std::move(name), index);
    c.MultiLine = true;
    c.Left = 120;
    c.Top = top;
    c.Width = 9200;
    c.Height = height;
    return c;
  };
  auto sample = [&](int index, int top) {
    Control& c = Add(ControlKind::Label, "lblSample", index);
    c.Caption = kSamples[static_cast<std::size_t>(index)];
    c.Left = 120;
    c.Top = top;
    c.Width = 9200;
    c.Height = 255;
  };
  box("txtLogonMsg", 0, 120, 900);
  sample(0, 1080);
  box("txtLogonMsg", 1, 1380, 900);
  sample(1, 2340);
  sample(2, 2620);
  sample(3, 2900);
  // Entry 0 stays hidden and stands for no port: Form_Load loads optMsg 1 to 8 and sets only their
  // left edge, caption, visibility and value.
  Control& port = Add(ControlKind::OptionButton, "optMsg", 0);
  port.Caption = "Port 0";
  port.Visible = false;
  port.Left = 100;
  port.Top = 3220;
  port.Width = 950;
  port.Height = 300;
  box("txtLogonMsg", 2, 3580, 900);
  sample(4, 4540);
  Control& commandsLabel = Add(ControlKind::Label, "Label1");
  commandsLabel.Caption = "List of commands to be executed for each user    ie SH/WWV,  DIR/NEW  etc";
  commandsLabel.Left = 120;
  commandsLabel.Top = 4880;
  commandsLabel.Width = 9200;
  commandsLabel.Height = 255;
  box("txtLogonMsg4", -1, 5160, 900);
  Control& frame = Add(ControlKind::Frame, "Frame1");
  frame.Caption = "Logout Message";
  frame.Left = 120;
  frame.Top = 6160;
  frame.Width = 9200;
  frame.Height = 700;
  Control& logout = Add(ControlKind::TextBox, "txtLogOut");
  logout.Container = "Frame1";
  logout.Left = 120;
  logout.Top = 280;
  logout.Width = 8900;
  logout.Height = 285;
  constexpr std::array<std::string_view, 2> kButtons{"Save", "Exit"};
  for (std::size_t b = 0; b < kButtons.size(); ++b) {
    Control& button = Add(ControlKind::CommandButton, "cmdLoginMsg", static_cast<int>(b));
    button.Caption = kButtons[b];
    button.Left = 120 + static_cast<int>(b) * 1300;
    button.Top = 7000;
    button.Width = 1200;
    button.Height = 375;
  }
}

void LogonMessagesDialog::Form_Load() {
  const app::Settings& s = node_.settings;
  Move(s.LogonLeft, s.LogonTop);
  for (int p = 1; p <= kPorts; ++p) {
    Control& option = LoadControl("optMsg", p);
    option.Visible = true;
    // Port 1 starts at 1100 and port 8 at 8100, which keeps the row inside the 9600 wide window.
    option.Left = p * 1000 + 100;
    option.Caption = "Port " + std::to_string(p);
    option.SetValue(0);
  }
  (*this)("txtLogonMsg", 0).SetText(s.Logon1);
  (*this)("txtLogonMsg", 1).SetText(s.Logon2);
  // Has to be up before box 2 is filled, or its Change would treat the text as typed. It comes
  // down at the end of optMsg_Click.
  LogonLoading = true;
  (*this)("txtLogonMsg", 2).SetText(s.PortLogonText[1]);
  (*this)("txtLogonMsg4").SetText(s.Logon4);
  (*this)("txtLogOut").SetText(s.LogOut);
  (*this)("optMsg", 1).SetValue(1);
  node_.ui.SetFormFonts(*this);
}

void LogonMessagesDialog::optMsg_Click(int Index) {
  core::IgnoreFaults([&] {
    // Button p picks slot p of PortLogonText. The flag goes up before SetText and down after it,
    // so a Change raised in between stores nothing.
    LogonLoading = true;
    Control& text = (*this)("txtLogonMsg", 2);
    text.SetText(node_.settings.PortLogonText.at(static_cast<std::size_t>(Index)));
    text.SetFocus();
    LogonLoading = false;
  });
}

void LogonMessagesDialog::txtLogonMsg_Change(int Index) {
  if (Index != 2 || LogonLoading) return;
  core::IgnoreFaults([&] {
    int port = 0;
    for (int p = 1; p <= kPorts && port == 0; ++p) {
      if ((*this)("optMsg", p).Value() != 0) port = p;
    }
    if (port == 0) return;
    Control& box = (*this)("txtLogonMsg", 2);
    const std::string typed = box.Text();
    const std::string fixed = BlankEmptyLines(typed);
    // SetText leads into this method once more, now with a text that needs no fixing, and that
    // inner call does the storing. For the caret, the part before it is fixed by itself: in
    // "A\r\n\r\nB" with the caret at 5, the first 5 characters grow to 6, so the caret goes to 6.
    if (fixed != typed) {
      // The caret stays where the sysop was typing, after the blank put in before it.
      const int caret = static_cast<int>(BlankEmptyLines(std::string_view(typed).substr(0, box.SelStart)).size());
      box.SetText(fixed);  // raises Change again, which stores the text
      box.SelStart = caret;
      return;
    }
    node_.settings.PortLogonText[static_cast<std::size_t>(port)] = typed;
  });
}

void LogonMessagesDialog::cmdLoginMsg_Click(int Index) {
  if (Index == 1) {
    Unload();
    return;
  }
  if (Index != 0) return;
  app::Settings& s = node_.settings;
  Control& first = (*this)("txtLogonMsg", 0);
  Control& second = (*this)("txtLogonMsg", 1);
  // The fixed texts go back into the boxes first, so the window shows what is stored. The port
  // texts are not gathered here, because txtLogonMsg_Change has already put them into the same
  // settings.
  first.SetText(BlankEmptyLines(first.Text()));
  second.SetText(BlankEmptyLines(second.Text()));
  s.Logon1 = first.Text();
  s.Logon2 = second.Text();
  s.Logon4 = (*this)("txtLogonMsg4").Text();
  s.LogOut = TrimBlanks((*this)("txtLogOut").Text());
  s.LogonLeft = Left;
  s.LogonTop = Top;
  node_.config.SaveCfg();
}

// The window reopens where the sysop left it, saved or not; cluster.cfg
// keeps the place from the next save on (Exit keeps the texts typed here unsaved).
void LogonMessagesDialog::Form_Unload() {
  // The place of a minimized window is not taken; the settings keep the last one.
  if (WindowState == vbMinimized) return;
  app::Settings& s = node_.settings;
  s.LogonLeft = Left;
  s.LogonTop = Top;
}

}  // namespace qz::ui

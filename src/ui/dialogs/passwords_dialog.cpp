#include "ui/dialogs/passwords_dialog.h"

#include <algorithm>
#include <numeric>
#include <span>
#include <stdexcept>
#include <string_view>

#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"

namespace qz::ui {

namespace {

constexpr int kRowStep = 300;
constexpr int kColumnStep = 5000;
constexpr int kFirstRowTop = 520;
constexpr int kAddFrameSpace = 1600;
constexpr int kPasswordWidth = 2175;     // as designed, when the window is wide enough
constexpr int kNarrowestPassword = 900;
constexpr int kSysopHeadingWidth = 600;  // "Sysop" above the ticks, 155 left of them
// What a row needs right of its password box: the gap, the tick and its heading, a margin.
constexpr int kRightOfPassword = 60 + kSysopHeadingWidth + 60;
constexpr const char* kStoredTip = "Password stored; type a new one to replace it.";
// A column's heading label: its index, caption, designed left and width.
struct Heading {
  int index;
  std::string_view caption;
  int left;
  int width;
};
// The list's headings: designed where the first row's layout puts them, so a dialog
// without rows looks the same (the row's X button at 100, its boxes each 60 after the one
// before).
constexpr std::array<Heading, 3> kListHeadings{
    {{0, "Call", 535, 700}, {1, "Password", 1930, 1000}, {3, "Sysop", 4165, kSysopHeadingWidth}}};
// The Add row's boxes in their frame, under headings of their own: the row is far below the
// list's headings, and stands alone while the list is empty. Its buttons are below it.
constexpr int kAddBoxTop = 480;
// The frame is at most 4600 wide: the tick's heading is narrower than the list's, to end
// inside it also where the rows stand at their designed places.
constexpr std::array<Heading, 3> kAddHeadings{
    {{0, "Call", 385, 700}, {1, "Password", 1780, 1000}, {2, "Sysop", 4015, kSysopHeadingWidth - 60}}};

void AddHeadings(Form& form, std::string_view name, std::string_view frame, std::span<const Heading> headings,
                 int top) {
  for (const auto& [index, caption, left, width] : headings) {
    Control& heading = form.Add(ControlKind::Label, std::string(name), index);
    heading.Container = frame;
    heading.Caption = caption;
    heading.Left = left;
    heading.Top = top;
    heading.Width = width;
    heading.Height = 255;
  }
}


using core::TrimBlanks;

// Calls and passwords cannot hold blanks: the list separates its fields by single blanks.
std::string WithoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

int LevelOf(std::string_view field) {
  try {
    const double v = core::BankersRound(core::Val(field));
    if (v > 2147483647.0 || v < -2147483648.0) return 1;
    return static_cast<int>(v);
  } catch (const std::overflow_error&) {
    return 1;  // a number too large for any type is still not 0
  }
}

// Orders entries 1..count of SysopList by their text, and the sysop tables with them, so
// that index k of the tables stays the entry k of the list.
void SortSysopList(app::Settings& s) {
  const int count = std::clamp(s.SysopList.count, 0, static_cast<int>(s.SysopList.items.size()) - 1);
  const std::size_t rows = static_cast<std::size_t>(count) + 1;
  if (s.SysopCall.size() < rows) s.SysopCall.resize(rows);
  if (s.SysopPassword.size() < rows) s.SysopPassword.resize(rows);
  if (s.SysopLevel.size() < rows) s.SysopLevel.resize(rows, 0);
  std::vector<int> order(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), 1);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return s.SysopList.items[a] < s.SysopList.items[b]; });
  const std::vector<std::string> items(s.SysopList.items.begin(), s.SysopList.items.begin() + count + 1);
  const std::vector<std::string> calls(s.SysopCall.begin(), s.SysopCall.begin() + count + 1);
  const std::vector<std::string> passwords(s.SysopPassword.begin(), s.SysopPassword.begin() + count + 1);
  const std::vector<std::int32_t> levels(s.SysopLevel.begin(), s.SysopLevel.begin() + count + 1);
  for (int k = 1; k <= count; ++k) {
    const auto from = static_cast<std::size_t>(order[static_cast<std::size_t>(k - 1)]);
    s.SysopList.items[k] = items[from];
    s.SysopCall[k] = calls[from];
    s.SysopPassword[k] = passwords[from];
    s.SysopLevel[k] = levels[from];
  }
}

}  // namespace

PasswordsDialog::PasswordsDialog(Node& node) : Form("frmSysop", "Passwords"), node_(node) {
  Width = 4300;
  Height = 6000;
  On("cmdSysop").Click = [this](int i) { cmdSysop_Click(i); };
  On("cmdDel").Click = [this](int i) { cmdDel_Click(i); };
  auto callKey = [](int, int& KeyAscii) { KeyAscii = KeyAscii == ' ' ? 0 : core::UpperCaseKey(KeyAscii); };
  auto passwordKey = [](int, int& KeyAscii) {
    if (KeyAscii == ' ') KeyAscii = 0;
  };
  On("txtCall").KeyPress = callKey;
  On("txtAddCall").KeyPress = callKey;
  On("txtPassword").KeyPress = passwordKey;
  On("txtAddIpAdd").KeyPress = passwordKey;
  On("txtCall").LostFocus = [this](int i) {
    if (Control* box = Find("txtCall", i)) box->SetText(TrimBlanks(box->Text()));
  };
  On("txtAddCall").LostFocus = [this](int) {
    if (Control* box = Find("txtAddCall")) box->SetText(TrimBlanks(box->Text()));
  };
}

void PasswordsDialog::Design() {
  Control& display = Add(ControlKind::Frame, "fraDisplay");
  display.Caption = "Calls";
  display.Left = 100;
  display.Top = 200;
  display.Width = Width - 500;
  display.Height = Height - 1000;

  AddHeadings(*this, "lblSysop", "fraDisplay", kListHeadings, 260);

  // The hidden templates of the rows.
  Control& del = Add(ControlKind::CommandButton, "cmdDel", 0);
  del.Caption = "X";
  del.ToolTipText = "Delete Line. ";
  del.Width = 375;
  del.Height = 255;
  Control& call = Add(ControlKind::TextBox, "txtCall", 0);
  call.Width = 1335;
  call.Height = 285;
  Control& password = Add(ControlKind::TextBox, "txtPassword", 0);
  password.Width = kPasswordWidth;
  password.Height = 285;
  password.PasswordChar = "*";
  Control& active = Add(ControlKind::CheckBox, "chkActive", 0);
  active.Width = 255;
  active.Height = 255;
  for (Control* c : {&del, &call, &password, &active}) {
    c->Container = "fraDisplay";
    c->Visible = false;
  }

  Control& update = Add(ControlKind::Frame, "fraUpdate");
  update.Container = "fraDisplay";
  update.Caption = "Call Add";
  update.Left = 150;
  update.Top = display.Height - kAddFrameSpace;
  update.Width = std::min(4600, display.Width - update.Left - 60);
  update.Height = 1400;
  Control& addCall = Add(ControlKind::TextBox, "txtAddCall");
  addCall.Left = 385;
  addCall.Top = kAddBoxTop;
  addCall.Width = 1335;
  addCall.Height = 285;
  addCall.ToolTipText = "The call to add";
  Control& addPassword = Add(ControlKind::TextBox, "txtAddIpAdd");
  addPassword.Left = 1780;
  addPassword.Top = kAddBoxTop;
  addPassword.Width = kPasswordWidth;
  addPassword.Height = 285;
  addPassword.PasswordChar = "*";
  addPassword.ToolTipText = "Its password";
  Control& addActive = Add(ControlKind::CheckBox, "chkAdd");
  addActive.Left = 4170;
  addActive.Top = kAddBoxTop + 25;
  addActive.Width = 255;
  addActive.Height = 255;
  addActive.ToolTipText = "Ticked: the call has the sysop's rights";
  for (Control* c : {&addCall, &addPassword, &addActive}) c->Container = "fraUpdate";
  AddHeadings(*this, "lblAdd", "fraUpdate", kAddHeadings, kAddBoxTop - 260);

  // The strip of buttons, left to right: Add, Save, Exit; inside the frame at the window's
  // first size.
  constexpr std::array<std::pair<int, std::string_view>, 3> kButtons{{{2, "Add"}, {0, "Save"}, {1, "Exit"}}};
  int left = 240;
  for (const auto& [index, caption] : kButtons) {
    Control& button = Add(ControlKind::CommandButton, "cmdSysop", index);
    button.Container = "fraUpdate";
    button.Caption = caption;
    button.Left = left;
    button.Top = kAddBoxTop + 420;
    button.Width = 1000;
    button.Height = 375;
    left += 1115;
  }
}

void PasswordsDialog::MakeRow(int r) {
  for (std::string_view name : {"cmdDel", "txtCall", "txtPassword", "chkActive"}) {
    Control* c = Find(name, r);
    if (c == nullptr) c = &LoadControl(name, r);
    c->Visible = true;
  }
  if (storedPassword_.size() <= static_cast<std::size_t>(r)) storedPassword_.resize(static_cast<std::size_t>(r) + 1);
  storedPassword_[static_cast<std::size_t>(r)].clear();
}

void PasswordsDialog::Form_Load() {
  SysopRowCount = 0;
  storedPassword_.assign(1, std::string());
  core::IgnoreFaults([&] {
    app::Settings& s = node_.settings;
    Move(s.SysopLeft, s.SysopTop, s.SysopWidth, s.SysopHeight);
    core::StringArray fields;
    const int last = static_cast<int>(s.SysopList.items.size()) - 1;
    for (int i = 0; i <= last; ++i) {
      core::SplitToArray(s.SysopList.items[static_cast<std::size_t>(i)], fields, " ");
      if (fields.size() != 3 || fields[0].size() < 3 || fields[1].empty() || fields[2].empty()) continue;
      const int r = ++SysopRowCount;
      MakeRow(r);
      const int level = LevelOf(fields[2]);
      (*this)("txtCall", r).SetText(fields[0]);
      (*this)("txtPassword", r).ToolTipText = kStoredTip;
      (*this)("chkActive", r).SetValue(level != 0 ? vbChecked : vbUnchecked);
      storedPassword_[static_cast<std::size_t>(r)] = fields[1];
      // The tables stay aligned with the list: a skipped line must not shift the entries
      // after it onto the wrong index, where the log-in would read them.
      if (s.SysopCall.size() <= static_cast<std::size_t>(i)) {
        s.SysopCall.resize(static_cast<std::size_t>(i) + 1);
        s.SysopPassword.resize(static_cast<std::size_t>(i) + 1);
        s.SysopLevel.resize(static_cast<std::size_t>(i) + 1, 0);
      }
      s.SysopCall[static_cast<std::size_t>(i)] = fields[0];
      s.SysopPassword[static_cast<std::size_t>(i)] = fields[1];
      s.SysopLevel[static_cast<std::size_t>(i)] = level;
    }
  });
  SysopDialogLoaded = true;
  core::IgnoreFaults([&] { LayoutSysopRows(); });
  node_.ui.SetFormFonts(*this);
}

void PasswordsDialog::Form_Resize() {
  core::IgnoreFaults([&] {
    Control& display = (*this)("fraDisplay");
    const int height = Height - 1000;
    const int width = Width - 500;
    if (height < 0 || width < 0) throw std::out_of_range("Invalid property value");
    display.Top = 200;
    display.Height = height;
    display.Width = width;
    Control& update = (*this)("fraUpdate");
    update.Top = display.Height - kAddFrameSpace;
    update.Width = std::min(4600, display.Width - update.Left - 60);
    LayoutSysopRows();
  });
}

void PasswordsDialog::LayoutSysopRows() {
  if (!SysopDialogLoaded) return;
  Control& display = (*this)("fraDisplay");
  display.Visible = false;
  const int frameHeight = display.Height;
  // The password boxes give way to the ticks: at the window's first size (4300) boxes of
  // the designed width would put every "Sysop" tick outside the window.
  const Control& firstCall = (*this)("txtCall", 0);
  const int passwordLeft = 100 + (*this)("cmdDel", 0).Width + 60 + firstCall.Width + 60;
  const int passwordWidth =
      std::clamp(display.Width - kRightOfPassword - passwordLeft, kNarrowestPassword, kPasswordWidth);
  (*this)("txtAddIpAdd").Width = passwordWidth;
  int x = 100;
  int y = -80;
  const int last = std::max(static_cast<int>(node_.settings.SysopList.items.size()) - 1, SysopRowCount);
  for (int i = 0; i <= last; ++i) {
    y += kRowStep;
    const int limit = x == 100 ? frameHeight - kAddFrameSpace : frameHeight;
    if (y + 325 > limit) {
      y = kFirstRowTop;
      x += kColumnStep;
    }
    Control* del = Find("cmdDel", i);
    Control* call = Find("txtCall", i);
    Control* password = Find("txtPassword", i);
    Control* active = Find("chkActive", i);
    if (del == nullptr || call == nullptr || password == nullptr || active == nullptr) continue;
    del->Left = x;
    del->Top = y + 40;
    call->Left = x + del->Width + 60;
    call->Top = y;
    password->Left = call->Left + call->Width + 60;
    password->Top = y;
    password->Width = passwordWidth;
    active->Left = password->Left + password->Width + 60 + 155;
    active->Top = y + 25;
    // Row 1 stands where the template row does: the headings and the Add row follow it
    // also while the list has no row.
    if (i == 0) {
      (*this)("lblSysop", 0).Left = call->Left;
      (*this)("lblSysop", 1).Left = password->Left;
      (*this)("lblSysop", 3).Left = active->Left - 155;
      (*this)("txtAddCall").Left = (*this)("txtCall", 0).Left - 150;
      (*this)("txtAddIpAdd").Left = (*this)("txtPassword", 0).Left - 150;
      (*this)("chkAdd").Left = (*this)("chkActive", 0).Left - 150;
      (*this)("lblAdd", 0).Left = (*this)("txtAddCall").Left;
      (*this)("lblAdd", 1).Left = (*this)("txtAddIpAdd").Left;
      (*this)("lblAdd", 2).Left = (*this)("chkAdd").Left - 155;
    }
  }
  display.Visible = true;
  Touch();
}

void PasswordsDialog::cmdSysop_Click(int Index) {
  core::TrapVoid(
      node_.core.errors, "cmdSysop_Click",
      [&] {
        switch (Index) {
          case 1: Unload(); return;
          case 2: {
            Control& addCall = (*this)("txtAddCall");
            if (addCall.Text().empty()) return;
            const int r = ++SysopRowCount;
            MakeRow(r);
            for (std::string_view name : {"cmdDel", "txtCall", "txtPassword", "chkActive"}) {
              (*this)(name, r).Top = r * 375 + 200;
            }
            (*this)("txtCall", r).SetText(addCall.Text());
            (*this)("txtPassword", r).SetText((*this)("txtAddIpAdd").Text());
            (*this)("chkActive", r).SetValue((*this)("chkAdd").Value());
            addCall.SetText("");
            (*this)("txtAddIpAdd").SetText("");
            (*this)("chkAdd").SetValue(vbUnchecked);
            SaveRows();
            return;
          }
          case 0: SaveRows(); return;
          default: return;
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void PasswordsDialog::SaveRows() {
  app::Settings& s = node_.settings;
  struct Kept {
    std::string call;
    std::string password;
    int level;
  };
  std::vector<Kept> kept;
  for (int r = 1; r <= SysopRowCount; ++r) {
    const std::string call = WithoutBlanks((*this)("txtCall", r).Text());
    const std::string typed = WithoutBlanks((*this)("txtPassword", r).Text());
    const std::string& stored = storedPassword_.at(static_cast<std::size_t>(r));
    if (call.size() < 2 || (typed.empty() && stored.empty())) continue;
    kept.push_back({call, typed.empty() ? stored : typed, (*this)("chkActive", r).Value() == vbChecked ? 1 : 0});
  }
  const std::size_t size = kept.size() + 1;
  s.SysopList.items.resize(size);
  s.SysopList.count = static_cast<int>(kept.size());
  s.SysopCall.resize(size);
  s.SysopPassword.resize(size);
  s.SysopLevel.resize(size, 0);
  for (std::size_t k = 1; k < size; ++k) {
    const Kept& row = kept[k - 1];
    s.SysopLevel[k] = row.level;
    s.SysopCall[k] = row.call;
    s.SysopPassword[k] = row.password;
    s.SysopList.items[k] = row.call + " " + row.password + " " + std::to_string(row.level);
  }
  s.SysopTop = Top;
  s.SysopLeft = Left;
  s.SysopWidth = Width;
  s.SysopHeight = Height;
  SortSysopList(s);
  // The writer replaces every password typed here by its hash, in the tables and the list.
  node_.listFiles.SaveCfgFile("Sysop");
  ReloadSysop();
  LayoutSysopRows();
}

void PasswordsDialog::cmdDel_Click(int Index) {
  (*this)("txtCall", Index).SetText("");
  (*this)("txtPassword", Index).SetText("");
  (*this)("chkActive", Index).SetValue(vbUnchecked);
  if (static_cast<std::size_t>(Index) < storedPassword_.size()) storedPassword_[static_cast<std::size_t>(Index)].clear();
}

void PasswordsDialog::ReloadSysop() {
  Unload();
  SortSysopList(node_.settings);
  Show();
}

void PasswordsDialog::Form_Unload() {
  SysopDialogLoaded = false;
  storedPassword_.assign(1, std::string());
  if (WindowState == vbMinimized) return;
  app::Settings& s = node_.settings;
  s.SysopTop = Top;
  s.SysopLeft = Left;
  s.SysopWidth = Width;
  s.SysopHeight = Height;
}

}  // namespace qz::ui

// The list editor's rules: the working list keeps each item as it came (a "-#" ending
// included) while the labels show it without, Add sorts and drops repeats, and Save takes the
// labels, so a deleted row or a "-#" never reaches the list. Closing writes the list back only
// when a Save made new items: a list the sysop changed by command while the window stood open
// keeps that change.
#include "ui/list_editor.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "app/node.h"
#include "core/sorted_list.h"
#include "core/sorting.h"
#include "core/text.h"
#include "ui/dialogs/node_dialogs.h"

namespace qz::ui {

namespace {

using S = app::Settings;

constexpr int kLayoutDelayMs = 100;
constexpr int kMaximized = 2;  // WindowState of a maximised window
// The designed window, used when the stored size could not hold the frames.
constexpr int kDesignWidth = 3390, kDesignHeight = 4500;
constexpr int kSmallestWidth = 1000, kSmallestHeight = 2800;

constexpr std::array<EditedList, 10> kLists{{
    {"Bad Announcers", 1, &S::AnnNok, &S::AnnNokTop, &S::AnnNokLeft, &S::AnnNokWidth, &S::AnnNokHeight,
     "annnok.htm"},
    {"Bad Spotters", 2, &S::SpotterNok, &S::SpotterNokTop, &S::SpotterNokLeft, &S::SpotterNokWidth,
     &S::SpotterNokHeight, "dxnok.htm"},
    {"Local Bad Ip", 3, &S::LocalBadIp, &S::LocalBadIpTop, &S::LocalBadIpLeft, &S::LocalBadIpWidth,
     &S::LocalBadIpHeight, "lockout.htm"},
    {"Bad Skimmers", 4, &S::SkimmerNok, &S::SkimmerNokTop, &S::SkimmerNokLeft, &S::SkimmerNokWidth,
     &S::SkimmerNokHeight, "dxnok.htm"},
    {"Bad Skimmer DX", 5, &S::SkimmerDxNok, &S::SkimmerDxNokTop, &S::SkimmerDxNokLeft, &S::SkimmerDxNokWidth,
     &S::SkimmerDxNokHeight, "dxnok.htm"},
    {"Bad DX", 6, &S::DxNok, &S::DxNokTop, &S::DxNokLeft, &S::DxNokWidth, &S::DxNokHeight, "dxnok.htm"},
    {"Bad Nodes", 7, &S::BadNodes, &S::BadNodeTop, &S::BadNodeLeft, &S::BadNodeWidth, &S::BadNodeHeight, ""},
    {"Lockout List", 8, &S::LockOuts, &S::LockOutsTop, &S::LockOutsLeft, &S::LockOutsWidth, &S::LockOutsHeight,
     "lockout.htm"},
    {"Forwarded Bulletins", 9, &S::BullAddress, &S::BulletinTop, &S::BulletinLeft, &S::BulletinWidth,
     &S::BulletinHeight, "bulladdress.htm"},
    {"Do Not Drop Unique Spots from these Skimmer Nodes", 0, &S::SkimmerDoNotVerify, &S::SkimmerDoNotVerifyTop,
     &S::SkimmerDoNotVerifyLeft, &S::SkimmerDoNotVerifyWidth, &S::SkimmerDoNotVerifyHeight, "dxnok.htm"},
}};

// The main window's menu items that open the editor, with the title each opens.
struct ListMenu {
  std::string_view item;
  std::string_view title;
};
constexpr std::array<ListMenu, 10> kListMenus{{
    {"BadDx", "Bad DX"},
    {"BadAnnouncers", "Bad Announcers"},
    {"BadNode", "Bad Nodes"},
    {"BadSpotters", "Bad Spotters"},
    {"LocalBadIpNr", "Local Bad Ip"},
    {"LockOuts", "Lockout List"},
    {"BullAdd", "Forwarded Bulletins"},
    {"Badskimmers", "Bad Skimmers"},
    {"BadSkimmerDx", "Bad Skimmer DX"},
    {"SkimmerDoNotVerify", "Do Not Drop Unique Spots from these Skimmer Nodes"},
}};

// The text a label shows: every trailing "-#" cut off.
std::string Shown(std::string_view item) {
  while (item.ends_with("-#")) item.remove_suffix(2);
  return std::string(item);
}

}  // namespace

std::span<const EditedList> EditedLists() { return kLists; }

const EditedList* FindEditedList(std::string_view title) {
  for (const EditedList& row : kLists) {
    if (row.title == title) return &row;
  }
  return nullptr;
}

ListEditor::ListEditor(Node& node, Form& menu)
    : Form("frmAnnNok", "Announcer Not Ok"), Timer1(node.loop, kLayoutDelayMs), node_(node) {
  Width = kDesignWidth;
  Height = kDesignHeight;
  for (const ListMenu& item : kListMenus) {
    menu.On(item.item).Click = [this, title = item.title](int) { OpenList(title); };
  }
  Timer1.OnTick([this] {
    Timer1.Enabled(false);
    LayoutItems();
  });
  On("cmdLockOuts").Click = [this](int i) { cmdLockOuts_Click(i); };
  On("cmdDel").Click = [this](int i) { cmdDel_Click(i); };
  // Letters typed become capitals; a "^", a line break or a link framing byte would break
  // the settings file or a list file, so it does not land.
  On("txtCall").KeyPress = [](int, int& KeyAscii) {
    KeyAscii = FieldKeyOk(KeyAscii) ? core::UpperCaseKey(KeyAscii) : 0;
  };
}

void ListEditor::Design() {
  PlaceIn(Add(ControlKind::Frame, "fraDisplay"), "", 120, 120, 3015, 2055).Caption = "Callsigns";
  Control& update = PlaceIn(Add(ControlKind::Frame, "fraUpdate"), "", 120, 2400, 3015, 1635);
  update.Caption = "Add Call";
  PlaceIn(Add(ControlKind::PictureBox, "Picture1"), "fraUpdate", 60, 240, 2835, 1215);
  Control& call = PlaceIn(Add(ControlKind::TextBox, "txtCall"), "Picture1", 120, 120, 1935, 330);
  call.FontName = "Fixedsys";
  call.BackColor = ColorWhite;
  struct ButtonDesign {
    std::string_view caption;
    int left, top;
  };
  constexpr std::array<ButtonDesign, 4> kButtons{{{"Add", 120, 840}, {"Save", 1080, 840}, {"Exit", 2040, 840},
                                                  {"Help", 2040, 120}}};
  for (std::size_t b = 0; b < kButtons.size(); ++b) {
    Control& button = Add(ControlKind::CommandButton, "cmdLockOuts", static_cast<int>(b));
    PlaceIn(button, "Picture1", kButtons[b].left, kButtons[b].top, 735, 375).Caption = kButtons[b].caption;
  }
  // The row template, index 0: rows 1.. are copies of it.
  Control& del = PlaceIn(Add(ControlKind::CommandButton, "cmdDel", 0), "fraDisplay", 0, 0, 375, 255);
  del.Caption = "X";
  del.ToolTipText = "Delete Line.  Then Click SAVE.";
  del.FontName = "Fixedsys";
  PlaceIn(Add(ControlKind::Label, "lblItem", 0), "fraDisplay", 0, 0, 2055, 330).FontName = "Fixedsys";
}

void ListEditor::OpenList(std::string_view title) {
  Unload();
  const EditedList* row = FindEditedList(title);
  if (row == nullptr) return;
  Request.HelpPage =
      row->helpPage.empty() ? std::string() : app::AddressInFolder(app::HelpPageAddress(node_.settings.HelpSiteUrl), row->helpPage);
  const app::StringList& list = node_.settings.*row->list;
  const std::span<const std::string> entries = list.Entries();
  Request.Items.assign(1, list.items.empty() ? std::string() : list.items[0]);
  Request.Items.insert(Request.Items.end(), entries.begin(), entries.end());
  Request.Title = std::string(title);
  if (row->kind == 3) {
    Show();
    if (!Loaded()) return;
    (*this)("fraDisplay").Caption = "Bad IP";
    (*this)("fraUpdate").Caption = "Add IP";
    (*this)("txtCall").Width = 1900;
    (*this)("lblItem", 0).Width = 1900;
    Touch();
    return;
  }
  Show();
}

void ListEditor::Form_Load() {
  int reached = 0;
  try {
    const int n = static_cast<int>(Request.Items.size()) - 1;
    WorkingList.assign(static_cast<std::size_t>(n) + 1, std::string());
    RowCount = n;
    Caption = Request.Title;
    loadedTitle_ = Request.Title;
    loadedItems_ = Request.Items;
    itemsSaved_ = false;
    Kind = 0;
    if (const EditedList* row = FindEditedList(loadedTitle_)) {
      Kind = row->kind;
      const app::Settings& s = node_.settings;
      int width = s.*row->width;
      int height = s.*row->height;
      // A list never edited before (or a hand-edited file) may hold no usable size: the
      // window would open too small to show anything.
      if (width < kSmallestWidth || height < kSmallestHeight) {
        width = kDesignWidth;
        height = kDesignHeight;
      }
      Move(s.*row->left, s.*row->top, width, height);
      if (Kind == 2) (*this)("fraUpdate").Caption = " Add Call - No SSID";
      if (Kind == 9) {
        (*this)("fraUpdate").Caption = "Add Bulletin Address";
        (*this)("fraDisplay").Caption = "Addresses";
      }
    }
    for (int i = 1; i <= n; ++i) {
      reached = i;
      const std::string& item = Request.Items[static_cast<std::size_t>(i)];
      MakeRow(i, 0, 0);
      (*this)("lblItem", i).Caption = Shown(item);
      WorkingList[static_cast<std::size_t>(i)] = item;
    }
    if (Request.HelpPage.empty()) (*this)("cmdLockOuts", 3).Visible = false;
    node_.ui.SetFormFonts(*this);
    Timer1.Enabled(false);
    Timer1.Enabled(true);
  } catch (const std::exception&) {
    node_.core.errors.ErrorHandler("Form_load", std::to_string(reached));
  }
}

void ListEditor::MakeRow(int i, int top, int labelTop) {
  // A row that exists already is taken as it is.
  Control* del = Find("cmdDel", i);
  if (del == nullptr) del = &LoadControl("cmdDel", i);
  del->Top = top;
  del->Visible = true;
  Control* label = Find("lblItem", i);
  if (label == nullptr) label = &LoadControl("lblItem", i);
  label->Top = labelTop;
  label->Visible = true;
}

void ListEditor::Form_Resize() {
  Control* display = Find("fraDisplay");
  Control* update = Find("fraUpdate");
  if (display == nullptr || update == nullptr) return;
  // A window too small for its frames leaves them where they are.
  const int updateTop = Height - 2100;
  if (updateTop - 300 < 0 || Width - 375 < 0) return;
  display->Top = 200;
  update->Top = updateTop;
  display->Height = updateTop - 300;
  display->Width = Width - 375;
  Timer1.Enabled(false);
  Timer1.Enabled(true);
}

void ListEditor::LayoutItems() {
  Control* display = Find("fraDisplay");
  if (display == nullptr) return;
  display->Visible = false;
  int column = 100;
  int top = -360;
  const int last = static_cast<int>(Request.Items.size()) - 1;
  for (int i = 0; i <= last; ++i) {
    top += 345;
    if (display->Height < top + 400) {
      top = 360;
      column += 3000;
      if (Width < column + 1000) Move(Left, Top, column + 2850, Height);
    }
    Control* del = Find("cmdDel", i);
    Control* label = Find("lblItem", i);
    if (del == nullptr || label == nullptr) break;
    del->Top = top;
    del->Left = column;
    label->Top = top - 50;
    label->Left = column + 500;
  }
  display->Visible = true;
  Touch();
}

void ListEditor::cmdLockOuts_Click(int Index) {
  try {
    switch (Index) {
      case 0: AddItem(); break;
      case 1: SaveItems(); break;
      case 2: Unload(); break;
      case 3:
        // Without a help site the page's name alone is no address (though "dxnok.htm" may
        // look like one): the console says so.
        if (!Request.HelpPage.empty()) {
          if (app::HelpPageSet(node_.settings.HelpSiteUrl)) {
            node_.ui.ShellOpen(app::HelpPageAddress(Request.HelpPage));
          } else {
            node_.ui.OpenHelpPage(&app::Settings::HelpSiteUrl);
          }
        }
        break;
      default: break;
    }
  } catch (const std::exception& e) {
    ButtonFault(Index, e.what());
  }
}

void ListEditor::ButtonFault(int Index, std::string_view description) {
  node_.core.errors.ErrorHandler("frmItemName.Cmd_lockouts",
                                 std::to_string(Index) + " " + std::string(description));
  Unload();
}

void ListEditor::AddItem() {
  Control& box = (*this)("txtCall");
  // A pasted text passes no key: what no key could bring is taken out here.
  std::string text = core::WithoutFieldBreakers(box.Text());
  if (text.empty()) return;
  const int r = ++RowCount;
  MakeRow(r, 330 * r + 30, 330 * r);
  WorkingList.resize(static_cast<std::size_t>(r) + 1);
  if (text.ends_with("-#")) {
    text.resize(text.size() - 2);
    box.SetText(text);
  }
  // A list kept without SSIDs shows the call as it will be saved.
  if (Kind == 2) text = std::string(core::RemoveSsid(text));
  WorkingList[static_cast<std::size_t>(r)] = text;
  std::sort(WorkingList.begin() + 1, WorkingList.end());
  int count = -1;
  core::RemoveDupes(WorkingList, false, count, 1);
  WorkingList.resize(static_cast<std::size_t>(std::max(count, 0)) + 1);
  const int last = static_cast<int>(WorkingList.size()) - 1;
  for (int i = 1; i <= RowCount; ++i) {
    Control* label = Find("lblItem", i);
    if (label == nullptr) continue;
    // Rows past the list's new end are no longer part of it; they show nothing, so the
    // window never shows an item twice.
    label->Caption = i <= last ? Shown(WorkingList[static_cast<std::size_t>(i)]) : std::string();
  }
  box.SetText("");
  Touch();
}

void ListEditor::cmdDel_Click(int Index) {
  if (Index < 1 || Index >= static_cast<int>(WorkingList.size())) return;
  if (Control* label = Find("lblItem", Index)) label->Caption.clear();
  WorkingList[static_cast<std::size_t>(Index)].clear();
  Touch();
}

void ListEditor::SaveItems() {
  std::vector<std::string> items{std::string()};
  for (int i = 1; i < static_cast<int>(WorkingList.size()); ++i) {
    const Control* label = Find("lblItem", i);
    if (label != nullptr && !label->Caption.empty()) items.push_back(label->Caption);
  }
  // What the sysop's commands changed in the list since the window loaded stays changed:
  // items they removed leave, items they added join.
  if (const EditedList* row = FindEditedList(loadedTitle_)) {
    const std::span<const std::string> entries = (node_.settings.*row->list).Entries();
    std::vector<std::string> now(entries.begin(), entries.end());
    std::vector<std::string> before(loadedItems_.begin() + 1, loadedItems_.end());
    std::sort(now.begin(), now.end());
    std::sort(before.begin(), before.end());
    std::vector<std::string> removed, added;
    std::set_difference(before.begin(), before.end(), now.begin(), now.end(), std::back_inserter(removed));
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(added));
    for (const std::string& gone : removed) {
      auto it = std::find(items.begin() + 1, items.end(), Shown(gone));
      if (it != items.end()) items.erase(it);
    }
    for (const std::string& item : added) items.push_back(Shown(item));
  }
  std::sort(items.begin() + 1, items.end());
  Request.Items = std::move(items);
  RowCount = 0;
  itemsSaved_ = true;
  ReloadAnnNok();
  if (!Loaded()) return;
  if (Kind == 2) (*this)("fraUpdate").Caption = " Add Call - No SSID";
  if (Kind == 3) {
    (*this)("fraDisplay").Caption = "Bad IP";
    (*this)("fraUpdate").Caption = " Add IP ";
  }
  Touch();
}

void ListEditor::ReloadAnnNok() {
  Unload();
  Show();
}

void ListEditor::Form_Unload() {
  Timer1.Enabled(false);
  if (const EditedList* row = FindEditedList(loadedTitle_)) {
    app::Settings& s = node_.settings;
    if (WindowState != kMaximized) {
      s.*row->top = Top;
      s.*row->left = Left;
      s.*row->width = Width;
      s.*row->height = Height;
    }
    if (itemsSaved_) {
      app::StringList& list = s.*row->list;
      list.items = Request.Items;
      list.items[0].clear();
      list.count = static_cast<int>(list.items.size()) - 1;
    }
  }
  itemsSaved_ = false;
  node_.config.SaveCfg();
}

}  // namespace qz::ui

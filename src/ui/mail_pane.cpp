// The Mail page of the main window: the directory of the message store newest first, the
// forwarding queue on request, the purge period and the "Sysop Mail" indicator. A list row
// is found again through MailDirRows, which the reader reads its message from; a click on
// the queue view looks its message up by the number the row names.
#include <array>
#include <string>

#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"
#include "mail/mail.h"
#include "ui/main_window.h"
#include "ui/mail_pane.h"

namespace qz::ui {

namespace {

constexpr int kButtonWidth = 1335;
constexpr int kButtonHeight = 345;
constexpr std::array<std::string_view, 5> kButtonCaptions{"DIR", "Rebuild/Msgdir", "Compose", "Purge/Mail",
                                                          "Mail/ FWQ"};
// The tops go by cmdDir index, not by place: down the page the buttons run DIR 360, Compose 840,
// Mail/ FWQ 1320, Rebuild/Msgdir 1800, Purge/Mail 2280.
constexpr std::array<int, 5> kButtonTops{360, 1800, 840, 2280, 1320};
// Serves both as the index of the page's fraTab frame and as the ListIndex of SSTab1 while that
// page is in front.
constexpr int kMailTab = 2;

// The value in a column of the width: right-aligned, or its leftmost characters.
std::string Right(std::string_view value, std::size_t width) {
  // Cutting keeps the later columns in place: in width 5, "42" becomes "   42" and "1234567"
  // becomes "12345".
  if (value.size() >= width) return std::string(value.substr(0, width));
  return std::string(width - value.size(), ' ') + std::string(value);
}

// A list row from an index entry: the number, then header fields 0 to 12.
std::string DirectoryRow(const std::vector<std::string>& e) {
  const int number = mail::MessageNumberOf(e[0]);
  std::string row = Right(std::to_string(number < 0 ? 0 : number), 5);
  row += e[1] == "-" ? "-" : " ";
  row += e[2] == "1" ? "p" : " ";
  // The columns before the subject take 5+1+1+5+12+12+12+6+1 = 55 characters, which puts the
  // subject right under "Subject" in kHeader. A changed width needs the same change there.
  row += Right(e[3], 5) + Right(e[4], 12) + Right(e[5], 12) + Right(e[6], 12) + Right(e[7], 6) + " ";
  row += e[8].substr(0, 44);
  return row;
}

// Picks the index fields in the order MailDirRows documents, so the time (field 7) moves up to
// column 1. Reads up to e[8]: callers pad the entry to 14 fields first.
std::array<std::string, 8> RowColumns(const std::vector<std::string>& e) {
  const int number = mail::MessageNumberOf(e[0]);
  return {std::to_string(number < 0 ? 0 : number), e[7], e[2], e[3], e[4], e[5], e[6], e[8]};
}

}  // namespace

// The two forms are constructed before node_ and purgeSave_, which are declared after them, so
// their constructors may keep the reference to this pane but must not call it.
MailPane::MailPane(Node& node)
    : frmMailRx(node, *this), frmMailTx(node, *this), node_(node), purgeSave_(node.loop, kPurgeSaveDelayMs) {
  purgeSave_.OnTick([this] { SavePurgeNow(); });
}

Form& MailPane::Main() { return node_.ui.frmCluster; }

void MailPane::Design(Form& main) {
  const auto add = [&](ControlKind kind, std::string name, int index, std::string_view container, int left, int top,
                       int width, int height) -> Control& {
    return AddTo(main, kind, std::move(name), index, container, left, top, width, height);
  };
  Control& list = add(ControlKind::ListBox, "lstDir", -1, "fraTab(2)", 120, 120, 9000, 3600);
  list.ToolTipText = "Click on any message to read it.";
  list.FontName = "Fixedsys";
  list.BackColor = ColorWindowBackground;
  list.AddItem(std::string(kHeader));
  // The buttons stand 70 right of the list, here at 120 + 9000 + 70 = 9190. Layout repeats this
  // sum after a resize, so the two must agree.
  const int left = list.Left + list.Width + 70;
  for (int i = 0; i < 5; ++i) {
    Control& b = add(ControlKind::CommandButton, "cmdDir", i, "fraTab(2)", left, kButtonTops[static_cast<std::size_t>(i)],
                     kButtonWidth, kButtonHeight);
    b.Caption = kButtonCaptions[static_cast<std::size_t>(i)];
  }
  Control& purge = add(ControlKind::TextBox, "txtPurge", -1, "fraTab(2)", left + kButtonWidth + 120, 2310, 375, 285);
  purge.ToolTipText = "Number of months to save.";
  purge.BackColor = ColorWindowBackground;
  // For a period from 1 to 24 this text equals the setting, so a Change raised by it ends in
  // txtPurge_Change without starting a save.
  purge.SetText(node_.settings.MailPurge);
  Control& frame = add(ControlKind::Frame, "fraMail", -1, "fraTab(2)", left, 2880, kButtonWidth, 975);
  frame.Caption = "Mail";
  // The counts, each after the word saying what it counts; blank until counted.
  constexpr std::array<std::string_view, 2> kCounted{"Unread", "Queued"};
  // 38 and 39 are the numbers of the lblSpotData labels, shared with the main window; the composer
  // writes the queue count to 39 after sending. Subtracting 38 gives the row: tops 240 and 570.
  for (int i : {38, 39}) {
    const int top = 240 + (i - 38) * 330;
    Control& name = add(ControlKind::Label, "lblMailCount", i - 38, "fraMail", 60, top, 700, 255);
    name.Caption = kCounted[static_cast<std::size_t>(i - 38)];
    name.ToolTipText = i == 38 ? "Unread private messages." : "Messages queued to be forwarded.";
    add(ControlKind::Label, "lblSpotData", i, "fraMail", 780, top, 480, 255);
  }
}

void MailPane::Wire() {
  Form& main = Main();
  main.On("lstDir").Click = [this](int) { lstDir_Click(); };
  main.On("cmdDir").Click = [this](int index) { cmdDir_Click(index); };
  main.On("txtPurge").Change = [this](int) { txtPurge_Change(); };
  frmMailRx.On("cmdMail").Click = [this](int index) { frmMailRx.cmdMail_Click(index); };
  frmMailRx.On("rtbMailRx").DblClick = [this](int) { frmMailRx.OpenMailLinkAtCaret(); };
  frmMailTx.On("cmdMail").Click = [this](int index) { frmMailTx.cmdMail_Click(index); };
  frmMailTx.On("chkMail").Click = [this](int) { frmMailTx.chkMail_Click(); };
  // Changing key by reference changes the character typed, so To (0) and From (1) are entered in
  // capitals: 'q' (113) becomes 'Q' (81). The other boxes keep their case.
  frmMailTx.On("txtMailInfo").KeyPress = [](int index, int& key) {
    if ((index == 0 || index == 1) && key >= 'a' && key <= 'z') key -= 'a' - 'A';
  };
  Label& tick = node_.ui.lblTick[6];
  tick.Caption = "Sysop Mail";
  tick.ToolTipText = "Unread mail for the sysop.";
  tick.Visible = false;
  tick.BackColor = ColorYellow;
}

void MailPane::Layout() {
  Form& main = Main();
  Control* page = main.Find("fraTab", kMailTab);
  Control* list = main.Find("lstDir");
  if (page == nullptr || list == nullptr) return;
  // A page too small for the margin leaves the list at its last size instead of giving it a
  // negative one.
  if (page->Height - 200 >= 0) list->Height = page->Height - 200;
  // The 2100 hold what stands beside the list: 120 left margin, 70 gap, 1335 button, 120 gap and
  // 375 purge box make 2020, leaving 80 at the right edge.
  if (page->Width - 2100 >= 0) list->Width = page->Width - 2100;
  const int left = list->Left + list->Width + 70;
  for (int i = 0; i < 5; ++i) {
    if (Control* b = main.Find("cmdDir", i)) b->Left = left;
  }
  if (Control* purge = main.Find("txtPurge")) purge->Left = left + kButtonWidth + 120;
  if (Control* frame = main.Find("fraMail")) frame->Left = left;
}

void MailPane::LocalDirectory() {
  core::IgnoreFaults([&] {
    const core::StringArray& index = node_.mail.MessageIndex;
    // Element 0 of the index is no message, just as row 0 is the header, so both have the same
    // size; at least one row stays even for an empty index. This also cuts off rows that
    // RowOfMessage appended.
    MailDirRows.resize(std::max<std::size_t>(index.size(), 1));
    ShowingQueue = false;
    Form& main = Main();
    Control* list = main.Find("lstDir");
    if (list == nullptr) return;
    list->ClearList();
    list->AddItem(std::string(kHeader));
    main.Touch();
    const Control* tabs = main.Find("SSTab1");
    if (tabs == nullptr || tabs->ListIndex() != kMailTab) return;
    // Runs from the newest entry down to 1. For an empty index size() - 1 wraps to the largest
    // value, and the second test then keeps the loop from starting.
    for (std::size_t i = index.size() - 1; i >= 1 && i < index.size(); --i) {
      std::vector<std::string> e = mail::Split(index[i], '^');
      // DirectoryRow and RowColumns read fields by number without a check, so a short entry gets
      // empty fields.
      if (e.size() < 14) e.resize(14);
      list->AddItem(DirectoryRow(e));
      // The row number comes from the list itself, so that a click's ListIndex finds the same
      // message in MailDirRows. With three messages, rows 1, 2 and 3 hold index entries 3, 2 and
      // 1.
      const auto row = static_cast<std::size_t>(list->ListCount() - 1);
      if (row < MailDirRows.size()) MailDirRows[row] = RowColumns(e);
    }
    CheckNodeMailTick();
  });
}

void MailPane::MailStored() {
  Form& main = Main();
  const Control* tabs = main.Find("SSTab1");
  // Refilling would replace a queue the sysop is looking at, so that view is left alone until a
  // button brings the directory back.
  if (!main.Visible() || ShowingQueue || tabs == nullptr || tabs->ListIndex() != kMailTab) return;
  node_.mail.NodeMail();
  LocalDirectory();
}

void MailPane::CheckNodeMailTick() {
  core::IgnoreFaults([&] {
    Label& tick = node_.ui.lblTick[6];
    tick.Visible = false;
    const std::string own(core::RemoveSsid(node_.settings.ClusterCall));
    const core::StringArray& index = node_.mail.MessageIndex;
    for (std::size_t i = 1; i < index.size(); ++i) {
      const std::vector<std::string> e = mail::Split(index[i], '^');
      // Field 1 is "-" for a message already read and field 4 is the addressee, compared exactly
      // with the call without its SSID. One match is enough.
      if (e.size() > 4 && e[1] != "-" && e[4] == own) {
        tick.Visible = true;
        break;
      }
    }
    Main().Touch();
  });
}

// Looks through the rows first, then through the index. A message found only there gets a row
// behind those listed, which lasts until LocalDirectory next resizes the rows. Returning 0 means
// not found, as row 0 is the header.
int MailPane::RowOfMessage(int number) {
  if (number <= 0) return 0;
  for (std::size_t r = 1; r < MailDirRows.size(); ++r) {
    if (MailDirRows[r][0] == std::to_string(number)) return static_cast<int>(r);
  }
  const core::StringArray& index = node_.mail.MessageIndex;
  for (std::size_t i = 1; i < index.size(); ++i) {
    std::vector<std::string> e = mail::Split(index[i], '^');
    if (mail::MessageNumberOf(e[0]) != number) continue;
    e.resize(std::max<std::size_t>(e.size(), 14));
    MailDirRows.push_back(RowColumns(e));
    return static_cast<int>(MailDirRows.size()) - 1;
  }
  return 0;
}

void MailPane::lstDir_Click() {
  Control* list = Main().Find("lstDir");
  if (list == nullptr || list->ListIndex() < 0) return;
  // Taken before the selection is cleared below; a click raised by that clearing would find
  // ListIndex -1 and return above.
  const int row = list->ListIndex();
  // Every click on a row opens it, also the row clicked last.
  list->SetListIndex(-1);
  if (ShowingQueue) {
    // A queue row names its message: "<to> P <number>" or "<node> B <number>".
    const std::vector<std::string> w = mail::Words(row < list->ListCount() ? list->List[static_cast<std::size_t>(row)] : "");
    // The queue's heading has two words and the line under it none, so a click on either gives 0
    // and opens nothing.
    MailDirSelection = w.size() == 3 ? RowOfMessage(mail::MessageNumberOf(w[2])) : 0;
  } else {
    MailDirSelection = row;
  }
  if (MailDirSelection == 0) return;
  OpenReader();
}

// The reader takes its message from MailDirSelection while loading, so an open one is unloaded
// first. Its Form_Unload stores the position that the new load returns to.
void MailPane::OpenReader() {
  if (frmMailRx.Loaded()) frmMailRx.Unload();
  frmMailRx.Show();
}

void MailPane::cmdDir_Click(int Index) {
  // What the store says goes to the console, never to the user whose line came last.
  link::StreamGuard guard(node_);
  node_.link.CurrentStream = 0;
  mail::Mail& mail = node_.mail;
  switch (Index) {
    // DIR needs no work of its own: the refresh after the switch is what it does, and the other
    // cases that break share it.
    case 0: break;
    case 1: mail.Rebuild("rebuild/msgdir", true); break;
    case 2:
      // Tells the composer's Form_Load not to fill in a reply from an open reader; that load
      // clears the flag again.
      ComposeNew = true;
      if (frmMailTx.Loaded()) frmMailTx.Unload();
      frmMailTx.Show();
      break;
    case 3: {
      const Control* purge = Main().Find("txtPurge");
      // Takes the period from the box, so it holds even while its save to cluster.cfg still waits.
      mail.Purge("purge/mail " + (purge ? purge->Text() : node_.settings.MailPurge), true);
      break;
    }
    case 4: {
      Control* list = Main().Find("lstDir");
      if (list == nullptr) return;
      list->ClearList();
      list->AddItem("  To     Msg#");
      list->AddItem(" ");
      for (std::size_t i = 1; i < mail.ForwardQueue.size(); ++i) list->AddItem(mail.ForwardQueue[i]);
      // From here lstDir_Click reads the row's text instead of its number. Returning rather than
      // breaking keeps the refresh below from replacing the queue with the directory.
      ShowingQueue = true;
      Main().Touch();
      return;
    }
    default: return;
  }
  mail.NodeMail();
  LocalDirectory();
}

void MailPane::txtPurge_Change() {
  Control* purge = Main().Find("txtPurge");
  if (purge == nullptr) return;
  // Setting the text raises Change again, with a value inside the range.
  if (core::Val(purge->Text()) < 1) {
    purge->SetText("1");
    return;
  }
  if (core::Val(purge->Text()) > 24) {
    purge->SetText("24");
    return;
  }
  if (node_.settings.MailPurge == purge->Text()) return;
  // The new period counts at once; only the write of cluster.cfg waits, and each further change
  // starts that wait anew.
  node_.settings.MailPurge = purge->Text();
  purgeSave_.Restart();
}

// Called both by the timer and at shutdown. With no change waiting nothing is written, and
// switching the timer off first makes one change cost one write.
void MailPane::SavePurgeNow() {
  if (!purgeSave_.Enabled()) return;
  purgeSave_.Enabled(false);
  node_.config.SaveCfg();
}

}  // namespace qz::ui

// The reader and the composer of the sysop's mail. The reader shows a message with every
// line indented by one blank and its web links in blue; a double click on a link's line
// opens it in the sysop's browser. The composer formats the text to 79 columns and stores
// it as a new message; its header fields pass the same guard as those the users write, so
// no "^" or double quote typed here can break the stored header.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/node.h"
#include "core/reporter.h"
#include "core/text.h"
#include "mail/mail.h"
#include "ui/main_window.h"
#include "ui/mail_pane.h"

namespace qz::ui {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr int kLineWidth = 79;
constexpr std::uint32_t kLinkColour = ColorBlue;

// The length test comes first, so a text shorter than the prefix is simply no match.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && core::UpperAscii(text.substr(0, prefix.size())) == core::UpperAscii(prefix);
}

std::string Trimmed(std::string_view text) { return std::string(core::TrimBlanks(text)); }

// The window's four buttons cmdMail(0..3) in a row in Frame1; one of them stays hidden.
void AddButtons(Form& form, const std::array<std::string_view, 4>& captions, int top, int hidden) {
  for (int i = 0; i < 4; ++i) {
    Control& b = Place(form.Add(ControlKind::CommandButton, "cmdMail", i), 120 + i * 1500, top, 1335, 375);
    b.Caption = captions[static_cast<std::size_t>(i)];
    b.Container = "Frame1";
    // The hidden button is still created, so the resize handlers can go through all four by index
    // without a gap.
    b.Visible = i != hidden;
  }
}

}  // namespace

std::string WrapLine(std::string_view line, int width) {
  // Blanks at the end are dropped before measuring, so they alone cause no break. For a line of
  // blanks find_last_not_of gives npos, and npos + 1 is 0: the line comes out empty.
  std::string rest(line.substr(0, line.find_last_not_of(' ') + 1));
  if (line.find_first_not_of(' ') == std::string_view::npos) rest.clear();
  std::string out;
  // At least 2, so that a cut with a hyphen takes at least one character from the rest; with 1 it
  // would take none and the loop would not end.
  const auto w = static_cast<std::size_t>(std::max(width, 2));
  while (rest.size() > w) {
    // Searches back from index w - 1. In width 10, "the quick fox" has a blank at index 9 and
    // breaks into "the quick" and "fox".
    const std::size_t p = rest.rfind(' ', w - 1);
    if (p != std::string::npos) {
      out.append(rest, 0, p).append(kCrLf);
      rest.erase(0, p);
    } else {
      // No blank in reach: in width 5, "abcdefgh" gives "abcd-" and leaves "efgh". The hyphen
      // fills the last column, so the piece is exactly as long as the width.
      out.append(rest, 0, w - 1).append("-").append(kCrLf);
      rest.erase(0, w - 1);
    }
    // The next line starts with its first word. If the blank found above was the first character,
    // nothing was cut there, and dropping it here is what moves the loop on. The min covers a rest
    // without any other character, where the search gives npos.
    rest.erase(0, std::min(rest.find_first_not_of(' '), rest.size()));
  }
  return out + rest;
}

// Breaks the text at CRLF and passes just the too long lines to WrapLine. For widths from 2 up the
// result has no line longer than the width, so a second run changes nothing; Send relies on this
// when the sysop has already pressed Format.
std::string MyJustify(std::string_view text, int width) {
  std::string out;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(kCrLf, from);
    const std::string_view line = text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    out += static_cast<int>(line.size()) > width ? WrapLine(line, width) : std::string(line);
    // The last piece gets no CRLF, so the text keeps its ending: "a\r\n" splits into "a" and an
    // empty piece and comes back as "a\r\n".
    if (at == std::string_view::npos) break;
    out += kCrLf;
    from = at + 2;
  }
  return out;
}

std::string CleanUrl(std::string_view link) {
  std::string url(link);
  while (!url.empty() && std::string_view(".;,>)]\n\r").find(url.back()) != std::string_view::npos) url.pop_back();
  if (StartsWithNoCase(url, " WWW.")) url = "http://" + url.substr(1);
  return url;
}

std::string ReplySubject(std::string_view subject) {
  std::string s = Trimmed(subject);
  if (s.empty()) return s;
  // Each turn takes "Re:" and the character after it: "Re: RE: Net" loses four characters twice
  // and leaves "Net". The min covers a subject that ends right after its "Re:".
  for (int i = 0; i < 5 && StartsWithNoCase(s, "Re:"); ++i) s.erase(0, std::min<std::size_t>(4, s.size()));
  return "Re: " + s;
}

// --- the reader

MailReader::MailReader(Node& node, MailPane& pane) : Form("frmMailRx", "Mail Rx"), node_(node), pane_(pane) {
  // Only the position and height are kept in the settings; Form_Load passes this width on
  // unchanged.
  Width = 11000;
}

void MailReader::Design() {
  Place(Add(ControlKind::Frame, "Frame1"), 60, 0, 10800, 7935);
  constexpr std::array<std::string_view, 8> kLabels{"To", "From", "Msg #", "Date", "Time", "Subject", "", "Length"};
  // Three rows: To, From, Msg # and Length; Date and Time; Subject.
  constexpr std::array<int, 8> kLefts{120, 2700, 5280, 120, 2700, 120, 0, 7860};
  constexpr std::array<int, 8> kTops{240, 240, 240, 600, 600, 960, 0, 240};
  // 6 is left out because that box has no label and no place in the frame; it is made hidden
  // below.
  for (int i : {0, 1, 2, 3, 4, 5, 7}) {
    const auto k = static_cast<std::size_t>(i);
    const int top = kTops[k];
    Control& label = Place(Add(ControlKind::Label, "lblMailInfo", i), kLefts[k], top, 700, 255);
    label.Caption = kLabels[k];
    label.Container = "Frame1";
    Control& box = Place(Add(ControlKind::TextBox, "txtMailInfo", i), kLefts[k] + 720, top - 30,
                         i == 5 ? 8600 : (i == 2 || i == 4 || i == 7 ? 900 : 1500), 285);
    box.Container = "Frame1";
    box.Locked = true;
    box.FontName = "Fixedsys";
  }
  Control& spare = Add(ControlKind::TextBox, "txtMailInfo", 6);
  spare.Visible = false;
  // Lies hidden in the same place as rtbMailRx and follows its height on a resize.
  Control& hidden = Place(Add(ControlKind::TextBox, "txtmailrx"), 120, 1400, 10500, 5325);
  hidden.Visible = false;
  Control& body = Place(Add(ControlKind::RichTextBox, "rtbMailRx"), 120, 1400, 10500, 5325);
  body.Container = "Frame1";
  body.Locked = true;
  body.FontName = "Fixedsys";
  AddButtons(*this, {"Forward", "Reply", "Delete", "Exit"}, 6825, 0);
}

void MailReader::Form_Load() {
  // The stage the load has reached, kept outside both lambdas so that the fault report can end
  // with it: 40, for example, means the fault came while the links were marked.
  int step = 0;
  core::TrapVoid(
      node_.core.errors, "frmMailRx.load",
      [&] {
        const Control* list = node_.ui.frmCluster.Find("lstDir");
        const std::uint32_t back = list ? list->BackColor : ColorWindowBackground;
        (*this)("txtmailrx").BackColor = back;
        for (int i : Indexes("txtMailInfo")) (*this)("txtMailInfo", i).BackColor = back;
        Control& body = (*this)("rtbMailRx");
        RichText& text = body.Rich();
        text.BackColor = back;
        step = 10;
        // Cleared before anything is read, so that a load that fails early leaves no message
        // number for Delete to act on.
        shownNumber_ = 0;
        const auto sel = static_cast<std::size_t>(std::max(pane_.MailDirSelection, 0));
        // A selection beyond the rows gives empty fields. The row is copied, so the boxes don't
        // depend on MailDirRows while they are filled.
        const std::array<std::string, 8> row =
            sel < pane_.MailDirRows.size() ? pane_.MailDirRows[sel] : std::array<std::string, 8>{};
        (*this)("txtMailInfo", 2).SetText(row[0]);
        (*this)("txtMailInfo", 4).SetText(row[1]);
        (*this)("txtMailInfo", 7).SetText(row[3]);
        (*this)("txtMailInfo", 0).SetText(" " + row[4]);
        (*this)("txtMailInfo", 1).SetText(" " + row[5]);
        (*this)("txtMailInfo", 3).SetText(" " + row[6]);
        (*this)("txtMailInfo", 5).SetText(" " + row[7]);
        step = 20;
        const int number = mail::MessageNumberOf(row[0]);
        shownNumber_ = std::max(number, 0);
        // Without a valid number no file is read, and the body stays a single blank.
        const std::string file = number > 0 ? node_.core.files.LoadFile(node_.mail.MessagePath(number)) : "";
        // The first line of a message file is its stored header; the text shown starts behind that
        // line's CRLF. A file without any CRLF shows no text.
        const std::size_t eol = file.find(kCrLf);
        std::string shown = " ";
        if (eol != std::string::npos) {
          for (std::size_t i = eol + 2; i < file.size(); ++i) {
            shown.push_back(file[i]);
            if (file[i] == '\n' && i > 0 && file[i - 1] == '\r') shown.push_back(' ');
          }
        }
        text.SetText(shown);
        step = 30;
        const app::Settings& s = node_.settings;
        // The place and height are those Form_Unload stored last.
        Move(s.MailRxLeft, s.MailRxTop, Width, s.MailRxHeight);
        step = 40;
        MarkLinks();
        step = 50;
        // Marking moved the selection, so the text is set back to its start before it is shown.
        text.SetSelStart(0);
        body.Visible = true;
        (*this)("txtmailrx").Visible = false;
        node_.ui.SetFormFonts(*this);
      },
      [&](const std::exception& e) {
        // The report gives the selected row, the fault and the stage, in that order.
        return std::to_string(pane_.MailDirSelection) + " " + core::Describe(e) + " " + std::to_string(step);
      });
}

// Walks through the text from link to link, selecting each to colour it and read its text. The
// links are recorded in text order, which OpenMailLinkAtCaret needs to pick the right one of
// several on a line.
void MailReader::MarkLinks() {
  links_.clear();
  RichText& text = (*this)("rtbMailRx").Rich();
  constexpr int kQuiet = RichText::rtfNoHighlight;
  // "http:/" and "https:/" links first, in order; " www." links only behind the last.
  const auto webLink = [&](int from) {
    const int plain = text.Find("http:/", from, -1, kQuiet);
    const int secure = text.Find("https:/", from, -1, kQuiet);
    // A search without a result gives a negative position, which must not win the min below; if
    // both fail, the negative result ends the search.
    if (plain < 0) return secure;
    return secure < 0 ? plain : std::min(plain, secure);
  };
  int start = webLink(0);
  if (start < 0) start = text.Find(" www.", 0, -1, kQuiet);
  while (start >= 0) {
    int end = text.Find(" ", start + 1, -1, kQuiet);
    if (end < 0) end = text.Find("\n", start + 1, -1, kQuiet);
    // A link that ends the text ends where the text does.
    if (end < 0) end = text.Length();
    text.SetSelStart(start);
    text.SetSelLength(end - start);
    text.SetSelColor(kLinkColour);
    const int line = text.GetLineFromChar(start);
    // A link of 20 characters at offset 5 of its line gets end column 5 + 20 + 2 = 27. The caret
    // test counts from 1 and wants a smaller column, so the last caret that fits is at offset 25,
    // right behind the link.
    links_.push_back({line + 1, start - text.LineIndex(line) + (end - start) + 2, text.SelText()});
    const int next = webLink(start + 1);
    start = next >= 0 ? next : text.Find(" www.", end + 2, -1, kQuiet);
  }
  text.SetSelStart(0);
}

void MailReader::OpenMailLinkAtCaret() {
  core::IgnoreFaults([&] {
    const RichText& text = (*this)("rtbMailRx").Rich();
    const int caret = text.SelStart();
    const int line = text.GetLineFromChar(caret);
    // Counted from 1, to match how MarkLinks reckons endColumn.
    const int column = caret - text.LineIndex(line) + 1;
    for (const Link& link : links_) {
      // Takes the first link on the line that ends behind the caret, so a double click in front of
      // a link opens it as well.
      if (link.line != line + 1 || link.endColumn <= column) continue;
      const std::string url = CleanUrl(link.text);
      // Only a web address leaves the reader, and only to the sysop's browser.
      if (StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://")) node_.ui.ShellOpen(url);
      // The first link that fits ends the search, whether or not it was opened.
      return;
    }
  });
}

void MailReader::cmdMail_Click(int Index) {
  switch (Index) {
    case 1:
      // With the flag off, the composer's Form_Load fills in a reply from this reader, which
      // therefore has to stay loaded.
      pane_.ComposeNew = false;
      if (pane_.frmMailTx.Loaded()) pane_.frmMailTx.Unload();
      pane_.frmMailTx.Show();
      break;
    case 2: {
      // The message shown, not the one the directory row now stands for: the list may have
      // been refilled since the reader opened, with new mail above it.
      if (shownNumber_ <= 0) return;
      // The error code form of exists reports a failure without throwing; such a failure counts as
      // not there.
      if (std::error_code ec; !std::filesystem::exists(node_.mail.MessagePath(shownNumber_), ec)) {
        Question gone;
        gone.Title = "Delete";
        gone.Text = "Message " + std::to_string(shownNumber_) + " was deleted already, by its sender or by a command.";
        gone.Icon = MsgIcon::Information;
        node_.ui.Ask(std::move(gone));
        Unload();
        // The index is rebuilt before the directory is listed from it, so the row of the deleted
        // message goes away.
        node_.mail.NodeMail();
        pane_.LocalDirectory();
        return;
      }
      link::StreamGuard guard(node_);
      node_.link.CurrentStream = 0;
      // Uses the same kill command line as a user would type, run for the console stream set
      // above.
      node_.mail.UserKill("kill " + std::to_string(shownNumber_), true);
      break;
    }
    case 3: Unload(); break;
    default: break;
  }
}

void MailReader::Form_Resize() {
  core::IgnoreFaults([&] {
    Control& body = (*this)("rtbMailRx");
    // Below 3075 the body's height would be negative, so nothing is moved. At 10000 the body gets
    // 6925, the buttons stand at 1400 + 6925 + 100 = 8425 and the frame is 9535 high.
    if (Height - 3075 < 0) return;
    body.Height = Height - 3075;
    (*this)("txtmailrx").Height = body.Height;
    for (int i = 0; i < 4; ++i) (*this)("cmdMail", i).Top = body.Top + body.Height + 100;
    if (Height - 465 >= 0) (*this)("Frame1").Height = Height - 465;
  });
}

void MailReader::Form_Unload() {
  // A minimized window has no place worth keeping, so the settings hold on to the last normal one.
  if (WindowState == vbMinimized) return;
  app::Settings& s = node_.settings;
  s.MailRxTop = Top;
  s.MailRxLeft = Left;
  s.MailRxHeight = Height;
}

// --- the composer

MailComposer::MailComposer(Node& node, MailPane& pane) : Form("frmMailTx", "Mail Tx"), node_(node), pane_(pane) {
  Width = 11000;
}

void MailComposer::Design() {
  Place(Add(ControlKind::Frame, "Frame1"), 60, 0, 10800, 7950);
  struct Info {
    int index;
    std::string_view caption;
    int left, top, width;
  };
  // To, From and Subject have the same box numbers as in the reader, which lets a reply copy by
  // number. Number 2 differs: Length here, the message number there.
  constexpr Info kInfo[] = {
      {0, "To", 120, 240, 1500}, {1, "From", 2400, 240, 1500}, {5, "Subject", 120, 660, 6000}, {2, "Length", 9000, 240, 900}};
  for (const Info& i : kInfo) {
    Control& label = Place(Add(ControlKind::Label, "lblMailInfo", i.index), i.left, i.top, 700, 255);
    label.Caption = i.caption;
    label.Container = "Frame1";
    Control& box = Place(Add(ControlKind::TextBox, "txtMailInfo", i.index), i.left + 720, i.top - 30, i.width, 285);
    box.Container = "Frame1";
    box.FontName = "Fixedsys";
    // Nothing has been counted yet; Format fills in the length and shows both controls.
    if (i.index == 2) {
      label.Visible = false;
      box.Visible = false;
      box.Locked = true;
    }
  }
  constexpr std::array<std::string_view, 3> kChecks{"Private", "Return Receipt", "Bulletin"};
  for (int i = 0; i < 3; ++i) {
    Control& c = Place(Add(ControlKind::CheckBox, "chkMail", i), 4800 + i * 1700, 240, 1650, 255);
    c.Caption = kChecks[static_cast<std::size_t>(i)];
    c.Container = "Frame1";
  }
  Control& body = Place(Add(ControlKind::TextBox, "txtMail"), 120, 1080, 10500, 5250);
  body.Container = "Frame1";
  body.MultiLine = true;
  body.FontName = "Fixedsys";
  AddButtons(*this, {"Format", "Help", "Send", "Exit"}, 7485, 1);
  (*this)("cmdMail", 0).ToolTipText = "If you used \"Cut and Paste\" then you should \"Format\" this message.";
}

void MailComposer::Form_Load() {
  core::IgnoreFaults([&] {
    const Control* list = node_.ui.frmCluster.Find("lstDir");
    const std::uint32_t back = list ? list->BackColor : ColorWindowBackground;
    (*this)("txtMail").BackColor = back;
    for (int i : Indexes("txtMailInfo")) (*this)("txtMailInfo", i).BackColor = back;
    const app::Settings& s = node_.settings;
    Move(s.MailTxLeft, s.MailTxTop, Width, s.MailTxHeight);
    node_.ui.SetFormFonts(*this);
    // The flag serves one load: it is cleared here and the boxes stay empty.
    if (pane_.ComposeNew) {
      pane_.ComposeNew = false;
      return;
    }
    // A reply turns the parties round: To is the reader's From, trimmed of the blank the reader
    // puts before it, and From is the node's call without its SSID. With no reader open the boxes
    // stay empty.
    MailReader& reader = pane_.frmMailRx;
    if (!reader.Loaded()) return;
    (*this)("txtMailInfo", 0).SetText(Trimmed(reader("txtMailInfo", 1).Text()));
    (*this)("txtMailInfo", 1).SetText(std::string(core::RemoveSsid(s.ClusterCall)));
    (*this)("txtMailInfo", 5).SetText(ReplySubject(reader("txtMailInfo", 5).Text()));
  });
}

// A bulletin is neither private nor receipted, so ticking Bulletin takes the other two ticks away.
void MailComposer::chkMail_Click() {
  if ((*this)("chkMail", 2).Value() != vbChecked) return;
  (*this)("chkMail", 0).SetValue(vbUnchecked);
  (*this)("chkMail", 1).SetValue(vbUnchecked);
}

void MailComposer::cmdMail_Click(int Index) {
  // Send closes the window as its last step, so a fault on the way there leaves the composer open
  // with its text.
  core::IgnoreFaults([&] {
    switch (Index) {
      case 0: Format(); break;
      case 2: Send(); break;
      case 3: Unload(); break;
      default: break;
    }
  });
}

void MailComposer::Format() {
  Control& body = (*this)("txtMail");
  body.SetText(MyJustify(body.Text(), kLineWidth));
  Control& length = (*this)("txtMailInfo", 2);
  // Counted after wrapping, with the CRLF of each break included.
  length.SetText(std::to_string(body.Text().size()));
  length.Visible = true;
  (*this)("lblMailInfo", 2).Visible = true;
}

void MailComposer::Send() {
  // Wraps first, so that the stored text and the size in the header are both those of the wrapped
  // message.
  Format();
  mail::Mail& mail = node_.mail;
  const std::string body = (*this)("txtMail").Text();
  // Each typed field goes through HeaderField, since a "^" in one would shift all fields behind it
  // when an index entry is split.
  const auto box = [&](int i) { return mail::HeaderField((*this)("txtMailInfo", i).Text()); };
  const auto ticked = [&](int i) { return (*this)("chkMail", i).Value() == vbChecked ? "1" : "0"; };
  mail::Header h{};
  // Header field n is field n + 1 of an index entry, which starts with the number. This blank is
  // therefore the field that holds "-" once a message is read, so the message starts as unread.
  h[0] = " ";
  h[1] = ticked(0);
  // Leaves out the closing CRLF that is added when the message is stored: a body of 100 characters
  // is stored as 102 but listed with 100.
  h[2] = std::to_string(body.size());
  h[3] = box(0);
  h[4] = box(1);
  h[5] = core::EnglishDateOf(node_.clock.Now());
  node_.utc.CheckTodaysDate();
  h[6] = node_.bulletins.MinuteText();
  h[7] = box(5);
  h[8] = " ";
  h[9] = ticked(1);
  h[10] = node_.settings.ClusterCall;
  h[11] = "5";
  h[12] = "0";
  const int number = mail.StoreNewMessage(0, h, body + std::string(kCrLf));
  // Nothing was stored, so the window stays open and the text isn't lost.
  if (number == 0) return;
  link::StreamGuard guard(node_);
  node_.link.CurrentStream = 0;
  mail.BulletinDistro(h[3], 0, number);
  // From here the order matters: the index is rebuilt, then the directory is listed from it.
  mail.NodeMail();
  pane_.LocalDirectory();
  MainWindow& ui = node_.ui;
  // Element 0 of the queue is no message, so a size of 4 shows as 3. Text and label 39 are the
  // "Queued" count on the Mail page.
  ui.SpotDataText[39] = std::to_string(mail.ForwardQueue.size() - 1);
  ui.lblSpotData[39].Caption = ui.SpotDataText[39];
  mail.RunMailQueue("start");
  Unload();
}

void MailComposer::Form_Resize() {
  // Keeps all the heights below positive; at 3000 the text box still gets 300.
  if (Height < 3000) return;
  // The three parts are guarded one by one, so a fault in one doesn't keep the others from being
  // placed. At height 8000 the frame gets 7550, the buttons stand at 7085 and the text is 5300
  // high.
  core::IgnoreFaults([&] { (*this)("Frame1").Height = Height - 450; });
  core::IgnoreFaults([&] {
    for (int i = 0; i < 4; ++i) (*this)("cmdMail", i).Top = Height - 915;
  });
  core::IgnoreFaults([&] { (*this)("txtMail").Height = Height - 2700; });
}

void MailComposer::Form_Unload() {
  // As in the reader, a minimized window leaves the stored place and height as they were.
  if (WindowState == vbMinimized) return;
  app::Settings& s = node_.settings;
  s.MailTxTop = Top;
  s.MailTxLeft = Left;
  s.MailTxHeight = Height;
}

}  // namespace qz::ui

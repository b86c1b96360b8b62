#pragma once
// The sysop's mail: the "Mail" page of the main window (the directory list lstDir, the
// buttons cmdDir(0..4), the purge period txtPurge and the "Sysop Mail" indicator), the
// reader frmMailRx and the composer frmMailTx. The windows read and write the message store
// only through the mail subsystem, with the same code as the users' commands.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/timer.h"
#include "ui/form.h"

namespace qz {
class Node;
}

namespace qz::ui {

class MailPane;

// One line of a text broken before the width: at the last blank at or before the width
// column, or as width - 1 characters and "-" where a word is longer; lines joined by CRLF.
std::string WrapLine(std::string_view line, int width);
// Every CRLF line of the text longer than the width wrapped; the others as they are.
std::string MyJustify(std::string_view text, int width);
// A link as marked in a message, made an address: trailing punctuation and line ends
// dropped, and " www." links given "http://".
std::string CleanUrl(std::string_view link);
// The subject of a reply: earlier "Re:" prefixes dropped (up to five) and one "Re: " put in
// front; an empty subject stays empty.
std::string ReplySubject(std::string_view subject);

// The reader "Mail Rx": the message of the directory row last clicked.
class MailReader : public Form {
 public:
  MailReader(Node& node, MailPane& pane);

  struct Link {
    int line = 0;       // from 1
    int endColumn = 0;  // the column of its start (from 0) plus its length plus 2
    std::string text;
  };
  const std::vector<Link>& Links() const { return links_; }
  // Opens the link on the caret's line whose end column lies after the caret, in the
  // sysop's browser; web addresses only.
  void OpenMailLinkAtCaret();
  void cmdMail_Click(int Index);

 protected:
  void Design() override;
  void Form_Load() override;
  void Form_Resize() override;
  void Form_Unload() override;

 private:
  // Colours the links of the body blue and records them; false when a link could not be
  // bounded (then the load ends there).
  void MarkLinks();
  Node& node_;
  MailPane& pane_;
  std::vector<Link> links_;
  int shownNumber_ = 0;  // the message the reader shows; 0 for none
};

// The composer "Mail Tx": a new message, or a reply to the one in the reader.
class MailComposer : public Form {
 public:
  MailComposer(Node& node, MailPane& pane);
  void cmdMail_Click(int Index);
  void chkMail_Click();

 protected:
  void Design() override;
  void Form_Load() override;
  void Form_Resize() override;
  void Form_Unload() override;

 private:
  void Format();
  void Send();
  Node& node_;
  MailPane& pane_;
};

class MailPane {
 public:
  explicit MailPane(Node& node);
  MailPane(const MailPane&) = delete;
  MailPane& operator=(const MailPane&) = delete;

  // The page's controls on the main form, their handlers, and their places on a resize.
  void Design(Form& main);
  void Wire();
  void Layout();

  // Refills lstDir and MailDirRows from MessageIndex (which the caller has rebuilt); with
  // the Mail page not shown only the column header is listed.
  void LocalDirectory();
  // A message was stored that a user wrote or a node passed on: listed at once while the
  // Mail page shows the directory, so that the sysop need not press DIR to see it.
  void MailStored();
  // Shows "Sysop Mail" while the index holds unread mail to the node's own call.
  void CheckNodeMailTick();
  void lstDir_Click();
  void cmdDir_Click(int Index);
  void txtPurge_Change();
  // Writes the purge period to cluster.cfg now if a change of the box still waits for its
  // save; the node calls it as it shuts down.
  void SavePurgeNow();

  // How long the purge box stays still before its period is saved: a paste or a held key
  // costs one write of cluster.cfg, not one per change.
  static constexpr int kPurgeSaveDelayMs = 1000;

  // Per directory row: 0 number, 1 time, 2 private flag, 3 size, 4 to, 5 from, 6 date,
  // 7 subject. Row 0 stands for the column header.
  std::vector<std::array<std::string, 8>> MailDirRows{1};
  int MailDirSelection = 0;
  bool ComposeNew = false;
  // The list shows the forwarding queue ("Mail/ FWQ") rather than the directory.
  bool ShowingQueue = false;

  MailReader frmMailRx;
  MailComposer frmMailTx;

  static constexpr std::string_view kHeader = "  Msg   Size         To        From     Date     Time  Subject";

 private:
  Form& Main();
  // The directory row of a message number, added from the index when no row shows it; 0
  // when the index does not hold it.
  int RowOfMessage(int number);
  void OpenReader();
  Node& node_;
  platform::Timer purgeSave_;
};

}  // namespace qz::ui

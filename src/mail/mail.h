#pragma once
// Mail and bulletins: the message store in data/msg/, the users' mail commands, and the
// exchange of mail with directly linked nodes (PC28 to PC33, PC42).
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/text.h"
#include "mail/compose_buffer.h"

namespace qz {
class Node;
}

namespace qz::mail {

// The 13 fields of a stored message's header line, without its quotes.
using Header = std::array<std::string, 13>;

// A message file as read: its header fields and the text after the first line break.
struct MessageText {
  std::vector<std::string> fields;  // as many as the header held
  std::string body;
};

// The pieces between the separators: k separators give k + 1 pieces.
std::vector<std::string> Split(std::string_view text, char sep);
// The blank-separated words of a line; none for an empty line.
std::vector<std::string> Words(std::string_view line);
// A message number as users and peers write one: one to nine digits.
bool IsNumeric(std::string_view s);
// A line of text as a message holds it: control bytes (a bell, a cursor move) are taken
// out, a tab becomes a blank, so that READ never sends another user's terminal codes.
std::string PlainText(std::string_view text);
// A header field as stored: a "^" would start another field and a double quote would end
// the header line, so neither may come in from what a user typed or a peer sent; control
// bytes are taken out as from body lines.
std::string HeaderField(std::string_view text);
// The six-digit form of a message number ("000012").
std::string SixDigits(int number);
// The number a READ, REPLY or KILL argument names: digits only, the last six of them; -1
// for anything else, so that no typed text ever reaches a file name.
int MessageNumberOf(std::string_view word);
// The "^"-joined header line of a file's first line (the text between its quotes).
std::string HeaderLineOf(std::string_view firstLine);
// The call a message's addressee (header field 3) names, up to its first "-": mail to
// G0ABC-2 is G0ABC's, whichever SSID he logs in with. A message written here holds the
// call so already; one from a peer keeps the SSID it came with, which it is passed on with.
std::string_view AddresseeCall(std::string_view to);

class Mail {
 public:
  explicit Mail(Node& node);

  // --- the store (message_store.cpp)
  // Rebuilds MessageIndex from the folder, raises LastMessageNumber and repairs files.
  void NodeMail();
  // REBUILD/MSGDIR: renumbers the store 1..n. internal skips the sysop check and the prompt.
  void Rebuild(std::string_view command, bool internal = false);
  // PURGE/MAIL n: removes deleted messages and those older than n periods of 30 days. A
  // file whose date it cannot read stays where it is.
  void Purge(std::string_view command, bool internal);
  std::filesystem::path Folder() const;
  std::filesystem::path MessagePath(int number, std::string_view extension = ".msg") const;
  // The header fields and body of a stored message (a deleted one: extension ".del");
  // nothing when it cannot be read.
  bool ReadMessage(int number, MessageText& out, std::string_view extension = ".msg");
  // Writes a new message under a number no file has: the number given when it is free,
  // else the next free one above LastMessageNumber, and lists it in MessageIndex. Returns
  // the number used, 0 on failure.
  int StoreNewMessage(int number, const Header& header, std::string_view fileBody);

  // --- writing mail (compose.cpp)
  // The next line of the current stream's dialogue, or the SEND/SP command that opens one.
  void UserSendMail(std::string_view line);
  void UserReply(std::string_view line);

  // --- the dialogue kept on disk (drafts.cpp), so that a node restart, which the front end
  // rides out with its users still connected, does not lose a message being written.
  // The stream's dialogue takes up where the file left it, when it belongs to the same
  // connection; the user is told that it is open, to whom, how far it got and how to end it.
  // Called when the front end reports a held connection.
  void RestoreDraft(int stream);
  // Removes the stream's file (its dialogue ended, or its connection did).
  void DropDraft(int stream);

  // --- reading mail (mail_commands.cpp)
  void UserDir(std::string_view line);
  void UserRead(std::string_view line);
  // The number of the oldest message to the call that is not marked read; empty for none.
  std::string NextUnreadFor(std::string_view call) const;
  void UserKill(std::string_view line, bool internal = false);

  // --- forwarding (forwarding.cpp)
  // Rebuilds ForwardQueue and starts a pass; while a transfer is under way, once its pass
  // has ended.
  void MailForwardQue();
  // A message just stored, written here or received from a node, goes into forwarding now.
  void ForwardNewMessage(std::string_view to, std::string_view from, int number);
  // One step of the outgoing transfer: "start", "timeout", or a PC30, PC31 or PC33 received
  // on the current stream.
  void RunMailQueue(std::string_view event);
  // A PC42 on the stream: when it carries the message in transit to that node (number: the
  // one the peer gave it, or any before its PC30), the peer refuses it. The transfer ends
  // now, the message stays here and is not offered to that node again for kRefusalKeptMs.
  void RefusedOnStream(int stream, std::string_view number);
  bool NotifyNewMail(std::string_view to, std::string_view from, std::string_view number);
  // A connection the front end held through a restart of the node heard of the mail waiting
  // for it at its log-in, and of each message since as it came: none of it is told again.
  void NoteMailTold(int stream);
  bool IsUserOnline(std::string_view call) const;
  // The stream of the directly linked node named, or (user not empty) of a directly linked
  // node where the user is seen, not counting a road that starts with the link named except.
  // Unchanged arguments when nothing is found.
  bool NodesStream(std::string_view user, int& stream, std::string& nodeCall, std::string_view except = {}) const;

  // --- incoming node mail (incoming.cpp)
  // A PC28, PC29, PC32 or PC42 received on the current stream.
  void NodeSendMailMsg(std::string_view sentence);
  // Whether the index holds this message: the same addressee, sender, subject, time, date
  // and text (as a transfer carries it).
  bool MailDupe(std::string_view to, std::string_view from, std::string_view subject, std::string_view time,
                std::string_view date, std::string_view body);
  // Whether this node held this message before and has passed it on (or deleted it): a
  // deleted message of the same origin, addressee, sender, subject, time, date and text.
  // What it compares with is kept in memory: the deleted messages are read once, when it
  // is first asked, not for every message that comes in.
  bool PassedOn(const Header& header, std::string_view body);
  // Reads what PassedOn compares with from the deleted messages of the store (at start).
  void ReadPassedOn();
  // Queues a bulletin for every linked node but the source stream.
  void BulletinDistro(std::string_view to, int sourceStream, int number);

  // Element 0 empty; then "<six digits>^<13 header fields>" in ascending order.
  core::StringArray MessageIndex{std::string()};
  int LastMessageNumber = 0;
  // Element 0 empty; then "<addressee> P <number>" and "<node> B <number>".
  core::StringArray ForwardQueue{std::string()};
  // The message last read with READ, and the full call of its reader.
  struct {
    std::string number;
    std::string reader;
  } CurrentMessage;
  // Modes of one caller's sequence of UserSendMail calls.
  bool QuietSend = false;
  bool ReplyMode = false;
  std::string DeleteAfterReply;
  // The running count of PC28 offers taken, which numbers the incoming transfers.
  int TransferNumber = 0;

  // The outgoing transfer: busy from its PC28 until the time-out tick after it.
  bool MailForwardBusy = false;
  int QueuePosition = 0;
  struct Transfer {
    int number = 0;       // the message in transit
    int stream = 0;       // the node link that carries it
    std::string to;       // its addressee
    std::vector<std::string> lines;  // the body lines to send
    int nextLine = 0;
    int remoteNumber = 0;  // the receiver's number from its PC30
    std::string entry;     // its queue entry
    bool refused = false;  // the peer refused it: nothing more is sent
  } transfer;

 private:
  void Reply(std::string_view text);
  void Prompt();
  bool SysopAsked(std::string_view command, bool internal);
  // The UTC time "HHnnZ" and date dd-Mmm-yyyy of now.
  std::string TimeNow() const;
  std::string DateNow() const;
  bool IsValidCall(std::string_view call);
  bool IsBulletinAddress(std::string_view to) const;
  // What each stage of the dialogue does with a line.
  void SendCommand(std::string_view line, ComposeBuffer& buffer);
  void StoreComposed(ComposeBuffer& buffer);
  // Whether one more line of the text still keeps the message within "Max Mail Lines" and
  // "Max Mail Bytes".
  bool Fits(const ComposeBuffer& buffer, std::string_view line) const;
  // The bound as users and the log are told it.
  std::string BoundText() const;
  void StartNextTransfer();
  void SendBody(int maxLines);
  void SendSentence(std::string_view sentence);
  // Puts a message just stored in its place in MessageIndex.
  void IndexStored(int number, const Header& header);
  // After REBUILD: queue entries and held numbers follow their messages to the new numbers.
  void Renumbered(const std::vector<std::pair<int, int>>& moves);
  std::filesystem::path DraftPath(int stream) const;
  // Rewrites the stream's file whole from its dialogue, or adds one body line to it.
  void SaveDraft(int stream);
  void AppendDraft(int stream, std::string_view line);
  // Takes the entry out of ForwardQueue, keeping the pass's place.
  void DropQueueEntry(const std::string& entry);
  // What PassedOn compares with, of each deleted message: its origin, addressee, sender,
  // subject, time and date, and a digest of its text as a transfer carries it.
  static std::string PassedOnKey(std::span<const std::string> fields, std::string_view body);
  // A message of the store was just deleted (passed on, or killed): PassedOn knows it.
  void NotePassedOn(int number);
  // The deleted messages are gone (REBUILD, PURGE): read again when next asked.
  void ForgetPassedOn();
  std::unordered_set<std::string> passedOn_;
  bool passedOnRead_ = false;
  // A peer's PC42 keeps that message from that peer for an hour. It does not say why, nor
  // tell when the cause has passed (its store could not take the message, its sysop has
  // since raised its bound, its copy was killed, the link broke in the transfer), and an
  // offer again costs only a PC28 and its answer: once an hour, the pace at which the
  // queue is rebuilt, is at most 24 such exchanges a day for a message a peer refuses for
  // good, and a message it would take now waits no more than an hour or two.
  static constexpr std::int64_t kRefusalKeptMs = 60 * 60 * 1000;
  // Whether the node refused the message within kRefusalKeptMs; older refusals are
  // forgotten.
  bool StillRefused(int number, const std::string& nodeCall);
  // The messages peers refused: the number here and the node that refused it, with the
  // time of the refusal (the loop's steady clock).
  std::map<std::pair<int, std::string>, std::int64_t> refused_;
  bool distroBusy_ = false;
  // A rebuild asked for while a transfer was under way: it runs when the pass ends.
  bool rebuildAfterPass_ = false;
  unsigned tempCounter_ = 0;
  // The text of a message file, or false when it cannot be read or is empty. A file left
  // for such a reason is named in the error log with it once, not again on every rebuild.
  bool LoadStored(const std::filesystem::path& path, std::string& text);
  // The same for a message DIR lists: one whose header has 8 fields or more (an older
  // header is brought up to date by NodeMail), with them in header.
  bool LoadListed(const std::filesystem::path& path, std::string& text, std::vector<std::string>& header);
  void ReportStored(const std::filesystem::path& path, std::string_view reason);
  std::set<std::string> reportedFiles_;

  Node& node_;
};

}  // namespace qz::mail

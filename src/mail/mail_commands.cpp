// DIR (LIST), READ and KILL (DELETE): the user's view of the message store. A message
// number typed by a user only ever names a file through MessageNumberOf, so nothing typed
// reaches a path; private messages are listed but their text is kept from others.
#include <algorithm>
#include <string>
#include <system_error>

#include "app/node.h"
#include "core/reporter.h"
#include "mail/mail.h"

namespace qz::mail {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCrLf = "\r\n";

bool CmdMatch(std::string_view keyword, std::size_t minimum, std::string_view word) {
  return word.size() >= minimum && word.size() <= keyword.size() && keyword.starts_with(word);
}

// The value in a column of the width: right-aligned, or its leftmost characters.
std::string Right(std::string_view value, std::size_t width) {
  if (value.size() >= width) return std::string(value.substr(0, width));
  return std::string(width - value.size(), ' ') + std::string(value);
}

bool IsPrivate(std::string_view flag) { return flag == "1" || flag == "p"; }

// A signed-number text: a blank before a number that is not negative.
std::string Signed(long long n) { return n < 0 ? std::to_string(n) : " " + std::to_string(n); }

// The size column: a size too wide for it is shown in whole kilobytes (rounded up, so never
// less than the message), or whole when even that is too wide; cutting it would show
// another number. A size that is no number keeps its leftmost characters.
std::string SizeColumn(std::string_view size, std::size_t width) {
  if (size.size() <= width || !IsNumeric(size)) return Right(size, width);
  const long long bytes = std::stoll(std::string(size));
  const std::string k = std::to_string((bytes + 1023) / 1024) + "k";
  return k.size() <= width ? Right(k, width) : std::string(size);
}

// One DIR line: entry fields are the number, then header fields 0..12.
std::string DirLine(const std::vector<std::string>& e) {
  std::string date = e[6].substr(0, 6);
  if (!date.empty() && date[0] == '0') date[0] = ' ';
  std::string line = Right(std::to_string(MessageNumberOf(e[0]) < 0 ? 0 : MessageNumberOf(e[0])), 6);
  line += e[1] == "-" ? "-" : " ";
  line += IsPrivate(e[2]) ? "p" : " ";
  line += SizeColumn(e[3], 5);
  line += Right(e[4], 9);
  line += Right(e[5], 9);
  line += " " + Right(date, 6) + " " + Right(e[7], 5) + " " + e[8];
  // The header comes from a file that may be damaged or from a peer's message.
  return core::ControlsToBlanks(line);
}

// The lines of a text split at CRLF; the piece after the last line break is one too.
std::vector<std::string> CrLfLines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t at = text.find(kCrLf); at != std::string_view::npos; at = text.find(kCrLf, from)) {
    out.emplace_back(text.substr(from, at - from));
    from = at + 2;
  }
  out.emplace_back(text.substr(from));
  return out;
}

}  // namespace

void Mail::UserDir(std::string_view line) {
  const int s = node_.link.CurrentStream;
  core::TrapVoid(
      node_.core.errors, "UserDir",
      [&] {
        NodeMail();
        link::Stream& row = node_.link.Row(s);
        const std::vector<std::string> parts = Split(core::UpperAscii(line), '/');
        enum class Filter { None, Own, Bulletin, Subject, New } filter = Filter::None;
        int limit = 20;
        int newAbove = 0;
        std::string search = "  ";
        if (parts.size() > 1) {
          const std::string& option = parts[1];
          if (CmdMatch("OWN", 1, option)) {
            filter = Filter::Own;
          } else if (CmdMatch("BULLETIN", 1, option)) {
            filter = Filter::Bulletin;
          } else if (CmdMatch("SUBJECT", 3, option)) {
            filter = Filter::Subject;
          } else if (CmdMatch("NEW", 1, option)) {
            filter = Filter::New;
            newAbove = row.MailNumber;
          }
          const std::string& last = parts.back();
          const std::size_t blank = last.find(' ');
          const std::string first = last.substr(0, blank);
          const std::string rest = blank == std::string::npos ? "  " : last.substr(blank + 1);
          if (IsNumeric(first)) {
            limit = std::stoi(first);
            if (filter == Filter::Subject) search = rest;
          } else if (CmdMatch("SUBJECT", 3, first)) {
            filter = Filter::Subject;
            search = rest;
          }
        }
        const std::string base = row.BaseCall.empty() ? std::string(core::RemoveSsid(row.Callsign)) : row.BaseCall;
        std::string out;
        int sent = 0;
        bool first = true;
        for (std::size_t i = MessageIndex.size() - 1; i >= 1; --i) {
          const std::vector<std::string> e = Split(MessageIndex[i], '^');
          if (e.size() < 9) continue;
          if (first) {
            first = false;
            node_.filters.UpdateUserSettings(row.Callsign, "MAILNUMBER^" + e[0], true);
            row.MailNumber = MessageNumberOf(e[0]);
          }
          bool pass = true;
          switch (filter) {
            case Filter::None: break;
            case Filter::Own: pass = AddresseeCall(e[4]) == base || e[5] == base; break;
            case Filter::Bulletin: pass = IsBulletinAddress(e[4]); break;
            case Filter::Subject: pass = e[8].find(search) != std::string::npos; break;
            case Filter::New:
              if (MessageNumberOf(e[0]) <= newAbove) i = 1;
              pass = MessageNumberOf(e[0]) > newAbove;
              break;
          }
          if (pass) {
            if (sent == 0) {
              out += row.OldArClient ? " Msg     Size       To    From   Date  Time  Subject\r\n"
                                     : "   Msg   Size       To    From   Date  Time  Subject\r\n";
            }
            out += DirLine(e) + std::string(kCrLf);
            ++sent;
            if (sent == limit) break;
          }
          if (i == 1) break;
        }
        if (sent == 0) out += "Mailbox is empty\r\n";
        Reply(out);
        Prompt();
      },
      [&](const std::exception& e) { return "stream " + std::to_string(s) + " " + core::Describe(e); });
}

std::string Mail::NextUnreadFor(std::string_view call) const {
  for (std::size_t i = 1; i < MessageIndex.size(); ++i) {
    const std::vector<std::string_view> f = core::SplitViews(MessageIndex[i], '^');
    if (f.size() > 4 && AddresseeCall(f[4]) == call && f[1] != "-") {
      const int number = MessageNumberOf(f[0]);
      if (number > 0) return std::to_string(number);
    }
  }
  return {};
}

void Mail::UserRead(std::string_view line) {
  const int s = node_.link.CurrentStream;
  core::TrapVoid(
      node_.core.errors, "UserRead",
      [&] {
        std::vector<std::string> words = Words(line);
        link::Stream& row = node_.link.Row(s);
        const std::string base = std::string(row.Callsign.substr(0, row.Callsign.find('-')));
        if (words.size() == 1) {
          // READ alone, as the new-mail notice invites: the oldest message to the user that
          // he has not read yet.
          NodeMail();
          const std::string next = NextUnreadFor(base);
          if (next.empty()) {
            Reply("No unread mail\r\n");
            Prompt();
            return;
          }
          words.push_back(next);
        }
        if (words.size() != 2) {
          Reply(std::string(line) + " - not a valid command\r\n");
          Prompt();
          return;
        }
        const int number = MessageNumberOf(words[1]);
        // What DIR leaves out (damaged, unreadable) is not found here either; the error log
        // names it once, not at every READ.
        std::string text;
        std::vector<std::string> listed;
        if (number < 0 || !LoadListed(MessagePath(number), text, listed)) {
          Reply("Message not found\r\n");
          Prompt();
          return;
        }
        const std::size_t eol = text.find(kCrLf);
        std::vector<std::string> h = Split(HeaderLineOf(std::string_view(text).substr(0, eol)), '^');
        const std::string body = eol == std::string::npos ? std::string() : text.substr(eol + 2);
        if (h.size() < 13) h.resize(13);
        const bool addressee = AddresseeCall(h[3]) == base;
        if (IsPrivate(h[1]) && !addressee && base != h[4] && row.SysopLevel == 0) {
          Reply("Access denied\r\n");
          Prompt();
          return;
        }
        // Only the line breaks of the file reach the user: a stray control byte of a damaged
        // or received message would move his cursor, ring his bell or clear his screen.
        std::string out = core::ControlsToBlanks((row.OldArClient ? "Msg # " : "Msg: ") + words[1] + " From: " + h[4] +
                                                 " Date: " + h[5] + " " + h[6] + " Subj: " + h[7]) +
                          std::string(kCrLf);
        for (const std::string& piece : CrLfLines(body)) out += core::ControlsToBlanks(piece) + std::string(kCrLf);
        Reply(out);
        CurrentMessage.number = SixDigits(number);
        CurrentMessage.reader = row.Callsign;
        // A message read is worth seeing in the monitor, which may have been hidden.
        node_.ui.ShowMonitorPane();
        if (h[0] == "-" || !addressee) {
          Prompt();
          return;
        }
        h[0] = "-";
        long long reads = 0;
        core::IgnoreFaults([&] { reads = std::stoll(h[12]); });
        h[12] = Signed(reads);
        std::string header;
        for (std::size_t k = 0; k < 13; ++k) header += (k ? "^" : "") + h[k];
        const std::string bytes = "\"" + header + "\"\r\n" + body;
        // WriteToHd ends the file with CRLF itself.
        const std::string_view whole =
            bytes.ends_with(kCrLf) ? std::string_view(bytes).substr(0, bytes.size() - 2) : std::string_view(bytes);
        node_.core.files.WriteToHd(MessagePath(number), whole, false);
        if (h[9] != "1") {
          NodeMail();
          Prompt();
          return;
        }
        Prompt();
        QuietSend = true;
        UserSendMail("SP " + h[4]);
        // A sender that is no address (no callsign, no bulletin address) gets no receipt:
        // the lines after it must not be taken for a command line.
        if (row.ComposeBuffer.stage != ComposeBuffer::Stage::Subject) {
          QuietSend = false;
          return;
        }
        UserSendMail("Re: " + h[7]);
        UserSendMail("Return receipt from delivering node.");
        UserSendMail("Message read by " + h[3] + " " + TimeNow() + " " + DateNow() + ".");
        UserSendMail("/EX");
        QuietSend = false;
      },
      [&](const std::exception& e) {
        QuietSend = false;
        node_.ui.ShowMonitorPane();
        return "stream " + std::to_string(s) + " " + core::Describe(e);
      });
}

void Mail::UserKill(std::string_view line, bool internal) {
  const int s = node_.link.CurrentStream;
  core::TrapVoid(
      node_.core.errors, "UserKill",
      [&] {
        NodeMail();
        link::Stream& row = node_.link.Row(s);
        const std::string decider = internal ? "SYSOP" : row.Callsign.substr(0, row.Callsign.find('-'));
        const std::vector<std::string> words = Words(line);
        int from = 0, to = 0;
        if (words.size() >= 3) {
          Reply(std::string(line) + " - not a valid command\r\n");
          Prompt();
          return;
        }
        if (words.size() <= 1) {
          if (CurrentMessage.reader.empty() || CurrentMessage.reader != row.Callsign) {
            Reply("No current message\r\n");
            Prompt();
            return;
          }
          from = to = MessageNumberOf(CurrentMessage.number);
        } else {
          const std::vector<std::string> range = Split(words[1], '-');
          if (range.size() > 2) {
            Reply(std::string(line) + " - not a valid command\r\n");
            Prompt();
            return;
          }
          // A user's typing is answered, not logged: the log is for the node's faults.
          for (const std::string& r : range) {
            if (!IsNumeric(r)) {
              Reply(std::string(line) + " - not a valid command\r\n");
              Prompt();
              return;
            }
          }
          from = std::stoi(range[0]);
          to = std::stoi(range.back());
          // No message is numbered above the highest in use: a wide range is not walked.
          if (range.size() == 2 && to > LastMessageNumber) to = std::max(LastMessageNumber, from);
        }

        std::string out;
        for (int k = from; k <= to; ++k) {
          const fs::path path = MessagePath(k);
          std::error_code ec;
          if (!fs::exists(path, ec)) {
            out += "Message " + std::to_string(k) + " not found\r\n";
            continue;
          }
          MessageText message;
          if (!ReadMessage(k, message) || message.fields.size() < 8) {
            out += "Error in mail message " + Signed(k) + std::string(kCrLf);
            continue;
          }
          const bool allowed = internal || AddresseeCall(message.fields[3]) == decider ||
                               message.fields[4] == decider || row.SysopLevel != 0;
          if (!allowed) {
            out += "Not Allowed to delete mail message # " + Signed(k) + std::string(kCrLf);
            continue;
          }
          fs::rename(path, MessagePath(k, ".del"));
          NotePassedOn(k);
          ui::MailPane& pane = node_.ui.mail;
          pane.CheckNodeMailTick();
          if (internal) {
            // The sysop's Delete in the reader: the reader closes and the list follows.
            Reply(out);
            if (pane.frmMailRx.Loaded()) pane.frmMailRx.Unload();
            NodeMail();
            pane.LocalDirectory();
            return;
          }
          out += "Message # " + Signed(k) + " deleted\r\n";
        }
        Reply(out);
        Prompt();
      },
      [&](const std::exception& e) { return "stream " + std::to_string(s) + " " + core::Describe(e); });
}

}  // namespace qz::mail

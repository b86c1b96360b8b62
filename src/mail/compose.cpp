// The writing dialogue of SEND, SP and REPLY: the command line, the subject, the body lines
// and "/EX" (or Ctrl-Z) to store. The stage lives in the stream's ComposeBuffer, so every
// user can be writing at once and the link reader knows whose lines belong to a dialogue.
// The node drives the same dialogue quietly for return receipts.
#include <algorithm>
#include <string>

#include "app/node.h"
#include "core/reporter.h"
#include "mail/mail.h"
#include "mail/routing.h"

namespace qz::mail {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr char kCtrlZ = '\x1A';

std::string UpTo(std::string_view text, char c) { return std::string(text.substr(0, text.find(c))); }

std::string UpperFirst(std::string_view line, std::size_t n) { return core::UpperAscii(line.substr(0, n)); }

}  // namespace

void Mail::UserSendMail(std::string_view line) {
  const int s = node_.link.CurrentStream;
  core::TrapVoid(
      node_.core.errors, "UserSendMail",
      [&] {
        ComposeBuffer& buffer = node_.link.Row(s).ComposeBuffer;
        switch (buffer.stage) {
          case ComposeBuffer::Stage::None:
            SendCommand(line, buffer);
            if (buffer.Composing()) SaveDraft(s);
            return;
          case ComposeBuffer::Stage::NodeMail:
          case ComposeBuffer::Stage::NodeMailRefused: return;  // a node stream's mail is not typed
          case ComposeBuffer::Stage::Subject:
            buffer.header[7] = HeaderField(line);
            buffer.stage = ComposeBuffer::Stage::Body;
            if (!QuietSend) Reply("Enter body of message,  Ctrl-Z or /EXit to end, /CAncel to cancel\r\n");
            SaveDraft(s);
            return;
          case ComposeBuffer::Stage::Body: break;
        }
        if (UpperFirst(line, 3) == "/EX") {
          StoreComposed(buffer);
          DropDraft(s);
          return;
        }
        if (UpperFirst(line, 3) == "/CA" || UpperFirst(line, 6) == "/ABORT") {
          buffer.Clear();
          QuietSend = false;
          Reply("Message cancelled\r\n");
          DropDraft(s);
          return;
        }
        const std::size_t z = line.find(kCtrlZ);
        if (!buffer.tooLong) {
          const std::string text = PlainText(line.substr(0, z));
          if (Fits(buffer, text)) {
            buffer.body.append(text).append(kCrLf);
            ++buffer.lines;
            if (z == std::string_view::npos) AppendDraft(s, text);
          } else {
            // What was gathered goes at once; the dialogue stays open to its end so that
            // the lines still coming are not taken for commands.
            buffer.body = std::string();
            buffer.lines = 0;
            buffer.tooLong = true;
            if (!QuietSend) {
              Reply("*** Message too long - more than " + BoundText() +
                    "; it will not be stored. /EXit or /CAncel to end\r\n");
            }
            SaveDraft(s);
          }
        }
        if (z != std::string_view::npos) {
          StoreComposed(buffer);
          DropDraft(s);
        }
      },
      [&](const std::exception& e) {
        node_.link.CurrentStream = s;
        QuietSend = false;
        const bool known = s >= 0 && s <= node_.link.MaxStream();
        return "line of " + core::InputSize(line) + " from " + (known ? node_.link.Row(s).Callsign : std::string()) +
               " " + core::Describe(e);
      });
}

void Mail::SendCommand(std::string_view line, ComposeBuffer& buffer) {
  const std::vector<std::string> words = Words(core::UpperAscii(line));
  const auto refuse = [&](std::string_view text) {
    if (QuietSend) return;
    Reply(text);
    Prompt();
  };
  if (words.empty()) {
    refuse("*** No station specified ***\r\n");
    return;
  }
  // "SP <call> RR" asks for a receipt as "SP/RR <call>" does.
  const bool receiptWord = words.size() == 3 && words[2] == "RR";
  if (words.size() != 2 && !receiptWord) {
    refuse("*** Only one station can be specified ***\r\n");
    return;
  }
  // The addressee names the message's file in other nodes' stores and the user it is
  // shown to: only a callsign or a bulletin address is taken.
  const std::string typed = UpTo(words[1], '-');
  const std::string to = HeaderField(typed);
  if (to != typed || (!IsBulletinAddress(to) && !IsValidCall(to))) {
    refuse("*** No station specified ***\r\n");
    return;
  }
  // The number is taken now, so a cancelled dialogue leaves a gap.
  const int number = ++LastMessageNumber;
  Header& h = buffer.header;
  h = Header{};
  h[0] = " ";
  h[1] = "0";
  h[3] = to;
  buffer.deleteAfter = DeleteAfterReply;
  DeleteAfterReply.clear();
  h[9] = "0";
  if (IsValidCall(h[3])) {
    const std::vector<std::string> parts = Split(words[0], '/');
    if (parts[0] == "SP") h[1] = "1";
    if (parts.size() > 1) {
      if (!parts[1].empty() && std::string_view("PRIVATE").starts_with(parts[1])) {
        h[1] = "1";
      } else if (parts[1] == "RR") {
        h[9] = "1";
      }
    }
    if (parts.size() > 2 && parts[2] == "RR") h[9] = "1";
    if (receiptWord) h[9] = "1";
  }
  h[2] = SixDigits(number);
  h[4] = QuietSend ? node_.settings.ClusterCall : HeaderField(UpTo(node_.link.Row(node_.link.CurrentStream).Callsign, '-'));
  h[5] = DateNow();
  h[6] = TimeNow();
  buffer.number = number;
  buffer.stage = ComposeBuffer::Stage::Subject;
  if (!QuietSend && !ReplyMode) Reply("Enter Subject (30 characters max):\r\n");
}

bool Mail::Fits(const ComposeBuffer& buffer, std::string_view line) const {
  const auto& cfg = node_.settings;
  return buffer.lines < cfg.MaxMailLines &&
         buffer.body.size() + line.size() + kCrLf.size() <= static_cast<std::size_t>(std::max(cfg.MaxMailBytes, 0));
}

std::string Mail::BoundText() const {
  return std::to_string(node_.settings.MaxMailLines) + " lines or " + std::to_string(node_.settings.MaxMailBytes) +
         " bytes";
}

void Mail::StoreComposed(ComposeBuffer& buffer) {
  if (buffer.tooLong) {
    buffer.Clear();
    if (!QuietSend) {
      Reply("*** Message not stored - it was longer than " + BoundText() + "\r\n");
      Prompt();
    }
    QuietSend = false;
    return;
  }
  Header h = buffer.header;
  const std::string body = buffer.body;
  const std::string deleteAfter = buffer.deleteAfter;
  const int wanted = buffer.number;
  buffer.Clear();
  const bool quiet = QuietSend;
  h[2] = std::to_string(body.size());
  h[8].clear();
  h[10] = node_.settings.ClusterCall;
  std::size_t lines = 0;
  for (std::size_t at = body.find(kCrLf); at != std::string::npos; at = body.find(kCrLf, at + 2)) ++lines;
  h[11] = std::to_string(lines);
  h[12] = "0";
  const int number = StoreNewMessage(wanted, h, body + std::string(kCrLf));
  if (number == 0) {
    // Not stored (a full disk): the user is told so, as for his user file.
    QuietSend = false;
    if (!quiet) {
      Reply("*** Message not stored - the node could not write it\r\n");
      Prompt();
    }
    return;
  }
  if (!quiet) {
    Reply("Message #" + std::to_string(number) + " accepted\r\n");
    // Personal mail with no way out yet, and not for a user of this node: the sender hears
    // so once, here.
    const std::string to(core::RemoveSsid(h[3]));
    int stream = 0;
    std::string nodeCall;
    if (!IsBulletinAddress(h[3]) && IsValidCall(h[3]) && !IsUserOnline(to) &&
        !RouteFor(node_, to, h[10], stream, nodeCall) && nodeCall != node_.settings.ClusterCall) {
      Reply("Message #" + std::to_string(number) + " queued until " + to + " is seen on the network\r\n");
    }
  }
  if (!deleteAfter.empty()) {
    UserKill("Delete " + deleteAfter, false);
  } else if (!quiet) {
    Prompt();
  }
  bool queued = false;
  if (IsBulletinAddress(h[3])) {
    link::Link& link = node_.link;
    for (int s = 1; s <= link.MaxStream(); ++s) {
      const link::Stream& row = link.Row(s);
      if (row.LinkKind != 3) continue;
      ForwardQueue.push_back(row.Callsign + " B " + SixDigits(number));
      queued = true;
    }
  }
  if (queued) {
    node_.ui.SpotDataText[39] = std::to_string(ForwardQueue.size() - 1);
    RunMailQueue("start");
  } else {
    ForwardNewMessage(h[3], h[4], number);
  }
  QuietSend = false;
  node_.ui.mail.MailStored();
}

void Mail::UserReply(std::string_view line) {
  const int s = node_.link.CurrentStream;
  // The modes belong to this one sequence of calls, however it ends.
  struct ModeScope {
    Mail& m;
    ~ModeScope() {
      m.ReplyMode = false;
      m.DeleteAfterReply.clear();
    }
  } scope{*this};
  core::TrapVoid(
      node_.core.errors, "UserReply",
      [&] {
        const std::vector<std::string> words = Words(core::UpperAscii(line));
        int number = -1;
        if (words.size() <= 1) {
          if (CurrentMessage.reader.empty() || CurrentMessage.reader != node_.link.Row(s).Callsign) {
            Reply("No current message.\r\n");
            Prompt();
            return;
          }
          number = MessageNumberOf(CurrentMessage.number);
        } else {
          number = MessageNumberOf(words[1]);
        }
        MessageText message;
        if (number < 0 || !ReadMessage(number, message) || message.fields.size() < 8) {
          Reply("Message not found.\r\n");
          Prompt();
          return;
        }
        const std::vector<std::string> parts = Split(words.empty() ? std::string() : words[0], '/');
        const bool remove = parts.size() > 1 && parts[1].size() >= 2 && std::string_view("DELETE").starts_with(parts[1]);
        const bool receipt = parts.size() > 1 && parts.back() == "RR";
        ReplyMode = true;
        if (remove) DeleteAfterReply = SixDigits(number);
        UserSendMail((receipt ? "SP/RR " : "SP ") + message.fields[4]);
        DeleteAfterReply.clear();
        // A sender that does not make an addressee leaves no dialogue open: the subject
        // must not then be taken for a command line.
        if (node_.link.Row(s).ComposeBuffer.stage != ComposeBuffer::Stage::Subject) return;
        UserSendMail("Re: " + message.fields[7]);
      },
      [&](const std::exception& e) { return "stream " + std::to_string(s) + " " + core::Describe(e); });
}

}  // namespace qz::mail

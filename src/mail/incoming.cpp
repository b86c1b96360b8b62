// Mail arriving from a linked node: PC28 opens a message on that node's stream, PC29 lines
// fill it, PC32 stores it (unless the store already holds it) and PC42 drops it. Whether it
// is held already is known only at the PC32: two messages alike in addressee, sender,
// subject and minute are one only when their texts are the same too. Each
// stream keeps its own transfer in its ComposeBuffer, with the number this node gave it
// and its own count towards the next PC31, so two nodes sending at once do not mix.
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <system_error>

#include "app/node.h"
#include "core/reporter.h"
#include "mail/mail.h"
#include "mail/routing.h"

namespace qz::mail {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCrLf = "\r\n";

std::string TrimmedDate(std::string_view date) {
  std::string d(core::TrimBlanks(date));
  if (d.size() == 10) d.insert(0, "0");
  return d;
}

// Whether the header fields (field 0 first) name this addressee, sender, subject and time,
// and the same date (05-Mar-2024 as 5-Mar-2024).
bool SameHeading(std::span<const std::string> h, std::string_view to, std::string_view from,
                 std::string_view subject, std::string_view time, std::string_view date) {
  return h.size() >= 8 && h[3] == to && h[4] == from && h[7] == subject && h[6] == time &&
         TrimmedDate(h[5]) == TrimmedDate(date);
}

// The lines of a body as a transfer carries them: each without the blanks at its end (an
// empty line goes as one blank), and without the empty lines at the end (never sent).
std::vector<std::string_view> SentLines(std::string_view body) {
  std::vector<std::string_view> lines;
  while (!body.empty()) {
    const std::size_t eol = body.find(kCrLf);
    std::string_view line = body.substr(0, eol);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    lines.push_back(line);
    if (eol == std::string_view::npos) break;
    body.remove_prefix(eol + kCrLf.size());
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace

void Mail::NodeSendMailMsg(std::string_view sentence) {
  link::Link& link = node_.link;
  const int s = link.CurrentStream;
  int step = 0;
  core::TrapVoid(
      node_.core.errors, "NodeSendMailMsg ",
      [&] {
        if (sentence.empty()) return;
        const std::vector<std::string> r = Split(sentence, '^');
        link::Stream& row = link.Row(s);
        ComposeBuffer& b = row.ComposeBuffer;
        const std::string& own = node_.settings.ClusterCall;
        const auto answer = [&](std::string_view pc, std::string_view to, int transferNumber) {
          link.CurrentStream = s;
          link.SendToStream(std::string(pc) + "^" + std::string(to) + "^" + own + "^" +
                            std::to_string(transferNumber) + "^" + std::string(kCrLf));
        };
        const auto drop = [&](std::string_view why) {
          node_.core.errors.ErrorHandler("NodeSendMailMsg ", r[0] + " from " + row.Callsign + " " + std::string(why));
        };
        if (r[0] == "PC28") {
          step = 1;
          if (r.size() < 14) {
            drop("of " + std::to_string(r.size()) + " fields dropped");
            return;
          }
          if (r[1] != own) return;
          step = 2;
          b.Clear();
          b.stage = ComposeBuffer::Stage::NodeMail;
          b.number = ++LastMessageNumber;
          Header& h = b.header;
          h[0] = " ";
          h[1] = HeaderField(r[7]);
          h[2] = SixDigits(b.number);
          h[3] = HeaderField(core::UpperAscii(r[3]));
          h[4] = HeaderField(r[4].substr(0, r[4].find('-')));
          h[5] = HeaderField(r[5]);
          h[6] = HeaderField(r[6]);
          h[7] = HeaderField(r[8]);
          // The spare field notes the link it came in over: it never goes back that way.
          h[8] = HeaderField(row.Callsign);
          h[9] = HeaderField(r[11]);
          h[10] = HeaderField(r[13]);
          h[11] = HeaderField(r[10]);
          h[12] = "0";
          step = 4;
          b.transfer = ++TransferNumber;
          answer("PC30", r[2], b.transfer);
          return;
        }
        if (r[0] == "PC29") {
          step = 10;
          if (b.stage == ComposeBuffer::Stage::NodeMailRefused) return;
          if (b.stage != ComposeBuffer::Stage::NodeMail) {
            drop("without an open transfer dropped");
            return;
          }
          const std::string text = PlainText(r.size() > 4 ? r[4] : std::string());
          if (!Fits(b, text)) {
            // Refused at the bound: what was gathered is freed now, and the rest of the
            // transfer is let go without a line per sentence.
            step = 12;
            answer("PC42", r.size() > 2 ? r[2] : std::string(), b.transfer);
            drop("refused with PC42: message " + std::to_string(b.number) + " longer than " + BoundText());
            b.Clear();
            b.stage = ComposeBuffer::Stage::NodeMailRefused;
            return;
          }
          b.body.append(text).append(kCrLf);
          ++b.lines;
          if (++b.linesSinceAck == 5) {
            b.linesSinceAck = 0;
            answer("PC31", r.size() > 2 ? r[2] : std::string(), b.transfer);
          }
          return;
        }
        if (r[0] == "PC42") {
          const bool receiving =
              b.stage == ComposeBuffer::Stage::NodeMail || b.stage == ComposeBuffer::Stage::NodeMailRefused;
          // Else the peer refuses the message this node offers it: a copy it holds or has
          // passed on, or one over its bound. Its own transfer to this node, aborted, names
          // the number this node gave that one.
          const bool aborts = receiving && r.size() > 3 && r[3] == std::to_string(b.transfer);
          if (receiving) b.Clear();
          if (!aborts) RefusedOnStream(s, r.size() > 3 ? r[3] : std::string());
          return;
        }
        if (r[0] != "PC32") return;
        step = 20;
        if (b.stage == ComposeBuffer::Stage::NodeMailRefused) {
          b.Clear();
          return;
        }
        if (b.stage != ComposeBuffer::Stage::NodeMail) return;
        if (r.size() == 5) {
          step = 30;
          const ComposeBuffer in = b;
          b.Clear();
          Header h = in.header;
          const bool dupe = MailDupe(h[3], h[4], h[7], h[6], h[5], in.body);
          // A copy of a message this node has passed on comes back only round a loop: the
          // sender keeps it, and it is not offered here again. Unless it is for a user of
          // this node, who was nobody here when it left.
          if (!dupe && !IsBulletinAddress(h[3]) && PassedOn(h, in.body) && !IsOwnUser(node_, AddresseeCall(h[3]))) {
            step = 35;
            answer("PC42", r[2], in.transfer);
            drop("refused with PC42: message " + std::to_string(in.number) + " is a copy of one passed on before");
            return;
          }
          int stored = 0;
          if (!dupe) {
            h[2] = std::to_string(in.body.size() + 2);
            stored = StoreNewMessage(in.number, h, in.body + std::string(kCrLf));
            if (stored != 0) {
              NodeMail();
              node_.ui.mail.MailStored();
            }
          }
          step = 40;
          answer("PC33", r[2], in.transfer);
          if (dupe) return;
          if (stored != 0 && !IsBulletinAddress(h[3])) {
            // Personal mail goes on at once, as mail written here does: to a logged-in
            // addressee's notice, or towards his node.
            link.CurrentStream = s;
            ForwardNewMessage(h[3], h[4], stored);
            return;
          }
          if (stored != 0) BulletinDistro(h[3], s, stored);
        } else {
          drop("of " + std::to_string(r.size()) + " fields left unanswered");
        }
        link.CurrentStream = s;
        node_.ui.SpotDataText[39] = std::to_string(ForwardQueue.size() - 1);
        RunMailQueue("start");
      },
      [&](const std::exception& e) {
        link.CurrentStream = s;
        return core::Describe(e) + " where = " + std::to_string(step);
      });
  link.CurrentStream = s;
}

bool Mail::MailDupe(std::string_view to, std::string_view from, std::string_view subject, std::string_view time,
                    std::string_view date, std::string_view body) {
  const std::vector<std::string_view> lines = SentLines(body);
  for (std::size_t i = MessageIndex.size() - 1; i >= 1 && i < MessageIndex.size(); --i) {
    const std::vector<std::string> e = Split(MessageIndex[i], '^');
    if (e.size() < 9 || !SameHeading(std::span(e).subspan(1), to, from, subject, time, date)) continue;
    const int number = MessageNumberOf(e[0]);
    MessageText held;
    if (number >= 0 && ReadMessage(number, held) && SentLines(held.body) == lines) return true;
  }
  return false;
}

bool Mail::PassedOn(const Header& header, std::string_view body) {
  if (!passedOnRead_) ReadPassedOn();
  return passedOn_.contains(PassedOnKey(header, body));
}

std::string Mail::PassedOnKey(std::span<const std::string> fields, std::string_view body) {
  // A header field holds no "^": joined by it, the fields stay apart. The text is kept as a
  // digest: a copy that matched another text's digest would still need the same origin,
  // addressee, sender, subject, time and date, and none has been seen.
  std::string text;
  for (const std::string_view line : SentLines(body)) text.append(line).append(kCrLf);
  std::string key = fields[10];
  for (const std::size_t f : {3, 4, 7, 6}) key.append(1, '^').append(fields[f]);
  key.append(1, '^').append(TrimmedDate(fields[5]));
  key.append(1, '^').append(std::to_string(std::hash<std::string_view>{}(text)));
  return key;
}

void Mail::ReadPassedOn() {
  passedOn_.clear();
  passedOnRead_ = true;
  std::error_code ec;
  for (fs::directory_iterator it(Folder(), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string stem = path.stem().string();
    if (path.extension() != ".del" || stem.size() != 6) continue;
    NotePassedOn(MessageNumberOf(stem));
  }
}

void Mail::NotePassedOn(int number) {
  if (!passedOnRead_) return;  // read with the rest of the folder when first asked
  MessageText held;
  if (number < 0 || !ReadMessage(number, held, ".del") || held.fields.size() < 11) return;
  passedOn_.insert(PassedOnKey(held.fields, held.body));
}

void Mail::ForgetPassedOn() {
  passedOn_.clear();
  passedOnRead_ = false;
}

void Mail::BulletinDistro(std::string_view to, int sourceStream, int number) {
  if (distroBusy_) return;
  distroBusy_ = true;
  struct Release {
    bool& flag;
    ~Release() { flag = false; }
  } release{distroBusy_};
  core::TrapVoid(
      node_.core.errors, "BulletinDistro",
      [&] {
        if (!IsBulletinAddress(to)) return;
        const link::Link& link = node_.link;
        for (int s = 1; s <= link.MaxStream(); ++s) {
          const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
          if (s == sourceStream || row.StreamState == 80 || row.LinkKind != 3) continue;
          bool held = false;
          for (std::size_t q = 1; q < ForwardQueue.size() && !held; ++q) {
            const std::vector<std::string> w = Words(ForwardQueue[q]);
            held = w.size() == 3 && w[0] == row.Callsign && MessageNumberOf(w[2]) == number;
          }
          if (held) {
            node_.core.errors.ErrorHandler("BulletinDistro", row.Callsign + " " + std::to_string(number));
            continue;
          }
          ForwardQueue.push_back(row.Callsign + " B " + SixDigits(number));
        }
      },
      [&](const std::exception& e) { return std::to_string(number) + " " + core::Describe(e); });
}

}  // namespace qz::mail

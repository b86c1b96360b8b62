// The SEND dialogue on disk: data/user/compose/<call>.txt while a user writes a message,
// removed once the message is stored or cancelled. The first line holds the connection id,
// the stage, the flags and the header in the making, "^"-joined (no header field holds a
// "^"); every further line is a body line. The body grows by appends, so a long message
// costs one short write a line.
#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "app/node.h"
#include "core/reporter.h"
#include "geo/time_heading.h"
#include "mail/mail.h"

namespace qz::mail {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kTag = "DRAFT";

}  // namespace

fs::path Mail::DraftPath(int stream) const {
  const link::Link& link = node_.link;
  if (stream < 0 || stream > link.MaxStream()) return {};
  std::string name = link.StreamTable[static_cast<std::size_t>(stream)].Callsign;
  // The call came through the log-in's checks; only its plain shape becomes a file name.
  if (!geo::IsCallForUserFile(name)) return {};
  for (char& c : name) {
    if (c == '/') c = 'p';
  }
  return node_.home / "data/user/compose" / (name + ".txt");
}

void Mail::SaveDraft(int stream) {
  if (QuietSend) return;  // a receipt is made and stored in one go
  const fs::path path = DraftPath(stream);
  if (path.empty()) return;
  const link::Stream& row = node_.link.Row(stream);
  const ComposeBuffer& b = row.ComposeBuffer;
  std::string text = std::string(kTag) + "^" + std::to_string(row.ConnId) + "^" +
                     (b.stage == ComposeBuffer::Stage::Subject ? "S" : "B") + "^" + std::to_string(b.number) + "^" +
                     (b.tooLong ? "1" : "0") + "^" + b.deleteAfter;
  for (const std::string& field : b.header) text.append("^").append(field);
  text.append(kCrLf).append(b.body);
  node_.core.files.AddDirectory(path.parent_path());
  // WriteToHd ends the file with CRLF itself.
  if (text.ends_with(kCrLf)) text.resize(text.size() - kCrLf.size());
  node_.core.files.WriteToHd(path, text, false);
}

void Mail::AppendDraft(int stream, std::string_view line) {
  if (QuietSend) return;
  const fs::path path = DraftPath(stream);
  if (!path.empty()) node_.core.files.AppendToHd(path, line);
}

void Mail::DropDraft(int stream) {
  const fs::path path = DraftPath(stream);
  std::error_code ec;
  if (!path.empty()) fs::remove(path, ec);
}

void Mail::RestoreDraft(int stream) {
  core::TrapVoid(
      node_.core.errors, "RestoreDraft",
      [&] {
        const fs::path path = DraftPath(stream);
        if (path.empty()) return;
        std::error_code ec;
        if (!fs::exists(path, ec)) return;
        link::Stream& row = node_.link.Row(stream);
        const std::string text = node_.core.files.LoadFile(path);
        const std::size_t eol = text.find(kCrLf);
        const std::vector<std::string> f = Split(std::string_view(text).substr(0, eol), '^');
        // Another connection's dialogue (the user left meanwhile, and this is a new one) is
        // gone with it.
        if (f.size() != 6 + 13 || f[0] != kTag || f[1] != std::to_string(row.ConnId) ||
            (f[2] != "S" && f[2] != "B") || MessageNumberOf(f[3]) < 0) {
          fs::remove(path, ec);
          return;
        }
        ComposeBuffer& b = row.ComposeBuffer;
        b.Clear();
        b.stage = f[2] == "S" ? ComposeBuffer::Stage::Subject : ComposeBuffer::Stage::Body;
        b.number = MessageNumberOf(f[3]);
        b.tooLong = f[4] == "1";
        b.deleteAfter = f[5];
        for (std::size_t k = 0; k < b.header.size(); ++k) b.header[k] = f[6 + k];
        b.body = eol == std::string::npos ? std::string() : text.substr(eol + 2);
        for (std::size_t at = b.body.find(kCrLf); at != std::string::npos; at = b.body.find(kCrLf, at + 2)) ++b.lines;
        LastMessageNumber = std::max(LastMessageNumber, b.number);
        const int was = node_.link.CurrentStream;
        node_.link.CurrentStream = stream;
        // What he typed while the node was away (his "/EX" perhaps) never reached it: he
        // must see that the message is open before anything more goes into it.
        const std::string told =
            "*** The node restarted while you were writing to " + b.header[3] + ". Your message is still open";
        if (b.stage == ComposeBuffer::Stage::Subject) {
          Reply(told + ", with no subject yet.\r\n");
          Reply("*** Type its subject, then its lines: /EX to send it, /ABORT to drop it.\r\n");
          Reply("Enter Subject (30 characters max):\r\n");
        } else if (b.tooLong) {
          Reply(told + ", too long to be stored.\r\n");
          Reply("*** Nothing more goes into it: /EX or /ABORT to end it.\r\n");
        } else {
          Reply(told + ": subject \"" + b.header[7] + "\", " + std::to_string(b.lines) +
                (b.lines == 1 ? " line" : " lines") + " so far.\r\n");
          Reply("*** What you type now goes into it: /EX to send it, /ABORT to drop it.\r\n");
        }
        node_.link.CurrentStream = was;
      },
      [&](const std::exception& e) { return "stream " + std::to_string(stream) + " " + core::Describe(e); });
}

}  // namespace qz::mail

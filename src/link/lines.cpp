// "AA00": the lines users type and linked nodes and feeds send. Each record's text is cut
// into CRLF lines; complete lines go to the node reader, the mail composer or the command
// interpreter, an unfinished one waits for the rest. Node and feed traffic, the bulk of
// the link, takes the shortest road: one split, the monitor tests, the node reader.
//
// "AA39" before an "AA00" says when its lines reached the front end: they were kept there
// while the node was away, and count as having come then (a spotter's minute, say).
#include <charconv>
#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/node.h"
#include "core/numbers.h"
#include "core/text.h"
#include "link/link.h"
#include "link/record_fields.h"

namespace qz::link {

namespace {

bool ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  if (at == std::string::npos) return false;
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (at != std::string::npos) {
    out.append(text, start, at - start).append(to);
    start = at + from.size();
    at = text.find(from, start);
  }
  out.append(text, start);
  text.swap(out);
  return true;
}

bool ReplaceFirst(std::string& text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) return false;
  text.replace(at, from.size(), to);
  return true;
}

// Brings a "DX de" line that arrived too wide back to 75 columns: a trailing 0 of a
// two-decimal frequency goes, then blanks after the spotter's colon and inside the line.
// False when the line has no colon after its ninth column.
bool NormaliseDxLine(std::string& t) {
  const std::size_t colon = t.find(':', 9);
  if (colon == std::string::npos) return false;
  const std::size_t dot = t.find('.', colon + 4);
  if (dot != std::string::npos) {
    const std::size_t blank = t.find(' ', dot + 2);
    if (blank != std::string::npos && blank - dot == 3 && t.compare(blank - 1, 2, "0 ") == 0) {
      if (t.size() == 75) {
        // The frequency loses its last decimal and stays right-aligned.
        t = t.substr(0, colon + 1) + ' ' + t.substr(colon + 1, blank - 1 - (colon + 1)) +
            t.substr(blank);
      } else if (t.size() >= 76) {
        ReplaceFirst(t, "0  ", "  ");
      }
    }
  }
  if (t.size() > 78) {
    if (!ReplaceAll(t, ":   ", ":") && !ReplaceAll(t, ":  ", ":")) ReplaceAll(t, ": ", ":");
  }
  if (t.size() > 77) ReplaceAll(t, ":   ", ":");
  if (t.size() > 76) {
    if (!ReplaceAll(t, ":  ", ":")) ReplaceAll(t, ": ", ":");
  }
  if (t.size() > 75) {
    ReplaceAll(t, ": ", ":");
    for (int i = 0; i < 3 && t.size() > 75; ++i) ReplaceFirst(t, "   ", "  ");
  }
  return true;
}

// The 96-column monitor line of a spot: the call ending in column 12, " ->", the stream
// tag, the text from column 20, CRLF in columns 95 and 96.
std::string SpotMonitorLine(std::string_view call, int stream, std::string_view text) {
  if (call.size() > 12) throw std::length_error("Invalid procedure call or argument");
  std::string line(96, ' ');
  line.replace(12 - call.size(), call.size(), call);
  line.replace(12, 3, " ->");
  line.replace(15, 3, StreamTag(stream));
  const std::string_view shown = text.substr(0, 75);
  line.replace(19, shown.size(), shown);
  line.replace(94, 2, "\r\n");
  return line;
}

// Sets when the lines in hand came, for one record, and puts back what was there however
// the record's handling ends.
class ArrivalScope {
 public:
  ArrivalScope(platform::WallTime& slot, platform::WallTime at) : slot_(slot), saved_(slot) { slot_ = at; }
  ~ArrivalScope() { slot_ = saved_; }
  ArrivalScope(const ArrivalScope&) = delete;
  ArrivalScope& operator=(const ArrivalScope&) = delete;

 private:
  platform::WallTime& slot_;
  platform::WallTime saved_;
};

std::string CharacterCodes(std::string_view piece) {
  std::string codes;
  for (const char c : piece) {
    codes.append(std::to_string(static_cast<unsigned char>(c))).push_back(' ');
  }
  return codes;
}

}  // namespace

void Link::KeptLinesArrived(const core::StringArray& f) {
  if (f.size() < 3) return;
  const int s = StreamNumber(f[1]);
  if (s < 1 || s > MaxStream()) return;
  std::int64_t seconds = 0;
  const std::string& text = f[2];
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec != std::errc() || end != text.data() + text.size()) return;
  // Both programs run on one machine: a time in the future, or more than a day back, is no
  // time of a kept line, and the lines count as having come now.
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(node_.clock.Now().time_since_epoch()).count();
  if (seconds > now || seconds < now - 24 * 60 * 60) return;
  keptArrival_[s] = platform::WallTime(std::chrono::seconds(seconds));
}

void Link::StreamData(std::string_view record) {
  // Everything after the stream field is the text: a node's text holds "^" itself.
  const core::StringArray f = SplitFields(record, '^', 3);
  if (f.size() < 2) return;
  const int s = StreamNumber(f[1]);
  CurrentStream = s;
  platform::WallTime arrived{};
  if (const auto kept = keptArrival_.find(s); kept != keptArrival_.end()) {
    arrived = kept->second;
    keptArrival_.erase(kept);
  }
  const ArrivalScope arrival(LinesArrivedAt, arrived);
  const int state = Row(s).StreamState;
  if (state == 0 || state == 9 || f.size() < 3) return;
  // Nothing a user or a peer sends is kept or passed on with a byte 255 in it: to the users
  // who are shown it, it is telnet's command escape.
  std::string cleaned;
  const std::string& data =
      f[2].find('\xff') == std::string::npos ? f[2] : (cleaned = core::WithoutTelnetIac(f[2]));
  // A user's line with a "^" in it ends at its first "^" (every store of the node splits its
  // records on "^"): the rest of that line is dropped, and he is told what was, before the
  // line is handled. The lines after it go on as typed. A last piece holding a "^" is
  // complete, no unfinished line waiting for more, so nothing of it is joined to the next
  // command.
  const bool user = state <= 16;
  const auto userLine = [&](std::string_view line) {
    const std::size_t caret = line.find('^');
    if (caret == std::string_view::npos) return line;
    CurrentStream = s;
    SendToStream(std::string(kCaretCutText) + core::ControlsToBlanks(line.substr(caret)) + "\r\n");
    return line.substr(0, caret);
  };
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = data.find("\r\n", start);
    CurrentStream = s;
    if (end == std::string::npos) break;
    bool dropRecord = false;
    const std::string_view line = std::string_view(data).substr(start, end - start);
    CompleteLine(std::string(user ? userLine(line) : line), dropRecord);
    if (dropRecord) return;
    start = end + 2;
  }
  const std::string_view last = std::string_view(data).substr(start);
  if (user && last.find('^') != std::string_view::npos) {
    bool dropRecord = false;
    CompleteLine(std::string(userLine(last)), dropRecord);
    return;
  }
  if (data.empty()) return;
  UnfinishedPiece(last);
}

void Link::CompleteLine(std::string text, bool& dropRecord) {
  ui::MainWindow& ui = node_.ui;
  const int mode = node_.settings.MonitorMode;
  const int s = CurrentStream;
  const Stream& row = Row(s);
  if (mode == 3 && s == LastStream) {
    ui.DisplayText(MonitorName(row.Callsign) + " ->" + StreamTag(s) + " " + text + "\r\n");
  }
  const std::size_t dx = text.find("DX d");
  if (dx != std::string::npos && dx < 9) {
    // A feed line without its colon goes on to the feed parser, which repairs it.
    if (!NormaliseDxLine(text) && !(row.StreamState >= 80 && row.StreamState <= 82)) {
      dropRecord = true;
      return;
    }
    ui.DisplayText(SpotMonitorLine(row.Callsign, s, text));
  } else if (mode == 1 || mode == 4 || (mode == 2 && s == ui.MonitoredStream)) {
    ui.DisplayText(MonitorName(row.Callsign) + " ->" + StreamTag(s) + " " + text + "\r\n");
  }
  if (row.StreamState > 16) {
    NodeLine(text);
  } else {
    UserLine(std::move(text));
  }
}

void Link::NodeLine(std::string_view text) {
  const int s = CurrentStream;
  HandOver("ProcessNodeData", text);
  CurrentStream = s;
  // Held first spots that the line released go out after it.
  SendHeldFirstSpots();
}

void Link::SendHeldFirstSpots() {
  const int s = CurrentStream;
  verify::Verify& verify = node_.verify;
  while (!verify.HeldFirstSpots.empty()) {
    const std::string held = std::move(verify.HeldFirstSpots.front());
    verify.HeldFirstSpots.pop_front();
    core::IgnoreFaults([&] { node_.ui.DisplayText(SpotMonitorLine(Row(s).Callsign, s, held)); });
    CurrentStream = s;
    node_.feeds.MakeFirstSpot(held);
    CurrentStream = s;
  }
}

void Link::UserLine(std::string text) {
  const int s = CurrentStream;
  Stream& row = Row(s);
  if (!row.PendingLine.empty()) {
    node_.core.errors.ErrorHandler(
        "DataArrival", "pending " + std::to_string(row.PendingLine.size()) + " + " +
                           std::to_string(text.size()) + " bytes where = " +
                           std::to_string(step_) + " stream " + std::to_string(s));
    text.insert(0, row.PendingLine);
    row.PendingLine.clear();
  }
  if (row.ComposeBuffer.Composing()) {
    HandOver("UserSendMail", text);
    return;
  }
  if (text.starts_with("PC")) {
    const bool caret = text.find('^') != std::string::npos;
    // A user is taken for a node only when the sysop has listed its call as one; anyone
    // else typing such a line is running a command like any other.
    if (!caret || (InNodeTable(row.Callsign) && node_.nodes.NodeLoginAllowed(row.Callsign))) {
      if (caret && row.StreamState < 17) {
        row.StreamState = 17;
        if (static_cast<std::size_t>(s) < node_.ui.lblcalls.size()) {
          node_.ui.lblcalls[static_cast<std::size_t>(s)].BackColor = kCyan;
        }
      }
      if (core::Val(std::string_view(text).substr(2, 2)) == 0) {
        node_.core.errors.ErrorHandler("WinsockCluster_DataArrival Templong = 0", "unknown error");
      }
      return;
    }
  }
  for (;;) {
    const std::string_view trimmed = TrimBlanks(text);
    if (trimmed.size() != text.size()) text = std::string(trimmed);
    if (text.empty()) {
      UserPrompt();
      return;
    }
    if (static_cast<unsigned char>(text[0]) >= 32) break;
    text.erase(0, 1);
  }
  HandOver("UsersRequest", text);
}

void Link::UnfinishedPiece(std::string_view piece) {
  const int s = CurrentStream;
  Stream& row = Row(s);
  if (piece.empty()) {
    node_.scheduler.Timer1[31].Restart();
    return;
  }
  if (row.StreamState > 16) {
    if (row.LinkKind == 6 || row.LinkKind == 3) {
      row.PendingLine.append(piece);
    } else {
      HandOver("ProcessNodeData", piece);
      CurrentStream = s;
    }
    return;
  }
  if (row.StreamState == 0) {
    row.PendingLine.clear();
    return;
  }
  core::ErrorLog& log = node_.core.errors;
  const std::string codes = CharacterCodes(piece);
  if (piece.find('^') != std::string_view::npos) {
    if (row.StreamState == 9) return;
    row.StreamState = 9;
    log.ErrorHandler("DataArrival", " User is really a Node, but node not defined stream " +
                                        std::to_string(s) + " " + codes);
    return;
  }
  log.ErrorHandler("DataArrival",
                   codes + " where = " + std::to_string(step_) + " stream " + std::to_string(s));
  if (piece == "PC21" || piece == "PC51") {
    row.StreamState = 9;
    return;
  }
  std::string text(piece);
  bool complete = true;
  if (text.find("\n\r") != std::string::npos) {
    ReplaceAll(text, "\n\r", "\r\n");
  } else if (text.back() == '\r') {
    ReplaceAll(text, "\r", "\r\n");
  } else if (text.back() == '\n') {
    ReplaceAll(text, "\n", "\r\n");
  } else {
    complete = false;
  }
  if (complete) {
    UserLine(std::move(text));
    return;
  }
  if (text.back() == '\0') {
    UserPrompt();
    return;
  }
  if (row.PendingLine.empty() || row.PendingLine.size() > 300) {
    row.PendingLine = text;
  } else {
    row.PendingLine.append(text);
  }
}

void Link::HandOver(std::string_view consumer, std::string_view line) {
  ++LinesHandedOver;
  if (OnLineHandedOver) OnLineHandedOver(consumer, line);
  if (consumer == "ProcessNodeData") {
    node_.nodes.ProcessNodeData(line);
  } else if (consumer == "UserSendMail") {
    node_.mail.UserSendMail(line);
  } else {
    node_.commands.UsersRequest(line);
  }
}

bool Link::InNodeTable(std::string_view call) const { return node_.nodes.NodeTableRow(call) != 0; }

}  // namespace qz::link

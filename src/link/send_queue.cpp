// The paced send queue: texts of the log-in dialogue and of node-link set-up leave one
// record per 50 ms tick of Timer1(5), in the order queued, each echoed in the monitor
// behind the stream's prefix. A node link's later texts wait behind its queued ones
// (SendToStream), so that its peer hears everything, PC92 and PC93 stamps above all, in the
// order it was made. They wait for those texts and no longer: each is joined to the record
// queued last for its stream and leaves with it, in the same tick. The pacing is the
// set-up's; what is handed on meanwhile (a backlog the front end kept while the node was
// away, an announcement typed as it arrives) leaves as fast as the front end takes it.
#include <charconv>
#include <string>
#include <string_view>

#include "app/node.h"
#include "core/reporter.h"
#include "link/link.h"

namespace qz::link {

namespace {

// Writes text so that it ends at column `end` (counted from 1), in place, clipped to the
// prefix: the prefix never changes length.
void WriteEndingAt(std::string& prefix, std::string_view text, int end) {
  for (int i = 0; i < static_cast<int>(text.size()); ++i) {
    const int column = end - static_cast<int>(text.size()) + 1 + i;
    if (column >= 1 && column <= static_cast<int>(prefix.size())) {
      prefix[static_cast<std::size_t>(column - 1)] = text[static_cast<std::size_t>(i)];
    }
  }
}

void WriteFrom(std::string& prefix, std::string_view text, int column) {
  WriteEndingAt(prefix, text, column + static_cast<int>(text.size()) - 1);
}

}  // namespace

void Link::UpdateStr(std::string& prefix) {
  const Stream& row = Row(CurrentStream);
  const std::string n = std::to_string(CurrentStream);
  const std::string& call = row.Callsign;
  if (!call.empty()) {
    prefix.assign(call.size() > 12 ? call.size() + 7 : 19, ' ');
    WriteEndingAt(prefix, n, 18);
    WriteFrom(prefix, "<-", 14);
    if (call.size() > 12) {
      WriteFrom(prefix, std::string_view(call).substr(0, 12), 1);
    } else {
      WriteEndingAt(prefix, call, 12);
    }
    return;
  }
  const std::string& address = row.Address;
  if (address.size() <= 12) {
    prefix.assign(19, ' ');
    WriteEndingAt(prefix, n, 18);
    WriteFrom(prefix, "<-", 14);
    WriteEndingAt(prefix, address, 12);
    return;
  }
  const int length = static_cast<int>(address.size()) + 7;
  prefix.assign(static_cast<std::size_t>(length), ' ');
  WriteFrom(prefix, address, 1);
  WriteFrom(prefix, "<-", static_cast<int>(address.size()) + 2);
  WriteEndingAt(prefix, n, length - 1);
}

void Link::SendAdd(std::string_view text, bool) {
  int step = 0;
  core::TrapVoid(
      node_.core.errors, "SendAdd ",
      [&] {
        step = 1;
        UpdateStr(MonitorPrefix);
        step = 2;
        std::string line = MonitorPrefix;
        line.append(text);
        if (!line.ends_with("\r\n")) line.append("\r\n");
        node_.ui.DisplayText(line);
        step = 3;
        QueueRecord(text);
      },
      // The text may carry what a remote station typed: it is not logged.
      [&](const std::exception& e) {
        return core::Describe(e) + " " + std::to_string(text.size()) + " bytes " +
               std::to_string(step);
      });
}

void Link::AppendQueuedRecord(std::string& out, std::string_view text) {
  const Stream& row = Row(CurrentStream);
  const int state = row.StreamState;
  const bool notLoggedIn = state == 3 || IsFeedState(state);
  out.append(notLoggedIn ? "3" : "0")
      .append(1, kFieldSep)
      .append(std::to_string(CurrentStream))
      .append(1, kFieldSep)
      .append(text)
      .append(1, kFieldSep)
      .append(std::to_string(row.ConnId));
}

void Link::QueueRecord(std::string_view text) {
  std::string record;
  AppendQueuedRecord(record, text);
  SendQueue.push_back(std::move(record));
  ++QueuedRecords[CurrentStream];
  // A node link's set-up is known to have reached its peer by what leaves after it.
  node_.nodes.LinksKept.Queued(CurrentStream, text);
  node_.scheduler.Timer1[5].Restart();
}

void Link::QueueBehind(std::string_view text) {
  // The stream's last entry is near the end: only set-up texts are queued one by one.
  for (std::size_t e = SendQueue.size() - 1; e >= 1; --e) {
    if (QueuedStream(SendQueue[e]) != CurrentStream) continue;
    AppendQueuedRecord(SendQueue[e].append(1, kRecordEnd), text);
    return;
  }
  QueueRecord(text);
}

int Link::QueuedStream(std::string_view record) {
  const std::size_t from = record.find(kFieldSep);
  if (from == std::string_view::npos) return 0;
  const std::size_t to = record.find(kFieldSep, from + 1);
  const std::string_view field = record.substr(from + 1, to == std::string_view::npos ? to : to - from - 1);
  int stream = 0;
  std::from_chars(field.data(), field.data() + field.size(), stream);
  return stream;
}

void Link::QueuedRecordLeft(int stream) {
  const auto it = QueuedRecords.find(stream);
  if (it != QueuedRecords.end() && --it->second <= 0) QueuedRecords.erase(it);
}

void Link::DropQueuedPrompts(int stream) {
  std::string head("3");
  head.append(1, kFieldSep).append(std::to_string(stream)).append(1, kFieldSep);
  std::erase_if(SendQueue, [&](const std::string& record) {
    if (!record.starts_with(head)) return false;
    const std::string_view rest = std::string_view(record).substr(head.size());
    const std::string_view text = rest.substr(0, rest.rfind(kFieldSep));
    if (text != kCallPrompt && text != kLoginPrompt) return false;
    QueuedRecordLeft(stream);
    return true;
  });
}

}  // namespace qz::link

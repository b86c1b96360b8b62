// The PC92 records this node originates, and the time stamp that PC92 and PC93 lines carry:
// seconds of the UTC day, strictly rising from one sentence to the next (s, s.01, s.02 …
// within one second) and never 86400 or more, so the stamps of the day's last second roll
// into the new day instead of out of it.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/node.h"
#include "core/reporter.h"
#include "nodes/nodes.h"
#include "nodes/pc92_relay.h"

namespace qz::nodes {

namespace {

constexpr std::int64_t kDay = 86400 * 100;         // hundredths of a second
constexpr std::int64_t kDayTurned = 80000 * 100;  // a jump this large is the day turning

}  // namespace

std::string StampText(std::int64_t hundredths) {
  std::string text = std::to_string(hundredths / 100);
  const int fraction = static_cast<int>(hundredths % 100);
  if (fraction == 0) return text;
  text.push_back('.');
  text.push_back(static_cast<char>('0' + fraction / 10));
  if (fraction % 10 != 0) text.push_back(static_cast<char>('0' + fraction % 10));
  return text;
}

std::string Nodes::TxTSM() {
  return core::Trap(
      node_.core.errors, "TxTsm", std::string(),
      [&] {
        const std::int64_t now = static_cast<std::int64_t>(node_.utc.Tsm()) * 100;
        // The first stamp after a start is the clock, at any hour: a clock far ahead of
        // "no stamp yet" is not a day that the stamps have already turned.
        std::int64_t last = LastTxTsm ? std::llround(*LastTxTsm * 100) : now - 1;
        if (last >= kDay) last = now;
        std::int64_t ahead = now - last;
        if (ahead < -kDayTurned) {
          ahead += kDay;  // the clock has passed midnight
        } else if (ahead > kDayTurned) {
          ahead -= kDay;  // the stamps have passed midnight before the clock
        }
        const std::int64_t stamp = ahead > 0 ? now : (last + 1) % kDay;
        LastTxTsm = static_cast<double>(stamp) / 100;
        return StampText(stamp);
      },
      [&](const std::exception& e) { return std::to_string(node_.utc.Tsm()) + " " + core::Describe(e); });
}

std::string Nodes::makePC92(std::string_view type, std::string_view entry, std::string_view extra) {
  std::string line = "PC92^";
  line.append(node_.settings.ClusterCall).append("^").append(TxTSM()).append("^");
  line.append(type).append("^");
  if (type == "K") line.append("5").append(entry);
  // "H99", as the peers start theirs: the time tables of nodes of this kind take in only
  // counts of 90 and more, so a record starting lower would never be taken in.
  line.append("^").append(extra).append("^H99^\r\n");
  return line;
}

std::string Nodes::OwnKRecord() {
  const std::string& own = node_.settings.ClusterCall;
  return makePC92("K", own + ":" + app::VersionNumber,
                  std::to_string(LocalNodeCount) + "^" + std::to_string(LocalUserCount));
}

void Nodes::QueueOwnKRecord(const link::Stream& row) {
  if (!OldStylePeer(row)) node_.link.SendAdd(OwnKRecord());
}

void Nodes::StampAsTheyLeave(std::string& queued) {
  const std::string head = "PC92^" + node_.settings.ClusterCall + "^";
  for (std::size_t at = queued.find(head); at != std::string::npos; at = queued.find(head, at + 1)) {
    // Only at the start of a text or of a line in it.
    if (at > 0 && queued[at - 1] != link::kFieldSep && queued[at - 1] != '\n') continue;
    const std::size_t from = at + head.size();
    const std::size_t to = queued.find('^', from);
    if (to == std::string::npos) return;
    queued.replace(from, to - from, TxTSM());
    // The own K record counts the links and users as they stand when it leaves: one queued
    // after a restart, as the front end reports its connections one by one, would count
    // only those reported before it.
    const std::size_t type = queued.find('^', from);
    if (queued.compare(type, 3, "^K^") != 0) continue;
    const std::size_t counts = queued.find('^', type + 3);
    const std::size_t users = counts == std::string::npos ? counts : queued.find('^', counts + 1);
    const std::size_t end = users == std::string::npos ? users : queued.find('^', users + 1);
    if (end == std::string::npos) continue;
    CountLocalConnections();
    queued.replace(counts + 1, end - counts - 1, std::to_string(LocalNodeCount) + "^" + std::to_string(LocalUserCount));
  }
}

}  // namespace qz::nodes

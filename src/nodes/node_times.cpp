// The node time table NodeTsmList: per originating node its newest PC92 K or PC93 stamp
// as received (the second of the UTC day and the count within it, read by ReadPc9xStamp)
// and, from its K records, its user count and kind. A sentence is new only when its stamp
// is newer than the stored one, so one that arrives over two links or comes back round a
// loop is taken in once. A stamp far older than the stored one is the next UTC day's. The
// table lives across restarts in data/pc9x/NodeTsmList.txt.
//
// The A, C and D records of other nodes are tested by the same rules against stamps of
// their own, in PC9xDupe ("<node> <stamp> <UTC seconds when taken> <digests>"): a node
// stamps its A record a hundredth before its K, and a K must be a minute newer than the
// stamp it is compared with. The digests, joined by ",", are of the bodies taken at that
// stamp: a different record of the same stamp is no copy.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/sorted_list.h"
#include "core/sorting.h"
#include "core/text.h"
#include "nodes/nodes.h"
#include "nodes/pc92_relay.h"
#include "nodes/pc9x_stamp.h"
#include "platform/clock.h"

namespace qz::nodes {

namespace {

constexpr double kDaySeconds = 86400;
constexpr int kLateCopySeconds = 900;   // an older stamp within this is a late copy
constexpr int kKRecordGapSeconds = 60;  // a node's K records come at least this far apart
constexpr double kSilentSeconds = 11300;
constexpr int kTimeOutInterval = 60000;
constexpr const char* kCaption = " NodeTsmList";
constexpr const char* kStampsCaption = " PC9xDupe";

// At most this many different records of one node are taken at one stamp: its own and
// those that nodes linked to it made for it in that second.
constexpr std::size_t kBodiesPerStamp = 8;

std::string_view FirstWordOf(std::string_view entry) { return entry.substr(0, entry.find(' ')); }

// A short fingerprint of a record's body (FNV-1a, 64 bits, in hex): PC9xDupe keeps the
// bodies taken at a node's last stamp by it.
std::string BodyDigest(std::string_view body) {
  std::uint64_t h = 14695981039346656037ULL;
  for (const char c : body) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  char text[16];  // 64 bits are 16 hex digits at most
  return std::string(text, std::to_chars(text, text + sizeof text, h, 16).ptr);
}

core::StringArray Words(std::string_view entry) {
  core::StringArray w;
  core::SplitToArray(entry, w, " ");
  return w;
}

// What the time-out pass writes for a node's stamp once the node has been silent too long.
constexpr std::string_view kSilentMark = "-1";

// A stamp no more than kLateCopySeconds before the one held: a copy taken in already.
bool LateCopy(Pc9xStamp stamp, Pc9xStamp held) { return stamp <= held && held <= stamp.Plus(kLateCopySeconds); }

// "S" for a node whose K entry ("5<call>:<version>") carries a further ":" field, else "C".
std::string_view Kind(std::string_view entry) {
  return std::count(entry.begin(), entry.end(), ':') >= 2 ? "S" : "C";
}

std::string Join(const core::StringArray& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out.append(words[i]);
  }
  return out;
}

}  // namespace

bool Nodes::ProcessPC9xTimes(std::string_view line) {
  bool result = false;
  core::IgnoreFaults([&] {
    if (line.find("PC61") != std::string_view::npos || line.find("PC11") != std::string_view::npos) return;
    core::SplitToArray(line, RxSplit, "^");
    const core::StringArray& f = RxSplit;
    if (f.size() < 4) return;
    const std::string& nodeCall = f[1];
    const bool k = f[3] == "K";
    if (nodeCall.empty() || nodeCall == node_.settings.ClusterCall) return;
    if (!nearProven_ && !HopFieldTaken(Network, nodeCall, f[f.size() - 2])) return;
    const std::optional<Pc9xStamp> t = ReadPc9xStamp(f[2]);
    if (!t) return;
    if (k && f.size() < 7) return;

    core::StringArray& table = NodeTsmList;
    if (table.empty()) table.emplace_back(kCaption);
    // The search is skipped for a run of sentences from one node while its record stands
    // where it was.
    std::size_t at = 0;
    bool found = false;
    if (nodeCall == lastTsmNode_ && lastTsmIndex_ > 0 && lastTsmIndex_ < table.size() &&
        FirstWordOf(table[lastTsmIndex_]) == nodeCall) {
      at = lastTsmIndex_;
      found = true;
    } else {
      const auto pos = std::lower_bound(table.begin() + 1, table.end(), nodeCall,
                                        [](const std::string& e, const std::string& key) { return FirstWordOf(e) < key; });
      at = static_cast<std::size_t>(pos - table.begin());
      found = pos != table.end() && FirstWordOf(*pos) == nodeCall;
    }

    // A PC93's body: what it says, without the hop count that each road lowers.
    std::string digest;
    if (!k) {
      const std::size_t hop = Pc93HopIndex(f);
      if (hop < 4) return;
      const core::StringArray body(f.begin() + 3, f.begin() + static_cast<std::ptrdiff_t>(hop));
      digest = BodyDigest(core::FastJoin(body, "^", -1));
    }
    const auto remember = [&](std::optional<Pc9xStamp> held) {
      Pc93Memory& memory = Pc93MemoryOf(nodeCall, held);
      memory.seen.push_back({*t, digest, node_.loop.clock().SteadyMs()});
      ++pc93SeenCount_;
    };
    // Whether the memory says the PC93 was taken in: true, false, or nothing when it cannot
    // speak for the stamp.
    const auto seenBefore = [&](std::optional<Pc9xStamp> held) -> std::optional<bool> {
      if (pc93Seen_.find(nodeCall) == pc93Seen_.end()) return std::nullopt;
      const Pc93Memory& memory = Pc93MemoryOf(nodeCall, held);
      if (memory.floor && *t <= *memory.floor) return std::nullopt;
      return std::any_of(memory.seen.begin(), memory.seen.end(),
                         [&](const Pc93Seen& e) { return e.stamp == *t && e.digest == digest; });
    };

    if (!found) {
      std::string call = nodeCall;
      if (!node_.link.ValidCall(call, false)) return;
      if (!k) remember(std::nullopt);
      std::string record = nodeCall + " " + f[2];
      if (k) record.append(" ").append(f[6]).append(" ").append(Kind(f[4]));
      table.insert(table.begin() + static_cast<std::ptrdiff_t>(at), std::move(record));
      lastTsmNode_ = nodeCall;
      lastTsmIndex_ = at;
      ConnCountsChanged = true;
      if (k) ShowNodeUserTotals();
      result = true;
      return;
    }
    lastTsmNode_ = nodeCall;
    lastTsmIndex_ = at;

    core::StringArray words = Words(table[at]);
    if (words.size() < 2) return;
    // A node marked silent takes any stamp.
    const bool silent = words[1] == kSilentMark;
    const std::optional<Pc9xStamp> stored = silent ? std::nullopt : ReadPc9xStamp(words[1]);
    if (!silent && !stored) return;
    if (!k) {
      const std::optional<bool> seen = seenBefore(stored);
      if (seen == true) return;
      if (stored && LateCopy(*t, *stored)) {
        if (seen != false) return;
        // New, though the origin's last stamp is newer: taken in, the stamp kept.
        remember(stored);
        result = true;
        return;
      }
      remember(stored);
    } else if (stored && LateCopy(*t, *stored)) {
      return;
    }
    if (k) {
      // Only a K record repeating the last one taken in is refused here; a node's next K
      // record passes, also in a network where no other node sends any.
      if (nodeCall == LastKNode && f[2] == LastKStamp) return;
      if (f[2].find('.') != std::string::npos) {
        if (t->Count() != 1) return;
      } else {
        LastKNode = nodeCall;
        LastKStamp = f[2];
      }
      if (stored && *t < stored->Plus(kKRecordGapSeconds)) return;
      table[at] = nodeCall + " " + f[2] + " " + f[6] + " " + std::string(Kind(f[4]));
      ConnCountsChanged = true;
      ShowNodeUserTotals();
      result = true;
      return;
    }
    if (words.size() == 3) {
      result = true;
      return;
    }
    words[1] = f[2];
    table[at] = Join(words);
    result = true;
  });
  if (result) NodeTimesChanged();
  return result;
}

Nodes::Pc93Memory& Nodes::Pc93MemoryOf(const std::string& origin, std::optional<Pc9xStamp> held) {
  const std::int64_t now = node_.loop.clock().SteadyMs();
  const auto forget = [&](Pc93Memory& memory, const std::function<bool(const Pc93Seen&)>& gone) {
    while (!memory.seen.empty() && gone(memory.seen.front())) {
      // What is forgotten is judged by its stamp again.
      const Pc9xStamp stamp = memory.seen.front().stamp;
      if (!memory.floor || *memory.floor < stamp) memory.floor = stamp;
      memory.seen.pop_front();
      --pc93SeenCount_;
    }
  };
  if (pc93SeenCount_ >= kPc93SeenMost) {
    // Too many for the quarter hour: each origin keeps its newer half.
    for (auto& [call, memory] : pc93Seen_) {
      const std::size_t keep = memory.seen.size() / 2;
      forget(memory, [&](const Pc93Seen&) { return memory.seen.size() > keep; });
    }
  }
  auto [at, made] = pc93Seen_.try_emplace(origin);
  // Everything of the origin up to the stamp held when the memory began is another's to judge.
  if (made) at->second.floor = held;
  forget(at->second, [&](const Pc93Seen& e) { return now - e.takenMs > kPc93SeenKeepMs; });
  return at->second;
}

void Nodes::ShowNodeUserTotals() {
  core::IgnoreFaults([&] {
    int sNodes = 0, cNodes = 0, sUsers = 0, cUsers = 0;
    for (std::size_t i = 1; i < NodeTsmList.size(); ++i) {
      const core::StringArray w = Words(NodeTsmList[i]);
      if (w.size() < 4) continue;
      if (core::Val(w[1]) <= -1) continue;
      const int users = static_cast<int>(core::Val(w[2]));
      if (w[3] == "S") {
        ++sNodes;
        sUsers += users;
      } else if (w[3] == "C") {
        ++cNodes;
        cUsers += users;
      }
    }
    NetworkUserCount = sUsers + cUsers;
    NetworkNodeCount = sNodes + cNodes;
    ConnCountsChanged = true;
    ShowNodeUserTotalsLine();
    // Written whether or not the PC9x page is shown.
    ui::MainWindow& ui = node_.ui;
    ui.Rtb.at(4).SetText(core::FastJoin(NodeTsmList, "\r\n", -1));
    ui.frmPc9x.Touch();
    ui.ShowUsersTabCaption();
  });
}

void Nodes::ShowNodeUserTotalsLine() {
  // The totals count this node with the network, as the grid above the line, the Users
  // tab and the welcome do, from the same tables.
  CountNetwork();
  NodeUserTotalsText = "Users Local  " + std::to_string(LocalUserCount) + "  Total  " +
                       std::to_string(TotalUserCount()) + "  Nodes " + std::to_string(TotalNodeCount());
  // The line has a label of its own: in the grid's first cell the next refresh of the grid
  // would overwrite it within seconds.
  ui::Pc9xPage& page = node_.ui.frmPc9x;
  if (ui::Control* label = page.Find("lblPc9xTotals"); label != nullptr && label->Caption != NodeUserTotalsText) {
    label->Caption = NodeUserTotalsText;
    page.Touch();
  }
}

void Nodes::NodeTimeOut() {
  std::size_t fields = 0;
  core::TrapVoid(
      node_.core.errors, "NodeTimeOut",
      [&] {
        const double now = node_.utc.Tsm();
        bool marked = false;
        for (std::size_t i = 1; i < NodeTsmList.size(); ++i) {
          core::StringArray w = Words(NodeTsmList[i]);
          fields = w.size() - 1;
          if (w.size() < 2 || w[1] == kSilentMark) continue;
          const std::optional<Pc9xStamp> stamp = ReadPc9xStamp(w[1]);
          const double s = stamp ? static_cast<double>(stamp->Seconds()) : 0;
          // A stamp far ahead of the clock is from the day before.
          const double ref = s > now + kLateCopySeconds ? now + kDaySeconds + 100 : now;
          if (!stamp || s < ref - kSilentSeconds) {
            w[1] = kSilentMark;
            NodeTsmList[i] = Join(w);
            marked = true;
          }
        }
        if (marked) NodeTimesChanged();
        platform::Timer& timer = node_.scheduler.Timer1[12];
        if (!marked && timer.Interval() != kTimeOutInterval) {
          timer.Interval(kTimeOutInterval);
          timer.Restart();
        }
        ShowNodeUserTotals();
      },
      [&](const std::exception& e) { return std::to_string(fields) + " " + core::Describe(e); });
}

bool Nodes::HeardPc9x(std::string_view call) const {
  if (call.empty() || NodeTsmList.size() < 2) return false;
  const auto at = std::lower_bound(NodeTsmList.begin() + 1, NodeTsmList.end(), call,
                                   [](const std::string& e, std::string_view key) { return FirstWordOf(e) < key; });
  if (at == NodeTsmList.end() || FirstWordOf(*at) != call) return false;
  const std::vector<std::string_view> w = core::SplitViews(*at, ' ');
  return w.size() >= 2 && ReadPc9xStamp(w[1]).has_value();
}

bool Nodes::SpiderOrigin(std::string_view call) const {
  if (call.empty() || NodeTsmList.size() < 2) return false;
  const auto at = std::lower_bound(NodeTsmList.begin() + 1, NodeTsmList.end(), call,
                                   [](const std::string& e, std::string_view key) { return FirstWordOf(e) < key; });
  if (at == NodeTsmList.end() || FirstWordOf(*at) != call) return false;
  const std::vector<std::string_view> w = core::SplitViews(*at, ' ');
  return w.size() >= 4 && w[3] == "S";
}

void Nodes::LoadNodeTsmList() {
  core::IgnoreFaults([&] {
    const std::filesystem::path file = node_.home / "data/pc9x/NodeTsmList.txt";
    const std::string text = node_.core.files.LoadFile(file);
    core::StringArray lines;
    core::SplitUpData(text, lines);
    // A file written longer ago than a node may stay silent holds no node that is still
    // heard: its stamps, of another day or hour, would only refuse the nodes' new ones as
    // late copies.
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(file, ec);
    if (!ec && node_.clock.Now() - std::chrono::file_clock::to_sys(written) >
                   std::chrono::seconds(static_cast<std::int64_t>(kSilentSeconds))) {
      lines.resize(std::min<std::size_t>(lines.size(), 1));
    }
    core::StringArray kept{kCaption};
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const core::StringArray w = Words(lines[i]);
      if (w.size() < 2 || !ReadPc9xStamp(w[1])) continue;
      kept.push_back(lines[i]);
    }
    int count = static_cast<int>(kept.size()) - 1;
    if (core::NeedsSort(kept, count)) core::QuickSortStrings(kept, true, -1);
    kept[0] = kCaption;
    NodeTsmList = std::move(kept);
    lastTsmNode_.clear();
    lastTsmIndex_ = 0;
  });
  // The totals count the table as it now stands, not as it stood before a restart: the
  // nodes it holds may not send their next K record for an hour.
  ShowNodeUserTotals();
}

namespace {

// A record of a node forgotten here, come over a link that came up after it was forgotten,
// or once the map reaches the node again: what that link knows of the node now, however old
// its stamp, not a copy that took a longer road. (A neighbour that took it from a new link of
// its own passes it on here over a link that was up all along.)
bool Retold(Node& node, std::string_view nodeCall) {
  const auto forgotten = node.nodes.ForgottenNodes.find(nodeCall);
  if (forgotten == node.nodes.ForgottenNodes.end()) return false;
  const int conn = node.link.Row(node.link.CurrentStream).ConnId;
  const std::vector<int>& told = forgotten->second.told;
  return std::find(told.begin(), told.end(), conn) == told.end() || HopFieldTaken(node.nodes.Network, nodeCall, "H1");
}

}  // namespace

bool Pc92RecordIsNew(Node& node, std::string_view line) {
  bool result = false;
  core::IgnoreFaults([&] {
    const std::vector<std::string_view> f = core::SplitViews(line, '^');
    if (f.size() < 8 || !f.back().empty()) return;
    if (f[3] != "A" && f[3] != "C" && f[3] != "D") return;
    const std::string_view nodeCall = f[1];
    if (nodeCall.empty() || nodeCall == node.settings.ClusterCall) return;
    if (!node.nodes.nearProven_ && !HopFieldTaken(node.nodes.Network, nodeCall, f[f.size() - 2])) return;
    const std::optional<Pc9xStamp> t = ReadPc9xStamp(f[2]);
    if (!t) return;
    const std::string_view body = Pc92RecordBody(line);

    Nodes& nodes = node.nodes;
    core::StringArray& table = nodes.PC9xDupe;
    if (table.empty()) table.emplace_back(kStampsCaption);
    const auto pos = std::lower_bound(table.begin() + 1, table.end(), nodeCall,
                                      [](const std::string& e, std::string_view key) { return FirstWordOf(e) < key; });
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(node.clock.Now().time_since_epoch()).count();
    const std::string digest = BodyDigest(body);
    std::string record = std::string(nodeCall) + " " + std::string(f[2]) + " " + std::to_string(now) + " " + digest;
    if (pos == table.end() || FirstWordOf(*pos) != nodeCall) {
      std::string call(nodeCall);
      if (!node.link.ValidCall(call, false)) return;
      table.insert(pos, std::move(record));
    } else {
      // The K records' rule: the same stamp, or one a little older, is a copy taken in
      // already; one far older is the next UTC day's. A node silent as long as the
      // time-out allows starts afresh, whatever the hour of its stamps. A node may give
      // several records one stamp (a long list goes in more than one): at the stamp taken
      // last, only a body taken already is a copy.
      const core::StringArray w = Words(*pos);
      const bool silent = w.size() < 3 || now - static_cast<std::int64_t>(core::Val(w[2])) > kSilentSeconds;
      const std::optional<Pc9xStamp> stored = w.size() < 2 ? std::nullopt : ReadPc9xStamp(w[1]);
      if (!silent && stored && LateCopy(*t, *stored)) {
        if (Retold(node, nodeCall)) {
          // Taken, but the newest stamp seen stays the mark for the copies still on their way.
          record = std::string(nodeCall) + " " + w[1] + " " + std::to_string(now) + " " + digest;
        } else {
          if (*t != *stored || w.size() < 4) return;
          const std::vector<std::string_view> taken = core::SplitViews(w[3], ',');
          if (std::find(taken.begin(), taken.end(), digest) != taken.end() || taken.size() >= kBodiesPerStamp) return;
          record += "," + w[3];
        }
      } else {
        if (const auto forgotten = nodes.ForgottenNodes.find(nodeCall); forgotten != nodes.ForgottenNodes.end()) {
          nodes.ForgottenNodes.erase(forgotten);
        }
      }
      *pos = std::move(record);
    }
    nodes.PC9xDupeChanged = true;
    result = true;
  });
  return result;
}

}  // namespace qz::nodes

#include "nodes/node_records.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "core/text.h"
#include "nodes/pc9x_stamp.h"

namespace qz::nodes {

std::string_view Pc92EntryCall(std::string_view entry) {
  if (entry.size() < 2) return {};
  const std::size_t colon = entry.find(':');
  return entry.substr(1, colon == std::string_view::npos ? std::string_view::npos : colon - 1);
}

bool IsPc92NodeEntry(std::string_view entry) {
  return entry.size() > 1 && entry[0] >= '0' && entry[0] <= '7' && ((entry[0] - '0') & 4) != 0;
}

namespace {

std::optional<Pc9xStamp> StampOf(std::string_view line) {
  const std::vector<std::string_view> f = core::SplitViews(line, '^');
  return f.size() > 2 ? ReadPc9xStamp(f[2]) : std::nullopt;
}

// Whether the stamp was made after the other: a stamp half a day or more below the other is
// of the day after, as the records kept of a node span hours, not a day.
bool MadeAfter(std::optional<Pc9xStamp> stamp, Pc9xStamp other) {
  if (!stamp) return false;
  const std::int64_t apart = stamp->Seconds() - other.Seconds();
  if (apart <= -Pc9xStamp::kDaySeconds / 2) return true;
  if (apart >= Pc9xStamp::kDaySeconds / 2) return false;
  return *stamp > other;
}

}  // namespace

NodeRecords::Key NodeRecords::KeyOf(std::string_view parent, std::string_view call) {
  const std::hash<std::string_view> hash;
  const Key a = hash(parent);
  const Key key = a ^ (hash(call) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  return key == 0 ? 1 : key;
}

std::size_t NodeRecords::EntryTable::IndexOf(Key key) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = Home(key);
  while (slots_[i].key != 0 && slots_[i].key != key) i = (i + 1) & mask;
  return i;
}

NodeRecords::Entry* NodeRecords::EntryTable::Find(Key key) {
  if (used_ == 0) return nullptr;
  Slot& slot = slots_[IndexOf(key)];
  return slot.key == key ? &slot.entry : nullptr;
}

NodeRecords::Entry& NodeRecords::EntryTable::At(Key key) {
  // At most seven slots in eight taken: the probes stay short.
  if ((used_ + 1) * 8 > slots_.size() * 7) Resize(std::max<std::size_t>(16, slots_.size() * 2));
  Slot& slot = slots_[IndexOf(key)];
  if (slot.key != key) {
    slot = Slot{key, Entry{}};
    ++used_;
  }
  return slot.entry;
}

void NodeRecords::EntryTable::Erase(Key key) {
  if (used_ == 0) return;
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = IndexOf(key);
  if (slots_[hole].key != key) return;
  // The slots after it that would not be found past a free one move back into the hole.
  for (std::size_t j = (hole + 1) & mask; slots_[j].key != 0; j = (j + 1) & mask) {
    const std::size_t home = Home(slots_[j].key);
    const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (stays) continue;
    slots_[hole] = slots_[j];
    hole = j;
  }
  slots_[hole] = Slot{};
  --used_;
  // A table that emptied gives its room back.
  if (slots_.size() > 16 && used_ * 8 < slots_.size()) Resize(slots_.size() / 2);
}

void NodeRecords::EntryTable::Resize(std::size_t slots) {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots));
  shift_ = 64 - std::countr_zero(slots);
  for (const Slot& slot : old) {
    if (slot.key != 0) slots_[IndexOf(slot.key)] = slot;
  }
}

bool NodeRecords::Take(std::string_view line) {
  // PC92^<node>^<stamp>^<type>^<parent entry>^<entries>...^H<hops>^
  std::string_view text = line;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  std::vector<std::string_view> f = core::SplitViews(text, '^');
  if (f.size() < 7 || f[1].empty() || (f[3] != "A" && f[3] != "C" && f[3] != "D")) return false;
  auto at = byNode_.find(f[1]);
  if (at == byNode_.end()) at = byNode_.emplace(std::string(f[1]), Lines{}).first;
  Lines& node = at->second;
  const std::string joined = Joined(node, f);
  if (!joined.empty()) {
    text = joined;
    f = core::SplitViews(text, '^');
  }

  const std::string_view parent = IsPc92NodeEntry(f[4]) ? Pc92EntryCall(f[4]) : f[1];
  // Whether the record takes back something a record kept here said.
  bool unsaid = false;
  std::string kept;
  kept.reserve(text.size() + 2);
  kept.append(text).append("\r\n");
  Kept record{std::move(kept), f[3][0], std::string(parent), parent == f[1], {}, 0};
  for (std::size_t i = 5; i + 2 < f.size(); ++i) {
    const std::string_view call = Pc92EntryCall(f[i]);
    if (!call.empty()) record.keys.push_back(KeyOf(parent, call));
  }
  if (parent != f[1]) record.keys.push_back(KeyOf(f[1], parent));

  if (record.type == 'C') {
    // The node's whole word on the parent: what it said of it before is said again or gone.
    // A record it made after this one, come first by a quicker road, said it later.
    const std::optional<Pc9xStamp> stamp = ReadPc9xStamp(f[2]);
    std::vector<std::uint64_t> replaced;
    for (const auto& [id, kept] : node.kept) {
      if (stamp && MadeAfter(StampOf(kept.line), *stamp)) continue;
      if (kept.keys.empty() || (kept.parent == parent && kept.ofItsOrigin)) replaced.push_back(id);
    }
    for (const std::uint64_t id : replaced) Drop(node, id);
    unsaid = !replaced.empty();
  }

  std::sort(record.keys.begin(), record.keys.end());
  record.keys.erase(std::unique(record.keys.begin(), record.keys.end()), record.keys.end());
  const std::uint64_t id = node.next++;
  if (record.type == 'A' && record.ofItsOrigin) node.joinable = id;
  Kept& taken = node.kept.emplace(id, std::move(record)).first->second;
  const bool withdraws = taken.type == 'D';
  // The records no longer needed go once the new one stands, as one going may release
  // another, the new one among them.
  std::vector<std::uint64_t> spent;
  bool named = false;
  for (const Key key : taken.keys) {
    Entry& entry = node.entries.At(key);
    if (entry.lastWord != kNone) {
      // The older word on the entry no longer keeps its record; a D word counted only while
      // a record it withdraws from was kept.
      Kept& older = node.kept.at(entry.lastWord);
      if ((older.type != 'D' || entry.Named()) && --older.needed == 0) spent.push_back(entry.lastWord);
    }
    entry.lastWord = id;
    if (!withdraws) {
      if (entry.Named()) {
        node.moreNamers[key].push_back(id);
      } else {
        entry.namer = id;
        named = true;
      }
      ++taken.needed;
    } else if (entry.Named()) {
      ++taken.needed;
      unsaid = true;
    }
  }
  if (taken.needed == 0) spent.push_back(id);
  for (const std::uint64_t gone : spent) Drop(node, gone);
  if (node.kept.empty()) byNode_.erase(at);
  return named || unsaid;
}

namespace {

// Whether the record's entries (f, split at "^") are all of users.
bool NamesUsersOnly(const std::vector<std::string_view>& f) {
  for (std::size_t i = 5; i + 2 < f.size(); ++i) {
    if (IsPc92NodeEntry(f[i])) return false;
  }
  return true;
}

}  // namespace

std::string NodeRecords::Joined(const Lines& node, const std::vector<std::string_view>& f) {
  // An A record of users of the node's own, made after the one it joins.
  if (f[3] != "A" || f.size() < 8 || (IsPc92NodeEntry(f[4]) && Pc92EntryCall(f[4]) != f[1]) || !NamesUsersOnly(f)) {
    return {};
  }
  const auto last = node.kept.find(node.joinable);
  if (last == node.kept.end()) return {};
  const Kept& before = last->second;
  // Still the last word on every entry it names: all it says is true now.
  if (before.needed != static_cast<int>(before.keys.size())) return {};
  std::string_view was = before.line;
  while (!was.empty() && (was.back() == '\r' || was.back() == '\n')) was.remove_suffix(1);
  const std::vector<std::string_view> b = core::SplitViews(was, '^');
  if (b.size() < 8 || b[4] != f[4] || !NamesUsersOnly(b)) return {};
  const std::optional<Pc9xStamp> stamp = ReadPc9xStamp(f[2]);
  const std::optional<Pc9xStamp> stampBefore = ReadPc9xStamp(b[2]);
  if (!stamp || !stampBefore || !MadeAfter(stamp, *stampBefore)) return {};
  // "<entries>": from the first entry to the hop count.
  const auto entriesOf = [](const std::vector<std::string_view>& g) {
    return std::string_view(g[5].data(), static_cast<std::size_t>(g[g.size() - 2].data() - 1 - g[5].data()));
  };
  const std::string_view first = entriesOf(b), second = entriesOf(f);
  if (first.size() + 1 + second.size() > kPc92EntriesPerLine) return {};
  // Nothing it names twice: a word on an entry would be said again.
  for (std::size_t i = 5; i + 2 < f.size(); ++i) {
    const std::string_view call = Pc92EntryCall(f[i]);
    if (!call.empty() && std::binary_search(before.keys.begin(), before.keys.end(), KeyOf(f[1], call))) return {};
  }
  std::string joined(was.substr(0, static_cast<std::size_t>(b[2].data() - was.data())));
  joined.append(f[2]).append("^A^").append(f[4]).append("^").append(first).append("^").append(second);
  joined.append("^").append(f[f.size() - 2]).append("^");
  return joined;
}

void NodeRecords::Drop(Lines& node, std::uint64_t id) {
  const auto it = node.kept.find(id);
  if (it == node.kept.end()) return;
  const Kept gone = std::move(it->second);
  node.kept.erase(it);
  for (const Key key : gone.keys) {
    Entry* const found = node.entries.Find(key);
    if (found == nullptr) continue;
    Entry& entry = *found;
    if (entry.lastWord == id) entry.lastWord = kNone;
    const bool wasNamed = entry.Named();
    if (gone.type != 'D') {
      const auto more = node.moreNamers.find(key);
      if (entry.namer == id) {
        entry.namer = kNone;
        if (more != node.moreNamers.end()) {
          entry.namer = more->second.back();
          more->second.pop_back();
        }
      } else if (more != node.moreNamers.end()) {
        std::erase(more->second, id);
      }
      if (more != node.moreNamers.end() && more->second.empty()) node.moreNamers.erase(more);
    }
    const std::uint64_t withdrawing = entry.lastWord;
    const bool named = entry.Named();
    if (!named && withdrawing == kNone) node.entries.Erase(key);
    // Nothing kept names the entry any more: a D word on it has nothing left to withdraw.
    if (wasNamed && !named && withdrawing != kNone) {
      Kept& d = node.kept.at(withdrawing);
      if (--d.needed == 0) Drop(node, withdrawing);
    }
  }
}

void NodeRecords::Forget(std::string_view node) {
  if (const auto at = byNode_.find(node); at != byNode_.end()) byNode_.erase(at);
}

std::vector<std::string> NodeRecords::Of(std::string_view node) const {
  std::vector<std::string> lines;
  const std::vector<const std::string*> sorted = Sorted(node);
  lines.reserve(sorted.size());
  for (const std::string* line : sorted) lines.push_back(*line);
  return lines;
}

void NodeRecords::Each(std::string_view node, const std::function<void(const std::string& line)>& visit) const {
  for (const std::string* line : Sorted(node)) visit(*line);
}

std::vector<const std::string*> NodeRecords::Sorted(std::string_view node) const {
  std::vector<const std::string*> lines;
  const auto at = byNode_.find(node);
  if (at == byNode_.end()) return lines;
  // By stamp, not by the order taken: a record may come in after a newer one of its node (a
  // slower road, a file read back), and a far side that keeps the node's last stamp would
  // refuse it behind that one. Kept records span hours, not a day: when they seem to span
  // more than half of one, the stamps after midnight are the later ones.
  std::vector<std::pair<std::int64_t, const std::string*>> byStamp;
  std::int64_t first = Pc9xStamp::kDaySeconds, last = -1;
  for (const auto& [id, kept] : at->second.kept) {
    const std::optional<Pc9xStamp> stamp = StampOf(kept.line);
    const std::int64_t value = stamp ? stamp->value : -1;
    if (stamp) {
      first = std::min(first, stamp->Seconds());
      last = std::max(last, stamp->Seconds());
    }
    byStamp.emplace_back(value, &kept.line);
  }
  if (last - first > Pc9xStamp::kDaySeconds / 2) {
    for (auto& [value, line] : byStamp) {
      if (value >= 0 && value / Pc9xStamp::kCountsPerSecond < Pc9xStamp::kDaySeconds / 2) {
        value += Pc9xStamp::kDaySeconds * Pc9xStamp::kCountsPerSecond;
      }
    }
  }
  std::stable_sort(byStamp.begin(), byStamp.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  lines.reserve(byStamp.size());
  for (const auto& [value, line] : byStamp) lines.push_back(line);
  return lines;
}

}  // namespace qz::nodes

#include "nodes/node_records.h"

#include <algorithm>

#include "core/text.h"

namespace qz::nodes {

std::string_view Pc92EntryCall(std::string_view entry) {
  if (entry.size() < 2) return {};
  const std::size_t colon = entry.find(':');
  return entry.substr(1, colon == std::string_view::npos ? std::string_view::npos : colon - 1);
}

bool IsPc92NodeEntry(std::string_view entry) {
  return entry.size() > 1 && entry[0] >= '0' && entry[0] <= '7' && ((entry[0] - '0') & 4) != 0;
}

void NodeRecords::Take(std::string_view line) {
  // PC92^<node>^<stamp>^<type>^<parent entry>^<entries>...^H<hops>^
  std::string_view text = line;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  const std::vector<std::string_view> f = core::SplitViews(text, '^');
  if (f.size() < 7 || f[1].empty() || (f[3] != "A" && f[3] != "C" && f[3] != "D")) return;
  const std::string_view parent = IsPc92NodeEntry(f[4]) ? Pc92EntryCall(f[4]) : f[1];
  Kept record{std::string(text) + "\r\n", f[3][0], {}, 0};
  for (std::size_t i = 5; i + 2 < f.size(); ++i) {
    const std::string_view call = Pc92EntryCall(f[i]);
    if (!call.empty()) record.keys.push_back(std::string(parent) + " " + std::string(call));
  }
  if (parent != f[1]) record.keys.push_back(std::string(f[1]) + " " + std::string(parent));

  auto at = byNode_.find(f[1]);
  if (at == byNode_.end()) at = byNode_.emplace(std::string(f[1]), Lines{}).first;
  Lines& node = at->second;
  if (record.type == 'C') {
    // The node's whole word on the parent: what it said of it before is said again or gone.
    const std::string prefix = std::string(parent) + " ";
    std::vector<std::uint64_t> replaced;
    for (const auto& [id, kept] : node.kept) {
      if (std::all_of(kept.keys.begin(), kept.keys.end(), [&](const std::string& key) { return key.starts_with(prefix); })) {
        replaced.push_back(id);
      }
    }
    for (const std::uint64_t id : replaced) Drop(node, id);
  }

  std::sort(record.keys.begin(), record.keys.end());
  record.keys.erase(std::unique(record.keys.begin(), record.keys.end()), record.keys.end());
  const std::uint64_t id = node.next++;
  Kept& taken = node.kept.emplace(id, std::move(record)).first->second;
  const bool withdraws = taken.type == 'D';
  // The records no longer needed go once the new one stands, as one going may release
  // another, the new one among them.
  std::vector<std::uint64_t> spent;
  for (const std::string& key : taken.keys) {
    if (const auto last = node.lastWord.find(key); last != node.lastWord.end()) {
      // The older word on the entry no longer keeps its record; a D word counted only while
      // a record it withdraws from was kept.
      Kept& older = node.kept.at(last->second);
      if ((older.type != 'D' || node.namers.contains(key)) && --older.needed == 0) spent.push_back(last->second);
    }
    node.lastWord[key] = id;
    if (!withdraws) {
      node.namers[key].insert(id);
      ++taken.needed;
    } else if (node.namers.contains(key)) {
      ++taken.needed;
    }
  }
  if (taken.needed == 0) spent.push_back(id);
  for (const std::uint64_t gone : spent) Drop(node, gone);
  if (node.kept.empty()) byNode_.erase(at);
}

void NodeRecords::Drop(Lines& node, std::uint64_t id) {
  const auto it = node.kept.find(id);
  if (it == node.kept.end()) return;
  const Kept gone = std::move(it->second);
  node.kept.erase(it);
  for (const std::string& key : gone.keys) {
    const auto last = node.lastWord.find(key);
    if (last != node.lastWord.end() && last->second == id) node.lastWord.erase(last);
    if (gone.type == 'D') continue;
    const auto namers = node.namers.find(key);
    if (namers == node.namers.end()) continue;
    namers->second.erase(id);
    if (!namers->second.empty()) continue;
    node.namers.erase(namers);
    // Nothing kept names the entry any more: a D word on it has nothing left to withdraw.
    if (const auto word = node.lastWord.find(key); word != node.lastWord.end()) {
      const std::uint64_t withdrawing = word->second;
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
  const auto at = byNode_.find(node);
  if (at == byNode_.end()) return lines;
  for (const auto& [id, kept] : at->second.kept) lines.push_back(kept.line);
  return lines;
}

}  // namespace qz::nodes

#include "nodes/node_records.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/text.h"

namespace qz::nodes {

namespace {

// The call of a PC92 entry: a flag digit, the call, and optionally ":" and more.
std::string_view CallOf(std::string_view entry) {
  if (entry.size() < 2) return {};
  const std::size_t colon = entry.find(':');
  return entry.substr(1, colon == std::string_view::npos ? std::string_view::npos : colon - 1);
}

bool IsNodeEntry(std::string_view entry) {
  return entry.size() > 1 && entry[0] >= '0' && entry[0] <= '7' && ((entry[0] - '0') & 4) != 0;
}

}  // namespace

void NodeRecords::Take(std::string_view line) {
  // PC92^<node>^<stamp>^<type>^<parent entry>^<entries>...^H<hops>^
  std::string_view text = line;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  const std::vector<std::string_view> f = core::SplitViews(text, '^');
  if (f.size() < 7 || f[1].empty() || (f[3] != "A" && f[3] != "C" && f[3] != "D")) return;
  const std::string_view parent = IsNodeEntry(f[4]) ? CallOf(f[4]) : f[1];
  Kept record{std::string(text) + "\r\n", f[3][0], {}};
  for (std::size_t i = 5; i + 2 < f.size(); ++i) {
    const std::string_view call = CallOf(f[i]);
    if (!call.empty()) record.keys.push_back(std::string(parent) + " " + std::string(call));
  }
  if (parent != f[1]) record.keys.push_back(std::string(f[1]) + " " + std::string(parent));

  auto at = byNode_.find(f[1]);
  if (at == byNode_.end()) at = byNode_.emplace(std::string(f[1]), Lines{}).first;
  Lines& node = at->second;
  if (record.type == 'C') {
    // The node's whole word on the parent: what it said of it before is said again or gone.
    const std::string prefix = std::string(parent) + " ";
    std::erase_if(node.kept, [&](const Kept& k) {
      return std::all_of(k.keys.begin(), k.keys.end(), [&](const std::string& key) { return key.starts_with(prefix); });
    });
  }
  node.kept.push_back(std::move(record));
  Prune(node);
  if (node.kept.empty()) byNode_.erase(at);
}

void NodeRecords::Prune(Lines& node) {
  // The last word on each entry, from the newest record back.
  std::unordered_map<std::string_view, std::size_t> lastWord;
  for (std::size_t i = node.kept.size(); i-- > 0;) {
    for (const std::string& key : node.kept[i].keys) lastWord.try_emplace(key, i);
  }
  std::vector<bool> keep(node.kept.size(), false);
  std::unordered_set<std::string_view> namedBefore;  // by a record kept, older than the one in hand
  for (std::size_t i = 0; i < node.kept.size(); ++i) {
    const Kept& k = node.kept[i];
    for (const std::string& key : k.keys) {
      if (lastWord.at(key) != i) continue;
      if (k.type != 'D' || namedBefore.contains(key)) keep[i] = true;
    }
    if (keep[i] && k.type != 'D') namedBefore.insert(k.keys.begin(), k.keys.end());
  }
  std::vector<Kept> kept;
  for (std::size_t i = 0; i < node.kept.size(); ++i) {
    if (keep[i]) kept.push_back(std::move(node.kept[i]));
  }
  node.kept = std::move(kept);
  node.lines.clear();
  for (const Kept& k : node.kept) node.lines.push_back(k.line);
}

void NodeRecords::Forget(std::string_view node) {
  if (const auto at = byNode_.find(node); at != byNode_.end()) byNode_.erase(at);
}

const std::vector<std::string>& NodeRecords::Of(std::string_view node) const {
  static const std::vector<std::string> none;
  const auto at = byNode_.find(node);
  return at == byNode_.end() ? none : at->second.lines;
}

}  // namespace qz::nodes

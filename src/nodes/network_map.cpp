#include "nodes/network_map.h"

#include <algorithm>
#include <deque>

namespace qz::nodes {

NetworkMap::Pair NetworkMap::PairOf(std::string_view a, std::string_view b) {
  return a < b ? Pair(a, b) : Pair(b, a);
}

void NetworkMap::Named(std::string_view namer, std::string_view a, std::string_view b, char flag) {
  if (a.empty() || b.empty() || a == b) return;
  const auto pair = named_.try_emplace(PairOf(a, b));
  if (pair.second) unsettled_ = true;
  pair.first->second.emplace(namer);
  const auto [at, added] = flags_.try_emplace(std::string(b), flag);
  if (!added && at->second != flag) {
    at->second = flag;
    unsettled_ = true;
  }
}

void NetworkMap::Cut(std::string_view a, std::string_view b) {
  if (named_.erase(PairOf(a, b)) > 0) unsettled_ = true;
}

void NetworkMap::NamedWhole(std::string_view namer, std::string_view a, const Calls& links) {
  for (auto it = named_.begin(); it != named_.end();) {
    const auto& [x, y] = it->first;
    Calls& namers = it->second;
    if ((x == a || y == a) && !links.contains(x == a ? y : x) && namers.erase(std::string(namer)) > 0 &&
        namers.empty()) {
      it = named_.erase(it);
      unsettled_ = true;
    } else {
      ++it;
    }
  }
}

void NetworkMap::Heard(std::string_view node, std::string_view link) {
  if (node.empty() || link.empty()) return;
  auto it = heard_.find(node);
  if (it == heard_.end()) it = heard_.emplace(std::string(node), Calls{}).first;
  if (it->second.emplace(link).second) unsettled_ = true;
}

void NetworkMap::Unheard(std::string_view node, std::string_view link) {
  const auto it = heard_.find(node);
  if (it == heard_.end() || it->second.erase(std::string(link)) == 0) return;
  if (it->second.empty()) heard_.erase(it);
  unsettled_ = true;
}

bool NetworkMap::HeardOver(std::string_view node, std::string_view link) const {
  const auto it = heard_.find(node);
  return it != heard_.end() && it->second.contains(link);
}

NetworkMap::Neighbours NetworkMap::NamedNeighbours() const {
  Neighbours next;
  for (const auto& [pair, namers] : named_) {
    next[pair.first].push_back(pair.second);
    next[pair.second].push_back(pair.first);
  }
  return next;
}

NetworkMap::Roads NetworkMap::Walk(std::string_view own, const std::vector<std::string>& links) const {
  const Neighbours next = NamedNeighbours();
  const auto flagOf = [&](std::string_view call) {
    const auto it = flags_.find(call);
    return it == flags_.end() ? '5' : it->second;
  };
  Roads roads;
  std::deque<std::string_view> todo;
  const auto reach = [&](std::string_view call, const std::string& link, std::string_view parent) {
    const auto added = roads.emplace(std::string(call), Road{link, std::string(parent), flagOf(call)}).first;
    todo.push_back(added->first);
  };
  // Breadth first over the named links, the links in their order: each node takes the
  // shortest named way, and of ways as short the one over the first link. A node only
  // heard of hangs from the link it was heard over, and the named links go on from it.
  for (const std::string& link : links) {
    if (!link.empty() && link != own && !roads.contains(link)) reach(link, link, own);
  }
  for (bool heardToo = false;; heardToo = true) {
    while (!todo.empty()) {
      const std::string_view call = todo.front();
      todo.pop_front();
      const auto it = next.find(call);
      if (it == next.end()) continue;
      const std::string link = roads.find(call)->second.link;
      for (const std::string_view other : it->second) {
        if (other != own && !roads.contains(other)) reach(other, link, call);
      }
    }
    if (heardToo) break;
    for (const std::string& link : links) {
      for (const auto& [call, over] : heard_) {
        if (call != own && over.contains(link) && !roads.contains(call)) reach(call, link, link);
      }
    }
  }
  return roads;
}

std::map<std::string, NetworkMap::Calls, std::less<>> NetworkMap::ReachedByName(
    std::string_view own, const std::vector<std::string>& links) const {
  const Neighbours next = NamedNeighbours();
  std::map<std::string, Calls, std::less<>> reached;
  for (const std::string& link : links) {
    if (link.empty() || link == own) continue;
    std::set<std::string_view> seen{link};
    std::vector<std::string_view> todo{link};
    while (!todo.empty()) {
      const std::string_view call = todo.back();
      todo.pop_back();
      reached[std::string(call)].insert(link);
      const auto it = next.find(call);
      if (it == next.end()) continue;
      for (const std::string_view other : it->second) {
        if (other != own && seen.insert(other).second) todo.push_back(other);
      }
    }
  }
  return reached;
}

std::vector<std::string> NetworkMap::Settle(std::string_view own, const std::vector<std::string>& links) {
  // A node the named links no longer reach over a link is not known to be behind that link
  // for its records having come over it: they came by the road now cut.
  std::map<std::string, Calls, std::less<>> byName = ReachedByName(own, links);
  for (const auto& [call, before] : reachedByName_) {
    const auto now = byName.find(call);
    for (const std::string& link : before) {
      if (now == byName.end() || !now->second.contains(link)) Unheard(call, link);
    }
  }
  const Calls linked(links.begin(), links.end());
  for (auto it = heard_.begin(); it != heard_.end();) {
    std::erase_if(it->second, [&](const std::string& link) { return !linked.contains(link); });
    it = it->second.empty() ? heard_.erase(it) : std::next(it);
  }

  Roads roads = Walk(own, links);
  // What no road reaches is forgotten, so that it cannot come back with a link to it.
  std::erase_if(named_, [&](const auto& entry) {
    return !roads.contains(entry.first.first) || !roads.contains(entry.first.second);
  });
  std::erase_if(flags_, [&](const auto& entry) { return !roads.contains(entry.first); });
  std::erase_if(heard_, [&](const auto& entry) { return !roads.contains(entry.first); });
  std::erase_if(byName, [&](const auto& entry) { return !roads.contains(entry.first); });
  reachedByName_ = std::move(byName);

  std::vector<std::string> gone;
  for (const auto& [call, road] : roads_) {
    if (!roads.contains(call)) gone.push_back(call);
  }
  roads_ = std::move(roads);
  links_ = links;
  unsettled_ = false;
  return gone;
}

void NetworkMap::Clear() {
  named_.clear();
  flags_.clear();
  heard_.clear();
  reachedByName_.clear();
  links_.clear();
  roads_.clear();
  unsettled_ = false;
}

}  // namespace qz::nodes

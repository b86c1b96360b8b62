#include "nodes/network_map.h"

#include <algorithm>
#include <deque>

namespace qz::nodes {

NetworkMap::Pair NetworkMap::PairOf(std::string_view a, std::string_view b) {
  return a < b ? Pair(a, b) : Pair(b, a);
}

void NetworkMap::Link(const std::string& a, const std::string& b) {
  next_[a].push_back(b);
  next_[b].push_back(a);
}

void NetworkMap::Unlink(const std::string& a, const std::string& b) {
  for (const auto& [from, to] : {std::pair(&a, &b), std::pair(&b, &a)}) {
    const auto it = next_.find(*from);
    if (it == next_.end()) continue;
    std::erase(it->second, *to);
    if (it->second.empty()) next_.erase(it);
  }
}

void NetworkMap::Went(const std::string& a, const std::string& b) {
  Unlink(a, b);
  if (unsettled_) return;
  const auto ra = roads_.find(a);
  const auto rb = roads_.find(b);
  // A link that no road takes moves no road.
  const bool aFromB = ra != roads_.end() && ra->second.parent == b;
  const bool bFromA = rb != roads_.end() && rb->second.parent == a;
  if (!aFromB && !bFromA) return;
  const std::string& end = aFromB ? a : b;
  const bool alone = !next_.contains(end) && !heard_.contains(end) &&
                     std::find(links_.begin(), links_.end(), end) == links_.end();
  if (!alone) {
    unsettled_ = true;
    return;
  }
  gone_.push_back(end);
  touched_.push_back(end);
  ++lostOver_[roads_.find(end)->second.link];
  roads_.erase(end);
  ++version_;
}

void NetworkMap::Spread(std::string_view call, const Road& road) {
  if (unsettled_) return;
  std::deque<std::string_view> todo;
  todo.push_back(roads_.emplace(std::string(call), road).first->first);
  touched_.emplace_back(call);
  std::uint64_t& reached = reachedOver_[road.link];
  ++reached;
  while (!todo.empty()) {
    const std::string_view at = todo.front();
    todo.pop_front();
    const auto it = next_.find(at);
    if (it == next_.end()) continue;
    for (const std::string& other : it->second) {
      if (other == own_ || roads_.contains(other)) continue;
      todo.push_back(roads_.emplace(other, Road{road.link, std::string(at), road.named}).first->first);
      touched_.push_back(other);
      ++reached;
      // What the named links explain needs no heard road beside it.
      if (const auto heard = heard_.find(other); road.named && heard != heard_.end()) heard->second.erase(road.link);
    }
  }
  ++version_;
}

void NetworkMap::Named(std::string_view namer, std::string_view a, std::string_view b) {
  if (a.empty() || b.empty() || a == b) return;
  const auto [pair, added] = named_.try_emplace(PairOf(a, b));
  pair->second.emplace(namer);
  if (!added) return;
  Link(pair->first.first, pair->first.second);
  if (a == own_ || b == own_) return;
  const auto ra = roads_.find(a);
  const auto rb = roads_.find(b);
  if (ra != roads_.end() && rb != roads_.end()) {
    ++joinedOver_[ra->second.link];
    if (rb->second.link != ra->second.link) ++joinedOver_[rb->second.link];
  }
  if (unsettled_) return;
  if (ra != roads_.end() && rb == roads_.end()) {
    Spread(b, Road{ra->second.link, std::string(a), ra->second.named});
  } else if (rb != roads_.end() && ra == roads_.end()) {
    Spread(a, Road{rb->second.link, std::string(b), rb->second.named});
  } else if (ra != roads_.end() && ra->second.named != rb->second.named) {
    // A node only heard of is joined to the named map: which way each node now takes, and
    // which heard roads the names now explain, is the walk's to say.
    unsettled_ = true;
  }
}

void NetworkMap::Cut(std::string_view a, std::string_view b) {
  for (const std::string_view call : {a, b}) {
    const auto heard = heard_.find(call);
    if (heard == heard_.end()) continue;
    // A link of this node stays heard over itself: it is reached whatever its records say.
    const bool self = heard->second.contains(call);
    if (heard->second.size() == (self ? 1U : 0U)) continue;
    heard->second.clear();
    ++cuts_;
    if (self) {
      heard->second.emplace(call);
    } else {
      heard_.erase(heard);
    }
    unsettled_ = true;
  }
  if (const auto pair = named_.find(PairOf(a, b)); pair != named_.end()) {
    const Pair calls = pair->first;
    named_.erase(pair);
    ++cuts_;
    Went(calls.first, calls.second);
  }
}

void NetworkMap::NamedWhole(std::string_view namer, std::string_view a, const Calls& links) {
  const auto it = next_.find(a);
  if (it == next_.end()) return;
  const std::vector<std::string> neighbours = it->second;
  for (const std::string& other : neighbours) {
    if (links.contains(other)) continue;
    const auto pair = named_.find(PairOf(a, other));
    if (pair == named_.end() || pair->second.erase(std::string(namer)) == 0 || !pair->second.empty()) continue;
    const Pair calls = pair->first;
    named_.erase(pair);
    ++cuts_;
    Went(calls.first, calls.second);
  }
}

void NetworkMap::Heard(std::string_view node, std::string_view link) {
  if (node.empty() || link.empty() || node == own_) return;
  const auto road = roads_.find(node);
  // Over the link its named road takes, a record says nothing the names do not.
  if (node != link && road != roads_.end() && road->second.named && road->second.link == link) return;
  auto it = heard_.find(node);
  if (it == heard_.end()) it = heard_.emplace(std::string(node), Calls{}).first;
  if (!it->second.emplace(link).second) return;
  // A link that has told something is a route of its own (RoutingList draws it then).
  if (node == link) {
    touched_.emplace_back(node);
    ++version_;
  }
  if (std::find(links_.begin(), links_.end(), link) == links_.end()) {
    unsettled_ = true;
  } else if (road == roads_.end()) {
    Spread(node, Road{std::string(link), std::string(link), false});
  }
}

void NetworkMap::Unheard(std::string_view node, std::string_view link) {
  const auto it = heard_.find(node);
  if (it == heard_.end()) return;
  if (const auto at = it->second.find(link); at != it->second.end()) {
    it->second.erase(at);
  } else {
    return;
  }
  if (it->second.empty()) heard_.erase(it);
  unsettled_ = true;
}

bool NetworkMap::HeardOver(std::string_view node, std::string_view link) const {
  const auto it = heard_.find(node);
  return it != heard_.end() && it->second.contains(link);
}

NetworkMap::Roads NetworkMap::Walk(const std::vector<std::string>& links) const {
  Roads roads;
  std::deque<std::string_view> todo;
  const auto reach = [&](std::string_view call, const std::string& link, std::string_view parent, bool named) {
    todo.push_back(roads.emplace(std::string(call), Road{link, std::string(parent), named}).first->first);
  };
  // Breadth first over the named links, the links in their order: each node takes the
  // shortest named way, and of ways as short the one over the first link. A node only
  // heard of hangs from the link it was heard over, and the named links go on from it.
  for (const std::string& link : links) {
    if (!link.empty() && link != own_ && !roads.contains(link)) reach(link, link, own_, true);
  }
  for (bool heardToo = false;; heardToo = true) {
    while (!todo.empty()) {
      const std::string_view call = todo.front();
      todo.pop_front();
      const auto it = next_.find(call);
      if (it == next_.end()) continue;
      const Road& road = roads.find(call)->second;
      const std::string link = road.link;
      const bool named = road.named;
      for (const std::string& other : it->second) {
        if (other != own_ && !roads.contains(other)) reach(other, link, call, named);
      }
    }
    if (heardToo) break;
    for (const std::string& link : links) {
      for (const auto& [call, over] : heard_) {
        if (call != own_ && over.contains(link) && !roads.contains(call)) reach(call, link, link, false);
      }
    }
  }
  return roads;
}

NetworkMap::ByCall<NetworkMap::Calls> NetworkMap::ReachedByName(const std::vector<std::string>& links) const {
  ByCall<Calls> reached;
  for (const std::string& link : links) {
    if (link.empty() || link == own_) continue;
    std::set<std::string_view> seen{link};
    std::vector<std::string_view> todo{link};
    while (!todo.empty()) {
      const std::string_view call = todo.back();
      todo.pop_back();
      reached[std::string(call)].insert(link);
      const auto it = next_.find(call);
      if (it == next_.end()) continue;
      for (const std::string& other : it->second) {
        if (other != own_ && seen.insert(other).second) todo.push_back(other);
      }
    }
  }
  return reached;
}

std::vector<std::string> NetworkMap::Settle(std::string_view own, const std::vector<std::string>& links) {
  if (own != own_) {
    own_ = own;
    unsettled_ = true;
  }
  if (links != links_) unsettled_ = true;
  // What went without a walk, unless a road came back to it since.
  std::vector<std::string> gone = std::move(gone_);
  gone_.clear();
  std::erase_if(gone, [&](const std::string& call) { return roads_.contains(call); });
  if (!unsettled_) return gone;
  ++walks_;
  // Heard roads stand over links that are up, and only where the named links do not
  // already lead to the node over the same link.
  const Calls linked(links.begin(), links.end());
  const ByCall<Calls> byName = ReachedByName(links);
  for (auto it = heard_.begin(); it != heard_.end();) {
    const auto named = byName.find(it->first);
    std::erase_if(it->second, [&](const std::string& link) {
      return !linked.contains(link) || (link != it->first && named != byName.end() && named->second.contains(link));
    });
    it = it->second.empty() ? heard_.erase(it) : std::next(it);
  }

  Roads roads = Walk(links);
  // What no road reaches is forgotten, so that it cannot come back with a link to it.
  for (auto it = named_.begin(); it != named_.end();) {
    if (roads.contains(it->first.first) && roads.contains(it->first.second)) {
      ++it;
      continue;
    }
    Unlink(it->first.first, it->first.second);
    it = named_.erase(it);
  }
  std::erase_if(heard_, [&](const auto& entry) { return !roads.contains(entry.first); });

  std::erase_if(gone, [&](const std::string& call) { return roads.contains(call); });
  for (const auto& [call, road] : roads_) {
    if (roads.contains(call)) continue;
    gone.push_back(call);
    ++lostOver_[road.link];
  }
  std::sort(gone.begin(), gone.end());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  for (const auto& [call, road] : roads) {
    if (!roads_.contains(call)) ++reachedOver_[road.link];
  }
  roads_ = std::move(roads);
  links_ = links;
  unsettled_ = false;
  touchedAll_ = true;
  ++version_;
  return gone;
}

bool NetworkMap::TakeTouched(std::vector<std::string>& calls) {
  const bool all = touchedAll_;
  touchedAll_ = false;
  calls = std::move(touched_);
  touched_.clear();
  return all;
}

void NetworkMap::Clear() {
  named_.clear();
  next_.clear();
  heard_.clear();
  links_.clear();
  roads_.clear();
  reachedOver_.clear();
  lostOver_.clear();
  joinedOver_.clear();
  gone_.clear();
  touchedAll_ = true;
  unsettled_ = false;
  ++version_;
}

}  // namespace qz::nodes

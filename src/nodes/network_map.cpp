#include "nodes/network_map.h"

#include <algorithm>
#include <charconv>
#include <deque>

#include "core/text.h"
#include "nodes/node_records.h"

namespace qz::nodes {

NetworkMap::Pair NetworkMap::PairOf(std::string_view a, std::string_view b) {
  return a < b ? Pair(a, b) : Pair(b, a);
}

void NetworkMap::Link(const std::string& a, const std::string& b) {
  next_[a].push_back(b);
  next_[b].push_back(a);
}

void NetworkMap::Unlink(std::string_view a, std::string_view b) {
  for (const auto& [from, to] : {std::pair(&a, &b), std::pair(&b, &a)}) {
    const auto it = next_.find(*from);
    if (it == next_.end()) continue;
    // Each pair is linked once. Sought from the end: a node that loses its links by the
    // thousand loses them last first (NamedWhole), each at no cost for the rest.
    std::vector<std::string>& next = it->second;
    const auto at = std::find(next.rbegin(), next.rend(), *to);
    listSteps_ += static_cast<std::uint64_t>(at - next.rbegin()) + (at != next.rend() ? 1 : 0);
    if (at != next.rend()) next.erase(std::next(at).base());
    if (next.empty()) next_.erase(it);
  }
}

void NetworkMap::Went(std::string_view a, std::string_view b) {
  Unlink(a, b);
  if (unsettled_) return;
  // A link that no road takes moves no road. At most one end hangs from the other; b, the
  // node a record names, is looked up first, as it is most often the one further out.
  auto end = roads_.find(b);
  if (end == roads_.end() || end->second.parent != a) {
    end = roads_.find(a);
    if (end == roads_.end() || end->second.parent != b) return;
  }
  const std::string& call = end->first;
  const bool alone = !next_.contains(call) && !heard_.contains(call) &&
                     std::find(links_.begin(), links_.end(), call) == links_.end();
  if (!alone) {
    unsettled_ = true;
    return;
  }
  gone_.push_back(call);
  touched_.push_back(call);
  ++lostOver_[end->second.link];
  roads_.erase(end);
  ++version_;
}

bool NetworkMap::Better(const Road& road, const Road& than) {
  return road.named != than.named ? road.named : road.hops < than.hops;
}

void NetworkMap::DropHeard(const std::string& call) {
  const auto heard = heard_.find(call);
  if (heard == heard_.end()) return;
  // A link of this node stays heard over itself: RoutingList draws it once it told something.
  const bool self = heard->second.contains(call);
  if (self && heard->second.size() == 1) return;
  if (self) {
    heard->second = {call};
  } else {
    heard_.erase(heard);
  }
}

void NetworkMap::Spread(std::string_view call, const Road& road) {
  if (unsettled_) return;
  // Breadth first from the one node, so that each node whose road gets better takes its
  // best at once and is passed once: the cost is the nodes that gain, not the map.
  std::deque<std::string_view> todo;
  const auto take = [&](std::string_view at, Road way) {
    auto it = roads_.find(at);
    if (it == roads_.end()) {
      it = roads_.emplace(std::string(at), std::move(way)).first;
      ++reachedOver_[it->second.link];
    } else {
      it->second = std::move(way);
    }
    touched_.push_back(it->first);
    // A node the named links reach is reached only over them.
    if (it->second.named) DropHeard(it->first);
    todo.push_back(it->first);
  };
  take(call, road);
  while (!todo.empty()) {
    const std::string_view at = todo.front();
    todo.pop_front();
    const auto it = next_.find(at);
    if (it == next_.end()) continue;
    const Road& from = roads_.find(at)->second;
    for (const std::string& other : it->second) {
      if (other == own_) continue;
      Road way{from.link, std::string(at), from.named, from.hops + 1};
      if (const auto held = roads_.find(other); held != roads_.end() && !Better(way, held->second)) continue;
      take(other, std::move(way));
    }
  }
  ++version_;
}

void NetworkMap::Named(std::string_view namer, std::string_view a, std::string_view b) {
  FinishDrops();
  if (a.empty() || b.empty() || a == b) return;
  const auto [pair, added] = named_.try_emplace(PairOf(a, b));
  pair->second.emplace(namer);
  if (!added) return;
  Link(pair->first.first, pair->first.second);
  if (a == own_ || b == own_) return;
  if (unsettled_) return;
  const auto ra = roads_.find(a);
  const auto rb = roads_.find(b);
  // The new link may lead to one end, or lead there by a shorter road, or by a named road
  // where only a heard one did: the roads it betters are bettered now, the rest stand.
  const auto over = [](const Road& road, std::string_view parent) {
    return Road{road.link, std::string(parent), road.named, road.hops + 1};
  };
  if (ra != roads_.end()) {
    if (Road way = over(ra->second, a); rb == roads_.end() || Better(way, rb->second)) {
      Spread(b, way);
      return;
    }
  }
  if (rb != roads_.end()) {
    if (Road way = over(rb->second, b); ra == roads_.end() || Better(way, ra->second)) Spread(a, way);
  }
}

void NetworkMap::Cut(std::string_view a, std::string_view b) {
  FinishDrops();
  for (const std::string_view call : {a, b}) {
    const auto heard = heard_.find(call);
    if (heard == heard_.end()) continue;
    // A link of this node stays heard over itself: it is reached whatever its records say.
    const bool self = heard->second.contains(call);
    if (heard->second.size() == (self ? 1U : 0U)) continue;
    heard->second.clear();
    if (self) {
      heard->second.emplace(call);
    } else {
      heard_.erase(heard);
    }
    unsettled_ = true;
  }
  if (const auto pair = named_.find(PairOf(a, b)); pair != named_.end()) {
    named_.erase(pair);
    Went(a, b);
  }
}

void NetworkMap::NamedWhole(std::string_view namer, std::string_view a, const Calls& links) {
  FinishDrops();
  const auto it = next_.find(a);
  if (it == next_.end()) return;
  Drops drops{std::string(namer), std::string(a), links, {}};
  for (const std::string& other : it->second) {
    if (!links.contains(other)) drops.left.push_back(other);
  }
  if (drops.left.empty()) return;
  const bool whole = drops.left.size() <= dropSlice_;
  drops_ = std::move(drops);
  if (whole) FinishDrops();
}

void NetworkMap::DropSome(std::size_t most) {
  // Last first: the node's list loses each from its end, at no cost for the rest.
  for (; drops_ && most > 0; --most) {
    if (drops_->left.empty()) break;
    const std::string other = std::move(drops_->left.back());
    drops_->left.pop_back();
    const auto pair = named_.find(PairOf(drops_->node, other));
    if (pair == named_.end() || pair->second.erase(drops_->namer) == 0 || !pair->second.empty()) continue;
    named_.erase(pair);
    Went(drops_->node, other);
  }
  if (drops_ && drops_->left.empty()) drops_.reset();
}

bool NetworkMap::DropMoves(std::string_view node) const {
  const Drops& drops = *drops_;
  std::string_view other = node;
  if (node == drops.node) {
    const auto road = roads_.find(node);
    if (road == roads_.end()) return false;
    other = road->second.parent;
  }
  if (drops.kept.contains(other)) return false;
  const auto pair = named_.find(PairOf(drops.node, other));
  return pair != named_.end() && pair->second.contains(drops.namer);
}

void NetworkMap::Heard(std::string_view node, std::string_view link) {
  if (drops_ && DropMoves(node)) FinishDrops();
  if (node.empty() || link.empty() || node == own_) return;
  const auto road = roads_.find(node);
  // A node the named links reach is reached only over them: that a record of it came over
  // a link says nothing of the road to it, and must not keep it once the names no longer do.
  if (node != link && road != roads_.end() && road->second.named) return;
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
  } else if (const Road way{std::string(link), std::string(link), false, 2};
             road == roads_.end() || Better(way, road->second)) {
    Spread(node, way);
  }
}

void NetworkMap::Unheard(std::string_view node, std::string_view link) {
  FinishDrops();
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

bool NetworkMap::NamesLink(std::string_view a, std::string_view b) const {
  const auto it = next_.find(a);
  return it != next_.end() && std::find(it->second.begin(), it->second.end(), b) != it->second.end();
}

bool NetworkMap::ReachedBeside(std::string_view link) const {
  std::vector<std::string> others;
  for (const std::string& call : links_) {
    if (call != link) others.push_back(call);
  }
  return Walk(others).contains(link);
}

NetworkMap::Roads NetworkMap::Walk(const std::vector<std::string>& links) const {
  Roads roads;
  std::deque<std::string_view> todo;
  const auto reach = [&](std::string_view call, const std::string& link, std::string_view parent, bool named,
                         int hops) {
    todo.push_back(roads.emplace(std::string(call), Road{link, std::string(parent), named, hops}).first->first);
  };
  // Breadth first over the named links, the links in their order: each node takes the
  // shortest named way, and of ways as short the one over the first link. A node only
  // heard of hangs from the link it was heard over, and the named links go on from it.
  for (const std::string& link : links) {
    if (!link.empty() && link != own_ && !roads.contains(link)) reach(link, link, own_, true, 1);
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
      const int hops = road.hops + 1;
      for (const std::string& other : it->second) {
        if (other != own_ && !roads.contains(other)) reach(other, link, call, named, hops);
      }
    }
    if (heardToo) break;
    for (const std::string& link : links) {
      for (const auto& [call, over] : heard_) {
        if (call != own_ && over.contains(link) && !roads.contains(call)) reach(call, link, link, false, 2);
      }
    }
  }
  return roads;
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
  // Heard roads stand over links that are up.
  const Calls linked(links.begin(), links.end());
  for (auto it = heard_.begin(); it != heard_.end();) {
    std::erase_if(it->second, [&](const std::string& link) { return !linked.contains(link); });
    it = it->second.empty() ? heard_.erase(it) : std::next(it);
  }

  Roads roads = Walk(links);
  const bool mostWent = ForgetOutOfReach(roads);
  std::erase_if(heard_, [&](const auto& entry) { return !roads.contains(entry.first); });
  // A node the named links reach is reached only over them: once they no longer do, what
  // was heard of it cannot keep it.
  std::vector<std::string> named;
  for (const auto& [call, over] : heard_) {
    if (roads.find(call)->second.named) named.push_back(call);
  }
  for (const std::string& call : named) DropHeard(call);

  std::erase_if(gone, [&](const std::string& call) { return roads.contains(call); });
  std::sort(gone.begin(), gone.end());
  const auto wentBefore = static_cast<std::ptrdiff_t>(gone.size());
  for (const auto& [call, road] : roads_) {
    if (roads.contains(call)) continue;
    gone.push_back(call);
    ++lostOver_[road.link];
  }
  // The roads are held in byte order: what the walk lost needs no sort, only a merge.
  std::inplace_merge(gone.begin(), gone.begin() + wentBefore, gone.end());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  for (const auto& [call, road] : roads) {
    if (!roads_.contains(call)) ++reachedOver_[road.link];
  }
  if (mostWent) released_.back().roads.swap(roads_);
  roads_ = std::move(roads);
  links_ = links;
  unsettled_ = false;
  touchedAll_ = true;
  ++version_;
  return gone;
}

bool NetworkMap::ForgetOutOfReach(const Roads& roads) {
  if (roads.size() < next_.size() / 2) {
    // Most lists go: the few in reach move to new tables, and the old go a slice at a time.
    Released& old = released_.emplace_back();
    old.next.swap(next_);
    old.named.swap(named_);
    for (const auto& [call, road] : roads) {
      const auto it = old.next.find(call);
      if (it == old.next.end()) continue;
      std::vector<std::string>& next = it->second;
      listSteps_ += next.size();
      std::erase_if(next, [&](const std::string& other) { return !roads.contains(other); });
      for (const std::string& other : next) {
        if (call < other) named_.insert(old.named.extract(Pair(call, other)));
      }
      if (!next.empty()) next_.emplace(call, std::move(next));
    }
    return true;
  }
  // The list of a node out of reach goes whole, with the named links in it, and a node in
  // reach that loses links is passed over once, however many it loses: taken out one by
  // one, a node behind which thousands hang would be searched once for each.
  std::vector<std::string> cutOff;
  for (const auto& [call, next] : next_) {
    if (!roads.contains(call)) cutOff.push_back(call);
  }
  Calls losing;
  for (const std::string& call : cutOff) {
    const auto it = next_.find(call);
    for (const std::string& other : it->second) {
      named_.erase(PairOf(call, other));
      if (roads.contains(other)) losing.insert(other);
    }
    listSteps_ += it->second.size();
    next_.erase(it);
  }
  for (const std::string& call : losing) {
    const auto it = next_.find(call);
    listSteps_ += it->second.size();
    std::erase_if(it->second, [&](const std::string& other) { return !roads.contains(other); });
    if (it->second.empty()) next_.erase(it);
  }
  return false;
}

void NetworkMap::Release(std::size_t most) {
  while (most > 0 && !released_.empty()) {
    Released& old = released_.front();
    for (; most > 0 && !old.next.empty(); --most) old.next.erase(old.next.begin());
    for (; most > 0 && !old.named.empty(); --most) old.named.erase(old.named.begin());
    for (; most > 0 && !old.roads.empty(); --most) old.roads.erase(old.roads.begin());
    if (old.next.empty() && old.named.empty() && old.roads.empty()) released_.pop_front();
  }
}

bool NetworkMap::TakeTouched(std::vector<std::string>& calls) {
  const bool all = touchedAll_;
  touchedAll_ = false;
  calls = std::move(touched_);
  touched_.clear();
  return all;
}

namespace {

// A PC92 entry of a user: a flag digit without 4, and a call.
bool IsUserEntry(std::string_view entry) {
  return entry.size() > 1 && entry[0] >= '0' && entry[0] <= '9' && !IsPc92NodeEntry(entry);
}

}  // namespace

Pc92Users MapPc92Record(NetworkMap& map, std::string_view own, std::string_view line) {
  // PC92^<origin>^<stamp>^<type>^<parent entry>^<entries>...^H<hops>^. A long record
  // reaches here with only a short split in RxSplit, so the line itself is read.
  Pc92Users said;
  const std::vector<std::string_view> f = core::SplitViews(line, '^');
  if (f.size() < 7 || (f[3] != "A" && f[3] != "C" && f[3] != "D")) return said;
  const std::string_view origin = f[1];
  // The first slot names the node the entries belong to: the origin, or a node it
  // stands for (an old-style node linked to it).
  const std::string_view parent = IsPc92NodeEntry(f[4]) ? Pc92EntryCall(f[4]) : origin;
  if (origin.empty() || origin == own || parent.empty() || parent == own) return said;
  said.type = f[3][0];
  said.parent = parent;
  if (parent != origin && said.type != 'D') map.Named(origin, origin, parent);

  NetworkMap::Calls linked;
  for (std::size_t i = 5; i + 2 < f.size(); ++i) {
    const std::string_view entry = f[i];
    const std::string_view call = Pc92EntryCall(entry);
    if (call.empty() || call == own || call == parent) continue;
    if (IsUserEntry(entry)) {
      said.users.emplace(call);
    } else if (!IsPc92NodeEntry(entry)) {
      continue;
    } else if (said.type == 'D') {
      // The link between the two is gone; whatever else still leads to the node is not.
      map.Cut(parent, call);
    } else {
      map.Named(origin, parent, call);
      linked.emplace(call);
    }
  }
  // The node's whole list: a link it no longer names has gone from it.
  if (said.type == 'C') map.NamedWhole(origin, parent, linked);
  return said;
}

namespace {

constexpr int kLowestTakenHop = 90;
// The links from an origin at "H99" to the farthest node that takes its copies.
constexpr int kFarthestTakenRoad = 100 - kLowestTakenHop;

}  // namespace

bool HopField(std::string_view field) {
  if (field.size() < 2 || field.size() > 3 || field.front() != 'H') return false;
  const std::string_view digits = field.substr(1);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) && digits != "0" &&
         digits != "00";
}

bool HopFieldTaken(const NetworkMap& map, std::string_view origin, std::string_view hopField) {
  if (!HopField(hopField)) return false;
  if (hopField.size() == 3 && (hopField[1] - '0') * 10 + (hopField[2] - '0') >= kLowestTakenHop) return true;
  const auto road = map.Ways().find(origin);
  return road != map.Ways().end() && road->second.named && !BeyondRecords(road->second);
}

bool BeyondRecords(const NetworkMap::Road& road) { return road.named && road.hops > kFarthestTakenRoad; }

void NetworkMap::Clear() {
  drops_.reset();
  named_.clear();
  next_.clear();
  heard_.clear();
  links_.clear();
  roads_.clear();
  reachedOver_.clear();
  lostOver_.clear();
  gone_.clear();
  touchedAll_ = true;
  unsettled_ = false;
  ++version_;
}

}  // namespace qz::nodes

// Many nodes, each with its own map of the network, fed the PC92 records a node of that
// shape gets, in the order that delays on each link give them (copies that come round a
// loop included). After each change of the links settles, every node must know exactly the
// nodes its links reach, each with its users, each over a shortest road. The delays are
// drawn from a seeded generator, so a failing order comes back with its seed.
//
// What each node sends is kept simple, in the manner of this node: at a link's set-up a C
// record of itself (its links and its user) and the records it keeps of every node it
// reaches, to the new link; an A record naming the new link, or a D record naming a lost
// one, to its other links; K records now and then. A record new to a node is relayed to
// all its links but the one it came over, with a hop less (or the count of the shortest road
// the node knows); a copy goes no further, and a record is taken only within the reach its
// hop count gives (HopFieldTaken), or, held, once its node proves near.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "nodes/network_map.h"
#include "nodes/node_records.h"

namespace qz::nodes {
namespace {

using Calls = std::set<std::string, std::less<>>;
using Pair = std::pair<std::string, std::string>;

Pair PairOf(const std::string& a, const std::string& b) { return a < b ? Pair(a, b) : Pair(b, a); }
std::string UserOf(const std::string& node) { return node + "U"; }

class Network {
 public:
  explicit Network(std::uint32_t seed) : rng_(seed) {}

  void Add(const std::string& call) { sites_[call].call = call; }

  void LinkUp(const std::string& a, const std::string& b) {
    links_.insert(PairOf(a, b));
    Site& x = sites_.at(a);
    Site& y = sites_.at(b);
    x.links.push_back(b);
    y.links.push_back(a);
    SetUp(x, y);
    SetUp(y, x);
  }

  void LinkDown(const std::string& a, const std::string& b) {
    links_.erase(PairOf(a, b));
    ++epoch_[PairOf(a, b)];
    for (const auto& [from, to] : {std::pair(a, b), std::pair(b, a)}) {
      Site& s = sites_.at(from);
      std::erase(s.links, to);
      if (!s.up) continue;
      Settle(s);
      for (const std::string& other : s.links) Send(from, other, Record(s, "D", {"5" + to}));
    }
  }

  // The node's process ends, its links with it, and starts again from what it kept on
  // disk: its records of each node with the link it reached it over, the nodes and their
  // users, and the stamps it took; then its links come up again.
  void Restart(const std::string& call) {
    Site& s = sites_.at(call);
    std::vector<std::pair<std::string, std::string>> kept;  // link, record
    std::vector<std::pair<std::string, std::string>> reached;  // link, node
    for (const auto& [node, road] : s.map.Ways()) {
      reached.emplace_back(road.link, node);
      for (const std::string& line : s.records.Of(node)) kept.emplace_back(road.link, line);
    }
    const std::map<std::string, Calls, std::less<>> users = s.users;
    const std::vector<std::string> links = s.links;
    s.up = false;
    for (const std::string& other : links) LinkDown(call, other);
    s.up = true;

    s.map = NetworkMap();
    s.records = NodeRecords();
    s.users.clear();
    s.links = links;
    for (const std::string& other : links) links_.insert(PairOf(call, other));
    for (const std::string& link : links) {
      // As RemoteUsersFile::TakeBack: the records first, then the nodes reached over it.
      for (const auto& [over, line] : kept) {
        if (over != link) continue;
        s.records.Take(line);
        MapPc92Record(s.map, call, line);
      }
      for (const auto& [over, node] : reached) {
        if (over == link) s.map.Heard(node, link);
      }
      Settle(s);
      for (const auto& [over, node] : reached) {
        const auto at = users.find(node);
        if (over == link && at != users.end() && s.map.Ways().contains(node)) s.users[node] = at->second;
      }
    }
    for (const std::string& other : links) {
      Site& peer = sites_.at(other);
      peer.links.push_back(call);
      SetUp(s, peer);
      SetUp(peer, s);
    }
  }

  // Every node sends a K record, each at its own time within the next second.
  void KeepAlives() {
    for (auto& [call, s] : sites_) {
      std::uniform_int_distribution<int> at(0, 1000);
      Schedule(at(rng_), [this, c = call] {
        Site& site = sites_.at(c);
        for (const std::string& other : site.links) Send(c, other, Record(site, "K", {}));
      });
    }
  }

  // The link comes up ms from now, as links dialled at once finish their set-ups apart.
  void LinkUpIn(const std::string& a, const std::string& b, int ms) {
    Schedule(ms, [this, a, b] { LinkUp(a, b); });
  }

  // A node states its user in a record of its own at a set-up, apart from its links, as a
  // node whose users logged in before its links came up does.
  void UsersApart() { usersApart_ = true; }

  // The link takes ms each way from now on (a slow or distant link).
  void Slow(const std::string& a, const std::string& b, int ms) {
    delay_[{a, b}] = ms;
    delay_[{b, a}] = ms;
  }

  // Fresh delays for each way of each link: a link that was fast may now be slow.
  void Shuffle() {
    delay_.clear();
    for (const auto& [a, b] : links_) {
      std::uniform_int_distribution<int> ms(1, 200);
      delay_[{a, b}] = ms(rng_);
      delay_[{b, a}] = ms(rng_);
    }
  }

  void Run() {
    while (!queue_.empty()) {
      const auto [at, order, job] = queue_.top();
      queue_.pop();
      now_ = at;
      jobs_.at(job)();
      jobs_.erase(job);
    }
  }

  // What each node should know against what it does; empty when all agree.
  std::vector<std::string> Faults() const {
    std::vector<std::string> faults;
    for (const auto& [call, s] : sites_) {
      const std::map<std::string, int> truth = Distances(call);
      std::map<std::string, int> held;
      for (const auto& [node, road] : s.map.Ways()) held[node] = Hops(s, node);
      for (const auto& [node, hops] : truth) {
        if (!held.contains(node)) {
          faults.push_back(call + " lacks " + node);
        } else if (held.at(node) != hops) {
          faults.push_back(call + " reaches " + node + " in " + std::to_string(held.at(node)) + " hops, not " +
                           std::to_string(hops));
        }
        const auto users = s.users.find(node);
        if (users == s.users.end() || users->second != Calls{UserOf(node)}) {
          faults.push_back(call + " has not the user of " + node);
        }
      }
      for (const auto& [node, hops] : held) {
        if (!truth.contains(node)) faults.push_back(call + " keeps " + node);
      }
      for (const auto& [node, users] : s.users) {
        if (!truth.contains(node) && !users.empty()) faults.push_back(call + " keeps users at " + node);
      }
    }
    return faults;
  }

 private:
  struct Site {
    std::string call;
    bool up = true;
    NetworkMap map;
    NodeRecords records;
    std::vector<std::string> links;                     // in the order they came up
    std::map<std::string, int, std::less<>> stamps;     // per node, the newest A, C or D taken
    std::map<std::string, int, std::less<>> kStamps;    // per node, the newest K taken
    std::map<std::string, Calls, std::less<>> users;    // per node, the users seen there
    // per node, the copies refused for their count: stamp, the link it came over, the line
    std::map<std::string, std::vector<std::tuple<int, std::string, std::string>>, std::less<>> held;
  };

  std::string Record(const Site& s, const std::string& type, const std::vector<std::string>& entries) {
    std::string line = "PC92^" + s.call + "^" + std::to_string(++stamp_) + "^" + type + "^";
    if (type == "C") line += "5" + s.call;
    for (const std::string& entry : entries) line += "^" + entry;
    return line + "^H99^";
  }

  // What a node tells a new link: itself whole, then what it keeps of every node it reaches,
  // each after the node before it on its road.
  void SetUp(Site& x, const Site& y) {
    std::vector<std::string> entries;
    for (const std::string& link : x.links) entries.push_back("5" + link);
    if (usersApart_) {
      Send(x.call, y.call, Record(x, "A", {"1" + UserOf(x.call)}));
      Send(x.call, y.call, Record(x, "A", entries));
    } else {
      entries.push_back("1" + UserOf(x.call));
      Send(x.call, y.call, Record(x, "C", entries));
    }
    std::map<std::string, std::vector<std::string>> after;
    for (const auto& [node, road] : x.map.Ways()) {
      if (node != y.call) after[road.parent].push_back(node);
    }
    std::deque<std::string> todo{x.call};
    while (!todo.empty()) {
      const std::string at = todo.front();
      todo.pop_front();
      for (const std::string& node : after[at]) {
        for (const std::string& line : x.records.Of(node)) Send(x.call, y.call, line);
        todo.push_back(node);
      }
    }
    for (const std::string& other : x.links) {
      if (other != y.call) Send(x.call, other, Record(x, "A", {"5" + y.call}));
    }
  }

  // Lines keep their order on a link; a link that goes loses what was on its way.
  void Send(const std::string& from, const std::string& to, std::string line) {
    if (!links_.contains(PairOf(from, to))) return;
    const auto way = std::pair(from, to);
    if (!delay_.contains(way)) delay_[way] = std::uniform_int_distribution<int>(1, 200)(rng_);
    std::int64_t& last = lastArrival_[way];
    last = std::max(last + 1, now_ + delay_.at(way));
    const std::uint64_t epoch = epoch_[PairOf(from, to)];
    Schedule(last - now_, [this, from, to, line = std::move(line), epoch] {
      if (links_.contains(PairOf(from, to)) && epoch_[PairOf(from, to)] == epoch) Receive(sites_.at(to), from, line);
    });
  }

  void Schedule(std::int64_t in, std::function<void()> job) {
    const std::uint64_t id = ++jobId_;
    jobs_.emplace(id, std::move(job));
    queue_.emplace(now_ + in, id, id);
  }

  void Receive(Site& s, const std::string& from, std::string line, bool proven = false) {
    while (line.ends_with('\n') || line.ends_with('\r')) line.pop_back();  // as kept
    const std::vector<std::string> f = Fields(line);
    const std::string& origin = f[1];
    const int stamp = std::stoi(f[2]);
    if (origin == s.call) return;
    const std::string& hops = f[f.size() - 2];
    if (!proven) {
      // Refused for its count alone: held until its origin proves near.
      if (!HopFieldTaken(s.map, origin, hops)) {
        s.held[origin].push_back({stamp, from, line});
        return;
      }
      // A copy taken proves its origin near: what was held of it, stamped before it, first.
      Release(s, origin, stamp);
    }
    auto& taken = f[3] == "K" ? s.kStamps : s.stamps;
    if (const auto it = taken.find(origin); it != taken.end() && it->second >= stamp) return;
    taken[origin] = stamp;
    // Passed on one relay further with one hop less, and kept so.
    const int count = std::stoi(hops.substr(1));
    const std::string lowered = "H" + std::to_string(count - 1);
    const std::string relay = line.substr(0, line.size() - hops.size() - 1) + lowered + "^";
    for (const std::string& other : s.links) {
      if (other != from && count > 1) Send(s.call, other, relay);
    }
    if (f[3] != "K") {
      s.records.Take(relay);
      const Pc92Users said = MapPc92Record(s.map, s.call, line);
      if (said.type != 0) {
        Calls& at = s.users[std::string(said.parent)];
        if (said.type == 'C') at.clear();
        for (const std::string& user : said.users) {
          if (said.type == 'D') {
            at.erase(user);
          } else {
            at.insert(user);
          }
        }
      }
    }
    s.map.Heard(origin, from);
    Settle(s);
  }

  // Takes the copies held of the origin stamped before the stamp given, in stamp order.
  void Release(Site& s, const std::string& origin, int before) {
    auto at = s.held.find(origin);
    if (at == s.held.end()) return;
    auto held = std::move(at->second);
    s.held.erase(at);
    std::sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    for (auto& [stamp, from, line] : held) {
      if (stamp < before) {
        Receive(s, from, line, true);
      } else {
        s.held[origin].push_back({stamp, from, line});
      }
    }
  }

  void Settle(Site& s) {
    // The held copies of a node the map now reaches are taken.
    if (!s.held.empty() && !releasing_) {
      releasing_ = true;
      std::vector<std::string> near;
      for (const auto& [origin, copies] : s.held) {
        if (HopFieldTaken(s.map, origin, "H1")) near.push_back(origin);
      }
      for (const auto& origin : near) Release(s, origin, std::numeric_limits<int>::max());
      releasing_ = false;
    }
    for (const std::string& gone : s.map.Settle(s.call, s.links)) {
      s.users.erase(gone);
      s.records.Forget(gone);
      // What a node forgotten said may be told again, old as it is.
      s.stamps.erase(gone);
      s.kStamps.erase(gone);
    }
  }

  static std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> f;
    std::size_t from = 0;
    for (std::size_t at; (at = line.find('^', from)) != std::string::npos; from = at + 1) {
      f.push_back(line.substr(from, at - from));
    }
    f.push_back(line.substr(from));
    return f;
  }

  std::map<std::string, int> Distances(const std::string& from) const {
    std::map<std::string, int> hops{{from, 0}};
    std::deque<std::string> todo{from};
    while (!todo.empty()) {
      const std::string at = todo.front();
      todo.pop_front();
      for (const auto& [a, b] : links_) {
        const std::string* other = a == at ? &b : b == at ? &a : nullptr;
        if (other != nullptr && !hops.contains(*other)) {
          hops[*other] = hops[at] + 1;
          todo.push_back(*other);
        }
      }
    }
    hops.erase(from);
    return hops;
  }

  static int Hops(const Site& s, const std::string& node) {
    int hops = 0;
    for (std::string at = node; at != s.call && hops <= 1000; ++hops) {
      const auto road = s.map.Ways().find(at);
      if (road == s.map.Ways().end()) return -1;
      at = road->second.parent;
    }
    return hops;
  }

  std::mt19937 rng_;
  std::map<std::string, Site, std::less<>> sites_;
  std::set<Pair> links_;
  std::map<Pair, std::uint64_t> epoch_;
  std::map<Pair, int> delay_;
  std::map<Pair, std::int64_t> lastArrival_;
  std::priority_queue<std::tuple<std::int64_t, std::uint64_t, std::uint64_t>,
                      std::vector<std::tuple<std::int64_t, std::uint64_t, std::uint64_t>>, std::greater<>>
      queue_;
  std::map<std::uint64_t, std::function<void()>> jobs_;
  std::uint64_t jobId_ = 0;
  std::int64_t now_ = 0;
  int stamp_ = 0;
  bool usersApart_ = false;
  bool releasing_ = false;
};

struct Shape {
  const char* what;
  std::vector<std::string> nodes;
  std::vector<Pair> links;
  Pair bridge;  // the link cut first
};

std::string Call(int i) { return "GB" + std::to_string(100 + i); }

// Two rings of n nodes each, joined by one link; with a chord across each ring, from its
// first node to the one halfway round, as the rings of the by-hand mesh. At 26 no node is
// more than nine links from another, within a record's reach, yet a copy that goes the long
// way round a ring comes with a hop count too low for it.
Shape Rings(const char* what, int n, bool chords) {
  Shape shape{what, {}, {}, {}};
  for (int i = 0; i < 2 * n; ++i) shape.nodes.push_back(Call(i));
  for (int ring = 0; ring < 2; ++ring) {
    for (int i = 0; i < n; ++i) shape.links.emplace_back(Call(ring * n + i), Call(ring * n + (i + 1) % n));
    if (chords) shape.links.emplace_back(Call(ring * n), Call(ring * n + n / 2));
  }
  shape.bridge = {Call(0), Call(n)};
  shape.links.push_back(shape.bridge);
  return shape;
}

std::vector<Shape> Shapes() {
  return {
      {"two triangles and a bridge",
       {"GB7A", "GB7B", "GB7C", "GB7D", "GB7E", "GB7F", "GB7G"},
       {{"GB7A", "GB7B"}, {"GB7B", "GB7C"}, {"GB7C", "GB7A"}, {"GB7C", "GB7D"}, {"GB7E", "GB7F"}, {"GB7F", "GB7G"},
        {"GB7G", "GB7E"}, {"GB7C", "GB7E"}},
       {"GB7C", "GB7E"}},
      Rings("two rings of 6", 6, false),
      Rings("two rings of 13", 13, true),
      {"a mesh of 4",
       {"GB7A", "GB7B", "GB7C", "GB7D"},
       {{"GB7A", "GB7B"}, {"GB7A", "GB7C"}, {"GB7A", "GB7D"}, {"GB7B", "GB7C"}, {"GB7B", "GB7D"}, {"GB7C", "GB7D"}},
       {"GB7A", "GB7B"}},
      {"a chain of 5",
       {"GB7A", "GB7B", "GB7C", "GB7D", "GB7E"},
       {{"GB7A", "GB7B"}, {"GB7B", "GB7C"}, {"GB7C", "GB7D"}, {"GB7D", "GB7E"}},
       {"GB7C", "GB7D"}},
  };
}

constexpr std::uint32_t kSeeds = 40;

// The links come up in an order of the seed's; then the bridge is cut, healed, cut and
// healed at once, a node is restarted, and the bridge cut again. After each, once nothing
// is on its way, every node knows what its links reach.
TEST(NetworkRacesTest, EveryMapHoldsWhatTheLinksReachWhateverTheOrder) {
  int failed = 0;
  int runs = 0;
  for (const Shape& shape : Shapes()) {
    for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
      ++runs;
      std::mt19937 pick(seed);
      Network net(seed);
      for (const std::string& call : shape.nodes) net.Add(call);
      std::vector<Pair> order = shape.links;
      std::shuffle(order.begin(), order.end(), pick);
      const auto [a, b] = shape.bridge;
      const std::string restarted = shape.nodes[pick() % shape.nodes.size()];
      const std::vector<std::pair<const char*, std::function<void()>>> steps = {
          {"set-up", [&] { for (const auto& [x, y] : order) net.LinkUp(x, y); }},
          {"cut", [&] { net.LinkDown(a, b); }},
          {"heal", [&] { net.LinkUp(a, b); }},
          {"relink", [&] {
             net.LinkDown(a, b);
             net.LinkUp(a, b);
           }},
          {"restart", [&] { net.Restart(restarted); }},
          {"cut after the restart", [&] { net.LinkDown(a, b); }},
      };
      std::vector<std::string> faults;
      for (const auto& [what, step] : steps) {
        net.Shuffle();
        net.KeepAlives();
        step();
        net.Run();
        for (const std::string& fault : net.Faults()) faults.push_back(std::string(what) + ": " + fault);
        if (!faults.empty()) break;
      }
      if (faults.empty()) continue;
      ++failed;
      ADD_FAILURE() << shape.what << ", seed " << seed << ": " << faults.size() << " faults, first "
                    << faults.front();
    }
  }
  EXPECT_EQ(failed, 0) << "of " << runs;
}

// The network as it comes up in the field: the users logged in long before, so that each
// node states them in a record apart from its links at each set-up, every link dialled at
// once and set up within three seconds, and two links slow (three seconds each way). Once nothing is on its way, every
// node lists every node it reaches with its users, also where the first copy of a node's
// records came the long way round a ring.
TEST(NetworkRacesTest, EveryNodeListsEveryUserWhenTheLinksComeUpAfterTheLogIns) {
  int failed = 0;
  int runs = 0;
  for (const Shape& shape : {Rings("two rings of 13", 13, true), Rings("two rings of 6", 6, false)}) {
    for (const bool slowed : {false, true}) {
      for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
        ++runs;
        std::mt19937 pick(seed);
        Network net(seed);
        net.UsersApart();
        for (const std::string& call : shape.nodes) net.Add(call);
        std::vector<Pair> order = shape.links;
        std::shuffle(order.begin(), order.end(), pick);
        net.Shuffle();
        if (slowed) {
          // A link of the first ring and its bridge, as the by-hand mesh's slowed pair.
          net.Slow(shape.links[1].first, shape.links[1].second, 3000);
          net.Slow(shape.bridge.first, shape.bridge.second, 3000);
        }
        net.KeepAlives();
        for (const auto& [x, y] : order) net.LinkUpIn(x, y, static_cast<int>(pick() % 3000));
        net.Run();
        const std::vector<std::string> faults = net.Faults();
        if (faults.empty()) continue;
        ++failed;
        ADD_FAILURE() << shape.what << (slowed ? ", slowed" : "") << ", seed " << seed << ": " << faults.size()
                      << " faults, first " << faults.front();
      }
    }
  }
  EXPECT_EQ(failed, 0) << "of " << runs;
}

}  // namespace
}  // namespace qz::nodes

#pragma once
// A network of real nodes of this kind, driven by one seed: a random shape of 6 to 30 nodes
// with loops and bridges, links with their own delays each way, links that drop, come back
// and flap, nodes killed and started again from their kept files under their front ends,
// users coming and going at any moment, and now and then a small DXSpider model linked in.
// After each change has settled, every node must list what its links reach, each record
// must have crossed each connection once, and what users typed must have reached whom it
// should, once.
//
// Everything random comes from the one std::mt19937_64 of the seed, and time is the rig's
// manual clock: a seed replays the same run, event for event.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "node_link_harness.h"
#include "nodes/pc9x_stamp.h"
#include "support/test_node.h"

namespace qz::nodes::sim {

using test::Fields;
using test::NodeLinkRig;

// Seconds of the UTC day at the rig's start, 04:40:00.
inline constexpr std::int64_t kSimStartSecond = 4 * 3600 + 40 * 60;
// A node's records are taken no more than this many links from it.
inline constexpr int kSimRecordsReach = 10;
// The front end's streams: node links below the first user stream.
inline constexpr int kSimFirstUserStream = 10;
inline constexpr int kSimLastStream = 40;
inline constexpr int kSimCallsPerNode = 8;

inline char SimLetter(int i) { return static_cast<char>('A' + i % 26); }
// GB7AAA, GB7ABB, ... GB7AZZ, GB7BAA: calls that every node takes for a node's.
inline std::string SimNodeCall(int n) {
  return std::string("GB7") + SimLetter(n / 26) + SimLetter(n % 26) + SimLetter(n % 26);
}
// G4AAA, G4AAB, ... for node 0, G4ABA ... for node 1.
inline std::string SimUserCall(int n, int k) {
  return std::string("G4") + SimLetter(n / 26) + SimLetter(n % 26) + SimLetter(k);
}
inline const std::string kSimSpiderCall = "GB7DXS";
inline const std::string kSimSpiderUser = "G0DXS";

// The lines of a text, each without its CRLF.
inline std::vector<std::string> SimLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t at = text.find('\n', from);
    if (at == std::string_view::npos) at = text.size();
    std::string_view line = text.substr(from, at - from);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    from = at + 1;
  }
  return lines;
}

inline std::vector<std::string> SimFields(std::string_view line) {
  std::vector<std::string> f;
  std::size_t from = 0;
  for (std::size_t at = line.find('^'); at != std::string_view::npos; at = line.find('^', from)) {
    f.emplace_back(line.substr(from, at - from));
    from = at + 1;
  }
  f.emplace_back(line.substr(from));
  return f;
}

// A PC92 or PC93 line without its hop field (the last field before the final "^"): what
// stays the same of a record from relay to relay.
inline std::string SimRecordKey(std::string_view line) {
  if (!line.ends_with('^')) return std::string(line);
  const std::size_t hop = line.rfind('^', line.size() - 2);
  if (hop == std::string_view::npos || line.substr(hop + 1, 1) != "H") return std::string(line);
  return std::string(line.substr(0, hop + 1));
}

// The shape: nodes 0..nodes-1 and who dials whom.
struct SimShape {
  std::string what;
  int nodes = 0;
  std::vector<std::pair<int, int>> links;
};

// Two rings joined by a bridge, a ring with chords, a tree with a few more links, or a chain,
// of between least and most nodes; no node with more links than its link streams.
SimShape MakeSimShape(std::mt19937_64& rng, int least, int most);

// A DXSpider as far as the node links see it: it keeps one last stamp per origin node and
// refuses any PC92/PC93 not newer; it takes a PC92 record of a node linked to it only over
// that node's own link, booking the stamp of a copy that came by another road; it keeps a
// node only while a link of its own or a record it holds names a link of that node, and
// lists those that such links reach from it; and it speaks PC9x on a link only once the
// PC18/PC20/PC22 exchange is done (what the node sends after the PC18, its configuration
// among it, is taken). It is the acceptor on each of its links: the node dials it. Its C
// record, which a DXSpider sends minutes after a link-up, comes at once here, so that its
// user is known without waiting a quarter hour.
class SimSpider {
 public:
  using Send = std::function<void(int link, const std::string& text)>;
  using Later = std::function<void(std::int64_t ms, std::function<void()> job)>;
  SimSpider(std::function<std::int64_t()> now, Send send, Later later)
      : now_(std::move(now)), send_(std::move(send)), later_(std::move(later)) {}

  // The node of the link logged in.
  void LoggedIn(int link, const std::string& peer);
  void Dropped(int link);
  void Receive(int link, std::string_view text);

  // The nodes it lists and "<user>@<node>" of their users, its own among them.
  std::set<std::string> ListedNodes() const;
  std::set<std::string> ListedUsers() const;
  // The typed texts (their tokens) its user got, with how often.
  std::map<std::string, int> heard;
  std::vector<std::string> Links() const;
  bool SetUp(int link) const { return links_.contains(link) && links_.at(link).setUp; }

 private:
  struct Link {
    std::string peer;
    bool setUp = false;
  };
  struct Held {
    std::set<std::string> links;
    std::set<std::string> users;
  };
  std::string Stamp();
  std::string Own(const std::string& body) { return "PC92^" + kSimSpiderCall + "^" + Stamp() + "^" + body + "^H99^"; }
  void ToSetUpLinks(const std::string& line, int except = -1);
  void Take(int link, const std::string& line);
  std::set<std::string> Reach() const;
  void Forget();

  std::function<std::int64_t()> now_;
  Send send_;
  Later later_;
  std::map<int, Link> links_;
  std::map<std::string, Pc9xStamp> last_;
  std::map<std::string, Held> held_;
  std::int64_t stampSecond_ = -1;
  int stampCount_ = 0;
};

// One run of a seed.
class NetworkSim {
 public:
  struct Options {
    int leastNodes = 6;
    int mostNodes = 10;
    int changes = 6;
    bool verbose = false;
  };
  NetworkSim(std::uint64_t seed, Options options);
  ~NetworkSim();

  // Runs the seed; empty when every check held, else what failed first.
  std::string Run();
  // The seed, the shape and the events so far, for a failure's report.
  std::string Trace() const;
  // The kind of the failure (its first words), to group failing seeds.
  const std::string& FailureKind() const { return failureKind_; }
  // The kinds of failure set aside (QZ_SIM_IGNORE) that the run met.
  const std::set<std::string>& SetAside() const { return ignoredSeen_; }
  const SimShape& Shape() const { return shape_; }

 private:
  struct SimLink {
    int a = 0, b = 0;    // a dials b; b == spider_ for the DXSpider
    int sa = 0, sb = 0;  // their streams
    bool up = false;
    int connA = 0, connB = 0;
    int delay[2] = {0, 0};  // ms from a to b, from b to a
    std::uint64_t epoch = 0;  // the connection: what is on its way goes with it
    // What each end has sent on it is counted afresh from its set-up and from a restart of
    // either end, which asks again for what it may have lost.
    std::uint64_t session = 0;
  };
  struct InFlight {
    std::int64_t due;
    std::uint64_t epoch;
    std::string text;
  };
  struct UserSlot {
    std::string call;
    int connId = 0;
  };
  struct Typed {
    std::string token;
    int node;
    std::string from;
    std::string to;  // empty: an announcement to all
  };

  std::int64_t Now() const { return rig_->clock.SteadyMs(); }
  bool IsSpider(int n) const { return n == spider_; }
  std::string CallOf(int n) const { return IsSpider(n) ? kSimSpiderCall : SimNodeCall(n); }
  std::string LinkName(const SimLink& l) const { return CallOf(l.a) + "-" + CallOf(l.b); }
  void Note(const std::string& what);
  void Fail(const std::string& kind, const std::string& what);
  bool Failed() const { return !failure_.empty(); }

  void Configure(Node& node, int n) const;
  void Build();
  void At(std::int64_t when, std::function<void()> job);
  // Time passes until the moment, the links carrying what the nodes write.
  void RunTo(std::int64_t until);
  void Pump();
  void TakeFrom(int n);
  void Written(int n, int stream, const std::string& text, std::string_view connId = {});
  void Carry(int link, int from, const std::string& text);
  void DeliverDue();
  void Deliver(int link, int to, const std::string& text);
  void ToNode(int n, const std::string& record);

  void LinkUp(int link);
  void LinkDown(int link, const std::string& why);
  void Kill(int n, int downMs);
  void BackUp(int n);
  void LogIn(int n);
  void LogOut(int n);
  void Type(int n, bool talk);
  void UserChurn(std::int64_t within, int events);

  // Runs until nothing is on its way and the timers that follow a change have fired: the
  // users' batches go out half a minute after a log-in or log-out, a restatement follows
  // what came together within seconds. quietMs: how long after the last event at least.
  void Settle(const std::string& after, std::int64_t quietMs);
  std::map<int, int> Distances(int from) const;
  void CheckLists(const std::string& after);
  // The node's links as its stream table has them, for a failure's report.
  std::string LinkStates(int n) const;
  void CheckKeptFiles();
  void CheckTyped();
  std::set<std::string> TruthUsers(int n) const;  // "<user>@<node>" of the node's users

  std::uint64_t seed_;
  Options options_;
  std::mt19937_64 rng_;
  SimShape shape_;
  int spider_ = -1;  // the DXSpider's index (== shape_.nodes), -1 when none this seed
  bool firstUp_ = false;
  std::unique_ptr<NodeLinkRig> rig_;
  std::unique_ptr<SimSpider> spiderModel_;
  std::vector<SimLink> links_;
  std::map<std::pair<int, int>, int> linkOf_;  // (node, stream): link
  std::vector<std::deque<InFlight>> inFlight_;  // per link, [2 * link + (from b)]
  std::vector<bool> alive_;
  std::vector<std::vector<std::string>> heldFor_;  // records the front end holds for a dead node
  std::vector<std::map<int, UserSlot>> users_;     // per node: stream, user
  std::vector<std::set<int>> callsIn_;             // per node: the call numbers logged in
  int nextConnId_ = 1000;
  std::multimap<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> jobs_;
  std::uint64_t jobSeq_ = 0;
  std::int64_t lastEvent_ = 0;
  std::int64_t lastRecordLine_ = 0;
  std::int64_t lastWrite_ = 0;
  // Per link session and way, the records carried: a second copy is a fault.
  std::unordered_set<std::string> carried_;
  std::uint64_t changeLines_ = 0;
  std::uint64_t budget_ = 0;
  std::vector<Typed> typed_;
  std::map<std::string, std::map<std::string, int>> heard_;  // token: "<user>@<node>": times
  int tokens_ = 0;
  std::vector<std::string> events_;
  bool usersTouched_ = false;  // a user came or went in this change
  std::string failure_;
  std::string failureKind_;
  std::set<std::string> ignoredSeen_;
};

}  // namespace qz::nodes::sim

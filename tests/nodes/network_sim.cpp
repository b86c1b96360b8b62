// The seeded network of real nodes (network_sim.h): the shapes, the DXSpider model, and the
// run of a seed with its checks.
#include "network_sim.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "nodes/remote_users.h"
#include "support/files.h"

namespace qz::nodes::sim {

namespace {

// A node link stream is one of 1..9: a shape gives no node more links than that, one kept
// free for the DXSpider.
constexpr int kMostShapeLinks = 8;

// Both ends are included, and least must not exceed most. Every draw moves the generator on, so
// adding, dropping or reordering a call changes all that a seed gives afterwards.
int Uniform(std::mt19937_64& rng, int least, int most) {
  return std::uniform_int_distribution<int>(least, most)(rng);
}

// Draws 0 to 99, so with 15 the numbers 0 to 14 count as true: 0 is never true and 100 is always
// true. The draw is made even then, and moves the generator on.
bool Chance(std::mt19937_64& rng, int inHundred) { return Uniform(rng, 0, 99) < inHundred; }

// Adds the link when both ends have room and the pair has none yet.
bool AddShapeLink(SimShape& shape, std::vector<int>& degree, int a, int b) {
  if (a == b || degree[static_cast<std::size_t>(a)] >= kMostShapeLinks ||
      degree[static_cast<std::size_t>(b)] >= kMostShapeLinks) {
    return false;
  }
  for (const auto& [x, y] : shape.links) {
    if ((x == a && y == b) || (x == b && y == a)) return false;
  }
  shape.links.emplace_back(a, b);
  ++degree[static_cast<std::size_t>(a)];
  ++degree[static_cast<std::size_t>(b)];
  return true;
}

// Draws both ends from from..to, both included. A draw that gives a pair already linked, a node
// with itself or a full node uses up a try, so a crowded shape may get fewer links than count
// instead of looping without end.
void AddRandomLinks(std::mt19937_64& rng, SimShape& shape, std::vector<int>& degree, int count, int from, int to) {
  for (int tries = 0; count > 0 && tries < 100; ++tries) {
    if (AddShapeLink(shape, degree, Uniform(rng, from, to), Uniform(rng, from, to))) --count;
  }
}

// Every "qzsim<n>" in a text.
std::vector<std::string> Tokens(std::string_view text) {
  std::vector<std::string> tokens;
  // Goes on just past the five letters of the last match. "hello qzsim12" gives "qzsim12", a bare
  // "qzsim" gives nothing, and a token standing twice in the text is returned twice, so that the
  // callers' counts show a doubled delivery.
  for (std::size_t at = text.find("qzsim"); at != std::string_view::npos; at = text.find("qzsim", at + 5)) {
    std::size_t end = at + 5;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end > at + 5) tokens.emplace_back(text.substr(at, end - at));
  }
  return tokens;
}

std::string Joined(const std::set<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : " ") + item;
  return out.empty() ? "(none)" : out;
}

// "lacks A B; has also C" of what a node holds against what it should.
std::string Difference(const std::set<std::string>& held, const std::set<std::string>& truth) {
  std::set<std::string> lacks, extra;
  // std::set_difference needs both ranges sorted the same way, which the sets give.
  std::set_difference(truth.begin(), truth.end(), held.begin(), held.end(), std::inserter(lacks, lacks.end()));
  std::set_difference(held.begin(), held.end(), truth.begin(), truth.end(), std::inserter(extra, extra.end()));
  std::string out;
  if (!lacks.empty()) out += "lacks " + Joined(lacks);
  if (!extra.empty()) out += std::string(out.empty() ? "" : "; ") + "has also " + Joined(extra);
  return out;
}

}  // namespace

// Draws one of four shapes, all connected, so that with every link up each node has a road to each
// other one. The degrees counted on the way hold a node to kMostShapeLinks. least has to be 6 or
// more: the two rings take three nodes each at the least.
SimShape MakeSimShape(std::mt19937_64& rng, int least, int most) {
  SimShape shape;
  const int n = Uniform(rng, least, most);
  shape.nodes = n;
  std::vector<int> degree(static_cast<std::size_t>(n), 0);
  switch (Uniform(rng, 0, 3)) {
    case 0: {
      // With n = 7 and first = 3 the rings are 0-1-2-0 and 3-4-5-6-3, and the bridge joins one of
      // 0..2 to one of 3..6. Both rings have at least three nodes, since two would ask for the
      // same pair twice.
      const int first = Uniform(rng, 3, n - 3);
      for (int i = 0; i < first; ++i) AddShapeLink(shape, degree, i, (i + 1) % first);
      for (int i = first; i < n; ++i) AddShapeLink(shape, degree, i, i + 1 < n ? i + 1 : first);
      AddShapeLink(shape, degree, Uniform(rng, 0, first - 1), Uniform(rng, first, n - 1));
      shape.what = "two rings of " + std::to_string(first) + " and " + std::to_string(n - first) + " and a bridge";
      break;
    }
    case 1: {
      for (int i = 0; i < n; ++i) AddShapeLink(shape, degree, i, (i + 1) % n);
      // A ring of 12 asks for 1 to 3 chords; below 8 nodes it is one.
      const int chords = Uniform(rng, 1, std::max(1, n / 4));
      AddRandomLinks(rng, shape, degree, chords, 0, n - 1);
      shape.what = "a ring of " + std::to_string(n) + " with chords";
      break;
    }
    case 2: {
      // Each node is tied to an earlier one, which keeps the tree connected. The loop ends because
      // the i earlier nodes hold only i - 1 links between them, so some of them still have room.
      for (int i = 1; i < n; ++i) {
        while (!AddShapeLink(shape, degree, i, Uniform(rng, 0, i - 1))) {
        }
      }
      AddRandomLinks(rng, shape, degree, Uniform(rng, 1, 3), 0, n - 1);
      shape.what = "a tree of " + std::to_string(n) + " with a few more links";
      break;
    }
    default:
      // The longest roads for a given number of nodes: the ends lie n - 1 links apart, so a long
      // enough chain has nodes beyond kSimRecordsReach of one another.
      for (int i = 0; i + 1 < n; ++i) AddShapeLink(shape, degree, i, i + 1);
      shape.what = "a chain of " + std::to_string(n);
      break;
  }
  // Who dials whom.
  for (auto& [a, b] : shape.links) {
    // The first of the pair is the one that dials. It becomes SimLink::a, and LinkUp and BackUp
    // tell the dialled side from the answering one by it.
    if (Chance(rng, 50)) std::swap(a, b);
  }
  return shape;
}

// --- the DXSpider model

std::string SimSpider::Stamp() {
  // The first stamp of a second is the bare second and the next ones count on: 5000, 5000.01,
  // 5000.02, and 5000.10 after 5000.09. The leading zero keeps them rising when read as decimal
  // numbers.
  const std::int64_t second = kSimStartSecond + now_() / 1000;
  if (second > stampSecond_) {
    stampSecond_ = second;
    stampCount_ = 0;
    return std::to_string(second);
  }
  ++stampCount_;
  return std::to_string(stampSecond_) + (stampCount_ < 10 ? ".0" : ".") + std::to_string(stampCount_);
}

// The line comes without its line end, which is added here. Links that have logged in but not yet
// sent PC20 are passed over, as is the link given as except.
void SimSpider::ToSetUpLinks(const std::string& line, int except) {
  for (const auto& [link, l] : links_) {
    if (link != except && l.setUp) send_(link, line + "\r\n");
  }
}

void SimSpider::LoggedIn(int link, const std::string& peer) {
  // Starts as not set up, even for a link that was here before, so records go to it only after its
  // PC20.
  links_[link] = Link{peer, false};
  send_(link, "PC18^DXSpider Version: 1.57 Build: 441 pc9x^5457^\r\n");
}

void SimSpider::Dropped(int link) {
  const auto it = links_.find(link);
  if (it == links_.end()) return;
  // A copy, because the erase below destroys the entry. The link goes first so that Links() no
  // longer names it and the D record is not sent to it; a link that was never set up was not
  // announced, and needs no D.
  const Link gone = it->second;
  links_.erase(it);
  if (gone.setUp) ToSetUpLinks(Own("D^^5" + gone.peer));
  Forget();
}

std::vector<std::string> SimSpider::Links() const {
  std::vector<std::string> calls;
  for (const auto& [link, l] : links_) {
    if (l.setUp) calls.push_back(l.peer);
  }
  return calls;
}

// Answers a PC20 with the set-up, answers pings and hands records to Take; any other line is
// ignored, as is all text on a link that has not logged in.
void SimSpider::Receive(int link, std::string_view text) {
  for (const std::string& line : SimLines(text)) {
    const auto it = links_.find(link);
    if (it == links_.end()) return;
    Link& l = it->second;
    if (line == "PC20^") {
      // Its configuration, then PC22; the links already set up hear of the new one, and
      // every link gets its C record.
      const bool again = l.setUp;
      // Set before the records below go out: Links() then names this peer in the C record, and
      // ToSetUpLinks sends that record to this link too. A repeated PC20 gets the configuration
      // again, but the other links hear no second A.
      l.setUp = true;
      const std::string a = Own("A^^5" + l.peer + ":127.0.0.1");
      const std::string k = Own("K^5" + kSimSpiderCall + ":5457:441^1^1");
      send_(link, a + "\r\n" + k + "\r\nPC22^\r\n");
      // Its first ping a couple of seconds later, which the node's set-up waits for.
      const std::string peer = l.peer;
      // The job takes copies and looks the link up again when it runs, since the link may have
      // dropped in those two seconds and a reference kept from here would dangle.
      later_(2000, [this, link, peer] {
        const auto still = links_.find(link);
        if (still != links_.end() && still->second.peer == peer) send_(link, "PC51^" + peer + "^" + kSimSpiderCall + "^1^\r\n");
      });
      if (!again) ToSetUpLinks(Own("A^^5" + l.peer), link);
      std::string c = "C^5" + kSimSpiderCall;
      // The record names itself and its peers with the digit 5 and its user with 1; Take tells
      // links from users by the same digits.
      for (const std::string& peer : Links()) c += "^5" + peer;
      ToSetUpLinks(Own(c + "^1" + kSimSpiderUser));
    } else if (line.starts_with("PC51^" + kSimSpiderCall + "^")) {
      const std::vector<std::string> f = SimFields(line);
      // Only a ping flagged 1 is answered, and the answer carries 0, so two ends do not answer
      // each other for ever.
      if (f.size() > 3 && f[3] == "1") send_(link, "PC51^" + f[2] + "^" + kSimSpiderCall + "^0^\r\n");
    } else if (line.starts_with("PC92^") || line.starts_with("PC93^")) {
      // The connector's configuration comes before its PC20, and is taken.
      Take(link, line);
    }
  }
}

// Judges a record by origin and stamp, applies it to held_ or heard, then relays it with one hop
// less. Records that are too short, carry an unreadable stamp or came back to their origin are
// dropped before anything is changed.
void SimSpider::Take(int link, const std::string& line) {
  const std::vector<std::string> f = SimFields(line);
  if (f.size() < 6) return;
  const std::string& origin = f[1];
  if (origin == kSimSpiderCall) return;
  const std::optional<Pc9xStamp> stamp = ReadPc9xStamp(f[2]);
  if (!stamp) return;
  // An equal stamp is dropped as well as an older one. That is what stops a record going round a
  // ring: its second arrival bears the stamp booked at the first.
  if (const auto last = last_.find(origin); last != last_.end() && *stamp <= last->second) return;
  last_[origin] = *stamp;
  // A record of a node linked here is taken only from its own link: a copy by another road
  // books its stamp and goes no further. (An announcement is taken from whichever road
  // brought it first.)
  const bool linkedHere = std::any_of(links_.begin(), links_.end(), [&](const auto& l) { return l.second.peer == origin; });
  if (line.starts_with("PC92^") && linkedHere && links_.at(link).peer != origin) return;
  // The line ends in "^", so the last field is empty and the hop count is the one before it. In
  // "PC92^X^5000^A^^5Y^H9^" the fields number 8, the hop is field 6, and the entries are fields 4
  // and 5, of which the empty one is skipped.
  const std::size_t hopAt = f.size() - 2;
  if (line.starts_with("PC93^")) {
    if (f[3] == "*") {
      // Counts copies rather than noting arrival, for CheckTyped compares the number. Records to a
      // single target are relayed but not counted.
      for (const std::string& token : Tokens(line)) ++heard[token];
    }
  } else if (f[3] == "A" || f[3] == "C" || f[3] == "D") {
    Held& held = held_[origin];
    // A C record is the whole state of its origin and replaces what was held; A adds to it and D
    // takes away.
    if (f[3] == "C") held = Held{};
    for (std::size_t i = 4; i < hopAt; ++i) {
      const std::string& entry = f[i];
      if (entry.size() < 2 || entry[0] < '0' || entry[0] > '9') continue;
      const int flags = entry[0] - '0';
      // The digit and anything from the colon on are cut off: in "5ABC:4.00" the colon is at 4, so
      // three characters from 1 give "ABC".
      const std::string call = entry.substr(1, entry.find(':') == std::string::npos ? std::string::npos : entry.find(':') - 1);
      if (call == origin) continue;
      // The 4 in the leading digit marks a node: 5 is 4 + 1 and goes to the links, 1 goes to the
      // users.
      std::set<std::string>& into = (flags & 4) ? held.links : held.users;
      if (f[3] == "D") {
        into.erase(call);
      } else {
        into.insert(call);
      }
    }
    Forget();
  }
  const std::string& hop = f[hopAt];
  int count = 0;
  // A field without the H, or without a number after it, leaves count at 0 and the record is not
  // relayed. The record has been applied by then: one that arrives with H1 is taken here and goes
  // no further, while H9 leaves as H8.
  if (hop.size() >= 2 && hop[0] == 'H') std::from_chars(hop.data() + 1, hop.data() + hop.size(), count);
  if (count <= 1) return;
  std::string relayed;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (i > 0) relayed += "^";
    relayed += i == hopAt ? "H" + std::to_string(count - 1) : f[i];
  }
  // The link it came from is left out, as that peer has it already.
  ToSetUpLinks(relayed, link);
}

// Walks outward from the peers linked here over the links the held records name. A link counts
// both ways even when only one of its ends has reported it.
std::set<std::string> SimSpider::Reach() const {
  std::map<std::string, std::set<std::string>> next;
  for (const auto& [node, held] : held_) {
    for (const std::string& other : held.links) {
      // Its own call is kept out of the walk. Otherwise it would list itself, and a record still
      // naming a link to it that has gone would bring that node back into reach.
      if (node == kSimSpiderCall || other == kSimSpiderCall) continue;
      next[node].insert(other);
      next[other].insert(node);
    }
  }
  // A link's node is reached from its log-in on: its configuration comes before the PC20.
  std::set<std::string> reached;
  std::deque<std::string> todo;
  for (const auto& [link, l] : links_) {
    if (reached.insert(l.peer).second) todo.push_back(l.peer);
  }
  while (!todo.empty()) {
    const std::string at = todo.front();
    todo.pop_front();
    for (const std::string& other : next[at]) {
      if (reached.insert(other).second) todo.push_back(other);
    }
  }
  return reached;
}

void SimSpider::Forget() {
  // A node stays while a link of its own or a record names a link of it, whether or not the
  // links reach it from here: the records of a far node may come before those of the node
  // between.
  std::set<std::string> named;
  for (const auto& [link, l] : links_) named.insert(l.peer);
  for (const auto& [node, held] : held_) {
    if (held.links.empty()) continue;
    named.insert(node);
    named.insert(held.links.begin(), held.links.end());
  }
  // Only held_ is cleaned. The stamps in last_ stay, so a late copy of an old record cannot bring
  // a forgotten node back.
  std::erase_if(held_, [&](const auto& entry) { return !named.contains(entry.first); });
}

std::set<std::string> SimSpider::ListedNodes() const { return Reach(); }

std::set<std::string> SimSpider::ListedUsers() const {
  std::set<std::string> users{kSimSpiderUser + "@" + kSimSpiderCall};
  // A node may be in reach with no record of its own held yet, being known from a link or from
  // another's record; it then adds no users.
  for (const std::string& node : Reach()) {
    const auto it = held_.find(node);
    if (it == held_.end()) continue;
    for (const std::string& user : it->second.users) users.insert(user + "@" + node);
  }
  return users;
}

// --- the run of a seed

NetworkSim::NetworkSim(std::uint64_t seed, Options options) : seed_(seed), options_(options), rng_(seed) {
  shape_ = MakeSimShape(rng_, options_.leastNodes, options_.mostNodes);
  firstUp_ = Chance(rng_, 50);
  const int nodes = shape_.nodes;
  std::vector<std::pair<int, int>> pairs = shape_.links;
  if (Chance(rng_, 35)) {
    // The DXSpider takes the index after the last real node. Vectors sized by node count have no
    // place for it, so code that indexes them has to ask IsSpider first.
    spider_ = nodes;
    const int count = Chance(rng_, 50) ? 2 : 1;
    std::set<int> to;
    while (static_cast<int>(to.size()) < count) to.insert(Uniform(rng_, 0, nodes - 1));
    // The real node is the first of the pair, so the DXSpider is only ever the b end of a link.
    // LinkUp, LinkDown and the spider's own callbacks rely on that.
    for (int n : to) pairs.emplace_back(n, spider_);
  }
  // Streams are handed out from 1 in the order of the links at each node, and a link keeps its two
  // streams for the whole run. The extra place is for the DXSpider.
  std::vector<int> nextStream(static_cast<std::size_t>(nodes + 1), 1);
  for (const auto& [a, b] : pairs) {
    SimLink l;
    l.a = a;
    l.b = b;
    l.sa = nextStream[static_cast<std::size_t>(a)]++;
    l.sb = nextStream[static_cast<std::size_t>(b)]++;
    // Each way has a delay of its own, and about one in seven is slow by seconds. So a record can
    // arrive by a long road before the copy on the direct link, and an answer can take far longer
    // than the question.
    for (int& delay : l.delay) delay = Chance(rng_, 15) ? Uniform(rng_, 1000, 3000) : Uniform(rng_, 0, 100);
    // Finds the link from what a front end record gives, the node and its stream. The DXSpider has
    // no front end, so its end is not entered.
    linkOf_[{a, l.sa}] = static_cast<int>(links_.size());
    if (!IsSpider(b)) linkOf_[{b, l.sb}] = static_cast<int>(links_.size());
    links_.push_back(l);
  }
  // Two queues a link: 2 * link carries from a to b, and 2 * link + 1 from b to a.
  inFlight_.resize(2 * links_.size());
  alive_.assign(static_cast<std::size_t>(nodes), true);
  heldFor_.resize(static_cast<std::size_t>(nodes));
  users_.resize(static_cast<std::size_t>(nodes));
  callsIn_.resize(static_cast<std::size_t>(nodes));

  rig_ = std::make_unique<NodeLinkRig>(nodes);
  for (int n = 0; n < nodes; ++n) {
    Configure(rig_->node(n), n);
    rig_->Streams(n, kSimLastStream);
  }
  if (spider_ >= 0) {
    // The model has no clock, wire or timer of its own. Its lines pass through Carry like a
    // node's, with the same delays and the same checks for second copies and storms, and its
    // timers are jobs that Settle waits for.
    spiderModel_ = std::make_unique<SimSpider>(
        [this] { return Now(); }, [this](int link, const std::string& text) { Carry(link, spider_, text); },
        [this](std::int64_t ms, std::function<void()> job) { At(Now() + ms, std::move(job)); });
  }
}

NetworkSim::~NetworkSim() = default;

// Used at the first start and again by Kill for the restarted node, so anything a node needs to be
// set has to be set here or it is lost at a restart.
void NetworkSim::Configure(Node& node, int n) const {
  // An announcement is taken only from a call the country file knows: every call here is
  // English, and a country file of England alone reads in a moment.
  std::filesystem::create_directories(node.home / "data/files");
  qz::test::Put(node.home / "data/files/cty_wt_mod.dat",
                "England:                  14:  27:  EU:   52.77:     1.47:     0.0:  G:\r\n    2E,G,M;\r\n");
  node.geo.cty.ReadWT_Mod();
  node.utc.CheckTodaysDate();
  // The history rings, dimensioned as start-up does, small.
  node.settings.MaxSpots = 200;
  node.settings.MaxAnn = 200;
  node.bulletins.DimSpotAndAnnStores(node.settings.MaxSpots, node.settings.MaxAnn);
  node.settings.ClusterCall = SimNodeCall(n);
  node.link.FrontEndVersion = "4.00";
  // Each node has table entries for all the others, linked or not, so that any two could be joined
  // without touching the configuration.
  for (int other = 0; other < shape_.nodes; ++other) {
    if (other == n) continue;
    test::NodeTableEntry(node, SimNodeCall(other), "QZC");
    test::OutgoingEntry(node, SimNodeCall(other), "127.0.0.1");
  }
  if (spider_ >= 0) {
    test::NodeTableEntry(node, kSimSpiderCall, "DXS");
    test::OutgoingEntry(node, kSimSpiderCall, "127.0.0.1");
  }
}

void NetworkSim::Note(const std::string& what) {
  std::ostringstream line;
  // Pads the milliseconds digit by digit: 12045 gives 12, then 0, 4 and 5, which reads
  // "t=12.045s".
  line << "t=" << Now() / 1000 << "." << (Now() % 1000) / 100 << (Now() % 100) / 10 << (Now() % 10) << "s " << what;
  events_.push_back(line.str());
  if (options_.verbose) std::printf("%s\n", line.str().c_str());
}

void NetworkSim::Fail(const std::string& kind, const std::string& what) {
  // The first failure is the one kept; later ones are mostly its consequences. The loops of the
  // run stop on Failed().
  if (Failed()) return;
  // A kind of failure already known may be set aside to look for the next.
  if (const char* ignored = std::getenv("QZ_SIM_IGNORE"); ignored != nullptr) {
    // Commas round both the list and the kind make it match whole entries only: with "talk
    // lost,record storm" the kind "talk" is not set aside.
    const std::string list = std::string(",") + ignored + ",";
    if (list.find("," + kind + ",") != std::string::npos) {
      if (ignoredSeen_.insert(kind).second) Note("set aside: " + kind + ": " + what);
      return;
    }
  }
  failureKind_ = kind;
  failure_ = kind + ": " + what;
  Note("FAILED " + failure_);
}

std::string NetworkSim::Trace() const {
  std::ostringstream out;
  out << "seed " << seed_ << " (QZ_SIM_SEED=" << seed_ << " replays it): " << shape_.what
      << (spider_ >= 0 ? ", with a DXSpider" : "") << (firstUp_ ? ", users logged in before the links" : "") << "\n  links:";
  for (const SimLink& l : links_) {
    out << " " << LinkName(l) << "(" << l.delay[0] << "/" << l.delay[1] << "ms)";
  }
  out << "\n";
  for (const std::string& event : events_) out << "  " << event << "\n";
  return out.str();
}

void NetworkSim::At(std::int64_t when, std::function<void()> job) {
  // The running number after the time keeps jobs for the same moment in the order they were added,
  // and keeps their keys apart. Dropping and restoring a link in the same millisecond depends on
  // it.
  jobs_.emplace(std::pair(when, ++jobSeq_), std::move(job));
}

// Moves the clock to the next due line or job, or by one step if that comes sooner, and lets Pump
// work off what has come due. Only the front of each queue is looked at, which is enough because
// Carry keeps them in order of time.
void NetworkSim::RunTo(std::int64_t until) {
  while (Now() < until && !Failed()) {
    std::int64_t next = until;
    bool flying = false;
    for (const auto& way : inFlight_) {
      if (way.empty()) continue;
      flying = true;
      next = std::min(next, way.front().due);
    }
    if (!jobs_.empty()) next = std::min(next, jobs_.begin()->first.first);
    // While lines are about, time goes in small steps, so that what a node writes leaves
    // when it wrote it; in between, in larger ones, a timer's lines leaving at the step's end.
    const bool busy = flying || Now() - lastWrite_ < 300;
    next = std::min(next, Now() + (busy ? 20 : 500));
    if (next > Now()) rig_->loop.advance(std::chrono::milliseconds(next - Now()));
    Pump();
  }
}

void NetworkSim::Pump() {
  // Goes round until nothing more is due at this moment, since a delivery may bring an answer on a
  // link with no delay. The limit of rounds keeps two ends that answer each other at once from
  // holding the clock still for ever.
  for (int round = 0; round < 1000 && !Failed(); ++round) {
    rig_->Settle();
    for (int n = 0; n < shape_.nodes; ++n) TakeFrom(n);
    bool moved = false;
    while (!jobs_.empty() && jobs_.begin()->first.first <= Now() && !Failed()) {
      // Taken out of the map before it runs, because a job may add jobs itself. The time of the
      // event is booked first, for Settle counts its quiet time from there.
      std::function<void()> job = std::move(jobs_.begin()->second);
      jobs_.erase(jobs_.begin());
      lastEvent_ = Now();
      job();
      moved = true;
    }
    for (std::size_t way = 0; way < inFlight_.size(); ++way) {
      const int link = static_cast<int>(way / 2);
      const bool fromB = way % 2 == 1;
      while (!inFlight_[way].empty() && inFlight_[way].front().due <= Now()) {
        // Moved out and removed before the delivery: the DXSpider answers at once from within
        // Deliver, which adds to these queues.
        const InFlight item = std::move(inFlight_[way].front());
        inFlight_[way].pop_front();
        const SimLink& l = links_[static_cast<std::size_t>(link)];
        if (!l.up || item.epoch != l.epoch) continue;  // lost with its connection
        Deliver(link, fromB ? l.a : l.b, item.text);
        moved = true;
      }
    }
    if (!moved) return;
  }
}

// Turns what node n has written to its front end into lines on links and text for users. A
// broadcast comes as two records, the text and then its targets, so the text is kept on the front
// end between them.
void NetworkSim::TakeFrom(int n) {
  test::FakeFrontEnd& front = rig_->front(n);
  for (const Fields& f : front.Take()) {
    if (f.size() < 2) continue;
    const int stream = std::atoi(f[1].c_str());
    if (f[0] == "-1" && f.size() >= 3) {
      front.broadcast = f[2];
    } else if (f[0] == "-2" && f.size() >= 3) {
      // "<stream>^E<connection id>^E" per target.
      const std::string& list = f[2];
      // Reads pairs, each part closed by ^E: "3^E17^E12^E40^E" writes the text to stream 3 for
      // connection 17 and to stream 12 for connection 40. A last part without its ^E is taken to
      // the end of the list.
      for (std::size_t from = 0; from < list.size();) {
        const std::size_t a = list.find('\x05', from);
        if (a == std::string::npos) break;
        const std::size_t b = list.find('\x05', a + 1);
        const std::string id = list.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
        Written(n, std::atoi(list.substr(from, a - from).c_str()), front.broadcast, id);
        from = b == std::string::npos ? list.size() : b + 1;
      }
    } else if ((f[0] == "0" || f[0] == "3") && f.size() >= 3) {
      Written(n, stream, f[2]);
    } else if (f[0] == "8" || f[0] == "10" || f[0] == "99") {
      const auto link = linkOf_.find({n, stream});
      // A failure only while the simulation holds the link to be up. After LinkDown, or before the
      // log-in in LinkUp, a node may close the stream.
      if (link != linkOf_.end() && links_[static_cast<std::size_t>(link->second)].up) {
        const SimLink& l = links_[static_cast<std::size_t>(link->second)];
        Fail("closes a link", SimNodeCall(n) + " closed its link " + LinkName(l) + " (record " + f[0] + " " +
                                  (f.size() > 2 ? f[2] : "") + ")");
      }
    }
  }
  front.records.clear();
}

// Streams below kSimFirstUserStream belong to links, the others to users. An empty connId means
// the record named no connection, and then only the stream decides.
void NetworkSim::Written(int n, int stream, const std::string& text, std::string_view connId) {
  if (stream < kSimFirstUserStream) {
    const auto link = linkOf_.find({n, stream});
    if (link == linkOf_.end()) return;
    const SimLink& l = links_[static_cast<std::size_t>(link->second)];
    const int conn = l.a == n ? l.connA : l.connB;
    // Streams are used again by later connections, so text meant for an earlier connection must
    // not reach the one that now has the stream.
    if (!l.up || (!connId.empty() && std::to_string(conn) != connId)) return;
    Carry(link->second, n, text);
    return;
  }
  const auto user = users_[static_cast<std::size_t>(n)].find(stream);
  if (user == users_[static_cast<std::size_t>(n)].end()) return;
  if (!connId.empty() && std::to_string(user->second.connId) != connId) return;
  if (options_.verbose && std::getenv("QZ_SIM_USERS") != nullptr) {
    for (const std::string& line : SimLines(text)) {
      std::printf("    t=%lld.%03llds %s to %s: %s\n", static_cast<long long>(Now() / 1000),
                  static_cast<long long>(Now() % 1000), SimNodeCall(n).c_str(), user->second.call.c_str(), line.c_str());
    }
  }
  // Counts for each token who saw it and how often, as "call@node". CheckTyped reads a lost line
  // as 0 and a doubled one as 2 or more.
  for (const std::string& token : Tokens(text)) ++heard_[token][user->second.call + "@" + SimNodeCall(n)];
}

void NetworkSim::Carry(int link, int from, const std::string& text) {
  SimLink& l = links_[static_cast<std::size_t>(link)];
  if (!l.up) return;
  const int way = from == l.a ? 0 : 1;
  const int to = way == 0 ? l.b : l.a;
  for (const std::string& line : SimLines(text)) {
    if (!line.starts_with("PC92^") && !line.starts_with("PC93^")) continue;
    lastRecordLine_ = Now();
    // A record may pass once per link, way and session. A new session, begun by a connection, a
    // PC20 or a restart, allows everything to be told again; without the session in the key each
    // new set-up would be taken for a repeat.
    const std::string key = std::to_string(link) + "/" + std::to_string(l.session) + "/" + std::to_string(way) + "/" +
                            SimRecordKey(line);
    if (!carried_.insert(key).second) {
      Fail("passes a record twice", CallOf(from) + " sent a second copy on its link to " + CallOf(to) +
                                        " (connection " + std::to_string(way == 0 ? l.connA : l.connB) +
                                        "): " + line);
    }
    // Counted over the whole network since the last newBudget, not per link or node.
    if (++changeLines_ > budget_) {
      Fail("record storm", "more than " + std::to_string(budget_) + " PC92/PC93 lines since the change; the last " +
                               CallOf(from) + " to " + CallOf(to) + ": " + line);
    }
  }
  if (options_.verbose && std::getenv("QZ_SIM_LINES") != nullptr) {
    for (const std::string& line : SimLines(text)) {
      std::printf("    t=%lld.%03llds %s > %s: %s\n", static_cast<long long>(Now() / 1000), static_cast<long long>(Now() % 1000),
                  CallOf(from).c_str(), CallOf(to).c_str(), line.c_str());
    }
  }
  lastWrite_ = Now();
  std::deque<InFlight>& queue = inFlight_[static_cast<std::size_t>(2 * link + way)];
  std::int64_t due = Now() + l.delay[way];
  // No line overtakes an earlier one on the same way, as on a real stream connection. RunTo and
  // Pump depend on the due times in a queue not falling.
  if (!queue.empty()) due = std::max(due, queue.back().due);
  queue.push_back({due, l.epoch, text.ends_with("\r\n") ? text : text + "\r\n"});
}

void NetworkSim::Deliver(int link, int to, const std::string& text) {
  SimLink& l = links_[static_cast<std::size_t>(link)];
  // A node asked for the set-up again (by a restarted peer) tells everything anew from then.
  for (const std::string& line : SimLines(text)) {
    if (line == "PC20^") ++l.session;
  }
  if (IsSpider(to)) {
    spiderModel_->Receive(link, text);
    return;
  }
  ToNode(to, "AA00^" + std::to_string(to == l.a ? l.sa : l.sb) + "^" + text);
}

// While a node is down its front end still runs and keeps the records for it in order; BackUp
// hands them over.
void NetworkSim::ToNode(int n, const std::string& record) {
  if (!alive_[static_cast<std::size_t>(n)]) {
    heldFor_[static_cast<std::size_t>(n)].push_back(record);
    return;
  }
  rig_->front(n).Send(record);
}

// Does nothing when the link is up already or a real end is down. A restoring that comes while a
// node is down is therefore dropped, not put off, and the link stays down until a later change
// picks it.
void NetworkSim::LinkUp(int link) {
  SimLink& l = links_[static_cast<std::size_t>(link)];
  if (l.up || !alive_[static_cast<std::size_t>(l.a)] || (!IsSpider(l.b) && !alive_[static_cast<std::size_t>(l.b)])) return;
  Note("link " + LinkName(l) + " up");
  // The epoch marks lines in flight with their connection, so Pump throws away what was sent on an
  // earlier one.
  ++l.epoch;
  ++l.session;
  // Connection ids come from one counter for links and users together, so an id is not used twice
  // in a run and a stale one can be told from the present one.
  l.connA = ++nextConnId_;
  // The last argument is 0 at the dialling end and 1 at the answering end, the same mark BackUp
  // puts in its AA38 records.
  rig_->Connect(l.a, l.sa, l.connA, 0);
  if (!IsSpider(l.b)) {
    l.connB = ++nextConnId_;
    rig_->Connect(l.b, l.sb, l.connB, 1);
  }
  // What the nodes answer a connection before its log-in (a banner, a prompt) is for a
  // human and goes nowhere.
  rig_->Settle();
  TakeFrom(l.a);
  if (!IsSpider(l.b)) TakeFrom(l.b);
  // Only now do lines travel. The text taken just above was dropped by Written because the link
  // was not up, and moving this line before it would send the banner to the peer.
  l.up = true;
  if (IsSpider(l.b)) {
    rig_->LogIn(l.a, l.sa, kSimSpiderCall);
    spiderModel_->LoggedIn(link, SimNodeCall(l.a));
  } else {
    rig_->LogIn(l.b, l.sb, SimNodeCall(l.a));
    rig_->LogIn(l.a, l.sa, SimNodeCall(l.b));
  }
}

void NetworkSim::LinkDown(int link, const std::string& why) {
  SimLink& l = links_[static_cast<std::size_t>(link)];
  if (!l.up) return;
  Note("link " + LinkName(l) + " " + why);
  // Marked down before anyone is told: what a node still writes to the link is then dropped, and
  // its closing of the stream is no failure. A node that is down gets its AA17 with the other held
  // records.
  l.up = false;
  inFlight_[static_cast<std::size_t>(2 * link)].clear();
  inFlight_[static_cast<std::size_t>(2 * link + 1)].clear();
  ToNode(l.a, "AA17^" + CallOf(l.b) + "^" + std::to_string(l.sa) + "^" + std::to_string(l.connA));
  if (IsSpider(l.b)) {
    spiderModel_->Dropped(link);
  } else {
    ToNode(l.b, "AA17^" + CallOf(l.a) + "^" + std::to_string(l.sb) + "^" + std::to_string(l.connB));
  }
}

// The node stops but its front end does not: links and users stay connected, and what arrives
// meanwhile is held. The peers therefore see no drop, only silence.
void NetworkSim::Kill(int n, int downMs) {
  if (!alive_[static_cast<std::size_t>(n)]) return;
  // What it wrote before it died has left.
  rig_->Settle();
  TakeFrom(n);
  Note("kill " + SimNodeCall(n) + ", started again " + std::to_string(downMs) + " ms later");
  // The new node is made and configured at once, but counts as down until BackUp, which alone
  // tells it of its connections. What it wrote while starting is thrown away.
  rig_->Restart(n, [&](Node& node) { Configure(node, n); });
  rig_->front(n).records.clear();
  alive_[static_cast<std::size_t>(n)] = false;
  At(Now() + downMs, [this, n] { BackUp(n); });
}

void NetworkSim::BackUp(int n) {
  Note(SimNodeCall(n) + " is back: the front end reports what it holds");
  usersTouched_ = true;
  alive_[static_cast<std::size_t>(n)] = true;
  for (SimLink& l : links_) {
    // The node has forgotten what it told its peers and may send it all again, so its links begin
    // a new session for the check in Carry.
    if (l.a == n || l.b == n) ++l.session;
  }
  test::FakeFrontEnd& front = rig_->front(n);
  // The order matters: first the AA01, then an AA38 for each connection still there, and the held
  // records last, since lines in them belong to streams the node has to know by then. A link that
  // dropped meanwhile gets no AA38, though its AA17 is among the held records.
  front.Send("AA01^1^" + std::to_string(kSimLastStream));
  const std::string tail = "^cyan^14-Dec-2026 0440Z^";
  for (int stream = 1; stream <= kSimLastStream; ++stream) {
    if (const auto link = linkOf_.find({n, stream}); link != linkOf_.end()) {
      const SimLink& l = links_[static_cast<std::size_t>(link->second)];
      if (!l.up) continue;
      const bool dialled = l.a == n;
      front.Send("AA38^" + CallOf(dialled ? l.b : l.a) + "^" + std::to_string(stream) + "^2^127.0.0.1" + tail +
                 (dialled ? "0" : "1") + "^" + std::to_string(dialled ? l.connA : l.connB));
    }
    const auto& users = users_[static_cast<std::size_t>(n)];
    if (const auto user = users.find(stream); user != users.end()) {
      front.Send("AA38^" + user->second.call + "^" + std::to_string(stream) + "^2^10.0.0." + std::to_string(stream) +
                 tail + "1^" + std::to_string(user->second.connId));
    }
  }
  std::vector<std::string> held = std::move(heldFor_[static_cast<std::size_t>(n)]);
  // A moved-from vector is valid but its content is not promised, so it is emptied for the next
  // time the node is down.
  heldFor_[static_cast<std::size_t>(n)].clear();
  for (const std::string& record : held) front.Send(record);
}

void NetworkSim::LogIn(int n) {
  if (!alive_[static_cast<std::size_t>(n)]) return;
  std::set<int>& in = callsIn_[static_cast<std::size_t>(n)];
  // A node with all its calls in use takes no more, which also makes sure that the search for a
  // free call below comes to an end.
  if (static_cast<int>(in.size()) >= kSimCallsPerNode) return;
  int k = Uniform(rng_, 0, kSimCallsPerNode - 1);
  while (in.contains(k)) k = (k + 1) % kSimCallsPerNode;
  auto& users = users_[static_cast<std::size_t>(n)];
  int stream = kSimFirstUserStream;
  while (users.contains(stream)) ++stream;
  if (stream > kSimLastStream) return;
  const std::string call = SimUserCall(n, k);
  const int connId = ++nextConnId_;
  Note(call + " logs in at " + SimNodeCall(n));
  usersTouched_ = true;
  in.insert(k);
  // Entered before the node is told, so that Written finds the slot when the greeting is taken
  // from the front end.
  users[stream] = UserSlot{call, connId};
  rig_->Connect(n, stream, connId, 1, "10.0.0." + std::to_string(stream));
  rig_->LogIn(n, stream, call);
}

void NetworkSim::LogOut(int n) {
  if (!alive_[static_cast<std::size_t>(n)]) return;
  auto& users = users_[static_cast<std::size_t>(n)];
  if (users.empty()) return;
  auto user = users.begin();
  std::advance(user, Uniform(rng_, 0, static_cast<int>(users.size()) - 1));
  Note(user->second.call + " logs out of " + SimNodeCall(n));
  usersTouched_ = true;
  rig_->front(n).Send("AA17^" + user->second.call + "^" + std::to_string(user->first) + "^" +
                      std::to_string(user->second.connId));
  // The last letter of the call is its number at the node, "A" for 0 and "C" for 2. Freeing it
  // lets LogIn use the call again. The slot is erased last because the lines above still read from
  // it.
  callsIn_[static_cast<std::size_t>(n)].erase(user->second.call.back() - 'A');
  users.erase(user);
}

// Types a line as a random user of node n and books it in typed_ for CheckTyped. A talk goes to a
// user at any node, in reach or not, for the check also covers talk that must not arrive. With
// nobody to talk to nothing is typed.
void NetworkSim::Type(int n, bool talk) {
  const auto& users = users_[static_cast<std::size_t>(n)];
  if (users.empty() || !alive_[static_cast<std::size_t>(n)]) return;
  auto user = users.begin();
  std::advance(user, Uniform(rng_, 0, static_cast<int>(users.size()) - 1));
  // A fresh token for each line, so that copies of one line are not counted with those of another.
  const std::string token = "qzsim" + std::to_string(++tokens_);
  Typed typed{token, n, user->second.call, ""};
  if (talk) {
    std::vector<std::string> others;
    for (int m = 0; m < shape_.nodes; ++m) {
      for (const auto& [stream, slot] : users_[static_cast<std::size_t>(m)]) {
        if (slot.call != typed.from) others.push_back(slot.call + "@" + SimNodeCall(m));
      }
    }
    if (others.empty()) return;
    typed.to = others[static_cast<std::size_t>(Uniform(rng_, 0, static_cast<int>(others.size()) - 1))];
  }
  const std::string line =
      talk ? "TALK " + typed.to.substr(0, typed.to.find('@')) + " hello " + token : "ANN/FULL hello " + token;
  Note(typed.from + " at " + SimNodeCall(n) + " types " + line);
  typed_.push_back(typed);
  rig_->front(n).Lines(user->first, line + "\r\n");
}

void NetworkSim::UserChurn(std::int64_t within, int events) {
  for (int i = 0; i < events; ++i) {
    const int n = Uniform(rng_, 0, shape_.nodes - 1);
    // Whether to log in or out is settled now, by who is there now, but the job runs later. If the
    // node is down, full or empty by then, LogIn and LogOut do nothing.
    const bool in = users_[static_cast<std::size_t>(n)].empty() || Chance(rng_, 50);
    At(Now() + Uniform(rng_, 0, static_cast<int>(within)), [this, n, in] { in ? LogIn(n) : LogOut(n); });
  }
}

// Links from one node to each other, breadth first over the links that are up, so the first count
// found is the shortest. Nodes that cannot be reached are missing from the map, and the node
// itself is there with 0.
std::map<int, int> NetworkSim::Distances(int from) const {
  std::map<int, int> hops{{from, 0}};
  std::deque<int> todo{from};
  while (!todo.empty()) {
    const int at = todo.front();
    todo.pop_front();
    for (const SimLink& l : links_) {
      if (!l.up) continue;
      const int other = l.a == at ? l.b : l.b == at ? l.a : -1;
      if (other >= 0 && !hops.contains(other)) {
        hops[other] = hops[at] + 1;
        todo.push_back(other);
      }
    }
  }
  return hops;
}

std::set<std::string> NetworkSim::TruthUsers(int n) const {
  if (IsSpider(n)) return {kSimSpiderUser + "@" + kSimSpiderCall};
  std::set<std::string> users;
  for (const auto& [stream, slot] : users_[static_cast<std::size_t>(n)]) users.insert(slot.call + "@" + SimNodeCall(n));
  return users;
}

void NetworkSim::Settle(const std::string& after, std::int64_t quietMs) {
  const std::int64_t started = Now();
  while (!Failed()) {
    RunTo(Now() + 1000);
    const bool flying = std::any_of(inFlight_.begin(), inFlight_.end(), [](const auto& way) { return !way.empty(); });
    // The users' batches go out half a minute after a log-in or a log-out.
    const std::int64_t quiet = usersTouched_ ? std::max<std::int64_t>(quietMs, 33000) : quietMs;
    // Settled means no line in flight, no job waiting, the quiet time gone by since the last job
    // and five seconds without a record. The quiet time is needed because a node's own timers are
    // not among the jobs and may yet write.
    if (!flying && jobs_.empty() && Now() >= lastEvent_ + quiet && Now() - lastRecordLine_ >= 5000) break;
    // Counts from the last job or the start of the wait, whichever is later, so a long row of
    // planned changes does not use up the five minutes.
    if (Now() - std::max(started, lastEvent_) > 300000) {
      Fail("never settles", "PC92/PC93 lines still going five minutes after " + after);
    }
  }
}

std::string NetworkSim::LinkStates(int n) const {
  if (IsSpider(n)) {
    std::string out = "; its links set up:";
    for (const std::string& peer : spiderModel_->Links()) out += " " + peer;
    return out;
  }
  std::ostringstream out;
  out << "; its links (stream: peer state kind flags):";
  for (const SimLink& l : links_) {
    if (!l.up || (l.a != n && l.b != n)) continue;
    const int stream = l.a == n ? l.sa : l.sb;
    const link::Stream& row = rig_->node(n).link.Row(stream);
    out << " " << stream << ": " << CallOf(l.a == n ? l.b : l.a) << " " << row.StreamState << " " << row.LinkKind << " 0x"
        << std::hex << row.NodeInitFlags << std::dec << ";";
  }
  if (options_.verbose) {
    const Nodes& t = rig_->node(n).nodes;
    out << "\n  RoutingList:";
    for (int k = 1; k <= t.RoutingListCount && k < static_cast<int>(t.RoutingList.size()); ++k) {
      out << " [" << t.RoutingList[static_cast<std::size_t>(k)] << "]";
    }
    out << "\n  roads:";
    for (const auto& [call, road] : t.Network.Ways()) {
      out << " " << call << " over " << road.link << " after " << road.parent << " (" << road.hops << (road.named ? "" : " heard")
          << ")";
    }
  }
  return out.str();
}

// Works out from the links that are up and the users logged in what each node should list, and
// compares the sets exactly, so that both a missing and a left-over entry fail. It holds only for
// a settled network.
void NetworkSim::CheckLists(const std::string& after) {
  std::set<std::string> nodeCalls{kSimSpiderCall};
  for (int n = 0; n < shape_.nodes; ++n) nodeCalls.insert(SimNodeCall(n));
  const int all = shape_.nodes + (spider_ >= 0 ? 1 : 0);
  for (int n = 0; n < all && !Failed(); ++n) {
    // The DXSpider takes a record whatever its hop count: it hears of what its neighbours,
    // one link nearer the origin, take.
    const int reach = IsSpider(n) ? kSimRecordsReach + 1 : kSimRecordsReach;
    std::set<std::string> nodes, users = TruthUsers(n);
    for (const auto& [other, hops] : Distances(n)) {
      // Hop 0 is the node itself, which is not in its own list of nodes; its own users were put in
      // beforehand.
      if (hops < 1 || hops > reach) continue;
      nodes.insert(CallOf(other));
      const std::set<std::string> theirs = TruthUsers(other);
      users.insert(theirs.begin(), theirs.end());
    }
    std::set<std::string> listedNodes, listedUsers;
    if (IsSpider(n)) {
      listedNodes = spiderModel_->ListedNodes();
      listedUsers = spiderModel_->ListedUsers();
    } else {
      const Nodes& t = rig_->node(n).nodes;
      const std::string own = SimNodeCall(n);
      for (int k = 1; k <= t.RoutingListCount && k < static_cast<int>(t.RoutingList.size()); ++k) {
        const std::string& row = t.RoutingList[static_cast<std::size_t>(k)];
        // The call is the first word of the row; a row without a blank is taken whole.
        const std::string call = row.substr(0, row.find(' '));
        if (!call.empty() && call != own) listedNodes.insert(call);
      }
      // A link's own node is a node here once its link counts among the local nodes, though
      // RoutingList has a row of it only once it has told something over that link.
      const link::Link& streams = rig_->node(n).link;
      for (int stream = 1; stream <= streams.MaxStream(); ++stream) {
        const link::Stream& row = streams.StreamTable[static_cast<std::size_t>(stream)];
        if (row.LinkKind == 3 && CountsAsLocalNode(row) && !row.Callsign.empty()) listedNodes.insert(row.Callsign);
      }
      for (std::size_t i = 1; i < t.LocalUserList.size(); ++i) {
        const std::string call = t.LocalUserList[i].substr(0, t.LocalUserList[i].find(' '));
        if (!call.empty()) listedUsers.insert(call + "@" + own);
      }
      for (const std::string& entry : qz::test::NetworkUsers(t)) {
        const std::size_t blank = entry.find(' ');
        if (blank == std::string::npos) continue;
        const std::string user = entry.substr(0, blank), at = entry.substr(blank + 1);
        // The node's own users were read from LocalUserList above, and rows naming a node as a
        // user are not users in the sense of TruthUsers.
        if (at != own && !nodeCalls.contains(user)) listedUsers.insert(user + "@" + at);
      }
    }
    // Nodes are compared first: a wrong node mostly brings wrong users with it, and the nodes say
    // more about the cause.
    if (listedNodes != nodes) {
      Fail("lists the wrong nodes", CallOf(n) + " after " + after + ": " + Difference(listedNodes, nodes) + LinkStates(n));
    } else if (listedUsers != users) {
      Fail("lists the wrong users", CallOf(n) + " after " + after + ": " + Difference(listedUsers, users) + LinkStates(n));
    }
  }
}

// Checks the files by starting a second, separate node on a copy of them and asking what it finds,
// so the running node's memory cannot hide something missing on disk.
void NetworkSim::CheckKeptFiles() {
  for (int n = 0; n < shape_.nodes && !Failed(); ++n) {
    Node& node = rig_->node(n);
    std::set<std::string> nodes, users;
    for (const auto& [other, hops] : Distances(n)) {
      if (hops < 1 || hops > kSimRecordsReach) continue;
      nodes.insert(CallOf(other));
      const std::set<std::string> theirs = TruthUsers(other);
      users.insert(theirs.begin(), theirs.end());
    }
    // "<link> <connection id>" of each link up here.
    std::set<std::string> connections;
    for (const SimLink& l : links_) {
      if (l.up && l.a == n) connections.insert(CallOf(l.b) + " " + std::to_string(l.connA));
      if (l.up && l.b == n) connections.insert(CallOf(l.a) + " " + std::to_string(l.connB));
    }
    // Waits for pending writes, or the copy below could catch the files before the last change.
    node.nodes.KeptRemoteUsers.WaitForDisk();
    qz::test::TestNode fresh;
    std::filesystem::create_directories(fresh.node.home / "data");
    std::error_code ec;
    // An error is not reported here: a directory that cannot be copied leaves the fresh node with
    // nothing, which shows below as nodes it lacks whenever there should be any.
    std::filesystem::copy(node.home / "data/pc9x", fresh.node.home / "data/pc9x", std::filesystem::copy_options::recursive,
                          ec);
    fresh.node.settings.ClusterCall = SimNodeCall(n);
    std::set<std::string> keptNodes, keptUsers, strayConnections;
    for (const std::string& line : fresh.node.nodes.KeptRemoteUsers.Found()) {
      std::istringstream words(line);
      std::string link, conn, at, user;
      // A line holds link, connection, node and user. One for the node itself has three words,
      // which leaves user empty.
      words >> link >> conn >> at >> user;
      // The id has to be that of the present connection: after a flap, an entry under the old id
      // counts as stray though the peer is the same.
      if (!connections.contains(link + " " + conn)) strayConnections.insert(link + " " + conn);
      if (user.empty()) {
        keptNodes.insert(at);
      } else {
        keptUsers.insert(user + "@" + at);
      }
    }
    const std::string call = SimNodeCall(n);
    if (keptNodes != nodes) {
      Fail("keeps the wrong nodes on disk", call + ": a node started on its files " + Difference(keptNodes, nodes));
    } else if (keptUsers != users) {
      Fail("keeps the wrong users on disk", call + ": a node started on its files " + Difference(keptUsers, users));
    } else if (!strayConnections.empty()) {
      Fail("keeps the wrong connections on disk", call + ": a node started on its files takes back over " +
                                                      Joined(strayConnections));
    }
  }
}

// Compares the copies counted in heard_ with what the links allow. Distances are taken now, not at
// the typing, so no link may change in between; Run calls it straight after the typing has
// settled.
void NetworkSim::CheckTyped() {
  for (const Typed& t : typed_) {
    if (Failed()) break;
    const std::map<int, int> hops = Distances(t.node);
    const auto expected = [&](int m) -> std::optional<int> {
      const auto at = hops.find(m);
      // Three answers: 0 copies without a road, exactly 1 within reach, and no verdict for a node
      // that is connected but too far off.
      if (at == hops.end()) return 0;
      if (at->second > kSimRecordsReach) return std::nullopt;  // connected, beyond the records' reach
      return 1;
    };
    const auto heard = [&](const std::string& who) {
      const auto token = heard_.find(t.token);
      if (token == heard_.end()) return 0;
      const auto at = token->second.find(who);
      return at == token->second.end() ? 0 : at->second;
    };
    const std::string what = t.from + " at " + SimNodeCall(t.node) + " typed " + (t.to.empty() ? "ANN/FULL" : "TALK") +
                             " " + t.token + ": ";
    if (!t.to.empty()) {
      const std::string node = t.to.substr(t.to.find('@') + 1);
      // The search ends because Type built the address from the call of a node in the shape.
      int m = 0;
      while (SimNodeCall(m) != node) ++m;
      const std::optional<int> want = expected(m);
      if (want && heard(t.to) != *want) {
        Fail(*want == 0 ? "talk reaches a user out of reach" : heard(t.to) == 0 ? "talk lost" : "talk doubled",
             what + t.to + " got it " + std::to_string(heard(t.to)) + " times");
      }
      continue;
    }
    for (int m = 0; m < shape_.nodes && !Failed(); ++m) {
      const std::optional<int> want = expected(m);
      if (!want) continue;
      for (const std::string& who : TruthUsers(m)) {
        // The one who typed an announcement is not checked, whether or not it is shown to him.
        if (who == t.from + "@" + SimNodeCall(t.node)) continue;
        const int got = heard(who);
        if (got != *want) {
          Fail(*want == 0 ? "announcement reaches a user out of reach" : got == 0 ? "announcement lost"
                                                                                  : "announcement doubled",
               what + who + " got it " + std::to_string(got) + " times");
        }
      }
    }
    if (spider_ >= 0 && !Failed()) {
      const std::optional<int> want = expected(spider_);
      const auto got = spiderModel_->heard.find(t.token);
      const int count = got == spiderModel_->heard.end() ? 0 : got->second;
      if (want && count != *want) {
        Fail("announcement lost", what + kSimSpiderUser + "@" + kSimSpiderCall + " got it " + std::to_string(count) +
                                      " times");
      }
    }
  }
  // Starts the next round of typing afresh. The DXSpider's counts are left, which does no harm
  // since no token is used twice.
  typed_.clear();
  heard_.clear();
}

// Sets the network up, then makes one change at a time, letting it settle and checking the lists
// after each, with some typing in between, and checks the files at the end. Returns the text of
// the first failure, as Fail left it.
std::string NetworkSim::Run() {
  const int nodes = shape_.nodes;
  const auto upLinks = [&] {
    return static_cast<std::uint64_t>(std::count_if(links_.begin(), links_.end(), [](const SimLink& l) { return l.up; }));
  };
  // What one change may cost: each node's few records of it over every link each way, and
  // the set-up of a link passing what each end keeps; a storm goes far past it.
  const auto newBudget = [&] {
    changeLines_ = 0;
    // With 12 links and 10 nodes: 10 * (2 * 12 + 2) * (10 + 6) = 4160 lines.
    budget_ = 10 * (2 * std::max<std::uint64_t>(upLinks(), links_.size()) + 2) * static_cast<std::uint64_t>(nodes + 6);
  };
  newBudget();

  // The first users and the links, in either order.
  const std::int64_t usersAt = firstUp_ ? 0 : 500;
  const std::int64_t linksAt = firstUp_ ? 2000 : 0;
  Note(std::string("set-up: ") + (firstUp_ ? "users first, then the links" : "links and users together"));
  for (int n = 0; n < nodes; ++n) {
    for (int u = Uniform(rng_, 0, 3); u > 0; --u) At(usersAt + Uniform(rng_, 0, 2000), [this, n] { LogIn(n); });
  }
  for (std::size_t l = 0; l < links_.size(); ++l) {
    At(linksAt + Uniform(rng_, 0, 3000), [this, l] { LinkUp(static_cast<int>(l)); });
  }
  usersTouched_ = true;
  Settle("the set-up", 10000);
  CheckLists("the set-up");

  for (int change = 0; change < options_.changes && !Failed(); ++change) {
    newBudget();
    std::vector<int> up, down;
    for (std::size_t l = 0; l < links_.size(); ++l) (links_[l].up ? up : down).push_back(static_cast<int>(l));
    const auto pick = [&](const std::vector<int>& from) {
      return from[static_cast<std::size_t>(Uniform(rng_, 0, static_cast<int>(from.size()) - 1))];
    };
    std::string what;
    int kind = Uniform(rng_, 0, 99);
    // With all links up there is nothing to restore, and the draw becomes a drop. With all links
    // down, a drop or a flap falls through to the killing of a node.
    if (kind < 15 && down.empty()) kind = 15;
    const std::int64_t t0 = Now();
    if (kind < 15) {
      const int l = pick(down);
      what = "restoring " + LinkName(links_[static_cast<std::size_t>(l)]);
      At(t0, [this, l] { LinkUp(l); });
    } else if (kind < 35 && !up.empty()) {
      const int l = pick(up);
      what = "dropping " + LinkName(links_[static_cast<std::size_t>(l)]);
      At(t0, [this, l] { LinkDown(l, "drops"); });
    } else if (kind < 65 && !up.empty()) {
      const int l = pick(up);
      what = "flapping " + LinkName(links_[static_cast<std::size_t>(l)]);
      std::int64_t t = t0;
      // One to three rounds of down and up. The pause may be 0, and then both jobs have the same
      // time and the order of adding keeps the drop first; the next drop comes 100 to 3000 ms
      // after the link is back.
      for (int cycle = Uniform(rng_, 1, 3); cycle > 0; --cycle) {
        At(t, [this, l] { LinkDown(l, "drops (flap)"); });
        t += Uniform(rng_, 0, 2000);
        At(t, [this, l] { LinkUp(l); });
        t += Uniform(rng_, 100, 3000);
      }
    } else if (kind < 85) {
      const int n = Uniform(rng_, 0, nodes - 1);
      what = "killing " + SimNodeCall(n);
      const int downMs = Uniform(rng_, 0, 3000);
      At(t0, [this, n, downMs] { Kill(n, downMs); });
    } else {
      what = "users coming and going";
    }
    // Users come and go meanwhile, at any moment of the change.
    if (kind >= 85 || Chance(rng_, 50)) UserChurn(kind >= 85 ? 5000 : 3000, Uniform(rng_, 1, 4));
    Note("change " + std::to_string(change + 1) + ": " + what);
    // Cleared just before the wait, as the jobs planned above run only inside Settle. Those that
    // touch users set it again, and only then does the wait grow to 33 s.
    usersTouched_ = false;
    Settle(what, 10000);
    if (!Failed()) CheckLists(what);
    if (!Failed() && Chance(rng_, 50)) {
      // The typed lines travel as records too and get a budget of their own, so they are not
      // charged to the change before.
      newBudget();
      for (int i = Uniform(rng_, 1, 3); i > 0; --i) {
        const int n = Uniform(rng_, 0, nodes - 1);
        const bool talk = Chance(rng_, 50);
        At(Now() + Uniform(rng_, 0, 1000), [this, n, talk] { Type(n, talk); });
      }
      Settle("typing", 8000);
      CheckTyped();
    }
  }
  if (!Failed()) CheckKeptFiles();
  return failure_;
}

}  // namespace qz::nodes::sim

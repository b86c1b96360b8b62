#pragma once
// The shape of the network as the links tell of it: which nodes are linked to which, and
// which nodes were heard over which of this node's links. A node is known while a road
// leads to it from here, over the node links and then from node to node, and is forgotten
// with the users seen at it when its last road goes: never while it is linked here, never
// while another road still leads to it.
//
// Two kinds of road. A link between two nodes that one of them named (a PC92 A or C record
// naming a node, a PC16 naming a node behind an old-style link) stands until a record cuts
// it (a PC92 D, a C record that no longer names it, a PC21). A node that the named links
// lead to from this node's own links is reached over them alone, by the shortest of them.
// Beside them, a node whose own record came first over a link, and that no named road
// reaches, is reached over that link: a peer may name its own links only in its C record,
// hours after its users' records. Such a heard road says nothing of the road past the link,
// so it serves only until a named road reaches the node and is dropped then: whichever way
// the copies of a record came round a loop, once a cut (or a lost link) leaves a node
// without a named road, nothing keeps it but what records still state. A link of this node
// is reached whatever its records say.
//
// The roads cost a walk of the whole map only when something went (a cut, a lost link): an
// addition (a new named link, a node heard first) gives the roads it betters their better
// road at once, no longer than a walk would give them, and touches nothing else, so that a
// burst of records naming thousands of new nodes costs no more than its length.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qz::nodes {

class NetworkMap {
  // Looks calls up in the hashed tables without making a string of a view.
  struct CallHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view call) const { return std::hash<std::string_view>{}(call); }
  };
  template <typename T>
  using ByCall = std::unordered_map<std::string, T, CallHash, std::equal_to<>>;
  using Pair = std::pair<std::string, std::string>;
  struct PairHash {
    std::size_t operator()(const Pair& pair) const {
      return std::hash<std::string>{}(pair.first) * 31 + std::hash<std::string>{}(pair.second);
    }
  };

 public:
  // The way from here to a node: the link of this node it is reached over, and the node
  // before it on the way (this node's own call for a link).
  struct Road {
    std::string link;
    std::string parent;
    bool named = true;  // false: it hangs from a node only heard over its link
    int hops = 1;       // the links on the way, this node's own among them (2 for a heard road)
  };
  using Roads = std::map<std::string, Road, std::less<>>;
  using Calls = std::set<std::string, std::less<>>;

  // A record of the namer named node a linked to node b.
  void Named(std::string_view namer, std::string_view a, std::string_view b);
  // A record cut the link between a and b: the link is gone, and neither node is held any
  // longer by what was heard of it.
  void Cut(std::string_view a, std::string_view b);
  // A record of the namer named the links of node a whole: a link of a to a node not among
  // them that only the namer named is gone. Whether a node names the link towards the node
  // that passed its record on varies with its kind, so a link another node named stays.
  void NamedWhole(std::string_view namer, std::string_view a, const Calls& links);
  // A whole list that drops more links than a slice holds drops them a slice at a time
  // (DropSlice), so that one record cutting off tens of thousands of nodes does not hold the
  // node for all of its length: each slice leaves the map as a record that dropped only the
  // links gone so far would. Any other change takes out first what is left, and so finds the
  // map as the whole list leaves it; so does a node heard whose road a link still to go
  // could move.
  explicit NetworkMap(std::size_t dropSlice = 8192) : dropSlice_(dropSlice) {}
  bool Dropping() const { return drops_.has_value(); }
  // Takes out the next slice of the links still to go, in the order the whole list would.
  void DropSlice() { DropSome(dropSlice_); }
  // Takes out all that is still to go.
  void FinishDrops() { DropSome(static_cast<std::size_t>(-1)); }
  // A record of the node, new here, came first over the link: a road to it while no named
  // road reaches it.
  void Heard(std::string_view node, std::string_view link);
  // The node's records no longer show the link as a way to it.
  void Unheard(std::string_view node, std::string_view link);
  // Whether the node is held as heard over the link; a link of this node stays heard over
  // itself once it told something.
  bool HeardOver(std::string_view node, std::string_view link) const;
  // Whether a record named a link between a and b that no record has cut since.
  bool NamesLink(std::string_view a, std::string_view b) const;
  // Whether the node, a link of this node at the last Settle, is reached from the other
  // links too (round a loop). Costs a walk of the map.
  bool ReachedBeside(std::string_view link) const;

  // Brings the roads from this node (own) over its links, in the order given, up to date,
  // and forgets the nodes that no road reaches any more: their links and the links they were
  // heard over. Returns the nodes that had a road before and have none now.
  std::vector<std::string> Settle(std::string_view own, const std::vector<std::string>& links);
  // Whether a change since the last Settle, or links other than its, needs a walk.
  bool Unsettled(const std::vector<std::string>& links) const {
    return unsettled_ || !gone_.empty() || links != links_;
  }
  // The roads as they stand: additions since the last Settle among them.
  const Roads& Ways() const { return roads_; }
  // Counts the changes of Ways(), so that what is drawn from them is drawn again only then.
  std::uint64_t Version() const { return version_; }
  // Counts, per link of this node, the nodes that came into reach over it, by a walk or an
  // addition: while a count stands, no node was reached over that link that was not before.
  const std::map<std::string, std::uint64_t, std::less<>>& ReachedOver() const { return reachedOver_; }
  // The same for the nodes whose road over a link went.
  const std::map<std::string, std::uint64_t, std::less<>>& LostOver() const { return lostOver_; }
  // The nodes whose road came, went or changed since the last call, to draw again; true
  // when a walk or a clearing may have changed any of them.
  bool TakeTouched(std::vector<std::string>& calls);
  // How many whole walks the map has made (what a burst of records costs is read by it).
  std::uint64_t Walks() const { return walks_; }
  // How many entries of the nodes' lists of links were passed over to take links out of
  // them (what a cut costs is read by it).
  std::uint64_t ListSteps() const { return listSteps_; }
  // When a walk leaves most of the map out of reach, the entries that went are let go a
  // slice at a time: giving back the memory of tens of thousands at once is what such a cut
  // would cost. Whether some are still held, and letting up to `most` of them go.
  bool Releasing() const { return !released_.empty(); }
  void Release(std::size_t most);
  void Clear();

 private:
  using NamedLinks = std::unordered_map<Pair, Calls, PairHash>;
  static Pair PairOf(std::string_view a, std::string_view b);
  void Link(const std::string& a, const std::string& b);
  void Unlink(std::string_view a, std::string_view b);
  // The named link between a and b (the node a record names) went: a node at the end of a
  // road that no other named link or heard road holds goes at once; anything else is the
  // walk's to work out.
  void Went(std::string_view a, std::string_view b);
  // Whether a road is better than another: a named one than one that hangs from a node
  // only heard of, then the shorter.
  static bool Better(const Road& road, const Road& than);
  // The named links reach the node: what was heard of it goes.
  void DropHeard(const std::string& call);
  // Gives the node a better road than it had, from the node before it, and spreads it over
  // the named links to every node it betters the road of. No-op when a walk is due.
  void Spread(std::string_view call, const Road& road);
  // The nodes reached from the links over both kinds of road, with the way to each.
  Roads Walk(const std::vector<std::string>& links) const;
  // What no road reaches is forgotten, so that it cannot come back with a link to it: the
  // named links out of reach are taken out of the lists, or, where most of them go, the few
  // in reach are kept in new ones and the old are let go later. Says which it did.
  bool ForgetOutOfReach(const Roads& roads);
  void DropSome(std::size_t most);
  // Whether a link still to go could move the node's road: for the node whose list it is,
  // the link to the node before it; for any other node, its link to that one.
  bool DropMoves(std::string_view node) const;

  // The two calls in byte order: the nodes that named the link.
  NamedLinks named_;
  ByCall<std::vector<std::string>> next_;  // per node, its named links
  ByCall<Calls> heard_;  // node: the links its records came over
  std::string own_;                               // of the last Settle
  std::vector<std::string> links_;                // of the last Settle
  Roads roads_;
  bool unsettled_ = false;
  std::vector<std::string> gone_;  // forgotten since the last Settle without a walk
  std::vector<std::string> touched_;
  bool touchedAll_ = true;
  std::uint64_t version_ = 0;
  std::uint64_t walks_ = 0;
  std::uint64_t listSteps_ = 0;
  // A whole list being dropped: whose, by which namer, the links it kept, and the links still
  // to go in the order of the list (taken from its end).
  struct Drops {
    std::string namer;
    std::string node;
    Calls kept;
    std::vector<std::string> left;
  };
  std::optional<Drops> drops_;
  std::size_t dropSlice_;
  // What walks took out of the map, still to be let go.
  struct Released {
    ByCall<std::vector<std::string>> next;
    NamedLinks named;
    Roads roads;
  };
  std::deque<Released> released_;
  std::map<std::string, std::uint64_t, std::less<>> reachedOver_;
  std::map<std::string, std::uint64_t, std::less<>> lostOver_;
};

// What a PC92 A, C or D record says of the users of its node; the links it names or cuts
// are taken into the map by MapPc92Record.
struct Pc92Users {
  char type = 0;            // 'A', 'C' or 'D'; 0: no record of these, or one of this node
  std::string_view parent;  // the node the entries belong to
  std::set<std::string, std::less<>> users;
};
// Takes the links a PC92 A, C or D record (the line as received) names or cuts into the map,
// and says what it tells of the users of its node. A record in this node's own name (own),
// or one that names it as the node its entries belong to, changes nothing.
Pc92Users MapPc92Record(NetworkMap& map, std::string_view own, std::string_view line);

// "H" and one or two digits with a count above 0, as a peer's hop field must be.
bool HopField(std::string_view field);

// Whether a PC92 or PC93 copy from the origin is taken by its hop field: "H" and two digits
// of at least 90, at most nine relays from an origin at "H99". The count tells the road the
// copy took, and round a loop the first copy may come the long way, every shorter one after
// it being only a copy: so the copy of a node that the named roads reach within those nine
// relays is taken whatever its count ("H" and one or two digits, above 0). A road only heard
// says nothing of its length.
bool HopFieldTaken(const NetworkMap& map, std::string_view origin, std::string_view hopField);
// Whether a node lies beyond those nine relays by the named roads: its records are never
// taken here, so the node is listed nowhere here, as its users are not.
bool BeyondRecords(const NetworkMap::Road& road);

}  // namespace qz::nodes

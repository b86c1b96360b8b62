#pragma once
// The shape of the network as the links tell of it: which nodes are linked to which, and
// which nodes were heard over which of this node's links. A node is known while a road
// leads to it from here, over the node links and then from node to node, and is forgotten
// with the users seen at it when its last road goes: never while it is linked here, never
// while another road still leads to it.
//
// Two kinds of road. A link between two nodes that one of them named (a PC92 A or C record
// naming a node, a PC16 naming a node behind an old-style link) stands until a record cuts
// it (a PC92 D, a C record that no longer names it, a PC21). Beside it, a node whose records
// came over a link is reached over that link, for a peer that names its own links only in
// its C record, hours after its users' records. That second kind says nothing of the road
// past the link, so it goes with the named road: a node that the named links reached over a
// link and no longer reach over it is not taken to be behind that link for having been heard
// over it, until it is heard again.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qz::nodes {

class NetworkMap {
 public:
  // The way from here to a node: the link of this node it is reached over, the node before
  // it on the way (this node's own call for a link), and the flag digit it was named with
  // ('5' a PC92 node, '7' an old-style node).
  struct Road {
    std::string link;
    std::string parent;
    char flag = '5';
  };
  using Roads = std::map<std::string, Road, std::less<>>;
  using Calls = std::set<std::string, std::less<>>;

  // A record of the namer named node a linked to node b, b with that flag digit.
  void Named(std::string_view namer, std::string_view a, std::string_view b, char flag);
  // The link between a and b is gone.
  void Cut(std::string_view a, std::string_view b);
  // A record of the namer named the links of node a whole: a link of a to a node not among
  // them that only the namer named is gone. Whether a node names the link towards the node
  // that passed its record on varies with its kind, so a link another node named stays.
  void NamedWhole(std::string_view namer, std::string_view a, const Calls& links);
  // A record of the node came over the link.
  void Heard(std::string_view node, std::string_view link);
  // The node's records no longer show the link as a way to it.
  void Unheard(std::string_view node, std::string_view link);
  // Whether a record of the node came over the link.
  bool HeardOver(std::string_view node, std::string_view link) const;

  // Works out the roads from this node (own) over its links, in the order given, and forgets
  // the nodes that no road reaches any more: their links and the links they were heard over.
  // Returns the nodes that had a road before and have none now.
  std::vector<std::string> Settle(std::string_view own, const std::vector<std::string>& links);
  // Whether a change since the last Settle, or links other than its, may move a road.
  bool Unsettled(const std::vector<std::string>& links) const { return unsettled_ || links != links_; }
  // The roads of the last Settle, by node; the links themselves among them.
  const Roads& Ways() const { return roads_; }
  void Clear();

 private:
  using Pair = std::pair<std::string, std::string>;
  static Pair PairOf(std::string_view a, std::string_view b);
  // Per node, the nodes a named link joins it to.
  using Neighbours = std::map<std::string_view, std::vector<std::string_view>>;
  Neighbours NamedNeighbours() const;
  // The nodes reached from the links over both kinds of road, with the way to each.
  Roads Walk(std::string_view own, const std::vector<std::string>& links) const;
  // Per node, the links over which the named links alone reach it.
  std::map<std::string, Calls, std::less<>> ReachedByName(std::string_view own,
                                                          const std::vector<std::string>& links) const;

  std::map<Pair, Calls> named_;  // the two calls in byte order: the nodes that named the link
  std::map<std::string, char, std::less<>> flags_;
  std::map<std::string, Calls, std::less<>> heard_;  // node: the links its records came over
  std::map<std::string, Calls, std::less<>> reachedByName_;  // at the last Settle
  std::vector<std::string> links_;                           // of the last Settle
  Roads roads_;
  bool unsettled_ = false;
};

}  // namespace qz::nodes

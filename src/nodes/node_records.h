#pragma once
// The PC92 A, C and D records of each other node that still say something of its network
// now, kept as they were passed on. A node that links up is given these, as they were, for
// the nodes behind this node's other links: they carry their own nodes' stamps, so that no
// record goes out in another node's name with a stamp that node may use, and a node that
// has heard newer records of its own refuses them as old.
//
// A record stays while it is the last word on one of the entries it names and that word is
// "here" (an A or C record), or while it withdraws an entry that an older record kept here
// names; a C record replaces every record of its node before it.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qz::nodes {

class NodeRecords {
 public:
  // A record taken in as new, in the form it was passed on (hop count lowered).
  void Take(std::string_view line);
  // The node is no longer reached: what it said goes with it.
  void Forget(std::string_view node);
  // The node's records kept, oldest first; none: empty.
  const std::vector<std::string>& Of(std::string_view node) const;
  void Clear() { byNode_.clear(); }

 private:
  struct Kept {
    std::string line;
    char type = 'A';
    // "<parent> <call>" of each entry the record names.
    std::vector<std::string> keys;
  };
  struct Lines {
    std::vector<Kept> kept;
    std::vector<std::string> lines;  // kept[i].line, for Of
  };
  static void Prune(Lines& node);

  std::map<std::string, Lines, std::less<>> byNode_;
};

}  // namespace qz::nodes

#pragma once
// The PC92 A, C and D records of each other node that still say something of its network
// now, kept as they were passed on. A node that links up is given these, as they were, for
// the nodes behind this node's other links: they carry their own nodes' stamps, so that no
// record goes out in another node's name with a stamp that node may use, and a node that
// has heard newer records of that node refuses them as old.
//
// A record stays while it is the last word on one of the entries it names and that word is
// "here" (an A or C record), or while it withdraws an entry that an older record kept here
// names; a C record replaces every record of its node about the same node stamped before it
// (one stamped after it that came first by a quicker road stays). Each
// record taken costs a look-up per entry it names, whatever the node holds. An entry is
// known by a 64-bit hash of "<parent> <call>", not by the text: a peer naming 200,000
// users costs a few words each, and two entries of one node sharing a hash would at worst
// keep a record longer or drop it sooner.
//
// A node's users log in one by one, each in an A record of its own: kept apart, a peer of
// 200,000 users would leave a record (and its lines on disk) for each one who logged in
// again. An A record naming only users of the node's own joins the last one of that kind
// taken, when it was made after it, names none of its users, and that one is still the last
// word on all it names, up to the length of the node's own records: the joined record bears
// the later stamp and hop count, and says no more than the two did, as nothing the node
// said between them touched those users.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qz::nodes {

// The call of a PC92 entry: a flag digit, the call, and optionally ":" and more; empty when
// the entry holds no call.
std::string_view Pc92EntryCall(std::string_view entry);
// A PC92 entry of a node: a flag digit with 4 set, and a call.
bool IsPc92NodeEntry(std::string_view entry);

// The most characters of entries (joined by "^") this node puts in one record.
inline constexpr std::size_t kPc92EntriesPerLine = 200;

class NodeRecords {
 public:
  // A record taken in as new, in the form it was passed on (hop count lowered). True when
  // what is kept says something new: the record names an entry that no record kept here
  // named before, or withdraws (a D record) or leaves out (a C record) one that a record
  // kept here named. What is kept on disk for a restart must hear of either, or the node
  // would take back a link or a user that a record took away.
  bool Take(std::string_view line);
  // The node is no longer reached: what it said goes with it.
  void Forget(std::string_view node);
  // The node's records kept, in the order of their stamps; none: empty.
  std::vector<std::string> Of(std::string_view node) const;
  // Each of them in that order, as kept: good until the next Take or Forget.
  void Each(std::string_view node, const std::function<void(const std::string& line)>& visit) const;
  void Clear() { byNode_.clear(); }

 private:
  using Key = std::uint64_t;
  static Key KeyOf(std::string_view parent, std::string_view call);
  struct Kept {
    std::string line;
    char type = 'A';
    std::string parent;           // the node its entries belong to
    bool ofItsOrigin = true;      // that node is the record's own
    std::vector<Key> keys;        // of "<parent> <call>" of each entry the record names
    int needed = 0;               // the entries it is the word on that keeps it
  };
  // Of one entry: the record that is the last word on it, and one A or C record kept that
  // names it (most entries have one; the others are listed beside the table).
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  struct Entry {
    std::uint64_t lastWord = kNone;
    std::uint64_t namer = kNone;
    bool Named() const { return namer != kNone; }
  };
  // The entries by key in one array, open addressing with linear probing: 24 bytes a slot,
  // where a node-based map costs some 90 an entry. Key 0 marks a free slot (KeyOf never
  // gives it).
  class EntryTable {
   public:
    Entry* Find(Key key);
    Entry& At(Key key);  // added when absent; good until the next At or Erase
    void Erase(Key key);

   private:
    struct Slot {
      Key key = 0;
      Entry entry;
    };
    std::size_t Home(Key key) const { return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ULL) >> shift_); }
    std::size_t IndexOf(Key key) const;  // its slot, or the free slot where it would go
    void Resize(std::size_t slots);
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    int shift_ = 64;
  };
  // The records of one node, by the order they came, and each entry's.
  struct Lines {
    std::map<std::uint64_t, Kept> kept;
    EntryTable entries;
    std::unordered_map<Key, std::vector<std::uint64_t>> moreNamers;
    std::uint64_t next = 0;
    std::uint64_t joinable = kNone;  // the last A record of the node's own taken
  };
  static void Drop(Lines& node, std::uint64_t id);
  // The record f (split at "^") joined to the node's joinable one; empty when it stands
  // alone.
  static std::string Joined(const Lines& node, const std::vector<std::string_view>& f);
  // The records kept of the node, in the order of their stamps.
  std::vector<const std::string*> Sorted(std::string_view node) const;

  std::map<std::string, Lines, std::less<>> byNode_;
};

}  // namespace qz::nodes

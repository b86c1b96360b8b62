// The PC92 A, C and D records of other nodes, and what the PC9x links are told of the
// network behind this node. Every PC92 node passes on the records of the others, or the
// nodes and users behind it stay unseen by the rest of the network: a record found new is
// relayed once to the other PC9x links with its hop count lowered, by the road the K
// records take (never back to the link it came from or to its own node's link, and a repeat
// of the one just sent goes nowhere).
//
// A node that links up hears of every node and user known behind the other links, so that
// a relink does not lose what is two hops away until those nodes speak again. A DXSpider
// files the entries of an A record under the record's own node, unless the first slot names
// an old-style node (flag 7), under which it files them instead. So a node beyond a PC92
// link is described in a record of that node, as the records of that node itself are passed
// on; a node of the old style, which has no records of its own, in a record of this node
// with that node in the first slot, as a PC92 node tells of its external nodes. A record
// made here for another node carries a stamp a little behind the clock and after every stamp
// of that node seen here, so that neither it nor that node's own next records are refused as
// old.
//
// An old-style link itself is told to the PC9x links as such an external node once it is
// established, with the users it names in its PC16 and PC17 after it; its loss is told by a
// D record only when it was told.
//
// The links the records name between nodes are kept too: a D record for a node cuts its
// link, and every node that only that link led to goes with it, with the users seen there,
// as the node next to it forgot them when it lost the link.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/node.h"
#include "core/reporter.h"
#include "core/text.h"
#include "nodes/node_init_flags.h"
#include "nodes/nodes.h"
#include "nodes/pc92_relay.h"
#include "nodes/pc9x_stamp.h"
#include "nodes/remote_users.h"

namespace qz::nodes {

namespace {

// Entries of one record stop growing at this length; the rest go in the next record.
constexpr std::size_t kEntriesPerLine = 200;
constexpr std::int64_t kDay = 86400 * 100;  // hundredths of a second
// How far behind the clock the stamp of a record made here for another node stands.
constexpr std::int64_t kBehindClock = 30 * 100;
// A stamp held for a node no further than this ahead of the clock is one of today's.
constexpr std::int64_t kNearClock = 900 * 100;
// The records made here for one node that are remembered: more than a link-up makes for it.
constexpr std::size_t kMadeRecordsKept = 16;

// A node link whose set-up is done, of either style.
bool EstablishedNodeLink(const link::Stream& row) {
  return row.LinkKind == 3 && ((row.StreamState >= 19 && row.StreamState <= 35) || row.StreamState > 100);
}

std::string_view FirstWordOf(std::string_view entry) { return entry.substr(0, entry.find(' ')); }

// The call of a PC92 entry: a flag digit, the call, and optionally ":" and more.
std::string_view EntryCall(std::string_view entry) {
  const std::size_t colon = entry.find(':');
  return entry.substr(1, colon == std::string_view::npos ? std::string_view::npos : colon - 1);
}

// A PC92 entry of a node: a flag digit with 4 set, and a call.
bool IsNodeEntry(std::string_view entry) {
  return entry.size() > 1 && entry[0] >= '0' && entry[0] <= '7' && ((entry[0] - '0') & 4) != 0;
}

// The last entry of a table that counts its entries beside it.
int LastOf(const core::StringArray& list, int count) { return std::min(count, static_cast<int>(list.size()) - 1); }

// Entries joined by "^" into texts of about kEntriesPerLine characters at most.
std::vector<std::string> Batches(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  std::string extra;
  for (const std::string& entry : entries) {
    if (!extra.empty() && extra.size() + entry.size() >= kEntriesPerLine) {
      out.push_back(std::move(extra));
      extra.clear();
    }
    if (!extra.empty()) extra.push_back('^');
    extra.append(entry);
  }
  if (!extra.empty()) out.push_back(std::move(extra));
  return out;
}

// Field 4 of an own A or D record: the entry of the node the entries after it belong to.
std::string WithParent(std::string line, std::string_view parent) {
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    at = line.find('^', i == 0 ? 0 : at + 1);
    if (at == std::string::npos) return line;
  }
  line.insert(at + 1, parent);
  return line;
}

// Own A or D records of the entries, each with the parent entry in field 4 (none: empty).
std::vector<std::string> OwnRecords(Nodes& nodes, std::string_view type, std::string_view parent,
                                    const std::vector<std::string>& entries) {
  std::vector<std::string> lines;
  for (const std::string& text : Batches(entries)) {
    lines.push_back(WithParent(nodes.makePC92(type, {}, text), parent));
  }
  return lines;
}

// Whether FullUserList holds "<user> <node>".
bool Holds(const Nodes& n, const std::string& item) {
  const int last = LastOf(n.FullUserList, n.FullUserListCount);
  if (last < 1) return false;
  return std::binary_search(n.FullUserList.begin() + 1, n.FullUserList.begin() + 1 + last, item);
}

// The users seen at the node, each as a PC92 entry "1<call>", in call order.
std::vector<std::string> UsersAt(const Nodes& n, std::string_view nodeCall) {
  std::vector<std::string> users;
  for (int k = 1; k <= LastOf(n.FullUserList, n.FullUserListCount); ++k) {
    // "<user> <node>"
    const std::string_view item = n.FullUserList[static_cast<std::size_t>(k)];
    const std::size_t blank = item.find(' ');
    if (blank == std::string_view::npos || blank == 0 || item.substr(blank + 1) != nodeCall) continue;
    users.push_back("1" + std::string(item.substr(0, blank)));
  }
  return users;
}

// The newest of today's stamps of the node's sentences held here, those of the records made
// here for it included, in hundredths; -1 when none. A stamp far ahead of the clock is the
// day before's, older than any of today's.
std::int64_t HeldStamp(const Nodes& n, std::string_view call, std::int64_t now) {
  std::int64_t best = -1;
  if (const auto made = n.RecordsMadeHere.find(call); made != n.RecordsMadeHere.end()) {
    for (const Nodes::MadeRecord& record : made->second) {
      if (record.stamp - now <= kNearClock) best = std::max(best, record.stamp);
    }
  }
  for (const core::StringArray* table : {&n.PC9xDupe, &n.NodeTsmList}) {
    if (table->size() < 2) continue;
    const auto from = std::lower_bound(table->begin() + 1, table->end(), call,
                                       [](const std::string& e, std::string_view key) { return FirstWordOf(e) < key; });
    for (auto it = from; it != table->end() && FirstWordOf(*it) == call; ++it) {
      const std::vector<std::string_view> w = core::SplitViews(*it, ' ');
      const std::optional<Pc9xStamp> stamp = w.size() < 2 ? std::nullopt : ReadPc9xStamp(w[1]);
      if (!stamp) continue;
      const std::int64_t held = stamp->Hundredths();
      if (held - now <= kNearClock) best = std::max(best, held);
    }
  }
  return best;
}

// The two calls of a named link, in byte order.
std::pair<std::string, std::string> LinkPair(std::string_view x, std::string_view y) {
  return x < y ? std::make_pair(std::string(x), std::string(y)) : std::make_pair(std::string(y), std::string(x));
}

// The nodes reached from here: the node links, and every node named linked to one reached.
std::set<std::string, std::less<>> Reachable(const Node& node) {
  std::map<std::string_view, std::vector<std::string_view>> next;
  for (const auto& [pair, via] : node.nodes.NamedLinks) {
    next[pair.first].push_back(pair.second);
    next[pair.second].push_back(pair.first);
  }
  std::set<std::string, std::less<>> reached;
  std::vector<std::string_view> todo;
  const link::Link& link = node.link;
  for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
    const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
    if (row.LinkKind != 3 || row.StreamState <= 10 || link::IsFeedState(row.StreamState) || row.Callsign.empty()) continue;
    if (reached.insert(row.Callsign).second) todo.push_back(row.Callsign);
  }
  while (!todo.empty()) {
    const std::string_view call = todo.back();
    todo.pop_back();
    const auto it = next.find(call);
    if (it == next.end()) continue;
    for (const std::string_view other : it->second) {
      if (reached.emplace(other).second) todo.push_back(other);
    }
  }
  return reached;
}

// A D record that came over the link via has cut the named links: the nodes that only they
// led to are gone, and the users seen at them with them. A node last heard of over another
// link is still there, whatever the named links miss.
void ForgetCutOff(Node& node, std::string_view via, const std::vector<std::pair<std::string, std::string>>& cut) {
  Nodes& n = node.nodes;
  const std::set<std::string, std::less<>> before = Reachable(node);
  for (const auto& pair : cut) n.NamedLinks.erase(pair);
  const std::set<std::string, std::less<>> after = Reachable(node);
  for (const std::string& call : before) {
    if (after.contains(call)) continue;
    if (const std::string way = LinkTowards(node, call); !way.empty() && way != via) continue;
    ForgetNode(node, call);
    n.NodeParents.erase(call);
    std::erase_if(n.NamedLinks, [&](const auto& entry) { return entry.first.first == call || entry.first.second == call; });
  }
}

// The stamp of the first record made here for another node.
std::int64_t StampFor(Node& node, std::string_view call) {
  const std::int64_t now = static_cast<std::int64_t>(node.utc.Tsm()) * 100;
  std::int64_t stamp = std::max<std::int64_t>(now - kBehindClock, 0);
  const std::int64_t held = HeldStamp(node.nodes, call, now);
  if (held >= stamp) stamp = held + 1;
  return stamp % kDay;
}

// Sends the lines to every PC9x link but the current stream, in order.
void SendToPc9xStreams(Node& node, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  link::Link& link = node.link;
  link::StreamGuard guard(node);
  const int origin = link.CurrentStream;
  for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
    if (s == origin || link.StreamTable[static_cast<std::size_t>(s)].StreamState <= 100) continue;
    link.CurrentStream = s;
    for (const std::string& line : lines) link.SendToStream(line);
  }
}

// An A record made here for another node. It is remembered apart from that node's own
// records: it takes the stamp that node is likely to give its own next record, which must
// still be taken in; a copy of it, made by another node of this kind at the same second (it
// stamps the same way), is not passed on as a second record.
std::string RecordFor(Node& node, std::string_view call, std::int64_t stamp, std::string_view entries) {
  std::string line = "PC92^" + std::string(call) + "^" + StampText(stamp) + "^A^^" + std::string(entries) + "^H99^";
  auto& made = node.nodes.RecordsMadeHere[std::string(call)];
  if (made.size() >= kMadeRecordsKept) made.erase(made.begin());
  made.push_back({stamp, std::string(Pc92RecordBody(line))});
  return line + "\r\n";
}

// The A records made here for another node of its entries, in batches with stamps one
// apart.
std::vector<std::string> RecordsFor(Node& node, std::string_view call, const std::vector<std::string>& entries) {
  std::vector<std::string> lines;
  std::int64_t stamp = StampFor(node, call);
  for (const std::string& text : Batches(entries)) {
    lines.push_back(RecordFor(node, call, stamp, text));
    stamp = (stamp + 1) % kDay;
  }
  return lines;
}

}  // namespace

std::string_view Pc92RecordBody(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  std::size_t start = 0;  // after "PC92^<node>^<stamp>^"
  for (int i = 0; i < 3; ++i) {
    start = line.find('^', start);
    if (start == std::string_view::npos) return {};
    ++start;
  }
  if (!line.ends_with('^')) return {};
  const std::size_t hop = line.rfind('^', line.size() - 2);
  if (hop == std::string_view::npos || hop < start) return {};
  return line.substr(start, hop - start);
}

bool MadeHere(const Node& node, std::string_view call, Pc9xStamp stamp, std::string_view body) {
  const auto made = node.nodes.RecordsMadeHere.find(call);
  if (made == node.nodes.RecordsMadeHere.end()) return false;
  return std::any_of(made->second.begin(), made->second.end(), [&](const Nodes::MadeRecord& record) {
    return Pc9xStamp::FromHundredths(record.stamp) == stamp && record.body == body;
  });
}

bool RelayPc92Record(Node& node, std::string_view line) {
  if (!Pc92RecordIsNew(node, line)) return false;
  core::TrapVoid(
      node.core.errors, "RelayPc92Record",
      [&] {
        const std::vector<std::string_view> f = core::SplitViews(line, '^');
        std::string hop(f[f.size() - 2]);
        if (!node.nodes.HopsOk(hop)) return;
        std::string relay;
        for (std::size_t i = 0; i + 2 < f.size(); ++i) relay.append(f[i]).push_back('^');
        relay.append(hop).append("^\r\n");
        node.nodes.OutputToMostNodes(relay, true, "");
      },
      [](const std::exception& e) { return core::Describe(e); });
  return true;
}

void NoteNodeParents(Node& node, std::string_view line) {
  core::IgnoreFaults([&] {
    // PC92^<origin>^<stamp>^<type>^<parent entry>^<entries>...^H<hops>^
    const std::vector<std::string_view> f = core::SplitViews(line, '^');
    if (f.size() < 7 || (f[3] != "A" && f[3] != "C" && f[3] != "D")) return;
    Nodes& n = node.nodes;
    const std::string& own = node.settings.ClusterCall;
    const std::string via = node.link.Row(node.link.CurrentStream).Callsign;
    const bool gone = f[3] == "D";
    const std::string_view origin = f[1];
    std::string_view parent = origin;
    const auto note = [&](std::string_view call, std::string_view above, char flag) {
      Nodes::NamedNode& named = n.NodeParents[std::string(call)];
      named.parent.assign(above);
      named.flag = flag;
      named.link = via;
    };
    if (IsNodeEntry(f[4])) {
      // An external node of the origin, whose entries follow it.
      parent = EntryCall(f[4]);
      if (!gone && parent != origin && !parent.empty() && parent != own) {
        note(parent, origin, f[4][0]);
        if (origin != own) n.NamedLinks[LinkPair(origin, parent)] = via;
      }
    }
    if (parent.empty() || parent == own) return;

    std::set<std::string_view> named;
    std::vector<std::pair<std::string, std::string>> cut;
    for (std::size_t i = 5; i + 2 < f.size(); ++i) {
      if (!IsNodeEntry(f[i])) continue;
      const std::string_view call = EntryCall(f[i]);
      if (call.empty() || call == own || call == parent) continue;
      named.insert(call);
      if (!gone) {
        note(call, parent, f[i][0]);
        n.NamedLinks[LinkPair(parent, call)] = via;
        continue;
      }
      cut.push_back(LinkPair(parent, call));
      if (const auto it = n.NodeParents.find(call); it != n.NodeParents.end() && it->second.parent == parent) {
        n.NodeParents.erase(it);
      }
    }
    if (f[3] == "C") {
      // The node's whole list: a node it no longer names is not after it.
      std::erase_if(n.NodeParents, [&](const auto& entry) {
        return entry.second.parent == parent && entry.second.link == via && !named.contains(entry.first);
      });
      std::erase_if(n.NamedLinks, [&](const auto& entry) {
        const auto& [a, b] = entry.first;
        if (entry.second != via || (a != parent && b != parent)) return false;
        return !named.contains(a == parent ? b : a);
      });
    }
    if (!cut.empty()) ForgetCutOff(node, via, cut);
  });
}

void ForgetNodeParents(Node& node, std::string_view linkCall) {
  std::erase_if(node.nodes.NodeParents, [&](const auto& entry) { return entry.second.link == linkCall; });
  std::erase_if(node.nodes.NamedLinks, [&](const auto& entry) { return entry.second == linkCall; });
}

void SendNodesBehind(Node& node) {
  core::TrapVoid(
      node.core.errors, "SendNodesBehind",
      [&] {
        link::Link& link = node.link;
        Nodes& nodes = node.nodes;
        const int here = link.CurrentStream;
        const std::string newLink = link.Row(here).Callsign;
        const std::string& own = node.settings.ClusterCall;

        // The other node links, in stream order, and whether each is of the old style.
        std::vector<std::pair<std::string, bool>> links;
        std::map<std::string, std::string, std::less<>> linkOf;  // every node known: its link
        for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
          const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
          if (s == here || row.Callsign.empty() || row.Callsign == newLink || !EstablishedNodeLink(row)) continue;
          if (!linkOf.emplace(row.Callsign, row.Callsign).second) continue;
          links.emplace_back(row.Callsign, OldStylePeer(row));
        }
        if (links.empty()) return;
        std::vector<std::string> direct;
        for (const auto& [call, oldStyle] : links) direct.push_back((oldStyle ? "7" : "5") + call);
        for (const std::string& line : OwnRecords(nodes, "A", {}, direct)) link.SendAdd(line);

        // The nodes named behind those links ("<node> <link>").
        for (int k = 1; k <= LastOf(nodes.RoutingList, nodes.RoutingListCount); ++k) {
          const std::string_view held = nodes.RoutingList[static_cast<std::size_t>(k)];
          const std::size_t blank = held.find(' ');
          if (blank == std::string_view::npos || blank == 0) continue;
          const std::string_view call = held.substr(0, blank);
          const std::string_view via = held.substr(blank + 1);
          if (call == own || call == newLink || linkOf.contains(call)) continue;
          const auto viaLink = linkOf.find(via);
          if (viaLink == linkOf.end() || viaLink->second != via) continue;
          linkOf.emplace(std::string(call), std::string(via));
        }
        const std::map<std::string, bool, std::less<>> oldStyleLink(links.begin(), links.end());

        // Each node goes after the node that named it, where that node is known behind the
        // same link and the names do not go round in a circle; after its link otherwise.
        const auto namedParent = [&](const std::string& call) -> const Nodes::NamedNode* {
          const auto it = nodes.NodeParents.find(call);
          return it == nodes.NodeParents.end() ? nullptr : &it->second;
        };
        std::map<std::string, std::vector<std::string>, std::less<>> after;  // node: its entries
        for (const auto& [call, via] : linkOf) {
          if (call == via) continue;
          const bool oldStyle = oldStyleLink.at(via);
          const Nodes::NamedNode* named = namedParent(call);
          std::string parent = via;
          if (named != nullptr) {
            std::string up = named->parent;
            for (std::size_t steps = 0; steps <= linkOf.size(); ++steps) {
              const auto known = linkOf.find(up);
              if (known == linkOf.end() || known->second != via || up == call) break;
              if (up == via) {
                parent = named->parent;
                break;
              }
              const Nodes::NamedNode* above = namedParent(up);
              up = above == nullptr ? via : above->parent;
            }
          }
          const char flag = oldStyle ? '7' : named != nullptr ? named->flag : '5';
          after[parent].push_back(std::string(1, flag) + call);
        }

        // Link by link, from the link outwards: each node's nodes and users.
        for (const auto& [via, oldStyle] : links) {
          std::vector<std::string> queue{via};
          for (std::size_t q = 0; q < queue.size(); ++q) {
            const std::string call = queue[q];
            std::vector<std::string> entries;
            if (const auto next = after.find(call); next != after.end()) {
              for (const std::string& entry : next->second) {
                entries.push_back(entry);
                queue.push_back(entry.substr(1));
              }
            }
            const std::vector<std::string> users = UsersAt(nodes, call);
            entries.insert(entries.end(), users.begin(), users.end());
            if (entries.empty()) continue;
            if (oldStyle) {
              for (const std::string& line : OwnRecords(nodes, "A", "7" + call, entries)) link.SendAdd(line);
              continue;
            }
            for (const std::string& line : RecordsFor(node, call, entries)) link.SendAdd(line);
          }
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void AnnounceNewLink(Node& node) {
  core::TrapVoid(
      node.core.errors, "AnnounceNewLink",
      [&] {
        const link::Stream& row = node.link.Row(node.link.CurrentStream);
        const std::string call = row.Callsign;
        if (call.empty() || call == node.settings.ClusterCall) return;
        std::vector<std::string> lines = OwnRecords(node.nodes, "A", {}, {"5" + call});
        if (!IsOwnKindNode(node, call)) {
          for (std::string& line : RecordsFor(node, call, UsersAt(node.nodes, call))) lines.push_back(std::move(line));
        }
        SendToPc9xStreams(node, lines);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void AnnounceOldStyleLink(Node& node) {
  core::TrapVoid(
      node.core.errors, "AnnounceOldStyleLink",
      [&] {
        link::Stream& row = node.link.Row(node.link.CurrentStream);
        if (row.LinkKind != 3 || row.Callsign.empty() || !OldStylePeer(row)) return;
        if (row.NodeInitFlags & kAnnouncedOldStyle) return;
        row.NodeInitFlags |= kAnnouncedOldStyle;
        Nodes& nodes = node.nodes;
        std::vector<std::string> lines = OwnRecords(nodes, "A", {}, {"7" + row.Callsign});
        for (std::string& line : OwnRecords(nodes, "A", "7" + row.Callsign, UsersAt(nodes, row.Callsign))) {
          lines.push_back(std::move(line));
        }
        SendToPc9xStreams(node, lines);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void AnnounceOldStyleUsers(Node& node) {
  core::TrapVoid(
      node.core.errors, "AnnounceOldStyleUsers",
      [&] {
        const link::Stream& row = node.link.Row(node.link.CurrentStream);
        if (!(row.NodeInitFlags & kAnnouncedOldStyle) || !OldStylePeer(row)) return;
        Nodes& nodes = node.nodes;
        // PC16^<node>^<user> - 1^...^H<hops>^ and PC17^<user>^<node>^H<hops>^.
        const core::StringArray& f = nodes.RxSplit;
        if (f.size() < 3) return;
        const bool in = f[0] == "PC16";
        const std::string nodeCall = in ? f[1] : f[2];
        const std::string& own = node.settings.ClusterCall;
        if (nodeCall.empty() || nodeCall == own) return;
        std::string checked = nodeCall;
        if (!node.link.ValidCall(checked, false)) return;
        const auto firstWord = [](const std::string& field) { return field.substr(0, field.find(' ')); };
        std::vector<std::string> lines;
        if (!in) {
          const std::string user = firstWord(f[1]);
          if (!user.empty() && Holds(nodes, user + " " + nodeCall)) {
            lines = OwnRecords(nodes, "D", "7" + nodeCall, {"1" + user});
          }
          SendToPc9xStreams(node, lines);
          return;
        }
        // A node behind the link goes under it first, once.
        if (nodeCall != row.Callsign && LinkTowards(node, nodeCall) != row.Callsign) {
          lines = OwnRecords(nodes, "A", "7" + row.Callsign, {"7" + nodeCall});
        }
        std::vector<std::string> users;
        for (std::size_t i = 2; i < f.size(); ++i) {
          // The user fields hold a blank ("G0USR - 1"); the hop field and the end mark do not.
          if (f[i].find(' ') == std::string::npos) continue;
          std::string user = firstWord(f[i]);
          if (user.empty() || user == own || !node.link.ValidCall(user, false)) continue;
          const std::string entry = "1" + user;
          if (Holds(nodes, user + " " + nodeCall) || std::find(users.begin(), users.end(), entry) != users.end()) continue;
          users.push_back(entry);
        }
        for (std::string& line : OwnRecords(nodes, "A", "7" + nodeCall, users)) lines.push_back(std::move(line));
        SendToPc9xStreams(node, lines);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

}  // namespace qz::nodes

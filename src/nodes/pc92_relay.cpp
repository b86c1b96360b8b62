// The PC92 A, C and D records of other nodes, and what the PC9x links are told of the
// network behind this node. Every PC92 node passes on the records of the others, or the
// nodes and users behind it stay unseen by the rest of the network: a record found new is
// relayed once to the other PC9x links with its hop count lowered, by the road the K
// records take (never back to the link it came from or to its own node's link, and a repeat
// of the one just sent goes nowhere).
//
// A node that links up hears of every node and user known behind the other links, so that
// a relink does not lose what is two hops away until those nodes speak again. A node beyond
// a PC92 link is told of by its own records as they were passed on here (NodeRecords): a
// record in another node's name takes that node's stamp, and any stamp made here for it
// might be one that node gives its own next record, which the peer would then refuse as a
// copy. A node that has heard newer records of that node refuses them as old, and keeps the
// newer picture. A node of the old style, which has no records of its own, is told of in a
// record of this node with that node in the first slot, as a PC92 node tells of its
// external nodes: a DXSpider files the entries of an A record under the record's own node,
// unless the first slot names an old-style node (flag 7), under which it files them instead.
//
// An old-style link itself is told to the PC9x links as such an external node once it is
// established, with the users it names in its PC16 and PC17 after it; its loss is told by a
// D record only when it was told.
#include <algorithm>
#include <cmath>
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

// A DXSpider refuses a record stamped more than a quarter of an hour off its clock, and one
// whose stamp is not after the last it took of the record's node: a copy of either would only
// draw an error line there. lastSent: the stamp of the node's last record sent before it.
bool SpiderTakesRecord(std::string_view line, double now, std::optional<Pc9xStamp>& lastSent) {
  constexpr double kSpiderWindowSeconds = 900;
  const std::vector<std::string_view> f = core::SplitViews(line, '^');
  const std::optional<Pc9xStamp> stamp = f.size() > 2 ? ReadPc9xStamp(f[2]) : std::nullopt;
  if (!stamp) return false;
  // Behind a stamp of the day before, a stamp far below it is of the day after.
  if (lastSent && *stamp <= *lastSent && lastSent->Seconds() - stamp->Seconds() < Pc9xStamp::kDaySeconds / 2) {
    return false;
  }
  const double off = std::fabs(static_cast<double>(stamp->Seconds()) - now);
  if (std::min(off, Pc9xStamp::kDaySeconds - off) > kSpiderWindowSeconds) return false;
  lastSent = stamp;
  return true;
}

// A node link whose set-up is done, of either style.
bool EstablishedNodeLink(const link::Stream& row) {
  return row.LinkKind == 3 && ((row.StreamState >= 19 && row.StreamState <= 35) || row.StreamState > 100);
}

// A node link in its set-up: the roads lead over it (LinkCalls), and its node may have told
// something here already.
bool InSetUp(const Node& node, const link::Stream& row) {
  return (row.LinkKind == 1 || row.LinkKind == 3) && row.StreamState > 10 && !link::IsFeedState(row.StreamState) &&
         row.Callsign != node.settings.ClusterCall && !EstablishedNodeLink(row);
}

// The last entry of a table that counts its entries beside it.
int LastOf(const core::StringArray& list, int count) { return std::min(count, static_cast<int>(list.size()) - 1); }

// Entries joined by "^" into texts of about kPc92EntriesPerLine characters at most; the rest
// go in the next record.
std::vector<std::string> Batches(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  std::string extra;
  for (const std::string& entry : entries) {
    if (!extra.empty() && extra.size() + entry.size() >= kPc92EntriesPerLine) {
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

}  // namespace

std::vector<std::string> OwnRecords(Nodes& nodes, std::string_view type, std::string_view parent,
                                    const std::vector<std::string>& entries) {
  std::vector<std::string> lines;
  for (const std::string& text : Batches(entries)) {
    lines.push_back(WithParent(nodes.makePC92(type, {}, text), parent));
  }
  return lines;
}

std::vector<std::string> UsersAt(Nodes& n, std::string_view nodeCall) {
  n.MergeUserChanges();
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

std::vector<std::string> UsersStatedFor(Node& node, const link::Stream& row) {
  if (!(row.NodeInitFlags & kUsersByPc16) || !(row.NodeInitFlags & kPc9xLink) || OldStylePeer(row)) return {};
  return OwnRecords(node.nodes, "A", "5" + row.Callsign, UsersAt(node.nodes, row.Callsign));
}

namespace {

// Each node behind the links that over() takes, under the node before it on its road; the
// node except left out.
using NodesAfter = std::map<std::string, std::vector<std::string>, std::less<>>;
template <typename Over>
NodesAfter NodesBehind(const NetworkMap& map, Over over, std::string_view except) {
  NodesAfter after;
  for (const auto& [call, road] : map.Ways()) {
    if (call == road.link || call == except || !over(road.link)) continue;
    after[road.parent].push_back(call);
  }
  return after;
}

// The nodes from the link outwards, each with the nodes after it on their roads.
std::vector<std::pair<std::string, std::vector<std::string>>> Branch(const NodesAfter& after, std::string_view via) {
  std::vector<std::pair<std::string, std::vector<std::string>>> branch;
  branch.emplace_back(via, std::vector<std::string>());
  for (std::size_t q = 0; q < branch.size(); ++q) {
    const auto next = after.find(branch[q].first);
    if (next == after.end()) continue;
    branch[q].second = next->second;
    for (const std::string& child : next->second) branch.emplace_back(child, std::vector<std::string>());
  }
  return branch;
}

// Records of this node that state the nodes from an old-style link outwards: each names the
// node first (flag 7), then the nodes after it (flag 7) and its users.
std::vector<std::string> OldStyleRecords(Nodes& nodes, const NodesAfter& after, std::string_view via) {
  std::vector<std::string> lines;
  for (const auto& [call, children] : Branch(after, via)) {
    std::vector<std::string> entries;
    for (const std::string& child : children) entries.push_back("7" + child);
    const std::vector<std::string> users = UsersAt(nodes, call);
    entries.insert(entries.end(), users.begin(), users.end());
    for (std::string& line : OwnRecords(nodes, "A", "7" + call, entries)) lines.push_back(std::move(line));
  }
  return lines;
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

bool SpiderTakesOnlyFromOrigin(const Node& node, const link::Stream& row, std::string_view record) {
  if (!record.starts_with("PC92^") || row.Callsign.empty()) return false;
  if (!Nodes::SpiderLink(row) && !IsSpiderNode(node, row.Callsign)) return false;
  const std::vector<std::string_view> f = core::SplitViews(record, '^');
  if (f.size() < 5 || f[1].empty() || f[1] == row.Callsign || f[1] == node.settings.ClusterCall) return false;
  const std::string_view origin = f[1];
  const std::string_view parent = IsPc92NodeEntry(f[4]) ? Pc92EntryCall(f[4]) : origin;
  bool names = false;
  for (std::size_t i = 5; parent == origin && i + 2 < f.size() && !names; ++i) {
    names = IsPc92NodeEntry(f[i]) && Pc92EntryCall(f[i]) == row.Callsign;
  }
  if (names) return f[3] == "A" || f[3] == "C";
  return node.nodes.Network.NamesLink(row.Callsign, origin);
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
        // An entry the tables held without a record (taken back from a file that kept none,
        // or told by a peer's opening PC16) is now told to a new link, also after a restart;
        // one a record withdrew is not taken back after a restart.
        if (node.nodes.Records.Take(relay)) node.nodes.KeptRemoteUsers.Changed();
        node.nodes.KeptRemoteUsers.Took(relay);
      },
      [](const std::exception& e) { return core::Describe(e); });
  return true;
}

void SendNodesBehind(Node& node) {
  core::TrapVoid(
      node.core.errors, "SendNodesBehind",
      [&] {
        link::Link& link = node.link;
        Nodes& nodes = node.nodes;
        const int here = link.CurrentStream;
        const std::string newLink = link.Row(here).Callsign;
        const bool spider = Nodes::SpiderLink(link.Row(here)) || IsSpiderNode(node, newLink);
        const double now = node.utc.Tsm();

        // The other node links, in stream order, and whether each is of the old style.
        std::vector<std::pair<std::string, bool>> links;
        std::map<std::string, bool, std::less<>> oldStyleLink;
        // The users this node states on behalf of a PC9x link, after its own records.
        std::map<std::string, std::vector<std::string>, std::less<>> statedFor;
        // The links still in their set-up: this node names them once they are set up, but
        // what their nodes said meanwhile was passed on to the links up then, and to this
        // one it is told now or never (a DXSpider sends its configuration and C record before
        // its dialler is done, and its next C record hours later).
        std::set<std::string, std::less<>> settling;
        for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
          const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
          if (s == here || row.Callsign.empty() || row.Callsign == newLink) continue;
          if (!EstablishedNodeLink(row)) {
            if (InSetUp(node, row)) settling.insert(row.Callsign);
            continue;
          }
          const auto [it, added] = oldStyleLink.emplace(row.Callsign, OldStylePeer(row));
          if (added) {
            links.emplace_back(row.Callsign, it->second);
            statedFor.emplace(row.Callsign, UsersStatedFor(node, row));
          }
        }
        std::vector<std::string> direct;
        for (const auto& [call, oldStyle] : links) direct.push_back((oldStyle ? "7" : "5") + call);
        for (const std::string& call : settling) {
          if (oldStyleLink.emplace(call, false).second) links.emplace_back(call, false);
        }
        if (links.empty()) return;
        // What follows the set-up is no part of its dialogue: it leaves unpaced, behind the
        // set-up texts still queued (SendToStream), as fast as the front end takes it, and a
        // live item for the link never waits behind it.
        for (const std::string& line : OwnRecords(nodes, "A", {}, direct)) link.SendToStream(line);

        // The nodes behind those links, each after the node before it on its road.
        SettleNetwork(node);
        const NodesAfter after =
            NodesBehind(nodes.Network, [&](std::string_view via) { return oldStyleLink.contains(via); }, newLink);

        // Link by link, from the link outwards: each node's nodes and users.
        for (const auto& [via, oldStyle] : links) {
          if (oldStyle) {
            for (const std::string& line : OldStyleRecords(nodes, after, via)) link.SendToStream(line);
            continue;
          }
          for (const auto& [call, children] : Branch(after, via)) {
            std::optional<Pc9xStamp> lastSent;
            for (const std::string& line : nodes.Records.Of(call)) {
              if (spider && (SpiderTakesOnlyFromOrigin(node, link.Row(here), line) ||
                             !SpiderTakesRecord(line, now, lastSent))) {
                continue;
              }
              link.SendToStream(line);
              nodes.Passed.SentOn(here, link.Row(here).ConnId, line, node.loop.clock().SteadyMs());
            }
            if (call == via) {
              for (const std::string& line : statedFor[call]) link.SendToStream(line);
            }
          }
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
}

std::vector<std::string> OldStyleBranchRecords(Node& node, std::string_view linkCall) {
  SettleNetwork(node);
  const NodesAfter after = NodesBehind(node.nodes.Network, [&](std::string_view via) { return via == linkCall; }, {});
  return OldStyleRecords(node.nodes, after, linkCall);
}

void AnnounceNewLink(Node& node) {
  core::TrapVoid(
      node.core.errors, "AnnounceNewLink",
      [&] {
        const link::Stream& row = node.link.Row(node.link.CurrentStream);
        const std::string call = row.Callsign;
        if (call.empty() || call == node.settings.ClusterCall) return;
        std::vector<std::string> lines = OwnRecords(node.nodes, "A", {}, {"5" + call});
        for (std::string& line : UsersStatedFor(node, row)) lines.push_back(std::move(line));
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
        link::Stream& row = node.link.Row(node.link.CurrentStream);
        Nodes& nodes = node.nodes;
        // PC16^<node>^<user> - 1^...^H<hops>^ and PC17^<user>^<node>^H<hops>^.
        const core::StringArray& f = nodes.RxSplit;
        if (f.size() < 3) return;
        const bool in = f[0] == "PC16";
        const std::string nodeCall = in ? f[1] : f[2];
        const std::string& own = node.settings.ClusterCall;
        if (nodeCall.empty() || nodeCall == own) return;
        // A peer that is no announced old-style link names only its own users this way (a
        // DXSpider's opening PC16): once its link is a PC9x link, this node states them
        // under its call, a PC92 node (flag 5).
        std::string parent = "7" + nodeCall;
        if (!(row.NodeInitFlags & kAnnouncedOldStyle) || !OldStylePeer(row)) {
          // A node of this kind names its users in its own records.
          if (nodeCall != row.Callsign || IsOwnKindNode(node, nodeCall)) return;
          if (in) row.NodeInitFlags |= kUsersByPc16;
          if (!(row.NodeInitFlags & kUsersByPc16) || !(row.NodeInitFlags & kPc9xLink) || OldStylePeer(row)) return;
          parent = "5" + nodeCall;
        }
        std::string checked = nodeCall;
        if (!node.link.ValidCall(checked, false)) return;
        const auto firstWord = [](const std::string& field) { return field.substr(0, field.find(' ')); };
        std::vector<std::string> lines;
        if (!in) {
          const std::string user = firstWord(f[1]);
          if (!user.empty() && HoldsUser(nodes, user + " " + nodeCall)) {
            lines = OwnRecords(nodes, "D", parent, {"1" + user});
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
          if (HoldsUser(nodes, user + " " + nodeCall) || std::find(users.begin(), users.end(), entry) != users.end()) continue;
          users.push_back(entry);
        }
        for (std::string& line : OwnRecords(nodes, "A", parent, users)) lines.push_back(std::move(line));
        SendToPc9xStreams(node, lines);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void WithdrawOldStyleNode(Node& node, std::string_view link, std::string_view nodeCall, bool forgotten,
                          const std::vector<std::string>& users) {
  core::TrapVoid(
      node.core.errors, "WithdrawOldStyleNode",
      [&] {
        const std::string entry = "7" + std::string(nodeCall);
        std::vector<std::string> lines;
        if (forgotten) lines = OwnRecords(node.nodes, "D", entry, users);
        for (std::string& line : OwnRecords(node.nodes, "D", "7" + std::string(link), {entry})) {
          lines.push_back(std::move(line));
        }
        if (forgotten) {
          for (std::string& line : OwnRecords(node.nodes, "D", {}, {entry})) lines.push_back(std::move(line));
        }
        SendToPc9xStreams(node, lines);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void WithdrawNodesBehind(Node& node, const std::vector<std::string>& nodeCalls) {
  core::TrapVoid(
      node.core.errors, "WithdrawNodesBehind",
      [&] {
        std::vector<std::string> entries;
        for (const std::string& call : nodeCalls) entries.push_back("7" + call);
        SendToPc9xStreams(node, OwnRecords(node.nodes, "D", {}, entries));
      },
      [](const std::exception& e) { return core::Describe(e); });
}

}  // namespace qz::nodes

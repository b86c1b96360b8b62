// The users of the rest of the network, FullUserList ("<user> <node>"), as the links tell of
// them: the PC92 A, C and D records and the PC16 and PC17 of old-style links; and the roads to
// their nodes. The shape of the network (Nodes::Network) decides which nodes are known: a node
// and the users seen at it are forgotten when the last road to it goes, not when one link
// that led there goes. RoutingList is that map's roads as a table ("<node> <link>", the link
// each node is reached over), so that mail to a user at a node further away goes over the
// link that leads there, and the counts and the file of the tables follow it.
#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/sorted_list.h"
#include "core/text.h"
#include "mail/routing.h"
#include "nodes/node_init_flags.h"
#include "nodes/nodes.h"
#include "nodes/pc92_relay.h"
#include "nodes/remote_users.h"

namespace qz::nodes {

namespace {

// Each table below counts its entries beside it, with spare slots above the count.
int LastOf(const core::StringArray& list, int count) { return std::min(count, static_cast<int>(list.size()) - 1); }

}  // namespace

bool HoldsUser(const Nodes& n, const std::string& item) {
  const int last = LastOf(n.FullUserList, n.FullUserListCount);
  return n.UsersToAdd.contains(item) ||
         (last >= 1 && std::binary_search(n.FullUserList.begin() + 1, n.FullUserList.begin() + 1 + last, item) &&
          !n.UsersToDrop.contains(item));
}

namespace {

// The node of "<user> <node>".
std::string_view NodeOf(std::string_view item) {
  const std::size_t blank = item.find(' ');
  return blank == std::string_view::npos ? std::string_view() : item.substr(blank + 1);
}

// Adds "<user> <node>" to FullUserList (merged at the end of the reader's pass); true when
// it was not there.
bool NoteUser(Nodes& n, const std::string& item) {
  if (HoldsUser(n, item)) return false;
  // One who went and came back within the pass is still in the table.
  if (n.UsersToDrop.erase(item) == 0) n.UsersToAdd.insert(item);
  if (n.IsRemoteUser(item)) ++n.RemoteUsersHeld;
  const std::string_view at = NodeOf(item);
  if (const auto it = n.UsersHeldAt.find(at); it != n.UsersHeldAt.end()) {
    ++it->second;
  } else {
    n.UsersHeldAt.emplace(at, 1);
  }
  n.FullUserListChanged = true;
  n.NetworkTablesChanged();
  n.KeptRemoteUsers.Came(item);
  return true;
}

// Removes "<user> <node>" from FullUserList when it is there (at the next merge).
void DropUser(Nodes& n, const std::string& item) {
  if (n.UsersToAdd.erase(item) == 0) {
    if (!HoldsUser(n, item)) return;
    n.UsersToDrop.insert(item);
  }
  if (n.IsRemoteUser(item)) --n.RemoteUsersHeld;
  if (const auto held = n.UsersHeldAt.find(NodeOf(item)); held != n.UsersHeldAt.end() && --held->second <= 0) {
    n.UsersHeldAt.erase(held);
  }
  n.FullUserListChanged = true;
  n.NetworkTablesChanged();
  n.KeptRemoteUsers.Gone(item);
}

// The calls of the node links in stream order, each once, but the link that is ending. A
// link in its set-up is one (a peer may name its nodes before the handshake ends), and so is a
// link taken back after a restart before it settles: what it told before leads there.
std::vector<std::string> LinkCalls(const Node& node) {
  std::vector<std::string> calls;
  const link::Link& link = node.link;
  for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
    const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
    const bool linked = row.LinkKind == 1 || row.LinkKind == 3;
    if (s == node.nodes.EndingStream || !linked || row.StreamState <= 10 || link::IsFeedState(row.StreamState)) continue;
    if (row.Callsign.empty() || row.Callsign == node.settings.ClusterCall) continue;
    if (std::find(calls.begin(), calls.end(), row.Callsign) == calls.end()) calls.push_back(row.Callsign);
  }
  return calls;
}

// The row of RoutingList of a node, "<node> <link>"; empty when it has none, or lies beyond
// the reach of its records (listed with none of its users). A link is a route of its own once
// it has told something, as any other node is.
std::string RouteRow(const Nodes& n, const NetworkMap::Roads& roads, std::string_view call) {
  const auto road = roads.find(call);
  if (road == roads.end() || (call == road->second.link && !n.Network.HeardOver(call, call)) ||
      BeyondRecords(road->second)) {
    return {};
  }
  return std::string(call) + " " + road->second.link;
}

// Counts a row of RoutingList ("<node> <link>") in or out of RoutesOverLink.
void CountRoute(Nodes& n, std::string_view row, int by) {
  const std::string_view link = row.substr(row.find(' ') + 1);
  auto it = n.RoutesOverLink.find(link);
  if (it == n.RoutesOverLink.end()) it = n.RoutesOverLink.emplace(std::string(link), 0).first;
  if ((it->second += by) <= 0) n.RoutesOverLink.erase(it);
}

// The most rows of RoutingList drawn again one by one; past it the table is drawn whole,
// as each row in place moves the rows after it.
constexpr std::size_t kRowsDrawnInPlace = 64;

// RoutingList brought up to date with the roads: "<node> <link>" in byte order. Only the
// rows of the few nodes touched are drawn again, unless any may have changed.
void WriteRoutes(Nodes& n, const NetworkMap::Roads& roads) {
  std::vector<std::string> touched;
  if (!n.Network.TakeTouched(touched) && touched.size() <= kRowsDrawnInPlace) {
    bool changed = false;
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (const std::string& call : touched) {
      const std::string key = call + " ";
      const int last = LastOf(n.RoutingList, n.RoutingListCount);
      const auto from = n.RoutingList.begin() + 1;
      const auto at = std::lower_bound(from, from + std::max(last, 0), key);
      const int index = static_cast<int>(at - n.RoutingList.begin());
      const bool held = index <= last && at->starts_with(key);
      std::string row = RouteRow(n, roads, call);
      if (held && *at == row) continue;
      n.RowsRedrawn.insert(call);
      if (held) {
        CountRoute(n, *at, -1);
        core::ArrayDeleteItems(n.RoutingList, index, 1, n.RoutingListCount);
      }
      if (!row.empty()) {
        CountRoute(n, row, 1);
        core::ArrayInsertItem(n.RoutingList, std::move(row), index, n.RoutingListCount);
      }
      changed = true;
    }
    if (changed) {
      n.RoutingListChanged = true;
      n.NetworkTablesChanged();
    }
    return;
  }
  std::vector<std::string> rows;
  rows.reserve(roads.size());
  for (const auto& [call, road] : roads) {
    if (std::string row = RouteRow(n, roads, call); !row.empty()) rows.push_back(std::move(row));
  }
  n.RoutesOverLink.clear();
  for (const std::string& row : rows) CountRoute(n, row, 1);
  const int last = LastOf(n.RoutingList, n.RoutingListCount);
  if (last == static_cast<int>(rows.size()) &&
      std::equal(rows.begin(), rows.end(), n.RoutingList.begin() + 1)) {
    return;
  }
  if (n.RoutingList.empty()) n.RoutingList.emplace_back(" RoutingList");
  n.RoutingList.resize(std::max(n.RoutingList.size(), rows.size() + 1));
  std::move(rows.begin(), rows.end(), n.RoutingList.begin() + 1);
  std::for_each(n.RoutingList.begin() + 1 + static_cast<std::ptrdiff_t>(rows.size()), n.RoutingList.end(),
                [](std::string& s) { s.clear(); });
  n.RoutingListCount = static_cast<int>(rows.size());
  n.RoutingListChanged = true;
  n.RowsRedrawnAll = true;
  n.NetworkTablesChanged();
}

}  // namespace

void Nodes::NetworkTablesChanged() {
  KeptRemoteUsers.Changed();
  platform::Timer& refresh = node_.scheduler.Timer1[2];
  if (!refresh.Enabled()) refresh.Enabled(true);
}

void Nodes::MergeUserChanges() {
  if (UsersToAdd.empty() && UsersToDrop.empty()) return;
  if (FullUserList.empty()) FullUserList.emplace_back(" FullUserList");
  std::size_t held = static_cast<std::size_t>(std::max(LastOf(FullUserList, FullUserListCount), 0));
  if (!UsersToDrop.empty()) {
    // The gone close up in one pass from the first of them.
    const auto from = FullUserList.begin() + 1;
    const auto first = std::lower_bound(from, from + static_cast<std::ptrdiff_t>(held), *UsersToDrop.begin());
    const auto kept = std::remove_if(first, from + static_cast<std::ptrdiff_t>(held),
                                     [&](const std::string& item) { return UsersToDrop.contains(item); });
    std::for_each(kept, from + static_cast<std::ptrdiff_t>(held), [](std::string& s) { s.clear(); });
    held = static_cast<std::size_t>(kept - from);
    FullUserListCount = static_cast<int>(held);
    UsersToDrop.clear();
  }
  if (UsersToAdd.empty()) return;
  // Merged in place from the back: the entries below the first new one stay where they
  // are, and nothing of the list is copied.
  std::size_t to = held + UsersToAdd.size();
  if (FullUserList.size() < to + 1) FullUserList.resize(to + 1);
  FullUserListCount = static_cast<int>(to);
  for (auto add = UsersToAdd.rbegin(); add != UsersToAdd.rend(); --to) {
    if (held >= 1 && *add < FullUserList[held]) {
      FullUserList[to] = std::move(FullUserList[held--]);
    } else {
      FullUserList[to] = *add++;
    }
  }
  UsersToAdd.clear();
}

namespace {

// The most users waiting for the next merge at the end of a reader's pass.
constexpr std::size_t kUsersWaitingMost = 1024;

// The most forgotten nodes remembered: a peer naming invented nodes by the thousand makes
// no table here grow without end.
constexpr std::size_t kForgottenKept = 4096;

// The users FullUserList holds at the nodes, kept aside for the time each is reached again.
void KeepUsersAside(Node& node, const std::set<std::string, std::less<>>& nodeCalls) {
  Nodes& n = node.nodes;
  if (nodeCalls.empty()) return;
  n.MergeUserChanges();
  const std::int64_t now = node.loop.clock().SteadyMs();
  for (const std::string& call : nodeCalls) n.UsersAside[call] = {{}, now};
  const int last = LastOf(n.FullUserList, n.FullUserListCount);
  for (int k = 1; k <= last; ++k) {
    const std::string& held = n.FullUserList[static_cast<std::size_t>(k)];
    const std::string_view at = NodeOf(held);
    if (!nodeCalls.contains(at)) continue;
    n.UsersAside[std::string(at)].users.emplace_back(std::string_view(held).substr(0, held.size() - at.size() - 1));
  }
  while (n.UsersAside.size() > Nodes::kUsersAsideMost) {
    const auto oldest = std::min_element(n.UsersAside.begin(), n.UsersAside.end(), [](const auto& a, const auto& b) {
      return a.second.sinceMs < b.second.sinceMs;
    });
    n.UsersAside.erase(oldest);
  }
}

void Forget(Node& node, const std::vector<std::string>& gone) {
  Nodes& n = node.nodes;
  // The links up now have told what they know of these nodes; a link that comes up later
  // may tell of them again with their own records, old as those are here.
  std::vector<int> told;
  for (int s = 1; s <= node.link.MaxStream(); ++s) {
    const link::Stream& row = node.link.StreamTable[static_cast<std::size_t>(s)];
    if ((row.LinkKind == 1 || row.LinkKind == 3) && row.StreamState > 10) told.push_back(row.ConnId);
  }
  std::set<std::string, std::less<>> withUsers;
  for (const std::string& call : gone) {
    if (n.UsersHeldAt.erase(call) > 0) withUsers.insert(call);
  }
  KeepUsersAside(node, withUsers);
  ForgetUsersAt(node, withUsers);
  // Past the bound, only the last ones forgotten are remembered: the others would be
  // dropped again below, with every one remembered before.
  const std::size_t firstRemembered = gone.size() > kForgottenKept ? gone.size() - kForgottenKept : 0;
  for (std::size_t i = 0; i < gone.size(); ++i) {
    const std::string& call = gone[i];
    n.Records.Forget(call);
    n.KeptRemoteUsers.Forgotten(call);
    const std::uint64_t time = ++n.ForgottenTimes;
    if (i < firstRemembered) continue;
    n.ForgottenNodes[call] = {told, time};
    n.ForgottenOrder.emplace_back(call, time);
  }
  while (n.ForgottenOrder.size() > kForgottenKept) {
    // A call forgotten again since stands later in the order too, with a later time: its
    // entry stays until that one goes.
    const auto& [call, time] = n.ForgottenOrder.front();
    if (const auto it = n.ForgottenNodes.find(call); it != n.ForgottenNodes.end() && it->second.time == time) {
      n.ForgottenNodes.erase(it);
    }
    n.ForgottenOrder.pop_front();
  }
}

// The most entries that walks took out of the map let go in one pass.
constexpr std::size_t kReleasedAPass = 16384;

void SettleMap(Node& node) {
  core::IgnoreFaults([&] {
    Nodes& n = node.nodes;
    n.NetworkDue = false;
    const std::vector<std::string> links = LinkCalls(node);
    if (n.Network.Unsettled(links)) {
      const std::vector<std::string> gone = n.Network.Settle(node.settings.ClusterCall, links);
      if (!gone.empty()) Forget(node, gone);
    }
    n.NoteReach(links);
    if (n.RoutesDrawn == n.Network.Version()) return;
    n.RoutesDrawn = n.Network.Version();
    WriteRoutes(n, n.Network.Ways());
    mail::RoadsChanged(node);
  });
}

}  // namespace

void SettleNetwork(Node& node) {
  node.nodes.Network.FinishDrops();
  SettleMap(node);
}

void SettleAfterPass(Node& node) {
  Nodes& n = node.nodes;
  if (n.Network.Dropping()) {
    n.Network.DropSlice();
    n.NetworkDue = true;
  }
  if (n.NetworkDue) SettleMap(node);
  n.Network.Release(kReleasedAPass);
  // A burst is merged as it comes: thousands of users waiting in the sets cost several times
  // what the list holds them in.
  if (n.UsersToAdd.size() + n.UsersToDrop.size() > kUsersWaitingMost) n.MergeUserChanges();
}

bool NetworkWorkLeft(const Node& node) {
  return node.nodes.Network.Dropping() || node.nodes.Network.Releasing();
}

bool NodeTextWaits(const Node& node) { return node.nodes.Network.Dropping(); }

void NetworkChanged(Node& node) {
  // Inside the reader's pass the rest waits for its end: one walk, one table for a burst.
  node.nodes.NetworkDue = true;
  if (node.link.ReaderBusy) return;
  // Outside the pass (a timer's record) no next pass is sure to come soon for the next slice.
  node.nodes.Network.FinishDrops();
  SettleAfterPass(node);
}

void NoteHeard(Node& node, std::string_view origin, bool fresh) {
  const std::string& own = node.settings.ClusterCall;
  // A copy of a record that came round a loop shows no road: only the first copy does.
  if (!fresh || origin.empty() || origin == own) return;
  node.nodes.Network.Heard(origin, node.link.Row(node.link.CurrentStream).Callsign);
}

void Nodes::NoteRemoteUsers(std::string_view line) {
  core::IgnoreFaults([&] {
    const Pc92Users said = MapPc92Record(Network, node_.settings.ClusterCall, line);
    if (said.type == 0) return;
    const char type = said.type;
    const std::string_view parent = said.parent;
    const std::set<std::string, std::less<>>& users = said.users;

    if (type == 'C') {
      // The node's whole list: whoever it no longer names has gone from it.
      const std::string at = " " + std::string(parent);
      const auto unnamed = [&](std::string_view held) {
        return held.ends_with(at) && !users.contains(held.substr(0, held.size() - at.size()));
      };
      if (UsersHeldAt.contains(parent)) {
        for (auto it = UsersToAdd.begin(); it != UsersToAdd.end();) {
          const std::string held = *it++;
          if (unnamed(held)) DropUser(*this, held);
        }
        for (int k = LastOf(FullUserList, FullUserListCount); k >= 1; --k) {
          const std::string held = FullUserList[static_cast<std::size_t>(k)];
          if (unnamed(held)) DropUser(*this, held);
        }
      }
    }
    std::vector<std::string> seen;
    for (const std::string& user : users) {
      const std::string item = user + " " + std::string(parent);
      if (type == 'D') {
        DropUser(*this, item);
      } else if (NoteUser(*this, item)) {
        seen.push_back(user);
      }
    }
    if (!seen.empty()) mail::RemoteUsersSeen(node_, seen);
  });
}

void Nodes::UsersCountedAgain(std::string_view nodeCall, std::string_view count) {
  core::TrapVoid(
      node_.core.errors, "UsersCountedAgain",
      [&] {
        const auto aside = UsersAside.find(nodeCall);
        if (aside == UsersAside.end()) return;
        const UsersKeptAside kept = std::move(aside->second);
        UsersAside.erase(aside);
        // Only a DXSpider names its users so late; another node names them itself.
        if (node_.loop.clock().SteadyMs() - kept.sinceMs > kUsersAsideMs || !SpiderOrigin(nodeCall)) return;
        if (!core::AllDigits(count) || count.size() > 6 || core::Val(count) != static_cast<double>(kept.users.size())) {
          return;
        }
        const std::string linkCall = node_.link.Row(node_.link.CurrentStream).Callsign;
        std::vector<UserAt> seen;
        for (const std::string& user : kept.users) seen.push_back({user, nodeCall});
        NoteUsersAt(node_, linkCall, seen);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void NoteOldStyleUsers(Node& node) {
  core::IgnoreFaults([&] {
    // PC16^<node>^<user> - 1^...^H<hops>^ and PC17^<user>^<node>^H<hops>^.
    Nodes& n = node.nodes;
    const core::StringArray& f = n.RxSplit;
    if (f.size() < 3) return;
    const bool in = f[0] == "PC16";
    const std::string nodeCall = in ? f[1] : f[2];
    const std::string& own = node.settings.ClusterCall;
    if (nodeCall.empty() || nodeCall == own) return;
    const auto firstWord = [](const std::string& field) { return field.substr(0, field.find(' ')); };
    // A log-out names no road: it only takes a user away.
    if (!in) {
      DropUser(n, firstWord(f[1]) + " " + nodeCall);
      return;
    }
    // A PC16 names no road further: a node it names is taken to be linked to the link.
    const std::string via = node.link.Row(node.link.CurrentStream).Callsign;
    if (nodeCall != via) n.Network.Named(via, via, nodeCall);
    n.Network.Heard(via, via);
    std::vector<std::string> seen;
    for (std::size_t i = 2; i < f.size(); ++i) {
      // The user fields hold a blank ("G0USR - 1"); the hop field and the end mark do not.
      if (f[i].find(' ') == std::string::npos) continue;
      std::string user = firstWord(f[i]);
      if (user.empty() || user == own || !node.link.ValidCall(user, false)) continue;
      if (NoteUser(n, user + " " + nodeCall)) seen.push_back(user);
    }
    NetworkChanged(node);
    if (!seen.empty()) mail::RemoteUsersSeen(node, seen);
  });
}

void NoteWithdrawnNode(Node& node) {
  core::IgnoreFaults([&] {
    // PC21^<node>^<reason>^H<hops>^: the road from the link to the node is gone; another
    // road to it may still be there.
    const core::StringArray& f = node.nodes.RxSplit;
    if (f.size() < 2 || f[1].empty() || f[1] == node.settings.ClusterCall) return;
    const std::string call = f[1];
    const link::Stream& row = node.link.Row(node.link.CurrentStream);
    const std::string via = row.Callsign;
    // A node behind an announced old-style link was stated to the PC9x links by this node,
    // which withdraws it as it goes.
    const bool stated = call != via && (row.NodeInitFlags & kAnnouncedOldStyle) && OldStylePeer(row) &&
                        LinkTowards(node, call) == via;
    const std::vector<std::string> users = stated ? UsersAt(node.nodes, call) : std::vector<std::string>();
    NetworkMap& network = node.nodes.Network;
    network.Cut(via, call);
    network.Unheard(call, via);
    if (!stated) {
      NetworkChanged(node);
      return;
    }
    SettleNetwork(node);
    WithdrawOldStyleNode(node, via, call, LinkTowards(node, call).empty(), users);
  });
}

void NoteUsersAt(Node& node, std::string_view linkCall, const std::vector<UserAt>& seen) {
  if (seen.empty()) return;
  Nodes& n = node.nodes;
  for (const UserAt& at : seen) n.Network.Heard(at.node, linkCall);
  SettleNetwork(node);
  for (const UserAt& at : seen) {
    if (!at.user.empty() && n.Network.Ways().contains(at.node)) {
      NoteUser(n, std::string(at.user) + " " + std::string(at.node));
    }
  }
  n.MergeUserChanges();
}

void ForgetUsersAt(Node& node, const std::set<std::string, std::less<>>& nodeCalls) {
  Nodes& n = node.nodes;
  n.MergeUserChanges();
  const int last = LastOf(n.FullUserList, n.FullUserListCount);
  if (last < 1 || nodeCalls.empty()) return;
  // One pass over the table, whatever the number of nodes: "<user> <node>".
  const auto kept = std::remove_if(n.FullUserList.begin() + 1, n.FullUserList.begin() + 1 + last, [&](const std::string& held) {
    const std::size_t blank = held.find(' ');
    const bool gone = blank != std::string::npos && nodeCalls.contains(std::string_view(held).substr(blank + 1));
    if (gone && n.IsRemoteUser(held)) --n.RemoteUsersHeld;
    return gone;
  });
  const int left = static_cast<int>(kept - n.FullUserList.begin()) - 1;
  if (left == last) return;
  std::for_each(kept, n.FullUserList.begin() + 1 + last, [](std::string& s) { s.clear(); });
  n.FullUserListCount = left;
  n.FullUserListChanged = true;
  n.NetworkTablesChanged();
}

std::string LinkTowards(const Node& node, std::string_view nodeCall) {
  const NetworkMap::Roads& roads = node.nodes.Network.Ways();
  const auto it = roads.find(nodeCall);
  return it == roads.end() ? std::string() : it->second.link;
}

int NodeLinkStream(const Node& node, std::string_view nodeCall, bool orWaiting) {
  const link::Link& link = node.link;
  for (int s = 1; s <= link.MaxStream(); ++s) {
    const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
    const bool linked = row.LinkKind == 3 || (orWaiting && WaitsToSettle(row));
    if (linked && row.StreamState > 10 && core::StrEqual(row.Callsign, nodeCall)) return s;
  }
  return -1;
}

int StreamTowardsUser(Node& node, std::string_view user, bool whole, bool orWaiting, std::string_view except) {
  Nodes& n = node.nodes;
  n.MergeUserChanges();
  for (int k = 1; k <= LastOf(n.FullUserList, n.FullUserListCount); ++k) {
    // "<user> <node>"
    const std::string_view item = n.FullUserList[static_cast<std::size_t>(k)];
    const std::size_t blank = item.find(' ');
    if (blank == std::string_view::npos || blank == 0) continue;
    const std::string_view call = item.substr(0, blank);
    if ((whole ? call : core::RemoveSsid(call)) != user) continue;
    const std::string_view at = item.substr(blank + 1);
    int s = NodeLinkStream(node, at, orWaiting);
    // A node further away: the link its road starts with leads there.
    if (s < 0) {
      const std::string way = LinkTowards(node, at);
      if (!way.empty()) s = NodeLinkStream(node, way, orWaiting);
    }
    if (s >= 0 && (except.empty() || !core::StrEqual(node.link.StreamTable[static_cast<std::size_t>(s)].Callsign, except))) {
      return s;
    }
  }
  return -1;
}

}  // namespace qz::nodes

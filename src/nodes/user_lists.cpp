// The node's list of its own logged-in users, LocalUserList: "<call> <stream>" entries in
// byte order after the header, one per call; and the two lists of log-ins and log-outs that
// the PC9x links still have to be told of, sent as one PC92 A and one D record per batch.
// A log-in and a log-out of one call within a batch cancel out.
//
// And the users of the rest of the network, FullUserList ("<user> <node>"), as the links tell
// of them: the PC92 A, C and D records and the PC16 and PC17 of old-style links. Beside it,
// RoutingList keeps the link each node was named on ("<node> <link>"), so that mail to a
// user at a node further away goes over the link that leads there. A PC21 withdraws a node
// and its users as a PC92 D record does.
#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "app/node.h"
#include "core/reporter.h"
#include "core/sorted_list.h"
#include "core/text.h"
#include "mail/routing.h"
#include "nodes/nodes.h"
#include "nodes/remote_users.h"

namespace qz::nodes {

namespace {

constexpr std::size_t kBatchCalls = 10;  // pending calls in either list that send at once
constexpr int kBatchNowMs = 10;

// A list of calls after its caption: whether the call is in it.
bool Holds(const core::StringArray& list, std::string_view call) {
  return list.size() > 1 && std::binary_search(list.begin() + 1, list.end(), call,
                                               [](std::string_view a, std::string_view b) { return a < b; });
}

// The calls of a list, each "1" and the call, joined by "^".
std::string UserEntries(const core::StringArray& list) {
  std::string out;
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (!out.empty()) out.push_back('^');
    out.append("1").append(list[i]);
  }
  return out;
}

// The call of a PC92 entry: a flag digit, the call, and optionally ":" and more.
std::string_view EntryCall(std::string_view entry) { return entry.substr(1, entry.find(':') - 1); }

// A PC92 entry of a node (flag 4 set) rather than a user.
bool IsNodeEntry(std::string_view entry) { return entry.empty() || ((entry[0] - '0') & 4) != 0; }

// Each table below counts its entries beside it, with spare slots above the count.
int LastOf(const core::StringArray& list, int count) { return std::min(count, static_cast<int>(list.size()) - 1); }

// Removes the node's entry from RoutingList.
void ForgetRoute(Nodes& n, std::string_view nodeCall) {
  const std::string key = std::string(nodeCall) + " ";
  for (int k = LastOf(n.RoutingList, n.RoutingListCount); k >= 1; --k) {
    if (!n.RoutingList[static_cast<std::size_t>(k)].starts_with(key)) continue;
    core::ArrayDeleteItems(n.RoutingList, k, 1, n.RoutingListCount);
    n.RoutingListChanged = true;
    n.NetworkTablesChanged();
  }
}

// Enters "<node> <link>" in RoutingList in place of the node's entry.
void NoteRoute(Nodes& n, core::SortedLists& lists, std::string_view nodeCall, std::string_view linkCall) {
  const std::string item = std::string(nodeCall) + " " + std::string(linkCall);
  if (core::QuickMatch(n.RoutingList, item) != 0) return;
  ForgetRoute(n, nodeCall);
  lists.Findmatch(n.RoutingList, item, false, false, false, n.RoutingListCount);
  core::ArrayInsertItem(n.RoutingList, item, lists.Position, n.RoutingListCount);
  n.RoutingListChanged = true;
  n.NetworkTablesChanged();
}

// Adds "<user> <node>" to FullUserList; true when it was not there.
bool NoteUser(Nodes& n, core::SortedLists& lists, const std::string& item) {
  lists.Findmatch(n.FullUserList, item, false, false, false, n.FullUserListCount);
  if (lists.Found) return false;
  core::ArrayInsertItem(n.FullUserList, item, lists.Position, n.FullUserListCount);
  n.FullUserListChanged = true;
  n.NetworkTablesChanged();
  return true;
}

// The entry whose first word is call, or the end.
core::StringArray::iterator FindCall(core::StringArray& list, std::string_view call) {
  const auto first = list.size() > 1 ? list.begin() + 1 : list.end();
  return std::find_if(first, list.end(), [call](const std::string& entry) {
    return entry.size() > call.size() && entry.compare(0, call.size(), call) == 0 &&
           entry[call.size()] == ' ';
  });
}

}  // namespace

void Nodes::NetworkTablesChanged() {
  KeptRemoteUsers.Changed();
  platform::Timer& refresh = node_.scheduler.Timer1[2];
  if (!refresh.Enabled()) refresh.Enabled(true);
}

bool Nodes::UserAdd(std::string_view call, std::string_view streamSuffix) {
  return core::Trap(
      node_.core.errors, "UserAdd", false,
      [&] {
        std::string entry(call);
        entry.append(streamSuffix);
        core::StringArray& list = LocalUserList;
        if (list.empty()) list.emplace_back(" LocalUserList");
        LocalUserListChanged = true;
        bool added = true;
        if (const auto at = FindCall(list, call); at != list.end()) {
          *at = std::move(entry);
          added = false;
        } else {
          // A blank sorts below every character of a call, so the order of whole entries is
          // the order of their calls.
          list.insert(std::upper_bound(list.begin() + 1, list.end(), entry), std::move(entry));
        }
        BatchUser(call, true);
        return added;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

bool Nodes::UserDelete(std::string_view call) {
  return core::Trap(
      node_.core.errors, "UserDelete", false,
      [&] {
        const std::string entry = std::string(call) + " " + std::to_string(node_.link.CurrentStream);
        core::StringArray& list = LocalUserList;
        if (list.size() < 2) return false;
        const auto at = std::find(list.begin() + 1, list.end(), entry);
        if (at == list.end()) return false;
        list.erase(at);
        LocalUserListChanged = true;
        BatchUser(call, false);
        return true;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Nodes::BatchUser(std::string_view call, bool login) {
  core::StringArray& own = login ? AddUserList : DeleteUserList;
  core::StringArray& other = login ? DeleteUserList : AddUserList;
  if (Holds(other, call)) {
    RemoveSingleItem(other, call, false);
    (login ? DeleteUserListChanged : AddUserListChanged) = true;
  } else {
    if (Holds(own, call)) return;
    AddSingleItem(own, call, false);
    (login ? AddUserListChanged : DeleteUserListChanged) = true;
    // Ten pending log-outs go out at once as ten log-ins do, not only when a log-in
    // happens to come along.
    CheckBatchSize();
  }
  node_.users.UserBatchChanged(false);
}

bool Nodes::UserGoneWhileAway(std::string_view call) {
  return core::Trap(
      node_.core.errors, "UserGoneWhileAway", false,
      [&] {
        if (FindCall(LocalUserList, call) != LocalUserList.end()) return false;
        BatchUser(call, false);
        return true;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Nodes::CheckBatchSize() {
  if (AddUserList.size() > kBatchCalls || DeleteUserList.size() > kBatchCalls) {
    node_.scheduler.Timer1[14].Interval(kBatchNowMs);
  }
}

void Nodes::SendUserConnDiscInfo() {
  core::TrapVoid(
      node_.core.errors, "SendUserConnDiscInfo",
      [&] {
        // A batch sent without the front end, or after a restart before it has reported the
        // links it holds, would reach none of them: it waits, on the disk too, and goes once
        // the reports are over. A node that restarts itself closes the front end's link first.
        if (!node_.link.WinsockClusterConnected() || node_.users.LeftOversWait()) return;
        std::string lineD, lineA;
        const std::string& own = node_.settings.ClusterCall;
        if (DeleteUserList.size() > 1) {
          lineD = makePC92("D", own, UserEntries(DeleteUserList));
          DeleteUserList.assign(1, " DeleteUserList");
          DeleteUserListChanged = true;
        }
        if (AddUserList.size() > 1) {
          lineA = makePC92("A", own, UserEntries(AddUserList));
          AddUserList.assign(1, " AddUserList");
          AddUserListChanged = true;
        }
        if (lineD.empty() && lineA.empty()) return;
        // Off the disk before the records leave, at the end of this turn of the loop: a node
        // killed after that sends no log-in twice, and a log-out after its restart does not
        // cancel a log-in that the links have heard of already.
        node_.users.UserBatchChanged(true);
        link::Link& link = node_.link;
        link::StreamGuard guard(node_);
        for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
          if (link.StreamTable[static_cast<std::size_t>(s)].StreamState <= 100) continue;
          link.CurrentStream = s;
          if (!lineD.empty()) link.SendToStream(lineD);
          if (!lineA.empty()) link.SendToStream(lineA);
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
}

std::string OwnUsersRecord(Node& node) {
  Nodes& n = node.nodes;
  std::string entries;
  for (std::size_t i = 1; i < n.LocalUserList.size(); ++i) {
    const std::string& entry = n.LocalUserList[i];
    const std::size_t blank = entry.find(' ');
    if (entry.empty() || blank == 0) continue;
    if (!entries.empty()) entries += "^";
    entries.append("1").append(entry, 0, blank);
  }
  return entries.empty() ? std::string() : n.makePC92("A", {}, entries);
}

void Nodes::NoteRemoteUsers(std::string_view line) {
  core::IgnoreFaults([&] {
    // PC92^<origin>^<stamp>^<type>^<parent entry>^<entries>...^H<hops>^. A long record
    // reaches here with only a short split in RxSplit, so the line itself is read.
    const std::vector<std::string_view> f = core::SplitViews(line, '^');
    if (f.size() < 7 || (f[3] != "A" && f[3] != "C" && f[3] != "D")) return;
    const std::string_view parent = f[4].size() > 1 ? EntryCall(f[4]) : f[1];
    const std::string& own = node_.settings.ClusterCall;
    if (parent.empty() || parent == own) return;
    const std::string via = node_.link.Row(node_.link.CurrentStream).Callsign;
    const bool gone = f[3] == "D";
    core::SortedLists& lists = node_.core.lists;
    if (!gone) NoteRoute(*this, lists, parent, via);

    std::set<std::string, std::less<>> users;
    for (std::size_t i = 5; i + 2 < f.size(); ++i) {
      const std::string_view entry = f[i];
      if (entry.size() < 2 || entry[0] < '0' || entry[0] > '9') continue;
      const std::string call(EntryCall(entry));
      if (call.empty() || call == own) continue;
      if (!IsNodeEntry(entry)) {
        users.insert(call);
      } else if (gone) {
        // A lost link: the users seen at that node are gone with it.
        ForgetNode(node_, call);
      } else {
        NoteRoute(*this, lists, call, via);
      }
    }

    if (f[3] == "C") {
      // The node's whole list: whoever it no longer names has gone.
      const std::string at = " " + std::string(parent);
      for (int k = LastOf(FullUserList, FullUserListCount); k >= 1; --k) {
        const std::string held = FullUserList[static_cast<std::size_t>(k)];
        if (held.ends_with(at) && !users.contains(std::string_view(held).substr(0, held.size() - at.size()))) {
          RemoveSingleItemNew(FullUserList, held, false, FullUserListCount);
          FullUserListChanged = true;
          NetworkTablesChanged();
        }
      }
    }
    std::vector<std::string> seen;
    for (const std::string& user : users) {
      const std::string item = user + " " + std::string(parent);
      if (gone) {
        RemoveSingleItemNew(FullUserList, item, false, FullUserListCount);
        FullUserListChanged = true;
        NetworkTablesChanged();
      } else if (NoteUser(*this, lists, item)) {
        seen.push_back(user);
      }
    }
    if (!seen.empty()) mail::RemoteUsersSeen(node_, seen);
  });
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
    core::SortedLists& lists = node.core.lists;
    NoteRoute(n, lists, nodeCall, node.link.Row(node.link.CurrentStream).Callsign);
    const auto firstWord = [](const std::string& field) { return field.substr(0, field.find(' ')); };
    if (!in) {
      n.RemoveSingleItemNew(n.FullUserList, firstWord(f[1]) + " " + nodeCall, false, n.FullUserListCount);
      n.FullUserListChanged = true;
      n.NetworkTablesChanged();
      return;
    }
    std::vector<std::string> seen;
    for (std::size_t i = 2; i < f.size(); ++i) {
      // The user fields hold a blank ("G0USR - 1"); the hop field and the end mark do not.
      if (f[i].find(' ') == std::string::npos) continue;
      std::string user = firstWord(f[i]);
      if (user.empty() || user == own || !node.link.ValidCall(user, false)) continue;
      if (NoteUser(n, lists, user + " " + nodeCall)) seen.push_back(user);
    }
    if (!seen.empty()) mail::RemoteUsersSeen(node, seen);
  });
}

void NoteWithdrawnNode(Node& node) {
  core::IgnoreFaults([&] {
    // PC21^<node>^<reason>^H<hops>^.
    const core::StringArray& f = node.nodes.RxSplit;
    if (f.size() < 2 || f[1].empty() || f[1] == node.settings.ClusterCall) return;
    // Heard over one link while another is the way to it: it is still there.
    const std::string way = LinkTowards(node, f[1]);
    if (!way.empty() && way != node.link.Row(node.link.CurrentStream).Callsign) return;
    ForgetNode(node, f[1]);
  });
}

void NoteUserAt(Node& node, std::string_view user, std::string_view nodeCall, std::string_view linkCall) {
  Nodes& n = node.nodes;
  core::SortedLists& lists = node.core.lists;
  NoteRoute(n, lists, nodeCall, linkCall);
  if (!user.empty()) NoteUser(n, lists, std::string(user) + " " + std::string(nodeCall));
}

void ForgetUsersAt(Node& node, std::string_view nodeCall) {
  Nodes& n = node.nodes;
  const std::string at = " " + std::string(nodeCall);
  for (int k = LastOf(n.FullUserList, n.FullUserListCount); k >= 1; --k) {
    const std::string held = n.FullUserList[static_cast<std::size_t>(k)];
    if (!held.ends_with(at)) continue;
    n.RemoveSingleItemNew(n.FullUserList, held, false, n.FullUserListCount);
    n.FullUserListChanged = true;
    n.NetworkTablesChanged();
  }
}

void ForgetNode(Node& node, std::string_view nodeCall) {
  ForgetUsersAt(node, nodeCall);
  ForgetRoute(node.nodes, nodeCall);
}

void ForgetLinkRoutes(Node& node, std::string_view linkCall) {
  core::IgnoreFaults([&] {
    Nodes& n = node.nodes;
    ForgetUsersAt(node, linkCall);
    for (int k = LastOf(n.RoutingList, n.RoutingListCount); k >= 1; --k) {
      const std::string held = n.RoutingList[static_cast<std::size_t>(k)];
      const std::size_t blank = held.find(' ');
      if (blank == std::string::npos || std::string_view(held).substr(blank + 1) != linkCall) continue;
      ForgetUsersAt(node, std::string_view(held).substr(0, blank));
      core::ArrayDeleteItems(n.RoutingList, k, 1, n.RoutingListCount);
      n.RoutingListChanged = true;
      n.NetworkTablesChanged();
    }
  });
}

std::string LinkTowards(const Node& node, std::string_view nodeCall) {
  const Nodes& n = node.nodes;
  const std::string key = std::string(nodeCall) + " ";
  for (int k = 1; k <= LastOf(n.RoutingList, n.RoutingListCount); ++k) {
    const std::string& held = n.RoutingList[static_cast<std::size_t>(k)];
    if (held.starts_with(key)) return held.substr(key.size());
  }
  return {};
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

int StreamTowardsUser(const Node& node, std::string_view user, bool whole, bool orWaiting) {
  const Nodes& n = node.nodes;
  for (int k = 1; k <= LastOf(n.FullUserList, n.FullUserListCount); ++k) {
    // "<user> <node>"
    const std::string_view item = n.FullUserList[static_cast<std::size_t>(k)];
    const std::size_t blank = item.find(' ');
    if (blank == std::string_view::npos || blank == 0) continue;
    const std::string_view call = item.substr(0, blank);
    if ((whole ? call : core::RemoveSsid(call)) != user) continue;
    const std::string_view at = item.substr(blank + 1);
    int s = NodeLinkStream(node, at, orWaiting);
    // A node further away: the link it was named on leads there.
    if (s < 0) {
      const std::string way = LinkTowards(node, at);
      if (!way.empty()) s = NodeLinkStream(node, way, orWaiting);
    }
    if (s >= 0) return s;
  }
  return -1;
}

}  // namespace qz::nodes

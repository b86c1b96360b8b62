// The network tables: sorted lists of "<word> <word> ..." entries in byte order, element 0
// a caption that sorts first (or, in the two linked-node tables, an ordinary record). The
// generic insert and delete keep a table in order in one step; the per-table helpers name
// what the log-in routine, the link reader and link loss do to them.
#include <algorithm>
#include <string>
#include <string_view>

#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/sorted_list.h"
#include "core/sorting.h"
#include "core/text.h"
#include "nodes/node_init_flags.h"
#include "nodes/nodes.h"

namespace qz::nodes {

namespace {

std::string_view FirstWordOf(std::string_view entry) { return entry.substr(0, entry.find(' ')); }

// The words of a record, split at single blanks.
core::StringArray Words(std::string_view entry) {
  core::StringArray w;
  core::SplitToArray(entry, w, " ");
  return w;
}

// A record with its first two words swapped; other records unchanged.
std::string SwapFirstTwo(std::string_view entry) {
  const core::StringArray w = Words(entry);
  if (w.size() < 2) return std::string(entry);
  std::string out = w[1] + " " + w[0];
  for (std::size_t i = 2; i < w.size(); ++i) out.append(" ").append(w[i]);
  return out;
}

}  // namespace

void Nodes::AddSingleItem(core::StringArray& list, std::string_view entry, bool keyFirstWord) {
  core::TrapVoid(
      node_.core.errors, "AddSingleItem",
      [&] {
        // Trimmed before the lookup too, so that it is looked for where it will be put.
        entry = core::TrimBlanks(entry);
        if (entry.empty()) return;
        core::SortedLists& lists = node_.core.lists;
        const std::string_view key = keyFirstWord ? FirstWordOf(entry) : entry;
        int count = -1;
        const int at = lists.Findmatch(list, key, keyFirstWord, false, false, count);
        if (lists.Found) {
          if (!keyFirstWord) return;
          std::string& held = list[static_cast<std::size_t>(at)];
          if (held == entry) {
            ItemUnchanged = true;
          } else {
            held.assign(entry);
          }
          return;
        }
        std::string item(entry);
        count = -1;
        lists.AddItemToArray2(list, item, count);
      },
      [&](const std::exception& e) { return core::InputSize(entry) + " " + core::Describe(e); });
}

void Nodes::RemoveSingleItem(core::StringArray& list, std::string_view entry, bool keyFirstWord) {
  core::TrapVoid(
      node_.core.errors, "RemoveSingleItem",
      [&] {
        core::SortedLists& lists = node_.core.lists;
        int count = -1;
        const int at = lists.Findmatch(list, entry, keyFirstWord, false, false, count);
        if (!lists.Found) return;
        core::ArrayDeleteItems(list, at, 1, count);
        if (list.size() > 1) list.pop_back();
      },
      [&](const std::exception& e) { return core::InputSize(entry) + " " + core::Describe(e); });
}

void Nodes::RemoveSingleItemNew(core::StringArray& list, std::string_view entry, bool keyFirstWord, int& count) {
  core::TrapVoid(
      node_.core.errors, "RemoveSingleItemNew",
      [&] {
        core::SortedLists& lists = node_.core.lists;
        const int at = lists.Findmatch(list, entry, keyFirstWord, false, false, count);
        if (!lists.Found) return;
        core::ArrayDeleteItems(list, at, 1, count);
        const std::size_t marker = static_cast<std::size_t>(count) + 1;
        if (marker < list.size()) list[marker] = " * * * * ";
        if (list.size() > 1) list.pop_back();
        if (count > static_cast<int>(list.size()) - 1) count = static_cast<int>(list.size()) - 1;
      },
      [&](const std::exception& e) { return core::InputSize(entry) + " " + core::Describe(e); });
}

void Nodes::AddToUserByUser(std::string_view user, std::string_view nodeCall, int stream) {
  const std::string entry = std::string(user) + " " + std::string(nodeCall) + " " + std::to_string(stream);
  core::TrapVoid(
      node_.core.errors, "AddToUserByUser " + std::string(user),
      [&] {
        core::SortedLists& lists = node_.core.lists;
        const int at = lists.Findmatch(UsersSortedByUser, entry, false, false, false, UsersSortedByUserCount);
        if (lists.Found) {
          UsersSortedByUser[static_cast<std::size_t>(at)] = entry;
          return;
        }
        core::ArrayInsertItem(UsersSortedByUser, entry, lists.Position, UsersSortedByUserCount);
        UsersSortedByUserChanged = true;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Nodes::RemoveFromUserByUser(std::string_view user, std::string_view nodeCall, int stream) {
  const std::string entry = std::string(user) + " " + std::string(nodeCall) + " " + std::to_string(stream);
  core::TrapVoid(
      node_.core.errors, "RemoveFromUserByUser ",
      [&] {
        core::SortedLists& lists = node_.core.lists;
        const int at = lists.Findmatch(UsersSortedByUser, entry, false, false, false, UsersSortedByUserCount);
        if (lists.Found) core::ArrayDeleteItems(UsersSortedByUser, at, 1, UsersSortedByUserCount);
        UsersSortedByUserChanged = true;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Nodes::UpdateArrayOld(core::StringArray& list, std::string_view nodeCall, bool removeOnly, int& count) {
  (void)removeOnly;  // every caller only removes
  core::TrapVoid(
      node_.core.errors, "UpdateArrayOld",
      [&] {
        if (nodeCall.empty() || list.empty()) return;
        const bool wholeArray = count == -1;
        int n = wholeArray ? static_cast<int>(list.size()) - 1 : count;
        n = std::min(n, static_cast<int>(list.size()) - 1);
        // The run of the node's entries is contiguous in a sorted table.
        int first = -1;
        int last = -1;
        for (int i = 0; i <= n; ++i) {
          if (FirstWordOf(list[static_cast<std::size_t>(i)]) != nodeCall) continue;
          if (first < 0) first = i;
          last = i;
        }
        if (first < 0) return;
        const int run = last - first + 1;
        list.erase(list.begin() + first, list.begin() + last + 1);
        if (!wholeArray) {
          // A table with a count keeps its slots: the freed ones go back at the end, empty.
          list.insert(list.begin() + (n - run + 1), static_cast<std::size_t>(run), std::string());
          if (static_cast<std::size_t>(n - run + 1) < list.size()) {
            list[static_cast<std::size_t>(n - run + 1)] = " **   ** ";
          }
        }
        count = wholeArray ? static_cast<int>(list.size()) - 1 : count - run;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Nodes::ReSortUsersByNode() {
  core::TrapVoid(
      node_.core.errors, "ReSortUsersByNode",
      [&] {
        const core::StringArray& users = node_.link.ConnectedNodeList;
        core::StringArray byNode;
        byNode.reserve(users.size());
        for (const std::string& record : users) {
          if (!core::TrimBlanks(record).empty()) byNode.push_back(SwapFirstTwo(record));
        }
        // Nothing written: the table keeps its size, every slot empty.
        if (byNode.empty()) byNode.assign(std::max<std::size_t>(users.size(), 1), std::string());
        core::ShellSort4(byNode, node_.core.errors);
        DepNodeList = std::move(byNode);
        node_.link.ConnectedNodeListSorted = true;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Nodes::ReSortUsersByUser() {
  core::TrapVoid(
      node_.core.errors, "ReSortUsersByUser",
      [&] {
        link::Link& link = node_.link;
        if (!link.ConnectedNodeListSorted) ReSortUsersByNode();
        core::StringArray byUser;
        bool skipped = false;
        const std::string* previous = nullptr;
        for (const std::string& record : DepNodeList) {
          if (core::TrimBlanks(record).empty() || (previous != nullptr && *previous == record)) {
            skipped = true;
          } else {
            byUser.push_back(SwapFirstTwo(record));
          }
          previous = &record;
        }
        if (skipped) link.ConnectedNodeListSorted = false;
        if (byUser.empty()) byUser.assign(std::max<std::size_t>(DepNodeList.size(), 1), std::string());
        if (byUser.size() > 1) core::ShellSort4(byUser, node_.core.errors);
        link.ConnectedNodeList = std::move(byUser);
      },
      [](const std::exception& e) { return core::Describe(e); });
  RefreshRemoteCallList();
}

void Nodes::RefreshRemoteCallList() {
  core::StringArray remote{std::string()};
  for (const std::string& record : node_.link.ConnectedNodeList) {
    if (!core::TrimBlanks(record).empty()) remote.push_back(record);
  }
  std::sort(remote.begin() + 1, remote.end());
  RemoteCallList = std::move(remote);
}

namespace {

// A link taken back from the front end after a restart is established for its peer before
// its first ping answer says so here: it counts once, as it counted before the restart. A
// link of this kind or a DXSpider's stood above 25; an old-style node's did only when this
// node dialled it (its PC22 answered this node's PC20).
bool TakenBackLink(const link::Stream& row) {
  if (!(row.NodeInitFlags & kTakenBack)) return false;
  const int state = row.StreamState;
  return state == 17 || state == 18 || (state == 19 && row.PortIndex == 0);
}

}  // namespace

bool CountsAsLocalNode(const link::Stream& row) { return row.StreamState > 25 || TakenBackLink(row); }

LocalConnections CountLocalConnections(const std::vector<link::Stream>& table, int first, int highest) {
  LocalConnections counts;
  counts.highest = highest;
  const int last = std::min(highest, static_cast<int>(table.size()) - 1);
  for (int s = std::max(first, 0); s <= last; ++s) {
    const int state = table[static_cast<std::size_t>(s)].StreamState;
    if (state == 0) continue;
    counts.highest = s;
    if (state == 7) ++counts.users;
    if (CountsAsLocalNode(table[static_cast<std::size_t>(s)])) ++counts.nodes;
  }
  return counts;
}

void Nodes::CountLocalConnections() {
  const std::vector<link::Stream>& table = node_.link.StreamTable;
  const LocalConnections counts = nodes::CountLocalConnections(table, 1, static_cast<int>(table.size()) - 1);
  LocalUserCount = counts.users;
  LocalNodeCount = counts.nodes;
}

void Nodes::MakeNodeList() {
  core::TrapVoid(
      node_.core.errors, "MakeNodeList ",
      [&] {
        link::Link& link = node_.link;
        core::StringArray list{" Local Skimmer List"};
        for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
          const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
          if (row.StreamState > 16 && row.StreamState != 80 && row.LinkKind == 3) list.push_back(row.Callsign);
        }
        if (list.size() > 1) core::ShellSort4(list, node_.core.errors);
        link.LocalSkimmerList = std::move(list);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Nodes::MakeNoSsidList() {
  core::TrapVoid(
      node_.core.errors, "MakeNoSsidList ",
      [&] {
        const std::size_t n = LocalUserList.size();
        NoSsidCalls.assign(n, std::string());
        NoSsidStreams.assign(n, 0);
        for (std::size_t i = 1; i < n; ++i) {
          const core::StringArray w = Words(LocalUserList[i]);
          if (w.size() != 2) continue;
          NoSsidStreams[i] = static_cast<int>(core::Val(w[1]));
          NoSsidCalls[i] = w[0].substr(0, w[0].find('-'));
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Nodes::ResetPc41Lists() {
  for (core::StringArray& list : Pc41Lists) list.assign(1, std::string());
  for (auto& index : pc41Index_) index.clear();
}

int Nodes::Pc41Count(int type) const {
  if (type < 1 || type >= static_cast<int>(Pc41Lists.size())) return 0;
  const core::StringArray& list = Pc41Lists[static_cast<std::size_t>(type)];
  return list.empty() ? 0 : static_cast<int>(list.size()) - 1;
}

void Nodes::ClearNetworkTables() {
  const std::string& call = node_.settings.ClusterCall;
  // Each table keeps its name line; room is made for the entries a busy network brings.
  const auto reset = [](core::StringArray& list, std::size_t room) {
    const std::string name = list.empty() ? std::string() : list[0];
    list.assign(std::max<std::size_t>(room, 1), std::string());
    list[0] = name;
  };
  reset(NodeTsmList, 1);
  lastTsmNode_.clear();
  lastTsmIndex_ = 0;
  reset(PC92List, 7000);
  PC92ListCount = 0;
  // A count left standing would show that many blank routes, and the next route would be
  // filed among them.
  reset(RoutingList, 2000);
  RoutingListCount = 0;
  RowsRedrawnAll = true;
  RoutesOverLink.clear();
  reset(NodeVersionList, 1);
  // The repeat memory goes too: a record already seen is taken in again.
  reset(PC9xDupe, 1);
  pc93Seen_.clear();
  pc93SeenCount_ = 0;
  Network.Clear();
  Records.Clear();
  ForgottenNodes.clear();
  ForgottenOrder.clear();
  UsersAside.clear();
  UsersToAdd.clear();
  UsersToDrop.clear();
  UsersHeldAt.clear();
  reset(FullUserList, 7000);
  FullUserList[1] = call + " " + call;
  FullUserListCount = 1;
  RecountRemoteUsers();
  UsersSortedByUser.assign(3000, std::string());
  UsersSortedByUser[0] = "  UsersSortedByUser";
  UsersSortedByUser[1] = call + " " + call + " 0";
  UsersSortedByUserCount = 1;
  UserByNode.assign(2, std::string());
  UserByNode[1] = call + " " + call + " 0";
  for (bool* changed : {&PC92ListChanged, &RoutingListChanged, &NodeVersionListChanged, &PC9xDupeChanged,
                        &FullUserListChanged, &UsersSortedByUserChanged, &UserByNodeChanged}) {
    *changed = true;
  }
  NetworkTablesChanged();
  NodeTimesChanged();
  NetworkUserCount = 0;
  NetworkNodeCount = 0;
  ConnCountsChanged = true;
  ShowNodeUserTotalsLine();
  // The kept file follows at once: a kill in the next second must not bring back what the
  // sysop cleared.
  KeptRemoteUsers.Flush();
}

}  // namespace qz::nodes

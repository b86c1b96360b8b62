// The refresh of the PC9x page: the count grid every time, a list pane only when the table
// it shows has changed since it was last drawn.
#include <algorithm>
#include <cstddef>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/node.h"
#include "core/reporter.h"
#include "core/text.h"
#include "nodes/nodes.h"
#include "nodes/remote_users.h"

namespace qz::nodes {

namespace {

int UpperBound(const core::StringArray& list) { return static_cast<int>(list.size()) - 1; }

// The first two words of a table entry; the second is empty when the entry has one.
std::pair<std::string_view, std::string_view> FirstTwoWords(std::string_view entry) {
  const std::size_t blank = entry.find(' ');
  if (blank == std::string_view::npos) return {entry, {}};
  const std::string_view rest = entry.substr(blank + 1);
  return {entry.substr(0, blank), rest.substr(0, rest.find(' '))};
}

}  // namespace

std::string Nodes::Pc9xCountText(int count) { return std::to_string(count) + " "; }

std::string Nodes::Pc9xPaneCaption(int kind, int fullNodes, int fullUsers) const {
  switch (kind) {
    // The network's totals, as the grid's last column gives them.
    case 1: return "Nodes " + std::to_string(TotalNodeCount()) + " Users " + std::to_string(TotalUserCount());
    case 3: return " Connections " + std::to_string(RoutingListCount);
    case 4: return " PC9x Nodes " + std::to_string(UpperBound(PC9xDupe));
    case 5: return "Nodes " + std::to_string(UpperBound(NodeVersionList));
    case 6: return "Lcl + Dep Users " + std::to_string(UpperBound(UserByNode));
    case 7: return "Local + Dep Users " + std::to_string(UsersSortedByUserCount);
    case 8: return " Nodes " + std::to_string(fullNodes) + " Users " + std::to_string(fullUsers);
    case 9: return " Users " + std::to_string(UpperBound(LocalUserList)) + " + Stream";
    case 10: {
      const int n = UpperBound(AddUserList);
      return n > 0 ? "   Add " + std::to_string(n) : std::string("   Add ");
    }
    case 11: {
      const int n = UpperBound(DeleteUserList);
      return n > 0 ? "  Delete " + std::to_string(n) : std::string("  Delete ");
    }
    default: return {};
  }
}

int Nodes::RemoteNodeCount() const {
  // A node linked here counts among the local nodes, whichever link it was last named on:
  // in a mesh a linked node is often named last over another link.
  std::set<std::string_view> linked;
  const link::Link& link = node_.link;
  for (int s = 1; s <= link.MaxStream(); ++s) {
    const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
    if (CountsAsLocalNode(row) && !row.Callsign.empty()) linked.insert(row.Callsign);
  }
  const std::string& own = node_.settings.ClusterCall;
  int count = 0;
  for (int i = 1; i <= RoutingListCount && i < static_cast<int>(RoutingList.size()); ++i) {
    // "<node> <link>": a link's own entry is local
    const auto [nodeCall, linkCall] = FirstTwoWords(RoutingList[static_cast<std::size_t>(i)]);
    if (linkCall.empty() || nodeCall == linkCall || nodeCall == own || linked.contains(nodeCall)) continue;
    ++count;
  }
  // A link still in its set-up counts among the local nodes only once it is set up, but its
  // node is in the network meanwhile when the other links reach it round a loop (a relink):
  // the roads lead to it over its own link already, so no row above counted it.
  for (int s = 1; s <= link.MaxStream(); ++s) {
    const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
    const std::string& call = row.Callsign;
    if (row.LinkKind != 1 || row.StreamState <= 10 || link::IsFeedState(row.StreamState) || CountsAsLocalNode(row) ||
        call.empty() || call == own || !linked.insert(call).second) {
      continue;
    }
    const auto road = Network.Ways().find(call);
    if (road != Network.Ways().end() && road->second.link == call && Network.ReachedBeside(call)) ++count;
  }
  return count;
}

bool Nodes::IsRemoteUser(std::string_view item) const {
  const auto [user, nodeCall] = FirstTwoWords(item);  // "<user> <node>"
  return !nodeCall.empty() && user != nodeCall && nodeCall != node_.settings.ClusterCall;
}

void Nodes::RecountRemoteUsers() {
  int count = 0;
  for (int i = 1; i <= FullUserListCount && i < static_cast<int>(FullUserList.size()); ++i) {
    if (IsRemoteUser(FullUserList[static_cast<std::size_t>(i)])) ++count;
  }
  for (const std::string& item : UsersToAdd) {
    if (IsRemoteUser(item)) ++count;
  }
  for (const std::string& item : UsersToDrop) {
    if (IsRemoteUser(item)) --count;
  }
  RemoteUsersHeld = count;
}

void Nodes::CountNetwork() {
  // A link that went without a word of its own (the front end reported a range anew) leaves
  // the roads it carried here.
  SettleNetwork(node_);
  RemoteNodes = RemoteNodeCount();
  RemoteUsers = RemoteUserCount();
}

void Nodes::UpdateTab1() {
  int progress = 0;
  core::TrapVoid(
      node_.core.errors, "UpdateTab1 ",
      [&] {
        ui::MainWindow& ui = node_.ui;
        // The totals outside the grid (its summary line, the Users tab) follow the tables at
        // every refresh, whether the page shows or not; the lists are merged for the page.
        ShowNodeUserTotalsLine();
        ui.ShowUsersTabCaption();
        if (ui.DisplayFrozen) return;
        ui::Pc9xPage& page = ui.frmPc9x;
        if (!page.PageShown() || !page.Loaded()) return;
        MergeUserChanges();
        progress = 10;
        if (LocalNodeCount == 0) node_.scheduler.Timer1[11].Restart();

        progress = 20;
        // A node's own line ("<node> <node>", this node's among them) counts as a node, not
        // as a user as well.
        int fullUsers = 0, fullNodes = 0;
        for (int i = 1; i <= FullUserListCount && i < static_cast<int>(FullUserList.size()); ++i) {
          const auto [first, second] = FirstTwoWords(FullUserList[static_cast<std::size_t>(i)]);
          if (!second.empty() && first == second) {
            ++fullNodes;
          } else {
            ++fullUsers;
          }
        }

        progress = 40;
        // Local, remote and total columns; each total is local plus remote. PC92List, which
        // the page can show, is filled by nothing: the remote counts come from the tables
        // that hold the rest of the network, counted above with the summary line.
        const int l = LocalNodeCount, u = LocalUserCount;
        const int remoteNodes = RemoteNodes, remoteUsers = RemoteUsers;
        const std::array<int, 9> grid{l,
                                      u,
                                      l + u,
                                      remoteNodes,
                                      remoteUsers,
                                      remoteNodes + remoteUsers,
                                      l + remoteNodes,
                                      u + remoteUsers,
                                      l + u + remoteNodes + remoteUsers};
        for (int i = 0; i < 9; ++i) {
          ui::Control& label = page("lblPc9x", i);
          const std::string text = Pc9xCountText(grid[static_cast<std::size_t>(i)]);
          if (!core::StrEqual(label.Caption, text)) label.Caption = text;
        }
        progress = 50;
        page("Text5").SetText(std::to_string(node_.utc.Tsm()));

        progress = 60;
        const app::Settings& s = node_.settings;
        for (int pane = 1; pane <= 7; ++pane) {
          progress = 60 + pane;
          const int kind = s.PC9xData[static_cast<std::size_t>(pane)];
          bool* flag = nullptr;
          const core::StringArray* table = nullptr;
          const int* count = nullptr;  // the entries in use, of a table kept with spare slots
          switch (kind) {
            case 1: flag = &PC92ListChanged, table = &PC92List, count = &PC92ListCount; break;
            case 3: flag = &RoutingListChanged, table = &RoutingList, count = &RoutingListCount; break;
            case 4: flag = &PC9xDupeChanged, table = &PC9xDupe; break;
            case 5: flag = &NodeVersionListChanged, table = &NodeVersionList; break;
            case 6: flag = &UserByNodeChanged, table = &UserByNode; break;
            case 7: flag = &UsersSortedByUserChanged, table = &UsersSortedByUser, count = &UsersSortedByUserCount; break;
            case 8: flag = &FullUserListChanged, table = &FullUserList, count = &FullUserListCount; break;
            case 9: flag = &LocalUserListChanged, table = &LocalUserList; break;
            case 10: flag = &AddUserListChanged, table = &AddUserList; break;
            case 11: flag = &DeleteUserListChanged, table = &DeleteUserList; break;
            default: break;  // 0 off; 2 is never drawn
          }
          if (flag == nullptr || !*flag) continue;
          // A pane the window has no box for ends the refresh with its flag still set.
          ui::RichText& box = ui.Rtb.at(static_cast<std::size_t>(pane) + 3);
          ui::Control& caption = page("lbl9x", pane - 1);
          *flag = false;
          if (kind == 6 && !UserByNode.empty() && UserByNode[0].empty()) UserByNode[0] = "  UserByNode";
          if (kind == 7 && !UsersSortedByUser.empty() && UsersSortedByUser[0].empty()) {
            UsersSortedByUser[0] = "  UsersSortedByUser";
          }
          // The name line and the entries in use: the spare slots above the count would
          // show as a long run of empty lines under the table.
          const int shown = count == nullptr ? -1 : std::clamp(*count + 1, 0, static_cast<int>(table->size()));
          box.SetText(core::FastJoin(*table, "\r\n", shown));
          caption.Caption = Pc9xPaneCaption(kind, fullNodes, fullUsers);
          // The main window may show the same caption above its own copy of the pane.
          if (ui::Control* shared = ui.frmCluster.Find("lbl9x", pane - 1)) shared->Caption = caption.Caption;
        }
        page.Touch();
      },
      [&](const std::exception& e) { return std::to_string(progress) + " " + core::Describe(e); });
}

}  // namespace qz::nodes

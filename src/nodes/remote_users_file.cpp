// The file: a caption line, then one line per node reached over a link, "<link> <connection
// id> <node>", and one per user seen at it, "<link> <connection id> <node> <user>". The
// connection id is the front end's, which never repeats: a link that the front end held
// across the restart has the same one, a new link to the same node another.
#include "nodes/remote_users_file.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"
#include "nodes/kept_links.h"
#include "nodes/remote_users.h"

namespace qz::nodes {

namespace {

constexpr std::string_view kCaption = " RemoteUsers";

// The entries of a table that keeps its count beside it.
int LastOf(const core::StringArray& list, int count) { return std::min(count, static_cast<int>(list.size()) - 1); }

}  // namespace

RemoteUsersFile::RemoteUsersFile(Node& node)
    : node_(node), write_(node.loop, kWriteDelayMs), forget_(node.loop, kTakeBackMs) {
  write_.OnTick([this] {
    write_.Enabled(false);
    Write();
  });
  forget_.OnTick([this] {
    forget_.Enabled(false);
    heldEntries_.clear();
    heldEntries_.shrink_to_fit();
  });
}

std::filesystem::path RemoteUsersFile::Path() const { return node_.home / "data/pc9x/RemoteUsers.txt"; }

void RemoteUsersFile::Changed() {
  if (!write_.Enabled()) write_.Restart();
}

void RemoteUsersFile::Flush() {
  if (!write_.Enabled()) return;
  write_.Enabled(false);
  Write();
}

void RemoteUsersFile::Write() {
  core::TrapVoid(
      node_.core.errors, "RemoteUsersFile",
      [&] {
        // What the node found must be read before its own first write replaces it.
        if (!read_) Read();

        // The connection of each node link, by its call.
        const link::Link& link = node_.link;
        std::unordered_map<std::string_view, int> connOf;
        for (int s = 1; s <= link.MaxStream(); ++s) {
          const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
          if (row.StreamState <= 16 || link::IsFeedState(row.StreamState) || row.Callsign.empty()) continue;
          connOf.emplace(row.Callsign, row.ConnId);
        }
        // "<node> <link>": the nodes reached over a link that is still there.
        const Nodes& n = node_.nodes;
        struct Way {
          std::string_view link;
          int connId;
        };
        std::unordered_map<std::string_view, Way> wayTo;
        std::string text(kCaption);
        for (int k = 1; k <= LastOf(n.RoutingList, n.RoutingListCount); ++k) {
          const std::string_view held = n.RoutingList[static_cast<std::size_t>(k)];
          const std::size_t blank = held.find(' ');
          if (blank == std::string_view::npos) continue;
          const std::string_view nodeCall = held.substr(0, blank), linkCall = held.substr(blank + 1);
          const auto conn = connOf.find(linkCall);
          if (conn == connOf.end() || nodeCall == node_.settings.ClusterCall) continue;
          if (!wayTo.emplace(nodeCall, Way{linkCall, conn->second}).second) continue;
          text.append("\r\n").append(linkCall).append(" ").append(std::to_string(conn->second)).append(" ").append(nodeCall);
        }
        // "<user> <node>": the users seen at those nodes.
        for (int k = 1; k <= LastOf(n.FullUserList, n.FullUserListCount); ++k) {
          const std::string_view held = n.FullUserList[static_cast<std::size_t>(k)];
          const std::size_t blank = held.find(' ');
          if (blank == std::string_view::npos || blank == 0) continue;
          const std::string_view user = held.substr(0, blank), nodeCall = held.substr(blank + 1);
          const auto way = wayTo.find(nodeCall);
          if (way == wayTo.end()) continue;
          text.append("\r\n").append(way->second.link).append(" ").append(std::to_string(way->second.connId));
          text.append(" ").append(nodeCall).append(" ").append(user);
        }
        core::Files& files = node_.core.files;
        files.AddDirectory(Path().parent_path());
        files.WriteToHd(Path(), text, false);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void RemoteUsersFile::Read() {
  read_ = true;
  forget_.Restart();
  for (const std::string& line : kept::WholeLines(node_.core.files.LoadFile(Path()))) {
    const std::vector<std::string_view> w = core::SplitViews(line, ' ');
    Entry e;
    if ((w.size() != 3 && w.size() != 4) || !kept::PlainCall(w[0]) || !core::WholeNumber(w[1], e.connId) ||
        !kept::PlainCall(w[2])) {
      continue;
    }
    if (w.size() == 4 && !kept::PlainCall(w[3])) continue;
    e.link = std::string(w[0]);
    e.node = std::string(w[2]);
    if (w.size() == 4) e.user = std::string(w[3]);
    heldEntries_.push_back(std::move(e));
  }
}

void RemoteUsersFile::TakeBack(std::string_view linkCall, int connId) {
  core::TrapVoid(
      node_.core.errors, "RemoteUsersFile",
      [&] {
        if (!read_) Read();
        const std::string& own = node_.settings.ClusterCall;
        const auto ours = [&](const Entry& e) { return e.link == linkCall && e.connId == connId; };
        for (const Entry& e : heldEntries_) {
          if (!ours(e) || e.node == own || e.user == own) continue;
          NoteUserAt(node_, e.user, e.node, e.link);
        }
        std::erase_if(heldEntries_, ours);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

}  // namespace qz::nodes

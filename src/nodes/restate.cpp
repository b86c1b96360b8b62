// This node's statement of its own picture. Only a node can stamp its own records, and a
// peer keeps one last stamp for each node, so what a relink, a healed split or a restart
// brought back into reach cannot be told by passing on the records kept of other nodes:
// their stamps are old, and refused as copies wherever newer ones were seen. Instead every
// node that finds more nodes in reach than before states its own picture afresh (its links
// and its users, in records of its own with new stamps) on all its PC9x links, a moment
// later: the nodes on both sides of the change each do so, and so every node in reach
// hears every other node's picture again within seconds. The moment's wait makes one
// change, however many records tell of it, one statement per node.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "app/node.h"
#include "core/reporter.h"
#include "nodes/node_init_flags.h"
#include "nodes/nodes.h"
#include "nodes/pc92_relay.h"
#include "nodes/remote_users.h"

namespace qz::nodes {

void Nodes::NoteReach(const std::vector<std::string>& links) {
  const std::int64_t now = node_.loop.clock().SteadyMs();
  std::erase_if(linkSince_, [&](const auto& entry) {
    return std::find(links.begin(), links.end(), entry.first) == links.end();
  });
  for (const std::string& call : links) linkSince_.try_emplace(call, now);
  // Something lost over a link ends its set-up: what comes back over it came from elsewhere.
  for (const auto& [link, count] : Network.LostOver()) {
    std::uint64_t& seen = lossSeen_[link];
    if (count == seen) continue;
    seen = count;
    if (const auto since = linkSince_.find(link); since != linkSince_.end()) since->second = now - kNewLinkMs;
  }
  bool grew = false;
  for (const auto& [link, count] : Network.ReachedOver()) {
    std::uint64_t& seen = reachSeen_[link];
    if (count == seen) continue;
    seen = count;
    // Over a link of its own that has just come up, this node's set-up records tell the
    // new side of it, and the nodes on the other side of it state themselves.
    const auto since = linkSince_.find(link);
    if (since != linkSince_.end() && now - since->second < kNewLinkMs) continue;
    grew = true;
  }
  if (grew && !restate_.Enabled()) restate_.Restart();
}

std::vector<std::string> Nodes::OwnPicture() {
  const link::Link& link = node_.link;
  std::vector<std::string> direct;
  std::vector<std::string> lines;
  for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
    const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
    if (!IsEstablishedNodeLink(row) || row.Callsign.empty() || row.Callsign == node_.settings.ClusterCall) continue;
    const bool oldStyle = OldStylePeer(row);
    const std::string entry = (oldStyle ? "7" : "5") + row.Callsign;
    if (std::find(direct.begin(), direct.end(), entry) != direct.end()) continue;
    direct.push_back(entry);
    if (oldStyle && (row.NodeInitFlags & kAnnouncedOldStyle)) {
      for (std::string& line : OwnRecords(*this, "A", "7" + row.Callsign, UsersAt(*this, row.Callsign))) {
        lines.push_back(std::move(line));
      }
    }
  }
  std::vector<std::string> picture = OwnRecords(*this, "A", {}, direct);
  picture.insert(picture.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  if (std::string users = OwnUsersRecord(node_); !users.empty()) picture.push_back(std::move(users));
  return picture;
}

void Nodes::Restate() {
  restate_.Enabled(false);
  core::TrapVoid(
      node_.core.errors, "Restate",
      [&] {
        const std::vector<std::string> picture = OwnPicture();
        link::Link& link = node_.link;
        link::StreamGuard guard(node_);
        for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
          const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
          if (!IsEstablishedNodeLink(row) || row.StreamState <= 100) continue;
          link.CurrentStream = s;
          for (const std::string& line : picture) link.SendToStream(line);
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
}

}  // namespace qz::nodes

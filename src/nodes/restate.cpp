// This node's statement of its own picture. Only a node can stamp its own records, and a
// peer keeps one last stamp for each node, so what a relink, a healed split or a restart
// brought back into reach cannot be told by passing on the records kept of other nodes:
// their stamps are old, and refused as copies wherever newer ones were seen. Instead every
// node that saw nodes it held go out of its reach and then sees nodes come into reach again
// states its own picture afresh (its links and its users, in records of its own with new
// stamps) on all its PC9x links, a moment later: the nodes on both sides of the change each
// do so, and so every node in reach hears every other node's picture again within seconds.
// A link cut inside a loop takes nobody out of reach: its own records tell the cut and the
// link again, and nobody states anything more. One coming apart makes one statement,
// however many records and waves of other statements tell of the heal.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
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
  std::erase_if(linkSince_, [&](const auto& entry) {
    return std::find(links.begin(), links.end(), entry.first) == links.end();
  });
  // Something came apart: nodes this node held went out of its reach over a link. A link cut
  // inside a loop loses nobody, and its own records tell it.
  bool apart = false;
  for (const auto& [link, count] : Network.LostOver()) {
    std::uint64_t& seen = lossSeen_[link];
    if (count != seen) apart = true;
    seen = count;
  }
  if (apart) {
    ++apartSeen_;
    unstated_ = true;
  }
  for (const std::string& call : links) linkSince_.try_emplace(call, apartSeen_);
  // More came into reach. Over a link of its own that came up since anything last came
  // apart, this node's set-up records told the other side of it, and the nodes there state
  // themselves.
  bool joined = false;
  for (const auto& [link, count] : Network.ReachedOver()) {
    std::uint64_t& seen = reachSeen_[link];
    if (count == seen) continue;
    seen = count;
    const auto since = linkSince_.find(link);
    if (since == linkSince_.end() || since->second != apartSeen_) joined = true;
  }
  // One statement tells what came apart before it was due: what more the same heal brings
  // into reach later needs none, as the statement crossed the same links.
  if (joined && unstated_ && !restate_.Enabled()) {
    unstated_ = false;
    restate_.Restart();
  }
}

std::vector<std::string> Nodes::OwnPicture() {
  const link::Link& link = node_.link;
  std::vector<std::string> direct;
  std::vector<const link::Stream*> rows;
  for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
    const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
    if (!IsEstablishedNodeLink(row) || row.Callsign.empty() || row.Callsign == node_.settings.ClusterCall) continue;
    const std::string entry = (OldStylePeer(row) ? "7" : "5") + row.Callsign;
    if (std::find(direct.begin(), direct.end(), entry) != direct.end()) continue;
    direct.push_back(entry);
    rows.push_back(&row);
  }
  // The records are stamped as they are made, in the order they go: a peer that keeps one
  // last stamp per node refuses one stamped before a record it took.
  std::vector<std::string> picture = OwnRecords(*this, "A", {}, direct);
  const auto add = [&picture](std::vector<std::string> lines) {
    picture.insert(picture.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  };
  for (const link::Stream* row : rows) {
    if (OldStylePeer(*row) && (row->NodeInitFlags & kAnnouncedOldStyle)) add(OldStyleBranchRecords(node_, row->Callsign));
    add(UsersStatedFor(node_, *row));
  }
  if (std::string users = OwnUsersRecord(node_); !users.empty()) picture.push_back(std::move(users));
  return picture;
}

void Nodes::Restate() {
  restate_.Enabled(false);
  core::TrapVoid(
      node_.core.errors, "Restate",
      [&] {
        // What is pending of the users here goes to every link before the picture names them.
        StatementFollows(0);
        const std::vector<std::string> picture = OwnPicture();
        link::Link& link = node_.link;
        link::StreamGuard guard(node_);
        for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
          const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
          if (!IsEstablishedNodeLink(row) || row.StreamState <= 100) continue;
          link.CurrentStream = s;
          for (const std::string& line : picture) link.SendToStream(line);
          statedTo_.insert(row.ConnId);
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
}

}  // namespace qz::nodes

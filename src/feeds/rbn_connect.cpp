// RBN links: the front end is asked, in turn, for the next active RBN connection while no
// RBN stream is up, and the feed stream remembered in RbnSlot is prodded once it has been
// silent for a minute (the node ping ends it when it stays silent).
#include "app/node.h"
#include "feeds/feeds.h"

namespace qz::feeds {

using link::IsFeedState;

void Feeds::ConnectRBN() {
  core::TrapVoid(
      node_.core.errors, "ConnectRBN ",
      [&] {
        if (!node_.link.FrontEndHello) return;
        nodes::Nodes& nodes = node_.nodes;
        const app::Settings& settings = node_.settings;
        const int count = settings.OutgoingCount;
        // Always rebuilt: the sysop may have changed a type or reordered the entries.
        nodes.LoadRemoteNodeType();
        link::Link& link = node_.link;
        for (int k = 0; k <= 2; ++k) {
          const int s = RbnSlot[static_cast<std::size_t>(k)];
          if (s != 0 && s <= link.MaxStream() && link.StreamTable[static_cast<std::size_t>(s)].StreamState == 81)
            return;
        }
        auto isRbn = [&](int i) {
          return settings.OutgoingConnection.at(static_cast<std::size_t>(i)).Active &&
                 static_cast<std::size_t>(i) < nodes.RemoteNodeType.size() &&
                 nodes.RemoteNodeType[static_cast<std::size_t>(i)] == "RBN";
        };
        int n = 0;
        for (int i = 1; i <= count; ++i) n += isRbn(i) ? 1 : 0;
        if (n == 0) return;
        // With several, the one after the one asked for last, wrapping round to the first.
        const int after = n == 1 ? 0 : LastRbnConnection;
        for (int pass = 0; pass < 2; ++pass) {
          const int from = pass == 0 ? after : 0;
          for (int i = from + 1; i <= count; ++i) {
            if (!isRbn(i)) continue;
            LastRbnConnection = i;
            nodes.ConnectNode(i);
            return;
          }
          if (from == 0) return;
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Feeds::RbnKeepAlive() {
  core::IgnoreFaults([&] {
    link::Link& link = node_.link;
    if (link.StreamTable.empty()) return;
    int& remembered = RbnSlot[0];
    // A stream that has left the feed states may be reused by anyone: forget it, so no
    // keep-alive ever goes to whoever has it now.
    if (remembered != 0 && (remembered > link.MaxStream() ||
                            !IsFeedState(link.StreamTable[static_cast<std::size_t>(remembered)].StreamState))) {
      remembered = 0;
    }
    for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream() && remembered == 0; ++s) {
      if (IsFeedState(link.StreamTable[static_cast<std::size_t>(s)].StreamState)) remembered = s;
    }
    link::StreamGuard guard(node_);
    for (const int s : RbnSlot) {
      if (s <= 0 || s > link.MaxStream()) continue;
      link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
      if (row.StreamState == 0) continue;
      if (row.StreamIdleCount != 0) {
        link.CurrentStream = s;
        link.SendToStream("\r\n");
      }
      ++row.StreamIdleCount;
    }
  });
}

}  // namespace qz::feeds

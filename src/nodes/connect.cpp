// The outgoing links: which node type each outgoing connection's call has, and the reconnect
// pass of the minute job that asks the front end to dial every active connection whose call
// no node stream carries.
#include <string>

#include "app/node.h"
#include "core/reporter.h"
#include "nodes/nodes.h"

namespace qz::nodes {

void Nodes::LoadRemoteNodeType() {
  const app::Settings& settings = node_.settings;
  const int count = settings.OutgoingCount;
  RemoteNodeType.assign(static_cast<std::size_t>(count < 0 ? 0 : count) + 1, std::string());
  int x = 0;
  int w = 0;
  core::TrapVoid(
      node_.core.errors, "LoadRemoteNodeType",
      [&] {
        // Rebuilt on every call: a Save may reorder the entries without changing their number,
        // and the Nodes dialog may change a type.
        const app::NodeTableLists& table = settings.NodeTable;
        for (w = 1; w <= count; ++w) {
          const std::string& call = settings.OutgoingConnection.at(static_cast<std::size_t>(w)).Call;
          for (x = 1; x < static_cast<int>(table.NodeCall.size()); ++x) {
            if (table.NodeCall[static_cast<std::size_t>(x)] != call) continue;
            RemoteNodeType[static_cast<std::size_t>(w)] = table.NodeType.at(static_cast<std::size_t>(x));
            break;
          }
        }
      },
      [&](const std::exception& e) {
        return "x = " + std::to_string(x) + " w = " + std::to_string(w) + " " + core::Describe(e);
      });
}

bool Nodes::CallOnAnyStream(std::string_view call, bool linksOnly) const {
  const link::Link& link = node_.link;
  for (int s = link.FirstStream; s <= link.HighestStreamLabel; ++s) {
    const link::Stream& stream = link.StreamTable.at(static_cast<std::size_t>(s));
    if (linksOnly && stream.StreamState <= 10) continue;
    if (stream.Callsign == call) return true;
  }
  return false;
}

void Nodes::ReconnectNodes() {
  // One counter with the ping pass's twin: the link's connect handler sets it to 100, so the
  // first pass runs at the first tick after the front-end link comes up, and every sixth
  // tick after that while the link stays up.
  int& ticks = node_.scheduler.NodeReconnectMinutes;
  const link::Link& link = node_.link;
  if (!link.WinsockClusterConnected()) {
    ticks = 0;
    return;
  }
  if (++ticks <= 5) return;
  if (link.FirstStream != 0) {
    LoadRemoteNodeType();
    const app::Settings& settings = node_.settings;
    for (int i = 1; i <= settings.OutgoingCount; ++i) {
      const app::OutgoingEntry& conn = settings.OutgoingConnection.at(static_cast<std::size_t>(i));
      if (!conn.Active) continue;
      if (static_cast<std::size_t>(i) < RemoteNodeType.size() && RemoteNodeType[static_cast<std::size_t>(i)] == "RBN") {
        continue;
      }
      if (!CallOnAnyStream(conn.Call, true)) ConnectNode(i);
    }
  }
  ticks = 0;
}

}  // namespace qz::nodes

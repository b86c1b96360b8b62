#include "nodes/nodes.h"

#include "app/node.h"

namespace qz::nodes {

Nodes::Nodes(Node& node) : node_(node) {}

void Nodes::ConnectNode(int i) {
  const app::OutgoingEntry& conn = node_.settings.OutgoingConnection.at(i);
  std::string record = "9";
  record.append(1, '\x03').append(conn.Call);
  record.append(1, '\x03').append(conn.Address);
  record.append(1, '\x03').append(conn.Port).append("\r\n");
  node_.link.SendToWinsockQuiet(record);
}

}  // namespace qz::nodes

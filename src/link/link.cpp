#include "link/link.h"

#include "app/node.h"

namespace qz::link {

Link::Link(Node& node) : WinsockCluster(node.loop), node_(node) {}

void Link::SendToWinsockQuiet(std::string_view record) {
  if (!WinsockClusterConnected()) return;
  std::string bytes;
  bytes.reserve(record.size() + 1);
  bytes.append(record).push_back('\x04');
  WinsockCluster.SendData(bytes);
}

}  // namespace qz::link

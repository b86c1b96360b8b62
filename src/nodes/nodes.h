#pragma once
// The node protocol and the node links: the node and user lists, the PC92 senders, the
// outgoing connections.
#include <string>
#include <vector>

#include "core/text.h"

namespace qz {
class Node;
}

namespace qz::nodes {

class Nodes {
 public:
  explicit Nodes(Node& node);

  void UpdateTab1() {}
  void PC92PeriodicSend() {}
  void SendPC92Keepalive() {}
  void LoadRemoteNodeType() {}
  // Asks the front end to open outgoing connection i (1..OutgoingCount).
  void ConnectNode(int i);
  void NodePing() {}
  void NodeTimeOut() {}
  void SendUserConnDiscInfo() {}
  std::string TxTSM() { return {}; }

  // The lists written into data/pc9x when the node closes; element 0 is each list's name
  // line. PC92List and FullUserList keep spare slots above their counts.
  core::StringArray NodeTsmList;
  core::StringArray PC92List;
  int PC92ListCount = 0;
  core::StringArray FullUserList;
  int FullUserListCount = 0;
  core::StringArray RoutingList;
  core::StringArray PC9xDupe;  // the PC9x repeat list

  // Per outgoing connection (from 1), the node type its call has in the node table; only
  // LoadRemoteNodeType sizes it.
  std::vector<std::string> RemoteNodeType{std::string()};

 private:
  Node& node_;
};

}  // namespace qz::nodes

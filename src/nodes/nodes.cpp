#include "nodes/nodes.h"

#include "app/node.h"

namespace qz::nodes {

Nodes::Nodes(Node& node)
    : KeptRemoteUsers(node), LinksKept(node), node_(node), linkLogMinute_(node.loop), restate_(node.loop, kRestateMs), nodeTimesWrite_(node.loop, kNodeTimesWriteMs),
      usersOwedTimer_(node.loop, 1),
      farCopiesLook_(node.loop, kFarCopiesLookMs),
      spiderPc18Wait_(node.loop, kLostPc18WaitMs) {
  spiderPc18Wait_.OnTick([this] { AnswerLostSpiderPc18s(); });
  usersOwedTimer_.OnTick([this] { TellOwedLinksOfUsers(); });
  farCopiesLook_.OnTick([this] { LookAtFarCopies(); });
  linkLogMinute_.OnTick([this] { EndLinkLogMinutes(); });
  restate_.OnTick([this] { Restate(); });
  nodeTimesWrite_.OnTick([this] {
    nodeTimesWrite_.Enabled(false);
    node_.app.WriteNodeLists(false);
  });
  InitPcTypeFlags();
  // The network lists carry their names from the start, as the panes of the PC9x page show
  // them; a lookup would otherwise give them a name of its own.
  PC92List.assign(1, " PC92List");
  FullUserList.assign(1, " FullUserList");
  // Named too, so that the first route noted is an entry, not the name.
  RoutingList.assign(1, " RoutingList");
  // The link offers each log-in record of a node stream to the handshake.
  node.link.InitNode = [this](bool skipParse, std::string_view line) { InitNode(skipParse, line); };
}

void Nodes::ConnectNode(int i) {
  const app::OutgoingEntry& conn = node_.settings.OutgoingConnection.at(i);
  std::string record = "9";
  record.append(1, '\x03').append(conn.Call);
  record.append(1, '\x03').append(conn.Address);
  record.append(1, '\x03').append(conn.Port).append("\r\n");
  node_.link.SendToWinsockQuiet(record);
}

}  // namespace qz::nodes

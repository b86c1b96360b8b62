#pragma once
// What the node links tell of the rest of the network: where the users of other nodes are
// seen (FullUserList, "<user> <node>") and over which link each of those nodes is reached
// (RoutingList, "<node> <link>"), so that mail finds its way; and what this node tells a
// peer of its own kind of its users. (user_lists.cpp)
#include <string>
#include <string_view>
#include <vector>

namespace qz {
class Node;
}

namespace qz::nodes {

// The PC16 (users logged in at a node) or PC17 (one logged out) in RxSplit, received on the
// current stream.
void NoteOldStyleUsers(Node& node);
// The PC21 in RxSplit, received on the current stream: the node it withdraws is gone, and
// the users seen at it with it, unless another link is the way to it.
void NoteWithdrawnNode(Node& node);
// Enters the node as reached over the link and, when user is not empty, the user as seen
// at the node, as the link's own records would.
void NoteUserAt(Node& node, std::string_view user, std::string_view nodeCall, std::string_view linkCall);
// Forgets the users seen at the node.
void ForgetUsersAt(Node& node, std::string_view nodeCall);
// Forgets the node's route and the users seen at it.
void ForgetNode(Node& node, std::string_view nodeCall);
// Forgets the nodes heard of over the lost link of that call, and their users.
void ForgetLinkRoutes(Node& node, std::string_view linkCall);
// The linked node that the node was last heard of over; empty when unknown.
std::string LinkTowards(const Node& node, std::string_view nodeCall);
// The stream of the established node link of that call; -1 when none. orWaiting: a link
// taken back after a restart that has not settled yet counts too (what is sent to it then
// waits for it).
int NodeLinkStream(const Node& node, std::string_view nodeCall, bool orWaiting = false);
// The stream of the node link that leads to a user seen at another node: the link of his
// node, or the one his node was named on; -1 when no list here names him. His call is
// compared whole, or without its SSID when whole is false. orWaiting as NodeLinkStream.
int StreamTowardsUser(const Node& node, std::string_view user, bool whole, bool orWaiting = false);
// The PC92 A record of the users logged in here; empty when there is none.
std::string OwnUsersRecord(Node& node);
// Whether the node table names the call as a node of this system's own kind. (handshake.cpp)
bool IsOwnKindNode(const Node& node, std::string_view call);
// Whether the node table names the call as a DXSpider node. (handshake.cpp)
bool IsSpiderNode(const Node& node, std::string_view call);

}  // namespace qz::nodes

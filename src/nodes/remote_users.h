#pragma once
// What the node links tell of the rest of the network: where the users of other nodes are
// seen (FullUserList, "<user> <node>") and over which link each of those nodes is reached
// (RoutingList, "<node> <link>", from the shape of the network), so that mail finds its way.
// (remote_users.cpp)
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qz {
class Node;
}
namespace qz::nodes {
class Nodes;
}

namespace qz::nodes {

// The PC16 (users logged in at a node) or PC17 (one logged out) in RxSplit, received on the
// current stream.
void NoteOldStyleUsers(Node& node);
// The PC21 in RxSplit, received on the current stream: the road from that link to the node
// it withdraws is gone. The node and the users seen at it go when no other road leads there.
void NoteWithdrawnNode(Node& node);
// A record of the node came over the current stream's link. fresh: it was taken in as new;
// a copy of an old one counts only for a node known.
void NoteHeard(Node& node, std::string_view origin, bool fresh);
// Works out the roads to the nodes again after the shape of the network or the links
// changed (a link that is ending, Nodes::EndingStream, left out), forgets the nodes no road
// reaches any more with the users seen at them, and writes RoutingList from the roads.
// Does nothing when nothing changed. A whole list being dropped slice by slice is dropped
// whole first.
void SettleNetwork(Node& node);
// A record changed the shape of the network: SettleNetwork now, or, inside the reader's
// pass, once when the pass ends (SettleAfterPass).
void NetworkChanged(Node& node);
// The end of the reader's pass: what its records changed is settled, and the users they
// named are merged into FullUserList. A whole list being dropped loses one slice of links
// a pass, and what a cut took out of the map is let go a slice a pass.
void SettleAfterPass(Node& node);
// Whether the map has work left for later passes; while it drops a whole list, the node
// links' text waits, so that no record finds the list half dropped.
bool NetworkWorkLeft(const Node& node);
bool NodeTextWaits(const Node& node);
// Whether FullUserList holds "<user> <node>", those not merged yet among them.
bool HoldsUser(const Nodes& n, const std::string& item);
// A user seen at a node, as a link told of him; no user, only the node: user empty.
struct UserAt {
  std::string_view user;
  std::string_view node;
};
// Enters each node as reached over the link and each user as seen at his node, as the
// link's own records would; the roads are worked out once for them all.
void NoteUsersAt(Node& node, std::string_view linkCall, const std::vector<UserAt>& seen);
// Forgets the users seen at the nodes.
void ForgetUsersAt(Node& node, const std::set<std::string, std::less<>>& nodeCalls);
// The link of this node that the road to the node starts with (the node itself when linked
// here); empty when no road leads there.
std::string LinkTowards(const Node& node, std::string_view nodeCall);
// The stream of the established node link of that call; -1 when none. orWaiting: a link
// taken back after a restart that has not settled yet counts too (what is sent to it then
// waits for it).
int NodeLinkStream(const Node& node, std::string_view nodeCall, bool orWaiting = false);
// The stream of the node link that leads to a user seen at another node: the link of his
// node, or the one his node was named on; -1 when no list here names him. His call is
// compared whole, or without its SSID when whole is false. orWaiting as NodeLinkStream.
// A road that starts with the link named except does not count.
int StreamTowardsUser(Node& node, std::string_view user, bool whole, bool orWaiting = false,
                      std::string_view except = {});
// The PC92 A record of the users logged in here; empty when there is none.
std::string OwnUsersRecord(Node& node);
// Whether the node table names the call as a node of this system's own kind. (handshake.cpp)
bool IsOwnKindNode(const Node& node, std::string_view call);
// Whether the node table names the call as a DXSpider node. (handshake.cpp)
bool IsSpiderNode(const Node& node, std::string_view call);

}  // namespace qz::nodes

#pragma once
// Which way personal mail leaves this node. (forwarding.cpp)
#include <string>
#include <string_view>
#include <vector>

namespace qz {
class Node;
}

namespace qz::mail {

// The link a personal message to the user (SSID removed) goes out on: towards the node
// where the user is seen; else, when nobody has named him, over the one link that can hold
// users unnamed (a lone link, or the one link to a node not of this kind while every other
// leads to one of this kind, which names its users at link-up), unless the message came in
// over it (origin: the node it was written at). False: it waits here; nodeCall is then this
// node's call when the user is this node's own (its call, a sysop, a user with data here or
// one who has logged in here).
bool RouteFor(Node& node, std::string_view user, std::string_view origin, int& stream, std::string& nodeCall);
// The links have named these users (none: a link came up): personal mail that waited for
// them goes now.
void RemoteUsersSeen(Node& node, const std::vector<std::string>& users);

}  // namespace qz::mail

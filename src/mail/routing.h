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
// users unnamed (the one link to a node not of this kind while every other leads to one of
// this kind, which names its users at link-up). Never over the link the message came in
// over: cameInOver, the link it was received on, or, when that was not noted, the link that
// leads to origin (the node it was written at). False: it waits here; nodeCall is then this
// node's call when the user is this node's own (its call, a sysop, a user with data here or
// one who has logged in here).
bool RouteFor(Node& node, std::string_view user, std::string_view origin, int& stream, std::string& nodeCall,
              std::string_view cameInOver = {});
// Whether the user (SSID removed) is one of this node's own, whose mail waits for him here:
// the node's call, a sysop of the node, a user with data here, one logged in here now or
// ever (the day logs).
bool IsOwnUser(Node& node, std::string_view user);
// The links have named these users (none: a link came up): personal mail that waited for
// them goes now.
void RemoteUsersSeen(Node& node, const std::vector<std::string>& users);
// The roads to the nodes changed: personal mail that waited for a road to its addressee
// goes now.
void RoadsChanged(Node& node);

}  // namespace qz::mail

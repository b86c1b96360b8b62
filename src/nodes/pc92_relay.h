#pragma once
// The PC92 A, C and D records of other nodes, and what the PC9x links are told of the
// network behind this node.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz {
class Node;
}
namespace qz::link {
struct Stream;
}
namespace qz::nodes {
class Nodes;
}

namespace qz::nodes {

// Relays a received A, C or D record (the line as received) once to the other PC9x links
// with its hop count lowered; true when it was new. (pc92_relay.cpp)
bool RelayPc92Record(Node& node, std::string_view line);
// Whether an A, C or D record is new, by the K records' stamp rules against the node's
// last A, C or D stamp (PC9xDupe); records it when it is. A record of the last stamp whose
// body differs from every one taken at that stamp is new; so is an older one of a node
// forgotten here that comes over a link that came up after it was forgotten. (node_times.cpp)
bool Pc92RecordIsNew(Node& node, std::string_view line);
// The text of an A, C or D record between its stamp and its hop field ("A^^1G4ABC^1M0XYZ"),
// the same in every copy of it; empty when the line is no such record. (pc92_relay.cpp)
std::string_view Pc92RecordBody(std::string_view line);
// Whether the link is a DXSpider's that is never to be passed the record (a PC92 line): its
// origin, another node, is linked to that DXSpider directly, as the records taken here name
// the link or this record itself does. Such a DXSpider takes the node's records only over
// the node's own link, yet books the stamp of a copy that came by another road, and then
// refuses the node's own copy as a repeat. A record that cuts the link between the two goes.
bool SpiderTakesOnlyFromOrigin(const Node& node, const link::Stream& row, std::string_view record);
// Tells the PC9x link of the current stream about every node and user known behind the
// other links: the links in a record of this node, a PC92 node behind them by its own
// records as they were passed on here, a node behind an old-style link with its users in a
// record of this node with that node first (flag 7), so that every user is filed under the
// node he is on. A node's records go in the order of their stamps; a DXSpider is sent none
// that it refuses (stamped a quarter of an hour or more off the clock). (pc92_relay.cpp)
void SendNodesBehind(Node& node);
// Records of this node that state the old-style link's node, the nodes behind it and the
// users at each, from the link outwards: each node's record names it first (flag 7), then
// the nodes after it on their roads (flag 7) and its users. (pc92_relay.cpp)
std::vector<std::string> OldStyleBranchRecords(Node& node, std::string_view linkCall);
// Tells the other PC9x links of the new PC92 link of the current stream: the node, in an A
// record of this node, whatever links came up before or after it. Its users it names in its
// own records: a node of this kind in its A record at once, a DXSpider that dials in in its
// C record a quarter of an hour later. (pc92_relay.cpp)
void AnnounceNewLink(Node& node);
// Tells the PC9x links of the old-style link of the current stream, once it is established:
// the node as an external node of this one ("7" and its call) and the users known at it.
// (pc92_relay.cpp)
void AnnounceOldStyleLink(Node& node);
// Passes the PC16 or PC17 in RxSplit, received on an announced old-style link, on to the
// PC9x links as an A or D record under its node. Runs before the user tables take it in.
// (pc92_relay.cpp)
void AnnounceOldStyleUsers(Node& node);
// The users of the PC9x link of the row that this node states on its behalf (kUsersByPc16),
// in A records of this node with the link first (flag 5); none for any other link.
std::vector<std::string> UsersStatedFor(Node& node, const link::Stream& row);
// Tells the PC9x links that the node a PC21 withdrew, which this node stated under the
// old-style link, is gone from behind it: a D record of its users when no road leads to it
// any more (users: those held there before), then a D record of the link between them, and
// then, when no road leads to it, one of the node itself. A record of this node that names
// such a node first (its users) reads to a PC92 node as a link of this node to it, which
// only this last record cuts.
void WithdrawOldStyleNode(Node& node, std::string_view link, std::string_view nodeCall, bool forgotten,
                          const std::vector<std::string>& users);
// Tells the PC9x links in D records of this node that the nodes, which this node stated
// behind an old-style link that went, are gone.
void WithdrawNodesBehind(Node& node, const std::vector<std::string>& nodeCalls);
// Records of this node of the type ("A" or "D") naming the entries, as many as their length
// needs, each with the parent entry in field 4 (none: empty).
std::vector<std::string> OwnRecords(Nodes& nodes, std::string_view type, std::string_view parent,
                                    const std::vector<std::string>& entries);
// The users seen at the node, each as a PC92 entry "1<call>", in call order.
std::vector<std::string> UsersAt(Nodes& n, std::string_view nodeCall);
// A PC92 time stamp: hundredths of a second of the UTC day as "s", "s.1" or "s.01". (pc92.cpp)
std::string StampText(std::int64_t hundredths);

}  // namespace qz::nodes

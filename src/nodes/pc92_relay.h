#pragma once
// The PC92 A, C and D records of other nodes, and what a new PC9x link is told of the
// network behind this node.
#include <string_view>

namespace qz {
class Node;
}

namespace qz::nodes {

// Relays a received A, C or D record (the line as received) once to the other PC9x links
// with its hop count lowered; true when it was new. (pc92_relay.cpp)
bool RelayPc92Record(Node& node, std::string_view line);
// Whether an A, C or D record is new, by the K records' stamp rules against the node's
// last A, C or D stamp (PC9xDupe); records it when it is. (node_times.cpp)
bool Pc92RecordIsNew(Node& node, std::string_view line);
// Tells the PC9x link of the current stream about the node links behind this node and the
// users seen at each, as PC92 A records. (pc92_relay.cpp)
void SendNodesBehind(Node& node);

}  // namespace qz::nodes

#pragma once
// The node protocol and the node links: the node and user lists, the PC92 senders, the
// outgoing connections.
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace qz {
class Node;
}

namespace qz::nodes {

// What ProcessPC41 made of a sentence: refused by a check, already known with that value,
// or stored in the user's data file.
enum class Pc41Result { Refused, Unchanged, Stored };

// The PC41 sentence of one item of a user's station data (1 name, 2 QTH, 3 location,
// 4 home node), without its CRLF.
std::string Pc41(std::string_view baseCall, int type, std::string_view value);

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
  // Reads a hop field ("H" and a count) into HopCount and lowers it by one in place.
  // True for a count of 2 to 100; "H1" becomes "H0" with LastHopFlag set.
  bool HopsOk(std::string& hopField);
  // One line received on the node or feed stream CurrentStream; may change CurrentStream.
  void ProcessNodeData(std::string_view line) { (void)line; }
  void NodeDisconnect(bool flag, std::string_view text) { (void)flag, (void)text; }
  // Enters "<call><blank and stream>" in LocalUserList, replacing an entry of the call;
  // true when the call was not listed. (user_lists.cpp)
  bool UserAdd(std::string_view call, std::string_view streamSuffix);
  // Removes the entry of the call on the current stream; true when it was there.
  bool UserDelete(std::string_view call);
  void AddToUserByUser(std::string_view user, std::string_view node, int stream) {
    (void)user, (void)node, (void)stream;
  }
  void RemoveFromUserByUser(std::string_view user, std::string_view node, int stream) {
    (void)user, (void)node, (void)stream;
  }
  void AddSingleItem(core::StringArray& list, std::string_view entry, bool keyFirstWord) {
    (void)list, (void)entry, (void)keyFirstWord;
  }
  void RemoveSingleItem(core::StringArray& list, std::string_view entry, bool keyFirstWord) {
    (void)list, (void)entry, (void)keyFirstWord;
  }
  void RemoveSingleItemNew(core::StringArray& list, std::string_view entry, bool keyFirstWord,
                           int& count) {
    (void)list, (void)entry, (void)keyFirstWord, (void)count;
  }
  // Checks one PC41 user-information sentence ("PC41^call^type^value^H..^~") and stores a
  // new or changed item in the user's data file; relays nothing. The settings writer is
  // quiet while the SET family holds the prompt back. (pc41.cpp)
  Pc41Result ProcessPC41(std::string_view line);
  // Sends a node-protocol line (with its CRLF) to every linked node stream that speaks
  // PC92/PC93, except the current stream, one record per stream. (pc41.cpp)
  void OutputToMostNodes(std::string_view line, bool pc9xFlag = false, std::string_view tag = {});

  void MakeNoSsidList() {}
  // Fills the link's local skimmer list with the directly linked nodes.
  void MakeNodeList() {}
  void LoadNodeTsmList() {}
  void InitPcTypeFlags() {}

  // The lists written into data/pc9x when the node closes; element 0 is each list's name
  // line. PC92List and FullUserList keep spare slots above their counts.
  core::StringArray NodeTsmList;
  core::StringArray PC92List;
  int PC92ListCount = 0;
  core::StringArray FullUserList;
  int FullUserListCount = 0;
  core::StringArray RoutingList;
  core::StringArray PC9xDupe;  // the PC9x repeat list
  core::StringArray RxSplit;  // the fields of the sentence being processed
  int HopCount = 0;          // the count HopsOk last read
  bool LastHopFlag = false;  // the item in hand used its last hop: no node lines
  // The local users ("<call> <stream>") and the network user tables the link resets and fills.
  core::StringArray LocalUserList{std::string(" LocalUserList")};
  bool LocalUserListChanged = false;
  core::StringArray UsersSortedByUser{std::string("  UsersSortedByUser")};
  int UsersSortedByUserCount = 0;
  bool UsersSortedByUserChanged = false;
  core::StringArray UserByNode{std::string()};
  bool UserByNodeChanged = false;
  bool FullUserListChanged = false;
  core::StringArray DepUserList{std::string()};
  // The nodes PC92 or PC93 sentences have come from (their field 1), sorted; their
  // announcements arrive as PC93, so a PC12 of theirs is ignored.
  core::StringArray Pc9xNodeList{std::string(" Pc9xNodeList")};
  // "<call> <node> <stream>" of the users and nodes reachable over the node links, sorted
  // by call.
  core::StringArray RemoteCallList{std::string()};
  core::StringArray DepNodeList{std::string()};

  // The user information taken in since start-up, by PC41 type 1..5 (element 0 unused):
  // sorted "<base call> <value>", one entry per call.
  std::array<core::StringArray, 6> Pc41Lists{};
  // Sees every PC41 item handed to the settings writer: the file's call, the record and
  // the quiet flag.
  std::function<void(std::string_view call, std::string_view record, bool quiet)> OnPc41Stored;

  // Per outgoing connection (from 1), the node type its call has in the node table; only
  // LoadRemoteNodeType sizes it.
  std::vector<std::string> RemoteNodeType{std::string()};

 private:
  Node& node_;
};

}  // namespace qz::nodes

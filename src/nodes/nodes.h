#pragma once
// The node protocol and the node links: the node and user lists, the PC92 senders, the
// outgoing connections.
#include <string>
#include <string_view>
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
  // Reads a hop field ("H" and a count) into HopCount and lowers it by one in place.
  // True for a count of 2 to 100; "H1" becomes "H0" with LastHopFlag set.
  bool HopsOk(std::string& hopField);
  // One line received on the node or feed stream CurrentStream; may change CurrentStream.
  void ProcessNodeData(std::string_view line) { (void)line; }
  void NodeDisconnect(bool flag, std::string_view text) { (void)flag, (void)text; }
  bool UserAdd(std::string_view call, std::string_view streamSuffix) {
    return (void)call, (void)streamSuffix, true;
  }
  bool UserDelete(std::string_view call) { return (void)call, true; }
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
  core::StringArray DepNodeList{std::string()};

  // Per outgoing connection (from 1), the node type its call has in the node table; only
  // LoadRemoteNodeType sizes it.
  std::vector<std::string> RemoteNodeType{std::string()};

 private:
  Node& node_;
};

}  // namespace qz::nodes

#pragma once
// What the links told of the rest of the network (FullUserList and RoutingList), kept on
// disk in data/pc9x/RemoteUsers.txt, so that a node that restarts while the front end holds
// its links still knows where the users behind them are. A peer names its users when the
// link comes up, and a DXSpider only hours later again: a link taken back gets no second
// telling. The file is rewritten whole at the end of the link reader's pass that changed
// the tables (what a peer says always comes that way), and a few seconds after any other
// change, so a killed node finds what its peers told it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/timer.h"

namespace qz {
class Node;
}

namespace qz::nodes {

class RemoteUsersFile {
 public:
  explicit RemoteUsersFile(Node& node);

  // The tables changed: the file follows within kWriteDelayMs, later changes in the same
  // write. No file work here: the tables change with every record a link sends.
  void Changed();
  // Writes now when a write is due (the end of a reader pass, the node closes).
  void Flush();
  // A node link the front end held across a restart of this node: what it told before the
  // restart comes back, when the file names this same connection. Only the file as the
  // node found it counts, whatever the node has written since, and only in the first
  // kTakeBackMs after it was read: the front end reports its links at once, and a later
  // report (the front end's link came back) finds the tables as the node keeps them.
  void TakeBack(std::string_view linkCall, int connId);

  std::filesystem::path Path() const;
  static constexpr int kWriteDelayMs = 5000;
  static constexpr int kTakeBackMs = 60000;

 private:
  // One line of the file: a node reached over the link of that connection, and one of its
  // users (or none).
  struct Entry {
    std::string link;
    int connId = 0;
    std::string node;
    std::string user;
  };
  void Write();
  void Read();

  Node& node_;
  platform::Timer write_;
  platform::Timer forget_;  // ends the take-back
  bool read_ = false;
  std::vector<Entry> heldEntries_;  // the file as found, less the links taken back
};

}  // namespace qz::nodes

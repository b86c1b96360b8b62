#pragma once
// What the links told of the rest of the network (FullUserList and RoutingList), kept on
// disk in data/pc9x/RemoteUsers.txt, so that a node that restarts while the front end holds
// its links still knows where the users behind them are. A peer names its users when the
// link comes up, and a DXSpider only hours later again: a link taken back gets no second
// telling. The file is rewritten whole, a few seconds after the tables change, so a killed
// node finds it as it was moments before.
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
  // Writes now when a write is due (the node closes).
  void Flush();
  // A node link the front end held across a restart of this node: what it told before the
  // restart comes back, when the file names this same connection. Only the file as the
  // node found it at its start counts; once the node has written its own, nothing is taken
  // back from it.
  void TakeBack(std::string_view linkCall, int connId);

  std::filesystem::path Path() const;
  static constexpr int kWriteDelayMs = 5000;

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
  enum class Held { NotRead, Read, Dropped } held_ = Held::NotRead;
  std::vector<Entry> heldEntries_;
};

}  // namespace qz::nodes

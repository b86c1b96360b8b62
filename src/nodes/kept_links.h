#pragma once
// The node links as they stood, kept on disk in data/pc9x/Links.txt, so that a node that
// restarts while the front end holds its links knows each of them at once: its kind, its
// state and how far its set-up had come. A link taken back so is settled from its first
// moment and takes what is due to it as every other link does, in the same order and with
// the same stamps; only a link the file does not name waits for its first ping answer.
//
// The file is written in the pass of the link reader that changed a link, never later, so
// a node that is killed finds every link that had settled before it died.
#include <filesystem>
#include <string>
#include <vector>

namespace qz {
class Node;
}
namespace qz::link {
struct Stream;
}

namespace qz::nodes {

class KeptLinks {
 public:
  explicit KeptLinks(Node& node);

  // Writes the file when a settled node link came, went or changed since the last write;
  // asked after every pass of the link reader, and cheap when nothing did.
  void Note();
  // A node link the front end held across a restart of this node: true when the file
  // names this same connection (the front end's connection ids never repeat), and the row
  // is then as it was before the restart. Only the file as the node found it counts.
  bool TakeBack(link::Stream& row);

  std::filesystem::path Path() const;

 private:
  struct Entry {
    std::string call;
    int connId = 0;
    int state = 0;
    int flags = 0;
  };
  void Read();

  Node& node_;
  bool read_ = false;
  std::vector<Entry> held_;  // the file as found, less the links taken back
  std::string written_;      // the text last written
  std::string text_;         // the text of now, built in place
};

}  // namespace qz::nodes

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
#include <string_view>
#include <vector>

namespace qz {
class Node;
}
namespace qz::link {
struct Stream;
}

namespace qz::nodes {

// What the files kept in data/pc9x for a restart read alike: lines of words, each line
// ended by CRLF, the first a caption.
namespace kept {
// A call as the tables hold one: capital letters, digits, "/" and "-"; anything else in a
// file is not of this node's writing.
bool PlainCall(std::string_view call);
// The lines of the text, less the caption and blank lines; a last line without its end was
// cut short (a full disk, a copy broken off), and what is left of a call in it may name
// another station: it is left out too.
std::vector<std::string> WholeLines(const std::string& text);
}  // namespace kept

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

#pragma once
// The "Conn Winsock" button: (re)opens the link to the front-end program. Start-up presses
// it as its last act; after a loss of the link only the sysop does, and then the node also
// reads back what the day files gained while the link was down.
//
// A program update waiting in data/unzipped/ is not put in place here: only the updater's
// checked installation makes a file the program.
#include <string>

namespace qz {
class Node;
}

namespace qz::app {

class OpenLink {
 public:
  explicit OpenLink(Node& node);

  void cmdConnWinsock_Click();

  // Disabled when the window opens; the history load enables it.
  bool cmdConnWinsockEnabled = false;

  // Where the socket connects. A "Winsock Port" that is no number leaves the port as it
  // was, which before the first good one is the default.
  std::string RemoteHost = "127.0.0.1";
  int RemotePort = 9003;

 private:
  Node& node_;
};

}  // namespace qz::app

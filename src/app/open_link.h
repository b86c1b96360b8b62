#pragma once
// The "Conn Winsock" button: (re)opens the link to the front-end program. Start-up presses
// it as its last act, the sysop whenever he likes; after a loss of the link the node also
// reads back what the day files gained while the link was down.
//
// A link the front end closed, or that could not be opened, is tried again on a timer: the
// front end keeps its connections across a restart of either program and re-announces them
// when the node is back, so its users need the node to come back on its own. A link the
// node closed itself (a new address saved) stays closed until the button is pressed.
//
// A program update waiting in data/unzipped/ is not put in place here: only the updater's
// checked installation makes a file the program.
#include <string>

#include "platform/timer.h"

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
  // Enables the button, in the main window too when it is drawn.
  void EnableButton();

  // The link's socket events: lost (the front end closed it, or an attempt failed) arms the
  // next attempt; up ends the series.
  void LinkLost();
  void LinkUp();
  // True from a loss of the link until it is up again.
  bool Reconnecting() const { return reconnecting_; }

  // Where the socket connects. A "Winsock Port" that is no number leaves the port as it
  // was, which before the first good one is the default.
  std::string RemoteHost = "127.0.0.1";
  int RemotePort = 9003;

  // Milliseconds from a loss of the link (or a failed attempt) to the next attempt.
  static constexpr int kReconnectMs = 5000;

 private:
  // Closes whatever the socket holds and takes "Winsock IP" and "Winsock Port"; a port that
  // is no number throws and leaves the one before.
  void CloseAndAim();
  // Starts the connection; its outcome arrives as the link's socket events.
  void Connect();
  void ReconnectTick();

  Node& node_;
  platform::Timer reconnect_;
  bool reconnecting_ = false;
};

}  // namespace qz::app

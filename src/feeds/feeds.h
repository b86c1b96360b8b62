#pragma once
// Feed intake: the skimmer, RBN and FT8 feed streams and the node's own connection to the
// FT8/PSK-reporter feed.
#include <array>

#include "platform/timer.h"

namespace qz {
class Node;
}

namespace qz::feeds {

class Feeds {
 public:
  explicit Feeds(Node& node);

  void ConnectRBN() {}
  // Re-checks the spot parked in slot index - 25; the element is a one-shot.
  void RunDelayedSkimmerSpot(int index);
  // One tick of the FT8 feed's (re)connect timer.
  void tmrConnect_Timer(int Index) { (void)Index; }

  bool RbnUp = false;  // a reverse-beacon feed stream is connected

  // The FT8 feed's (re)connect timer: off until start-up or "Conn" arms it.
  std::array<platform::Timer, 1> tmrConnect;

 private:
  Node& node_;
};

}  // namespace qz::feeds

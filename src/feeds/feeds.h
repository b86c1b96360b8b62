#pragma once
// Feed intake: the skimmer, RBN and FT8 feed streams and the node's own connection to the
// FT8/PSK-reporter feed.
#include <array>
#include <string>
#include <string_view>

#include "platform/timer.h"

namespace qz {
class Node;
}

namespace qz::feeds {

class Feeds {
 public:
  explicit Feeds(Node& node);

  void ConnectRBN() {}
  // One line of a skimmer, RBN or RBN FT8 stream; not handled yet.
  void ProcessSkimmerFeedLine(std::string_view line) { (void)line; }
  void MakeFirstSpot() {}
  // Re-dimensions the reporter-lookup caches to the node table.
  void SkimmerDim() {}
  // Re-checks the spot parked in slot index - 25; the element is a one-shot.
  void RunDelayedSkimmerSpot(int index);
  // One tick of the FT8 feed's (re)connect timer.
  void tmrConnect_Timer(int Index) { (void)Index; }

  bool RbnUp = false;  // a reverse-beacon feed stream is connected
  // Where the FT8 feed connects; start-up sets both when the feed reconnects by itself.
  std::string WinsockFt8RemoteHost;
  int WinsockFt8RemotePort = 0;

  // The FT8 feed's (re)connect timer: off until start-up or "Conn" arms it.
  std::array<platform::Timer, 1> tmrConnect;

 private:
  Node& node_;
};

}  // namespace qz::feeds

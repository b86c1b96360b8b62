#pragma once
// Skimmer spot verification and the skimmer statistics.
#include <string>

namespace qz {
class Node;
}

namespace qz::verify {

class Verify {
 public:
  explicit Verify(Node& node);

  // The per-minute skimmer job; it marks the minute as handled.
  void Skimmer12Minute();
  void SkimmerMaxDisplay() {}
  void InitPc11Template() {}
  // The monitor rings, to the monitor or (false) to the user on CurrentStream.
  void BustedShow(bool toMonitor) { (void)toMonitor; }
  void BustedNotSkimShow(bool toMonitor) { (void)toMonitor; }
  void UniquesShow(bool toMonitor) { (void)toMonitor; }
  void NotVerifiedShow(bool toMonitor) { (void)toMonitor; }

  // A verified first spot to be sent once the current node line is done.
  bool FirstSpotHeld = false;
  std::string FirstSpotText;
  int SkimmerTooBusyCount = 0;  // skimmer spots dropped because the node was too busy

 private:
  Node& node_;
};

}  // namespace qz::verify

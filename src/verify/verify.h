#pragma once
// Skimmer spot verification and the skimmer statistics.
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

  int SkimmerTooBusyCount = 0;  // skimmer spots dropped because the node was too busy

 private:
  Node& node_;
};

}  // namespace qz::verify

#pragma once
// The walk of a history ring for SH/WWV, SH/WCY, SH/ANNOUNCEMENTS and SH/WX.
#include <functional>
#include <string>
#include <vector>

namespace qz::bulletins {
class RingTexts;
}

namespace qz::commands {

struct RingWalk {
  int count = 0;         // stop once this many lines were listed
  int maxVisits = 0;     // stop after visiting this many slots
  bool oneSlot = false;  // the node's own console sees only the newest slot
};

// Walks ring backwards from head, newest first; below index 0 it goes on at the highest
// index. An empty slot ends the walk. visit(record) answers whether it listed a line.
// Returns the number of lines listed.
int WalkRing(const bulletins::RingTexts& ring, int head, const RingWalk& limits,
             const std::function<bool(const std::string& record)>& visit);

}  // namespace qz::commands

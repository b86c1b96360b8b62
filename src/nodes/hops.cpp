// The hop field of a relayed sentence: "H" and the number of links it may still cross. A
// bad field is logged by its length only: it is the peer's text.
#include <charconv>

#include "app/node.h"
#include "nodes/nodes.h"

namespace qz::nodes {

namespace {

constexpr int kLowestHopShown = 82;  // relayed counts below this are ordinary

}  // namespace

bool Nodes::HopsOk(std::string& hopField) {
  if (hopField.empty()) {
    hopField = "H0";
    LastHopFlag = true;
    return false;
  }
  if (hopField.front() != 'H') {
    node_.core.errors.ErrorHandler("HopsOk", "Bad hop field of " + core::InputSize(hopField));
    return false;
  }
  if (hopField.size() == 1 || hopField.size() > 5) {
    node_.core.errors.ErrorHandler("HopsOk", "Bad hop field of " + core::InputSize(hopField));
    hopField = "H0";
    LastHopFlag = true;
    return false;
  }
  if (hopField.size() > 4) return false;  // five characters: no count this field can carry
  int count = 0;
  const char* first = hopField.data() + 1;
  const char* last = hopField.data() + hopField.size();
  const auto [end, ec] = std::from_chars(first, last, count);
  if (ec != std::errc() || end != last) {
    node_.core.errors.ErrorHandler("HopsOk", "Bad hop field of " + core::InputSize(hopField));
    return false;
  }
  HopCount = count;
  if (count == 1) {
    hopField = "H0";
    LastHopFlag = true;
    return false;
  }
  if (count < 1 || count > 100) return false;
  if (count >= kLowestHopShown && count < LowestHopSeen) {
    LowestHopSeen = count;
    node_.ui.lblSpotData[55].Caption = std::to_string(count);
  }
  if (count == 100) HopCount = 99;
  hopField = "H" + std::to_string(count - 1);
  LastHopFlag = false;
  return true;
}

}  // namespace qz::nodes

/*
 * Copies the node's clock minute into its scheduler's handled mark.
 */
#include "verify/verify.h"

#include "app/node.h"

namespace qz::verify {

// Only a reference is kept, so node must outlive this object.
Verify::Verify(Node& node) : node_(node) {}

void Verify::Skimmer12Minute() {
  node_.scheduler.LastMinuteHandled = node_.utc.MinuteOfDay;
}

}  // namespace qz::verify

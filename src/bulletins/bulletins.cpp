/*
 * Ties a Bulletins object to the Node whose services it uses.
 */
#include "bulletins/bulletins.h"

#include "app/node.h"

namespace qz::bulletins {

Bulletins::Bulletins(Node& node) : node_(node) {}

}  // namespace qz::bulletins

#include "geo/geo.h"

#include "app/node.h"

namespace qz::geo {

Geo::Geo(Node& node) : GridFolder(node.home / "data/grid"), node_(node) {}

}  // namespace qz::geo

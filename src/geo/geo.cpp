#include "geo/geo.h"

#include "app/node.h"

namespace qz::geo {

Geo::Geo(Node& node)
    : GridFolder(node.home / "data/grid"),
      cty(node),
      usdb(node, cty),
      lookup(node, cty, usdb),
      builders(node),
      node_(node) {}

}  // namespace qz::geo

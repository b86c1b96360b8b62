#include "core/core.h"

#include "app/node.h"

namespace qz::core {

Core::Core(Node& node)
    : errors(node),
      files(node, errors),
      dates(node.clock, errors),
      lists(errors),
      numbers(),
      text(errors) {}

}  // namespace qz::core

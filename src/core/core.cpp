#include "core/core.h"

#include "app/node.h"

namespace qz::core {

Core::Core(Node&) {}

}  // namespace qz::core

#pragma once
// The foundation utilities' state: the lookup results, the one-entry caches and the
// error log. Stateless helpers are free functions in their own headers.

namespace qz {
class Node;
}

namespace qz::core {

class Core {
 public:
  explicit Core(Node& node);
};

}  // namespace qz::core

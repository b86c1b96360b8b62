#include "users/users.h"

#include "app/node.h"

namespace qz::users {

Users::Users(Node& node) : lists(node), node_(node) {
  // The list files are read before this subsystem exists; their loader finds ours here.
  node.listFiles.LoadBadCwSkDx = [this](bool rewrite) { lists.LoadBadCwSkDx(rewrite); };
}

}  // namespace qz::users

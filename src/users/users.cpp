#include "users/users.h"

#include "app/node.h"

namespace qz::users {

Users::Users(Node& node) : lists(node), node_(node) {}

}  // namespace qz::users

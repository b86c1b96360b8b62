#include "users/users.h"

#include "app/node.h"

namespace qz::users {

Users::Users(Node& node) : node_(node) {}

}  // namespace qz::users

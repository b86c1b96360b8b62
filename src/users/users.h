#pragma once
// Users and access lists: stored user data, the connection day logs, SH/LOG.
#include <string_view>

namespace qz {
class Node;
}

namespace qz::users {

class Users {
 public:
  explicit Users(Node& node);

  void DelayedWriteUpdateUserLog(std::string_view text) { (void)text; }
  void Showlog() {}

 private:
  Node& node_;
};

}  // namespace qz::users

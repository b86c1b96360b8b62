// The node's list of its own logged-in users, LocalUserList: "<call> <stream>" entries in
// byte order after the header, one per call.
#include <algorithm>
#include <string>
#include <string_view>

#include "app/node.h"
#include "nodes/nodes.h"

namespace qz::nodes {

namespace {

// The entry whose first word is call, or the end.
core::StringArray::iterator FindCall(core::StringArray& list, std::string_view call) {
  const auto first = list.size() > 1 ? list.begin() + 1 : list.end();
  return std::find_if(first, list.end(), [call](const std::string& entry) {
    return entry.size() > call.size() && entry.compare(0, call.size(), call) == 0 &&
           entry[call.size()] == ' ';
  });
}

}  // namespace

bool Nodes::UserAdd(std::string_view call, std::string_view streamSuffix) {
  std::string entry(call);
  entry.append(streamSuffix);
  core::StringArray& list = LocalUserList;
  if (list.empty()) list.emplace_back(" LocalUserList");
  LocalUserListChanged = true;
  if (const auto at = FindCall(list, call); at != list.end()) {
    *at = std::move(entry);
    return false;
  }
  // A blank sorts below every character of a call, so the order of whole entries is the
  // order of their calls.
  list.insert(std::upper_bound(list.begin() + 1, list.end(), entry), std::move(entry));
  return true;
}

bool Nodes::UserDelete(std::string_view call) {
  const std::string entry = std::string(call) + " " + std::to_string(node_.link.CurrentStream);
  core::StringArray& list = LocalUserList;
  if (list.size() < 2) return false;
  const auto at = std::find(list.begin() + 1, list.end(), entry);
  if (at == list.end()) return false;
  list.erase(at);
  LocalUserListChanged = true;
  return true;
}

}  // namespace qz::nodes

#pragma once
// The users a node's tables hold at other nodes, with the count its totals show checked
// against them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_node.h"

namespace qz::test {

// NetworkUsers(n); the count kept as users come and go agrees with them.
inline std::vector<std::string> CountedNetworkUsers(const nodes::Nodes& n) {
  const std::vector<std::string> listed = NetworkUsers(n);
  EXPECT_EQ(n.RemoteUserCount(),
            std::count_if(listed.begin(), listed.end(), [&](const std::string& item) { return n.IsRemoteUser(item); }));
  return listed;
}

}  // namespace qz::test

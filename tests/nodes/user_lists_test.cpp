// The node's list of its own logged-in users: one sorted entry per call.
#include <gtest/gtest.h>

#include "support/test_node.h"

namespace qz::nodes {
namespace {

TEST(LocalUserListTest, UsersAreAddedInOrderOncePerCallAndRemovedByCallAndStream) {
  qz::test::TestNode t;
  Nodes& nodes = t.node.nodes;
  EXPECT_TRUE(nodes.UserAdd("W9XYZ", " 4"));
  EXPECT_TRUE(nodes.UserAdd("K1ABC-2", " 7"));
  EXPECT_TRUE(nodes.UserAdd("K1AB", " 12"));
  EXPECT_TRUE(nodes.UserAdd("K1ABC", " 3"));
  EXPECT_EQ(nodes.LocalUserList,
            (core::StringArray{" LocalUserList", "K1AB 12", "K1ABC 3", "K1ABC-2 7", "W9XYZ 4"}));
  // The same call again moves its entry to the new stream.
  EXPECT_FALSE(nodes.UserAdd("K1ABC", " 9"));
  EXPECT_EQ(nodes.LocalUserList[2], "K1ABC 9");
  EXPECT_TRUE(nodes.LocalUserListChanged);

  // A log-out counts only from the stream the entry names.
  t.node.link.CurrentStream = 3;
  EXPECT_FALSE(nodes.UserDelete("K1ABC"));
  t.node.link.CurrentStream = 9;
  EXPECT_TRUE(nodes.UserDelete("K1ABC"));
  EXPECT_FALSE(nodes.UserDelete("K1ABC"));
  EXPECT_EQ(nodes.LocalUserList, (core::StringArray{" LocalUserList", "K1AB 12", "K1ABC-2 7", "W9XYZ 4"}));
}

}  // namespace
}  // namespace qz::nodes

// The node's list of its own logged-in users: one sorted entry per call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The users noted since the last merge join the network's user list in order, and those gone
// leave it, whatever room the list has spare and wherever they fall among the entries held.
TEST(FullUserListTest, ChangesAreMergedInOrderAmongTheHeldOnes) {
  struct Case {
    const char* name;
    core::StringArray held;  // the list with its spare slots
    int count;
    std::vector<std::string> added;
    std::vector<std::string> merged;
    std::vector<std::string> dropped = {};
  };
  const std::vector<Case> cases = {
      {"an empty list", {}, 0, {"K1A X", "G0B X"}, {"G0B X", "K1A X"}},
      {"before, between and after",
       {" FullUserList", "G1B X", "K2B X", "W1B X"},
       3,
       {"A1A X", "K1A X", "Z9Z X"},
       {"A1A X", "G1B X", "K1A X", "K2B X", "W1B X", "Z9Z X"}},
      {"spare slots past the count",
       {" FullUserList", "G1B X", "K2B X", "", "", "", ""},
       2,
       {"H1A X"},
       {"G1B X", "H1A X", "K2B X"}},
      {"all after the held ones", {" FullUserList", "A1A X"}, 1, {"B1B X", "C1C X"}, {"A1A X", "B1B X", "C1C X"}},
      {"gone from the first, middle and last place",
       {" FullUserList", "A1A X", "G1B X", "K2B X", "W1B X", ""},
       4,
       {},
       {"K2B X"},
       {"A1A X", "G1B X", "W1B X"}},
      {"gone and new in one merge, a slot freed taken again",
       {" FullUserList", "G1B X", "K2B X", "W1B X"},
       3,
       {"H1A X", "Z9Z X"},
       {"H1A X", "W1B X", "Z9Z X"},
       {"G1B X", "K2B X"}},
      {"every one gone", {" FullUserList", "G1B X", "K2B X"}, 2, {}, {}, {"G1B X", "K2B X"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qz::test::TestNode t;
    Nodes& n = t.node.nodes;
    n.FullUserList = c.held;
    n.FullUserListCount = c.count;
    n.UsersToAdd.insert(c.added.begin(), c.added.end());
    n.UsersToDrop.insert(c.dropped.begin(), c.dropped.end());
    n.MergeUserChanges();
    EXPECT_TRUE(n.UsersToAdd.empty());
    EXPECT_TRUE(n.UsersToDrop.empty());
    ASSERT_EQ(n.FullUserListCount, static_cast<int>(c.merged.size()));
    EXPECT_EQ(n.FullUserList[0], " FullUserList");
    const std::vector<std::string> got(n.FullUserList.begin() + 1, n.FullUserList.begin() + 1 + n.FullUserListCount);
    EXPECT_EQ(got, c.merged);
  }
}

}  // namespace
}  // namespace qz::nodes

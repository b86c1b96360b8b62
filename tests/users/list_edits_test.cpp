#include "users/list_edits.h"

#include <gtest/gtest.h>

namespace qz::users {
namespace {

std::vector<std::string> Entries(const app::StringList& list) {
  const auto e = list.Entries();
  return {e.begin(), e.end()};
}

TEST(ListEditsTest, AddKeepsTheListSortedAndTheHeader) {
  app::StringList list;
  list.items = {"Header", "K2AA", "K2AA", "", "A1B"};  // as a hand-edited file may leave it
  list.count = 4;
  EXPECT_EQ(AddItemToArray(list, "X G0ABC"), "G0ABC added to list.\r\n");
  EXPECT_EQ(list.items[0], "Header");
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"A1B", "G0ABC", "K2AA"}));
  EXPECT_EQ(AddItemToArray(list, "X K2AA"), "K2AA already in list.\r\n");
  EXPECT_EQ(AddItemToArray(list, "X"), "* Command Incomplete *\r\n");
  EXPECT_EQ(AddItemToArray(list, "X  K2AA"), "* Command Incomplete *\r\n");
  EXPECT_EQ(list.count, 3);
}

TEST(ListEditsTest, RemoveComparesExactly) {
  app::StringList list;
  list.items = {"", "A1B", "G0ABC"};
  list.count = 2;
  EXPECT_EQ(RemoveItemFromArray(list, "X g0abc"), "g0abc not in list.\r\n");
  EXPECT_EQ(RemoveItemFromArray(list, "X G0ABC"), "G0ABC deleted from list.\r\n");
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"A1B"}));
  EXPECT_EQ(RemoveItemFromArray(list, ""), "* Command Incomplete *\r\n");
}

}  // namespace
}  // namespace qz::users

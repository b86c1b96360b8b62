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

// The checks compare exactly with upper-case calls: a lower-case item is stored as they
// will look for it.
TEST(ListEditsTest, AnItemIsStoredInUpperCase) {
  app::StringList list;
  EXPECT_EQ(AddItemToArray(list, "BADDX k9xx-5"), "K9XX-5 added to list.\r\n");
  EXPECT_EQ(AddItemToArray(list, "BADDX K9xx-5"), "K9XX-5 already in list.\r\n");
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"K9XX-5"}));
  // The SSID stays: the call without it is another entry.
  EXPECT_EQ(RemoveItemFromArray(list, "NOBADDX K9XX"), "K9XX not in list.\r\n");
}

TEST(ListEditsTest, RemoveSortsTheListFirst) {
  app::StringList list;
  list.items = {"", "W1AW", "A1B", "K2AA", "A1B"};  // out of order, as a hand-edited file
  list.count = 4;
  EXPECT_EQ(RemoveItemFromArray(list, "X Q9ZZ"), "Q9ZZ not in list.\r\n");
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"A1B", "K2AA", "W1AW"}));
  EXPECT_EQ(RemoveItemFromArray(list, "X A1B"), "A1B deleted from list.\r\n");
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"K2AA", "W1AW"}));
}

}  // namespace
}  // namespace qz::users

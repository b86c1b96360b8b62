// The announcement and WWV rings at their capacity: what SH/ANN and SH/WWV list and what
// the announcement dupe test finds before and after the ring wraps, and the text column
// the rings keep their records in.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bulletins/history_test_support.h"
#include "commands/commands_test_support.h"

namespace qz::test {
namespace {

using bulletins::RingTexts;

constexpr std::string_view kAnnHeader = " Date  Time  To      From       Announcement\r\n";
constexpr std::string_view kWwvHeader =
    "Date        Hour   SFI   A   K Forecast                               Logger\r\n";

class RingWrap : public CommandsTest, public ::testing::WithParamInterface<int> {
 protected:
  bulletins::Bulletins& b = t.node.bulletins;
  std::vector<std::string> stored;  // every record stored, oldest first

  // An announcement taken the way the intake takes it: the dupe test makes head of the
  // slot to write, then the record, its sender and its text go there. False for a dupe.
  bool Announce(const std::string& from, const std::string& text) {
    const bulletins::Bulletins::AnnProbe probe{from, text, text.size(), 31000000};
    if (b.AnnDupeFound(probe)) return false;
    stored.push_back(AnnLine(from, text));
    b.StoreAnnouncement(stored.back());
    b.StoreAnnouncementSender(from, text);
    return true;
  }
  void StoreWwv(int sfi) {
    stored.push_back("PC23^ 5-Dec-2026^3^" + std::to_string(sfi) + "^5^2^No Storms^W1AW^QZ1NODE^H5^~");
    b.StoreWwv(stored.back());
  }

  // The reply listing the newest n records stored, oldest first.
  std::string AnnListing(std::size_t n) {
    std::string reply(kAnnHeader);
    for (std::size_t i = stored.size() - n; i < stored.size(); ++i) reply += b.PC12toAnn(stored[i], true);
    return reply + "<P>";
  }
  std::string WwvListing(std::size_t n) {
    std::string reply(kWwvHeader);
    for (std::size_t i = stored.size() - n; i < stored.size(); ++i) reply += b.PC23toWWV(stored[i]);
    return reply + "<P>";
  }
};

// A ring inside one page of its column, and one over a page with a part page at its end.
INSTANTIATE_TEST_SUITE_P(Capacities, RingWrap, ::testing::Values(3, 70));

TEST_P(RingWrap, AnnouncementsBeforeAndAfterTheWrap) {
  const int capacity = GetParam();
  const auto held = static_cast<std::size_t>(capacity);  // the slot after head stays empty
  b.DimSpotAndAnnStores(10, capacity);
  EXPECT_EQ(Type("sh/ann 5"), std::string(kAnnHeader) + "*** no records found.\r\n<P>");

  for (int i = 0; i < capacity; ++i) ASSERT_TRUE(Announce("G4ABC", "before " + std::to_string(i)));
  ASSERT_EQ(b.AnnStore.head, capacity);  // the highest slot, no wrap yet
  EXPECT_EQ(Type("sh/ann 2"), AnnListing(2));
  EXPECT_EQ(Type("sh/ann 100"), AnnListing(held));

  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Announce("W1AW", "after " + std::to_string(i)));
  ASSERT_EQ(b.AnnStore.head, 3);  // wrapped through slot 0
  EXPECT_EQ(Type("sh/ann 2"), AnnListing(2));
  EXPECT_EQ(Type("sh/ann 5"), AnnListing(std::min<std::size_t>(5, held)));
  EXPECT_EQ(Type("sh/ann 100"), AnnListing(held));

  // A record still held is a dupe; one the wrap overwrote is new again.
  EXPECT_FALSE(Announce("W1AW", "after 3"));
  if (capacity > 4) {
    EXPECT_FALSE(Announce("G4ABC", "before " + std::to_string(capacity - 1)));
  }
  EXPECT_TRUE(Announce("G4ABC", "before 0"));
  EXPECT_EQ(Type("sh/ann 100"), AnnListing(held));
}

TEST_P(RingWrap, WwvBeforeAndAfterTheWrap) {
  const int capacity = GetParam();
  const auto slots = static_cast<std::size_t>(capacity) + 1;  // every slot holds a bulletin once wrapped
  b.DimWwvAndWcyStores(capacity, capacity);
  EXPECT_EQ(Type("sh/wwv 5"), std::string(kWwvHeader) +
                                  "*** no records found that pass your filter.  Enter \"sh/filter\"\r\n<P>");

  for (int i = 0; i < capacity; ++i) StoreWwv(100 + i);
  ASSERT_EQ(b.WwvStore.head, capacity);
  EXPECT_EQ(Type("sh/wwv 2"), WwvListing(2));
  EXPECT_EQ(Type("sh/wwv 100"), WwvListing(static_cast<std::size_t>(capacity)));

  for (int i = 0; i < 3; ++i) StoreWwv(200 + i);
  ASSERT_EQ(b.WwvStore.head, 2);  // wrapped through slot 0
  EXPECT_EQ(Type("sh/wwv 2"), WwvListing(2));
  // Every slot now holds a bulletin: the whole ring, oldest first.
  EXPECT_EQ(Type("sh/wwv " + std::to_string(slots)), WwvListing(slots));
  EXPECT_EQ(Type("sh/wcy"), "Date        Hour   SFI   A   K Exp.K   R SA    GMF   Aurora   Logger\r\n"
                            "*** no records found.\r\n<P>");
}

TEST(RingTextsTest, PositionsNeverWrittenReadEmpty) {
  RingTexts texts;
  texts.Assign(130);  // two full pages and a part page
  ASSERT_EQ(texts.size(), 130u);
  for (const std::size_t i : {0u, 63u, 64u, 129u}) EXPECT_TRUE(texts.at(i).empty()) << i;
  texts.Clear(70);
  texts.Write(129, "last");
  texts[64] = "page two";
  EXPECT_EQ(texts.at(129), "last");
  EXPECT_EQ(texts.at(64), "page two");
  EXPECT_TRUE(texts.at(65).empty());
  EXPECT_TRUE(texts.at(128).empty());
  texts.Clear(129);
  EXPECT_TRUE(texts.at(129).empty());
  EXPECT_THROW(texts.at(130), std::out_of_range);
  EXPECT_THROW(texts.Write(130, "x"), std::out_of_range);
  EXPECT_THROW(texts.Clear(130), std::out_of_range);

  texts.Assign(3);  // a new size drops every text
  EXPECT_TRUE(texts.at(0).empty());
  const RingTexts filled(std::vector<std::string>{"a", "", "c"});
  EXPECT_EQ(filled.size(), 3u);
  EXPECT_EQ(filled[0], "a");
  EXPECT_TRUE(filled[1].empty());
  EXPECT_EQ(filled[2], "c");
}

}  // namespace
}  // namespace qz::test

// SH/WWV, SH/WCY, SH/ANNOUNCEMENTS, SH/WX and their MY forms: the ring walk, the headers,
// the nothing-found texts and the filter refusals.
#include "commands/show_history.h"

#include <gtest/gtest.h>

#include "commands/commands_test_support.h"

namespace qz::test {
namespace {

using commands::RingWalk;
using commands::WalkRing;

// Checks the walk through a history ring by itself and then the SHOW commands that list such
// rings. Walk collects the records WalkRing offers, newest first, and its callback answers false
// for a record that was passed over. The History fixture places records in a node's ring, and its
// tests type a command and compare the header, the closing text and the item kind left on the
// link. A ring needs head on its newest record, because the walk starts there and goes towards
// lower indexes.
std::vector<std::string> Walk(const std::vector<std::string>& ring, int head, int count,
                              int maxVisits = 1000, bool oneSlot = false,
                              const std::function<bool(const std::string&)>& keep = nullptr) {
  std::vector<std::string> seen;
  RingWalk limits{count, maxVisits, oneSlot};
  WalkRing(ring, head, limits, [&](const std::string& r) {
    if (keep && !keep(r)) return false;
    seen.push_back(r);
    return true;
  });
  return seen;
}

// Head 2 yields c, b, a and then wraps to the empty last slot, which ends the walk. A head that
// stands on an empty slot yields nothing.
TEST(RingWalkTest, NewestFirstUntilAnEmptySlot) {
  const std::vector<std::string> ring{"a", "b", "c", "", "", ""};
  EXPECT_EQ(Walk(ring, 2, 30), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(Walk(ring, 2, 2), (std::vector<std::string>{"c", "b"}));
  EXPECT_EQ(Walk(ring, 3, 30), std::vector<std::string>{});
}

// From index 0 the walk goes on at index 4 and down to the empty slot at 1.
TEST(RingWalkTest, WrapsBelowIndexZero) {
  const std::vector<std::string> ring{"e", "", "b", "c", "d"};
  EXPECT_EQ(Walk(ring, 0, 30), (std::vector<std::string>{"e", "d", "c", "b"}));
}

// A full ring has no empty slot to stop at, so the visit limit must end the walk. Five visits to
// three slots show b and a twice.
TEST(RingWalkTest, FullRingStopsAfterTheVisitLimit) {
  const std::vector<std::string> ring{"a", "b", "c"};
  EXPECT_EQ(Walk(ring, 1, 100, 5), (std::vector<std::string>{"b", "a", "c", "b", "a"}));
  // A filter that keeps nothing still ends.
  EXPECT_EQ(Walk(ring, 1, 100, 7, false, [](const std::string&) { return false; }),
            std::vector<std::string>{});
}

// With oneSlot set only the slot at head is looked at, whatever the count allows.
TEST(RingWalkTest, ConsoleSeesOneSlot) {
  const std::vector<std::string> ring{"a", "b", "c", ""};
  EXPECT_EQ(Walk(ring, 2, 30, 1000, true), std::vector<std::string>{"c"});
  // Also when that slot is passed over.
  EXPECT_EQ(Walk(ring, 2, 30, 1000, true, [](const std::string& r) { return r != "c"; }),
            std::vector<std::string>{});
}

// A count of 2 is met by e1 and c1; d0 between them is visited but not counted, and a1 is never
// reached.
TEST(RingWalkTest, SkippedEntriesDoNotCount) {
  const std::vector<std::string> ring{"a1", "b0", "c1", "d0", "e1", ""};
  const auto ones = [](const std::string& r) { return r.back() == '1'; };
  EXPECT_EQ(Walk(ring, 4, 2, 1000, false, ones), (std::vector<std::string>{"e1", "c1"}));
}

// The record at head is shown even though the count is below zero, and the walk stops after it.
TEST(RingWalkTest, NegativeCountListsOne) {
  const std::vector<std::string> ring{"a", "b", ""};
  EXPECT_EQ(Walk(ring, 1, -5), std::vector<std::string>{"b"});
}

// An AnnStore record: 13 "^"-separated fields; field 7 is 1 for WX, field 9 the sender's
// country prefix, field 11 the sender's state index.
std::string AnnRecord(int wx, const char* text = "hello") {
  // Fields are numbered from 0: the text is field 4, wx lands in field 7, K in 9 and the state
  // index 0 in 11.
  return std::string("14-Dec-2026^0440Z^All    ^K1ABC:    ^") + text + "^ ^x^" +
         std::to_string(wx) + "^x^K^291^0^x";
}

class History : public CommandsTest {
 protected:
  void Fill(bulletins::HistoryRing& ring, std::vector<std::string> records, int size = 10) {
    // Padding with empty records leaves the slot that ends the walk. Two records fill slots 0 and
    // 1, head becomes 1, and the walk goes 1, 0, 9 and stops.
    records.resize(static_cast<std::size_t>(size));
    int head = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (!records[i].empty()) head = static_cast<int>(i);
    }
    ring.records = std::move(records);
    ring.head = head;
  }
};

TEST_F(History, WwvWithAnEmptyRing) {
  EXPECT_EQ(Type("sh/wwv"),
            "Date        Hour   SFI   A   K Forecast                               Logger\r\n"
            "*** no records found that pass your filter.  Enter \"sh/filter\"\r\n<P>");
  EXPECT_EQ(t.node.link.ItemKind, 16);
}

// Clearing bit 0x10 of the option word replaces the whole listing, header included, with the hint.
TEST_F(History, WwvSwitchedOff) {
  User().UserFlags = 254 & ~0x10u;
  EXPECT_EQ(Type("sh/wwv"), "WWV disabled  To enable, enter \"SET/WWV\".\r\n<P>");
}

TEST_F(History, WcyWithAnEmptyRing) {
  // A value set beforehand shows that the command does not touch it.
  t.node.link.ItemKind = 2;
  EXPECT_EQ(Type("sh/wcy"),
            "Date        Hour   SFI   A   K Exp.K   R SA    GMF   Aurora   Logger\r\n"
            "*** no records found.\r\n<P>");
  EXPECT_EQ(t.node.link.ItemKind, 2);  // SH/WCY leaves the kind alone
}

TEST_F(History, WxWhenTheRingHoldsOnlyAnnouncements) {
  Fill(t.node.bulletins.AnnStore, {AnnRecord(0), AnnRecord(0)});
  EXPECT_EQ(Type("sh/wx"), " Date  Time  To      From       Wx\r\n*** no records found.\r\n<P>");
  EXPECT_EQ(t.node.link.ItemKind, 64);
}

TEST_F(History, AnnouncementsFound) {
  Fill(t.node.bulletins.AnnStore, {AnnRecord(0), AnnRecord(1)});
  const std::string reply = Type("sh/ann");
  EXPECT_TRUE(reply.starts_with(" Date  Time  To      From       Announcement\r\n"));
  EXPECT_EQ(reply.find("no records"), std::string::npos);
  EXPECT_EQ(t.node.link.ItemKind, 8);
}

// Bit 0x8 is the user's own announcement switch, and only the MY form heeds it.
TEST_F(History, MyAnnouncementsWithAnnouncementsOff) {
  Fill(t.node.bulletins.AnnStore, {AnnRecord(0), AnnRecord(0)});
  User().UserFlags = 254 & ~0x8u;
  EXPECT_EQ(Type("sh/myann"),
            " Date  Time  To      From       Announcement\r\n"
            "*** no records found that pass your filter.  Enter \"sh/filter\"\r\n<P>");
  // The plain form lists them all the same.
  EXPECT_EQ(Type("sh/ann").find("no records"), std::string::npos);
}

// The prefix K comes from field 9 of the record and is put into lookup slot 10, which is left
// selected.
TEST_F(History, MyWxSetsTheSendersOrigin) {
  Fill(t.node.bulletins.AnnStore, {AnnRecord(1)});
  Type("sh/mywx");
  EXPECT_EQ(t.node.geo.lookup.Slots[10].OriginPrefix, "K");
  EXPECT_EQ(t.node.geo.lookup.LookupSlot, 10);
}

// Three fields are too few for a record of 13. The user gets the header and the prompt without an
// error text, and the fault goes to the error log.
TEST_F(History, ShortAnnouncementRecordIsAFault) {
  Fill(t.node.bulletins.AnnStore, {"a^b^c"});
  EXPECT_EQ(Type("sh/ann"), " Date  Time  To      From       Announcement\r\n<P>");
  EXPECT_NE(ErrorLog().find("UserShow2 SH/ANNOUNCEMENTS of 6 bytes Subscript out of range"), std::string::npos)
      << ErrorLog();
}

// The ring holds one record, so the reply could not show the count; the parsed value is read
// instead, from both spellings.
TEST_F(History, CountFromTheArgument) {
  Fill(t.node.bulletins.AnnStore, {AnnRecord(0)});
  Type("sh/ann 500");
  EXPECT_EQ(t.node.commands.ShowCount, 500);
  Type("sh/ann/5");
  EXPECT_EQ(t.node.commands.ShowCount, 5);
}

}  // namespace
}  // namespace qz::test

/*
 * Checks lookup in and editing of sorted string lists, where element 0 is a header and entries
 * start at 1. A separate count tells how many entries are in use and may be below the array's last
 * index; -1 asks the call to work the count out from the array. A lookup leaves Found and Position
 * in its SortedLists object, and AddItemToArray2 inserts at that Position, so the lookup has to
 * come first. The free functions take what they need as arguments and leave that state alone.
 * RecordingReporter collects logged faults, so a test can demand a certain entry or none.
 */
#include "core/sorted_list.h"
#include "support/recording_reporter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace qz::core;

namespace {

using qz::test::RecordingReporter;

using Entry = RecordingReporter::Entry;

// Ten two-letter entries AA..JJ under the usual header.
StringArray TenEntries() {
  // The header's leading blank sorts below the letters, so it stays in front and AA to JJ are
  // entries 1 to 10.
  return {" Array", "AA", "BB", "CC", "DD", "EE", "FF", "GG", "HH", "II", "JJ"};
}

// The inputs of one lookup and all it leaves behind: the returned index, Found, Position and the
// count, which the call may change.
struct LookupCase {
  const char* name;
  StringArray list;
  // With -1 the call stores the array's last index here: ten entries give 10 and a lone header
  // gives 0.
  int count;
  std::string key;
  // Compares just the text before the first blank, so key ABCE finds "ABCE y"; otherwise the whole
  // element has to be equal. With a one-letter word the path matters: bisection over four entries
  // matches A to "A B", while the scan of a one-entry list does not.
  bool firstWordOnly = false;
  // Works only together with firstWordOnly: "ABCE-2 y" then answers key ABCE, but a whole element
  // "ABCE-2" does not.
  bool stripSsid = false;
  // For a key that was not found, accepts the entry before gmsCountryIndex if it is a prefix of
  // the key: with index 2, entry 1 answers GB when it holds G, but not when it holds F.
  bool prefixFallback = false;
  // Changes what happens when the scan stops at this entry. With 2 and GMX at entry 2, key GM
  // answers the next entry, 3, and key GB gives up there. With 0 the scan goes on past GMX and
  // finds GB at 3.
  int gmsCountryIndex = 0;
  // expected
  int index = 0;
  // Can be true with an index of 0, when the key equals the header, so the index alone does not
  // prove a key missing.
  bool found = false;
  // For a missing key in an ordered list, the index where inserting it keeps the order: BA gives 2
  // and ZZ gives 11 among the ten entries. After a match it can differ from the index, as when GB
  // is found at 3 with Position 2.
  int position = 0;
  int countAfter = 0;
};

// The count limits the search as much as the array does: with 4, FF is not seen and gets position
// 5, and a 5 for a two-entry array comes back as 2. Empty entries depend on the mode. When whole
// elements are compared, key AA keeps position 1, at the empty entry itself; in first-word mode
// the scan passes over the empty entry, and CC gets 3.
const LookupCase kLookupCases[] = {
    {"FirstEntry", TenEntries(), 10, "AA", false, false, false, 0, 1, true, 1, 10},
    {"LastEntry", TenEntries(), 10, "JJ", false, false, false, 0, 10, true, 10, 10},
    {"FoundByBisection", TenEntries(), 10, "EE", false, false, false, 0, 5, true, 5, 10},
    {"AfterEveryEntry", TenEntries(), 10, "ZZ", false, false, false, 0, 0, false, 11, 10},
    {"BetweenFirstAndSecond", TenEntries(), 10, "BA", false, false, false, 0, 0, false, 2, 10},
    {"JustBeforeMiddle", TenEntries(), 10, "EA", false, false, false, 0, 0, false, 5, 10},
    {"KeyEqualToHeader", TenEntries(), 10, " Array", false, false, false, 0, 0, true, 1, 10},
    {"CountMinusOneBecomesUpperBound", TenEntries(), -1, "CC", false, false, false, 0, 3, true, 3, 10},
    {"HeaderOnly", {" PC92List"}, -1, "K1ABC", false, false, false, 0, 0, false, 1, 0},
    {"EntriesAboveCountNotSeen", TenEntries(), 4, "FF", false, false, false, 0, 0, false, 5, 4},
    {"CountAboveArrayLowered", {" Array", "BB", "CC"}, 5, "AA", false, false, false, 0, 0, false, 1, 2},
    {"ScanMatchesBeforeLeavingArray", {" Array", "AA", "BB", "CC", "DD"}, 6, "DD", false, false, false, 0,
     4, true, 4, 4},
    // first-word mode
    {"FirstWord", {" Array", "ABCD x", "ABCE y", "ABCF z"}, 3, "ABCE", true, false, false, 0, 2, true, 2, 3},
    {"WholeElementWithoutFirstWord", {" Array", "ABCD x", "ABCE y", "ABCF z"}, 3, "ABCE", false, false,
     false, 0, 0, false, 2, 3},
    {"FirstWordStripSsid", {" Array", "ABCD x", "ABCE-2 y", "ABCF z"}, 3, "ABCE", true, true, false, 0, 2,
     true, 2, 3},
    {"FirstWordKeepsSsid", {" Array", "ABCD x", "ABCE-2 y", "ABCF z"}, 3, "ABCE", true, false, false, 0, 0,
     false, 2, 3},
    {"StripSsidNeedsFirstWord", {" Array", "ABCE-2"}, 1, "ABCE", false, true, false, 0, 0, false, 1, 1},
    {"OneLetterWordInBisection", {" Array", "0 x", "A B", "C", "D"}, 4, "A", true, false, false, 0, 2, true,
     2, 4},
    {"OneLetterWordInScanIsWholeElement", {" Array", "A B"}, 1, "A", true, false, false, 0, 0, false, 1, 1},
    {"FirstWordPassesOverEmpty", {" Array", "", "BB"}, 2, "CC", true, false, false, 0, 0, false, 3, 2},
    {"EmptyElementKeepsPositionAtItself", {" Array", "", "BB"}, 2, "AA", false, false, false, 0, 0, false,
     1, 2},
    // the GM/S country index
    {"GmsKeyGmAnswersNext", {" Array", "AA", "GMX", "ZZ"}, 3, "GM", false, false, false, 2, 3, true, 2, 3},
    {"GmsOtherKeyStopsScan", {" Array", "AA", "GMX", "GB"}, 3, "GB", false, false, false, 2, 0, false, 2, 3},
    {"ScanGoesOnPastLargerElement", {" Array", "AA", "GMX", "GB"}, 3, "GB", false, false, false, 0, 3, true,
     2, 3},
    {"GmsPrefixFallback", {" Array", "G", "GMX", "ZZ"}, 3, "GB", false, false, true, 2, 1, true, 2, 3},
    {"GmsPrefixFallbackNoPrefix", {" Array", "F", "GMX", "ZZ"}, 3, "GB", false, false, true, 2, 0, false, 2,
     3},
};

class SortedListLookup : public ::testing::TestWithParam<LookupCase> {};

// Runs each case through both lookups, which must agree while PrefixMatchMode is off. A change of
// behaviour in one has to be made in the other too, or this test fails.
TEST_P(SortedListLookup, FindmatchAndFindMatchAgree) {
  const LookupCase& c = GetParam();
  for (bool module : {false, true}) {
    RecordingReporter log;
    SortedLists lists(log);
    lists.GmsCountryIndex = c.gmsCountryIndex;
    lists.PrefixMatchMode = false;
    // No case expects this value, so a lookup that forgets to set Position is caught.
    lists.Position = -99;
    StringArray list = c.list;
    int count = c.count;
    const int index =
        module ? lists.FindMatch(list, c.key, c.firstWordOnly, c.stripSsid, c.prefixFallback, count)
               : lists.Findmatch(list, c.key, c.firstWordOnly, c.stripSsid, c.prefixFallback, count);
    EXPECT_EQ(index, c.index) << (module ? "FindMatch" : "Findmatch");
    EXPECT_EQ(lists.Found, c.found);
    EXPECT_EQ(lists.Position, c.position);
    EXPECT_EQ(count, c.countAfter);
    // The lookup can write to the list, because it creates one that has no elements, but a list
    // with elements must come back as it was.
    EXPECT_EQ(list, c.list);
    EXPECT_TRUE(log.entries.empty());
  }
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, SortedListLookup, ::testing::ValuesIn(kLookupCases),
                         [](const auto& info) { return std::string(info.param.name); });

// For sorted lists of every small size, each entry is found at its index and each missing
// key gets the index that keeps the order, whichever path (bisection or scan) decides.
TEST(SortedListLookupProperty, FindsEveryEntryAndTheInsertPositionOfEveryGap) {
  RecordingReporter log;
  SortedLists lists(log);
  // Starting from 10000 keeps the numbers at five digits, so text order equals number order.
  const auto keyOf = [](int k) { return "K" + std::to_string(10000 + k); };
  for (bool firstWord : {false, true}) {
    // Each size up to 40 is tried, where an off-by-one in the split between bisection and scan
    // would show, then 137, 234 and so on to 913.
    for (int n = 0; n <= 1000; n += (n < 40 ? 1 : 97)) {
      StringArray list{" Array"};
      // Entries take the odd numbers 1 to 2n - 1, so each even k falls into a gap, before the
      // first entry or after the last.
      for (int e = 0; e < n; ++e) list.push_back(keyOf(2 * e + 1) + (firstWord ? " field" : ""));
      for (int k = 0; k <= 2 * n + 1; ++k) {
        // The largest k, 2n + 1, is odd too but lies beyond the last entry, hence the second
        // condition.
        const bool present = k % 2 == 1 && k < 2 * n;
        // For example k = 4 has entries 1 and 3 below it and gives 3, while k = 3 has one below it
        // and gives 2, its own index.
        const int expected = k / 2 + 1;  // the entries below the key, plus one
        for (int countArg : {n, -1}) {
          int count = countArg;
          const int index = lists.Findmatch(list, keyOf(k), firstWord, false, false, count);
          SCOPED_TRACE(testing::Message() << "n=" << n << " k=" << k << " count=" << countArg);
          EXPECT_EQ(lists.Found, present);
          EXPECT_EQ(index, present ? expected : 0);
          EXPECT_EQ(lists.Position, expected);
          EXPECT_EQ(count, n);
        }
      }
    }
  }
  EXPECT_TRUE(log.entries.empty());
}

// An empty key clears Found but leaves the old Position, the list and the count as they were.
// Position is therefore stale after such a call and must not be used for an insert.
TEST(SortedListLookup, EmptyKeyFindsNothingAndTouchesNothing) {
  RecordingReporter log;
  SortedLists lists(log);
  lists.Found = true;
  lists.Position = 7;
  StringArray list;
  int count = -1;
  EXPECT_EQ(lists.Findmatch(list, "", false, false, false, count), 0);
  EXPECT_FALSE(lists.Found);
  EXPECT_EQ(lists.Position, 7);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(count, -1);
}

// A list without elements gets a header and one empty slot, and Position 1 makes it ready for
// AddItemToArray2. The count comes back as passed, even when it was -1.
TEST(SortedListLookup, ListWithoutBoundsIsCreated) {
  RecordingReporter log;
  SortedLists lists(log);
  for (int countArg : {-1, 5}) {
    StringArray list;
    int count = countArg;
    EXPECT_EQ(lists.FindMatch(list, "K1ABC", true, false, false, count), 0);
    EXPECT_EQ(list, (StringArray{" Array", ""}));
    EXPECT_FALSE(lists.Found);
    EXPECT_EQ(lists.Position, 1);
    EXPECT_EQ(count, countArg);
  }
}

// A count beyond the array would read past it; the lookup logs the key and finds nothing.
TEST(SortedListLookup, ReadsBeyondTheArrayAreLoggedFaults) {
  struct Case {
    const char* name;
    StringArray list;
    int count;
    std::string key;
    bool prefixFallback;
    // The scan case comes back with 4, the array's last index, while the bisection case keeps its
    // 10: a fault does not undo a count that was already lowered.
    int countAfter;
  };
  // The third case faults without a count that is too large: the prefix fallback reads the entry
  // before GmsCountryIndex, and at 0 that lies below the header.
  const Case cases[] = {
      {"BisectionBeyondArray", {" Array", "BB", "CC"}, 10, "CC", false, 10},
      {"ScanBeyondArray", {" Array", "AA", "BB", "CC", "DD"}, 6, "EE", false, 4},
      {"FallbackBelowHeaderAtGmsIndexZero", {" Array", "AA"}, 1, " A", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingReporter log;
    SortedLists lists(log);
    // Starts as true so that the fault has to clear it.
    lists.Found = true;
    StringArray list = c.list;
    int count = c.count;
    EXPECT_EQ(lists.Findmatch(list, c.key, false, false, c.prefixFallback, count), 0);
    EXPECT_FALSE(lists.Found);
    EXPECT_EQ(count, c.countAfter);
    EXPECT_EQ(list, c.list);
    // The log entry gives the length of the key, not its text, and names FindMatch although
    // Findmatch was called.
    EXPECT_EQ(log.entries, (std::vector<Entry>{{"FindMatch", "key of 2 bytes Subscript out of range"}}));
  }
}

TEST(SortedListLookup, PrefixMatchModeMatchesAnAddressPrefixInFindMatchOnly) {
  struct Case {
    const char* name;
    StringArray list;
    bool module;
    bool prefixMode;
    bool firstWordOnly;
    std::string key;
    int index;
    bool found;
  };
  const StringArray tor{" Tor", "1.2.3.", "5.6.7."};
  const Case cases[] = {
      {"FindMatchPrefix", tor, true, true, false, "1.2.3.4", 1, true},
      {"FindMatchExactStillMatches", tor, true, true, false, "5.6.7.", 2, true},
      {"FindmatchIgnoresMode", tor, false, true, false, "1.2.3.4", 0, false},
      {"ModeOff", tor, true, false, false, "1.2.3.4", 0, false},
      {"FirstWordTurnsItOff", tor, true, true, true, "1.2.3.4", 0, false},
      {"OtherAddress", tor, true, true, false, "1.2.4.1", 0, false},
      {"EmptyElementCounts", {" Tor", "", "9.9.9."}, true, true, false, "1.1.1.1", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingReporter log;
    SortedLists lists(log);
    lists.PrefixMatchMode = c.prefixMode;
    StringArray list = c.list;
    int count = -1;
    const int index = c.module ? lists.FindMatch(list, c.key, c.firstWordOnly, false, false, count)
                               : lists.Findmatch(list, c.key, c.firstWordOnly, false, false, count);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(lists.Found, c.found);
  }
}

// Entries are K100, K102 and so on, so each odd number asks for a gap, K0 lies below all entries
// and Z above them. With sizes from 0 to 40 the search ends at each possible place.
TEST(SortedListQuickMatch, FindsWholeElementsOnly) {
  for (int n = 0; n <= 40; ++n) {
    StringArray list{" Array"};
    for (int e = 0; e < n; ++e) list.push_back("K" + std::to_string(100 + 2 * e));
    for (int e = 0; e < n; ++e) {
      EXPECT_EQ(QuickMatch(list, list[e + 1]), e + 1) << "n=" << n;
      EXPECT_EQ(QuickMatch(list, "K" + std::to_string(101 + 2 * e)), 0) << "n=" << n;
    }
    EXPECT_EQ(QuickMatch(list, "K0"), 0);
    EXPECT_EQ(QuickMatch(list, "Z"), 0);
  }
  // AB is a prefix of ABC, which catches a comparison that stops at the shorter length.
  const StringArray list{" Array", "AB", "ABC", "ABD"};
  EXPECT_EQ(QuickMatch(list, "A"), 0);
  EXPECT_EQ(QuickMatch(list, "ABC"), 2);
  EXPECT_EQ(QuickMatch(list, " Array"), 0) << "the header is not searched";
  EXPECT_EQ(QuickMatch(list, ""), 0);
  EXPECT_EQ(QuickMatch(StringArray{" Array"}, " Array"), 0);
  EXPECT_EQ(QuickMatch(StringArray{}, "AB"), 0);
}

// A QuickMatch between a lookup and its insert does no harm: Position stays at 2, where AB belongs
// between AA and BB.
TEST(SortedListQuickMatch, LeavesLookupResultsAlone) {
  RecordingReporter log;
  SortedLists lists(log);
  StringArray list{" Array", "AA", "BB"};
  int count = -1;
  lists.Findmatch(list, "AB", false, false, false, count);
  EXPECT_EQ(QuickMatch(list, "BB"), 2);
  EXPECT_FALSE(lists.Found);
  EXPECT_EQ(lists.Position, 2);
}

// One element is enough, even an empty string; the test is about the array, not its contents.
TEST(SortedListEdit, IsArrayDimmed) {
  EXPECT_FALSE(IsArrayDimmed(StringArray{}));
  EXPECT_TRUE(IsArrayDimmed(StringArray{""}));
}

// The item is trimmed in the caller's own string, so it comes back changed, and one that is empty
// or all blanks adds nothing. Where it goes comes from Position, not from an argument.
TEST(SortedListEdit, AddItemToArray2InsertsTrimmedAtPosition) {
  struct Case {
    const char* name;
    StringArray list;
    int countBefore;
    int position;
    std::string item;
    StringArray expected;  // the whole array afterwards
    int countAfter;
    std::string itemAfter;
  };
  // A full array grows from 3 to 6 elements when the real count is passed, but by a single slot
  // when the count is -1. Two lists ignore Position: with an empty header as the only element the
  // item lands in slot 0 and the count becomes 0, and with just a filled header it becomes entry 1
  // even if Position is 5.
  const Case cases[] = {
      {"GrowsByHalfPlusOne", {" Array", "AA", "CC"}, 2, 2, "  BB  ", {" Array", "AA", "BB", "CC", "", ""}, 3,
       "BB"},
      {"CountMinusOneGrowsByOne", {" Array", "AA", "CC"}, -1, 2, "BB", {" Array", "AA", "BB", "CC"}, 3, "BB"},
      {"SpareSlotNoGrowth", {" Array", "AA", "CC", "", ""}, 2, 1, "A0", {" Array", "A0", "AA", "CC", ""}, 3,
       "A0"},
      {"Appends", {" Array", "AA", "CC", ""}, 2, 3, "DD", {" Array", "AA", "CC", "DD"}, 3, "DD"},
      {"EmptyItemIgnored", {" Array", "AA"}, 1, 1, "", {" Array", "AA"}, 1, ""},
      {"BlanksOnlyIgnored", {" Array", "AA"}, 1, 1, "   ", {" Array", "AA"}, 1, ""},
      {"EmptyHeaderTakesItem", {""}, -1, 1, "K1", {"K1"}, 0, "K1"},
      {"HeaderOnlyGetsElementOne", {" Array"}, 0, 5, "K1", {" Array", "K1"}, 1, "K1"},
      {"HeaderOnlyItemTrimmed", {" Array"}, 0, 1, " K1 ", {" Array", "K1"}, 1, "K1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingReporter log;
    SortedLists lists(log);
    lists.Position = c.position;
    StringArray list = c.list;
    int count = c.countBefore;
    std::string item = c.item;
    lists.AddItemToArray2(list, item, count);
    EXPECT_EQ(list, c.expected);
    EXPECT_EQ(count, c.countAfter);
    EXPECT_EQ(item, c.itemAfter);
    EXPECT_TRUE(log.entries.empty());
  }
}

// Uses the two calls as a pair: the lookup sets Position and the add inserts there. The list
// starts without elements, so the first lookup also creates the header.
TEST(SortedListEdit, LookupThenAddKeepsListSorted) {
  RecordingReporter log;
  SortedLists lists(log);
  StringArray list;
  int count = 0;
  const char* calls[] = {"K1ABC", "DL1XX", "W2AA", "G4BBB", "JA1ZZ", "VK2Q", "EA3B", "F5AA", "OH2X",
                         "PA0A", "SM5Z", "I2Y", "ON4Q", "LA9X", "OZ1A", "HB9Z"};
  for (const char* call : calls) {
    // Found is tested as well as the index, because a key equal to the header returns 0 with Found
    // true.
    if (lists.Findmatch(list, call, true, false, false, count) == 0 && !lists.Found) {
      std::string item = std::string(call) + " 1";
      lists.AddItemToArray2(list, item, count);
    }
  }
  ASSERT_EQ(count, 16);
  // The array can hold empty spare slots after the entries, so the count marks the end of the
  // range.
  StringArray entries(list.begin() + 1, list.begin() + count + 1);
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));
  EXPECT_EQ(list[0], " Array");
  int n = count;
  EXPECT_FALSE(NeedsSort(list, n));
  EXPECT_TRUE(log.entries.empty());
}

// A failed insert logs one fault and gives the count back unchanged. The last valid Position is
// count + 1, which appends, so with two entries 9 is out of range.
TEST(SortedListEdit, AddItemToArray2FaultsAreLoggedAndCountRestored) {
  struct Case {
    const char* name;
    StringArray list;
    int count;
    int position;
    // Begins with the number logged after "where = ": 0 for a list without elements, 30 for a bad
    // position.
    std::string message;
  };
  const Case cases[] = {
      {"ListWithoutBounds", {}, 0, 1, "0 Subscript out of range item of 2 bytes"},
      {"PositionBeyondCount", {" Array", "AA", "BB"}, 2, 9, "30 Subscript out of range item of 2 bytes"},
      {"NegativePosition", {" Array", "AA", "BB"}, 2, -1, "30 Subscript out of range item of 2 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingReporter log;
    SortedLists lists(log);
    lists.Position = c.position;
    StringArray list = c.list;
    int count = c.count;
    std::string item = "K1";
    lists.AddItemToArray2(list, item, count);
    EXPECT_EQ(count, c.count);
    // Compares just the elements that were there before, so the array may have grown by the time
    // the fault occurs.
    EXPECT_TRUE(std::equal(c.list.begin(), c.list.end(), list.begin()));
    EXPECT_EQ(log.entries, (std::vector<Entry>{{"AddItemToArray2 where = ", c.message}}));
  }
}

// Unlike AddItemToArray2, this insert takes its position as an argument and logs nothing. A
// position beyond the count appends, so 9 with one entry becomes 2, and a negative one changes
// nothing.
TEST(SortedListEdit, ArrayInsertItem) {
  struct Case {
    const char* name;
    StringArray list;
    int countBefore;
    int position;
    StringArray expectedStart;  // the first elements afterwards
    std::size_t size;
    int countAfter;
  };
  // A full array with two entries grows to a last index of 2 * 2 + 100 = 104, which makes 105
  // elements. A list without elements gets a header, and the item becomes entry 1 whatever count
  // and position were passed. Text in a slot above the count is treated as free space and
  // overwritten.
  const Case cases[] = {
      {"WithoutBounds", {}, 7, 3, {" Array", "BB"}, 2, 1},
      {"FullGrowsToTwiceCountPlus100", {" Array", "AA", "CC"}, 2, 2, {" Array", "AA", "BB", "CC", ""}, 105, 3},
      {"CountMinusOne", {" Array", "AA", "CC"}, -1, 2, {" Array", "AA", "BB", "CC"}, 105, 3},
      {"SpareSlotOverwritten", {" Array", "AA", "CC", "stale"}, 2, 1, {" Array", "BB", "AA", "CC"}, 4, 3},
      {"PositionBeyondCountAppends", {" Array", "AA", "", "x"}, 1, 9, {" Array", "AA", "BB", "x"}, 4, 2},
      {"NegativePositionChangesNothing", {" Array", "AA", "", ""}, 1, -1, {" Array", "AA", "", ""}, 4, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringArray list = c.list;
    int count = c.countBefore;
    ArrayInsertItem(list, "BB", c.position, count);
    // An ASSERT, because the comparison below would read past the end of a shorter list.
    ASSERT_EQ(list.size(), c.size);
    EXPECT_TRUE(std::equal(c.expectedStart.begin(), c.expectedStart.end(), list.begin()));
    EXPECT_TRUE(std::all_of(list.begin() + static_cast<long>(c.expectedStart.size()), list.end(),
                            [](const std::string& s) { return s.empty(); }));
    EXPECT_EQ(count, c.countAfter);
  }
}

// Later entries move down over the deleted ones and the freed slots are emptied, but the array
// keeps its size; just the count falls. A run that reaches past the count deletes nothing, not
// even the part that exists: two items from entry 3 of 3 leave all three. With count 2, the text
// in slot 3 stays where it is.
TEST(SortedListEdit, ArrayDeleteItems) {
  struct Case {
    const char* name;
    int countBefore;
    int index;
    int howMany;
    StringArray expected;
    int countAfter;
  };
  const Case cases[] = {
      {"Middle", 3, 2, 1, {" Array", "AA", "CC", ""}, 2},
      {"Last", 3, 3, 1, {" Array", "AA", "BB", ""}, 2},
      {"Two", 3, 1, 2, {" Array", "CC", "", ""}, 1},
      {"RunPastCountChangesNothing", 3, 3, 2, {" Array", "AA", "BB", "CC"}, 3},
      {"IndexBeyondCount", 3, 4, 1, {" Array", "AA", "BB", "CC"}, 3},
      {"CountMinusOne", -1, 1, 1, {" Array", "BB", "CC", ""}, 2},
      {"EntriesAboveCountStay", 2, 1, 1, {" Array", "BB", "", "CC"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringArray list{" Array", "AA", "BB", "CC"};
    int count = c.countBefore;
    ArrayDeleteItems(list, c.index, c.howMany, count);
    EXPECT_EQ(list, c.expected);
    EXPECT_EQ(count, c.countAfter);
  }
}

// Entries move as string objects: their heap buffers travel with them.
TEST(SortedListEdit, InsertAndDeleteMoveStringsWithoutCopying) {
  // 200 characters are too long to be kept inside the string object, so data() points to a heap
  // buffer. A short string would change its address on a move, and the test would prove nothing.
  const auto longText = [](char c) { return std::string(200, c); };
  StringArray list{" Array", longText('A'), longText('C'), longText('D'), ""};
  // The buffer addresses of C and D, which have to turn up again in whatever slot these entries
  // move to.
  const char* c = list[2].data();
  const char* d = list[3].data();
  int count = 3;
  // B takes slot 2, so C moves to 3 and D to 4, the spare slot.
  ArrayInsertItem(list, longText('B'), 2, count);
  EXPECT_EQ(list[3].data(), c);
  EXPECT_EQ(list[4].data(), d);
  // Removes A and B, which brings C to slot 1 and D to 2 and leaves a count of 3 + 1 - 2 = 2.
  ArrayDeleteItems(list, 1, 2, count);
  EXPECT_EQ(list[1].data(), c);
  EXPECT_EQ(list[2].data(), d);
  EXPECT_EQ(count, 2);
}

// Drops empty entries and repeats of the entry before, then shrinks the array to what is left. No
// count is involved, so spare slots go as well. The header is not compared: in A, A, B the first A
// is the header and the second stays.
TEST(SortedListEdit, CompactSortedList) {
  struct Case {
    const char* name;
    StringArray list;
    StringArray expected;
  };
  const Case cases[] = {
      {"EmptyAndRepeated", {" H", "", "A", "A", "A", "B", "C"}, {" H", "A", "B", "C"}},
      {"NothingDroppedUnchanged", {" H", "A", "B"}, {" H", "A", "B"}},
      {"HeaderNotWalked", {"A", "A", "B"}, {"A", "A", "B"}},
      {"SpareSlotsGo", {" H", "A", "", ""}, {" H", "A"}},
      {"OnlyEmptyEntries", {" H", "", ""}, {" H"}},
      {"HeaderOnly", {" H"}, {" H"}},
      {"WithoutBounds", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringArray list = c.list;
    CompactSortedList(list);
    EXPECT_EQ(list, c.expected);
  }
}

// Compares each entry with the one before it and trims trailing blanks on the way, so "AA "
// repeats "AA". The result tells whether entries were dropped; trimming alone gives false. An
// entry below its predecessor is kept, since sorting is not done here. With start 1 the header is
// left alone, blanks included.
TEST(SortedListEdit, RemoveDupes) {
  struct Case {
    const char* name;
    StringArray list;
    bool firstWordOnly;
    int countBefore;
    int start;
    bool result;
    StringArray expected;
    int countAfter;
  };
  // What happens to the array depends on what was dropped. After a repeat it is cut to the count,
  // which also loses entries above the count, such as ZZ with count 2. After empty entries alone
  // it keeps its size and a stale tail: AA, "", BB becomes AA, BB, BB with count 2, so callers
  // must go by the count.
  const Case cases[] = {
      {"AllDistinct", {" Array", "AA", "BB"}, false, -1, 0, false, {" Array", "AA", "BB"}, 2},
      {"AllDistinctCountKept", {" Array", "AA", "BB"}, false, 1, 0, false, {" Array", "AA", "BB"}, 1},
      {"RepeatsEmptiesAndTrailingBlanks",
       {" Array", "AA", "AA ", "BB", "", "CC"},
       false,
       -1,
       0,
       true,
       {" Array", "AA", "BB", "CC"},
       3},
      {"EmptiesOnlyLeaveStaleTail", {" Array", "AA", "", "BB"}, false, -1, 0, true, {" Array", "AA", "BB", "BB"},
       2},
      {"TrimOnlyIsNoChange", {" Array ", "AA  "}, false, -1, 0, false, {" Array", "AA"}, 1},
      {"FirstWordStopsAtFirstNonEmpty", {"  ", "AA ", "AA"}, true, -1, 0, false, {"", "AA", "AA"}, 2},
      {"StartOneKeepsFirstEntry", {" Array", "AA", "AA", "BB"}, false, -1, 1, true, {" Array", "AA", "BB"}, 2},
      {"StartOneLeavesHeader", {" Array  ", "AA", "AA"}, false, -1, 1, true, {" Array  ", "AA"}, 1},
      {"BelowPreviousIsKept", {" Array", "BB", "AA", "CC"}, false, -1, 0, false, {" Array", "BB", "AA", "CC"}, 3},
      {"BelowPreviousKeptWhenCompacting",
       {" Array", "BB", "BB", "AA", "CC"},
       false,
       -1,
       0,
       true,
       {" Array", "BB", "AA", "CC"},
       3},
      {"CountAboveArrayBecomesUpperBound", {" Array", "AA"}, false, 9, 0, false, {" Array", "AA"}, 1},
      {"WalksUpToCount", {" Array", "AA", "AA", "ZZ"}, false, 2, 0, true, {" Array", "AA"}, 1},
      {"OnlyEmptyEntries", {" Array", "", ""}, false, -1, 0, true, {" Array", "", ""}, 0},
      {"WithoutBounds", {}, false, -1, 0, false, {}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringArray list = c.list;
    int count = c.countBefore;
    EXPECT_EQ(RemoveDupes(list, c.firstWordOnly, count, c.start), c.result);
    EXPECT_EQ(list, c.expected);
    EXPECT_EQ(count, c.countAfter);
  }
}

// Tells whether the entries up to the count are out of order; equal neighbours are in order, an
// empty entry after a filled one is not. The header takes part, so a single entry below it is
// enough for true.
TEST(SortedListEdit, NeedsSort) {
  struct Case {
    const char* name;
    StringArray list;
    int countBefore;
    bool result;
    int countAfter;
  };
  // A count beyond the array ends the walk at the last element and is not lowered, unlike in
  // RemoveDupes, where 9 became 1. Order goes by unsigned byte values: "Ab" comes before "aB", and
  // byte E9 comes after "z" (7A), which a comparison of signed chars would turn round.
  const Case cases[] = {
      {"Sorted", {" Array", "AA", "BB"}, -1, false, 2},
      {"OutOfOrder", {" Array", "BB", "AA"}, -1, true, 2},
      {"EmptyEntryInSortedList", {" Array", "AA", "", "BB"}, -1, true, 3},
      {"EqualNeighboursAreInOrder", {" Array", "AA", "AA"}, -1, false, 2},
      {"FirstEntryBelowHeader", {"B", "A"}, -1, true, 1},
      {"BeyondCountIgnored", {" Array", "AA", "BB", "A"}, 2, false, 2},
      {"CountBeyondArrayEndsQuietly", {" Array", "AA"}, 5, false, 5},
      {"DisorderFoundBeforeArrayEnds", {" Array", "BB", "AA"}, 9, true, 9},
      {"HeaderOnly", {" Array"}, -1, false, 0},
      {"WithoutBounds", {}, -1, false, -1},
      {"UpperCaseBeforeLowerCase", {" Array", "Ab", "aB"}, -1, false, 2},
      {"HighBytesAfterAscii", {" Array", "\xE9", "z"}, -1, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int count = c.countBefore;
    EXPECT_EQ(NeedsSort(c.list, count), c.result);
    EXPECT_EQ(count, c.countAfter);
  }
}

}  // namespace

/*
 * Runs three string sorts against one contract: in-place ascending order by unsigned byte value. A
 * shared table wraps them in one signature, so the fixed cases, the random arrays and the buffer
 * check loop over it. The quicksort's direction and upper-bound arguments have tests of their own.
 * Sorting happens in place, so a test that needs its input again sorts a copy.
 */
#include "core/sorting.h"
#include "support/recording_reporter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace qz::core;

namespace {

using qz::test::RecordingReporter;

struct Sorter {
  const char* name;
  std::function<void(StringArray&, Reporter&)> sort;
};

// Shellsort3 returns a result, so its adapter fails the test on false even when the order is
// right. The quicksort takes no reporter; true asks for ascending order and -1 for the whole
// array, which also suits an empty one.
const Sorter kSorters[] = {
    {"ShellSort4", [](StringArray& a, Reporter& log) { ShellSort4(a, log); }},
    {"Shellsort3", [](StringArray& a, Reporter& log) { EXPECT_TRUE(Shellsort3(a, log)); }},
    {"QuickSortStrings", [](StringArray& a, Reporter&) { QuickSortStrings(a, true, -1); }},
};

TEST(Sorting, WholeArrayTable) {
  struct Case {
    const char* name;
    StringArray input;
    StringArray expected;
  };
  // Headers stay first purely by byte order: a blank sorts below digits and letters, and "2" in
  // the date below "9A2B". An empty string sorts below even the blank, so spare slots end up ahead
  // of the header. Bytes from 0x80 up must compare as unsigned, or they would land before "Z".
  const Case cases[] = {
      {"WithoutBounds", {}, {}},
      {"OneElement", {"Z"}, {"Z"}},
      {"HeaderStaysFirst", {" Array", "CC", "AA", "BB"}, {" Array", "AA", "BB", "CC"}},
      {"DateHeaderBelowCalls", {"240101 ", "W1AW", "DL1A", "9A2B"}, {"240101 ", "9A2B", "DL1A", "W1AW"}},
      {"SpareSlotsMoveAheadOfHeader", {" Array", "CC", "", "AA", ""}, {"", "", " Array", "AA", "CC"}},
      {"UpperCaseBeforeLowerCase", {"b", "B", "a", "A", "ab", "aB"}, {"A", "B", "a", "aB", "ab", "b"}},
      {"HighBytesAfterAscii", {"\xE9", "z", "Z", "\x80"}, {"Z", "z", "\x80", "\xE9"}},
      {"PrefixBeforeLonger", {"ABC", "AB", "ABCD", "A"}, {"A", "AB", "ABC", "ABCD"}},
      {"Repeats", {"B", "A", "B", "A", "B"}, {"A", "A", "B", "B", "B"}},
      {"AlreadySorted", {" H", "A", "B", "C", "D", "E"}, {" H", "A", "B", "C", "D", "E"}},
      {"Reversed", {"F", "E", "D", "C", "B", "A", " H"}, {" H", "A", "B", "C", "D", "E", "F"}},
  };
  for (const auto& sorter : kSorters) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(sorter.name) + " " + c.name);
      RecordingReporter log;
      StringArray list = c.input;
      sorter.sort(list, log);
      EXPECT_EQ(list, c.expected);
      EXPECT_TRUE(log.entries.empty());
    }
  }
}

StringArray RandomStrings(std::mt19937& rng, int n) {
  // A small alphabet with a blank, both cases and a high byte gives many shared prefixes
  // and repeats.
  static const char kAlphabet[] = {' ', 'A', 'B', 'a', 'b', '0', '\xE9'};
  std::uniform_int_distribution<int> length(0, 4);
  // The braced list adds no terminating zero, so sizeof is 7 and the inclusive range 0 to 6 covers
  // the alphabet exactly.
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 1);
  StringArray out(static_cast<std::size_t>(n));
  for (auto& s : out) {
    const int len = length(rng);
    for (int k = 0; k < len; ++k) s += kAlphabet[pick(rng)];
  }
  return out;
}

TEST(Sorting, AgreesWithStandardSortOnRandomArrays) {
  std::mt19937 rng(12345);
  // Lengths 0 to 40 are each tried, then steps of 37 lead from 77 to 299.
  for (int n = 0; n <= 300; n += (n < 40 ? 1 : 37)) {
    for (int round = 0; round < 5; ++round) {
      const StringArray input = RandomStrings(rng, n);
      StringArray ascending = input;
      std::sort(ascending.begin(), ascending.end());
      // Equal strings can't be told apart, so the reversed ascending list is the one right
      // descending answer, repeats included.
      StringArray descending = ascending;
      std::reverse(descending.begin(), descending.end());
      for (const auto& sorter : kSorters) {
        RecordingReporter log;
        StringArray list = input;
        sorter.sort(list, log);
        EXPECT_EQ(list, ascending) << sorter.name << " n=" << n;
      }
      StringArray list = input;
      QuickSortStrings(list, false, -1);
      EXPECT_EQ(list, descending) << "descending n=" << n;
    }
  }
}

TEST(Sorting, QuickSortLeavesElementsAboveUpperAlone) {
  StringArray list{" Array", "CC", "AA", "BB", "0", "", "AB"};
  // The upper bound is an inclusive index: 3 sorts the first four entries, and "0" and "" stay
  // behind them although they would sort earlier.
  QuickSortStrings(list, true, 3);
  EXPECT_EQ(list, (StringArray{" Array", "AA", "BB", "CC", "0", "", "AB"}));
  QuickSortStrings(list, false, 2);
  EXPECT_EQ(list, (StringArray{"BB", "AA", " Array", "CC", "0", "", "AB"}));
  QuickSortStrings(list, true, 0);
  EXPECT_EQ(list[0], "BB");
}

// The quicksort traps nothing: a bad upper bound reaches the caller as an exception, and
// nothing beyond the array is read.
TEST(Sorting, QuickSortBadUpperThrows) {
  StringArray list{"B", "A"};
  EXPECT_THROW(QuickSortStrings(list, true, 2), std::out_of_range);
  EXPECT_THROW(QuickSortStrings(list, true, -2), std::out_of_range);
  // The array starts out of order, so any swap made before the throw would show here.
  EXPECT_EQ(list, (StringArray{"B", "A"}));
  StringArray empty;
  EXPECT_NO_THROW(QuickSortStrings(empty, true, -1));
  EXPECT_THROW(QuickSortStrings(empty, true, 0), std::out_of_range);
}

// Entries move as string objects: every heap buffer is still there afterwards, once.
TEST(Sorting, SortsMoveStringsWithoutCopying) {
  for (const auto& sorter : kSorters) {
    RecordingReporter log;
    StringArray list;
    std::set<const char*> buffers;
    for (int k = 0; k < 50; ++k) {
      list.push_back(std::string(100, static_cast<char>('A' + (k * 17) % 26)) + std::to_string(k));
      buffers.insert(list.back().data());
    }
    sorter.sort(list, log);
    std::set<const char*> after;
    for (const auto& s : list) after.insert(s.data());
    EXPECT_EQ(after, buffers) << sorter.name;
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end())) << sorter.name;
  }
}

TEST(Sorting, LargeOrderedInputsSortWithoutDeepRecursion) {
  const int n = 200000;
  StringArray sorted(n);
  // Starting at 1000000 keeps the numbers at seven digits, so text order equals numeric order.
  for (int k = 0; k < n; ++k) sorted[static_cast<std::size_t>(k)] = "K" + std::to_string(1000000 + k);
  StringArray reversed(sorted.rbegin(), sorted.rend());
  StringArray same(n, "SAME");
  for (StringArray* input : {&sorted, &reversed, &same}) {
    StringArray list = *input;
    QuickSortStrings(list, true, -1);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    RecordingReporter log;
    list = *input;
    ShellSort4(list, log);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  }
}

}  // namespace

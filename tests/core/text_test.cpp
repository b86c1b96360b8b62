/*
 * Pins down the edge behaviour of the text helpers by comparing literal inputs with exact results.
 * The broader helpers are checked from tables, with a loop feeding each row to the function under
 * test; the input is streamed into most failure messages, which identifies the row. The checks are
 * EXPECT macros, so a failing row does not hide those after it. The tests share no state and can
 * run in any order.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qz::core {
namespace {

TEST(StrEqual, ExactAndCaseSensitive) {
  EXPECT_FALSE(StrEqual("abc", "ABC"));
  EXPECT_TRUE(StrEqual("", ""));
  EXPECT_FALSE(StrEqual("ab", "abc"));
  EXPECT_TRUE(StrEqual("G4ABC", "G4ABC"));
}

TEST(RemoveSsid, DashFromTheFourthCharacterOn) {
  // The dash must have three characters or more before it: in "ABC-7" it is the fourth and the
  // tail goes, in "AB-7" it is the third and the text stays whole.
  EXPECT_EQ(RemoveSsid("ABCDE-2"), "ABCDE");
  EXPECT_EQ(RemoveSsid("ABC-7"), "ABC");
  EXPECT_EQ(RemoveSsid("AB-7"), "AB-7");
  EXPECT_EQ(RemoveSsid("G4ABC"), "G4ABC");
}

struct SplitCase {
  // Views are enough here because the rows are built from string literals, which outlive the
  // table.
  std::string_view text;
  std::string_view delimiter;
  StringArray expected;
};

TEST(SplitToArray, Table) {
  // A text with n delimiters gives n + 1 elements, so "a,b," ends in an empty one and an empty
  // text still gives one. An empty delimiter leaves the text whole.
  const SplitCase cases[] = {
      {"", ",", {""}},
      {"a,b,", ",", {"a", "b", ""}},
      {"a,b", "", {"a,b"}},
      {"a,,b", ",", {"a", "", "b"}},
      {",", ",", {"", ""}},
      {"abc", ",", {"abc"}},
      {"a^^b^^^c", "^^", {"a", "b", "^c"}},  // occurrences do not overlap
      {"PC11^14025.0^DL1AB^", "^", {"PC11", "14025.0", "DL1AB", ""}},
      {"x\r\ny", "\r\n", {"x", "y"}},
  };
  for (const auto& c : cases) {
    StringArray out;
    SplitToArray(c.text, out, c.delimiter);
    EXPECT_EQ(out, c.expected) << "text '" << c.text << "' delimiter '" << c.delimiter << "'";
  }
}

TEST(SplitToArray, OverwritesEveryElementOfAReusedArray) {
  // Five old elements shrink to two, then the same array grows to three; a leftover or a wrong
  // size fails the comparison.
  StringArray out = {"old0", "old1", "old2", "old3", "old4"};
  SplitToArray("a,b", out, ",");
  EXPECT_EQ(out, (StringArray{"a", "b"}));
  SplitToArray("1,2,3", out, ",");
  EXPECT_EQ(out, (StringArray{"1", "2", "3"}));
}

TEST(SplitUpData, Table) {
  // After element 0, the first empty line ends the result: "a\r\n\r\nb" gives only "a", and the b
  // is dropped. A closing CRLF therefore adds no empty element, unlike with SplitToArray.
  const std::pair<std::string_view, StringArray> cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\n\r\nb", {"a"}},
      {"", {""}},
      {"\r\nb", {"", "b"}},  // element 0 stays even when empty
      {"a\r\nb\r\nc", {"a", "b", "c"}},
      {"a\nb", {"a\nb"}},  // a bare LF is not a line end here
  };
  for (const auto& [text, expected] : cases) {
    StringArray out = {"stale", "stale", "stale", "stale"};
    SplitUpData(text, out);
    EXPECT_EQ(out, expected) << "text '" << text << "'";
  }
}

TEST(UpperCaseKey, OnlyLowerCaseLettersChange) {
  EXPECT_EQ(UpperCaseKey('a'), 'A');
  EXPECT_EQ(UpperCaseKey('z'), 'Z');
  EXPECT_EQ(UpperCaseKey('A'), 'A');
  // The backquote and the brace are the ASCII neighbours of 'a' and 'z', so they catch a range
  // that is one too wide.
  EXPECT_EQ(UpperCaseKey('`'), '`');
  EXPECT_EQ(UpperCaseKey('{'), '{');
  EXPECT_EQ(UpperCaseKey('5'), '5');
  EXPECT_EQ(UpperCaseKey(8), 8);
  EXPECT_EQ(UpperCaseKey(0xE9), 0xE9);
}

TEST(IsReallyNumeric, Table) {
  // The exponent letter counts only in lower case, and needs digits on both sides. Blanks may
  // surround the number but not follow its sign.
  const std::pair<std::string_view, bool> cases[] = {
      {"7.5", true},    {"-3", true},     {"+3", true},    {"", false},
      {" ", false},     {"3E5", false},   {"3e5", true},   {"1.5E3", false},
      {"1.5e3", true},  {"1.5e-3", true}, {"1.5e+3", true}, {"2d3", true},
      {"2D3", false},   {"1e", false},    {"e5", false},   {".5", true},
      {"5.", true},     {".", false},     {"-", false},    {"+.", false},
      {"1.2.3", false}, {"  42  ", true}, {"- 5", false},  {"7,5", false},
      {"1,000", false}, {"&H10", false},  {"5-", false},   {"14025.1-14030", false},
      {"G4ABC", false}, {"12a", false},   {"0", true},     {"00.00", true},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(IsReallyNumeric(text), expected) << "'" << text << "'";
  }
}

TEST(CommaToDecimalPoint, ChangesInPlaceAndReturnsTheText) {
  std::string text = "7,5";
  std::string& result = CommaToDecimalPoint(text);
  // Comparing addresses proves that the caller's own string comes back, not another one with equal
  // text.
  EXPECT_EQ(&result, &text);
  EXPECT_EQ(text, "7.5");
  std::string many = "1,2,3";
  EXPECT_EQ(CommaToDecimalPoint(many), "1.2.3");
}

TEST(CountChar, CountsTheFirstCharacter) {
  EXPECT_EQ(CountChar("\r", "a\r\nb\r\nc"), 2);
  // Only the 'a' of "ab" is counted, three times in "banana"; the 'b' plays no part.
  EXPECT_EQ(CountChar("ab", "banana"), 3);
  EXPECT_EQ(CountChar("x", ""), 0);
  EXPECT_THROW(CountChar("", "abc"), std::invalid_argument);
}

TEST(Dec2Bin, Table) {
  // Zero gives no digits at all, and the sign is lost: -5 reads like 5. The last row's magnitude
  // needs 32 digits.
  const std::pair<std::int64_t, std::string_view> cases[] = {
      {5, "101"}, {0, ""}, {1, "1"}, {-5, "101"}, {254, "11111110"},
      {1073741824, "1000000000000000000000000000000"},
      {-2147483648LL, "10000000000000000000000000000000"},
  };
  for (const auto& [n, expected] : cases) EXPECT_EQ(Dec2Bin(n), expected) << n;
}

TEST(LineNumber, Table) {
  const std::string_view text = "ab\ncd\nef";
  // The line feeds sit at offsets 2 and 5. With none before the position the result is 0,
  // otherwise their number plus one, so it jumps from 0 to 2.
  const std::pair<std::int64_t, int> cases[] = {
      {0, 0}, {2, 0},    // on the first line
      {3, 2}, {5, 2},    // first character after the first line feed
      {6, 3}, {8, 3},
      {100, 3},          // past the end counts the whole text
      {-1, 0},
  };
  for (const auto& [position, expected] : cases) {
    EXPECT_EQ(LineNumber(position, text), expected) << position;
  }
}

TEST(ShowCrLf, Table) {
  // A line feed after a CR stays a real line break, while one on its own becomes the visible mark
  // <LF>.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a\r\nb\r\n", "a<CR>\nb<CR>\n"},
      {"a\nb\n", "a<LF>b<LF>"},
      {"plain", "plain"},
      {"\r", "<CR>"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ShowCrLf(text), expected);
}

TEST(FastJoin, CountsAndDelimiters) {
  const StringArray items = {"a", "b", "c"};
  EXPECT_EQ(FastJoin(items, "^", 2), "a^b");
  // A count of -1 takes the whole array, whereas 0 takes nothing.
  EXPECT_EQ(FastJoin(items, "^", -1), "a^b^c");
  EXPECT_EQ(FastJoin(items, "^", 3), "a^b^c");
  EXPECT_EQ(FastJoin(items, "^", 1), "a");
  EXPECT_EQ(FastJoin(items, "^", 0), "");
  EXPECT_EQ(FastJoin(items, "", -1), "abc");
  EXPECT_EQ(FastJoin(items, ", ", -1), "a, b, c");
  EXPECT_EQ(FastJoin({}, "^", -1), "");
  EXPECT_EQ(FastJoin({"", ""}, "^", -1), "^");
}

TEST(FastJoin, CountBeyondTheArrayIsTheCallersFault) {
  const StringArray items = {"a", "b", "c"};
  EXPECT_THROW(FastJoin(items, "^", 4), std::out_of_range);
  // Of the negative counts, -1 has a meaning of its own; -2 is rejected like a count that is too
  // large.
  EXPECT_THROW(FastJoin(items, "^", -2), std::out_of_range);
}

}  // namespace
}  // namespace qz::core

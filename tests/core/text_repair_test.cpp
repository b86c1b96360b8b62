#include "core/text_repair.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz::core {
namespace {

using namespace std::literals;

class RecordingReporter : public Reporter {
 public:
  void ErrorHandler(std::string_view where, std::string_view message) override {
    entries.emplace_back(std::string(where) + "|" + std::string(message));
  }
  std::vector<std::string> entries;
};

struct RepairCase {
  std::string_view text;
  std::string_view expected;
};

TEST(FixText, Table) {
  const RepairCase cases[] = {
      // preparation
      {""sv, " "sv},
      {" "sv, ""sv},
      {"  "sv, ""sv},
      {"     "sv, ""sv},
      {"a"sv, "a"sv},
      {"\xE9"sv, "\xE9"sv},             // a single character stays, whatever it is
      {"\xE9\xE8\xFC"sv, " "sv},        // nothing from 33 to 127
      {"\t\t"sv, " "sv},
      {"\xE9\xE8 "sv, "\xE9\xE8"sv},  // ends in a blank: trimmed, not tested for 33..127
      {"\t"sv, ""sv},
      {"abc   "sv, "abc"sv},
      {" abc"sv, " abc"sv},             // leading blanks stay
      // blanks
      {"a  b"sv, "a b"sv},
      {"a      b"sv, "a b"sv},
      {"a\tb"sv, "a b"sv},
      {"a\t\t\tb"sv, "a  b"sv},
      {"a\t\t\t\t\t\t\tb"sv, "a  b"sv},
      {"a\0b"sv, "a b"sv},
      {"abc\r\n"sv, "abc"sv},
      {"a \x7F b"sv, "a  b"sv},          // double blanks go before DEL is removed
      // DEL and 0x81
      {"a\x7F" "b"sv, "ab"sv},
      {"K\x81" "Eben"sv, "K\xF8 ben"sv},
      {"K\x81" "Eb\x81x"sv, "K\xF8 b\x81x"sv},  // other 0x81 left when a pair was there
      {"M\x81nchen"sv, "M\xFCnchen"sv},
      {"\x81\x81x"sv, "\xFC\xFCx"sv},
      {"Mart\xFA\x8B"sv, "Mart\xEDn"sv},
      // UTF-8 read as cp1252
      {"caf\xC3\xA9 ok"sv, "caf\xE9 ok"sv},
      {"J\xC3\xBC" "rgen"sv, "J\xFCrgen"sv},
      {"Espa\xC3\xB1" "a"sv, "Espa\xF1" "a"sv},
      {"a\xC3" "b"sv, "ab"sv},           // lone lead byte removed
      {"abc\xC3"sv, "abc"sv},
      {"\xC3\xC3\xA9t\xC3\xA9"sv, "\xE9t\xE9"sv},
      {"20\xC2\xB0" "C"sv, "20\xB0" "C"sv},
      {"\xE9t\xE9"sv, "\xE9t\xE9"sv},    // single-byte accents stay
      // percent escapes
      {"hi%21"sv, "hi!"sv},
      {"wow%21%21"sv, "wow!!"sv},
      {"50%20off"sv, "50%20off"sv},
      {"a21b"sv, "a21b"sv},
      {"%2"sv, "%2"sv},
      // backspaces
      {"ab\bc"sv, "ac"sv},
      {"\babc"sv, "abc"sv},
      {"a\b"sv, ""sv},
      {"ab\b\bc"sv, "c"sv},
      {"a\b\b\bcd"sv, "cd"sv},
      {"xy\b\b\bz"sv, "z"sv},
      // runs
      {"wow!!!!!!!!"sv, "wow!!!!!"sv},
      {"!!!!!"sv, "!!!!!"sv},
      {"aaaaaaabbbbbbb"sv, "aaaaabbbbb"sv},
      {"59+++++++ tnx"sv, "59+++++ tnx"sv},
      {"CQ TEST"sv, "CQ TEST"sv},
  };
  RecordingReporter log;
  for (const auto& c : cases) {
    TextRepair repair(log);
    EXPECT_EQ(repair.FixText(c.text), c.expected) << "input '" << c.text << "'";
  }
  EXPECT_TRUE(log.entries.empty());
}

TEST(FixText, EveryAccentPair) {
  const std::pair<char, char> pairs[] = {
      {'\xA1', '\xE1'}, {'\x80', '\xC0'}, {'\xA4', '\xE4'}, {'\xA9', '\xE9'}, {'\xA8', '\xE8'},
      {'\x89', '\xC9'}, {'\xAA', '\xEA'}, {'\xA6', '\xE6'}, {'*', '\xED'},    {'\xB3', '\xF3'},
      {'\x93', '\xD3'}, {'\xB6', '\xF6'}, {'\xBA', '\xFA'}, {'\xBC', '\xFC'}, {'\xB1', '\xF1'},
      {'\x91', '\xD1'}, {'\xA7', '\xE7'},
  };
  RecordingReporter log;
  TextRepair repair(log);
  for (const auto& [second, letter] : pairs) {
    const std::string text = std::string("x") + '\xC3' + second + "y";
    EXPECT_EQ(repair.FixText(text), std::string("x") + letter + "y") << int(static_cast<unsigned char>(second));
  }
}

// Every letter whose UTF-8 form is 0xC3 and a byte of 0x80-0xBF, the table's or not, becomes
// its single-byte letter (0x40 above that byte); 0x81 is walked with the other lead below.
TEST(FixText, EveryLetterOfTheAccentLeadsRange) {
  RecordingReporter log;
  TextRepair repair(log);
  // The letters of a French, Dutch and Scandinavian announcement: ï à â î ô û õ ë å ø.
  EXPECT_EQ(repair.FixText("\xC3\xAF \xC3\xA0 \xC3\xA2 \xC3\xAE \xC3\xB4 "
                           "\xC3\xBB \xC3\xB5 \xC3\xAB \xC3\xA5 \xC3\xB8 ok"),
            "\xEF \xE0 \xE2 \xEE \xF4 \xFB \xF5 \xEB \xE5 \xF8 ok");
  for (int second = 0x80; second <= 0xBF; ++second) {
    if (second == 0x81) continue;
    const std::string text = std::string("x\xC3") + static_cast<char>(second) + "y";
    EXPECT_EQ(repair.FixText(text), std::string("x") + static_cast<char>(second + 0x40) + "y") << second;
  }
  EXPECT_TRUE(log.entries.empty());
}

// A UTF-8 letter of Latin-1 is a lead byte 0xC2 or 0xC3 and a second byte of 0x80-0xBF; it
// becomes its Latin-1 letter whatever that second byte is. 0x81 among them (C3 81 is Á,
// C2 81 is U+0081) is a half of the pair, not the lone byte 0x81 that stands for ü or,
// before an E, for "ø ".
TEST(FixText, EveryUtf8PairBecomesItsLatin1Letter) {
  struct Utf8Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  std::vector<Utf8Case> cases = {
      {"an announced name", "\xC3\x81" "EGIS on 14025", "\xC1" "EGIS on 14025"},
      {"a pair and a lone byte before an E", "\xC3\x81" "rp\xE1" "d K\x81" "Eben", "\xC1" "rp\xE1" "d K\xF8 ben"},
      {"a pair and a lone byte", "\xC3\x81" "gota M\x81nchen", "\xC1" "gota M\xFCnchen"},
  };
  for (const unsigned char lead : {0xC2, 0xC3}) {
    for (int second = 0x80; second <= 0xBF; ++second) {
      const int letter = lead == 0xC2 ? second : second + 0x40;
      cases.push_back({"pair", std::string("x") + static_cast<char>(lead) + static_cast<char>(second) + "yz",
                       std::string("x") + static_cast<char>(letter) + "yz"});
    }
  }
  RecordingReporter log;
  for (const Utf8Case& c : cases) {
    TextRepair repair(log);
    const std::string got = repair.FixText(c.text);
    EXPECT_EQ(got, c.expected) << c.name << ": " << std::hex << static_cast<int>(static_cast<unsigned char>(c.text[1]))
                               << " " << static_cast<int>(static_cast<unsigned char>(c.text[2]));
  }
  EXPECT_TRUE(log.entries.empty());
}

TEST(FixText, CacheAnswersTheSameTextAgain) {
  RecordingReporter log;
  TextRepair repair(log);
  EXPECT_EQ(repair.FixText("caf\xC3\xA9"), "caf\xE9");
  EXPECT_EQ(repair.FixText("caf\xC3\xA9"), "caf\xE9");
  EXPECT_EQ(repair.FixText("caf\xC3\xA9 "), "caf\xE9");  // same prepared text
  EXPECT_EQ(repair.FixText("hello"), "hello");
  EXPECT_EQ(repair.FixText("caf\xC3\xA9"), "caf\xE9");
}

TEST(FixText, AnEmptyTextDoesNotLeaveTheCacheWithAnotherResult) {
  RecordingReporter log;
  TextRepair repair(log);
  EXPECT_EQ(repair.FixText("hello"), "hello");
  EXPECT_EQ(repair.FixText("  "), "");
  EXPECT_EQ(repair.FixText("   "), "");
  EXPECT_EQ(repair.FixText(" "), "");
  EXPECT_EQ(repair.FixText("hello"), "hello");
}

TEST(FixText, AllBlankAnswerDoesNotTouchTheCache) {
  RecordingReporter log;
  TextRepair repair(log);
  EXPECT_EQ(repair.FixText("a b"), "a b");
  EXPECT_EQ(repair.FixText("\xE9\xE9"), " ");
  EXPECT_EQ(repair.FixText("a b"), "a b");
}

}  // namespace
}  // namespace qz::core

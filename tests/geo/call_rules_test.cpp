/*
 * Checks the rules that take a call sign apart before its country or state is looked up: which
 * suffixes are cut, which words are not countries, how Canadian prefixes are unified, and which
 * calls pass as Japanese or fixed stations. Most tests run a table of inputs and expected results.
 * Those on the fixture work through one lookup object, whose fields serve as both input and
 * output, so they set the fields a call depends on before making it.
 */
#include <gtest/gtest.h>

#include "geo_test_support.h"

namespace qz::geo::test {
namespace {

// SetUp runs anew for each fixture test, so each starts from this small country table. The results
// below depend on its entries: a plain entry is a prefix, one with "=" is an exact call. Adding a
// prefix such as PY could change which suffixes are kept.
struct CallRulesTest : GeoTest {
  void SetUp() override {
    LoadCty(
        "Monaco:                   14:  27:  EU:   43.73:    -7.40:    -1.0:  3A:\r\n"
        "    3A,=3A/4Z5KJ/LH;\r\n"
        "United States:            05:  08:  NA:   37.60:    91.87:     5.0:  K:\r\n"
        "    K,N,W;\r\n"
        "Netherlands:              14:  27:  EU:   52.28:    -5.47:    -1.0:  PA:\r\n"
        "    PA,PB;\r\n"
        // The shipped file's records of the countries that the P and digit-letter suffixes
        // below name: each is listed, and still only PA and PB keep their suffix.
        "Cyprus:                   20:  39:  AS:   35.00:   -33.00:    -2.0:  5B:\r\n"
        "    5B,C4,H2,P3,=5B/DJ5AA/LH,=5B/LY1DF/LGT,=5B4AKV/EURO,=5B4PSG/J,=5B4STA/J,=5B8AP/LH;\r\n"
        "Papua New Guinea:         28:  51:  OC:   -9.50:  -147.12:   -10.0:  P2:\r\n"
        "    P2;\r\n"
        "Aruba:                    09:  11:  SA:   12.53:    69.98:     4.0:  P4:\r\n"
        "    P4,=P40YL/YL;\r\n"
        "Indonesia:                28:  54:  OC:   -7.30:  -109.88:    -7.0:  YB:\r\n"
        "    7A,7B,7C,7D,7E,7F,7G,7H,7I,8A,8B,8C,8D,8E,8F,8G,8H,8I,PK,PL,PM,PN,PO,YB,YC,YD,YE,YF,YG,YH,\r\n"
        "    =YB0AI/LH,=YC0LND/YL,\r\n"
        "    =YB1LGP/YL,=YC1BWA/YL,=YC1CVA/YL,=YD1BZW/YL,=YD1MKQ/YL,=YD1NAA/YL,\r\n"
        "    7A9[51],7B9[51],7C9[51],7D9[51],7E9[51],7F9[51],7G9[51],7H9[51],7I9[51],8A9[51],8B9[51],8C9[51],\r\n"
        "    8D9[51],8E9[51],8F9[51],8G9[51],8H9[51],8I9[51],YB9[51],YC9[51],YD9[51],YE9[51],YF9[51],YG9[51],\r\n"
        "    YH9[51];\r\n");
  }
};

struct StripCase {
  std::string_view call;
  std::string_view result;
  bool prefixLikeSuffix;
};

// The flag and the cut are independent: "/5B" is kept with the flag set, "/P2" is cut with it set,
// and "/P4" is cut without it. An empty result, as for "/MM" and "/AM", means no call is left to
// look up. More than one ending can go at once: "W1ABC-2/P" loses both "-2" and "/P".
TEST_F(CallRulesTest, StripCallSuffixes) {
  const StripCase cases[] = {
      {"W1ABC-2/P", "W1ABC", false},
      {"DL1ABC/QRP/P", "DL1ABC", false},
      {"DL1ABC/P", "DL1ABC", false},
      {"DL1ABC/M", "DL1ABC", false},
      {"K1A/AG", "K1A/AG", false},         // six characters or less keep the AG suffix
      {"W1ABCD/AG", "W1ABCD", false},
      {"W1ABCD/AE", "W1ABCD", false},
      {"G4ABC/MM", "", false},
      {"G4ABC/AM", "", false},
      {"G4ABC/LH", "G4ABC", false},
      {"G4ABC/BC", "G4ABC", false},
      {"G4ABC/FF", "G4ABC", false},
      {"G4ABC/BCN", "G4ABC", false},
      {"G4ABC/12", "G4ABC", false},
      {"G4ABC/123", "G4ABC", false},
      {"G4ABC/1234", "G4ABC", false},
      {"W1ABC/9A", "W1ABC/9A", false},
      {"W1ABC/4J", "W1ABC/4J", false},
      {"W1ABC/4L", "W1ABC/4L", false},
      {"W1ABC/6Y", "W1ABC/6Y", false},
      {"G4ABC/5B", "G4ABC/5B", true},
      {"G4ABC/P2", "G4ABC", true},
      {"G4ABC/PM", "G4ABC", false},       // listed for Indonesia, but an operating suffix
      {"G4ABC/P4", "G4ABC", false},
      {"G4ABC/PN", "G4ABC/PN", false},    // Indonesia's other P prefixes are kept
      {"G4ABC/PA", "G4ABC/PA", false},    // a prefix of the country file: kept
      {"G4ABC/PB", "G4ABC/PB", false},
      {"G4ABC/PY", "G4ABC", true},        // no such prefix here
      {"G4ABC/KH", "G4ABC/KH", false},    // two letters A..P: a prefix, kept
      {"G4ABC/ZZ", "G4ABC/ZZ", false},
      {"G4ABC/4", "G4ABC/4", false},
      {"G4ABC/", "G4ABC/", false},
      {"G4ABC/KH6", "G4ABC/KH6", false},
      {"DL/G4ABC", "DL/G4ABC", false},
      {"3A/4Z5KJ/LH", "3A/4Z5KJ/LH", false},  // an exact call keeps its form
      {"3A/4Z5KJ", "3A/4Z5KJ", false},
  };
  for (const StripCase& c : cases) {
    SCOPED_TRACE(c.call);
    // Cleared for each row, so a true left by an earlier call can't pass for this one's result.
    lookup.PrefixLikeSuffix = false;
    EXPECT_EQ(lookup.StripCallSuffixes(c.call), c.result);
    EXPECT_EQ(lookup.PrefixLikeSuffix, c.prefixLikeSuffix);
  }
}

TEST(CallRules, RejectCountry) {
  // The match is case-sensitive: "QRP" is rejected but "qrp" is not, so the text has to be in
  // upper case already.
  const std::pair<std::string_view, bool> cases[] = {
      {"QRP", true}, {"PORT", true}, {"ANT", false}, {"FJL", false}, {"MVI", false},
      {"KH6", false}, {"AB", false}, {"", false},    {"qrp", false},
  };
  for (const auto& [text, word] : cases) EXPECT_EQ(RejectCountry(text), word) << text;
}

TEST(CallRules, NormaliseCanadianPrefix) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"VA3", "VE3"}, {"CY0", "VO0"}, {"XK1", "VY1"}, {"VE7", "VE7"}, {"VO1", "VO1"},
      {"VY2", "VY2"}, {"CF", "VE"},   {"XJ9", "VO9"}, {"CZ2", "VY2"}, {"XM3ABC", "VE3ABC"},
      {"DL1", "DL1"}, {"V", "V"},     {"", ""},
  };
  for (const auto& [in, out] : cases) {
    // The function changes its argument in place, so each row works on a copy. Only the first two
    // letters are replaced and the rest stays: "XM3ABC" becomes "VE3ABC". Texts of one letter or
    // none must come through unchanged.
    std::string text(in);
    NormaliseCanadianPrefix(text);
    EXPECT_EQ(text, out) << in;
  }
}

TEST_F(CallRulesTest, ValidJaCall) {
  // With a "/" the part after it can decide: "W1ABC/JH1" fails although "W1ABC" is no Japanese
  // call. Two letters after the digit are enough for "JA1AB" and "JR6AB", but not for "JH1AB" or
  // "7K1AB". Calls from elsewhere, such as "DL1ABC", pass.
  const std::pair<std::string_view, bool> cases[] = {
      {"JA1ABC", true},   {"JA1AB", true},  {"JR6AB", true},   {"JH1AB", false},
      {"JA1ABC/2", true}, {"W1ABC/JA1", true}, {"W1ABC/JR6", true}, {"W1ABC/JH1", false},
      {"7K1ABC", true},   {"7K5ABC", false}, {"7K1AB", false},  {"JA1", false},
      {"JA1AB2", false},  {"JA1ABCD", false}, {"DL1ABC", true},  {"7A1ABC", true},
      {"JA1ABC/2/P", true},
  };
  for (const auto& [key, passes] : cases) {
    SCOPED_TRACE(key);
    lookup.DxUsdbKey = std::string(key);
    // A failed row sets this flag, and a set flag makes the next call fail whatever its key, so it
    // is cleared each time.
    lookup.StateUnresolved = false;
    EXPECT_EQ(lookup.ValidJaCall(false), passes);
    EXPECT_EQ(lookup.StateUnresolved, !passes);
  }
  // A second "/" part is cut off the key for good.
  lookup.DxUsdbKey = "JA1ABC/2/P";
  lookup.ValidJaCall(false);
  EXPECT_EQ(lookup.DxUsdbKey, "JA1ABC/2");
  // A special call always passes; an unresolved lookup never does.
  lookup.DxUsdbKey = "JH1AB";
  EXPECT_TRUE(lookup.ValidJaCall(true));
  lookup.DxUsdbKey = "JA1ABC";
  lookup.StateUnresolved = true;
  // The same key passed in the table above, so only the flag set beforehand makes it fail here.
  EXPECT_FALSE(lookup.ValidJaCall(false));
}

TEST(CallRules, IsFixedStationCall) {
  struct Case {
    std::string_view call, prefix;
    bool fixed;
  };
  // The answer depends on the prefix as well as the call: "D1A" is fixed for "D4" but not for
  // "DL", and an empty prefix is never fixed. A single digit after the "/" keeps "W1ABC/2" fixed,
  // while "W1ABC/P/2" is not.
  const Case cases[] = {
      {"W1ABC", "K", true},       {"DL/W1ABC", "DL", true},   {"W1ABC/M", "K", false},
      {"DL1ABC/MM", "DL", false}, {"G4ABC/BCN", "G", false},  {"W1ABC/R", "K", false},
      {"W1ABC/QRP", "K", false},  {"W1ABC/P/2", "K", false},  {"W1ABC/2", "K", true},
      {"DL1ABC/MOBILE", "DL", false}, {"K1A", "K", true},     {"D1A", "DL", false},
      {"D1A", "D4", true},        {"W1ABC", "", false},       {"DL1ABC/P", "DL", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsFixedStationCall(c.call, c.prefix), c.fixed) << c.call;
}

TEST_F(CallRulesTest, ClearDxSlotFields) {
  // LookupSlot selects the slot to clear, so it must be set before the call. The text fields go
  // back to two-character blanks, " 0" and "  ", not to empty strings.
  lookup.LookupSlot = 6;
  LookupSlotData& slot = lookup.Slots[6];
  slot.DxCq = "14";
  slot.DxItu = "28";
  slot.DxState = "MA";
  slot.DxStateIndex = 18;
  lookup.ClearDxSlotFields();
  EXPECT_EQ(slot.DxCq, " 0");
  EXPECT_EQ(slot.DxItu, " 0");
  EXPECT_EQ(slot.DxState, "  ");
  EXPECT_EQ(slot.DxStateIndex, 0);
}

TEST_F(CallRulesTest, SetEqualsChangesNothing) {
  // Sizes are taken after SetUp has filled the tables. The commands cover a full call, no
  // argument, a prefix and a missing right-hand side, and none may add or remove an entry.
  const auto exact = cty.ExactCallTable.size();
  const auto prefixes = cty.PrefixTable.size();
  for (std::string_view command : {"EQUALS W1ABC=3A", "EQUALS", "EQUALS W1=K", "EQUALS W1ABC"})
    lookup.SetEquals(command);
  EXPECT_EQ(cty.ExactCallTable.size(), exact);
  EXPECT_EQ(cty.PrefixTable.size(), prefixes);
}

}  // namespace
}  // namespace qz::geo::test

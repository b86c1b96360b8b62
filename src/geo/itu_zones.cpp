/*
 * Finds the ITU zone of a station whose state is divided between zones by walking a constant
 * table, where the first matching rule wins. A rule tests the locator by its first letter, against
 * a list of whole locators, or by its field and a set of two-digit squares. The locator is cut to
 * four characters first, because the rules compare exactly four. Letters are compared as they
 * stand, so a lower-case locator matches no rule.
 */
#include "geo/itu_zones.h"

#include <array>
#include <initializer_list>

namespace qz::geo {

namespace {

// The squares 00..99 a rule accepts.
struct Squares {
  std::array<bool, 100> in{};
};

constexpr Squares List(std::initializer_list<int> squares) {
  Squares s;
  for (int q : squares) s.in[static_cast<std::size_t>(q)] = true;
  return s;
}

constexpr Squares Range(int first, int last) {
  Squares s;
  for (int q = first; q <= last; ++q) s.in[static_cast<std::size_t>(q)] = true;
  return s;
}

// One line of the table: a field with a set of squares, or whole locators, or the first
// letter of the field.
struct ItuZoneRule {
  int State;
  std::string_view Field;      // with Squares
  Squares InField;
  std::string_view Locators;   // whole locators, blank-separated
  char FirstLetter;
  std::int32_t Zone;
};

constexpr std::array<ItuZoneRule, 14> kRules = {{
    {8, "EN", List({40, 41, 42}), "", 0, 7},                            // IL
    {8, "EM", List({47, 48, 49}), "", 0, 7},
    {9, "EN", Range(0, 48), "", 0, 7},                                  // MI
    {12, "DM", Range(51, 99), "", 0, 7},                                // AZ
    {28, "DM", Range(51, 99), "", 0, 7},                                // UT
    {17, "", {}, "EM45", 0, 7},                                         // TN
    {20, "", {}, "EM56 EM57", 0, 8},                                    // MO
    {25, "EN", List({34, 35, 36, 42, 43, 44, 45, 46, 47}), "", 0, 7},   // WI
    {34, "", {}, "EM55 EM56", 0, 8},                                    // AR
    {36, "", {}, "EL58 EL59 EM50", 0, 7},                               // WV
    {42, "EM", List({40, 41, 42, 43, 44, 54}), "", 0, 7},               // MS
    {42, "", {}, "EL49", 0, 7},
    {46, "DN", List({25, 26, 27, 28, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48}), "", 0, 6},  // MT
    {65, "", {}, "", 'C', 2},                                           // AK
}};

bool InList(std::string_view locators, std::string_view locator) {
  // The step of five is four characters plus one blank, so a list must keep exactly one blank
  // between locators: "EM56 EM57" is read at 0 and 5.
  for (std::size_t start = 0; start < locators.size(); start += 5)
    if (locators.substr(start, 4) == locator) return true;
  return false;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool GetItuZoneByStateGrid(int stateIndex, std::string_view locator, std::int32_t& zone) {
  // 8 and 65 are the lowest and highest State in kRules, so a rule beyond them needs these bounds
  // widened.
  if (stateIndex < 8 || stateIndex > 65 || locator.size() < 4) return false;
  locator = locator.substr(0, 4);
  const std::string_view field = locator.substr(0, 2);
  // "EN47" gives 47 and "EN4X" gives -1; the square >= 0 test below keeps -1 from indexing the
  // set.
  const int square =
      IsDigit(locator[2]) && IsDigit(locator[3]) ? (locator[2] - '0') * 10 + (locator[3] - '0') : -1;
  for (const ItuZoneRule& rule : kRules) {
    // A state may have several rows: for 42, "EL49" fails the EM row and matches the next one.
    if (rule.State != stateIndex) continue;
    const bool match =
        rule.FirstLetter != 0   ? locator.front() == rule.FirstLetter
        : !rule.Locators.empty() ? InList(rule.Locators, locator)
                                 : field == rule.Field && square >= 0 &&
                                       rule.InField.in[static_cast<std::size_t>(square)];
    if (match) {
      zone = rule.Zone;
      return true;
    }
  }
  return false;
}

}  // namespace qz::geo

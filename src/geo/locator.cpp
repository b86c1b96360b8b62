/*
 * Checks the form of a locator, judges whether it fits a station's CQ zone and prefix, and fills
 * in zone and state data for some US locators. A judgement runs from GoodGrid through
 * PlausibleGrid to ByZone, which picks the zone's row and combines its boxes with its prefix rule.
 * Rules answer with a Decision, which becomes a GridVerdict at the end. Reject and Refuse both
 * mean no, but only after a Reject does GoodGrid try UsGridCorrection, which writes to the lookup
 * slot. The tables compare upper-case letters and read four characters, so the length has to be
 * checked first.
 */
#include "geo/locator.h"

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "core/numbers.h"
#include "core/reporter.h"
#include "geo/geo.h"
#include "geo/lookup.h"
#include "geo/position.h"

namespace qz::geo {

namespace {

using Code = unsigned char;
constexpr Code kAny = 0xFF;  // upper end of "or later" and "any"

// A set of locators: field letters and square digits each in an inclusive range of
// character codes.
struct Box {
  Code f1lo, f1hi, f2lo, f2hi;
  Code d1lo = '0', d1hi = '9', d2lo = '0', d2hi = '9';

  // Reads g[0] to g[3] without a length check; PlausibleGrid has turned away every other length
  // before a box is asked.
  constexpr bool Holds(std::string_view g) const {
    const auto in = [](char c, Code lo, Code hi) {
      // Compared as unsigned codes, so that kAny really is the top of the range even where char is
      // signed.
      const Code v = static_cast<Code>(c);
      return v >= lo && v <= hi;
    };
    return in(g[0], f1lo, f1hi) && in(g[1], f2lo, f2hi) && in(g[2], d1lo, d1hi) &&
           in(g[3], d2lo, d2hi);
  }
};

// The upper bounds are Code and not char so that kAny can be passed; the square digits keep their
// defaults and accept 00 to 99.
constexpr Box Fields(char f1lo, Code f1hi, char f2lo, Code f2hi) {
  return Box{static_cast<Code>(f1lo), f1hi, static_cast<Code>(f2lo), f2hi};
}
// One square, "JN33".
constexpr Box Sq(const char (&s)[5]) {
  return Box{static_cast<Code>(s[0]), static_cast<Code>(s[0]), static_cast<Code>(s[1]),
             static_cast<Code>(s[1]), static_cast<Code>(s[2]), static_cast<Code>(s[2]),
             static_cast<Code>(s[3]), static_cast<Code>(s[3])};
}
// One field ("IM"), optionally narrowed by the square digits.
constexpr Box L2(const char (&s)[3], char d1lo = '0', char d1hi = '9', char d2lo = '0',
                 char d2hi = '9') {
  // The two digits are limited independently, not as one number: L2("IM", '5', '6', '6', '9')
  // holds IM56 to IM59 and IM66 to IM69, but not IM60.
  return Box{static_cast<Code>(s[0]), static_cast<Code>(s[0]), static_cast<Code>(s[1]),
             static_cast<Code>(s[1]), static_cast<Code>(d1lo), static_cast<Code>(d1hi),
             static_cast<Code>(d2lo), static_cast<Code>(d2hi)};
}
// A field and its longitude digit ("JN3"), optionally narrowed by the latitude digit.
constexpr Box L3(const char (&s)[4], char d2lo = '0', char d2hi = '9') {
  // L3("JN3", '5', '7') holds JN35, JN36 and JN37.
  return Box{static_cast<Code>(s[0]), static_cast<Code>(s[0]), static_cast<Code>(s[1]),
             static_cast<Code>(s[1]), static_cast<Code>(s[2]), static_cast<Code>(s[2]),
             static_cast<Code>(d2lo), static_cast<Code>(d2hi)};
}
constexpr Code C(char c) { return static_cast<Code>(c); }

// A prefix rule of the zone 14 and zone 15 tables: the locators it accepts. Anything
// else is rejected, or refused when it lies outside the field refuseOutside.
struct PrefixRule {
  // Unused places stay empty. An empty first place makes the row match every prefix.
  std::array<std::string_view, 3> prefixes;
  bool beginsWith;  // the prefixes are the beginnings of prefixes ("ON...")
  std::array<Box, 6> accepts;
  // How many entries of accepts are in use; it must be kept in step with the list, since boxes
  // beyond it are not looked at.
  int count;
  // Empty when the row never refuses.
  std::string_view refuseOutside = {};
};

bool RuleMatches(const PrefixRule& rule, std::string_view prefix) {
  if (rule.prefixes[0].empty()) return true;  // the row for every other prefix
  for (std::string_view p : rule.prefixes) {
    // Every prefix starts with the empty string, so without this skip the unused places of a
    // beginsWith row would match everything.
    if (p.empty()) continue;
    if (rule.beginsWith ? prefix.starts_with(p) : prefix == p) return true;
  }
  return false;
}

// The boxes are tried before refuseOutside, so an accepted square may lie outside that field. In
// the GM row IP90 is accepted, IO83 is rejected because it is still in IO, and JO01 is refused.
GridVerdict ApplyRule(const PrefixRule& rule, std::string_view g) {
  for (int i = 0; i < rule.count; ++i)
    if (rule.accepts[static_cast<std::size_t>(i)].Holds(g)) return GridVerdict::Accept;
  if (!rule.refuseOutside.empty() && g.substr(0, 2) != rule.refuseOutside)
    return GridVerdict::Refuse;
  return GridVerdict::Reject;
}

// Zone 14, inside its base box; the first matching row decides, a prefix without a row
// is accepted.
constexpr std::array<PrefixRule, 25> kZone14 = {{
    {{"3A"}, false, {Sq("JN33")}, 1},
    {{"C3"}, false, {Sq("JN02")}, 1},
    {{"CT"}, false, {L2("IM", '5', '6', '6', '9'), L2("IN", '5', '6', '0', '2')}, 2},
    {{"CU"}, false, {L2("HM", '4', '9', '6', '9')}, 1},
    {{"DL"}, false, {L2("JN", '2', '7', '7', '9'), L2("JO", '2', '7', '0', '5')}, 2},
    {{"EA"},
     false,
     {L2("IM", '6', '9', '5', '9'), L2("IN", '5', '9', '0', '3'), L2("JN", '0', '1', '0', '2'),
      Sq("JM08"), Sq("JM09")},
     5},
    {{"EA6"},
     false,
     {Sq("JM08"), Sq("JM09"), Sq("JM19"), Sq("JM29"), Sq("JN10"), Sq("JN20")},
     6},
    {{"EI"}, false, {L2("IO", '4', '6', '1', '6')}, 1},
    {{"F"},
     false,
     {L2("IN", '7', '9'), L2("JN", '0', '4'), L2("JO", '0', '2', '0', '1')},
     3},
    {{"GD"}, false, {Sq("IO74")}, 1},
    {{"GI"}, false, {Sq("IO54"), Sq("IO64"), Sq("IO74"), Sq("IO65"), Sq("IO75")}, 5},
    {{"GM"}, false, {L2("IO", '0', '9', '4', '9'), Sq("IP90")}, 2, "IO"},
    {{"GJ", "GU"}, false, {Sq("IN89"), Sq("IN88")}, 2},
    {{"GW"}, false, {L2("IO", '7', '8', '1', '3')}, 1},
    {{"G"}, true, {L2("IN"), L2("IO"), L2("JO"), Sq("IP90")}, 4},
    {{"HB0"}, false, {Sq("JN47")}, 1},
    {{"HB"}, false, {L3("JN3", '5', '7'), L3("JN4", '5', '7'), L3("JN5", '5', '7')}, 3},
    {{"LA"}, false, {L2("JO"), L2("JP"), L2("JQ"), L2("KP"), L2("KQ")}, 5},
    {{"LX"}, false, {Sq("JO20"), Sq("JO30"), Sq("JN29"), Sq("JN39")}, 4},
    {{"ON"}, true, {Sq("JN29"), Sq("JN39"), L2("JO", '0', '4', '0', '2')}, 3},
    {{"OY"}, false, {Sq("IP61"), Sq("IP62")}, 2},
    {{"OZ"}, false, {L2("JO", '4', '7', '4', '9')}, 1},
    {{"PA"}, false, {L2("JO")}, 1},
    {{"SM"}, false, {L2("JO", '5', '9'), L2("JP", '5', '9'), L2("KP", '0', '2')}, 3},
    {{"ZB"}, false, {Sq("IM76")}, 1},
}};

// Zone 15 has no base box; the rows are tried in order and the last one takes every
// other prefix.
constexpr std::array<PrefixRule, 20> kZone15 = {{
    {{"9H"}, false, {Sq("JM75"), Sq("JM76")}, 2},
    {{"E7"}, false, {L2("JN", '7', '9', '2', '5')}, 1},
    {{"ES", "LY", "YL"}, false, {L2("KO")}, 1},
    {{"I", "IS", "IT9"}, false, {L2("JM"), L2("JN")}, 2},
    {{"1A"}, false, {Sq("JN61")}, 1},
    {{"9A"}, false, {L2("JN", '6', '9')}, 1},
    {{"HA"}, false, {L2("JN", '8', '9', '5', '8'), L2("KN", '0', '1', '6', '8')}, 2},
    {{"OE"}, false, {L2("JN", '4', '9')}, 1},
    {{"OH"}, false, {L2("KP", '0', '5'), Sq("KQ30"), Sq("KO09"), Sq("KO19")}, 4},
    {{"OK"}, false, {L2("JN", '6', '9', '8', '9'), L2("JO", '6', '9', '0', '2')}, 2},
    {{"OM"}, false, {L2("JN", '8', '9', '7', '9'), L2("KN", '0', '2', '7', '9')}, 2},
    {{"S5"}, false, {L2("JN", '4', '8')}, 1},
    {{"TK"}, false, {L3("JN4", '1', '3')}, 1},
    {{"YU", "YU8"}, false, {L3("JN9", '2', '7'), L3("KN0", '2', '7'), L3("KN1", '2', '7')}, 3},
    {{"Z3"}, false, {L3("KN0", '0', '3'), L3("KN1", '0', '3')}, 2},
    {{"ZA"}, false, {L3("JN9"), Sq("KM09"), L3("KN0")}, 3},
    {{"SP", "UA2"}, false, {Fields('J', C('K'), 'N', C('O'))}, 1},
    {{"OH0"}, false, {Fields('J', C('K'), 'O', kAny)}, 1},
    {{"HV"}, false, {Sq("JN61")}, 1},
    {{""}, true, {Fields('J', C('K'), 'M', kAny)}, 1},
}};

// The decision of a zone's prefix rule; NoRule leaves it to the base box (before it) or
// accepts (after it).
enum class Decision { Accept, Reject, Refuse, NoRule };

// For rules that only know yes and no; a rule that has to refuse or pass the question on returns
// its Decision directly.
Decision From(bool accepted) { return accepted ? Decision::Accept : Decision::Reject; }

Decision FromVerdict(GridVerdict v) {
  switch (v) {
    case GridVerdict::Accept: return Decision::Accept;
    case GridVerdict::Refuse: return Decision::Refuse;
    case GridVerdict::Reject: break;
  }
  return Decision::Reject;
}

bool In(char c, char lo, char hi) { return c >= lo && c <= hi; }
// Open-ended test on unsigned codes, the counterpart of a Box whose upper end is kAny.
bool AtLeast(char c, char lo) { return static_cast<Code>(c) >= static_cast<Code>(lo); }

// What a zone rule may look at. The views point into the caller's strings, so a Ctx must not
// outlive the call it was built for.
struct Ctx {
  std::string_view g;  // the locator, 4 characters
  std::string_view prefix;
  // 1 to 40, or 41 for every higher number.
  int zone;
  std::string_view call;
  char F1() const { return g[0]; }
  char F2() const { return g[1]; }
  char D1() const { return g[2]; }
  char D2() const { return g[3]; }
  std::string_view L2() const { return g.substr(0, 2); }
  std::string_view L3() const { return g.substr(0, 3); }
};

Decision Zones1To7(const Ctx& c) {
  // K is settled before the wider test below. BL11 or FK68 is therefore rejected here, which lets
  // GoodGrid go on to UsGridCorrection.
  if (c.prefix == "K")
    return From((In(c.F1(), 'C', 'E') && In(c.F2(), 'L', 'N')) ||
                (c.F1() == 'F' && In(c.F2(), 'M', 'N')));
  if (c.prefix == "FO/C") return c.g == "DK50" ? Decision::Accept : Decision::Refuse;
  // This row of kZones has no box, so the limit for the remaining prefixes is set here: first
  // letter A to G, second letter J or later.
  if (!In(c.F1(), 'A', 'G') || !AtLeast(c.F2(), 'J')) return Decision::Reject;
  if (c.zone == 7 &&
      (c.prefix == "YN" || c.prefix == "V3" || c.prefix == "YS" || c.prefix == "HR"))
    return From(c.L2() == "EK");
  // Zone 7 is left out, so there VP9 falls through to NoRule and is accepted anywhere within the
  // limit above.
  if (c.zone <= 6 && c.prefix == "VP9") return From(c.g == "FM72");
  return Decision::NoRule;
}

Decision Zones9To13(const Ctx& c) {
  if (c.zone == 12 && c.prefix == "CE") return From(c.F1() == 'F' && In(c.F2(), 'A', 'H'));
  // Zone 13 narrows the shared box of zones 9 to 13 for every prefix, and CX further still: GF15
  // passes, GF12 fails on its last digit.
  if (c.zone == 13) {
    if (!In(c.F1(), 'F', 'G') || !In(c.F2(), 'A', 'G')) return Decision::Reject;
    if (c.prefix == "CX")
      return From(c.L2() == "GF" && In(c.D1(), '0', '3') && In(c.D2(), '4', '9'));
  }
  return Decision::NoRule;
}

Decision Zone14(const Ctx& c) {
  // The order of the rows matters. GD, GI, GM, GJ, GU and GW stand before the "G" row, which takes
  // every prefix beginning with G. With GD, IO91 is rejected by its own row; the "G" row would
  // accept it.
  for (const PrefixRule& rule : kZone14)
    if (RuleMatches(rule, c.prefix)) return FromVerdict(ApplyRule(rule, c.g));
  return Decision::NoRule;
}

Decision Zone15(const Ctx& c) {
  // The last row has an empty prefix and so takes whatever is left; a row added after it would
  // never be asked.
  for (const PrefixRule& rule : kZone15)
    if (RuleMatches(rule, c.prefix)) return FromVerdict(ApplyRule(rule, c.g));
  return Decision::NoRule;
}

// The box has already required K to M and N or later, so prefixes without a line here are accepted
// anywhere in it.
Decision Zone16(const Ctx& c) {
  if (c.prefix == "ER") return From(c.L2() == "KN" && In(c.D1(), '3', '5'));
  if (c.prefix == "UR") return From(c.F1() == 'K' && In(c.F2(), 'N', 'O'));
  if (c.prefix == "EU") return From(c.L2() == "KO" && In(c.D1(), '1', '6'));
  return Decision::NoRule;
}

// The zone has no box, so this rule never answers NoRule: that would accept every locator.
Decision Zone20(const Ctx& c) {
  if (c.prefix == "LZ" || c.prefix == "YO") return From(c.L2() == "KN" && In(c.D1(), '0', '4'));
  if (c.F1() == 'K') return From(In(c.F2(), 'L', 'N'));
  if (c.F1() == 'L') return From(In(c.F2(), 'M', 'N'));
  if (c.g == "JM99") return Decision::Accept;
  // Reached only by locators outside K and L, other than JM99; a 1B call in KM has been accepted
  // above.
  return c.call.starts_with("1B") ? Decision::Refuse : Decision::Reject;
}

// Only JA is limited. The zone has no box, so NoRule accepts any locator for other prefixes.
Decision Zone25(const Ctx& c) {
  if (c.prefix != "JA") return Decision::NoRule;
  for (std::string_view f : {"PL", "PM", "PN", "QM", "QN"})
    if (c.L2() == f) return Decision::Accept;
  return Decision::Reject;
}

// Islands that lie outside the zone's box; anything else goes on to the box.
Decision Zone27(const Ctx& c) {
  struct Island {
    std::string_view prefix, square;
  };
  static constexpr std::array<Island, 5> kIslands = {{
      {"KH2", "QK23"}, {"V6", "QJ96"}, {"JD/M", "OL64"}, {"KH0", "QK23"}, {"JD/O", "OL17"}}};
  for (const Island& i : kIslands)
    if (c.prefix == i.prefix && c.g == i.square) return Decision::Accept;
  return Decision::NoRule;
}

// Only VK is limited, to O to Q and A to I; with no box, NoRule accepts everything else.
Decision Zones29To30(const Ctx& c) {
  if (c.prefix == "VK") return From(In(c.F1(), 'O', 'Q') && In(c.F2(), 'A', 'I'));
  return Decision::NoRule;
}

Decision Zone31(const Ctx& c) {
  // FO/M has its own limits for first letters B and C only: BI passes, BH is refused, CH and CI
  // pass, and other first letters are accepted.
  if (c.prefix == "FO/M") {
    if (c.F1() == 'B') return c.F2() == 'I' ? Decision::Accept : Decision::Refuse;
    if (c.F1() == 'C') return In(c.F2(), 'H', 'I') ? Decision::Accept : Decision::Refuse;
    return Decision::Accept;
  }
  // Covers every other prefix, K included: BL11 is accepted in this zone, so no correction is
  // tried for it.
  return From((c.F1() == 'A' || c.F1() == 'B' || c.F1() == 'R') && In(c.F2(), 'H', 'L'));
}

Decision Zone32(const Ctx& c) {
  if (c.prefix == "A3") return From(c.F1() == 'A');
  if (c.prefix == "ZL") return From(c.L2() == "RE" || c.L2() == "RF");
  // The box has already limited the second letter to A to I, so FO is free only in its first
  // letter.
  if (c.prefix == "FO") return Decision::Accept;
  return From(In(c.F1(), 'A', 'D') || c.F1() == 'R');
}

// Atlantic islands of European countries, decided before the box.
Decision Zone33(const Ctx& c) {
  // An answer given here is final because the row is marked ruleBeforeBox: EA8 in IM12 is rejected
  // although the box would hold it.
  if (c.prefix == "CT3") return From(c.g == "IM12" || c.g == "IM13" || c.g == "IM20");
  if (c.prefix == "EA8") return From(c.L2() == "IL");
  if (c.prefix == "EA9") return From(c.g == "IM75" || c.g == "IM85");
  return Decision::NoRule;
}

Decision Zone40(const Ctx& c) {
  // A test that can only reject; an OX locator with second letter P or later goes on and ends as
  // NoRule, which accepts it.
  if (c.prefix == "OX" && !AtLeast(c.F2(), 'P')) return Decision::Reject;
  if (c.prefix.starts_with("JW")) return From(In(c.F1(), 'J', 'K') && AtLeast(c.F2(), 'Q'));
  if (c.prefix == "JX") return From(c.L3() == "IQ5" || c.L3() == "IQ6");
  return Decision::NoRule;
}

using Rule = Decision (*)(const Ctx&);

// One row per zone or zone range, 1 to 40 in order. A locator must lie in one of the base
// boxes (when the row has any); inside, the prefix rule decides. A rule marked "before"
// is asked first and leaves only its NoRule cases to the box.
struct ZoneRow {
  int first, last;
  // How many entries of box are in use. 0 means the row sets no limit of its own, not that nothing
  // is inside.
  int boxes;
  std::array<Box, 2> box;
  Rule rule;
  bool ruleBeforeBox;
};

// The ranges cover 1 to 40 without gaps or overlaps, and ByZone stops at the first row that holds
// the zone. A lower bound of '\0' with kAny above leaves that letter open.
constexpr std::array<ZoneRow, 29> kZones = {{
    {1, 7, 0, {}, Zones1To7, false},
    {8, 8, 1, {Fields('E', C('G'), 'K', C('L'))}, nullptr, false},
    {9, 13, 1, {Fields('C', C('H'), 'A', C('K'))}, Zones9To13, false},
    {14, 14, 1, {Fields('H', C('K'), 'M', kAny)}, Zone14, false},
    {15, 15, 0, {}, Zone15, false},
    {16, 16, 1, {Fields('K', C('M'), 'N', kAny)}, Zone16, false},
    {17, 17, 1, {Fields('L', C('N'), 'M', kAny)}, nullptr, false},
    {18, 18, 1, {Fields('M', C('P'), 'N', kAny)}, nullptr, false},
    {19, 19, 2, {Fields('O', kAny, 'N', kAny), Fields('A', C('A'), 'N', kAny)}, nullptr, false},
    {20, 20, 0, {}, Zone20, false},
    {21, 21, 1, {Fields('K', C('M'), '\0', kAny)}, nullptr, false},
    {22, 22, 1, {Fields('M', C('N'), '\0', kAny)}, nullptr, false},
    {23, 23, 1, {Fields('M', C('P'), 'L', C('O'))}, nullptr, false},
    {24, 24, 1, {Fields('N', C('P'), 'K', C('P'))}, nullptr, false},
    {25, 25, 0, {}, Zone25, false},
    {26, 26, 1, {Fields('N', C('O'), 'J', C('L'))}, nullptr, false},
    {27, 27, 1, {Fields('O', C('R'), 'J', C('L'))}, Zone27, true},
    {28, 28, 1, {Fields('N', C('R'), 'H', C('J'))}, nullptr, false},
    {29, 30, 0, {}, Zones29To30, false},
    {31, 31, 0, {}, Zone31, false},
    {32, 32, 1, {Fields('\0', kAny, 'A', C('I'))}, Zone32, false},
    {33, 33, 1, {Fields('H', C('J'), 'L', C('M'))}, Zone33, true},
    {34, 34, 1, {Fields('J', C('K'), 'J', C('M'))}, nullptr, false},
    {35, 35, 1, {Fields('H', C('J'), 'J', C('L'))}, nullptr, false},
    {36, 36, 1, {Fields('H', C('K'), 'A', C('K'))}, nullptr, false},
    {37, 37, 1, {Fields('K', C('L'), 'G', C('K'))}, nullptr, false},
    {38, 38, 1, {Fields('H', C('K'), 'A', C('H'))}, nullptr, false},
    {39, 39, 1, {Fields('K', C('M'), 'A', C('J'))}, nullptr, false},
    {40, 40, 0, {}, Zone40, false},
}};

// NoRule counts as acceptance, so it may be passed in only when no box is left to ask.
GridVerdict Verdict(Decision d) {
  switch (d) {
    case Decision::Reject: return GridVerdict::Reject;
    case Decision::Refuse: return GridVerdict::Refuse;
    case Decision::Accept:
    case Decision::NoRule: break;
  }
  return GridVerdict::Accept;
}

GridVerdict ByZone(const Ctx& c) {
  for (const ZoneRow& row : kZones) {
    if (c.zone < row.first || c.zone > row.last) continue;
    if (row.rule && row.ruleBeforeBox) {
      const Decision d = row.rule(c);
      // Only NoRule goes on to the box; accept, reject and refuse all end the search here.
      if (d != Decision::NoRule) return Verdict(d);
    }
    // Starts out true for a row without boxes; otherwise one matching box is enough, as for zone
    // 19 with its two.
    bool inside = row.boxes == 0;
    for (int i = 0; i < row.boxes && !inside; ++i)
      inside = row.box[static_cast<std::size_t>(i)].Holds(c.g);
    if (!inside) return GridVerdict::Reject;
    if (row.rule && !row.ruleBeforeBox) return Verdict(row.rule(c));
    return GridVerdict::Accept;
  }
  return GridVerdict::Accept;  // beyond zone 40 every locator goes
}

}  // namespace

// Works on the caller's string. Lower-case letters are raised even when the answer is false, but
// the cut to four characters happens only on success: "jo22ab" becomes "JO22".
bool IsValidGrid(std::string& grid) {
  if (grid.size() < 4) return false;
  for (char& c : grid)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  for (std::size_t i = 0; i < grid.size() && i < 6; ++i) {
    const char c = grid[i];
    const bool digit = c >= '0' && c <= '9';
    // Two letters A to R, two digits, then up to two characters that are not digits. "JO221" fails
    // on its fifth character, and from the seventh on nothing is checked.
    const bool ok = i < 2 ? c >= 'A' && c <= 'R' : i < 4 ? digit : !digit;
    if (!ok) return false;
  }
  grid.resize(4);
  return true;
}

// May change prefix: an empty one, or one beginning with Q that is accepted, comes back as "QQ".
GridVerdict PlausibleGrid(std::string_view grid, std::string& prefix, std::string_view zone,
                          std::string_view call) {
  if (grid.size() != 4) return GridVerdict::Reject;
  if (prefix.empty()) prefix = "QQ";
  if (prefix.front() == 'Q') {
    // Without a usable prefix only a call ending in /MM is accepted, with any four-character
    // locator. This stands before the JJ00 and zone tests, which therefore do not apply to it.
    if (!call.ends_with("/MM")) return GridVerdict::Refuse;
    prefix = "QQ";
    return GridVerdict::Accept;
  }
  if (grid == "JJ00") return GridVerdict::Reject;
  const double number = core::BankersRound(core::Val(zone));
  if (number == 0) return GridVerdict::Reject;
  // CE9 with a second letter before E is accepted whatever the zone row would say; from E on it is
  // judged like any other prefix.
  if (prefix == "CE9" && static_cast<Code>(grid[1]) < C('E')) return GridVerdict::Accept;
  // A negative zone is no zone either.
  if (number < 1) return GridVerdict::Reject;
  // Limited before the cast, since converting a double too large for int is undefined. 41 matches
  // no row, so ByZone accepts it.
  const int zoneNumber = number > 40 ? 41 : static_cast<int>(number);
  return ByZone(Ctx{grid, prefix, zoneNumber, call});
}

// Derives zones, and in some branches state and position, from the locator alone. The first
// matching branch decides; when none matches, the slot is left untouched and the answer is false.
bool UsGridCorrection(std::string_view g, LookupSlotData& slot) {
  if (g.size() != 4) return false;
  const char f1 = g[0], f2 = g[1];
  auto set = [&](const char* cq, const char* itu) {
    slot.DxCq = cq;
    slot.DxItu = itu;
  };
  if (f1 == 'B' && In(f2, 'K', 'L')) {
    set("31", "61");
    slot.DxState = "HI";
    slot.DxLatLong = "19.5/155";
    return true;
  }
  if (f1 == 'B' && AtLeast(f2, 'P')) {
    set(" 1", " 1");
    slot.DxState = "AK";
    slot.DxLatLong = GridToLatLongText(g);
    return true;
  }
  // The locator does not settle the state here, so DxState keeps its value while the position text
  // is emptied. Zones are set as for DN40: CQ 3, ITU 6.
  if ((f1 == 'C' || f1 == 'D') && In(f2, 'L', 'N')) {
    set(" 3", " 6");
    slot.DxLatLong.clear();
    return true;
  }
  if (f1 == 'E' && In(f2, 'L', 'M')) {
    set(" 5", " 8");
    slot.DxLatLong.clear();
    return true;
  }
  // Matches exactly FK67, FK68, FK77 and FK78; other FK squares fall through to false.
  if (f1 == 'F' && f2 == 'K' && In(g[2], '6', '7') && In(g[3], '7', '8')) {
    set("8", "11");
    slot.DxState = "PR";
    slot.DxStateIndex = 63;  // the StateTable row of Puerto Rico
    slot.DxLatLong = "18.5/67";
    return true;
  }
  return false;
}

bool Geo::GoodGrid(std::string_view grid, std::string& prefix, std::string_view zone,
                   std::string_view call) {
  // Starts as false so that an exception before the verdict is known cannot leave a positive
  // answer.
  bool result = false;
  core::TrapVoid(
      errors_, "GoodGrid ",
      [&] {
        const GridVerdict verdict = PlausibleGrid(grid, prefix, zone, call);
        result = verdict == GridVerdict::Accept;
        // Accept and Refuse are final; only a Reject may still be turned into true by the
        // correction.
        if (verdict != GridVerdict::Reject) return;
        // The prefix is tested after PlausibleGrid may have rewritten it. With side 1, prefix K,
        // zone 4 and BL11, the zone rule rejects, then the correction sets CQ 31, ITU 61 and HI,
        // and the result is true.
        if ((GridCheckSide == 1 || GridCheckSide == 2) && prefix.starts_with("K"))
          result = UsGridCorrection(grid, lookup.Slot());
      },
      [&](const std::exception& e) {
        return "slot " + std::to_string(lookup.LookupSlot) + " grid of " + core::InputSize(grid) + " " +
               core::Describe(e);
      });
  return result;
}

}  // namespace qz::geo

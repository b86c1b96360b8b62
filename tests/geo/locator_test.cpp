/*
 * Tests the checks a locator passes, from its syntax to its fit with a country. IsValidGrid judges
 * the form and normalises the string in place, PlausibleGrid weighs a locator against prefix, zone
 * and call, and Geo::GoodGrid adds a correction for US stations on top of that verdict. The
 * correction rewrites the DX fields of the current lookup slot, so the GoodGrid tests inspect the
 * slot as well as the result and start from known slot values.
 */
#include "geo/locator.h"

#include <gtest/gtest.h>

#include <string>

#include "geo/geo.h"
#include "support/test_node.h"

namespace qz::geo {
namespace {

// ---- IsValidGrid

struct SyntaxCase {
  // The input is copied before the call because the check changes its argument.
  std::string_view in;
  bool valid;
  // What the string holds afterwards, also when it was rejected.
  std::string_view after;
};

// Text shorter than four characters is left as it is, so "jo2" stays in lower case, while "js22"
// is rejected but still comes back as JS22. Only a valid locator is cut to four. The letters end
// at R: RR99 passes and SA00 does not. A fifth character may stand alone, but JO22A5 fails because
// the sixth has to be a letter.
constexpr SyntaxCase kSyntax[] = {
    {"jo22", true, "JO22"},     {"JO22AB", true, "JO22"},   {"JO22A", true, "JO22"},
    {"JO22A5", false, "JO22A5"}, {"js22", false, "JS22"},   {"J022", false, "J022"},
    {"JO2", false, "JO2"},      {"jo2", false, "jo2"},      {"RR99", true, "RR99"},
    {"AA00", true, "AA00"},     {"SA00", false, "SA00"},    {"JO22ab7", true, "JO22"},
    {"JO22AB7X", true, "JO22"}, {"JO 22", false, "JO 22"},  {"", false, ""},
};

TEST(IsValidGrid, SyntaxAndNormalForm) {
  for (const SyntaxCase& c : kSyntax) {
    std::string grid(c.in);
    EXPECT_EQ(IsValidGrid(grid), c.valid) << c.in;
    EXPECT_EQ(grid, c.after) << c.in;
  }
}

// ---- the plausibility table

constexpr GridVerdict A = GridVerdict::Accept;
constexpr GridVerdict R = GridVerdict::Reject;
// Kept apart from Reject because GoodGrid tries its US correction on rejected locators of K
// stations.
constexpr GridVerdict F = GridVerdict::Refuse;

// Here the zone is text, as the lookup slot holds it, so it can be empty, padded or not a number.
struct PlausibleCase {
  std::string_view prefix;
  std::string_view zone;
  std::string_view grid;
  GridVerdict verdict;
  // Rows leave this out unless the call itself changes the verdict, as "/MM" does for prefix QQ.
  std::string_view call = "X1ABC";
};

// Most zones are tested with a locator inside the limits and one just outside. Prefix and zone
// work together: EJ62 is rejected for YN in zone 7 but accepted in zone 6, and JN46 fails for HB0
// but passes for HB. Text that is no usable zone (empty, "XX", "-3") rejects, a padded " 14" is
// read as 14, and zone 99 accepts JO62. JJ00, the mark for an unknown locator, is rejected even
// where the country would fit.
constexpr PlausibleCase kPlausible[] = {
    // general steps
    {"DL", "14", "JO6", R},
    {"DL", "14", "JJ00", R},
    {"DL", "", "JO62", R},
    {"DL", "XX", "JO62", R},
    {"DL", "-3", "JO62", R},
    {"DL", "41", "AA00", A},
    {"DL", "99", "JO62", A},
    {"CE9", "12", "AD00", A},
    {"CE9", "12", "AE00", R},
    {"QQ", "14", "JO62", F},
    {"QQ", "14", "JO62", A, "G0ABC/MM"},
    // zones 1 to 7
    {"K", "5", "FN42", A},
    {"K", "5", "FL42", R},
    {"K", "4", "EM10", A},
    {"K", "3", "CM87", A},
    {"K", "3", "BM87", R},
    {"K", "5", "FO42", R},
    {"FO/C", "2", "DK50", A},
    {"FO/C", "2", "DK51", F},
    {"VE", "4", "EN82", A},
    {"VE", "4", "HN82", R},
    {"VE", "4", "EI82", R},
    {"YN", "7", "EK62", A},
    {"YN", "7", "EJ62", R},
    {"YN", "6", "EJ62", A},
    {"VP9", "5", "FM72", A},
    {"VP9", "5", "FM73", R},
    {"VP9", "7", "FM73", A},
    // 8 to 13
    {"HI", "8", "FK48", A},
    {"HI", "8", "FM48", R},
    {"PY", "11", "GG66", A},
    {"PY", "11", "IG66", R},
    {"CE", "12", "FF46", A},
    {"CE", "12", "GF46", R},
    {"LU", "13", "FF56", A},
    {"LU", "13", "FH56", R},
    {"CX", "13", "GF15", A},
    {"CX", "13", "GF43", R},
    // zone 14
    {"DL", "14", "JO62", A},
    {"DL", "14", "JO66", R},
    {"DL", " 14", "JN58", A},
    {"DL", "14", "IO62", R},
    {"DL", "14", "JL62", R},
    {"GI", "14", "IO65", A},
    {"GI", "14", "IO63", R},
    {"GM", "14", "IO85", A},
    {"GM", "14", "IP90", A},
    {"GM", "14", "IO83", R},
    {"GM", "14", "JO02", F},
    {"G", "14", "IO91", A},
    {"M", "14", "IO91", A},
    {"GX", "14", "JO01", A},
    {"GX", "14", "IN69", A},
    {"GX", "14", "JN01", R},
    {"HB0", "14", "JN47", A},
    {"HB0", "14", "JN46", R},
    {"HB", "14", "JN46", A},
    {"HB", "14", "JN44", R},
    {"ON", "14", "JO10", A},
    {"ONX", "14", "JO10", A},
    {"ON", "14", "JO13", R},
    {"EA6", "14", "JM19", A},
    {"EA", "14", "JM19", R},
    {"EA", "14", "IN80", A},
    {"SV", "14", "KM18", A},  // no rule for the prefix: inside the box is enough
    {"SV", "14", "LM18", R},
    // zone 15
    {"9H", "15", "JM75", A},
    {"9H", "15", "JM74", R},
    {"I", "15", "JN61", A},
    {"IT9", "15", "JM77", A},
    {"I", "15", "KN61", R},
    {"OH", "15", "KO19", A},
    {"OH", "15", "KP34", A},
    {"OH", "15", "KP64", R},
    {"OH0", "15", "JP90", A},
    {"SP", "15", "KO02", A},
    {"SP", "15", "KM02", R},
    {"YU", "15", "KN04", A},
    {"YU", "15", "KN08", R},
    {"S5", "15", "JN75", A},
    {"OE", "15", "KN75", R},
    {"UA", "15", "KO85", A},
    {"UA", "15", "IO85", R},
    // 16 to 20
    {"UR", "16", "KO50", A},
    {"UR", "16", "LO50", R},
    {"ER", "16", "KN47", A},
    {"ER", "16", "KN27", R},
    {"EU", "16", "KO33", A},
    {"UA", "16", "LO50", A},
    {"UA", "16", "JO50", R},
    {"UA9", "17", "MO05", A},
    {"UA9", "18", "NO05", A},
    {"UA0", "19", "AP05", A},
    {"UA0", "19", "RP05", A},
    {"UA0", "19", "BP05", R},
    {"LZ", "20", "KN22", A},
    {"LZ", "20", "KN52", R},
    {"TA", "20", "KM30", A},
    {"TA", "20", "KO30", R},
    {"TA", "20", "KN40", A},
    {"4X", "20", "LL90", R},
    {"4X", "20", "LN90", A},
    {"5B", "20", "JM99", A},
    {"5B", "20", "IM99", R},
    {"5B", "20", "IM99", F, "1B1AB"},
    // 21 to 28
    {"A4", "21", "LL93", A},
    {"A4", "21", "JL93", R},
    {"VU", "22", "MK82", A},
    {"BY", "23", "OM89", A},
    {"BY", "24", "OM89", A},
    {"BY", "24", "MM89", R},
    {"JA", "25", "PM95", A},
    {"JA", "25", "QL95", R},
    {"HL", "25", "PM37", A},
    {"HS", "26", "NK83", A},
    {"KH2", "27", "QK23", A},
    {"KH2", "27", "QK24", A},  // not the island square, but inside the box
    {"KH2", "27", "QM24", R},
    {"JD/O", "27", "OL17", A},
    {"DU", "27", "PK04", A},
    {"YB", "28", "OI33", A},
    // 29 to 33
    {"VK", "29", "OF78", A},
    {"VK", "30", "QF56", A},
    {"VK", "30", "RF56", R},
    {"ZS", "30", "QF56", A},
    {"FO/M", "31", "BI10", A},
    {"FO/M", "31", "BH10", F},
    {"FO/M", "31", "CG10", F},
    {"FO/M", "31", "AH10", A},
    {"KH6", "31", "BL11", A},
    {"KH6", "31", "BM11", R},
    {"A3", "32", "AG28", A},
    {"A3", "32", "BG28", R},
    {"ZL", "32", "RE78", A},
    {"ZL", "32", "RG78", R},
    {"FO", "32", "GH78", A},
    {"FO", "32", "GK78", R},
    {"KH8", "32", "AH45", A},
    {"KH8", "32", "EH45", R},
    {"CT3", "33", "IM12", A},
    {"CT3", "33", "IM14", R},
    {"EA8", "33", "IL18", A},
    {"EA8", "33", "IM18", R},
    {"EA9", "33", "IM85", A},
    {"CN", "33", "IM63", A},
    {"CN", "33", "IK63", R},
    // 34 to 40
    {"SU", "34", "KL60", A},
    {"D2", "36", "JI64", A},
    {"5Z", "37", "KI88", A},
    {"ZS", "38", "KF15", A},
    {"ZS", "38", "KI15", R},
    {"5R", "39", "LH44", A},
    {"OX", "40", "GP60", A},
    {"OX", "40", "GO60", R},
    {"JW", "40", "JQ78", A},
    {"JW/B", "40", "JP78", R},
    {"JX", "40", "IQ50", A},
    {"JX", "40", "IQ40", R},
    {"R1FJ", "40", "LR70", A},
};

TEST(PlausibleGrid, ZoneTable) {
  for (const PlausibleCase& c : kPlausible) {
    // PlausibleGrid takes the prefix by reference and may write to it, so each row gets its own
    // string.
    std::string prefix(c.prefix);
    EXPECT_EQ(PlausibleGrid(c.grid, prefix, c.zone, c.call), c.verdict)
        << c.prefix << " zone '" << c.zone << "' " << c.grid << " " << c.call;
  }
}

TEST(PlausibleGrid, AnEmptyPrefixBecomesQQ) {
  std::string prefix;
  // Same verdict as the table row that passes QQ itself in zone 14.
  EXPECT_EQ(PlausibleGrid("JO62", prefix, "14", "DL1ABC"), GridVerdict::Refuse);
  EXPECT_EQ(prefix, "QQ");
  // The first call left QQ in the string; without clearing it the second would not test an empty
  // prefix.
  prefix.clear();
  EXPECT_EQ(PlausibleGrid("AA00", prefix, "99", "DL1ABC/MM"), GridVerdict::Accept);
  EXPECT_EQ(prefix, "QQ");
}

// ---- GoodGrid and the US correction

struct GoodGridTest : ::testing::Test {
  qz::test::TestNode t;
  Geo& geo = t.node.geo;
  // Fetched anew on each use, so it follows the slot number set in SetUp.
  LookupSlotData& slot() { return geo.lookup.Slot(); }
  // Also called by hand between table rows, so it has to restore every field the US correction can
  // change: zones, state, state index and coordinates.
  void SetUp() override {
    geo.lookup.LookupSlot = 3;
    slot().DxCq = "5";
    slot().DxItu = "8";
    slot().DxState = "MA";
    slot().DxStateIndex = 20;
    slot().DxLatLong = "42/71";
  }
};

TEST_F(GoodGridTest, MovesAUsStationToHawaiiOnlyForTheSkimmerChecks) {
  std::string prefix = "K";
  // With side 0 the correction is off, so the implausible locator just fails and the slot stays as
  // it was.
  geo.GridCheckSide = 0;
  EXPECT_FALSE(geo.GoodGrid("BL11", prefix, "5", "K1ABC"));
  EXPECT_EQ(slot().DxCq, "5");
  EXPECT_EQ(slot().DxLatLong, "42/71");

  // Same call with only the side changed: BL11 now moves the station to zone 31, and the result
  // turns true because the locator fits after the move.
  geo.GridCheckSide = 1;
  EXPECT_TRUE(geo.GoodGrid("BL11", prefix, "5", "K1ABC"));
  EXPECT_EQ(slot().DxCq, "31");
  EXPECT_EQ(slot().DxItu, "61");
  EXPECT_EQ(slot().DxState, "HI");
  EXPECT_EQ(slot().DxLatLong, "19.5/155");
}

// One locator for a K station and the slot expected afterwards. Rows that are not moved repeat the
// values from SetUp.
struct UsCase {
  std::string_view grid;
  // Also the expected result of GoodGrid, as a rejected locator becomes good only through a
  // correction.
  bool moved;
  // Compared as exact text, so padding counts: CN87 gives " 3" with a blank, FK68 gives "8"
  // without one.
  std::string_view cq, itu, state;
  int stateIndex;
  std::string_view latLong;
};

// Hawaii, Alaska and Puerto Rico get their own state and coordinates, and only Puerto Rico a new
// state index. The mainland rows CN87, DM79 and EL29 change the zones, keep the state MA and empty
// the coordinates, since the old 42/71 no longer fits. FK68 is moved but its neighbour FK69 is
// not.
constexpr UsCase kUsCorrections[] = {
    {"BL11", true, "31", "61", "HI", 20, "19.5/155"},
    {"BP51", true, " 1", " 1", "AK", 20, "61.5/149"},
    {"CN87", true, " 3", " 6", "MA", 20, ""},
    {"DM79", true, " 3", " 6", "MA", 20, ""},
    {"EL29", true, " 5", " 8", "MA", 20, ""},
    {"FK68", true, "8", "11", "PR", 63, "18.5/67"},
    {"FK69", false, "5", "8", "MA", 20, "42/71"},
    {"EN61", false, "5", "8", "MA", 20, "42/71"},
};

TEST_F(GoodGridTest, UsCorrectionTable) {
  geo.GridCheckSide = 2;
  for (const UsCase& c : kUsCorrections) {
    // Undoes the changes of the row before; otherwise FK69 would still show the values that FK68
    // left behind.
    SetUp();
    std::string prefix = "K";
    // Zone 22's box (M..N) holds none of them, so each is rejected first.
    EXPECT_EQ(geo.GoodGrid(c.grid, prefix, "22", "K1ABC"), c.moved) << c.grid;
    EXPECT_EQ(slot().DxCq, c.cq) << c.grid;
    EXPECT_EQ(slot().DxItu, c.itu) << c.grid;
    EXPECT_EQ(slot().DxState, c.state) << c.grid;
    EXPECT_EQ(slot().DxStateIndex, c.stateIndex) << c.grid;
    EXPECT_EQ(slot().DxLatLong, c.latLong) << c.grid;
  }
}

TEST_F(GoodGridTest, NoCorrectionAfterARefusalOrForOtherCountries) {
  // The correction has to be switched on here, or the slot would stay untouched for the wrong
  // reason.
  geo.GridCheckSide = 1;
  std::string prefix = "VE";
  EXPECT_FALSE(geo.GoodGrid("IO91", prefix, "5", "VE3ABC"));
  EXPECT_EQ(slot().DxCq, "5");
  prefix = "FO/C";
  // BL11 would send a K station to Hawaii; under another prefix it changes nothing.
  EXPECT_FALSE(geo.GoodGrid("BL11", prefix, "2", "FO0ABC"));
  EXPECT_EQ(slot().DxCq, "5");
  prefix = "K";
  EXPECT_TRUE(geo.GoodGrid("FN42", prefix, "5", "K1ABC"));  // plausible: slot untouched
  EXPECT_EQ(slot().DxCq, "5");
}

}  // namespace
}  // namespace qz::geo

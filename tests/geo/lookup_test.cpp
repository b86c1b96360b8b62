/*
 * Checks how a written callsign is resolved to a country, its CQ and ITU zones, its continent and
 * its US or Canadian state. The fixture loads a small state database and selects a slot; a test
 * then passes a call to NewLookUpCallsign, with side 1 for the DX station or side 2 for the origin
 * (spotter). Results are read from two places: text fields of the current slot, and numbers and
 * indexes on the lookup object. Both keep their values between lookups, so the order of calls
 * matters wherever a repeat or an earlier result is checked.
 */
#include "geo/lookup.h"

#include <gtest/gtest.h>

#include "geo_test_support.h"

namespace qz::geo::test {
namespace {

// A state database younger than seven days (the test clock stands at 14 Dec 2026).
constexpr std::string_view kUsdb =
    "20261210 BC\n"
    "K1ABC MA\n"
    "K6 CA\n"
    "KH6AB CA\n"
    "KH6XYZ HI\n"
    "KL7XYZ AK\n"
    "KP4ABC PR\n"
    "N0AX MN\n"
    "VE3 ON\n"
    "VE3ABC ON\n"
    "VE7XYZ BC\n"
    "VO2AB NL\n"
    "W6XYZ CA\n"
    "W7AA AE\r\n";

// The tests reach the country tables, the state database, the lookup object and the node through
// this fixture. SetUp runs before each test, so hooks, counters and slot choices made in one test
// need no undoing for the next.
struct LookupTest : GeoTest {
  void SetUp() override {
    QZ_REQUIRE_REAL_CTY();
    // The text holds whole calls as well as bare prefixes such as K6 and VE3, which serve calls
    // that have no entry of their own. Its last line ends in a carriage return and a line feed, so
    // the code of W7AA is read with a carriage return behind it.
    LoadUsdb(kUsdb);
    lookup.LookupSlot = 10;
  }
  // The index is used without a check, so it has to name an existing record even after a refused
  // lookup. The refused rows of kForms rely on this: they expect a record whose continent is
  // empty.
  std::string ContinentOf(int country) const {
    return cty.CountryTable[static_cast<std::size_t>(country)].Continent;
  }
};

// One plain call with the values expected for it on both sides.
struct Expect {
  std::string_view call;
  // The primary prefix of the country's record, which often differs from the start of the call:
  // 2I1AB belongs to GI, and AX1AB to VK.
  std::string_view prefix;
  int cq;
  int itu;
  std::string_view continent;
};

// Plain calls of countries on every continent, each from a prefix of the real file; the
// zones are those of the country's record. Both sides must agree on them.
constexpr Expect kContinentCalls[] = {
    // EU
    {"2I1AB", "GI", 14, 27, "EU"},
    {"2W1AB", "GW", 14, 27, "EU"},
    {"3Z1AB", "SP", 15, 28, "EU"},
    {"4O1AB", "4O", 15, 28, "EU"},
    {"5P1AB", "OZ", 14, 18, "EU"},
    {"9A1AB", "9A", 15, 28, "EU"},
    {"9H1AB", "9H", 15, 28, "EU"},
    {"C3AB", "C3", 14, 27, "EU"},
    {"CQ5ZZ", "CT", 14, 37, "EU"},
    {"CU1AB", "CU", 14, 36, "EU"},
    {"E7AB", "E7", 15, 28, "EU"},
    {"ER1AB", "ER", 16, 29, "EU"},
    {"ES1AB", "ES", 15, 29, "EU"},
    {"EU1AB", "EU", 16, 29, "EU"},
    {"HB0AB", "HB0", 14, 28, "EU"},
    {"HV1AB", "HV", 15, 28, "EU"},
    {"J45AB", "SV5", 20, 28, "EU"},
    {"J49AB", "SV9", 20, 28, "EU"},
    {"JX1AB", "JX", 40, 18, "EU"},
    {"LX1AB", "LX", 14, 27, "EU"},
    {"LY1AB", "LY", 15, 29, "EU"},
    {"LZ1AB", "LZ", 20, 28, "EU"},
    {"OE1AB", "OE", 15, 28, "EU"},
    {"OJ0AB", "OJ0", 15, 18, "EU"},
    {"OK1AB", "OK", 15, 28, "EU"},
    {"R1AB", "UA", 16, 29, "EU"},
    {"TK1AB", "TK", 15, 28, "EU"},
    {"YO1AB", "YO", 20, 28, "EU"},
    {"Z3AB", "Z3", 15, 28, "EU"},
    {"ZB1AB", "ZB", 14, 37, "EU"},
    // AS
    {"3H1AB", "BY", 24, 44, "AS"},
    {"4J1AB", "4J", 21, 29, "AS"},
    {"4L1AB", "4L", 21, 29, "AS"},
    {"4P1AB", "4S", 22, 41, "AS"},
    {"5B1AB", "5B", 20, 39, "AS"},
    {"6P1AB", "AP", 21, 41, "AS"},
    {"7O1AB", "7O", 21, 39, "AS"},
    {"8Q1AB", "8Q", 22, 41, "AS"},
    {"9B1AB", "EP", 21, 40, "AS"},
    {"9K1AB", "9K", 21, 39, "AS"},
    {"9N1AB", "9N", 22, 42, "AS"},
    {"9V1AB", "9V", 28, 54, "AS"},
    {"A4AB", "A4", 21, 39, "AS"},
    {"A5AB", "A5", 22, 41, "AS"},
    {"A6AB", "A6", 21, 39, "AS"},
    {"A9AB", "A9", 21, 39, "AS"},
    {"BM1AB", "BV", 24, 44, "AS"},
    {"EK1AB", "EK", 21, 29, "AS"},
    {"EX1AB", "EX", 17, 30, "AS"},
    {"EY1AB", "EY", 17, 30, "AS"},
    {"JT1AB", "JT", 23, 32, "AS"},
    {"JY1AB", "JY", 20, 39, "AS"},
    {"OD1AB", "OD", 20, 39, "AS"},
    {"P5AB", "P5", 25, 44, "AS"},
    {"R8AB", "UA9", 17, 30, "AS"},
    {"S2AB", "S2", 22, 41, "AS"},
    {"T6AB", "YA", 21, 40, "AS"},
    {"UJ1AB", "UK", 17, 30, "AS"},
    {"XW1AB", "XW", 26, 49, "AS"},
    {"ZC4AB", "ZC4", 20, 39, "AS"},
    // AF
    {"3B9AB", "3B9", 39, 53, "AF"},
    {"3C0AB", "3C0", 36, 52, "AF"},
    {"3X1AB", "3X", 35, 46, "AF"},
    {"5H1AB", "5H", 37, 53, "AF"},
    {"5L1AB", "EL", 35, 46, "AF"},
    {"5N1AB", "5N", 35, 46, "AF"},
    {"6A1AB", "SU", 34, 38, "AF"},
    {"7P1AB", "7P", 38, 57, "AF"},
    {"9G1AB", "9G", 35, 46, "AF"},
    {"9L1AB", "9L", 35, 46, "AF"},
    {"9X1AB", "9X", 36, 52, "AF"},
    {"C5AB", "C5", 35, 46, "AF"},
    {"CQ2AB", "CT3", 33, 36, "AF"},
    {"D2AB", "D2", 36, 52, "AF"},
    {"E3AB", "E3", 37, 48, "AF"},
    {"FH1AB", "FH", 39, 53, "AF"},
    {"FT0E1AB", "FT/J", 39, 53, "AF"},
    {"FT0G1AB", "FT/G", 39, 53, "AF"},
    {"FT0X1AB", "FT/X", 39, 68, "AF"},
    {"IG9AB", "IG9", 33, 37, "AF"},
    {"TL1AB", "TL", 36, 47, "AF"},
    {"TN0AB", "TN", 36, 52, "AF"},
    {"TY1AB", "TY", 35, 46, "AF"},
    {"V5AB", "V5", 38, 57, "AF"},
    {"VQ9AB", "VQ9", 39, 41, "AF"},
    {"XT1AB", "XT", 35, 46, "AF"},
    {"Z8AB", "Z8", 34, 48, "AF"},
    {"ZD7AB", "ZD7", 36, 66, "AF"},
    {"ZD8AB", "ZD8", 36, 66, "AF"},
    {"ZD9AB", "ZD9", 38, 66, "AF"},
    // OC
    {"3D2AB", "3D2", 32, 56, "OC"},
    {"4W1AB", "4W", 28, 54, "OC"},
    {"7A1AB", "YB", 28, 54, "OC"},
    {"9M6AB", "9M6", 28, 54, "OC"},
    {"A3AB", "A3", 32, 62, "OC"},
    {"AH1AB", "KH1", 31, 61, "OC"},
    {"AH5AB", "KH5", 31, 61, "OC"},
    {"AH7K1AB", "KH7K", 31, 61, "OC"},
    {"AX1AB", "VK", 30, 59, "OC"},
    {"AX9C1AB", "VK9C", 29, 54, "OC"},
    {"AX9L1AB", "VK9L", 30, 60, "OC"},
    {"AX9W1AB", "VK9W", 30, 55, "OC"},
    {"AX9X1AB", "VK9X", 29, 54, "OC"},
    {"C2AB", "C2", 31, 65, "OC"},
    {"E5AB", "E5/S", 32, 63, "OC"},
    {"FK1AB", "FK", 32, 56, "OC"},
    {"FW1AB", "FW", 32, 62, "OC"},
    {"H4AB", "H4", 28, 51, "OC"},
    {"T2AB", "T2", 31, 65, "OC"},
    {"T30AB", "T30", 31, 65, "OC"},
    {"T31AB", "T31", 31, 62, "OC"},
    {"T32AB", "T32", 31, 61, "OC"},
    {"V6AB", "V6", 27, 65, "OC"},
    {"V7AB", "V7", 31, 65, "OC"},
    {"VP6AB", "VP6", 32, 63, "OC"},
    {"YJ1AB", "YJ", 32, 56, "OC"},
    {"ZK1AB", "ZL", 32, 60, "OC"},
    {"ZL7AB", "ZL7", 32, 60, "OC"},
    {"ZL8AB", "ZL8", 32, 60, "OC"},
    {"ZL9AB", "ZL9", 32, 60, "OC"},
    // NA
    {"3E1AB", "HP", 7, 11, "NA"},
    {"4A1AB", "XE", 6, 10, "NA"},
    {"4M0AB", "YV0", 8, 11, "NA"},
    {"4V1AB", "HH", 8, 11, "NA"},
    {"5J0AB", "HK0/A", 7, 11, "NA"},
    {"6Y1AB", "6Y", 8, 11, "NA"},
    {"C6AB", "C6", 8, 11, "NA"},
    {"CL1AB", "CM", 8, 11, "NA"},
    {"CY0AB", "CY0", 5, 9, "NA"},
    {"CY9AB", "CY9", 5, 9, "NA"},
    {"FJ1AB", "FJ", 8, 11, "NA"},
    {"FM1AB", "FM", 8, 11, "NA"},
    {"FS1AB", "FS", 8, 11, "NA"},
    {"H6AB", "YN", 7, 11, "NA"},
    {"HI1AB", "HI", 8, 11, "NA"},
    {"HQ1AB", "HR", 7, 11, "NA"},
    {"J3AB", "J3", 8, 11, "NA"},
    {"J6AB", "J6", 8, 11, "NA"},
    {"J7AB", "J7", 8, 11, "NA"},
    {"PJ5AB", "PJ5", 8, 11, "NA"},
    {"TE1AB", "TI", 7, 11, "NA"},
    {"TE9AB", "TI9", 7, 11, "NA"},
    {"V2AB", "V2", 8, 11, "NA"},
    {"V3AB", "V3", 7, 11, "NA"},
    {"V4AB", "V4", 8, 11, "NA"},
    {"VP2M1AB", "VP2M", 8, 11, "NA"},
    {"VP2V1AB", "VP2V", 8, 11, "NA"},
    {"VP5AB", "VP5", 8, 11, "NA"},
    {"VP9AB", "VP9", 5, 11, "NA"},
    {"ZF1AB", "ZF", 8, 11, "NA"},
    // SA
    {"8R1AB", "8R", 9, 12, "SA"},
    {"9Y1AB", "9Y", 9, 11, "SA"},
    {"3G1AB", "CE", 12, 14, "SA"},
    {"3G0X1AB", "CE0X", 12, 14, "SA"},
    {"3G0AB", "CE0Y", 12, 63, "SA"},
    {"3G0Z1AB", "CE0Z", 12, 14, "SA"},
    {"CP1AB", "CP", 10, 12, "SA"},
    {"CV1AB", "CX", 13, 14, "SA"},
    {"FY1AB", "FY", 9, 12, "SA"},
    {"HC1AB", "HC", 10, 12, "SA"},
    {"HC8AB", "HC8", 10, 12, "SA"},
    {"5J1AB", "HK", 9, 12, "SA"},
    {"HJ0M1AB", "HK0/M", 9, 12, "SA"},
    {"AY1AB", "LU", 13, 14, "SA"},
    {"4T1AB", "OA", 10, 12, "SA"},
    {"P4AB", "P4", 9, 11, "SA"},
    {"PJ2AB", "PJ2", 9, 11, "SA"},
    {"PJ4AB", "PJ4", 9, 11, "SA"},
    {"PP1AB", "PY", 11, 15, "SA"},
    {"PP0F1AB", "PY0F", 11, 13, "SA"},
    {"PP0S1AB", "PY0S", 11, 13, "SA"},
    {"PP0T1AB", "PY0T", 11, 15, "SA"},
    {"PZ1AB", "PZ", 9, 12, "SA"},
    {"VP8AB", "VP8", 13, 16, "SA"},
    {"VP0G1AB", "VP8/G", 13, 73, "SA"},
    {"CE9AB", "VP8/H", 13, 73, "SA"},
    {"VP0S1AB", "VP8/S", 13, 73, "SA"},
    {"4M1AB", "YV", 9, 12, "SA"},
    {"ZP1AB", "ZP", 11, 14, "SA"},
    {"LU1ABC", "LU", 13, 14, "SA"},
    {"PY2ABC", "PY", 11, 15, "SA"},
};

// Runs each call through side 1 and then side 2 in the same slot. The two sides keep their results
// in separate fields, so the second lookup cannot pass on what the first one left behind.
TEST_F(LookupTest, CallsOfEveryContinentOnBothSides) {
  // One counter for each continent, indexed in the order of kContinents; that list must not grow
  // beyond six entries without this array growing too.
  int perContinent[6] = {};
  for (const Expect& e : kContinentCalls) {
    SCOPED_TRACE(e.call);
    ASSERT_TRUE(lookup.NewLookUpCallsign(e.call, 1));
    // A reference, not a copy: the second lookup below writes to the same slot, and its origin
    // fields are read through this name. That holds as long as LookupSlot is not changed in
    // between.
    const LookupSlotData& slot = lookup.Slot();
    EXPECT_EQ(slot.DxPrefix, e.prefix);
    EXPECT_EQ(lookup.DxCqNumber, e.cq);
    EXPECT_EQ(lookup.DxItuNumber, e.itu);
    EXPECT_EQ(ContinentOf(lookup.DxCountryIndex), e.continent);
    // Two blanks stand for "no state"; the field is not left empty. The slot's origin state below
    // follows the same rule.
    EXPECT_EQ(lookup.DxStateAbbreviation, "  ");

    ASSERT_TRUE(lookup.NewLookUpCallsign(e.call, 2));
    EXPECT_EQ(slot.OriginPrefix, e.prefix);
    EXPECT_EQ(lookup.OriginCqNumber, e.cq);
    EXPECT_EQ(lookup.OriginItuNumber, e.itu);
    EXPECT_EQ(ContinentOf(lookup.OriginCountryIndex), e.continent);
    EXPECT_EQ(slot.OriginState, "  ");
    // The comparison adds 1 to the counter of the matching continent and 0 to the others.
    for (std::size_t k = 0; k < kContinents.size(); ++k) perContinent[k] += e.continent == kContinents[k];
  }
  // Guards the table itself, not the lookup. South America has 31 rows and the other continents
  // exactly 30, so taking a single row out of one of those blocks makes this fail; replace a row
  // instead of deleting it.
  for (int n : perContinent) EXPECT_GE(n, 30);
}

// One written form with its expected result on side 1. A true result does not promise zones: K2XYZ
// is accepted with country K but zones 0 and 0, because it is unlicensed. A false result goes with
// a blank prefix, zero zones and no continent.
struct FormCase {
  std::string_view call;
  bool ok;
  std::string_view prefix;
  int cq;
  int itu;
  std::string_view continent;
  std::string_view state;
};

// Portable and other written forms, exact-call entries and the US/VE state database.
constexpr FormCase kForms[] = {
    // operating suffixes and SSIDs
    {"DL1ABC/P", true, "DL", 14, 28, "EU", "  "},
    {"DL1ABC/QRP/P", true, "DL", 14, 28, "EU", "  "},
    {"G4ABC/QRP", true, "G", 14, 27, "EU", "  "},
    {"DL1ABC-2", true, "DL", 14, 28, "EU", "  "},
    {"JA1ABC/1", true, "JA", 25, 45, "AS", "  "},
    // prefix/call and call/prefix
    {"F/G4ABC", true, "F", 14, 27, "EU", "  "},
    {"EA8/DL1ABC", true, "EA8", 33, 36, "AF", "  "},
    {"OH0/DL1ABC", true, "OH0", 15, 18, "EU", "  "},
    {"DL1ABC/OH0", true, "OH0", 15, 18, "EU", "  "},
    {"VP8/G4ABC", true, "VP8", 13, 16, "SA", "  "},
    {"W1ABC/KH6", true, "KH6", 31, 61, "OC", "HI"},
    {"KH6/W1ABC", true, "KH6", 31, 61, "OC", "HI"},
    {"W1ABC/4", true, "K", 5, 8, "NA", "  "},    // searched as W4ABC
    {"W1ABC/6", true, "K", 3, 6, "NA", "CA"},    // the USDB entry "K6"
    {"VE3/W1ABC", true, "VE", 4, 4, "NA", "ON"}, // the USDB entry "VE3"
    {"KG4/W1ABC", true, "KG4", 8, 11, "NA", "  "},
    {"W1ABC/KG4", true, "KG4", 8, 11, "NA", "  "},
    // a prefix with its call area after the call
    {"W1ABC/KL7", true, "KL", 1, 1, "NA", "AK"},
    {"DL1ABC/W6", true, "K", 3, 6, "NA", "  "},  // the item W6(3)[6]
    {"G4ABC/KH6", true, "KH6", 31, 61, "OC", "HI"},
    // a country of the P block after the call
    {"W1ABC/PA", true, "PA", 14, 27, "EU", "  "},
    {"W1ABC/PB", true, "PA", 14, 27, "EU", "  "},
    {"W1ABC/PD", true, "PA", 14, 27, "EU", "  "},
    {"W1ABC/PE", true, "PA", 14, 27, "EU", "  "},
    {"W1ABC/PH", true, "PA", 14, 27, "EU", "  "},
    {"W1ABC/PI", true, "PA", 14, 27, "EU", "  "},
    {"ON0CAU/PA", true, "PA", 14, 27, "EU", "  "},
    {"W1ABC/PY", true, "PY", 11, 15, "SA", "  "},
    {"W1ABC/PZ", true, "PZ", 9, 12, "SA", "  "},
    {"W1ABC/PJ2", true, "PJ2", 9, 11, "SA", "  "},
    {"PA/W1ABC", true, "PA", 14, 27, "EU", "  "},
    {"G4ABC/PM", true, "G", 14, 27, "EU", "  "},  // an operating suffix, though PM is Indonesia's
    // exact-call entries
    {"9M6/LA7XK", true, "1S", 26, 50, "AS", "  "},
    {"3A/4Z5KJ/LH", true, "3A", 14, 27, "EU", "  "},
    {"W1AW/KG4", true, "KG4", 8, 11, "NA", "  "},
    {"4U1VIC", true, "4U1V", 15, 28, "EU", "  "},  // also listed plainly under OE
    {"KL4RL", true, "K", 4, 8, "NA", "  "},
    {"KH6AB", true, "K", 3, 6, "NA", "CA"},
    // US and Canadian calls with a state entry
    {"K1ABC", true, "K", 5, 8, "NA", "MA"},
    {"W6XYZ", true, "K", 3, 6, "NA", "CA"},
    {"N0AX", true, "K", 4, 7, "NA", "MN"},
    {"W7AA", true, "K", 3, 6, "NA", "  "},      // code AE: licensed, no state
    {"VE3ABC", true, "VE", 4, 4, "NA", "ON"},
    {"VA3XYZ", true, "VE", 4, 4, "NA", "ON"},   // VA3 counts as the block VE3
    {"VE7XYZ", true, "VE", 3, 2, "NA", "BC"},
    {"VO2AB", true, "VE", 2, 9, "NA", "NL"},
    {"KH6XYZ", true, "KH6", 31, 61, "OC", "HI"},
    {"KL7XYZ", true, "KL", 1, 1, "NA", "AK"},
    {"KP4ABC", true, "KP4", 8, 11, "NA", "PR"},
    // US calls without a state entry in an up-to-date database: unlicensed
    {"K2XYZ", true, "K", 0, 0, "NA", "  "},
    {"KG4ABC", true, "K", 0, 0, "NA", "  "},     // six characters: not Guantanamo Bay
    {"KG4AB", true, "KG4", 8, 11, "NA", "  "},   // five characters: Guantanamo Bay
    // no usable country
    {"DL1ABC/AM", false, "  ", 0, 0, "", "  "},
    {"G4ABC/5B", false, "  ", 0, 0, "", "  "},
    {"G4ABC/P2", false, "  ", 0, 0, "", "  "},
};

// The rows share one slot and run in order, so each also checks that nothing of the row before
// remains. DL1ABC/AM follows KG4AB, for example, and must show a blank prefix and zero zones, not
// KG4, 8 and 11.
TEST_F(LookupTest, WrittenFormsExactCallsAndStates) {
  for (const FormCase& c : kForms) {
    SCOPED_TRACE(c.call);
    // The checks here do not stop the row when one fails, because refused calls have expected
    // fields as well. An unlicensed call placed twice in succession would get false the second
    // time, as UnlicensedUsCall shows.
    EXPECT_EQ(lookup.NewLookUpCallsign(c.call, 1), c.ok);
    EXPECT_EQ(lookup.Slot().DxPrefix, c.prefix);
    EXPECT_EQ(lookup.DxCqNumber, c.cq);
    EXPECT_EQ(lookup.DxItuNumber, c.itu);
    EXPECT_EQ(ContinentOf(lookup.DxCountryIndex), c.continent);
    EXPECT_EQ(lookup.DxStateAbbreviation, c.state);
  }
}

// A call that matches no prefix is marked QQ, unlike the refused forms in kForms, which leave two
// blanks. Code that tests for "no country" has to expect both.
TEST_F(LookupTest, CallsWithoutACountry) {
  const std::string_view calls[] = {"1B1AB", "XX1AB", "1Z9ZZ"};
  for (std::string_view call : calls) {
    SCOPED_TRACE(call);
    EXPECT_FALSE(lookup.NewLookUpCallsign(call, 1));
    const LookupSlotData& slot = lookup.Slot();
    EXPECT_EQ(slot.DxPrefix, "QQ");
    EXPECT_EQ(slot.LastCall, call);
    EXPECT_TRUE(slot.NotResolved);
    // The reason is the call, a blank and QQ, filled up with blanks to 15 characters: for 1B1AB
    // that is 5 + 3 + 7. The subtraction is unsigned, so a call added to this list may have at
    // most 12 characters.
    EXPECT_EQ(slot.Reason, (std::string(call) + " QQ").append(15 - call.size() - 3, ' '));
    // The origin side has to refuse the same call, even though the DX side has just dealt with it
    // in this slot.
    EXPECT_FALSE(lookup.NewLookUpCallsign(call, 2));
  }
  // "Q" and "0" calls are refused before any search.
  for (std::string_view call : {"Q1AB", "0ABC"}) {
    // A marker value. A search would have replaced it, with QQ for a call that is not found, so DL
    // still standing afterwards shows that no search took place. The last call and the unresolved
    // flag are set all the same.
    lookup.Slot().DxPrefix = "DL";
    EXPECT_FALSE(lookup.NewLookUpCallsign(call, 1));
    EXPECT_EQ(lookup.Slot().LastCall, call);
    EXPECT_TRUE(lookup.Slot().NotResolved);
    EXPECT_EQ(lookup.Slot().DxPrefix, "DL");
  }
}

// A maritime mobile station is accepted although it has no country: the prefix is QQ as for an
// unknown call, but the result is true and the country index is 0.
TEST_F(LookupTest, MaritimeMobileHasNoCountry) {
  // The second pass repeats the call in the same slot. A repeat can be answered differently from a
  // first lookup, as it is for an unlicensed call, so both passes must give the same answer here.
  for (int repeat = 0; repeat < 2; ++repeat) {
    EXPECT_TRUE(lookup.NewLookUpCallsign("G4ABC/MM", 1));
    const LookupSlotData& slot = lookup.Slot();
    EXPECT_EQ(slot.DxPrefix, "QQ");
    EXPECT_EQ(slot.DxCq, " 0");
    EXPECT_EQ(slot.DxItu, " 0");
    EXPECT_EQ(slot.DxState, "  ");
    EXPECT_EQ(lookup.DxCountryIndex, 0);
  }
  // The origin side of an FT8 spot: with a valid locator it is a maritime station.
  lookup.Ft8ItemActive = true;
  // The locator is put in before the lookup, which reads it and writes it back in upper case, cut
  // to its first four characters: io91ab becomes IO91.
  lookup.Slot().OriginLocator = "io91ab";
  EXPECT_TRUE(lookup.NewLookUpCallsign("G4ABC/MM", 2));
  EXPECT_EQ(lookup.Slot().OriginLocator, "IO91");
  EXPECT_EQ(lookup.Slot().OriginPrefix, "QQ");
  // The origin zones are blank here, whereas the DX side above shows a zero with a blank in front.
  EXPECT_EQ(lookup.Slot().OriginCq, "  ");
  // Z lies beyond R, the last letter a locator field can have, so this locator is invalid and the
  // same call is now refused.
  lookup.Slot().OriginLocator = "ZZ99";
  EXPECT_FALSE(lookup.NewLookUpCallsign("G4ABC/MM", 2));
}

TEST_F(LookupTest, APrimaryPrefixCallGetsItsCountrysZonesOnItsOwnSide) {
  ASSERT_TRUE(lookup.NewLookUpCallsign("DL8ABC", 1));
  // Both sides are first filled with Germany. Without this the checks on the DX side further down
  // could not tell an untouched field from one that was never set.
  ASSERT_TRUE(lookup.NewLookUpCallsign("DL8ABC", 2));
  // The spotter side leaves the DX side alone.
  EXPECT_TRUE(lookup.NewLookUpCallsign("KH6", 2));
  const LookupSlotData& slot = lookup.Slot();
  EXPECT_EQ(slot.OriginPrefix, "KH6");
  // Zone texts taken from a country record carry a blank in front of the number, so a zone of two
  // digits takes three characters.
  EXPECT_EQ(slot.OriginCq, " 31");
  EXPECT_EQ(slot.OriginItu, " 61");
  EXPECT_EQ(cty.CountryTable[static_cast<std::size_t>(lookup.OriginCountryIndex)].Name, "Hawaii");
  EXPECT_EQ(slot.DxPrefix, "DL");
  EXPECT_EQ(slot.DxCq, " 14");
  // The expected index is looked up, not written as a number, because a record's position depends
  // on the country file that is loaded.
  EXPECT_EQ(lookup.DxCountryIndex, cty.FindPrimaryPrefix("DL"));

  EXPECT_TRUE(lookup.NewLookUpCallsign("KH6", 1));
  EXPECT_EQ(slot.DxPrefix, "KH6");
  EXPECT_EQ(cty.CountryTable[static_cast<std::size_t>(lookup.DxCountryIndex)].Name, "Hawaii");
  EXPECT_EQ(slot.DxCq, " 31");
  EXPECT_EQ(slot.DxItu, " 61");
  EXPECT_EQ(lookup.DxCqNumber, 31);
  EXPECT_EQ(lookup.DxItuNumber, 61);
  // Latitude and longitude of the country record, with west longitude positive: Hawaii lies at
  // about 157 degrees west and has no minus sign.
  EXPECT_EQ(slot.DxLatLong, "21.12/157.48");
  // A prefix is no station: it is neither checked as a call nor refused as unlicensed.
  lookup.ValidCall = [](std::string&) { return false; };
  EXPECT_TRUE(lookup.NewLookUpCallsign("K", 2));
  EXPECT_EQ(slot.OriginPrefix, "K");
  EXPECT_EQ(lookup.OriginCqNumber, 5);
}

// The state database is up to date and has no entry for K2XYZ, which is taken as proof that the
// call is not licensed. The two sides react differently, and the steps build on each other through
// the slot, the counter and the database's age.
TEST_F(LookupTest, UnlicensedUsCall) {
  // Side 1: the first lookup answers True with no zones, a repeat is refused at once.
  EXPECT_TRUE(lookup.NewLookUpCallsign("K2XYZ", 1));
  EXPECT_TRUE(lookup.StateUnresolved);
  EXPECT_TRUE(lookup.Slot().NotResolved);
  // The call is accepted but gets no zones, so a caller has to look at the flags and not just at
  // the result.
  EXPECT_EQ(lookup.DxCqNumber, 0);
  // Same call, same slot and same side as before: the remembered failure now decides the result.
  EXPECT_FALSE(lookup.NewLookUpCallsign("K2XYZ", 1));

  // Side 2: refused and counted.
  EXPECT_FALSE(lookup.NewLookUpCallsign("K2XYZ", 2));
  EXPECT_TRUE(lookup.Slot().OriginNotResolved);
  EXPECT_EQ(lookup.UnlicensedSpotterCount, 1);
  // The counter is also shown as text in the node's display, which has to follow it at each
  // refusal.
  EXPECT_EQ(t.node.ui.SpotDataText[32], "1");
  // A different call, so the count rises to 2; the counter runs across calls and is not tied to
  // one spotter.
  EXPECT_FALSE(lookup.NewLookUpCallsign("W3XYZ", 2));
  EXPECT_EQ(t.node.ui.SpotDataText[32], "2");

  // An old database proves nothing: the call resolves, without a state.
  t.node.utc.UsdbStale = 1;
  EXPECT_TRUE(lookup.NewLookUpCallsign("K2XYZ", 2));
  EXPECT_EQ(lookup.Slot().OriginPrefix, "K");
  EXPECT_EQ(lookup.OriginCqNumber, 5);
  EXPECT_EQ(lookup.OriginItuNumber, 8);
  EXPECT_EQ(lookup.Slot().OriginState, "  ");
}

// The counterpart of the unlicensed case: with no database there is nothing to prove a call
// unlicensed, so K2XYZ gets the zones of its country on both sides and the counter stays at zero.
TEST_F(LookupTest, WithoutAStateDatabaseUsCallsAreNotRefused) {
  fs::remove(Files() / "usdbsorted.txt");
  // SetUp has already loaded the database, so it must be read again after the file is removed;
  // otherwise the loaded entries would still be in use and K2XYZ would be refused.
  usdb.GetStatesAndCall();
  EXPECT_TRUE(lookup.NewLookUpCallsign("K2XYZ", 2));
  EXPECT_EQ(lookup.Slot().OriginPrefix, "K");
  EXPECT_EQ(lookup.UnlicensedSpotterCount, 0);
  EXPECT_TRUE(lookup.NewLookUpCallsign("K2XYZ", 1));
  EXPECT_EQ(lookup.DxCqNumber, 5);
}

// An ordinary call with the prefix KP1 is refused although the country exists in the file; a call
// is accepted once it is listed by itself.
TEST_F(LookupTest, NavassaNeedsAnExactEntry) {
  EXPECT_FALSE(lookup.NewLookUpCallsign("KP1AB", 1));
  EXPECT_TRUE(lookup.StateUnresolved);
  // The real file with an exact entry for Navassa (a file of fewer prefixes would not
  // replace the real tables).
  std::string text = Slurp(RealCtyPath());
  const std::string list = "    KP1,NP1,WP1;";
  const std::size_t at = text.find(list);
  // Stops the test if the wording of the real file has changed. Going on with npos would make
  // replace throw an exception.
  ASSERT_NE(at, std::string::npos);
  // The equals sign marks an exact call in the country file, so KP1XX is matched as a whole and
  // not by its prefix.
  text.replace(at, list.size(), "    KP1,NP1,WP1,=KP1XX;");
  LoadCty(text);
  EXPECT_TRUE(lookup.NewLookUpCallsign("KP1XX", 1));
  // The failed lookup above set this flag, so a successful one has to clear it.
  EXPECT_FALSE(lookup.StateUnresolved);
  EXPECT_EQ(lookup.Slot().DxPrefix, "KP1");
}

// The origin zones are compared as text, and their form depends on how the call was resolved.
// Calls with a state entry give bare numbers, such as 5 for K1ABC; exact calls and plain prefixes
// give a leading blank, such as " 4" for KL4RL and " 14" for DL1ABC.
TEST_F(LookupTest, OriginSideOfStatesAndExactCalls) {
  struct OriginCase {
    std::string_view call;
    std::string_view prefix, cq, itu, state;
    // Kept on the lookup object apart from the slot's origin prefix; the two must agree in each of
    // these rows.
    std::string_view countryPrefix;
  };
  const OriginCase cases[] = {
      {"K1ABC", "K", "5", "8", "MA", "K"},
      {"VO2AB", "VE", "2", "9", "NL", "VE"},
      {"KH6XYZ", "KH6", "31", "61", "HI", "KH6"},
      {"KL4RL", "K", " 4", " 8", "  ", "K"},        // exact call: CQ in leading-blank form
      {"9M6/LA7XK", "1S", " 26", " 50", "  ", "1S"},
      {"DL1ABC", "DL", " 14", " 28", "  ", "DL"},
  };
  for (const OriginCase& c : cases) {
    SCOPED_TRACE(c.call);
    ASSERT_TRUE(lookup.NewLookUpCallsign(c.call, 2));
    EXPECT_EQ(lookup.Slot().OriginPrefix, c.prefix);
    EXPECT_EQ(lookup.Slot().OriginCq, c.cq);
    EXPECT_EQ(lookup.Slot().OriginItu, c.itu);
    EXPECT_EQ(lookup.Slot().OriginState, c.state);
    EXPECT_EQ(lookup.OriginCountryPrefix, c.countryPrefix);
  }
}

TEST_F(LookupTest, OriginCallThatFailsTheCallCheckGoesToTheBadSpotterList) {
  std::string badSpotter;
  // Stands in for the call check and fails any call with a slash. DL1ABC/P resolves to Germany in
  // kForms, so its refusal here comes from this hook alone.
  lookup.ValidCall = [](std::string& call) { return call.find('/') == std::string::npos; };
  // The call arrives as a view and is copied into the string. The hook refers to a local variable,
  // so it must not run after this test has ended.
  lookup.TempBadSkSptr = [&](std::string_view call) { badSpotter = call; };
  EXPECT_TRUE(lookup.NewLookUpCallsign("DL1ABC", 2));
  EXPECT_FALSE(lookup.NewLookUpCallsign("DL1ABC/P", 2));
  EXPECT_EQ(badSpotter, "DL1ABC/P");
}

// The failure in slot 4 comes first, so that the later success in slot 3 would expose a field
// shared between them. Both are then read by number, whichever slot is selected.
TEST_F(LookupTest, SlotsAreIndependent) {
  lookup.LookupSlot = 4;
  EXPECT_FALSE(lookup.NewLookUpCallsign("1B1AB", 1));
  lookup.LookupSlot = 3;
  EXPECT_TRUE(lookup.NewLookUpCallsign("DL1ABC", 1));
  EXPECT_EQ(lookup.Slots[4].DxPrefix, "QQ");
  EXPECT_TRUE(lookup.Slots[4].NotResolved);
  EXPECT_EQ(lookup.Slots[3].DxPrefix, "DL");
  EXPECT_FALSE(lookup.Slots[3].NotResolved);
}

TEST_F(LookupTest, AnEmptyCallIsLoggedAndRefused) {
  // Filled beforehand to show that an empty call clears the field and does not leave the previous
  // station in it.
  lookup.Slot().DxCall = "DL1ABC";
  EXPECT_FALSE(lookup.NewLookUpCallsign("", 1));
  EXPECT_EQ(lookup.Slot().DxCall, "");
  // Just this part of the log is required, with the length 0 and side 1 in it; the whole log is
  // printed if it is not found.
  EXPECT_NE(Slurp(ErrorLogFile()).find("Function NewLookUpCallsign call of 0 bytes Where = 1 "), std::string::npos)
      << Slurp(ErrorLogFile());
}

}  // namespace
}  // namespace qz::geo::test

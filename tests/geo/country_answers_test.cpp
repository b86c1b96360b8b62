// What users are told about a call's country from the shipped country file: the country,
// its CQ and ITU zones and its local time. The expected values are copied from the lines
// of the file itself (a record header, or the override written on a prefix item), so the
// table says what any reader of the file must answer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "geo/country_file.h"
#include "geo/geo.h"
#include "geo/lookup.h"
#include "support/files.h"
#include "support/test_node.h"

namespace qz::geo {
namespace {

struct CountryAnswer {
  std::string_view call;
  std::string_view country;  // the record's name
  std::string_view prefix;   // the record's primary prefix
  int cq;
  int itu;
  double utcOffset;  // hours West of Greenwich, as the file writes them
};

// In this order: a call that is a country's prefix itself follows calls of other
// countries, whose zones it must not keep.
constexpr CountryAnswer kAnswers[] = {
    // Asiatic Russia: 17: 30: ... -7.0: UA9: (item UA9)
    {"UA9AAA", "Asiatic Russia", "UA9", 17, 30, -7},
    // Pratas Island: 24: 44: ... -8.0: BV9P:
    {"BV9P", "Pratas Island", "BV9P", 24, 44, -8},
    // Fed. Rep. of Germany: 14: 28: ... -1.0: DL:
    {"DL1ABC", "Fed. Rep. of Germany", "DL", 14, 28, -1},
    {"BV9P", "Pratas Island", "BV9P", 24, 44, -8},
    // Kure Island: 31: 61: ... 10.0: KH7K:
    {"KH7K", "Kure Island", "KH7K", 31, 61, 10},
    {"UA9AAA", "Asiatic Russia", "UA9", 17, 30, -7},
    // Rotuma Island: 32: 56: ... -12.0: 3D2/r:
    {"3D2/R", "Rotuma Island", "3D2/R", 32, 56, -12},
    // Guantanamo Bay: 08: 11: ... 5.0: KG4: (item KG4)
    {"KG4/W1ABC", "Guantanamo Bay", "KG4", 8, 11, 5},
    {"W1ABC/KG4", "Guantanamo Bay", "KG4", 8, 11, 5},
    // Alaska: 01: 01: ... 8.0: KL: (item KL)
    {"W1ABC/KL7", "Alaska", "KL", 1, 1, 8},
    // Hawaii: 31: 61: ... 10.0: KH6: (item KH6)
    {"W1ABC/KH6", "Hawaii", "KH6", 31, 61, 10},
    {"KH6/W1ABC", "Hawaii", "KH6", 31, 61, 10},
    // Puerto Rico: 08: 11: ... 4.0: KP4: (item KP4)
    {"W1ABC/KP4", "Puerto Rico", "KP4", 8, 11, 4},
    // Canada: 05: 09: ... 5.0: VE: (items VE8(1)[3] and VE3(4)[4])
    {"W1ABC/VE8", "Canada", "VE", 1, 3, 5},
    {"W1ABC/VE3", "Canada", "VE", 4, 4, 5},
    // Guam: 27: 64: ... -10.0: KH2: (item KH2)
    {"W1ABC/KH2", "Guam", "KH2", 27, 64, -10},
    // US Virgin Islands: 08: 11: ... 4.0: KP2: (item KP2)
    {"VE3ABC/KP2", "US Virgin Islands", "KP2", 8, 11, 4},
    // United States: 05: 08: ... 5.0: K: (item W6(3)[6])
    {"DL1ABC/W6", "United States", "K", 3, 6, 5},
    {"K", "United States", "K", 5, 8, 5},
    // Christmas Island: 29: 54: ... -7.0: VK9X:
    {"VK9X", "Christmas Island", "VK9X", 29, 54, -7},
    // New Zealand: 32: 60: ... -12.0: ZL:
    {"ZL", "New Zealand", "ZL", 32, 60, -12},
    // Japan: 25: 45: ... -9.0: JA:
    {"JA", "Japan", "JA", 25, 45, -9},
    {"DL", "Fed. Rep. of Germany", "DL", 14, 28, -1},
    {"DL/W1ABC", "Fed. Rep. of Germany", "DL", 14, 28, -1},
    {"UA9", "Asiatic Russia", "UA9", 17, 30, -7},
    // Asiatic Russia, items R0(19)[33] (R0D is not listed) and R0A(18)[32]
    {"R0DD", "Asiatic Russia", "UA9", 19, 33, -7},
    {"R0AA", "Asiatic Russia", "UA9", 18, 32, -7},
    // South Georgia Island: 13: 73: ... 2.0: VP8/g:
    {"VP8/G", "South Georgia Island", "VP8/G", 13, 73, 2},
    // Juan de Nova, Europa: 39: 53: ... -3.0: FT/j:
    {"FT/J", "Juan de Nova, Europa", "FT/J", 39, 53, -3},
    {"KH7K", "Kure Island", "KH7K", 31, 61, 10},
};

struct CountryAnswersTest : ::testing::Test {
  test::TestNode t{"2026-12-14T12:00:00Z"};
  Geo& geo = t.node.geo;

  void SetUp() override {
    ASSERT_TRUE(test::PutShippedCountryFile(t.node.home)) << "the shipped country file is missing";
    geo.cty.ReadWT_Mod();
  }

  // The local time and date at 12:00 UTC on 14 December 2026.
  static std::string LocalTime(double offset) {
    const int minutes = 12 * 60 - static_cast<int>(std::lround(offset * 60));
    const int day = minutes < 0 ? 13 : minutes >= 24 * 60 ? 15 : 14;
    const int inDay = (minutes + 24 * 60) % (24 * 60);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d %02d-Dec-2026", inDay / 60, inDay % 60, day);
    return text;
  }
  std::string CountryName(int index) const { return geo.cty.CountryTable.at(static_cast<std::size_t>(index)).Name; }
};

TEST_F(CountryAnswersTest, CountryZonesAndLocalTimeAsTheFileHasThem) {
  Lookup& lookup = geo.lookup;
  lookup.LookupSlot = 10;
  for (const CountryAnswer& a : kAnswers) {
    SCOPED_TRACE(a.call);
    // The DX station, as a spot line and the SHOW commands place it.
    ASSERT_TRUE(lookup.NewLookUpCallsign(a.call, 1));
    EXPECT_EQ(CountryName(lookup.DxCountryIndex), a.country);
    EXPECT_EQ(lookup.Slot().DxPrefix, a.prefix);
    EXPECT_EQ(lookup.DxCqNumber, a.cq);
    EXPECT_EQ(lookup.DxItuNumber, a.itu);

    // The spotter.
    lookup.NewLookUpCallsign(a.call, 2);
    EXPECT_EQ(CountryName(lookup.OriginCountryIndex), a.country);
    EXPECT_EQ(lookup.OriginCqNumber, a.cq);
    EXPECT_EQ(lookup.OriginItuNumber, a.itu);

    std::string reply;
    EXPECT_TRUE(geo.ShowTime(a.call, reply));
    EXPECT_EQ(reply, std::string(a.call) + "  " + std::string(a.country) + " - " + std::string(a.prefix) +
                         "   Local (Standard) Time " + LocalTime(a.utcOffset) + "\r\n");
  }
}

// A country's own prefix as a call carries the country's position too, not the position
// of the call looked up before it.
TEST_F(CountryAnswersTest, APrefixCallHasItsCountrysPosition) {
  Lookup& lookup = geo.lookup;
  lookup.LookupSlot = 10;
  ASSERT_TRUE(lookup.NewLookUpCallsign("DL8ABC", 1));
  ASSERT_TRUE(lookup.NewLookUpCallsign("BV9P", 1));
  EXPECT_EQ(lookup.Slot().DxLatLong, "20.7/-116.7");
  EXPECT_EQ(lookup.Slot().DxComment, "");
  EXPECT_EQ(lookup.Slot().DxStateIndex, 0);
  ASSERT_TRUE(lookup.NewLookUpCallsign("KH6", 1));
  EXPECT_EQ(lookup.Slot().DxLatLong, "21.12/157.48");
  EXPECT_EQ(lookup.DxStateAbbreviation, "HI");
}

// Where the node answers otherwise than a plain reading of the file, on purpose.
TEST_F(CountryAnswersTest, RulesKeptWhereTheNodeDiffersFromTheFile) {
  Lookup& lookup = geo.lookup;
  lookup.LookupSlot = 10;
  // Navassa Island (KP1,NP1,WP1) counts only for the calls the file lists one by one.
  EXPECT_FALSE(lookup.NewLookUpCallsign("NP1ABC", 1));
  EXPECT_TRUE(lookup.StateUnresolved);
  // A digit-letter suffix is no country, though 5B names Cyprus.
  EXPECT_FALSE(lookup.NewLookUpCallsign("G4ABC/5B", 1));
  EXPECT_EQ(lookup.Slot().DxPrefix, "  ");
  // A maritime mobile has no country, also where the file lists the call (=N2NL/MM(7)).
  EXPECT_TRUE(lookup.NewLookUpCallsign("N2NL/MM", 1));
  EXPECT_EQ(lookup.Slot().DxPrefix, "QQ");
  EXPECT_EQ(lookup.DxCountryIndex, 0);
}

}  // namespace
}  // namespace qz::geo

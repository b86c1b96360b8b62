/*
 * Checks the lookup that derives an ITU zone from a state number and a locator. One table holds
 * accepted locators beside near misses, and a single loop checks both the result and the zone
 * handed back.
 */
#include "geo/itu_zones.h"

#include <gtest/gtest.h>

#include <string_view>

namespace qz::geo {
namespace {

struct ZoneCase {
  // Compared as a plain number; states without rules fail with any locator listed here.
  int state;
  std::string_view locator;
  int zone;  // 0: no rule matches
};

TEST(ItuZoneByStateGrid, Table) {
  // Rows straddle the limits: state 8 takes EN42 but not EN43, and EM47 but not EM46.
  const ZoneCase cases[] = {
      {8, "EN41", 7},  {8, "EN40", 7},  {8, "EN42", 7},  {8, "EN43", 0},  {8, "EM47", 7},
      {8, "EM49", 7},  {8, "EM46", 0},
      {9, "EN48", 7},  {9, "EN00", 7},  {9, "EN49", 0},  {9, "EM48", 0},
      {12, "DM50", 0}, {12, "DM51", 7}, {12, "DM99", 7}, {28, "DM51", 7}, {28, "DN51", 0},
      {17, "EM45", 7}, {17, "EM46", 0},
      {20, "EM56", 8}, {20, "EM57", 8}, {20, "EM58", 0},
      {25, "EN34", 7}, {25, "EN47", 7}, {25, "EN37", 0}, {25, "EN41", 0},
      {34, "EM55", 8}, {34, "EM56", 8}, {34, "EM57", 0},
      {36, "EL58", 7}, {36, "EL59", 7}, {36, "EM50", 7}, {36, "EM51", 0},
      {42, "EM40", 7}, {42, "EM44", 7}, {42, "EM54", 7}, {42, "EL49", 7}, {42, "EM45", 0},
      {46, "DN25", 6}, {46, "DN48", 6}, {46, "DN29", 0}, {46, "DN33", 0},
      {65, "CO20", 2}, {65, "BP51", 0},
      // No rules for these states.
      {7, "EN41", 0},  {66, "CO20", 0}, {0, "EN41", 0}, {1, "DM51", 0},
      // A six-character locator counts by its first four; a short one never matches.
      {9, "EN48AB", 7}, {12, "DM51XX", 7}, {65, "CO", 0}, {9, "ENXY", 0},
  };
  for (const ZoneCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " " + std::string(c.locator));
    // 99 is no expected zone, so a write without a match would show.
    std::int32_t zone = 99;
    const bool found = GetItuZoneByStateGrid(c.state, c.locator, zone);
    EXPECT_EQ(found, c.zone != 0);
    EXPECT_EQ(zone, c.zone != 0 ? c.zone : 99);  // unchanged without a match
  }
}

}  // namespace
}  // namespace qz::geo

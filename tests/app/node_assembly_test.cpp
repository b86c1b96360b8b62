// The node as the program puts it together: the checks one subsystem borrows from another
// are in place without anything setting them afterwards.
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/test_node.h"

namespace qz {
namespace {

struct NodeAssembly : ::testing::Test {
  NodeAssembly() {
    haveCty = test::PutShippedCountryFile(t.node.home);
    if (haveCty) t.node.geo.cty.ReadWT_Mod();
  }
  test::TestNode t;
  bool haveCty = false;
};

// A spotter the country file places but whose text is no callsign (an SSID of three digits)
// is refused and joins the list of bad skimmer spotters; a good one does neither.
TEST_F(NodeAssembly, TheLookupChecksASpottersFormAndRecordsABadOne) {
  ASSERT_TRUE(haveCty) << "the shipped country file is missing";
  geo::Lookup& lookup = t.node.geo.lookup;
  EXPECT_TRUE(lookup.NewLookUpCallsign("DL1ABC-12", 2));
  EXPECT_FALSE(lookup.NewLookUpCallsign("DL1ABC-123", 2));
  EXPECT_TRUE(t.node.verify.IsTempBadSkSptr("DL1ABC-123"));
  EXPECT_FALSE(t.node.verify.IsTempBadSkSptr("DL1ABC-12"));
}

TEST_F(NodeAssembly, TheGridDatabaseKeepsOnlyCallsigns) {
  geo::Geo& geo = t.node.geo;
  test::Put(geo.GridFolder / geo::kGridFile, " grid.dat\r\nDL1ABC JO62 240101\r\nSH/DX JO22 240101\r\n");
  geo.LoadGrids();
  ASSERT_EQ(geo.GridDbCount, 1);
  EXPECT_EQ(geo.GridDb[1], "DL1ABC JO62 240101");
}

}  // namespace
}  // namespace qz

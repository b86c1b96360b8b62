// The ring of recent feed spots (expiry, wrap, growth), the busted-call similarity, the
// skimmer modes and the monitor ring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_node.h"

namespace qz::verify {
namespace {

TEST(EditDistanceTest, SimilarityInPercent) {
  struct Case {
    std::string a, b;
    int mode;
    int percent;
  };
  for (const Case& c : std::vector<Case>{
           {"K1ABC", "K1ABC", 0, 100},
           {"K1ABC", "", 0, 0},
           {"", "", 0, 0},
           {"K1ABC", "K1ABD", 0, 80},
           {"DL1ABCDE", "DL1ABCDX", 0, 88},   // 12.5 rounds down to 12
           {"DL1ABCDE", "DL1AXYZE", 0, 62},   // 37.5 rounds up to 38
           {"DL1ABC", "DL1A", 0, 67},
           {"DL1ABC", "dl1abc", 0, 17},       // case counts
           {"K1ABC", "K1ABC", 1, 0},          // FT8 is never measured
           {"ABC", "XYZ", 0, 0},
       }) {
    EXPECT_EQ(EditDistance(c.a, c.b, c.mode), c.percent) << c.a << " " << c.b;
    EXPECT_EQ(EditDistance(c.b, c.a, c.mode), c.percent) << c.b << " " << c.a;
  }
}

TEST(SkimmerModeTest, NamesAndFolders) {
  EXPECT_EQ(GetMode(0), "CW");
  EXPECT_EQ(GetMode(1), "FT8");
  EXPECT_EQ(GetMode(2), "RTTY");
  EXPECT_EQ(GetMode(3), "PSK");
  EXPECT_EQ(GetMode(4), "FT4");
  for (int m : {-1, 5, 8}) {
    EXPECT_EQ(GetMode(m), "Unknown");
    EXPECT_EQ(ModeFolder(m), "unknown");
  }
  EXPECT_EQ(ModeFolder(1), "ft8");
}

TEST(SpotMonitorRingTest, KeepsTheLast201Lines) {
  SpotMonitorRing ring;
  EXPECT_EQ(ring.Listing("H"), "\r\nH\r\n\r\n");
  for (int i = 1; i <= 3; ++i) ring.Add("line " + std::to_string(i));
  EXPECT_EQ(ring.Listing("H"), "\r\nH\r\n\r\nline 1\r\nline 2\r\nline 3\r\n");
  for (int i = 4; i <= 201; ++i) ring.Add("line " + std::to_string(i));
  std::string all = ring.Listing("H");
  EXPECT_TRUE(all.starts_with("\r\nH\r\nline 1\r\n")) << all.substr(0, 40);
  EXPECT_TRUE(all.ends_with("\r\nline 201\r\n"));
  ring.Add("line 202");
  all = ring.Listing("H");
  EXPECT_TRUE(all.starts_with("\r\nH\r\nline 2\r\n")) << all.substr(0, 40);
}

struct UniqueArrayTest : ::testing::Test {
  UniqueSpotArray a;
  std::vector<std::string> grown;
  UniqueArrayTest() {
    a.Create();
    a.OnGrow = [this](int capacity, int newest, int row) {
      grown.push_back(" Unique spot array increased in size " + Str(capacity) + " " + Str(newest) + " Mode = " +
                      Str(row));
    };
  }
  // Fills the row's positions 1..capacity with reports of the given minute.
  void Fill(int row, std::int64_t minute) {
    a.Rows[static_cast<std::size_t>(row)].minute[0] = minute;  // where the ring would go on
    for (int i = 1; i <= a.Capacity; ++i) a.AppendEntry(row, minute, minute, "K1ABC", 140250);
  }
};

TEST_F(UniqueArrayTest, TheFirstEntryGoesToPositionOne) {
  EXPECT_EQ(a.Rows[0].newest, 0);
  EXPECT_EQ(a.AppendEntry(0, 100, 100, "K1ABC", 140250), 1);
}

TEST_F(UniqueArrayTest, AFullRowOfRecentSpotsGrowsTheArrayUpTo36000) {
  Fill(0, 1000);
  EXPECT_EQ(a.AppendEntry(0, 1000, 1000, "K1XYZ", 140250), 16001);
  EXPECT_EQ(grown, (std::vector<std::string>{" Unique spot array increased in size  16000  16001 Mode =  0"}));
  EXPECT_EQ(a.Capacity, 24000);
  EXPECT_EQ(a.Rows[0].dx[1], "K1ABC");  // every entry kept
  // All rows share the capacity: another row now runs to 24000 before it wraps.
  a.Rows[3].newest = 23999;
  EXPECT_EQ(a.AppendEntry(3, 1000, 1000, "K1ABC", 140250), 24000);
  for (int i = a.Rows[0].newest; i < a.Capacity; ++i) a.AppendEntry(0, 1000, 1000, "K1ABC", 140250);
  a.AppendEntry(0, 1000, 1000, "K1ABC", 140250);
  EXPECT_EQ(a.Capacity, 36000);
  for (int i = a.Rows[0].newest; i < a.Capacity; ++i) a.AppendEntry(0, 1000, 1000, "K1ABC", 140250);
  // At 36000 the ring wraps even over recent entries.
  EXPECT_EQ(a.AppendEntry(0, 1000, 1000, "K1NEW", 140250), 0);
  EXPECT_EQ(a.Capacity, 36000);
  EXPECT_EQ(grown.size(), 2u);
}

TEST_F(UniqueArrayTest, ARowThatWrappedCoversTheCapacityAnotherRowGrew) {
  // Row 0 wraps at 16000; row 1 wraps once, then grows the shared capacity to 24000.
  for (int i = 0; i < 16001; ++i) a.AppendEntry(0, 1000, 1000, "K1ABC", 70000);
  for (int i = 0; i < 32002; ++i) a.AppendEntry(1, 1000, 1000, "K2XYZ", 140740);
  ASSERT_EQ(a.Capacity, 24000);
  for (const int row : {0, 1}) {
    EXPECT_GT(a.Rows[static_cast<std::size_t>(row)].minute.size(), static_cast<std::size_t>(a.Capacity)) << row;
  }
  // The expiry walks row 0 from its oldest entry up to the capacity and round to its newest.
  EXPECT_TRUE(a.ExpireRow(0, 1013, false, {}));
  EXPECT_EQ(a.Rows[0].oldest, a.Rows[0].newest);
  EXPECT_EQ(a.Rows[0].dx[16000], "");
}

TEST_F(UniqueArrayTest, AnOldRowWrapsInsteadOfGrowing) {
  a.AppendEntry(0, 1000, 1000, "K1OLD", 140250);
  a.Rows[0].minute[0] = 1000;  // 26 minutes before the next spot
  a.Rows[0].newest = a.Capacity;  // the ring has gone round once
  a.Rows[0].oldest = 0;
  EXPECT_EQ(a.AppendEntry(0, 1026, 1026, "K1NEW", 140250), 0);
  EXPECT_EQ(a.Rows[0].oldest, 1);
  EXPECT_TRUE(grown.empty());
}

TEST_F(UniqueArrayTest, ExpiryClearsCountsAndForgetsHeldLinesOfDoNotVerifySkimmers) {
  const std::string held(80, 'q');
  int p = a.AppendEntry(0, 1000, 1000, "K1ABC", 140250);
  a.Rows[0].count[static_cast<std::size_t>(p)] = " 2";
  a.Rows[0].key[static_cast<std::size_t>(p)] = 7;
  p = a.AppendEntry(0, 1000, 1000, "K1DEF", 140250);
  a.Rows[0].count[static_cast<std::size_t>(p)] = held;
  a.Rows[0].skimmer[static_cast<std::size_t>(p)] = "DL1ABC";
  p = a.AppendEntry(0, 1000, 1000, "K1GHI", 140250);
  a.Rows[0].count[static_cast<std::size_t>(p)] = held;
  a.Rows[0].skimmer[static_cast<std::size_t>(p)] = "G0LUJ";
  a.Rows[0].key[static_cast<std::size_t>(p)] = 9;
  EXPECT_TRUE(a.ExpireRow(0, 1013, false, [](const std::string& s) { return s == "G0LUJ"; }));
  const UniqueSpotArray::Row& r = a.Rows[0];
  EXPECT_EQ(r.dx[1], "");
  EXPECT_EQ(r.freq[1], UniqueSpotArray::kExpiredFreq);
  EXPECT_EQ(r.key[1], 0);
  EXPECT_EQ(r.count[2], held);  // another skimmer's held line expires silently
  EXPECT_EQ(r.count[3], "");    // the do-not-verify skimmer's is forgotten
  EXPECT_EQ(r.key[3], 0);
}

}  // namespace
}  // namespace qz::verify

// The in-memory ring of accepted spots.
#include <gtest/gtest.h>

#include <string>

#include "bulletins/spot_store.h"

namespace qz::bulletins {
namespace {

StoredSpot Spot(const std::string& dx) {
  StoredSpot s;
  s.record = "QZ11^14025^" + dx;
  s.dxCall = dx;
  return s;
}

TEST(SpotStoreTest, DimensionedWithOneSlotMoreThanTheMaximum) {
  SpotStoreRing ring;
  EXPECT_FALSE(ring.Dimensioned());
  ring.Dimension(10);
  EXPECT_TRUE(ring.Dimensioned());
  EXPECT_EQ(ring.MaxIndex(), 10);
  EXPECT_EQ(ring.head, 0);
  EXPECT_EQ(ring.SpotWindowStart, 0);
  EXPECT_EQ(ring.Next(10), 0);
  EXPECT_EQ(ring.Prev(0), 10);
  EXPECT_EQ(ring.Next(3), 4);
  EXPECT_EQ(ring.Prev(4), 3);
  ring.Dimension(0);  // too small for a head and an empty slot after it
  EXPECT_EQ(ring.MaxIndex(), 1);
}

TEST(SpotStoreTest, AppendKeepsTheSlotAfterTheHeadEmpty) {
  SpotStoreRing ring;
  ring.Dimension(3);
  ring.Append(Spot("A"));
  EXPECT_EQ(ring.head, 0);  // an empty ring's head takes the first spot
  for (const char* dx : {"B", "C", "D", "E"}) ring.Append(Spot(dx));
  // Slots 0..3: E went to slot 0 after wrapping; slot 1, after the head, was emptied.
  EXPECT_EQ(ring.head, 0);
  EXPECT_EQ(ring[0].dxCall, "E");
  EXPECT_EQ(ring[1].record, "");
  EXPECT_EQ(ring[2].dxCall, "C");
  EXPECT_EQ(ring[3].dxCall, "D");
  // Walking back from the head meets the spots newest first and stops at the empty slot.
  std::string seen;
  for (int i = ring.head; !ring[i].record.empty(); i = ring.Prev(i)) seen += ring[i].dxCall;
  EXPECT_EQ(seen, "EDC");
}

TEST(SpotStoreTest, AHeadWithoutRecordIsClaimedAgain) {
  SpotStoreRing ring;
  ring.Dimension(5);
  ring.Append(Spot("A"));
  EXPECT_EQ(ring.ClaimHead(), 1);
  // A spot that claimed the slot but was dropped before its record was written leaves
  // the slot to the next one.
  EXPECT_EQ(ring.ClaimHead(), 1);
  ring[1].record = "x";
  EXPECT_EQ(ring.ClaimHead(), 2);
}

}  // namespace
}  // namespace qz::bulletins

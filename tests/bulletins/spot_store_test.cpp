// The in-memory ring of accepted spots.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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
  ring.SetRecord(1, "x");
  EXPECT_EQ(ring.ClaimHead(), 2);
}

}  // namespace
}  // namespace qz::bulletins

namespace qz::bulletins {
namespace {

constexpr const char* kRecord =
    "QZ11^14025.0^K1ABC^14-Dec-2026^0440Z^CQ up 2^DL1ABC^99^QZ1NODE^QZ1NODE^8^5^28^14^MA^^K^DL^FN42^JO62^^0^42/-71^^"
    "29500000";

TEST(SpotStoreTest, EveryFieldComesBackAsItWasWritten) {
  SpotStoreRing ring;
  ring.Dimension(4);
  StoredSpot s;
  s.record = kRecord;
  s.frequency = core::Freq::Parse("14025.0");
  s.dxCall = "K1ABC";      // equal to a record field
  s.spotter = "DL1ABC";
  s.comment = "CQ UP 2";   // not a record field
  s.flags = 0x121;
  s.minute = 280;
  s.epochMinutes = 29500000;
  s.hops = 7;
  s.dxState = "MA";
  s.spotterState = "";
  s.dxPrefix = "K";
  s.spotterPrefix = "DL";
  ring.Append(s);
  // A second spot shares the repeating fields with the first.
  StoredSpot t = s;
  t.record = "QZ11^7010.5^JA1XYZ^14-Dec-2026^0441Z^^G4ABC^99^QZ1NODE^QZ1NODE^8^5^28^14^^^JA^G^^^^0^^^29500001";
  t.dxCall = "JA1XYZ";
  t.comment = "";
  ring.Append(t);

  for (const StoredSpot* want : {&s, &t}) {
    const StoredSpot got = ring[want == &s ? 0 : 1];
    EXPECT_EQ(got.record, want->record);
    EXPECT_EQ(got.frequency, want->frequency);
    EXPECT_EQ(got.dxCall, want->dxCall);
    EXPECT_EQ(got.spotter, want->spotter);
    EXPECT_EQ(got.comment, want->comment);
    EXPECT_EQ(got.flags, want->flags);
    EXPECT_EQ(got.minute, want->minute);
    EXPECT_EQ(got.epochMinutes, want->epochMinutes);
    EXPECT_EQ(got.hops, want->hops);
    EXPECT_EQ(got.dxState, want->dxState);
    EXPECT_EQ(got.spotterState, want->spotterState);
    EXPECT_EQ(got.dxPrefix, want->dxPrefix);
    EXPECT_EQ(got.spotterPrefix, want->spotterPrefix);
  }
  EXPECT_EQ(ring.Record(1), t.record);
  // Emptying the record keeps the texts that were references into it.
  ring.SetRecord(0, "");
  EXPECT_EQ(ring[0].record, "");
  EXPECT_EQ(ring[0].dxCall, "K1ABC");
  EXPECT_EQ(ring[0].dxState, "MA");
  EXPECT_THROW((void)ring[5], std::out_of_range);
}

// The slots the index gives for a call are exactly those a walk back from the head meets,
// in the same order, however the slots were written.
TEST(SpotStoreTest, CallIndexAgreesWithAWalkOfTheRing) {
  SpotStoreRing ring;
  ring.Dimension(30);
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) % 1000; };
  const char* calls[] = {"A1A", "B1B", "C1C", ""};
  for (int round = 0; round < 2000; ++round) {
    const int slot = static_cast<int>(next() % 31);
    const std::string call = calls[next() % 4];
    switch (next() % 4) {
      case 0: ring.Put(slot, {.record = "r", .dxCall = call}); break;
      case 1: ring.SetComparison(slot, call, core::Freq{}, "S", "", 0, 0, 0); break;
      case 2: ring.Append({.record = "r", .dxCall = call}); break;
      default: ring.SetRecord(slot, next() % 2 ? "" : "x"); break;
    }
    const int from = static_cast<int>(next() % 31);
    const int stop = static_cast<int>(next() % 31);
    for (const char* c : calls) {
      std::vector<int> walked, indexed;
      for (int i = from; i != stop; i = ring.Prev(i)) {
        if (ring[i].dxCall == c) walked.push_back(i);
      }
      ring.ForEachOfCall(c, from, stop, [&](int i) {
        indexed.push_back(i);
        return false;
      });
      if (std::string_view(c).empty()) {
        // An empty call is not indexed: every slot of the range is visited.
        EXPECT_EQ(indexed.size(), static_cast<std::size_t>((from - stop + 31) % 31));
      } else {
        ASSERT_EQ(indexed, walked) << "call " << c << " from " << from << " stop " << stop << " round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace qz::bulletins

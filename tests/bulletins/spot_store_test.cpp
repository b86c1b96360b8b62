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

namespace qz::bulletins {
namespace {

// Every write path against a plain copy of what was written: whatever the packing makes
// of a spot (shared texts, the time and stamp marks, a frequency taken from the record,
// texts as references), each field reads back exactly, and the slots keep their memory
// apart when sizes change.
TEST(SpotStoreTest, RandomWritesReadBackAsAPlainCopyHoldsThem) {
  constexpr int kMax = 40;
  SpotStoreRing ring;
  ring.Dimension(kMax);
  std::vector<StoredSpot> model(kMax + 1);
  std::uint32_t seed = 99;
  auto next = [&](std::uint32_t n) { return seed = seed * 1103515245u + 12345u, (seed >> 16) % n; };
  const char* calls[] = {"K1ABC", "JA1XYZ", "", "DL0AA", "0440Z", "14025.0"};
  const char* freqs[] = {"14025.0", "7010.55", "", "abc", "1.8e3", "14025.00", "99999999999999999999"};
  const char* times[] = {"0440Z", "0000Z", "2359Z", "440Z", "", "0440"};
  const char* comments[] = {"CQ", "", "up 2", "CW 23 dB 25 WPM CQ", "29500000", "0440Z"};
  const auto recordOf = [&](const StoredSpot& s, int fieldCount) {
    std::string r = "QZ11^" + std::string(freqs[next(std::size(freqs))]) + "^" + s.dxCall + "^14-Dec-2026^" +
                    times[next(std::size(times))] + "^" + s.comment + "^" + s.spotter;
    for (int k = 7; k < fieldCount; ++k) {
      r += "^";
      if (k == 24) {
        r += next(3) ? std::to_string(s.epochMinutes) : "00" + std::to_string(s.epochMinutes);
      } else if (next(3)) {
        r += k == 16 ? s.dxPrefix : k == 14 ? s.dxState : "F" + std::to_string(next(50));
      }
    }
    return r;
  };
  for (int round = 0; round < 5000; ++round) {
    const int slot = static_cast<int>(next(kMax + 1));
    StoredSpot s = model[static_cast<std::size_t>(slot)];
    switch (next(6)) {
      case 0: {
        s = StoredSpot{};
        s.dxCall = calls[next(std::size(calls))];
        s.spotter = next(2) ? "G4ABC" : "";
        s.comment = comments[next(std::size(comments))];
        s.minute = next(2) ? 280 : static_cast<std::int32_t>(next(1500)) - 30;  // 280: "0440Z"
        s.epochMinutes = next(4) ? 29500000 + static_cast<std::int32_t>(next(100)) : 0;
        s.flags = next(2) ? static_cast<std::int32_t>(0x80000001u) : static_cast<std::int32_t>(next(300));
        s.hops = static_cast<std::uint8_t>(next(256));
        s.dxPrefix = next(2) ? "K" : "";
        s.dxState = next(2) ? "MA" : "";
        s.spotterPrefix = next(2) ? "G" : "JA";
        s.spotterState = next(5) ? "" : "  ";
        s.record = next(5) ? recordOf(s, 7 + static_cast<int>(next(30))) : "";
        s.frequency = next(3) ? core::Freq::Parse(s.record.empty() ? "0" : s.record.substr(5, 7))
                              : core::Freq::FromUnits(static_cast<std::int64_t>(next(100000)) - 500);
        ring.Put(slot, s);
        break;
      }
      case 1:
        s.dxCall = calls[next(std::size(calls))];
        s.frequency = core::Freq::FromKHz(14000 + static_cast<int>(next(50)));
        s.spotter = "SP" + std::to_string(next(9));
        s.comment = comments[next(std::size(comments))];
        s.hops = static_cast<std::uint8_t>(next(99));
        s.minute = next(2) ? 280 : static_cast<std::int32_t>(next(1440));
        s.flags = static_cast<std::int32_t>(next(8));
        ring.SetComparison(slot, s.dxCall, s.frequency, s.spotter, s.comment, s.hops, s.minute, s.flags);
        break;
      case 2:
        s.flags = static_cast<std::int32_t>(next(1000));
        s.dxState = next(2) ? "CA" : "";
        s.spotterState = "";
        s.dxPrefix = next(2) ? "K" : "VE";
        s.spotterPrefix = "DL";
        ring.SetLookup(slot, s.flags, s.dxState, s.spotterState, s.dxPrefix, s.spotterPrefix);
        break;
      case 3:
        s.record = next(4) ? recordOf(s, 25 + static_cast<int>(next(12))) : "";
        ring.SetRecord(slot, s.record);
        break;
      case 4:
        // A new stamp after the record: the record keeps the stamp it spells.
        s.epochMinutes = 29500000 + static_cast<std::int32_t>(next(100));
        ring.Stamp(slot, s.epochMinutes);
        break;
      default:
        s.hops = static_cast<std::uint8_t>(next(256));
        ring.SetHops(slot, s.hops);
        break;
    }
    model[static_cast<std::size_t>(slot)] = s;

    const int probe = static_cast<int>(next(kMax + 1));
    const StoredSpot& want = model[static_cast<std::size_t>(probe)];
    const StoredSpot got = ring[probe];
    ASSERT_EQ(got.record, want.record) << "round " << round;
    ASSERT_EQ(got.frequency, want.frequency) << "round " << round << " " << want.record;
    ASSERT_EQ(got.dxCall, want.dxCall) << "round " << round;
    ASSERT_EQ(got.spotter, want.spotter);
    ASSERT_EQ(got.comment, want.comment);
    ASSERT_EQ(got.flags, want.flags);
    ASSERT_EQ(got.minute, want.minute);
    ASSERT_EQ(got.epochMinutes, want.epochMinutes);
    ASSERT_EQ(got.hops, want.hops);
    ASSERT_EQ(got.dxState, want.dxState);
    ASSERT_EQ(got.spotterState, want.spotterState);
    ASSERT_EQ(got.dxPrefix, want.dxPrefix);
    ASSERT_EQ(got.spotterPrefix, want.spotterPrefix);
    ASSERT_EQ(ring.Record(probe), want.record);
    ASSERT_EQ(ring.HasRecord(probe), !want.record.empty());
    const StoredSpotView v = ring.View(probe);
    ASSERT_EQ(v.frequency, want.frequency);
    ASSERT_EQ(v.dxCall, want.dxCall);
    ASSERT_EQ(v.spotter, want.spotter);
    ASSERT_EQ(v.comment, want.comment);
    ASSERT_EQ(v.epochMinutes, want.epochMinutes);
  }
  // The index agrees with the model for every call.
  for (const char* c : calls) {
    if (std::string_view(c).empty()) continue;
    std::vector<int> walked, indexed;
    for (int i = ring.MaxIndex(); i >= 0; --i) {
      if (model[static_cast<std::size_t>(i)].dxCall == c) walked.push_back(i);
    }
    ring.ForEachOfCall(c, ring.MaxIndex(), ring.MaxIndex() + 1 > 0 ? -1 : 0, [&](int i) {
      indexed.push_back(i);
      return false;
    });
    EXPECT_EQ(indexed, walked) << c;
  }
}

// A record of more fields than the ring splits, and a very long comment, come back whole.
// A spot is written in steps as the intake learns more of it, each step packing it anew;
// a ring that has wrapped gives back its oldest spot's room for each new one. Room given
// back must be taken again by the next block of that size, whatever the length of the
// packed text: a full ring taking spot after spot holds what it held.
TEST(SpotStoreTest, RoomGivenBackIsTakenAgain) {
  SpotStoreRing ring;
  ring.Dimension(100);
  const auto write = [&](int n) {
    const int i = ring.ClaimHead();
    const std::string dx = "K" + std::to_string(n % 10) + std::string(1 + n % 7, 'A');
    const std::string comment(n % 13, 'c');
    ring.SetComparison(i, dx, core::Freq::Parse("14025.1"), "DL1ABC", comment, 0, 600, 0);
    ring.SetLookup(i, 0, "MA", "", "K", "DL");
    ring.SetRecord(i, "QZ11^14025.1^" + dx + "^15-Dec-2026^1000Z^" + comment + "^DL1ABC");
    ring.Stamp(i, 29500000 + n);
  };
  for (int n = 0; n < 300; ++n) write(n);
  const std::size_t full = ring.BytesHeld();
  for (int n = 300; n < 20000; ++n) write(n);
  EXPECT_LE(ring.BytesHeld(), full + 4096) << "grew from " << full;
}

TEST(SpotStoreTest, LongRecordsComeBackWhole) {
  SpotStoreRing ring;
  ring.Dimension(3);
  StoredSpot s;
  for (int k = 0; k < 40; ++k) s.record += (k ? "^" : "") + std::to_string(k % 7);
  s.dxCall = "K1ABC";
  s.comment = std::string(3000, 'x');
  ring.Append(s);
  EXPECT_EQ(ring[0].record, s.record);
  EXPECT_EQ(ring[0].comment, s.comment);
  EXPECT_EQ(ring.View(0).comment, s.comment);
}

// The stamp count tells an empty ring: a loaded or stamped spot makes it non-empty, and
// its going again makes it empty.
TEST(SpotStoreTest, NoneStampedWhileNoSlotHasAStamp) {
  SpotStoreRing ring;
  ring.Dimension(5);
  EXPECT_TRUE(ring.NoneStamped());
  ring.Stamp(2, 29500000);
  EXPECT_FALSE(ring.NoneStamped());
  StoredSpot stamped;
  stamped.record = "r";
  stamped.epochMinutes = 7;
  ring.Put(3, stamped);
  ring.Stamp(2, 0);
  EXPECT_FALSE(ring.NoneStamped());
  ring.Put(3, {});
  EXPECT_TRUE(ring.NoneStamped());
  ring.Dimension(5);
  EXPECT_TRUE(ring.NoneStamped());
}

}  // namespace
}  // namespace qz::bulletins

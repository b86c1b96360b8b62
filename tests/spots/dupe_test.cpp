// The spot dupe test over scripted sequences of spots on the manual clock.
#include <gtest/gtest.h>
#include <vector>

#include "spots/spot_test_support.h"

namespace qz::spots {
namespace {

using test::Offer;
using test::SpotBench;

TEST(DupeTest, EmptyStoreFillsSlotZeroThenOne) {
  SpotBench b;
  auto& store = b.t.node.bulletins.SpotStore;
  EXPECT_FALSE(b.Dupe(Offer{}));
  EXPECT_EQ(store.head, 0);
  EXPECT_EQ(store[0].dxCall, "K1ABC");
  EXPECT_FALSE(b.Dupe(Offer{.dx = "G3XYZ"}));
  EXPECT_EQ(store.head, 1);
  EXPECT_EQ(store[1].dxCall, "G3XYZ");
  EXPECT_EQ(store[1].spotter, "DL1ABC");
  EXPECT_EQ(store[1].frequency, core::Freq::FromKHz(14025));
  EXPECT_EQ(store[1].comment, "CQ");
  EXPECT_EQ(store[1].hops, 5);
  EXPECT_EQ(b.t.node.ui.SpotDataText[20], "1");
}

TEST(DupeTest, RepeatWithinFourteenMinutesOfAcceptance) {
  SpotBench b;
  ASSERT_FALSE(b.Dupe(Offer{.dx = "FILLER"}));
  ASSERT_FALSE(b.Dupe(Offer{}));                // K1ABC at minute 0
  b.Minutes(1);
  ASSERT_FALSE(b.Dupe(Offer{.dx = "G3XYZ"}));
  b.Minutes(13);
  // Minute 14: the same spot from a second node is a dupe.
  EXPECT_TRUE(b.Dupe(Offer{.spotter = "DL1ABC-2", .hops = 4}));
  b.Minutes(1);
  // Minute 15: K1ABC has aged out of the window.
  EXPECT_FALSE(b.Dupe(Offer{}));
  EXPECT_EQ(b.t.node.bulletins.SpotStore.SpotWindowStart, 2);
}

// A ring without any stamp: the window start goes straight to the head, where the walk
// over every aged slot would have ended (here after as many steps as the head's index).
TEST(DupeTest, AnEmptyRingMovesTheWindowStartToTheHead) {
  SpotBench b;
  auto& store = b.t.node.bulletins.SpotStore;
  store.Dimension(50);
  store.head = 3;
  store.SpotWindowStart = 7;
  EXPECT_FALSE(b.Dupe(Offer{}));
  EXPECT_EQ(store.SpotWindowStart, 3);
  EXPECT_EQ(store.head, 3);
  EXPECT_EQ(store[3].dxCall, "K1ABC");
  // Once a spot is stamped the ring is no longer empty and the walk runs as before.
  EXPECT_FALSE(store.NoneStamped());
}

// The spot at the window start is compared while it is inside the window: on a fresh
// node and after a quiet spell the start stands on the first spot's own slot.
TEST(DupeTest, TheSpotAtTheWindowStartIsComparedWhileInTheWindow) {
  struct Case {
    const char* what;
    bool quietSpellFirst;
    std::vector<Offer> between;  // accepted after K1ABC, before its copy
    int minutesBeforeCopy;
    bool dupe;
  };
  const Case cases[] = {
      {"fresh node, copy next", false, {}, 0, true},
      {"fresh node, copy after another spot", false, {Offer{.dx = "G3XYZ"}}, 0, true},
      {"fresh node, copy after two spots", false, {Offer{.dx = "G3XYZ"}, Offer{.dx = "F5AB"}}, 2, true},
      {"quiet spell, copy next", true, {}, 0, true},
      {"quiet spell, copy after another spot", true, {Offer{.dx = "G3XYZ"}}, 1, true},
      {"fresh node, copy at minute 14", false, {Offer{.dx = "G3XYZ"}}, 14, true},
      {"fresh node, copy at minute 15", false, {Offer{.dx = "G3XYZ"}}, 15, false},
      {"quiet spell, copy at minute 15", true, {}, 15, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpotBench b;
    if (c.quietSpellFirst) {
      ASSERT_FALSE(b.Dupe(Offer{.dx = "OLD"}));
      b.Minutes(30);
    }
    ASSERT_FALSE(b.Dupe(Offer{}));
    for (const Offer& o : c.between) ASSERT_FALSE(b.Dupe(o));
    b.Minutes(c.minutesBeforeCopy);
    EXPECT_EQ(b.Dupe(Offer{.spotter = "DL1ABC-2", .hops = 4}), c.dupe);
  }
}

TEST(DupeTest, SpotDupeRules) {
  struct Case {
    const char* what;
    Offer stored;
    Offer offered;
    bool dupe;
  };
  const Case cases[] = {
      {"0.11 kHz apart", Offer{.freq = "14025.00"}, Offer{.freq = "14025.11"}, true},
      {"0.11 kHz below", Offer{.freq = "14025.11"}, Offer{.freq = "14025"}, true},
      {"0.12 kHz apart", Offer{.freq = "14025.00"}, Offer{.freq = "14025.12"}, false},
      {"other DX", Offer{}, Offer{.dx = "K1ABD"}, false},
      {"DX case", Offer{}, Offer{.dx = "k1abc"}, false},
      {"spotter SSID", Offer{.spotter = "DL1ABC-1"}, Offer{.spotter = "DL1ABC-7"}, true},
      {"spotter a leading part", Offer{.spotter = "DL1AB"}, Offer{.spotter = "DL1A"}, true},
      {"spotter longer", Offer{.spotter = "DL1A"}, Offer{.spotter = "DL1AB"}, false},
      {"other spotter", Offer{.spotter = "DL1ABC"}, Offer{.spotter = "G4ABC"}, false},
      {"first word of the comment", Offer{.comment = "UP 2"}, Offer{.comment = "UP"}, true},
      {"comment longer", Offer{.comment = "UP"}, Offer{.comment = "UP 2"}, false},
      {"comment case", Offer{.comment = "UP 2"}, Offer{.comment = "up"}, false},
      {"no comment against one", Offer{.comment = "UP 2"}, Offer{.comment = ""}, true},
      {"no comment against none", Offer{.comment = ""}, Offer{.comment = ""}, true},
      {"one blank against none", Offer{.comment = " "}, Offer{.comment = " "}, true},
      {"comment against none", Offer{.comment = ""}, Offer{.comment = "UP"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpotBench b;
    ASSERT_FALSE(b.Dupe(Offer{.dx = "FILLER"}));
    ASSERT_FALSE(b.Dupe(c.stored));
    EXPECT_EQ(b.Dupe(c.offered), c.dupe);
  }
}

TEST(DupeTest, ShorterRoadMayBeResentOnce) {
  SpotBench b;
  auto& store = b.t.node.bulletins.SpotStore;
  ASSERT_FALSE(b.Dupe(Offer{.dx = "FILLER"}));
  ASSERT_FALSE(b.Dupe(Offer{.hops = 5}));
  const int slot = store.head;
  b.Minutes(3);

  EXPECT_TRUE(b.Dupe(Offer{.hops = 6}));  // not 2 above the stored count
  EXPECT_EQ(b.t.node.spots.ReSendHops, 0);
  EXPECT_TRUE(b.Dupe(Offer{.hops = 7}));
  EXPECT_EQ(b.t.node.spots.ReSendHops, 7);
  EXPECT_EQ(store[slot].hops, 7);
  EXPECT_TRUE(b.Dupe(Offer{.hops = 8}));  // must now beat 7 by 2
  EXPECT_EQ(b.t.node.spots.ReSendHops, 0);
  EXPECT_TRUE(b.Dupe(Offer{.hops = 9}));
  EXPECT_EQ(b.t.node.spots.ReSendHops, 9);
}

TEST(DupeTest, HighStoredCountsAndOldCopiesAreNeverResent) {
  SpotBench b;
  ASSERT_FALSE(b.Dupe(Offer{.dx = "FILLER"}));
  ASSERT_FALSE(b.Dupe(Offer{.hops = 15}));
  EXPECT_TRUE(b.Dupe(Offer{.hops = 40}));
  EXPECT_EQ(b.t.node.spots.ReSendHops, 0);

  // The spot's own time 15 minutes from the stored stamp: no re-send either.
  SpotBench c;
  ASSERT_FALSE(c.Dupe(Offer{.dx = "FILLER"}));
  ASSERT_FALSE(c.Dupe(Offer{.hops = 3}));
  Offer late{.hops = 9};
  c.Prepare(late);
  c.t.node.spots.SpotMinutes -= 15;
  core::StringArray f = c.Fields(late);
  EXPECT_TRUE(c.t.node.spots.DupeFound(f));
  EXPECT_EQ(c.t.node.spots.ReSendHops, 0);
}

TEST(DupeTest, HopCountsBeyondAByteAreKeptAtTheTop) {
  SpotBench b;
  auto& store = b.t.node.bulletins.SpotStore;
  ASSERT_FALSE(b.Dupe(Offer{.hops = 500}));
  EXPECT_EQ(store[store.head].hops, 255);
}

TEST(DupeTest, PosterOnlySpotIsComparedButNotStored) {
  SpotBench b;
  auto& store = b.t.node.bulletins.SpotStore;
  ASSERT_FALSE(b.Dupe(Offer{.dx = "FILLER"}));
  ASSERT_FALSE(b.Dupe(Offer{}));
  EXPECT_TRUE(b.Dupe(Offer{.posterOnly = true}));  // compared like any other
  const int head = store.head;
  EXPECT_FALSE(b.Dupe(Offer{.dx = "G3XYZ", .posterOnly = true}));
  EXPECT_EQ(store.head, head);
  EXPECT_FALSE(b.Dupe(Offer{.dx = "G3XYZ"}));  // the poster-only copy made it no dupe
}

TEST(DupeTest, WindowStartJumpsToAHeadThatWrappedToASmallIndex) {
  SpotBench b(20);
  auto& store = b.t.node.bulletins.SpotStore;
  ASSERT_FALSE(b.Dupe(Offer{.dx = "FILLER"}));
  // Slots 5..20 and 0..2 hold old spots; the head has wrapped to 2, the window start is 5.
  for (int i : {5, 10, 15, 20, 0, 1, 2}) {
    store.Put(i, {.record = "old",
                  .frequency = core::Freq::FromKHz(14025),
                  .dxCall = "K1ABC",
                  .spotter = "DL1ABC",
                  .comment = "CQ",
                  .epochMinutes = 1});
  }
  store.head = 2;
  store.SpotWindowStart = 5;
  // Two steps (the value of the head index) and the window start is the head: nothing is
  // compared, not even the matching old spots.
  EXPECT_FALSE(b.Dupe(Offer{}));
  EXPECT_EQ(store.SpotWindowStart, 2);
  EXPECT_EQ(store.head, 3);
}

TEST(DupeTest, SpotsPerHourFromTheEntriesStillInTheWindow) {
  SpotBench b;
  for (const char* dx : {"A1A", "B1B", "C1C", "D1D"}) ASSERT_FALSE(b.Dupe(Offer{.dx = dx}));
  b.Minutes(10);
  ASSERT_FALSE(b.Dupe(Offer{.dx = "E1E"}));
  ASSERT_FALSE(b.Dupe(Offer{.dx = "F1F"}));
  b.Minutes(5);
  // A1A..D1D age out; E1E at the window start and F1F after it: one entry, 12 per hour.
  ASSERT_FALSE(b.Dupe(Offer{.dx = "G1G"}));
  EXPECT_EQ(b.t.node.ui.SpotDataText[24], "12");
  EXPECT_EQ(b.t.node.spots.MaxSpotRate, 12);
  EXPECT_EQ(b.t.node.ui.SpotDataText[19], "4");
}

}  // namespace
}  // namespace qz::spots

// The spot filter: (user options, stored filters, item) -> sent or not, one row per rule.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "filters/filters_test_support.h"

namespace qz::filters::test {
namespace {

// Wishes for all five item kinds and no other option. Bit 0x4 is absent, so a row on a band edge
// is judged as NOBOB unless it adds that bit.
constexpr std::uint32_t kBase = 0x2 | 0x8 | 0x10 | 0x20 | 0x40;  // DX, ANN, WWV, WCY, WX

// One filter to store before a row runs. List text is the items, then the step count, then 1 for
// pass or 0 for reject: "DL,0,1" passes only DL. Window text is a flag and two minutes of the day
// in ascending order.
struct Stored {
  int kind;  // a FilterKind; kBandTime stores a window text
  int band;
  const char* text;
};

// One row of the table. The defaults describe a 20 metre CW spot of a JA station from a DL origin
// that a kBase user receives, so a row names only what differs. Designated initializers must
// follow declaration order, so moving a field breaks the rows that use it.
struct Case {
  const char* name = "";
  std::uint32_t userFlags = 0;
  std::vector<Stored> stored = {};
  // Has the same value as the matching wish bit in kBase: 2 for a spot, 8 announcement, 16 WWV, 32
  // WCY, 64 WX.
  int itemKind = 2;
  // Selects both band and segment: 14025 is band 6 and bit 0x20 of mask word 1, 14200 is bit 0x10
  // of word 2, and 2000 lies in no segment.
  double kHz = 14025;
  std::int32_t spotFlags = 0;
  const char* comment = "CQ";
  // In a fan-out the mode is also read from the comment; with false only the flags already on the
  // spot count, so an FT8 comment alone does not block it.
  bool fanOut = true;
  bool feed = false;
  int skimmerKind = 0;
  // Minute 600 is 10:00, outside the 360 to 540 window, so rows that test that window set their
  // own minute.
  int minute = 600;
  const char* originPrefix = "DL";
  const char* originState = "";
  const char* dxPrefix = "JA";
  const char* dxState = "";
  std::uint32_t mask1 = 0, mask2 = 0;
  bool expected = true;
};

class SpotFilterTable : public FiltersTest {
 protected:
  // Puts one row into the shared node and returns the filter's verdict. It always works on the
  // test user's stream and leaves the callsign alone, so a test that clears the callsign keeps it
  // cleared through later calls.
  bool Run(const Case& c) {
    Node& n = t.node;
    link::Stream& s = User();
    // The rows share one stream, so the lists and windows of the row before must go first or they
    // would judge this one too.
    Filters::ResetStreamFilters(s);
    s.UserFlags = c.userFlags;
    s.DxbmMask = {c.mask1, c.mask2};
    for (const Stored& st : c.stored) {
      // A window is not an item list and has its own setter. Its text is already in minutes, so no
      // clock or sun time is parsed here.
      if (st.kind == kBandTime) {
        F().SetBandTimeWindow(s, st.band, st.text);
      } else {
        F().StoreFilterValue(s, st.kind, st.band, st.text);
      }
    }
    n.link.ItemKind = c.itemKind;
    n.spots.SpotComment = c.comment;
    n.spots.SpotCommentUpper = c.comment;
    // The filter compares keywords with an upper-case copy, which the test must supply itself:
    // "qsl via" becomes "QSL VIA" and meets the keyword QSL.
    for (char& ch : n.spots.SpotCommentUpper)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    n.spots.SpotMinuteOfDay = c.minute;
    n.spots.SkimmerSpotKind = c.skimmerKind;
    n.spots.FeedSpotFlag = c.feed;
    n.ui.FanOutActive = c.fanOut ? 1 : 0;
    // The filter takes origin and DX data from the slot this index names, so it must match the
    // slot filled below. All four fields are rewritten for each row, which keeps old values out.
    n.geo.lookup.LookupSlot = 4;
    geo::LookupSlotData& slot = n.geo.lookup.Slots[4];
    slot.OriginPrefix = c.originPrefix;
    slot.OriginState = c.originState;
    slot.DxPrefix = c.dxPrefix;
    slot.DxState = c.dxState;
    F().bandPlan.SpotFreq = core::Freq::FromKHz(c.kHz);
    // Turns the frequency into band and segment, so it must follow the assignment above and
    // precede the filter call. Otherwise the row would be judged on the previous row's band.
    F().spotfreq2DxBM();
    return F().SpotFilter(c.spotFlags);
  }
};

TEST_F(SpotFilterTable, EachRuleDecides) {
  // Option bits work in both directions. 0x400000, 0x4000000 and 0x80000 let FT8, FT4 and feed
  // spots through, while 0x800000, 0x1000000 and 0x40000 hold back CW, RTTY and beacons. Window
  // "1,360,540" passes minutes 360 to 540 with both ends included; "0,300,1200" passes up to 300
  // and from 1200 on, so 301 fails.
  const std::vector<Case> cases = {
      // --- item kinds and the user's wishes
      {.name = "dx wanted", .userFlags = kBase},
      {.name = "dx not wanted", .userFlags = kBase & ~0x2u, .expected = false},
      {.name = "wwv wanted passes every filter", .userFlags = kBase, .stored = {{kDoc, 0, "DL,0,0"}},
       .itemKind = 16, .expected = true},
      {.name = "wwv not wanted", .userFlags = kBase & ~0x10u, .itemKind = 16, .expected = false},
      {.name = "wcy wanted", .userFlags = kBase, .itemKind = 32},
      // --- modes
      {.name = "ft8 comment in a fan-out needs FT8SPOTS", .userFlags = kBase, .comment = "ft8 -12dB",
       .expected = false},
      {.name = "ft8 comment with FT8SPOTS", .userFlags = kBase | 0x400000, .comment = "FT8 -12dB"},
      {.name = "stored spot judged by its stored flags", .userFlags = kBase, .comment = "FT8 -12dB",
       .fanOut = false},
      {.name = "ft8 and cw: ft8 decides", .userFlags = kBase | 0x400000 | 0x800000, .spotFlags = 32 | 16},
      {.name = "cw skimmer off", .userFlags = kBase | 0x800000, .spotFlags = 16, .expected = false},
      {.name = "cw word in comment", .userFlags = kBase | 0x800000, .comment = "CW 22 dB", .expected = false},
      {.name = "ft4 needs FT4SPOTS", .userFlags = kBase, .spotFlags = 64, .expected = false},
      {.name = "ft4 with FT4SPOTS", .userFlags = kBase | 0x4000000, .spotFlags = 64},
      {.name = "rtty off", .userFlags = kBase | 0x1000000, .spotFlags = 128, .expected = false},
      {.name = "psk passes whatever the options", .userFlags = kBase | 0x1000000 | 0x800000, .spotFlags = 0x100},
      // --- feed, beacon, band edge
      {.name = "feed spot not wanted", .userFlags = kBase, .spotFlags = 8, .feed = true, .expected = false},
      {.name = "feed spot wanted", .userFlags = kBase | 0x80000, .spotFlags = 8, .feed = true},
      {.name = "beacon rejected", .userFlags = kBase | 0x40000, .skimmerKind = 1, .expected = false},
      {.name = "beacon flag rejected", .userFlags = kBase | 0x40000, .spotFlags = 2, .expected = false},
      {.name = "beacon allowed", .userFlags = kBase, .skimmerKind = 1},
      {.name = "band edge from a node, BOB set", .userFlags = kBase | 0x4, .kHz = 14000},
      {.name = "band edge from a node, NOBOB", .userFlags = kBase, .kHz = 14000, .expected = false},
      {.name = "band edge from a feed, NOBOB", .userFlags = kBase | 0x80000, .kHz = 14000, .spotFlags = 8,
       .feed = true},
      {.name = "off the band edge, NOBOB", .userFlags = kBase, .kHz = 14025},
      // --- band-mode masks
      {.name = "20-CW rejected", .userFlags = kBase, .mask1 = 0x20, .expected = false},
      {.name = "20-SSB not in word 1", .userFlags = kBase, .kHz = 14200, .mask1 = 0x20},
      {.name = "20-SSB rejected in word 2", .userFlags = kBase, .kHz = 14200, .mask2 = 0x10, .expected = false},
      {.name = "no segment passes the masks", .userFlags = kBase, .kHz = 2000, .mask1 = 0xFFFFFFFF,
       .mask2 = 0xFFFFFFFF},
      // --- keywords
      {.name = "keyword reject matches upper-cased comment", .userFlags = kBase,
       .stored = {{kKeyword, 0, "QSL,0,0"}}, .comment = "qsl via", .expected = false},
      {.name = "keyword reject, no hit", .userFlags = kBase, .stored = {{kKeyword, 0, "QSL,0,0"}}},
      {.name = "keyword pass, no hit", .userFlags = kBase, .stored = {{kKeyword, 0, "IOTA,0,1"}},
       .expected = false},
      {.name = "keyword pass, hit", .userFlags = kBase, .stored = {{kKeyword, 0, "IOTA,0,1"}},
       .comment = "EU-005 iota"},
      {.name = "empty comment fails a pass list", .userFlags = kBase, .stored = {{kKeyword, 0, "IOTA,0,1"}},
       .comment = "", .expected = false},
      {.name = "empty comment passes a reject list", .userFlags = kBase, .stored = {{kKeyword, 0, "IOTA,0,0"}},
       .comment = ""},
      // --- band time
      {.name = "window start", .userFlags = kBase, .stored = {{kBandTime, 6, "1,360,540"}}, .minute = 360},
      {.name = "window stop", .userFlags = kBase, .stored = {{kBandTime, 6, "1,360,540"}}, .minute = 540},
      {.name = "after the window", .userFlags = kBase, .stored = {{kBandTime, 6, "1,360,540"}}, .minute = 541,
       .expected = false},
      {.name = "window of another band", .userFlags = kBase, .stored = {{kBandTime, 4, "1,360,540"}},
       .minute = 541},
      {.name = "no fallback to the All window", .userFlags = kBase, .stored = {{kBandTime, 0, "1,360,540"}},
       .minute = 541},
      {.name = "across midnight, inside the gap", .userFlags = kBase, .stored = {{kBandTime, 6, "0,300,1200"}},
       .minute = 301, .expected = false},
      {.name = "across midnight, gap start", .userFlags = kBase, .stored = {{kBandTime, 6, "0,300,1200"}},
       .minute = 300},
      {.name = "across midnight, gap end", .userFlags = kBase, .stored = {{kBandTime, 6, "0,300,1200"}},
       .minute = 1200},
      // --- countries and states
      {.name = "band DOC list wins over All", .userFlags = kBase,
       .stored = {{kDoc, 0, "DL,0,0"}, {kDoc, 6, "DL,0,1"}}},
      {.name = "other band uses All", .userFlags = kBase, .stored = {{kDoc, 0, "DL,0,0"}, {kDoc, 6, "DL,0,1"}},
       .kHz = 7025, .expected = false},
      {.name = "DOC pass list without origin", .userFlags = kBase, .stored = {{kDoc, 0, "F,G,0,1"}},
       .expected = false},
      {.name = "DOS skipped for KL7 origin", .userFlags = kBase, .stored = {{kDos, 0, "MA,0,1"}},
       .originPrefix = "KL7", .originState = "AK"},
      {.name = "DOS applies to K origin", .userFlags = kBase, .stored = {{kDos, 0, "MA,0,1"}},
       .originPrefix = "K", .originState = "TX", .expected = false},
      {.name = "DXCTY reject", .userFlags = kBase, .stored = {{kDxcty, 6, "JA,0,0"}}, .expected = false},
      {.name = "DXSTATE for a K station", .userFlags = kBase, .stored = {{kDxstate, 0, "TX,0,0"}},
       .dxPrefix = "K", .dxState = "TX", .expected = false},
      {.name = "DXSTATE not for a DL station", .userFlags = kBase, .stored = {{kDxstate, 0, "TX,0,0"}},
       .dxPrefix = "DL", .dxState = "TX"},
      {.name = "DOZ and DXZ decide nothing", .userFlags = kBase, .stored = {{kDoz, 0, "14,0,0"}, {kDxz, 0, "25,0,0"}}},
      // --- announcements and WX
      {.name = "AOC pass", .userFlags = kBase, .stored = {{kAoc, 0, "DL,0,1"}}, .itemKind = 8},
      {.name = "AOC pass, other origin", .userFlags = kBase, .stored = {{kAoc, 0, "DL,0,1"}}, .itemKind = 8,
       .originPrefix = "F", .expected = false},
      {.name = "AOS for a VE origin", .userFlags = kBase, .stored = {{kAos, 0, "ON,0,0"}}, .itemKind = 8,
       .originPrefix = "VE", .originState = "ON", .expected = false},
      {.name = "announcement not wanted", .userFlags = kBase & ~0x8u, .itemKind = 8, .expected = false},
      {.name = "WOC reject", .userFlags = kBase, .stored = {{kWoc, 0, "DL,0,0"}}, .itemKind = 64,
       .expected = false},
      {.name = "WOS only for K/VE", .userFlags = kBase, .stored = {{kWos, 0, "TX,0,0"}}, .itemKind = 64,
       .originState = "TX"},
      {.name = "AOC list does not judge WX", .userFlags = kBase, .stored = {{kAoc, 0, "DL,0,0"}}, .itemKind = 64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c), c.expected) << c.name;
  }
}

TEST_F(SpotFilterTable, AStreamWithoutCallsignGetsNoSpot) {
  // Cleared once for both calls below, since Run does not set it again.
  User().Callsign.clear();
  EXPECT_FALSE(Run({.name = "", .userFlags = kBase}));
  // A bulletin still goes.
  EXPECT_TRUE(Run({.name = "", .userFlags = kBase, .itemKind = 16}));
}

TEST_F(SpotFilterTable, MarksAndDerivedFlagsAreLeftForTheCaller) {
  // Both marks start as false, so finding them true proves this call set them. Together they show
  // that the spot got past the band test and was then stopped by the keyword.
  F().BandFilterPassed = false;
  F().KeywordRejected = false;
  EXPECT_FALSE(Run({.name = "", .userFlags = kBase, .stored = {{kKeyword, 0, "QSL,0,0"}}, .comment = "QSL OK"}));
  EXPECT_TRUE(F().BandFilterPassed);
  EXPECT_TRUE(F().KeywordRejected);
  // The comment's mode and the beacon mark stay on the spot for the next users.
  Run({.name = "", .userFlags = kBase, .comment = "RTTY 45", .skimmerKind = 2});
  // The row passes spotFlags as 0, so both bits were added during the call: 128 from the word RTTY
  // and 2 for the beacon.
  EXPECT_EQ(t.node.spots.SpotFlags, 128 | 2);
}

TEST_F(SpotFilterTable, TheConsoleFailsEveryListTest) {
  // Run serves only the user's stream, so the console is set up by hand. With a callsign, the DX
  // wish and a pass list that names the spot's own origin, nothing but the list test on stream 0
  // is left to refuse the spot.
  t.node.link.StreamTable[0].Callsign = "QZ1NODE";
  t.node.link.CurrentStream = 0;
  t.node.link.StreamTable[0].UserFlags = kBase;
  F().StoreFilterValue(t.node.link.StreamTable[0], kDoc, 0, "DL,0,1");
  t.node.link.ItemKind = 2;
  t.node.geo.lookup.LookupSlot = 4;
  t.node.geo.lookup.Slots[4].OriginPrefix = "DL";
  F().bandPlan.SpotFreq = core::Freq::FromKHz(14025);
  F().spotfreq2DxBM();
  EXPECT_FALSE(F().SpotFilter(0));
}

// Lists are found by bisection over the stored order, then a short scan.
TEST_F(SpotFilterTable, ListsOfAnyLengthAreSearchedCorrectly) {
  link::Stream& s = User();
  t.node.geo.lookup.LookupSlot = 4;
  // The lengths cover one and two items, where no halving step is stored, and both sides of a
  // change in the step count: 6 items give 1 step, 7 give 2.
  for (const int count : {1, 2, 6, 7, 12, 100, 683}) {
    std::vector<std::string> values;
    for (int i = 0; i < count; ++i) {
      char v[16];
      // Zero padding makes text order equal number order, which bisection needs; the largest value
      // is P2046. Steps of three leave room between neighbours for values that are not in the
      // list.
      std::snprintf(v, sizeof v, "P%04d", i * 3);
      values.emplace_back(v);
    }
    // The step count the command stores for this many items.
    std::string text;
    for (const std::string& v : values) text += v + ",";
    int n = count - 1;
    int r = 1;
    int steps = 0;
    for (;; ++r) {
      // Halves round to even, and the loop depends on it: 0.5 becomes 0 and ends it, where
      // rounding up would hold n at 1 forever. For 7 items n runs 6, 3, 2, 1, 0, so r ends at 4
      // and the step count is 2.
      n = static_cast<int>(core::BankersRound(n / 2.0));
      if (n < 1) {
        // One or two items stop at r = 1, which would give -1 without the lower limit of 0.
        steps = std::max(r - 2, 0);
        break;
      }
    }
    text += std::to_string(steps) + ",1";
    F().StoreFilterValue(s, kDoc, 0, text);
    for (int i = 0; i < count; ++i) {
      EXPECT_TRUE(F().PassesFilter(kDoc, values[static_cast<std::size_t>(i)], 0)) << count << " " << i;
      char miss[16];
      // One above a stored value, so each miss falls just after an entry: P0001 lies between P0000
      // and P0003.
      std::snprintf(miss, sizeof miss, "P%04d", i * 3 + 1);
      EXPECT_FALSE(F().PassesFilter(kDoc, miss, 0)) << count << " " << miss;
    }
    // These sort before the first and after the last entry, so the search must stop at both ends
    // of the list.
    EXPECT_FALSE(F().PassesFilter(kDoc, "A", 0));
    EXPECT_FALSE(F().PassesFilter(kDoc, "Z", 0));
  }
}

TEST_F(SpotFilterTable, ADamagedListIsReportedEmptiedAndFails) {
  link::Stream& s = User();
  // The x stands where the step count belongs. DL is in the list and the flag says pass, yet the
  // first test must fail because the list cannot be read.
  F().StoreFilterValue(s, kDoc, 0, "DL,F,x,1");
  EXPECT_FALSE(F().PassesFilter(kDoc, "DL", 0));
  EXPECT_NE(ErrorLog().find("PassesFilter.  Where = "), std::string::npos);
  // Emptied: no filter from then on.
  EXPECT_TRUE(F().PassesFilter(kDoc, "DL", -1));
}

// An announcement's list test must not leave band 0 behind for a later spot that the band
// plan answers from its cache.
TEST_F(SpotFilterTable, AnAnnouncementDoesNotChangeTheNextSpotsBand) {
  // The two lists give opposite answers for origin DL: band 6 rejects it for spots, and the All
  // list passes it for announcements.
  const Case spot{.name = "", .userFlags = kBase, .stored = {{kDoc, 6, "DL,0,0"}, {kAoc, 0, "DL,0,1"}},
                  .expected = false};
  EXPECT_FALSE(Run(spot));
  // SpotFilter is called directly from here on, because Run would reset the stream and set up the
  // frequency again.
  t.node.link.ItemKind = 8;
  EXPECT_TRUE(F().SpotFilter(0));
  t.node.link.ItemKind = 2;
  F().spotfreq2DxBM();  // the same frequency: answered from the cache
  EXPECT_EQ(F().bandPlan.SpotBand, 6);
  // Had the band stayed at 0, the filter would look at the All DOC list, which is empty here, and
  // let the spot through.
  EXPECT_FALSE(F().SpotFilter(0));
}

}  // namespace
}  // namespace qz::filters::test

// The per-user "DX de" line: widths, add-ons, the bell, and the cache that builds each
// distinct line once per spot.
#include <gtest/gtest.h>

#include <string>

#include "spots/custom_line.h"
#include "spots/spot_lines.h"

namespace qz::spots {
namespace {

// A DX and a spotter whose items all differ, so an add-on taken from the wrong side or field shows
// up in the line. The spotter has no state, which is why the USSTATE lines below have nothing
// after the time.
SpotSides Sides() {
  SpotSides s;
  s.Dx = {"K", 291, "5", "8", 5, 8, "MA", "FN42"};
  s.Spotter = {"DL", 230, "14", "28", 14, 28, "", "JO62"};
  return s;
}

// The two base lines of one spot, l1 with the frequency to one decimal and l2 to two. The builder
// is handed one of them and fits it to the user's width and options.
struct Lines {
  std::string l1, l2;
  Lines() { BuildDxDeLines("DL1ABC", "14025.1", "14025.10", "K1ABC", "CQ CQ up 2", l1, l2); }
  // The choice has to agree with the flags given to the builder. The reference points into this
  // object, which must outlive its use.
  const std::string& For(std::uint32_t flags) const { return flags & kFlagTwoDecimals ? l2 : l1; }
};

// One expected line. The width counts up to the end of the time; the spotter's add-on, the bell
// and the line end come after it. At width 45 the time fills columns 41 to 45 and the DX add-on
// ends in column 39. The comment would start in column 40, the blank before the time, so none of
// it appears.
struct Golden {
  int width;
  std::uint32_t flags;
  const char* line;
};

// Widths 45, 75, 80 and 130; no option, DXSQTH, USSTATE, DXGRID, DXCQ, DXITU, BEEP, two
// decimals, DXSQTH with BEEP.
constexpr Golden kGolden[] = {
    {45, 0x0, "DX de DL1ABC:    14025.1  K1ABC         1234Z\r\n"},
    {45, 0x1000, "DX de DL1ABC:    14025.1  K1ABC       K 1234Z DL\r\n"},
    {45, 0x4000, "DX de DL1ABC:    14025.1  K1ABC      MA 1234Z\r\n"},
    {45, 0x2000, "DX de DL1ABC:    14025.1  K1ABC    FN42 1234Z JO62\r\n"},
    {45, 0x200, "DX de DL1ABC:    14025.1  K1ABC       5 1234Z 14\r\n"},
    {45, 0x400, "DX de DL1ABC:    14025.1  K1ABC       8 1234Z 28\r\n"},
    {45, 0x100, "DX de DL1ABC:    14025.1  K1ABC         1234Z\a\r\n"},
    {45, 0x800, "DX de DL1ABC:   14025.10  K1ABC         1234Z\r\n"},
    {45, 0x1100, "DX de DL1ABC:    14025.1  K1ABC       K 1234Z DL\a\r\n"},
    {75, 0x0, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                     1234Z\r\n"},
    {75, 0x1000, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                   K 1234Z DL\r\n"},
    {75, 0x4000, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                  MA 1234Z\r\n"},
    {75, 0x2000, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                FN42 1234Z JO62\r\n"},
    {75, 0x200, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                   5 1234Z 14\r\n"},
    {75, 0x400, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                   8 1234Z 28\r\n"},
    {75, 0x100, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                     1234Z\a\r\n"},
    {75, 0x800, "DX de DL1ABC:   14025.10  K1ABC        CQ CQ up 2                     1234Z\r\n"},
    {75, 0x1100, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                   K 1234Z DL\a\r\n"},
    {80, 0x0, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                          1234Z\r\n"},
    {80, 0x1000, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                        K 1234Z DL\r\n"},
    {80, 0x4000, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                       MA 1234Z\r\n"},
    {80, 0x2000, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                     FN42 1234Z JO62\r\n"},
    {80, 0x200, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                        5 1234Z 14\r\n"},
    {80, 0x400, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                        8 1234Z 28\r\n"},
    {80, 0x100, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                          1234Z\a\r\n"},
    {80, 0x800, "DX de DL1ABC:   14025.10  K1ABC        CQ CQ up 2                          1234Z\r\n"},
    {80, 0x1100, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                        K 1234Z DL\a\r\n"},
    {130, 0x0, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                                                                            1234Z\r\n"},
    {130, 0x1000, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                                                                          K 1234Z DL\r\n"},
    {130, 0x4000, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                                                                         MA 1234Z\r\n"},
    {130, 0x2000, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                                                                       FN42 1234Z JO62\r\n"},
    {130, 0x200, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                                                                          5 1234Z 14\r\n"},
    {130, 0x400, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                                                                          8 1234Z 28\r\n"},
    {130, 0x100, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                                                                            1234Z\a\r\n"},
    {130, 0x800, "DX de DL1ABC:   14025.10  K1ABC        CQ CQ up 2                                                                            1234Z\r\n"},
    {130, 0x1100, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                                                                          K 1234Z DL\a\r\n"},
};

TEST(CustomLineTest, GoldenLines) {
  const Lines base;
  for (const Golden& g : kGolden) {
    SCOPED_TRACE(testing::Message() << g.width << " 0x" << std::hex << g.flags);
    CustomLineBuilder b;
    b.ResetCustomLineCache(Sides(), "1234Z");
    // The builder takes the width by reference and may correct it, so it gets a copy. The check
    // after the call shows that a width within the limits is left alone.
    int width = g.width;
    EXPECT_EQ(b.BuildCustomSpot2(base.For(g.flags), true, width, g.flags), g.line);
    EXPECT_EQ(width, g.width);
  }
}

TEST(CustomLineTest, OneBuilderForAllUsersGivesTheSameLines) {
  // The cached answers equal fresh ones, in any order of users.
  const Lines base;
  // One builder serves all rows for one spot, so lines that differ only in width or flags must not
  // be mixed up in its cache.
  CustomLineBuilder shared;
  shared.ResetCustomLineCache(Sides(), "1234Z");
  for (int round = 0; round < 2; ++round) {
    // The index is signed because the loop ends when it drops to -1; an unsigned one would never
    // be below 0.
    for (int i = static_cast<int>(std::size(kGolden)) - 1; i >= 0; --i) {
      const Golden& g = kGolden[i];
      int width = g.width;
      EXPECT_EQ(shared.BuildCustomSpot2(base.For(g.flags), true, width, g.flags), g.line);
    }
  }
  // The second round must add nothing: 4 widths with 9 flag sets make 36 lines, each built in the
  // first round.
  EXPECT_EQ(shared.LinesBuilt(), std::size(kGolden));
}

TEST(CustomLineTest, RepeatedUsersShareOneLine) {
  const Lines base;
  CustomLineBuilder b;
  b.ResetCustomLineCache(Sides(), "1234Z");
  int w1 = 75, w2 = 75;
  // Held as references because the addresses are compared below: an equal copy would not prove
  // that the cached line was shared.
  const std::string& first = b.BuildCustomSpot2(base.l1, true, w1, kFlagDxCq);
  const std::string& second = b.BuildCustomSpot2(base.l1, true, w2, kFlagDxCq | 0x2);  // other bits don't matter
  EXPECT_EQ(&first, &second);
  // Many more distinct lines later, the first reference still holds its line.
  for (int w = 45; w <= 130; ++w) {
    int width = w;
    // Widths 45 to 130 ask for 86 lines with other flags than the first. The cache must grow
    // without moving the strings it has handed out, or the first reference would dangle.
    b.BuildCustomSpot2(base.l1, true, width, 0);
  }
  EXPECT_EQ(first, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                   5 1234Z 14\r\n");
}

TEST(CustomLineTest, WidthIsCorrected) {
  const Lines base;
  CustomLineBuilder b;
  b.ResetCustomLineCache(Sides(), "1234Z");
  struct Case {
    int stored;
    int used;
  };
  // Too narrow and too wide are treated differently: below 45 the width becomes 75, so 44 gives
  // 75, while above 130 it becomes 130. Both results come up several times with one builder, so
  // the corrected width must be written back even when the line exists already.
  for (const Case c : {Case{30, 75}, Case{44, 75}, Case{45, 45}, Case{130, 130}, Case{131, 130}, Case{200, 130},
                       Case{0, 75}, Case{-5, 75}}) {
    int width = c.stored;
    const std::string& line = b.BuildCustomSpot2(base.l1, false, width, 0);
    EXPECT_EQ(width, c.used) << c.stored;
    // With the line end switched off and no flags, nothing follows the time, so the length equals
    // the width.
    EXPECT_EQ(line.size(), static_cast<std::size_t>(c.used)) << c.stored;
  }
  // The comment starts in column 40, so at this width only its "CQ CQ" fits before the time and
  // "up 2" is lost.
  int width = 50;
  // Cut at column 50, the time in 46 to 50; the bell without line end.
  EXPECT_EQ(b.BuildCustomSpot2(base.l1, false, width, kFlagBeep), "DX de DL1ABC:    14025.1  K1ABC        CQ CQ 1234Z\a");
}

TEST(CustomLineTest, AddOnsWithMissingItems) {
  const Lines base;
  SpotSides s = Sides();
  s.Dx.Prefix = "VP2E";
  // With the state empty, the last check below also shows that the winning add-on does not give
  // way to a lower one: USSTATE leaves the DX place blank although a locator is there to show.
  s.Dx.State = "";
  s.Dx.Locator = "FN42ab";
  s.Spotter.State = "NY";
  s.Spotter.Prefix = "K";
  CustomLineBuilder b;
  b.ResetCustomLineCache(s, "1234Z");
  // Shared by all the calls below, since 75 is within the limits and comes back unchanged.
  int width = 75;
  // A four-letter DX prefix still ends in column 69.
  EXPECT_EQ(b.BuildCustomSpot2(base.l1, true, width, kFlagDxSqth), "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                VP2E 1234Z K\r\n");
  // No DX state: only the spotter's after the time.
  EXPECT_EQ(b.BuildCustomSpot2(base.l1, true, width, kFlagUsState), "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                     1234Z NY\r\n");
  // A six-character locator shows its first four characters in columns 66 to 69.
  EXPECT_EQ(b.BuildCustomSpot2(base.l1, true, width, kFlagDxGrid), "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                FN42 1234Z JO62\r\n");
  // The add-on of the highest priority wins.
  EXPECT_EQ(b.BuildCustomSpot2(base.l1, true, width, kFlagDxGrid | kFlagUsState | kFlagDxItu), "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                     1234Z NY\r\n");
}

// An empty string is the builder's way of saying that this user gets no line, so a caller has to
// check for it before sending.
TEST(CustomLineTest, UsCallWithoutCqZoneGoesToNoPlainUser) {
  const Lines base;
  SpotSides s = Sides();
  // Only the number is cleared and the zone text stays "5", so the decision rests on the number.
  s.Dx.CqNumber = 0;
  CustomLineBuilder b;
  b.ResetCustomLineCache(s, "1234Z");
  // Neither the bell, the DXSQTH add-on nor two decimals lifts the rule.
  for (std::uint32_t flags : {0u, kFlagBeep, kFlagDxSqth, kFlagTwoDecimals}) {
    int width = 75;
    EXPECT_EQ(b.BuildCustomSpot2(base.For(flags), true, width, flags), "");
  }
}

TEST(CustomLineTest, ResetStartsTheNextSpot) {
  const Lines base;
  CustomLineBuilder b;
  b.ResetCustomLineCache(Sides(), "1234Z");
  int width = 75;
  // The same base line, width and flags are used again after the reset, so a cache that kept its
  // entries would return this line with the old time and prefixes.
  EXPECT_TRUE(b.BuildCustomSpot2(base.l1, true, width, kFlagDxSqth).ends_with("K 1234Z DL\r\n"));
  SpotSides s = Sides();
  s.Dx.Prefix = "JA";
  s.Spotter.Prefix = "G";
  b.ResetCustomLineCache(s, "2359Z");
  EXPECT_TRUE(b.BuildCustomSpot2(base.l1, true, width, kFlagDxSqth).ends_with("JA 2359Z G\r\n"));
  // The count starts over with the reset; otherwise it would be 2 here.
  EXPECT_EQ(b.LinesBuilt(), 1u);
}

}  // namespace
}  // namespace qz::spots

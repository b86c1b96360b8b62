// The stored spot line of the history commands.
#include <gtest/gtest.h>

#include <string>

#include "spots/old_spot.h"
#include "spots/spot_test_support.h"

namespace qz::spots {
namespace {

// Stored QZ11 records go through the history formatter, which lays them out as SH/DX or "DX de"
// lines with fixed columns, and through OldSpot, which fetches them from the store by index. The
// tests pin the rounding, the columns and the repaired width, which is handed back through the
// caller's variable. Counted from 0, fields 11 and 13 of this record hold 5 and 14, and fields 16
// and 17 hold K and DL; the add-on expectations rest on them.
constexpr const char* kRecord =
    "QZ11^14025.1^K1ABC^05-Mar-2024^1234Z^CQ CQ up 2^DL1ABC^99^QZ1NODE^QZ1NODE^8^5^28^14^MA^^K^DL^FN42^JO62^^32^"
    "42.5/-71.5^192.0.2.1^10456789";

// The spotter's CqNumber is not set here, yet the kFlagDxCq line below ends in 14: the printed
// number is the record's, not this one.
SpotSides Gates() {
  SpotSides s;
  s.Dx.Country = 291;
  s.Dx.CqNumber = 5;
  s.Dx.ItuNumber = 8;
  s.Spotter.Country = 230;
  s.Spotter.ItuNumber = 28;
  return s;
}

TEST(OldSpotTest, Frequency) {
  struct Case {
    const char* stored;
    const char* one;
    const char* two;
  };
  // Halves round up, so 14025.25 gives 14025.3 and 14025.125 gives 14025.13. Each form is rounded
  // from the stored text: 14025.149 gives 14025.1, where rounding its two-decimal form 14025.15
  // again would give 14025.2. A carry may add a digit (999.95 to 1000.0), and a comma counts as
  // the decimal point.
  const Case cases[] = {
      {"14025", "14025.0", "14025.00"},     {"14025.", "14025.0", "14025.00"},
      {"14025.1", "14025.1", "14025.10"},   {"14025.24", "14025.2", "14025.24"},
      {"14025.25", "14025.3", "14025.25"},  {"14025.125", "14025.1", "14025.13"},
      {"14025.149", "14025.1", "14025.15"}, {"999.95", "1000.0", "999.95"},
      {"14025,5", "14025.5", "14025.50"},   {"14025.1000", "14025.1", "14025.10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(OldSpotFrequency(c.stored, false), c.one);
    EXPECT_EQ(OldSpotFrequency(c.stored, true), c.two);
  }
}

TEST(OldSpotTest, ShDxLayout) {
  CustomLineBuilder lines;
  int width = 75;
  EXPECT_EQ(FormatOldSpot(kRecord, false, false, 0, width, Gates(), lines),
            " 14025.1  K1ABC       05-Mar-2024 1234Z  CQ CQ up 2                <DL1ABC>");
  // The second decimal takes the leading blank, so the DX call stays in column 11.
  EXPECT_EQ(FormatOldSpot(kRecord, false, true, 0, width, Gates(), lines),
            "14025.10  K1ABC       05-Mar-2024 1234Z  CQ CQ up 2                <DL1ABC>");
  // A frequency of 7, a DX call of 6 and a spotter of 4: 73 columns at width 75.
  const std::string line = FormatOldSpot("QZ11^14025.1^JA1XYZ^05-Mar-2024^1234Z^up 2^G4AB", false, false, 0, width,
                                         Gates(), lines);
  EXPECT_EQ(line, " 14025.1  JA1XYZ      05-Mar-2024 1234Z  up 2                      <G4AB>");
  EXPECT_EQ(line.size(), 73u);
  // A spotter longer than six: the line is exactly the width.
  width = 80;
  EXPECT_EQ(FormatOldSpot("QZ11^14025.1^JA1XYZ^05-Mar-2024^1234Z^up 2^DL1ABC-12", false, false, 0, width, Gates(),
                          lines)
                .size(),
            80u);
}

TEST(OldSpotTest, ShDxLayoutRepairsTheWidth) {
  struct Case {
    int stored;
    int used;
  };
  // Below 44 the width falls back to 75, 44 is raised to 45, and anything over 130 is cut to 130.
  for (const Case c : {Case{20, 75}, Case{43, 75}, Case{44, 45}, Case{45, 45}, Case{130, 130}, Case{200, 130}}) {
    CustomLineBuilder lines;
    int width = c.stored;
    FormatOldSpot(kRecord, false, false, 0, width, Gates(), lines);
    EXPECT_EQ(width, c.used) << c.stored;
  }
}

TEST(OldSpotTest, DxDeLayoutMatchesTheLiveLine) {
  CustomLineBuilder lines;
  int width = 75;
  EXPECT_EQ(FormatOldSpot(kRecord, true, false, 0, width, Gates(), lines),
            "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                     1234Z");
  EXPECT_EQ(FormatOldSpot(kRecord, true, true, 0, width, Gates(), lines),
            "DX de DL1ABC:   14025.10  K1ABC        CQ CQ up 2                     1234Z");
  // The add-on texts come from the record.
  EXPECT_EQ(FormatOldSpot(kRecord, true, false, kFlagDxCq, width, Gates(), lines),
            "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                   5 1234Z 14");
  // The DX side's text stands in column 69, before the time, and the spotter's follows the time,
  // past the width of 75; the bell comes last.
  EXPECT_EQ(FormatOldSpot(kRecord, true, false, kFlagDxSqth | kFlagBeep, width, Gates(), lines),
            "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                   K 1234Z DL\a");
  // A spotter of 4 and a frequency of 7: ":" in 11, the frequency ending in 24, the DX
  // call from 27 and the comment from 40.
  const std::string line =
      FormatOldSpot("QZ11^14025.1^JA1XYZ^05-Mar-2024^1234Z^up 2^G4AB", true, false, 0, width, Gates(), lines);
  EXPECT_EQ(line.substr(0, 43), "DX de G4AB:      14025.1  JA1XYZ       up 2");
  // find() counts from 0, so column 11 is 10 here.
  EXPECT_EQ(line.find(':'), 10u);
  EXPECT_EQ(line.find("JA1XYZ"), 26u);
  EXPECT_EQ(line.find("up 2"), 39u);
  // The "DX de" layout corrects the width as the live lines do.
  width = 44;
  FormatOldSpot(kRecord, true, false, 0, width, Gates(), lines);
  EXPECT_EQ(width, 75);
}

TEST(OldSpotTest, CompanionClientGetsTheRecord) {
  test::SpotBench b;
  auto& store = b.t.node.bulletins.SpotStore;
  b.t.node.spots.HistoryDxDeLayout = false;
  store.Dimension(5);
  store.SetRecord(3, kRecord);
  SpotUser client{.Stream = 4, .Callsign = "G4ABC", .SpotFormat = -1, .Width = 20};
  // SpotFormat -1 returns the record as stored and leaves even an unusable width of 20 alone.
  EXPECT_EQ(b.t.node.spots.OldSpot(3, client), kRecord);
  EXPECT_EQ(client.Width, 20);
  SpotUser plain{.Stream = 5, .Callsign = "G4ABD", .SpotFormat = 0, .Width = 20};
  // The layout reserves 6 characters for the spotter: 75 less 6, plus the 6 of DL1ABC. G4AB would
  // give 73.
  EXPECT_EQ(b.t.node.spots.OldSpot(3, plain).size(), 75u - 6 + 6);
  EXPECT_EQ(plain.Width, 75);
  // An index outside the store is reported and answers nothing.
  EXPECT_EQ(b.t.node.spots.OldSpot(99, plain), "");
}

}  // namespace
}  // namespace qz::spots

// The spot in hand: its record texts and node lines as the intake builds them, its time,
// its per-user lines and position text.
#include <gtest/gtest.h>

#include "spots/spot_test_support.h"

namespace qz::spots {
namespace {

TEST(SpotsTest, DateCacheTakesOnlyTheSameDate) {
  test::SpotBench b;
  Spots& s = b.t.node.spots;
  // The first call fills the cache, so the next one shows whether a date is matched whole: a match
  // on part of the text would leave SpotMinutes on the fifteenth.
  s.SpotTimeToMinutes("15-Mar-2024", 600);
  const std::int64_t fifteenth = s.SpotMinutes;
  // "5-Mar-2024" lies inside "15-Mar-2024", but it is ten days earlier.
  s.SpotTimeToMinutes("5-Mar-2024", 600);
  EXPECT_EQ(s.SpotMinutes, fifteenth - 10 * 1440);
  s.SpotTimeToMinutes("05-Mar-2024", 601);
  EXPECT_EQ(s.SpotMinutes, fifteenth - 10 * 1440 + 1);
  // 18407520 is the minutes from 1 January 1970 to 31 December 2004 (12783 days of 1440), the day
  // 0 that SpotMinutes counts from.
  EXPECT_EQ(s.SpotUnixSeconds, (s.SpotMinutes + 18407520) * 60);
  // 1 January 2005 is day 1.
  s.SpotTimeToMinutes("01-Jan-2005", 0);
  EXPECT_EQ(s.SpotMinutes, 1440);
  EXPECT_EQ(s.SpotUnixSeconds, 1104537600);
}

// The spotter carries its "-2" only in the PC11 fields; the record holds the bare call, so the
// expected texts show which source each one takes.
void FillSpot(Spots& s) {
  s.SpotPc11Fields = {"PC11", "14025.10", "K1ABC", "05-Mar-2024", "1234Z", "CQ CQ up 2", "DL1ABC-2", "QZ2NODE", "H9", "~"};
  s.QZ11Record = {"QZ11", "14025.10", "K1ABC", "05-Mar-2024", "1234Z", "CQ CQ up 2", "DL1ABC", "9", "QZ2NODE",
                  "QZ2NODE", "8", "5", "28", "14", "MA", "", "K", "DL", "FN42", "JO62", "", "", "42.5/-71.5", "",
                  "10456789"};
  s.SpotFlags = 0;
  s.SkimmerSpotKind = 1;
}

TEST(SpotsTest, RecordTextsOfABeacon) {
  test::SpotBench b;
  Spots& s = b.t.node.spots;
  FillSpot(s);
  // Turns "14025.10" into the one- and two-decimal texts that the two DX de lines need, so it runs
  // before BuildRecordTexts.
  s.MakeFrequencyTexts();
  s.BuildRecordTexts();
  EXPECT_EQ(s.SpotFileLine,
            "QZ11^14025.10^K1ABC^05-Mar-2024^1234Z^CQ CQ up 2^DL1ABC^9^QZ2NODE^QZ2NODE^8^5^28^14^MA^^K^DL^FN42^JO62^^2^"
            "42.5/-71.5^^10456789");
  // Unlike the file line, this one drops the "Z" of the time, names the spotter with its SSID and
  // ends in CR LF in place of the last field.
  EXPECT_EQ(s.QZ11Line,
            "QZ11^14025.10^K1ABC^05-Mar-2024^1234^CQ CQ up 2^DL1ABC-2^9^QZ2NODE^QZ2NODE^8^5^28^14^MA^^K^DL^FN42^JO62^^2^"
            "42.5/-71.5^^\r\n");
  EXPECT_EQ(s.DxDeLine1, "DX de DL1ABC-2:  14025.1  K1ABC        CQ CQ up 2                 ");
  EXPECT_EQ(s.DxDeLine2, "DX de DL1ABC-2: 14025.10  K1ABC        CQ CQ up 2                 ");
  s.BuildNodeLines(false);
  EXPECT_EQ(s.Pc11Line, "PC11^14025.1^K1ABC^05-Mar-2024^1234Z^CQ CQ up 2^DL1ABC-2^QZ2NODE^H9^~\r\n");
  EXPECT_EQ(s.Pc61Line, s.Pc11Line);
  // The lines built just above are still in place, so an empty Pc11Line proves the last hop clears
  // them.
  b.t.node.nodes.LastHopFlag = true;
  s.BuildNodeLines(false);
  EXPECT_EQ(s.Pc11Line, "");
}

TEST(SpotsTest, PerUserLineThroughTheNode) {
  test::SpotBench b;
  Spots& s = b.t.node.spots;
  FillSpot(s);
  s.MakeFrequencyTexts();
  s.BuildRecordTexts();
  s.SpotTimeText = "1234Z";
  b.t.node.geo.lookup.DxCqNumber = 5;
  s.ResetCustomLineCache();
  SpotUser user{.Stream = 3, .Callsign = "G4ABC", .UserFlags = 0, .Width = 200};
  // The width of 200 is cut to 130 and written back to the user; the line is two characters longer
  // than that.
  EXPECT_EQ(s.BuildCustomSpot2(s.DxDeLine1, true, user).size(), 132u);
  EXPECT_EQ(user.Width, 130);
}

TEST(SpotsTest, PositionText) {
  test::SpotBench b;
  Spots& s = b.t.node.spots;
  geo::Lookup& lookup = b.t.node.geo.lookup;
  lookup.LookupSlot = 4;
  geo::LookupSlotData& slot = lookup.Slot();
  lookup.DxCountryIndex = 0;
  EXPECT_EQ(s.SpotPositionText(), "");
  // The call itself blanks the locator, and four spaces count as no square in the calls below.
  EXPECT_EQ(slot.OriginLocator, "    ");
  lookup.DxCountryIndex = 12;
  slot.DxPrefix = "DL";
  slot.DxLatLong = "51/-10";
  EXPECT_EQ(s.SpotPositionText(), "51/-10");
  slot.DxPrefix = "K";
  slot.DxState = "MA";
  slot.DxStateIndex = 3;
  b.t.node.geo.usdb.StateTable[3].Position = "42.3/71.8";
  EXPECT_EQ(s.SpotPositionText(), "42.3/71.8");
  // A blank state falls back to the prefix position, although DxStateIndex still points at a
  // filled entry.
  slot.DxState = "  ";
  EXPECT_EQ(s.SpotPositionText(), "51/-10");
  // The spotter's own square comes first.
  slot.OriginLocator = "JO62";
  EXPECT_EQ(s.SpotPositionText(), b.t.node.geo.GridToLatLong("JO62"));
}

}  // namespace
}  // namespace qz::spots

// The feed line parser: each kind of line into its fields, flags and comment template, and
// each refusal.
#include <string>
#include <vector>

#include "feed_test_support.h"

namespace qz::feeds::test {
namespace {

// One row of the parser table. The rows are filled in by position, so the field order is part of
// the table, and a new field belongs at the end with a default. Fields a row leaves out keep their
// defaults.
struct ParseCase {
  std::string name;
  int slot;
  std::string line;
  // False ends a refused row here: the expectations after it stay at their defaults and are not
  // compared.
  bool taken;
  // Spotter without its "-#", and frequency as text without trailing zeros: "14025.0" is expected
  // as "14025" and "7018.20" as "7018.2".
  std::string spotter, dx, freq, comment;
  // 0x10 marks the CW rows, 0x20 FT8, 0x80 RTTY and 0x100 PSK31; a beacon adds 0x02 to CW, giving
  // 0x12.
  std::int32_t flags = 0;
  // CW and beacon rows leave this 0; FT8 expects 1, RTTY 2 and PSK31 3.
  int mode = 0;
  // A line without a grid is expected to give four blanks, not an empty string.
  std::string grid = "    ";
  std::string offset;
};

// A line shorter than n comes back whole, since substr stops at the end.
std::string Cut(std::string line, std::size_t n) { return line.substr(0, n); }

// All rows run on one fixture, so the bad-byte count and the error log gather over the whole table
// and are checked after the loop.
TEST_F(FeedTest, EachKindOfLineIsReadIntoItsTemplateAndEachFaultRefusesIt) {
  // The expected comment is rebuilt, not copied: RTTY "-5 dB" becomes "- 5 dB" with the sign in
  // its own column, the BPS figure is dropped, and the skimmer's "-12 dB     FT8" ends up as the
  // same text as the RBN form. The age limit lies between 0438Z, taken, and 0437Z, refused.
  const std::vector<ParseCase> cases = {
      {"RBN CW", 1, FeedLine("DL1ABC-#", "14025.0", "K1ABC", "CW    24 dB  22 WPM  CQ"), true, "DL1ABC", "K1ABC",
       "14025", "CW 24 dB 22 WPM CQ", 0x10},
      {"RBN CW two decimals", 1, FeedLine("LZ3CB-#", "7018.20", "RW1M", "CW    10 dB  18 WPM  CQ"), true, "LZ3CB",
       "RW1M", "7018.2", "CW 10 dB 18 WPM CQ", 0x10},
      {"beacon", 1, FeedLine("KM3T-2-#", "28263.9", "AB8Z/B", "CW    15 dB  18 WPM  BEACON"), true, "KM3T-2",
       "AB8Z/B", "28263.9", "CW 15 dB 18 WPM BEACON", 0x12},
      {"NCDXF beacon", 1, FeedLine("KM3T-2-#", "14100.0", "CS3B", "CW    24 dB  22 WPM  NCDXF B"), true, "KM3T-2",
       "CS3B", "14100", "CW 24 dB 22 WPM NCDXF BCN", 0x12},
      {"RTTY", 1, FeedLine("OH6BG-#", "14080.0", "UA9XX", "RTTY  12 dB  45 BPS  CQ"), true, "OH6BG", "UA9XX",
       "14080", "RTTY +12 dB CQ", 0x80, 2},
      {"RTTY weak", 1, FeedLine("OH6BG-#", "14080.0", "UA9XX", "RTTY  -5 dB  45 BPS  CQ"), true, "OH6BG", "UA9XX",
       "14080", "RTTY - 5 dB CQ", 0x80, 2},
      {"PSK31", 1, FeedLine("OH6BG-#", "14070.5", "UA9XX", "PSK31  10 dB  31 BPS  CQ"), true, "OH6BG", "UA9XX",
       "14070.5", "PSK31 10 dB CQ", 0x100, 3},
      {"RBN FT8 with Hz", 9,
       WithAt(FeedLine("JO1YYP-#", "14074.0", "JA1XYZ", "FT8   -12 dB  1234 Hz"), 66, "PM95"), true, "JO1YYP",
       "JA1XYZ", "14074", "FT8  -12 dB 1234 Hz", 0x20, 1, "PM95", "1234"},
      {"RBN FT8 without Hz", 9, WithAt(FeedLine("JO1YYP-#", "14074.0", "JA1XYZ", "FT8    7 dB"), 55, "PM95"), true,
       "JO1YYP", "JA1XYZ", "14074", "FT8  + 7 dB", 0x20, 1, "PM95", ""},
      {"skimmer FT8", 3,
       WithAt(WithAt(FeedLine("SK0SKM-#", "14074.0", "JA1XYZ", "-12 dB     FT8"), 60, "PM95"), 65, "1234"), true,
       "SK0SKM", "JA1XYZ", "14074", "FT8  -12 dB 1234 Hz", 0x20, 1, "PM95", "1234"},
      {"skimmer call lost its dash", 3, FeedLine("DL1ABC2-#", "14025.0", "K1ABC", "CW    24 dB  22 WPM  CQ"), true,
       "DL1ABC-2", "K1ABC", "14025", "CW 24 dB 22 WPM CQ", 0x10},
      {"two minutes old", 1, FeedLine("DL1ABC-#", "14025.0", "K1ABC", "CW    24 dB  22 WPM  CQ", "0438Z"), true,
       "DL1ABC", "K1ABC", "14025", "CW 24 dB 22 WPM CQ", 0x10},
      {"three minutes old", 1, FeedLine("DL1ABC-#", "14025.0", "K1ABC", "CW    24 dB  22 WPM  CQ", "0437Z"), false},
      {"too short", 1, Cut(FeedLine("DL1ABC-#", "14025.0", "K1ABC", "CW    24 dB  22 WPM  CQ"), 74), false},
      {"no colon", 1, WithAt(FeedLine("DL1ABCD-#", "7025.0", "K1ABC", "CW    24 dB  22 WPM  CQ"), 16, " "), false},
      {"unknown mode", 1, FeedLine("DL1ABC-#", "14025.0", "K1ABC", "CW    24 dB  22 XYZ  CQ"), false},
      {"frequency 0", 1, FeedLine("DL1ABC-#", "0.0", "K1ABC", "CW    24 dB  22 WPM  CQ"), false},
      {"CW without CQ", 1, FeedLine("DL1ABC-#", "14025.0", "K1ABC", "CW    24 dB  22 WPM  DX"), false},
      {"caret in the call", 1, FeedLine("DL1ABC-#", "14025.0", "K1^BC", "CW    24 dB  22 WPM  CQ"), false},
      {"tilde in the spotter", 1, FeedLine("DL~ABC-#", "14025.0", "K1ABC", "CW    24 dB  22 WPM  CQ"), false},
      {"control byte in the comment", 1, FeedLine("DL1ABC-#", "14025.0", "K1ABC", "CW    2\x01 dB  22 WPM  CQ"),
       false},
      {"caret in the comment", 1, FeedLine("DL1ABC-#", "14025.0", "K1ABC", "CW    24 dB  22 WPM  CQ ^ DX"), false},
      {"tab in the comment", 1, FeedLine("DL1ABC-#", "14025.0", "K1ABC", "CW    24 dB  22 WPM  CQ\tDX"), false},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Guards the table itself: the shortest row is the one cut to 74 on purpose, so a shorter line
    // means a badly built row.
    ASSERT_GE(c.line.size(), 74u);
    // The slot is held both in the node's lookup and in the spot. Rows switch between 1, 3 and 9,
    // so both are set again each time.
    t.node.geo.lookup.LookupSlot = c.slot;
    // A fresh spot for each row, so that no field left by the row before can satisfy a comparison.
    FeedSpot spot;
    spot.slot = c.slot;
    std::string line = c.line;
    const bool taken = t.node.feeds.DxSplitter(line, spot);
    EXPECT_EQ(taken, c.taken);
    // A wrong verdict has already failed above; the fields are compared only when the line was
    // taken and should have been.
    if (!taken || !c.taken) continue;
    EXPECT_EQ(spot.spotter, c.spotter);
    EXPECT_EQ(spot.dx, c.dx);
    EXPECT_EQ(spot.freqText, c.freq);
    EXPECT_EQ(spot.comment, c.comment);
    EXPECT_EQ(spot.flags, c.flags);
    EXPECT_EQ(spot.skMode, c.mode);
    EXPECT_EQ(spot.dxGrid, c.grid);
    EXPECT_EQ(spot.audioOffset, c.offset);
  }
  // Nothing of a refused line reached the error log.
  EXPECT_EQ(ErrorLog().find("K1^BC"), std::string::npos);
  // The two carets, the tilde, the control byte and the tab make five. The six rows refused for
  // age, length, colon, mode, frequency or missing CQ do not count here.
  EXPECT_EQ(t.node.feeds.BadByteLines, 5);
}

// A line read shows the clock's time beside the spot's own, and the spot's call, spotter
// and frequency in green.
TEST_F(FeedTest, AnAcceptedLineShowsItsSpotInGreenBesideTheClockTime) {
  ui::MainWindow& ui = t.node.ui;
  // One minute off the spot's own 0440Z, so that swapping the two times would show.
  t.node.startup.UtcTimeText = "0441Z";
  // White beforehand, so the green found at the end must have been set by the parser.
  for (int i : {0, 5, 26}) ui.SpotDataColour[static_cast<std::size_t>(i)] = ui::ColorWhite;
  t.node.geo.lookup.LookupSlot = 1;
  FeedSpot spot;
  spot.slot = 1;
  std::string line = FeedLine("DL1ABC-#", "14025.0", "K1ABC", "CW    24 dB  22 WPM  CQ");
  ASSERT_TRUE(t.node.feeds.DxSplitter(line, spot));
  EXPECT_EQ(ui.SpotDataText[88], "0440Z");
  EXPECT_EQ(ui.SpotDataText[89], "0441Z");
  EXPECT_EQ(ui.SpotDataText[0], "K1ABC");
  // The screen keeps the "-#" that the spot's spotter field loses.
  EXPECT_EQ(ui.SpotDataText[5], "DL1ABC-#");
  EXPECT_EQ(ui.SpotDataText[26], "14025");
  for (int i : {0, 5, 26}) EXPECT_EQ(ui.SpotDataColour[static_cast<std::size_t>(i)], ui::ColorGreen) << i;
}

// Unlike the refusals in the table above, this one must leave an entry in the error log: it names
// the routine but quotes nothing from the line.
TEST_F(FeedTest, AGarbledLineIsReportedWithoutItsText) {
  t.node.geo.lookup.LookupSlot = 1;
  FeedSpot spot;
  spot.slot = 1;
  // No frequency point: the parser cannot find where the frequency ends.
  std::string line = FeedLine("DL1ABC-#", "14025", "SECRETWORD", "CW    24 dB  22 WPM  CQ");
  EXPECT_FALSE(t.node.feeds.DxSplitter(line, spot));
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("DxSplitter"), std::string::npos);
  EXPECT_EQ(log.find("SECRETWORD"), std::string::npos) << log;
}

// Offsets given to substr count from 0, while the columns named in the comments count from 1:
// offset 21 is column 22.
TEST(FeedDxDeLineTest, ColumnsFollowTheSpotterAndCallLengths) {
  // An 8-character spotter with "-#": colon in column 17, the frequency ends in 24, the
  // call from 27, the comment from 40.
  const std::string a = FeedDxDeLine("DL1ABCDE-#", "14025.0", "K1ABC", "CW 24 dB 22 WPM CQ");
  // "DX de " and the ten-character spotter fill 16 columns, the colon is the 17th, and the call
  // takes 27 to 31. Eight blanks lead to column 40, the 18-character comment ends in 57, and nine
  // blanks fill the line to 66.
  EXPECT_EQ(a, "DX de DL1ABCDE-#:14025.0  K1ABC" + std::string(8, ' ') + "CW 24 dB 22 WPM CQ" + std::string(9, ' '));
  EXPECT_EQ(a.size(), 66u);
  // 13 characters with "-#": colon in 22, the frequency from 27.
  const std::string b = FeedDxDeLine("DL1ABCDEFGHIJ-#", "14025.0", "K1ABC", "CW");
  EXPECT_EQ(b.substr(21, 1), ":");
  // The longer spotter moves the frequency from column 18 to 27, where the call stood in the first
  // line.
  EXPECT_EQ(b.substr(26, 7), "14025.0");
  // A long call pushes the comment two blanks behind it; the line is cut at 66.
  const std::string c = FeedDxDeLine("DL1ABC-#", "7025.1", "VERYLONGCALL/MM", std::string(40, 'x'));
  EXPECT_EQ(c.substr(26, 15), "VERYLONGCALL/MM");
  EXPECT_EQ(c.substr(41, 2), "  ");
  // The 15-character call ends in column 41 and two blanks follow, which leaves 66 - 43 = 23 of
  // the 40 comment characters.
  EXPECT_EQ(c.substr(43), std::string(23, 'x'));
}

}  // namespace
}  // namespace qz::feeds::test

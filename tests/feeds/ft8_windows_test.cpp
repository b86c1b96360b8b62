// The FT8, FT4 and MSK144 windows of the reporter feed, and the rewrite of a reporter line.
#include "feeds/ft8_windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz::feeds {
namespace {

// Drives the three window lookups with frequencies in Hz and compares the dial text, the audio
// offset and, for FT8, the band data they return. Further tests cover the remembered FT8 row, the
// order of the dial tables and the rewrite that puts a dial frequency, in the lookups' text form,
// into a fixed-column reporter line.
enum class Kind { Ft8, Ft4, Msk };

struct WindowCase {
  Kind kind;
  std::int64_t hz;
  bool found;
  std::string text = {};
  std::string offset = {};
  // Compared for FT8 cases only, so the FT4 and MSK rows leave these at their defaults.
  int band = 0;
  std::uint32_t word1 = 0, word2 = 0;
  bool flag = false;
};

TEST(Ft8Windows, EachWindowAsTheTableHasIt) {
  // Offsets are the Hz above the dial: 14077999 less 14074000 gives 3999, and 7048000 less 7047500
  // gives 500. The lower edges differ by mode: 14074000 itself is outside the FT8 window, while
  // 50260000 is inside the MSK one with offset 0.
  const std::vector<WindowCase> cases = {
      {Kind::Ft8, 14074000, false},
      {Kind::Ft8, 14074001, true, "14074", "1", 6, 0x100000, 0, false},
      {Kind::Ft8, 14077999, true, "14074", "3999", 6, 0x100000, 0, false},
      {Kind::Ft8, 14078000, false},
      {Kind::Ft8, 144175000, true, "144174", "1000", 12, 0x4000000, 0, false},
      {Kind::Ft8, 70155000, true, "70154", "1000", 16, 0, 0x8000, false},
      {Kind::Ft8, 7041000, true, "7040", "1000", 4, 0x40000, 0, true},
      {Kind::Ft8, 7075000, true, "7074", "1000", 4, 0x40000, 0, false},
      {Kind::Ft8, 1296605000, true, "1296604", "1000", 15, 0, 0x2000, false},
      {Kind::Ft8, 1841500, true, "1840", "1500", 1, 0x1, 0, false},
      {Kind::Ft8, 1839000, false},
      {Kind::Ft8, 2000000000, false},
      {Kind::Ft8, 50314000, true, "50313", "1000", 11, 0x2000000, 0, true},
      {Kind::Ft4, 28200001, false},
      {Kind::Ft4, 14081000, true, "14080", "1000"},
      {Kind::Ft4, 14085000, true, "14084", "1000"},
      {Kind::Ft4, 14130000, false},
      {Kind::Ft4, 7048000, true, "7047.5", "500"},
      {Kind::Ft4, 7052000, true, "7051.5", "500"},
      {Kind::Ft4, 3574000, false},
      {Kind::Msk, 50260000, true, "50260", "0"},
      {Kind::Msk, 50263999, true, "50260", "3999"},
      {Kind::Msk, 50264000, false},
      {Kind::Msk, 144361000, true, "144360", "1000"},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.hz));
    // A fresh -1 for each case keeps a row found by one from being tried first in the next.
    int last = -1;
    const ReporterWindow w = c.kind == Kind::Ft8   ? Ft8DialWindow(c.hz, last)
                             : c.kind == Kind::Ft4 ? Ft4DialWindow(c.hz)
                                                   : Msk144Window(c.hz);
    ASSERT_EQ(w.found, c.found);
    if (!c.found) continue;
    EXPECT_EQ(w.freqText, c.text);
    EXPECT_EQ(w.audioOffset, c.offset);
    EXPECT_EQ(w.freqKhz.ToText(), c.text);
    if (c.kind != Kind::Ft8) continue;
    EXPECT_EQ(w.band, c.band);
    EXPECT_EQ(w.segment1, c.word1);
    EXPECT_EQ(w.segment2, c.word2);
    EXPECT_EQ(w.digital2, c.flag);
    EXPECT_TRUE(w.digital1);
  }
}

TEST(Ft8Windows, TheRowFoundLastIsTriedFirstButNeverStandsInForAnother) {
  int last = -1;
  EXPECT_EQ(Ft8DialWindow(14075000, last).freqText, "14074");
  const int row = last;
  EXPECT_EQ(Ft8DialWindow(14076000, last).freqText, "14074");
  EXPECT_EQ(last, row);
  // A line of another band (or one that followed an FT4 line) gets its own row.
  EXPECT_EQ(Ft8DialWindow(7075000, last).freqText, "7074");
  EXPECT_NE(last, row);
  // The remembered row is now the 7074 one; a frequency in no window must still come back not
  // found.
  EXPECT_FALSE(Ft8DialWindow(14080000, last).found);
}

TEST(Ft8Windows, TheTableStandsInDescendingOrder) {
  for (std::size_t r = 1; r < Ft8DialTable.size(); ++r) EXPECT_LT(Ft8DialTable[r].dial, Ft8DialTable[r - 1].dial);
  for (std::size_t r = 1; r < Ft4DialList.size(); ++r) EXPECT_LT(Ft4DialList[r], Ft4DialList[r - 1]);
  // Exactly one mask word is set in each row; both empty or both filled fails.
  for (const Ft8DialRow& row : Ft8DialTable) EXPECT_TRUE((row.word1 == 0) != (row.word2 == 0));
}

// A reporter line: spotter from column 7, Hz ending in column 30, DX call from column 33.
std::string Reporter(std::string_view hz, std::string_view dx) {
  std::string l = "DX de K1ABC:";
  l.resize(30 - hz.size(), ' ');
  l += hz;
  l += "  ";
  l += dx;
  // Cuts or pads the call field to 13 characters, which with the 30 that follow gives the 75 the
  // rewrite test asserts.
  l.resize(45, ' ');
  l += "FT8    -12 dB  FN42 JO31 0440Z";
  return l;
}

TEST(Ft8Windows, TheRewriteWritesTheReportedFrequencyBeforeTheCall) {
  struct RewriteCase {
    std::string text;
    bool ft4;
    int ft4Row;
    std::string columns20to32;
  };
  // The new frequency ends in column 31 with column 32 blank. FT4 row 2 turns 14084 into 14084.0,
  // whereas the half-kHz row's text goes in as it is.
  const std::vector<RewriteCase> cases = {
      {"14074", false, -1, "       14074 "},
      {"1296604", false, -1, "     1296604 "},
      {"14083.51", false, -1, "    14083.51 "},
      {"14084", true, 2, "     14084.0 "},
      {"7047.5", true, kFt4HalfKhzDial, "      7047.5 "},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::string line = Reporter("14075236", "JA1XYZ");
    ASSERT_EQ(line.size(), 75u);
    std::string dx;
    ASSERT_TRUE(RewriteReporterLine(line, c.text, c.ft4, c.ft4Row, dx));
    EXPECT_EQ(line.substr(19, 13), c.columns20to32);
    EXPECT_EQ(dx, "JA1XYZ");
    EXPECT_EQ(line.size(), 75u);
  }
  // A DX call running into the mode word has no blank after it: the line is refused whole.
  std::string line = Reporter("14075236", "VERYLONGCALLWITHNOEND");
  // Fills columns 33 to 74 without a blank, leaving just the final Z of the time, so no end of the
  // call can be found.
  line.replace(32, 42, std::string(42, 'X'));
  std::string dx;
  EXPECT_FALSE(RewriteReporterLine(line, "14074", false, -1, dx));
}

}  // namespace
}  // namespace qz::feeds

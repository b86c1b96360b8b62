// SH/FILTER for a prepared user, word by word and whole.
#include <gtest/gtest.h>

#include <string>

#include "filters/filters_test_support.h"

namespace qz::filters::test {
namespace {

// Checks the text SH/FILTER sends for a user whose filters sit in two places: lists and band-mode
// masks in memory, band times in the settings file. Prepare fills both, Show runs one command and
// returns its reply alone, and tests that need a user without filters skip Prepare.
class FilterDisplayTest : public FiltersTest {
 protected:
  std::string Show(std::string_view line) {
    out.clear();
    F().ShowFilter(line);
    return out;
  }
  void Prepare() {
    link::Stream& s = User();
    F().StoreFilterValue(s, kDoc, 0, "DL,F,0,0");
    F().StoreFilterValue(s, kDoc, 6, "K,VE,0,1");
    F().StoreFilterValue(s, kDxstate, 16, "TX,0,0");
    F().StoreFilterValue(s, kAoc, 0, "DL,0,1");
    F().StoreFilterValue(s, kKeyword, 0, "IOTA,QSL,0,0");
    // Word 2 is 2048 + 8192 + 16384 = 26624 and word 1 is 134217728, the pair the numeric line
    // must print.
    s.DxbmMask = {0x8000000, 0x800 | 0x2000 | 0x4000};
    // Times are shown as written here, SS/-30 included. The line with 16 in its second field is
    // left out of the display; the other two keep file order, band 6 (20) before band 1 (160).
    WriteFile(UserFile("K1ABC"),
              "PC41^K1ABC^1^John\r\nFILTER^0^10^6^1^^0600^SS/-30\r\nFILTER^16^10^4^1^^0100^0200\r\n"
              "FILTER^0^10^1^1^^2200^0600\r\n");
  }
};

TEST_F(FilterDisplayTest, EverythingInItsOrder) {
  Prepare();
  EXPECT_EQ(Show("SH/FILTER"),
            "DX Spot Orig Cty Filter/All set to Reject: DL,F\r\n"
            "DX Spot Orig Cty Filter/20 set to Pass: K,VE\r\n"
            "DX Spot Orig State Filter/All set OFF\r\n"
            "DX CTY Filter/All set OFF\r\n"
            "DX State Filter/All set OFF\r\n"
            "DX State Filter/4 set to Reject: TX\r\n"
            "Announcement Spot Orig Cty Filter set to Pass: DL\r\n"
            "Announcement Spot Orig State Filter set OFF\r\n"
            "WX Cty Filter set OFF\r\n"
            "WX Orig State Filter set OFF\r\n"
            "BandMode Filter set to 134217728/26624\r\n"
            "DX BandMode Filter set to Reject: 1-SSB,1-FM,MW-MW\r\n"
            "DX Spot BandTime Filter/20  set to Pass 0600 - SS/-30\r\n"
            "DX Spot BandTime Filter/160 set to Pass 2200 - 0600\r\n"
            "Keyword Filter set to Reject: IOTA,QSL\r\n");
}

// DXSTA and KEY work as short forms, but DXS and BANDTIM get the same empty reply as an unknown
// word.
TEST_F(FilterDisplayTest, OneWordShowsOneFilter) {
  Prepare();
  const struct {
    const char* line;
    const char* shown;
  } cases[] = {
      {"SH/FILTER DXS", ""},
      {"SH/FILTER DXSTA", "DX State Filter/All set OFF\r\nDX State Filter/4 set to Reject: TX\r\n"},
      {"SH/FILTER KEY", "Keyword Filter set to Reject: IOTA,QSL\r\n"},
      {"SH/FILTER INFO", "Keyword Filter set to Reject: IOTA,QSL\r\n"},
      {"SH/FILTER AOC", "Announcement Spot Orig Cty Filter set to Pass: DL\r\n"},
      {"SH/FILTER DXZ", ""},
      {"SH/FILTER DOZ", ""},
      {"SH/FILTER BANDTIM", ""},
      {"SH/FILTER XYZ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Show(c.line), c.shown) << c.line;
}

TEST_F(FilterDisplayTest, EmptyFiltersAndMasks) {
  EXPECT_EQ(Show("SH/FILTER DXBM"), "BandMode Filter set to 0/0\r\nDX BandMode Filter set to Reject:\r\n");
  EXPECT_EQ(Show("SH/FILTER BANDTIME"), "BandTime Filter set OFF\r\n");
  EXPECT_EQ(Show("SH/FILTER DOC"), "DX Spot Orig Cty Filter/All set OFF\r\n");
  // The numeric line prints signed 32-bit values: 0x80000020 is -2147483648 + 32 = -2147483616.
  // Bit 31 adds no name to the list.
  User().DxbmMask = {0x80000000u | 0x20u, 0x4000};
  EXPECT_EQ(Show("SH/FILTER DXBM"),
            "BandMode Filter set to -2147483616/16384\r\nDX BandMode Filter set to Reject: 20-CW,MW-MW\r\n");
  User().FilterDoz = 1401;
  EXPECT_EQ(Show("SH/FILTER DOZ"), "Dx Originating Zone Filter set to Pass: \r\n");
}

TEST_F(FilterDisplayTest, ADamagedEntryIsReportedAndTheRestShown) {
  User().FilterDoc.Set(0, "DL,F,0,0");
  // A stored list ends in a step count and a pass flag, so a lone "1" cannot be split. The All
  // entry is shown before the damaged one is met.
  User().FilterDoc.Set(6, "1");
  EXPECT_EQ(Show("SH/FILTER DOC"), "DX Spot Orig Cty Filter/All set to Reject: DL,F\r\n");
  EXPECT_NE(ErrorLog().find("SendDocInfo"), std::string::npos);
}

TEST_F(FilterDisplayTest, TheShowCommandReachesIt) {
  User().DxbmMask = {0x20, 0};
  out.clear();
  // Lower case and the general command entry are used here, where Show calls the filter code
  // directly.
  t.node.commands.UsersRequest("sh/filter dxbm");
  EXPECT_EQ(out, "BandMode Filter set to 32/0\r\nDX BandMode Filter set to Reject: 20-CW\r\n");
}

}  // namespace
}  // namespace qz::filters::test

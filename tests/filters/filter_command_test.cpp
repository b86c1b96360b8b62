// SET/FILTER through the settings writer: the notices the user gets, the filters switched
// in memory and the exact settings file text.
#include <gtest/gtest.h>

#include <string>

#include "filters/filters_test_support.h"

namespace qz::filters::test {
namespace {

class FilterCommandTest : public FiltersTest {
 protected:
  void SetUp() override { QZ_REQUIRE_GEO(); }
  std::string File() { return ReadFile(UserFile("K1ABC")); }
};

TEST_F(FilterCommandTest, ListsAreCheckedSortedAndStoredPerBand) {
  EXPECT_EQ(Set("set/filter/20 doc/pass K,VE"), "<P>");
  EXPECT_EQ(File(), "FILTER^0^1^6^1^1^0^K,VE,0,1\r\n");
  EXPECT_EQ(User().FilterDoc[6], "K,VE,0,1");

  EXPECT_EQ(Set("SET/FILTER DOC/REJ DL, F ,DL"), "<P>");
  EXPECT_EQ(File(), "FILTER^0^1^0^0^2^0^DL,F,0,0\r\nFILTER^0^1^6^1^1^0^K,VE,0,1\r\n");
  EXPECT_EQ(User().FilterDoc[0], "DL,F,0,0");

  // Bands from the command word; the announcement kinds are always All.
  Set("SET/FILTER/23 DXCTY/PASS K");
  Set("SET/FILTER/MW DXCTY/PASS K");
  Set("SET/FILTER/4 DXCTY/PASS K");
  Set("SET/FILTER/20 AOS/PASS CA");
  EXPECT_EQ(File(),
            "FILTER^0^1^0^0^2^0^DL,F,0,0\r\n"
            "FILTER^0^1^6^1^1^0^K,VE,0,1\r\n"
            "FILTER^0^4^0^1^0^0^K,0,1\r\n"
            "FILTER^0^4^15^1^0^0^K,0,1\r\n"
            "FILTER^0^4^16^1^0^0^K,0,1\r\n"
            "FILTER^0^6^0^1^0^0^CA,0,1\r\n");
}

TEST_F(FilterCommandTest, RefusedItemsAreToldAndLeftOut) {
  EXPECT_EQ(Set("SET/FILTER DOS/PASS XX"),
            "Error setting filter DOS - Invalid standard state/province abbreviation = XX\r\n<P>");
  EXPECT_EQ(File(), "FILTER^0^5^0^1^^^\r\n");
  EXPECT_EQ(User().FilterDos[0], "");

  EXPECT_EQ(Set("SET/FILTER DXORIGCTY/PASS DL,XQ9,F"),
            "Error setting filter DXORIGCTY - Invalid standard country prefix = XQ9\r\n"
            "The prefix must match one from the latest country file (CTY.DAT).\r\n<P>");
  // The rejected item still counts in the typed list's last index.
  EXPECT_EQ(User().FilterDoc[0], "DL,F,0,1");
  EXPECT_NE(File().find("FILTER^0^1^0^1^2^0^DL,F,0,1\r\n"), std::string::npos);
  // GM/S is always a country.
  Set("SET/FILTER DXCTY/PASS GM/S");
  EXPECT_EQ(User().FilterDxcty[0], "GM/S,0,1");
}

TEST_F(FilterCommandTest, TheStepCountFollowsTheTypedListLength) {
  const struct {
    const char* list;
    const char* stored;
  } cases[] = {
      {"A,B,C", "A,B,C,0,1"},
      {"A,B,C,D", "A,B,C,D,1,1"},
      {"A,B,C,D,E,F,G", "A,B,C,D,E,F,G,2,1"},
      {"A,B,C,D,E,F,G,H,I,J,K,L", "A,B,C,D,E,F,G,H,I,J,K,L,3,1"},
  };
  for (const auto& c : cases) {
    Set(std::string("SET/FILTER KEYWORD/PASS ") + c.list);
    EXPECT_EQ(User().FilterKeyword, c.stored) << c.list;
  }
  Set("SET/FILTER KEYWORD/PASS");
  EXPECT_EQ(User().FilterKeyword, "");
  EXPECT_FALSE(User().ParsedFilters.keyword.set);
}

TEST_F(FilterCommandTest, BandModeItemsChangeTheMasksAndStoreOnlyADxbmLine) {
  EXPECT_EQ(Set("SET/FILTER DXBM/REJECT 20-CW, 15-CW"), "Invalid Filter = \r\n<P>");
  EXPECT_EQ(User().DxbmMask[0], 0x20u);
  EXPECT_EQ(File(), "DXBM^0^32/0\r\n");

  Set("SET/FILTER DXBM/REJECT 20-CW,WARC");
  EXPECT_EQ(User().DxbmMask[0], 0x20u | 0xA80150u);
  EXPECT_EQ(User().DxbmMask[1], 0xA0u);
  EXPECT_EQ(File(), "DXBM^0^11010416/160\r\n");

  User().DxbmMask = {0x80000000u | 0x20u, 0x10008u | 0x10u};
  Set("SET/FILTER DXBM/PASS HF");
  // PASS also drops bit 31 of word 1, and 0x8 and everything above 0x8000 of word 2.
  EXPECT_EQ(User().DxbmMask[0], 0u);
  EXPECT_EQ(User().DxbmMask[1], 0u);

  EXPECT_EQ(Set("SET/FILTER DXBM/REJECT 20-AM,6-FM"), "Invalid Filter = 20-AM\r\n<P>");
  EXPECT_EQ(User().DxbmMask[1], 0x200u);
  Set("SET/FILTER DXBM/OFF");
  EXPECT_EQ(User().DxbmMask[0] | User().DxbmMask[1], 0u);
  EXPECT_EQ(File(), "DXBM^0^0/0\r\n");
}

TEST_F(FilterCommandTest, BadCommandsAreToldAndChangeNothing) {
  Set("SET/FILTER DOC/PASS K");
  const std::string before = File();
  EXPECT_EQ(Set("SET/FILTER DOC/MAYBE DL"), "Invalid filter parameter = MAYBE\r\n<P>");
  EXPECT_EQ(Set("SET/FILTER XYZ/REJECT K"), "Invalid filter name = XYZ\r\n<P>");
  EXPECT_EQ(User().FilterDoc[0], "K,0,1");
  EXPECT_EQ(File(), before);
  // No command word, no action word, a band word the command does not know, a band-mode
  // PASS without its list, a band's times left out: the command is refused whole.
  for (const char* line : {"SET/FILTER", "SET/FILTER DOC", "SET/FILTER/XX DOC/PASS DL", "SET/FILTER DXBM/PASS",
                           "SET/FILTER/20 BANDTIME/PASS"}) {
    EXPECT_EQ(Set(line), std::string(line) + " command error\r\n<P>");
  }
  EXPECT_EQ(File(), before);
  EXPECT_EQ(User().FilterDoc[0], "K,0,1");
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(FilterCommandTest, TheHomeOriginPresetRunsEightUpdatesAndPromptsOnce) {
  Set("SET/FILTER DXCTY/REJECT JA");
  Set("SET/FILTER DOS/PASS MA");
  EXPECT_EQ(Set("SET/FILTER K/PASS"), "<P>");
  EXPECT_EQ(File(),
            "FILTER^0^1^0^1^0^0^K,0,1\r\n"
            "FILTER^0^2^0^1^0^0^K,0,1\r\n"
            "FILTER^0^3^0^1^0^0^K,0,1\r\n");
  EXPECT_EQ(User().FilterDxcty[0], "");
  EXPECT_EQ(User().FilterAoc, "K,0,1");
}

TEST_F(FilterCommandTest, OffOfAllClearsEveryBandWithANoticePerBand) {
  Set("SET/FILTER DOC/PASS K");
  Set("SET/FILTER/20 DOC/REJECT DL");
  Set("SET/FILTER/40 DOC/PASS F");
  Set("SET/FILTER DXCTY/PASS JA");
  EXPECT_EQ(Set("SET/FILTER DOC/OFF"),
            "<P>DX Spot Orig Cty Filter/40 set OFF\r\nDX Spot Orig Cty Filter/20 set OFF\r\n");
  EXPECT_EQ(File(), "FILTER^0^4^0^1^0^0^JA,0,1\r\n");
  for (int band = 0; band < kFilterBands; ++band) {
    EXPECT_EQ(User().ParsedFilters.Find(kDoc, band), nullptr) << band;
  }
  // One band off removes that band's line only.
  Set("SET/FILTER/20 DXCTY/PASS K");
  Set("SET/FILTER/20 DXCTY/OFF");
  EXPECT_EQ(File(), "FILTER^0^4^0^1^0^0^JA,0,1\r\n");
  EXPECT_EQ(User().FilterDxcty[6], "");
  // An OFF takes no list with it.
  Set("SET/FILTER KEYWORD/OFF QSL");
  EXPECT_FALSE(User().ParsedFilters.keyword.set);
}

TEST_F(FilterCommandTest, BandTimeWindowsPerBandAndAllOff) {
  EXPECT_EQ(Set("SET/FILTER/20 BANDTIME/PASS 800,1000"), "<P>");
  EXPECT_EQ(User().BandTime[6], "1,480,600");
  Set("SET/FILTER/40 BT/PASS 2200,0600Z");
  EXPECT_EQ(User().BandTime[4], "0,360,1320");
  EXPECT_EQ(File(), "FILTER^0^10^4^1^^2200^0600Z\r\nFILTER^0^10^6^1^^0800^1000\r\n");

  // Switching one band off needs no times and leaves the other bands' windows.
  EXPECT_EQ(Set("SET/FILTER/20 BANDTIME/OFF"), "<P>");
  EXPECT_EQ(User().BandTime[6], "");
  EXPECT_FALSE(User().ParsedFilters.bandTime[6].set);
  EXPECT_EQ(User().BandTime[4], "0,360,1320");
  EXPECT_EQ(File(), "FILTER^0^10^4^1^^2200^0600Z\r\n");
  // The console editor's form of the same.
  Set("SET/FILTER/20 BANDTIME/PASS 800,1000");
  Set("SET/FILTER/20 BANDTIME/OFF , ");
  EXPECT_EQ(User().BandTime[6], "");
  EXPECT_EQ(User().BandTime[4], "0,360,1320");

  F().UpdateUserSettings("K1ABC", "SETTINGS^^254", true);  // keeps a line in the file below
  EXPECT_EQ(Set("SET/FILTER BANDTIME/OFF"), "BandTime Filter set OFF\r\n<P>");
  for (int band = 0; band < kTimeBands; ++band) EXPECT_EQ(User().BandTime[static_cast<std::size_t>(band)], "");
  EXPECT_EQ(File(), "SETTINGS^0^254\r\n");
}

TEST_F(FilterCommandTest, BadBandTimesAreRefused) {
  EXPECT_EQ(Set("SET/FILTER/20 BANDTIME/PASS 0930X,1000"),
            "Invalid filter setup = SET/FILTER/20 BANDTIME/PASS 0930X,1000\r\n<P>");
  EXPECT_FALSE(std::filesystem::exists(UserFile("K1ABC")));
  // No location: no sunrise to count from, and the sun's own answer says why first.
  EXPECT_EQ(Set("SET/FILTER/20 BANDTIME/PASS SR/-30,SS"),
            "Lat/Lon not found for K1ABC\r\nCannot calculate sun times.\r\n"
            "No sunrise or sunset times found.  Have you set/location?\r\n"
            "Invalid filter setup = SET/FILTER/20 BANDTIME/PASS SR/-30,SS\r\n<P>");
  EXPECT_EQ(User().BandTime[6], "");
  // With sun times known the window is built from them.
  User().SunriseMinutes = 20;
  User().SunsetMinutes = 1000;
  EXPECT_EQ(Set("SET/FILTER/20 BANDTIME/PASS SR/-30,SS"), "<P>");
  EXPECT_EQ(User().BandTime[6], "0,1000,1430");
  // Counted from the location, the user is told the times the window rests on.
  User().SunriseMinutes = 0;
  User().SunsetMinutes = 0;
  User().Location = "42 21 N 71 3 W";
  const std::string told = Set("SET/FILTER/40 BANDTIME/PASS SR,SS");
  EXPECT_TRUE(told.starts_with("Local  Sunrise: ")) << told;
  EXPECT_TRUE(told.ends_with("Z\r\n<P>")) << told;
  EXPECT_NE(User().BandTime[4], "");
}

TEST_F(FilterCommandTest, AFileOfTheOlderLayoutIsMergedAndRewritten) {
  WriteFile(UserFile("K1ABC"),
            "\"PC41^K1ABC^1^John\"\r\n\"SETTINGS^0^254\"\r\n\"FILTER^0^1^0^2^0^DL,F,G,0,0\"\r\n"
            "\"FILTER^0^2^0^1^0^DL,0,1\"\r\n");
  EXPECT_EQ(Set("SET/FILTER/20 DOC/PASS K"), "<P>");
  EXPECT_EQ(File(),
            "PC41^K1ABC^1^John\r\nSETTINGS^0^254\r\n"
            "FILTER^0^1^0^0^2^0^DL,F,G,0,0\r\n"
            "FILTER^0^1^6^1^0^0^K,0,1\r\n"
            "FILTER^0^2^0^0^1^0^DL,0,1\r\n");
  // The old All line is replaced like any other.
  Set("SET/FILTER DOC/PASS F");
  EXPECT_NE(File().find("FILTER^0^1^0^1^0^0^F,0,1\r\n"), std::string::npos);
  EXPECT_EQ(File().find("DL,F,G"), std::string::npos);
}

TEST(HhmmToMinutesTest, PadsAndReads) {
  const struct {
    const char* in;
    bool accepted;
    const char* padded;
    int minute;
  } cases[] = {{"930", true, "0930", 570}, {"0930Z", true, "0930", 570}, {"2500", true, "2500", 1500},
               {"12345", false, "12345", -1}, {"", true, "0000", 0}, {"AB", true, "00AB", -1}};
  for (const auto& c : cases) {
    std::string text = c.in;
    int minute = -1;
    EXPECT_EQ(Filters::HhmmToMinutes(text, minute), c.accepted) << c.in;
    EXPECT_EQ(text, c.padded) << c.in;
    EXPECT_EQ(minute, c.minute) << c.in;
  }
}

}  // namespace
}  // namespace qz::filters::test

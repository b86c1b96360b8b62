// The user data file read back at log-in, including the layouts older versions wrote.
#include <gtest/gtest.h>

#include <string>

#include "filters/filters_test_support.h"

namespace qz::users::test {
namespace {

using filters::test::ReadFile;
using filters::test::WriteFile;

class UserDataTest : public filters::test::FiltersTest {
 protected:
  // A fresh stream row, as the link leaves it for a new connection, then the log-in read.
  link::Stream& Login(std::string_view call, int stream = 4) {
    link::Stream& s = t.node.link.StreamTable[static_cast<std::size_t>(stream)];
    // Clears what an earlier log-in left in the row. The reference returned is to the row itself,
    // so a second Login on the same stream changes what the first reference shows: finish the
    // checks on one before the next.
    s = link::Stream{};
    s.Callsign = call;
    // State 7 makes this a user's stream. With 17, as in the last test, GetUserData does not read
    // the file.
    s.StreamState = 7;
    // GetUserData is given only the call and finds the row to fill through CurrentStream.
    t.node.link.CurrentStream = stream;
    t.node.users.GetUserData(call);
    return s;
  }
  void Put(std::string_view base, std::string_view text) { WriteFile(UserFile(base), text); }
};

TEST_F(UserDataTest, ANewUserGetsTheDefaults) {
  const link::Stream& s = Login("N0CALL");
  EXPECT_EQ(s.Name, "Unknown Name");
  EXPECT_EQ(s.UserFlags, 254u);
  // Without a file the masks stay zero. A file that merely lacks a DXBM line gives the default
  // words instead, as SpecialValuesReadBack shows.
  EXPECT_EQ(s.DxbmMask[0], 0u);
  EXPECT_EQ(s.Width, 75);
  EXPECT_EQ(s.BaseCall, "N0CALL");
}

TEST_F(UserDataTest, SlotsSeparateTheHighSsids) {
  // The number after the keyword is the slot: 0 serves SSIDs up to 15, and 16 those from 16 on.
  // MAILNUMBER has no slot. Since WIDTH is given for slot 16 only, N0CALL-1 keeps the default 75.
  Put("N0CALL", "SETTINGS^0^10\r\nSETTINGS^16^20\r\nWIDTH^16^100\r\nMAILNUMBER^42\r\n");
  EXPECT_EQ(Login("N0CALL").UserFlags, 10u);
  EXPECT_EQ(Login("N0CALL-15").UserFlags, 10u);
  const link::Stream& high = Login("N0CALL-16");
  EXPECT_EQ(high.UserFlags, 20u);
  EXPECT_EQ(high.Width, 100);
  EXPECT_EQ(high.MailNumber, 42);
  EXPECT_EQ(high.BaseCall, "N0CALL");
  EXPECT_EQ(Login("N0CALL-1").Width, 75);
}

TEST_F(UserDataTest, PortableCallsAndTheRemoteFolder) {
  // The SSID is cut off and the slash becomes p, so EA8/N0CALL-2 reads EA8pN0CALL.dat.
  Put("EA8pN0CALL", "PC41^EA8/N0CALL^1^Juan\r\n");
  EXPECT_EQ(Login("EA8/N0CALL-2").Name, "Juan");
  // DL1XYZ has no file in the user folder, so its data comes from userRemote.
  WriteFile(t.node.home / "data/userRemote/DL1XYZ.dat", "PC41^DL1XYZ^1^Hans\r\n");
  EXPECT_EQ(Login("DL1XYZ").Name, "Hans");
}

TEST_F(UserDataTest, SpecialValuesReadBack) {
  // A stored width of 40 is not taken and 75 stays, while 80 is. A stored 0/0 reads back as a
  // fixed pair of words, not as zeros. A DXBM line for slot 16 alone does not apply to N0CALL, yet
  // its presence is enough to withhold the default.
  const struct {
    const char* file;
    std::uint32_t word1, word2;
    int width;
  } cases[] = {
      {"WIDTH^0^40\r\n", filters::kDefaultDxbmWord1, filters::kDefaultDxbmWord2, 75},
      {"DXBM^0^0/0\r\n", 1040382980, 15880, 75},
      {"DXBM^0^5\r\n", 0, 0, 75},  // no "/": ignored, but the default is still not given
      {"DXBM^16^1/2\r\n", 0, 0, 75},
      {"DXBM^0^1006827524/15370\r\nWIDTH^0^80\r\n", 1006827524, 15370, 80},
  };
  for (const auto& c : cases) {
    Put("N0CALL", c.file);
    const link::Stream& s = Login("N0CALL");
    EXPECT_EQ(s.DxbmMask[0], c.word1) << c.file;
    EXPECT_EQ(s.DxbmMask[1], c.word2) << c.file;
    EXPECT_EQ(s.Width, c.width) << c.file;
  }
}

TEST_F(UserDataTest, StationInformation) {
  Put("N0CALL",
      "PC41^N0CALL^1^John\r\nPC41^N0CALL^2^Boston\r\nPC41^N0CALL^3^42 21 n 71 3 w\r\n"
      "PC41^N0CALL^4^QZ1NODE\r\nPC41^N0CALL^5^FN42\r\n");
  const link::Stream& s = Login("N0CALL");
  EXPECT_EQ(s.Qth, "Boston");
  EXPECT_EQ(s.Location, "42 21 N 71 3 W");
  EXPECT_EQ(s.HomeNode, "QZ1NODE");
  EXPECT_EQ(s.Locator, "FN42");
  Put("N0CALL", "PC41^N0CALL^3^somewhere\r\n");
  // A location that cannot be read as a position is dropped at log-in, whereas SH/STATION still
  // shows its text.
  EXPECT_EQ(Login("N0CALL").Location, "");
}

TEST_F(UserDataTest, FiltersOfEveryLayoutLoadIntoTheEvaluationTable) {
  Put("N0CALL",
      "\"FILTER^0^1^0^x^y^z^G,DL,F,DL,3,1\"\r\n"  // quoted, out of order, a repeat
      "FILTER^0^4^0^0^0^JA,0,0\r\n"               // seven fields: band All
      "FILTER^0^5^6^1^0^0^MA,0,1\r\n"
      "FILTER^0^11^0^0^0^0^QSL,0,0\r\n"
      "FILTER^0^12^0^1^0^0^14,0,1\r\n"
      "FILTER^0^10^6^1^^0600^0900\r\n"
      "FILTER^16^1^0^1^0^0^K,0,1\r\n");
  const link::Stream& s = Login("N0CALL");
  // The items are sorted and the second DL dropped, while the two numbers at the end keep their
  // place. The slot 16 line for the same filter must not replace this one.
  EXPECT_EQ(s.FilterDoc[0], "DL,F,G,3,1");
  EXPECT_EQ(s.FilterDxcty[0], "JA,0,0");
  EXPECT_EQ(s.FilterDos[6], "MA,0,1");
  EXPECT_EQ(s.FilterKeyword, "QSL,0,0");
  EXPECT_EQ(s.FilterDoz, 14);
  // The times become minutes of the day behind the pass flag: 0600 is 6 * 60 = 360 and 0900 is
  // 540.
  EXPECT_EQ(s.BandTime[6], "1,360,540");
  ASSERT_NE(s.ParsedFilters.Find(filters::kDoc, 0), nullptr);
  EXPECT_TRUE(s.ParsedFilters.Find(filters::kDoc, 0)->flag);
  EXPECT_TRUE(s.ParsedFilters.keyword.set);
  EXPECT_TRUE(s.ParsedFilters.bandTime[6].set);
  // The file itself is not rewritten by reading it.
  EXPECT_EQ(ReadFile(UserFile("N0CALL")).front(), '"');
}

TEST_F(UserDataTest, WhatSetFilterStoresComesBackAtTheNextLogIn) {
  // The file matters for the masks: with one but no DXBM line they start from the default words,
  // not from zero, and the last checks build on that.
  Put("N0CALL", "PC41^N0CALL^1^John\r\n");
  Login("N0CALL", kUser);
  F().SetFilter("SET/FILTER KEYWORD/REJECT QSL,IOTA", false);
  F().SetFilter("SET/FILTER/20 BANDTIME/PASS 0600,0900", false);
  F().SetFilter("SET/FILTER DXBM/REJECT 20-CW", false);
  // The row is fresh, so these values can only have come from the file SetFilter wrote.
  const link::Stream& again = Login("N0CALL", 5);
  EXPECT_EQ(again.FilterKeyword, "IOTA,QSL,0,0");
  // The 20 in the command selects band index 6.
  EXPECT_EQ(again.BandTime[6], "1,360,540");
  // Rejecting 20-CW adds a single bit to the default first word and leaves the second word alone.
  EXPECT_EQ(again.DxbmMask[0], filters::kDefaultDxbmWord1 | 0x20u);
  EXPECT_EQ(again.DxbmMask[1], filters::kDefaultDxbmWord2);
}

TEST_F(UserDataTest, ANodeStreamHasNoFileRead) {
  Put("QZ2NODE", "SETTINGS^0^10\r\n");
  link::Stream& s = t.node.link.StreamTable[4];
  s = link::Stream{};
  s.StreamState = 17;
  // A filter left in the row must be cleared even though no file is read. UserFlags stays 0:
  // neither the file's 10 nor a new user's 254 is applied.
  s.FilterDoc.Set(3, "DL,0,0");
  t.node.link.CurrentStream = 4;
  t.node.users.GetUserData("QZ2NODE");
  EXPECT_EQ(s.UserFlags, 0u);
  EXPECT_EQ(s.FilterDoc[3], "");
}

}  // namespace
}  // namespace qz::users::test

// The settings writer: where a record goes, how it merges with what the file holds, and
// when the file is written at all.
#include <gtest/gtest.h>

#include <string>

#include "filters/filters_test_support.h"

namespace qz::filters::test {
namespace {

using UserSettingsTest = FiltersTest;

TEST_F(UserSettingsTest, SlotFolderAndBaseNameComeFromTheCall) {
  F().UpdateUserSettings("EA8/K1ABC-20", "SETTINGS^^254", false);
  F().UpdateUserSettings("EA8/K1ABC-7", "SETTINGS^^1022", false);
  EXPECT_EQ(out, "<P><P>");
  EXPECT_EQ(ReadFile(UserFile("EA8pK1ABC")), "SETTINGS^0^1022\r\nSETTINGS^20^254\r\n");
  // Learnt over a node link: the remote folder.
  User().StreamState = 17;
  F().UpdateUserSettings("DL1XYZ", "PC41^^PC41^DL1XYZ^1^Hans^H99^~", true);
  t.node.users.remoteFiles.Flush();
  EXPECT_EQ(ReadFile(t.node.home / "data/userRemote/DL1XYZ.dat"), "PC41^DL1XYZ^1^Hans\r\n");
  EXPECT_FALSE(fs::exists(UserFile("DL1XYZ")));
}

TEST_F(UserSettingsTest, NothingHappensWithoutCallOrFields) {
  F().UpdateUserSettings("", "SETTINGS^^254", false);
  F().UpdateUserSettings("K1ABC", "SETTINGS", false);
  EXPECT_EQ(out, "");
  EXPECT_FALSE(fs::exists(UserFile("K1ABC")));
}

TEST_F(UserSettingsTest, AnUnchangedRecordLeavesAFileWithStationDataAlone) {
  // Not the writer's order: a rewrite would show.
  const std::string kept = "WIDTH^0^80\r\nPC41^K1ABC^1^John\r\nSETTINGS^0^254\r\n";
  WriteFile(UserFile("K1ABC"), kept);
  F().UpdateUserSettings("K1ABC", "SETTINGS^^254", true);
  EXPECT_EQ(ReadFile(UserFile("K1ABC")), kept);
  // Without station data the file is always written, in order.
  WriteFile(UserFile("K1ABC"), "WIDTH^0^80\r\nSETTINGS^0^254\r\n");
  F().UpdateUserSettings("K1ABC", "SETTINGS^^254", true);
  EXPECT_EQ(ReadFile(UserFile("K1ABC")), "SETTINGS^0^254\r\nWIDTH^0^80\r\n");
}

TEST_F(UserSettingsTest, OlderLayoutsAreWrittenBackInTheCurrentOne) {
  // Quotes round every line, a FILTER line without band, an AOS line for a band, a key
  // nobody knows.
  WriteFile(UserFile("K1ABC"),
            "\"PC41^K1ABC^1^John\"\r\n\"FILTER^0^1^0^2^0^DL,F,G,0,0\"\r\n\"FILTER^0^6^6^1^0^0^MA,0,1\"\r\n"
            "\"OLDKEY^1\"\r\n");
  F().UpdateUserSettings("K1ABC", "MAILNUMBER^12", true);
  EXPECT_EQ(ReadFile(UserFile("K1ABC")),
            "PC41^K1ABC^1^John\r\nFILTER^0^1^0^0^2^0^DL,F,G,0,0\r\nMAILNUMBER^12\r\n");

  // Quotes alone: the lines come back as they were, without them.
  WriteFile(UserFile("K1ABC"), "\"PC41^K1ABC^1^John\"\r\n\"WIDTH^0^80\"\r\n\"SETTINGS^0^254\"\r\n");
  F().UpdateUserSettings("K1ABC", "SETTINGS^^254", true);
  EXPECT_EQ(ReadFile(UserFile("K1ABC")), "PC41^K1ABC^1^John\r\nWIDTH^0^80\r\nSETTINGS^0^254\r\n");
}

TEST_F(UserSettingsTest, EveryKeyHasItsPlaceInTheWrittenOrder) {
  WriteFile(UserFile("K1ABC"),
            "WIDTH^0^80\r\nWIDTH^0^90\r\nMAILNUMBER^7\r\nDXBM^0^1/2\r\nFILTER^0^11^0^1^0^0^IOTA,0,1\r\n"
            "SETTINGS^16^2\r\nSETTINGS^0^254\r\nPC41^K1ABC^5^FN42\r\nPC41^K1ABC^1^John\r\n");
  F().UpdateUserSettings("K1ABC", "PC41^^PC41^K1ABC^2^Boston", true);
  EXPECT_EQ(ReadFile(UserFile("K1ABC")),
            "PC41^K1ABC^1^John\r\nPC41^K1ABC^2^Boston\r\nPC41^K1ABC^5^FN42\r\n"
            "SETTINGS^0^254\r\nSETTINGS^16^2\r\n"
            "FILTER^0^11^0^1^0^0^IOTA,0,1\r\n"
            "DXBM^0^1/2\r\n"
            "MAILNUMBER^7\r\n"
            "WIDTH^0^90\r\n");
  // A width stored by another slot's connection moves to this one only when it differs.
  F().UpdateUserSettings("K1ABC-16", "WIDTH^^90", true);
  EXPECT_NE(ReadFile(UserFile("K1ABC")).find("WIDTH^0^90\r\n"), std::string::npos);
  F().UpdateUserSettings("K1ABC-16", "WIDTH^^100", true);
  EXPECT_NE(ReadFile(UserFile("K1ABC")).find("WIDTH^16^100\r\n"), std::string::npos);
  F().UpdateUserSettings("K1ABC", "DXBM^^SET/DXBM 5/6", true);
  EXPECT_NE(ReadFile(UserFile("K1ABC")).find("DXBM^0^5/6\r\n"), std::string::npos);
}

TEST_F(UserSettingsTest, FaultyRecordsAreReportedAndTheFileKept) {
  const std::string kept = "PC41^K1ABC^1^John\r\nSETTINGS^0^254\r\n";
  WriteFile(UserFile("K1ABC"), kept);
  F().UpdateUserSettings("K1ABC", "WIDTH^^wide", true);
  F().UpdateUserSettings("K1ABC", "DXBM^^SET/DXBM", true);
  F().UpdateUserSettings("K1ABC", "PC41^^PC41^K1ABC^9^x", true);
  F().UpdateUserSettings("K1ABC-100", "SETTINGS^^2", true);
  EXPECT_EQ(ReadFile(UserFile("K1ABC")), kept);
  EXPECT_NE(ErrorLog().find("UpdateUserSettings"), std::string::npos);
}

TEST_F(UserSettingsTest, AFileLeftWithoutLinesGoes) {
  WriteFile(UserFile("K1ABC"), "FILTER^0^11^0^1^0^0^IOTA,0,1\r\n");
  F().UpdateUserSettings("K1ABC", "FILTER^^SET/FILTER KEYWORD/OFF", true);
  EXPECT_FALSE(fs::exists(UserFile("K1ABC")));
}

}  // namespace
}  // namespace qz::filters::test

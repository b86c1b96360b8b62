/*
 * Puts country file texts into a temporary node's data folder, loads them and checks the resulting
 * tables, dump files, log and monitor text. LoadCty overwrites cty_wt_mod.dat and calls
 * ReadWT_Mod, so a second load within one test runs while the first one's tables are in use;
 * several tests depend on that order. Countries are numbered from 1 in file order, and each table
 * keeps a filler at element 0, so FindPrefix and FindExactCall can return 0 for "not found". The
 * tests on the shipped file pin the counts of that edition, so replacing the file means new
 * numbers here. The last two tests call the number helpers directly.
 */
#include "geo/country_file.h"

#include <gtest/gtest.h>

#include <chrono>

#include "geo/country_check.h"
#include "geo_test_support.h"

namespace qz::geo::test {
namespace {

using namespace std::chrono_literals;

using CountryFileTest = GeoTest;

// A small file in the real layout; the tests below vary it.
constexpr std::string_view kSmallFile =
    "Fed. Rep. of Germany:     14:  28:  EU:   51.00:   -10.00:    -1.0:  DL:\r\n"
    "    DA,DB,DC,DD,DE,DF,DG,DH,DI,DJ,DK,DL,DM,DN,DO,DP,DQ,DR;\r\n"
    "Canada:                   05:  09:  NA:   44.35:    78.75:     5.0:  VE:\r\n"
    "    CF,CG,CJ,CK,VA,VB,VC,VE,VG,VX,XL,XM,VE8(1)[2],=VER20240323;\r\n"
    "Japan:                    25:  45:  AS:   36.40:  -138.38:    -9.0:  JA:\r\n"
    "    7J,7K,7L,7M,7N,8J,8K,8L,8M,8N,JA,JE,JF,JG,JH,JI,JJ,JK,JL,JM,JN,JO,JP,JQ,JR,JS;\r\n";

// Pins the contents of the shipped file. The numbers belong together: a changed file moves the
// country count, the table sizes, the continent lists and the fixed index 145 at the same time.
TEST_F(CountryFileTest, RealFileLoadsWholeFromItsFirstLine) {
  QZ_REQUIRE_REAL_CTY();
  ASSERT_EQ(cty.CountryCount(), 346);
  // The file's first line is a country header.
  const Country& first = cty.CountryTable[1];
  EXPECT_EQ(first.Prefix, "1A");
  EXPECT_EQ(first.Name, "Sov Mil Order of Malta");
  // A country's zones are held as numbers with a leading blank, while the zones of an item's
  // override are held without one ("1" for VE8(1)[2] below). Code that compares or joins the two
  // has to allow for both forms.
  EXPECT_EQ(first.Cq, " 15");
  EXPECT_EQ(first.Itu, " 28");
  EXPECT_EQ(first.Continent, "EU");
  EXPECT_EQ(first.LatLong, "41.9/-12.43");
  EXPECT_EQ(first.UtcOffset, "-1.0");
  EXPECT_EQ(cty.FindPrefix("1A"), 1);
  EXPECT_EQ(cty.CountryTable[0].Prefix, "  ");

  EXPECT_EQ(cty.CtyFileVersion, 20240323);
  // 7541 prefixes plus the filler at element 0.
  EXPECT_EQ(cty.PrefixTable.size(), 7541u + 1);
  // 20 866 "=" items, of which 58 are calls listed both plainly and in a "*" country.
  EXPECT_EQ(cty.ExactCallTable.size(), 20808u + 1);
  EXPECT_EQ(cty.MaxPrefixLength, 5);

  // The six lists hold country prefixes, one for each record with a known continent: 50 + 73 + 77
  // + 55 + 32 + 59 = 346, the country count above.
  EXPECT_EQ(cty.ContinentLists[0].size(), 50u);  // NA
  EXPECT_EQ(cty.ContinentLists[1].size(), 73u);  // EU
  EXPECT_EQ(cty.ContinentLists[2].size(), 77u);  // AF
  EXPECT_EQ(cty.ContinentLists[3].size(), 55u);  // AS
  EXPECT_EQ(cty.ContinentLists[4].size(), 32u);  // SA
  EXPECT_EQ(cty.ContinentLists[5].size(), 59u);  // OC
  EXPECT_EQ(cty.ContinentLists[1].front(), "1A");

  // The Special fields hold indexes into CountryTable, which shift when a record is added above
  // them. Comparing the prefix found at the index shows that it points at the right record.
  const auto prefixOf = [&](int index) { return cty.CountryTable[static_cast<std::size_t>(index)].Prefix; };
  EXPECT_EQ(prefixOf(cty.Special.K), "K");
  EXPECT_EQ(prefixOf(cty.Special.VE), "VE");
  EXPECT_EQ(prefixOf(cty.Special.JA), "JA");
  EXPECT_EQ(prefixOf(cty.Special.KG4), "KG4");
  EXPECT_EQ(prefixOf(cty.Special.KH8S), "KH8/S");
  EXPECT_EQ(prefixOf(cty.Special.KP5), "KP5");
  EXPECT_EQ(cty.Special.GMS, 145);
  EXPECT_EQ(prefixOf(145), "GM/S");
  // The node's shared lists carry their own copy of this index, which the load has to set along
  // with Special.GMS.
  EXPECT_EQ(t.node.core.lists.GmsCountryIndex, 145);
}

// Runs the reload as the operator's button does. The monitor's count is the number of prefixes
// without the filler, and the button must be enabled again once the load has ended.
TEST_F(CountryFileTest, ReloadShowsProgressAndHidesTheIndicatorForAFullFile) {
  t.node.settings.MonitorMode = 1;  // the monitor's ALL view: the version line is not a forced one
  ASSERT_TRUE(::qz::test::PutShippedCountryFile(t.node.home)) << RealCtyPath();
  cty.cmdCtyx_Click();
  EXPECT_NE(t.node.ui.Monitor.find("Loading Country File\r\n  7541 prefixes  ... done\r\nVersion 20240323\r\n"),
            std::string::npos)
      << t.node.ui.Monitor;
  EXPECT_FALSE(t.node.ui.lblTick[5].Visible);
  EXPECT_EQ(t.node.ui.lblTick[5].Caption, "Cty.Dat");
  EXPECT_TRUE(cty.cmdCtyxEnabled);
}

// The third text is well formed and loads in other tests, where no full table is in use. Here its
// 57 prefixes would replace 7541, so the refusal depends on what is already loaded and not on the
// layout alone.
TEST_F(CountryFileTest, AReloadThatWouldLeaveTooFewPrefixesKeepsTheTablesInUse) {
  ASSERT_TRUE(LoadRealCty());
  const std::size_t prefixes = cty.PrefixTable.size();
  const int countries = cty.CountryCount();
  for (const std::string_view bad :
       {std::string_view("<html><body>Service unavailable</body></html>\r\n"), std::string_view(""),
        std::string_view(kSmallFile)}) {
    // The empty text is fine here: substr accepts a start position equal to the length and gives
    // an empty view.
    SCOPED_TRACE(bad.substr(0, 20));
    LoadCty(bad);
    EXPECT_EQ(cty.PrefixTable.size(), prefixes);
    EXPECT_EQ(cty.CountryCount(), countries);
    EXPECT_NE(cty.FindPrefix("DL"), 0);
  }
  EXPECT_NE(Slurp(ErrorLogFile()).find("prefixes; the 7541 in use are kept"), std::string::npos)
      << Slurp(ErrorLogFile());
  EXPECT_NE(t.node.ui.Monitor.find("Country file not loaded"), std::string::npos);
}

// CountryFilePrefixCount works on a text without installing it, so its result has to match what a
// load would put in PrefixTable, less the filler element.
TEST_F(CountryFileTest, ThePrefixCountOfATextIsThatOfItsTables) {
  ASSERT_TRUE(LoadRealCty());
  EXPECT_EQ(CountryFilePrefixCount(Slurp(RealCtyPath())), cty.PrefixTable.size() - 1);
  // The lists of DL, VE and JA in turn. VE8(1)[2] counts as one prefix, which makes 13 for Canada,
  // and =VER20240323 is left out as an exact call.
  EXPECT_EQ(CountryFilePrefixCount(kSmallFile), 18u + 13u + 26u);  // the exact call aside
  EXPECT_EQ(CountryFilePrefixCount("<html>\r\n<body>a: b: c:</body>\r\n</html>"), 0u);
  EXPECT_EQ(CountryFilePrefixCount(""), 0u);
}

TEST_F(CountryFileTest, DumpsTheTablesItBuilt) {
  LoadCty(
      "Canada:                   05:  09:  NA:   44.35:    78.75:     5.0:  VE:\r\n"
      "    VE,VE8(1)[2],=VE2EM/M;\r\n"
      "# Second group\r\n"
      "    VY1;\r\n"
      "Kosovo:                   15:  28:  EU:   42.67:   -21.17:    -1.0:  *Z6:\r\n"
      "    Z6,=VE2EM/M;\r\n");
  // Columns are separated by tabs and the last one is the country index. The first row is the
  // filler element. A plain prefix has two columns, one with a group comment has three, and one
  // with overrides has eight, with empty columns for the overrides it lacks.
  EXPECT_EQ(Slurp(Files() / "AllPrefixes.dat"),
            " \t0\r\n"
            "VE\t1\r\n"
            "VE8\t1\t2\t\t\t\t\t1\r\n"
            "VY1\tSecond group\t1\r\n"
            "Z6\t2\r\n");
  // One line per country record, filler first; the star of *Z6 is not part of the prefix.
  EXPECT_EQ(Slurp(Files() / "Std.dat"), "  \r\nVE\r\nZ6\r\n");
  // VE2EM/M stands under both countries but appears once, with index 2, because Kosovo's record is
  // starred.
  EXPECT_EQ(Slurp(Files() / "alleqcalls.dat"), "\r\nVE2EM/M\t2\r\n");
}

TEST_F(CountryFileTest, BlankLinesAreSkippedNotFatal) {
  // Blank lines between records and inside an alias list; one holds blanks only.
  LoadCty(
      "Fed. Rep. of Germany:     14:  28:  EU:   51.00:   -10.00:    -1.0:  DL:\r\n"
      "\r\n"
      "    DA,DB,\r\n"
      "   \r\n"
      "    DL;\r\n"
      "\r\n"
      "Japan:                    25:  45:  AS:   36.40:  -138.38:    -9.0:  JA:\r\n"
      "    JA,JR;\r\n"
      "\r\n");
  ASSERT_EQ(cty.CountryCount(), 2);
  // DA, DB, DL, JA and JR, plus the filler.
  ASSERT_EQ(cty.PrefixTable.size(), 6u);
  // A prefix that was not found would give element 0, whose country is 0, so these comparisons
  // also prove that the prefix is there.
  EXPECT_EQ(cty.PrefixTable[cty.FindPrefix("DB")].Country, 1);
  EXPECT_EQ(cty.PrefixTable[cty.FindPrefix("DL")].Country, 1);
  EXPECT_EQ(cty.PrefixTable[cty.FindPrefix("JR")].Country, 2);
  EXPECT_EQ(Slurp(ErrorLogFile()), "");
}

TEST_F(CountryFileTest, FirstLineHeaderIsReadAndOrphanAliasesAreDropped) {
  LoadCty(kSmallFile);
  ASSERT_EQ(cty.CountryCount(), 3);
  EXPECT_EQ(cty.CountryTable[1].Prefix, "DL");
  EXPECT_EQ(cty.PrefixTable[cty.FindPrefix("DA")].Country, 1);

  // Aliases above the first header belong to no country and are not filed under one.
  LoadCty("    XX,XY;\r\n" + std::string(kSmallFile));
  EXPECT_EQ(cty.FindPrefix("XX"), 0);
  EXPECT_EQ(cty.CountryCount(), 3);
}

TEST_F(CountryFileTest, ALastLineWithoutItsLineEndIsRead) {
  LoadCty(
      "Japan:                    25:  45:  AS:   36.40:  -138.38:    -9.0:  JA:\r\n"
      "    JA,JR;");
  EXPECT_NE(cty.FindPrefix("JR"), 0);
  // An alias list that is never closed still belongs to its record.
  LoadCty(
      "Japan:                    25:  45:  AS:   36.40:  -138.38:    -9.0:  JA:\r\n"
      "    JA,JR,\r\n"
      "Fed. Rep. of Germany:     14:  28:  EU:   51.00:   -10.00:    -1.0:  DL:\r\n"
      "    DL;\r\n");
  EXPECT_EQ(cty.PrefixTable[cty.FindPrefix("JR")].Country, 1);
  EXPECT_EQ(cty.PrefixTable[cty.FindPrefix("DL")].Country, 2);
}

// A country file cut short (a copy or download that stopped) or a binary file in its place
// replaces neither the tables in use nor the files made from them; the log names it.
TEST_F(CountryFileTest, AFileThatCannotBeWholeKeepsTheTablesAndTheirFiles) {
  QZ_REQUIRE_REAL_CTY();
  const std::string real = Slurp(Files() / "cty_wt_mod.dat");
  const std::string exact = Slurp(Files() / "alleqcalls.dat");
  const std::string prefixes = Slurp(Files() / "AllPrefixes.dat");
  // The second text ends right after the last header's line end, leaving that record without a
  // list. The binary texts are built with an explicit length because a string made from a plain
  // literal would stop at the first zero byte. The literal is split after \x7f because the E that
  // follows would otherwise be read as another hex digit.
  const struct {
    const char* name;
    std::string text;
    const char* why;
  } cases[] = {
      {"cut mid-list", real.substr(0, real.size() / 2), "is cut short"},
      {"cut after a header", real.substr(0, real.rfind(":\r\n") + 3), "is cut short"},
      {"binary", std::string("\x7f" "ELF\x02\x01\x01\0\0\0;", 11), "holds bytes that no text file holds"},
      {"two bytes", std::string("\x1f\x8b", 2), "holds bytes that no text file holds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadCty(c.text);
    EXPECT_EQ(cty.CountryCount(), 346);
    EXPECT_EQ(Slurp(Files() / "alleqcalls.dat"), exact);
    EXPECT_EQ(Slurp(Files() / "AllPrefixes.dat"), prefixes);
    const std::string log = Slurp(ErrorLogFile());
    EXPECT_NE(log.find("ReadWt_Mod " + (Files() / "cty_wt_mod.dat").string() + " " + c.why), std::string::npos)
        << log;
  }
  // The whole file again is taken as before.
  LoadCty(real);
  // The loads above overwrote the file on disk, so the text kept in memory is put back. A refused
  // load must leave nothing behind that blocks a good one.
  EXPECT_EQ(cty.CountryCount(), 346);
}

// One item as written in the file and what its table entry must hold. Zones are kept as written,
// positions lose trailing zeros, and a UTC offset is rewritten as a number with a leading blank
// unless negative: ~6.0~ becomes " 6".
struct ItemCase {
  std::string_view item;
  std::string_view key;  // prefix, or call for an exact item
  bool exact;
  std::string_view cq, itu, latLong, utc;
};

TEST_F(CountryFileTest, ItemsAndTheirOverrides) {
  const ItemCase cases[] = {
      {"VE8(1)[2]", "VE8", false, "1", "2", "", ""},
      {"K6(3)", "K6", false, "3", "", "", ""},
      {"=AH6N/0(4)[7]", "AH6N/0", true, "4", "7", "", ""},
      {"W9<41.90/-12.40>", "W9", false, "", "", "41.9/-12.4", ""},
      {"N5~-5.5~", "N5", false, "", "", "", "-5.5"},
      {"N6~6.0~", "N6", false, "", "", "", " 6"},
      {"W7(4)[8]<45.00/100>~-7~", "W7", false, "4", "8", "45/100", "-7"},
      // An ITU mark written before the CQ mark, and a continent mark, end the prefix too.
      {"K7[6](3)", "K7", false, "3", "6", "", ""},
      {"VY0{NA}", "VY0", false, "", "", "", ""},
  };
  std::string file = "United States:            05:  08:  NA:   37.60:    91.87:     5.0:  K:\r\n    ";
  for (const ItemCase& c : cases) file += std::string(c.item) + ",";
  // The last comma becomes the semicolon that closes the record's list.
  file.back() = ';';
  file += "\r\n";
  LoadCty(file);
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.item);
    const int index = c.exact ? cty.FindExactCall(c.key) : cty.FindPrefix(c.key);
    ASSERT_NE(index, 0);
    const PrefixEntry& e = (c.exact ? cty.ExactCallTable : cty.PrefixTable)[static_cast<std::size_t>(index)];
    EXPECT_EQ(e.Country, 1);
    EXPECT_EQ(e.Cq, c.cq);
    EXPECT_EQ(e.Itu, c.itu);
    EXPECT_EQ(e.LatLong, c.latLong);
    EXPECT_EQ(e.Utc, c.utc);
  }
  // Only prefixes written without overrides and without "/" set the longest prefix length.
  EXPECT_EQ(cty.MaxPrefixLength, 1);
}

TEST_F(CountryFileTest, GroupCommentsAttachToTheItemsAfterThem) {
  LoadCty(
      "European Russia:          16:  29:  EU:   53.65:   -41.37:    -4.0:  UA:\r\n"
      "    R,U;\r\n"
      "# Kaliningrad special\r\n"
      "    R2F,UA2F;\r\n"
      "#\r\n"
      "    =R2FA;\r\n"
      "Japan:                    25:  45:  AS:   36.40:  -138.38:    -9.0:  JA:\r\n"
      "    JA;\r\n");
  EXPECT_EQ(cty.PrefixTable[cty.FindPrefix("R")].Comment, "");
  EXPECT_EQ(cty.PrefixTable[cty.FindPrefix("R2F")].Comment, "Kaliningrad special");
  // A comment line of two characters or less keeps the comment in force.
  EXPECT_EQ(cty.ExactCallTable[cty.FindExactCall("R2FA")].Comment, "Kaliningrad special");
  // A new country header ends the group comment, so it does not leak into the next record.
  EXPECT_EQ(cty.PrefixTable[cty.FindPrefix("JA")].Comment, "");
}

TEST_F(CountryFileTest, StarredCountryWinsAnExactCall) {
  LoadCty(
      "Austria:                  15:  28:  EU:   47.33:   -13.33:    -1.0:  OE:\r\n"
      "    OE,=4U1VIC,=OE1XYZ;\r\n"
      "Vienna Intl Ctr:          15:  28:  EU:   48.20:   -16.30:    -1.0:  *4U1V:\r\n"
      "    =4U1VIC,=4U1XMAS;\r\n");
  // The filler, 4U1VIC, OE1XYZ and 4U1XMAS: the call listed twice takes a single entry.
  ASSERT_EQ(cty.ExactCallTable.size(), 4u);
  EXPECT_EQ(cty.ExactCallTable[cty.FindExactCall("4U1VIC")].Country, 2);
  EXPECT_EQ(cty.ExactCallTable[cty.FindExactCall("4U1XMAS")].Country, 2);
  EXPECT_EQ(cty.ExactCallTable[cty.FindExactCall("OE1XYZ")].Country, 1);
  EXPECT_TRUE(cty.CountryTable[2].Starred);
  EXPECT_EQ(cty.CountryTable[2].Prefix, "4U1V");
}

TEST_F(CountryFileTest, ScottishIslandsIndexOnlyWhenStarred) {
  LoadCty(
      "Shetland Islands:         14:  27:  EU:   60.50:     1.50:     0.0:  *GM/s:\r\n"
      "    =GB2ELH;\r\n");
  EXPECT_EQ(cty.Special.GMS, 1);
  LoadCty(
      "Shetland Islands:         14:  27:  EU:   60.50:     1.50:     0.0:  GM/s:\r\n"
      "    =GB2ELH;\r\n");
  // The index is set anew on each load; the 1 from the starred record must not survive.
  EXPECT_EQ(cty.Special.GMS, 0);
  EXPECT_EQ(cty.CountryTable[1].Prefix, "GM/S");
}

TEST_F(CountryFileTest, VersionMark) {
  LoadCty(kSmallFile);
  EXPECT_EQ(cty.CtyFileVersion, 20240323);
  // Without the mark, characters 3 to 10 of the file.
  LoadCty("# 20231101 edition\r\n" + std::string(kSmallFile.substr(0, kSmallFile.find("Canada"))));
  // "# " takes characters 1 and 2, so the eight digits fill 3 to 10. Cutting the text before
  // Canada removes the =VER item, which would otherwise supply the version. This load goes from 57
  // prefixes to 18 and is still accepted.
  EXPECT_EQ(cty.CtyFileVersion, 20231101);
  // Nothing readable as a version: the data still loads.
  LoadCty("Japan:                    25:  45:  AS:   36.40:  -138.38:    -9.0:  JA:\r\n    JA;\r\n");
  EXPECT_EQ(cty.CtyFileVersion, 0);
  EXPECT_EQ(cty.CountryCount(), 1);
}

TEST_F(CountryFileTest, UnknownContinentIsInNoList) {
  LoadCty(
      "Japan:                    25:  45:  AS:   36.40:  -138.38:    -9.0:  JA:\r\n    JA;\r\n"
      "Nowhere:                  25:  45:  XX:   36.40:  -138.38:    -9.0:  XQ:\r\n    XQ;\r\n");
  // List 3 is Asia. The XX record is missing from the lists but still counts as a country.
  EXPECT_EQ(cty.ContinentLists[3], std::vector<std::string>{"JA"});
  for (std::size_t k : {0u, 1u, 2u, 4u, 5u}) EXPECT_TRUE(cty.ContinentLists[k].empty());
  EXPECT_EQ(cty.CountryCount(), 2);
}

TEST_F(CountryFileTest, MissingFileIsReportedAndRetriedEveryQuarterHour) {
  t.node.settings.MonitorMode = 1;  // the monitor's ALL view: the version line is not a forced one
  cty.LoadWl_cty();
  const std::string path = (Files() / "cty_wt_mod.dat").string();
  EXPECT_NE(t.node.ui.Monitor.find("Loading Country File\r\n ... Fatal Error. File missing. " + path +
                                   "\r\nVersion 0\r\n"),
            std::string::npos)
      << t.node.ui.Monitor;
  EXPECT_EQ(t.node.ui.lblTick[5].ToolTipText, "Fatal Error. File missing. " + path);
  EXPECT_TRUE(t.node.ui.lblTick[5].Visible);
  platform::Timer& retry = t.node.scheduler.Timer1[10];
  EXPECT_TRUE(retry.Enabled());
  // Milliseconds: 15 * 60 * 1000 = 900000.
  EXPECT_EQ(retry.Interval(), 15 * 60 * 1000);
  EXPECT_EQ(cty.CountryCount(), 0);
  EXPECT_EQ(cty.FindPrefix("DL"), 0);

  // The monitor says so on every try; the error log once per spell without the file.
  cty.LoadWl_cty();
  const std::string log = Slurp(ErrorLogFile());
  EXPECT_NE(log.find("ReadWt_Mod Fatal Error. File missing. " + path), std::string::npos) << log;
  // Searching again from one character past the first hit finds nothing, so two failed loads left
  // one log entry.
  EXPECT_EQ(log.find("File missing", log.find("File missing") + 1), std::string::npos) << log;

  // A lookup without country data finds no country and does no harm.
  lookup.LookupSlot = 10;
  EXPECT_FALSE(lookup.NewLookUpCallsign("DL1ABC", 1));
  EXPECT_EQ(lookup.Slot().DxPrefix, "QQ");
}

TEST_F(CountryFileTest, AFailedLoadKeepsTheTablesOfTheLastGoodOne) {
  LoadCty(kSmallFile);
  ASSERT_EQ(cty.CountryCount(), 3);

  // A header with too few fields stops the load; nothing of it is half-installed.
  LoadCty("Broken:  14:  28:  EU:\r\n    ZZ;\r\n");
  EXPECT_EQ(cty.CountryCount(), 3);
  EXPECT_NE(cty.FindPrefix("JA"), 0);
  EXPECT_EQ(cty.FindPrefix("ZZ"), 0);
  const std::string log = Slurp(ErrorLogFile());
  EXPECT_NE(log.find("ReadWt_Mod Record header with fewer than 8 fields 1"), std::string::npos) << log;

  // With tables in use, a missing file leaves them and their version as they are; at a first
  // start, as in the test above, there is nothing to keep and the count is 0.
  fs::remove(Files() / "cty_wt_mod.dat");
  cty.ReadWT_Mod();
  EXPECT_EQ(cty.CountryCount(), 3);
  EXPECT_EQ(cty.CtyFileVersion, 20240323);
}

TEST_F(CountryFileTest, SmallFileLeavesTheIndicatorShown) {
  LoadCty(kSmallFile);
  EXPECT_TRUE(t.node.ui.lblTick[5].Visible);
  EXPECT_EQ(t.node.ui.lblTick[5].BackColor, ui::ColorRed);
}

// Zeros go only after a decimal point, so "100" stays whole. "45.00" loses its zeros and the
// point, while "1.000" loses three zeros and keeps the point.
TEST(CountryFileNumbers, PositionTrimming) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"41.90", "41.9"}, {"45.00", "45"}, {"-12.43", "-12.43"}, {"100", "100"},
      {"10.0", "10"},    {"-0.50", "-0.5"}, {"1.000", "1."},   {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TrimPosition(in), out) << in;
}

// The blank stands where a negative number has its minus sign, and a whole value such as 10.0 is
// written without decimals.
TEST(CountryFileNumbers, LeadingBlankForms) {
  EXPECT_EQ(LeadingBlankNumber(14), " 14");
  EXPECT_EQ(LeadingBlankNumber(0), " 0");
  EXPECT_EQ(LeadingBlankNumber(-5.5), "-5.5");
  EXPECT_EQ(LeadingBlankNumber(10.0), " 10");
}

}  // namespace
}  // namespace qz::geo::test

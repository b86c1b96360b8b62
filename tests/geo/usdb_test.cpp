/*
 * Checks the database that gives the state or province of a call. Loading turns each line into an
 * element of USDB and a matching entry of StateIndex, which is the row of StateTable for its code;
 * a lookup finds the element and goes through the index to the row. Element 0 holds the file's
 * first line, so 0 can mean not found, and row 0 serves codes without a row. Countries must be
 * loaded first, because the state rows point to them.
 */
#include "geo/usdb.h"

#include <gtest/gtest.h>

#include "geo_test_support.h"

namespace qz::geo::test {
namespace {

// The United States must stay the first record: a test below expects index 1 for them.
constexpr std::string_view kCountries =
    "United States:            05:  08:  NA:   37.60:    91.87:     5.0:  K:\r\n"
    "    K,N,W;\r\n"
    "Canada:                   05:  09:  NA:   44.35:    78.75:     5.0:  VE:\r\n"
    "    VE,VO;\r\n";

// Fixture that loads the countries before any test loads calls, and adds a lookup that goes the
// whole way from call to state code.
struct UsdbTest : GeoTest {
  void SetUp() override {
    LoadCty(kCountries);
    t.node.ui.Rtb[0].Clear();
  }
  std::string StateOf(std::string_view call) {
    const int i = usdb.FindCall(call);
    // Row 0 is a valid answer here and gives two blanks, so a call with an unknown code differs
    // from a call that is not found.
    return i == 0 ? "not found" : usdb.StateTable[usdb.StateIndex[static_cast<std::size_t>(i)]].Abbreviation;
  }
};

// A state.dat line: the code in columns 1-2, latitude in 30-36, longitude in 38-44.
std::string StateLine(std::string_view code, std::string_view latitude, std::string_view longitude) {
  // The numbers are set flush right in fields of seven. A latitude of 42.36 starts at offset 29 +
  // 7 - 5 = 31 and ends in column 36; a text longer than seven would run into the columns before
  // it.
  std::string line(44, ' ');
  line.replace(0, code.size(), code);
  line.replace(29 + 7 - latitude.size(), latitude.size(), latitude);
  line.replace(37 + 7 - longitude.size(), longitude.size(), longitude);
  return line + "\r\n";
}

TEST_F(UsdbTest, LoadsAFileWrittenWithAFinalCrLf) {
  LoadUsdb("20261210 BC\nAA1AA CT\nK1ABC MA\nVE3ABC ON\nW1XYZ TX\r\n");
  // The count takes in the first line as well: four calls and the header make 000,005.
  EXPECT_EQ(t.node.ui.Monitor,
            "Loading callsign data\r\n"
            "   ... done\r\n000,005 calls loaded\r\nProcessing Calls ... \r\n"
            "000,005 calls processed\r\n");
  EXPECT_EQ(usdb.Command3ToolTip, "Reload USDB 5");
  EXPECT_EQ(StateOf("AA1AA"), "CT");
  EXPECT_EQ(StateOf("K1ABC"), "MA");
  EXPECT_EQ(StateOf("VE3ABC"), "ON");
  EXPECT_EQ(StateOf("W1XYZ"), "TX");  // its code carried the file's last CR
  EXPECT_EQ(usdb.USDB[0], "20261210 BC");
  EXPECT_EQ(usdb.UsdbDate, 8014);

  // A row is filled from the code table when a call with its code is loaded, and the country is
  // tied to the record for the prefix.
  const StateRow& ct = usdb.StateTable[31];
  EXPECT_EQ(ct.Abbreviation, "CT");
  EXPECT_EQ(ct.Cq, "5");
  EXPECT_EQ(ct.Itu, "8");
  EXPECT_EQ(ct.Prefix, "K");
  EXPECT_EQ(ct.Country, cty.Special.K);
  EXPECT_EQ(usdb.StateTable[16].Country, cty.Special.VE);
  EXPECT_EQ(usdb.StateTable[0].Abbreviation, "  ");
  EXPECT_EQ(usdb.StateTable[1].Abbreviation, "");  // CA: no call, no row

  // Only four codes are in use, yet the list has 73 entries. CA, which no call uses, and an empty
  // text must both count as unknown.
  ASSERT_EQ(usdb.StateList.size(), 73u);
  EXPECT_TRUE(std::is_sorted(usdb.StateList.begin(), usdb.StateList.end()));
  EXPECT_TRUE(usdb.IsKnownState("CT"));
  EXPECT_TRUE(usdb.IsKnownState("TX"));
  EXPECT_FALSE(usdb.IsKnownState("CA"));
  EXPECT_FALSE(usdb.IsKnownState(""));
}

TEST_F(UsdbTest, ALineBeginningWithABlankIsSkippedNotTheEndOfTheLoad) {
  LoadUsdb("20261210 BC\nAA1AA CT\n BB1BB NY\nK1ABC MA\nW1XYZ TX\r\n");
  EXPECT_EQ(StateOf("AA1AA"), "CT");
  EXPECT_EQ(StateOf("K1ABC"), "MA");
  EXPECT_EQ(StateOf("W1XYZ"), "TX");
  EXPECT_EQ(StateOf("BB1BB"), "not found");
  EXPECT_EQ(usdb.StateTable[4].Abbreviation, "");  // NY came only from the skipped line
  // Three calls and the header; the skipped line is not counted.
  EXPECT_EQ(usdb.Command3ToolTip, "Reload USDB 4");
}

TEST_F(UsdbTest, AHandEditedFileOutOfOrderIsStillSearchable) {
  LoadUsdb("20261210 BC\nW1XYZ TX\nK1ABC MA\nW1AB CA\nAA1AA CT\nW1AB FL\r\n");
  EXPECT_EQ(StateOf("AA1AA"), "CT");
  EXPECT_EQ(StateOf("K1ABC"), "MA");
  EXPECT_EQ(StateOf("W1XYZ"), "TX");
  EXPECT_EQ(StateOf("W1AB"), "FL");  // the later of its two lines
  // The header keeps element 0 whatever the order of the file, so the sort is checked from element
  // 1 on.
  EXPECT_TRUE(std::is_sorted(usdb.USDB.begin() + 1, usdb.USDB.end()));
}

// Three faults: no code at all, two blanks before the code, and a blank with nothing after it. The
// count of 3 is the header and the two good calls.
TEST_F(UsdbTest, MalformedLinesAreNeitherCountedNorFound) {
  LoadUsdb("20261210 BC\nAA1AA CT\nK1ABC\nK1ABD  MA\nK1ABE \nW1XYZ TX\r\n");
  EXPECT_EQ(StateOf("K1ABC"), "not found");
  EXPECT_EQ(StateOf("K1ABD"), "not found");
  EXPECT_EQ(StateOf("K1ABE"), "not found");
  EXPECT_EQ(StateOf("W1XYZ"), "TX");
  EXPECT_EQ(usdb.Command3ToolTip, "Reload USDB 3");
  EXPECT_EQ(usdb.ShowUSDB("K1ABC"), "State/Province not found for K1ABC\r\n");
}

// Both elements of W1AB get row 2, the row of TX, so the answer does not depend on which of the
// two the search meets.
TEST_F(UsdbTest, SameCallTwiceTakesTheLaterState) {
  LoadUsdb("20261210 BC\nW1AB CA\nW1AB TX\nW1AC FL\r\n");
  EXPECT_EQ(StateOf("W1AB"), "TX");
  EXPECT_EQ(usdb.StateIndex[1], 2);
  EXPECT_EQ(usdb.StateIndex[2], 2);
}

// Element 0 is never searched, so a file without a header loses its first call: K1ABC is
// overwritten by the count, 2, and there is no date.
TEST_F(UsdbTest, FirstLineThatIsACallBecomesTheCount) {
  LoadUsdb("K1ABC MA\nW1XYZ TX\r\n");
  EXPECT_EQ(usdb.USDB[0], "2");
  EXPECT_EQ(StateOf("K1ABC"), "not found");
  EXPECT_EQ(StateOf("W1XYZ"), "TX");
  EXPECT_EQ(usdb.UsdbDate, 0);
}

// The last line must not be dropped when nothing ends it, and its code has no CR to strip.
TEST_F(UsdbTest, ALastLineWithoutALineEndIsLoaded) {
  LoadUsdb("20261210 BC\nK1ABC MA\nW1XYZ TX");
  EXPECT_EQ(StateOf("W1XYZ"), "TX");
  EXPECT_EQ(StateOf("K1ABC"), "MA");
}

// AE and ZZ both lead to row 0 and show its two blanks. That is a found call without a state,
// unlike K1ABF, which is not in the file.
TEST_F(UsdbTest, CodesWithoutARowAndUnknownCodes) {
  LoadUsdb("20261210 BC\nK1ABC AE\nK1ABD ZZ\nK1ABE MA\r\n");
  EXPECT_EQ(usdb.ShowUSDB("K1ABC"), "State/Province for K1ABC is   \r\n");
  EXPECT_EQ(usdb.ShowUSDB("K1ABD"), "State/Province for K1ABD is   \r\n");
  EXPECT_EQ(usdb.ShowUSDB("K1ABE"), "State/Province for K1ABE is MA\r\n");
  EXPECT_EQ(usdb.ShowUSDB("K1ABF"), "State/Province not found for K1ABF\r\n");
}

// Newfoundland and Labrador share one row but not one CQ zone: a VO1 call sets 5 and a VO2 call
// sets 2. The second load has to fill the row afresh, or the 5 would stay.
TEST_F(UsdbTest, NewfoundlandZoneFollowsTheFirstNlCall) {
  LoadUsdb("20261210 BC\nVO1AA NL\nVO2AA NL\r\n");
  EXPECT_EQ(usdb.StateTable[kNewfoundlandRow].Cq, "5");
  LoadUsdb("20261210 BC\nVO2AA NL\nVO2AB NL\r\n");
  EXPECT_EQ(usdb.StateTable[kNewfoundlandRow].Cq, "2");
  EXPECT_EQ(usdb.StateTable[kNewfoundlandRow].Itu, "9");
  EXPECT_EQ(StateOf("VO2AB"), "NL");
}

TEST_F(UsdbTest, EveryRowOfTheCodeTable) {
  // One call per known code, in code order so that the calls sort as the codes do.
  std::string file = "20261210 BC\n";
  std::vector<std::string> calls;
  for (std::size_t i = 0; i < kStateCodes.size(); ++i) {
    char call[24];
    // Three digits with leading zeros keep text order equal to number order, so element and code
    // stay in step after sorting. The 24 characters are enough for even the largest size_t.
    std::snprintf(call, sizeof call, "K%03zuA", i);
    calls.emplace_back(call);
    file += std::string(call) + " " + std::string(kStateCodes[i].Code) + "\n";
  }
  LoadUsdb(file);
  for (std::size_t i = 0; i < kStateCodes.size(); ++i) {
    const StateCode& code = kStateCodes[i];
    SCOPED_TRACE(code.Code);
    const int element = usdb.FindCall(calls[i]);
    ASSERT_NE(element, 0);
    EXPECT_EQ(usdb.StateIndex[static_cast<std::size_t>(element)], code.Row);
    // Some codes are known but have no row of their own; for them only the index can be checked.
    if (code.Row == 0) continue;
    const StateRow& row = usdb.StateTable[static_cast<std::size_t>(code.Row)];
    EXPECT_EQ(row.Abbreviation, code.Code);
    EXPECT_EQ(row.Cq, std::to_string(code.Cq));
    EXPECT_EQ(row.Itu, std::to_string(code.Itu));
    EXPECT_EQ(row.Prefix, code.Prefix);
  }
  EXPECT_EQ(usdb.StateTable[70].Abbreviation, "");
  EXPECT_EQ(usdb.StateTable[72].Abbreviation, "");
  EXPECT_EQ(usdb.StateTable[71].Prefix, "KH8/S");
}

// The two cases end differently. A missing file empties the database but leaves the state rows,
// while an empty file leaves the earlier calls searchable and only resets the date to 0.
TEST_F(UsdbTest, MissingAndEmptyFiles) {
  LoadUsdb("20261210 BC\nK1ABC MA\r\n");
  fs::remove(Files() / "usdbsorted.txt");
  usdb.GetStatesAndCall();
  EXPECT_NE(t.node.ui.Monitor.find("Loading callsign data\r\n...  file not found\r\n"), std::string::npos);
  EXPECT_EQ(usdb.FindCall("K1ABC"), 0);
  EXPECT_FALSE(usdb.Loaded());
  EXPECT_EQ(usdb.StateTable[18].Abbreviation, "MA");  // the state rows stay

  LoadUsdb("20261210 BC\nK1ABC MA\r\n");
  Put(Files() / "usdbsorted.txt", "");
  usdb.GetStatesAndCall();
  EXPECT_NE(t.node.ui.Monitor.find("...  file empty\r\n"), std::string::npos);
  EXPECT_EQ(StateOf("K1ABC"), "MA");  // the earlier database stays
  EXPECT_EQ(usdb.UsdbDate, 0);
}

// A file in the program folder is loaded from its new place: it is gone from the old one, and its
// contents arrive unchanged.
TEST_F(UsdbTest, FileInTheProgramFolderIsMovedToTheDataFolder) {
  Put(t.node.home / "usdbsorted.txt", "20261210 BC\nK1ABC MA\r\n");
  usdb.GetStatesAndCall();
  EXPECT_EQ(StateOf("K1ABC"), "MA");
  EXPECT_FALSE(fs::exists(t.node.home / "usdbsorted.txt"));
  EXPECT_EQ(Slurp(Files() / "usdbsorted.txt"), "20261210 BC\nK1ABC MA\r\n");
}

// The quote before the first line would shift its columns by one, so MA is only read rightly if
// quotes are removed before the fields are cut out. The blank line and the X are too short to hold
// fields and must be passed over. Position keeps the text as written, so 44.00 does not become 44.
TEST_F(UsdbTest, ReadStatePositions) {
  LoadUsdb("20261210 BC\nK1ABC MA\nVE3ABC ON\r\n");
  Put(Files() / "state.dat", "\"" + StateLine("MA", "42.36", "71.06") + StateLine("ON", "44.00", "79.5") +
                                 StateLine("TX", "31.0", "100.0") + "\r\nX\r\n");
  usdb.Command3_Click();
  const StateRow& ma = usdb.StateTable[18];
  EXPECT_DOUBLE_EQ(ma.Latitude, 42.36);
  EXPECT_DOUBLE_EQ(ma.Longitude, 71.06);
  EXPECT_EQ(ma.Position, "42.36/71.06");
  EXPECT_EQ(usdb.StateTable[16].Position, "44.00/79.5");
  EXPECT_EQ(usdb.StateTable[2].Position, "");  // TX has no calls, so no row
  // Quotes are cleaned out of the file for good.
  EXPECT_EQ(Slurp(Files() / "state.dat").find('"'), std::string::npos);
}

// With states loaded, a missing state.dat is a fault and goes to the error log; the rows simply
// keep an empty position.
TEST_F(UsdbTest, MissingStateFileIsLogged) {
  LoadUsdb("20261210 BC\nK1ABC MA\r\n");
  usdb.ReadState();
  EXPECT_NE(Slurp(ErrorLogFile()).find("ReadState"), std::string::npos);
  EXPECT_EQ(usdb.StateTable[18].Position, "");
}

// A new home has neither file: the reload at each start finds no state to place, and a
// missing state.dat is no fault there.
TEST_F(UsdbTest, MissingStateFileWithoutTheDatabaseIsNotLogged) {
  usdb.Command3_Click();
  EXPECT_FALSE(usdb.Loaded());
  EXPECT_EQ(Slurp(ErrorLogFile()).find("ReadState"), std::string::npos);
}

// The calls are not loaded again after the countries change, so the index must be looked up anew
// and not kept from the first load. Row 0 has no country and gives 0.
TEST_F(UsdbTest, StateCountryFollowsAReloadedCountryFile) {
  LoadUsdb("20261210 BC\nK1ABC MA\r\n");
  EXPECT_EQ(usdb.StateCountry(18), 1);
  // A new country file with another record first moves the United States to index 2.
  LoadCty("Japan:                    25:  45:  AS:   36.40:  -138.38:    -9.0:  JA:\r\n    JA;\r\n" +
          std::string(kCountries));
  EXPECT_EQ(usdb.StateCountry(18), 2);
  EXPECT_EQ(usdb.StateCountry(0), 0);
}

// Pads to six digits, and a longer number grows to the left instead of being cut: 1234567 gives
// 1,234,567.
TEST(UsdbMonitorCount, SixDigitsWithSeparators) {
  const std::pair<long long, std::string_view> cases[] = {
      {0, "000,000"}, {5, "000,005"}, {12345, "012,345"}, {123456, "123,456"}, {1234567, "1,234,567"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(MonitorCount(n), text) << n;
}

}  // namespace
}  // namespace qz::geo::test

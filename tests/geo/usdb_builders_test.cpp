#include "geo/usdb_builders.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "geo_test_support.h"

namespace qz::geo::test {
namespace {

// An EN.dat record: 18 "|"-separated fields, the licence id in field 1, the call in
// field 4 and the state in field 17.
std::string En(std::string_view usi, std::string_view call, std::string_view state,
               std::string_view name = "") {
  std::string fields[18];
  fields[0] = "EN";
  fields[1] = usi;
  fields[4] = call;
  fields[7] = name;
  fields[17] = state;
  std::string record;
  for (int i = 0; i < 18; ++i) record += (i ? "|" : "") + fields[i];
  return record + "\r\n";
}

std::string Hs(std::string_view usi, std::string_view call, std::string_view code) {
  return "HS|" + std::string(usi) + "||" + std::string(call) + "|20240101|" + std::string(code) + "\r\n";
}

// An amateur.txt line: the call in columns 1-6, the province in 187-188 and the second
// province in 458-459.
std::string Amateur(std::string_view call, std::string_view province, std::string_view second = "") {
  std::string line(470, ' ');
  line.replace(0, call.size(), call);
  line.replace(186, province.size(), province);
  line.replace(457, second.size(), second);
  return line + "\n";
}

struct UsdbBuildersTest : GeoTest {
  fs::path Unzipped() const { return t.node.home / "data/unzipped"; }
  UsdbBuilders builders{t.node};
};

TEST_F(UsdbBuildersTest, ProcessEnDatKeepsTheNewestLicencePerCall) {
  Put(Unzipped() / "EN.dat", En("9", "W1AB", "CT") + En("10", "W1AB", "MA") + En("8", "W1AB", "NY") +
                                 En("5", "K1XY", "TX") + En("6", "K1ZZ", "") + En("7", "", "CA"));
  builders.Command9_Click();
  // USI 10 is the newest, though "10" sorts before "9" as text.
  EXPECT_EQ(Slurp(t.node.home / "usdbnew.txt"), "K1XY TX\nW1AB MA\r\n");
  EXPECT_EQ(builders.Command9.Caption, "EN.DAT Done");
  EXPECT_EQ(builders.Command9.BackColor, ui::ColorGreen);
  EXPECT_TRUE(builders.Command9.Enabled);
}

TEST_F(UsdbBuildersTest, ProcessEnDatReadsAcrossPieces) {
  // Exactly two pieces of a million bytes; records straddle the boundary between them.
  std::string file;
  std::string expected;
  for (int i = 0; file.size() < 1'999'000; ++i) {
    char call[16];
    std::snprintf(call, sizeof call, "K%06dA", i);
    file += En(std::to_string(1000 + i), call, "CA", "SOME LICENSEE NAME");
    expected += std::string(call) + " CA\n";
  }
  const std::string last = En("1", "W9ZZZ", "WI");
  const std::size_t pad = 2'000'000 - file.size() - last.size();
  file += En("1", "W9ZZZ", "WI", std::string(pad, 'X'));
  ASSERT_EQ(file.size(), 2'000'000u);
  expected += "W9ZZZ WI";
  Put(Unzipped() / "EN.dat", file);
  builders.Command9_Click();
  EXPECT_EQ(Slurp(t.node.home / "usdbnew.txt"), expected + "\r\n");
}

TEST_F(UsdbBuildersTest, ProcessEnDatFaults) {
  builders.Command9_Click();
  EXPECT_EQ(builders.Command9.Caption, "Empty");
  EXPECT_TRUE(builders.Command9.Enabled);

  Put(Unzipped() / "EN.dat", "");
  builders.Command9_Click();
  EXPECT_FALSE(fs::exists(Unzipped() / "EN.dat"));
  EXPECT_FALSE(fs::exists(t.node.home / "usdbnew.txt"));

  // A record with too few fields ends the import without output, logged.
  Put(Unzipped() / "EN.dat", En("1", "K1AB", "CT") + "EN|2|||K1AC\r\n");
  builders.Command9_Click();
  EXPECT_FALSE(fs::exists(t.node.home / "usdbnew.txt"));
  EXPECT_NE(Slurp(ErrorLogFile()).find("Command9_click"), std::string::npos);
  EXPECT_TRUE(builders.Command9.Enabled);

  // So does a licence id that is not a number.
  Put(Unzipped() / "EN.dat", En("1", "K1AB", "CT") + En("X", "K1AB", "MA"));
  builders.Command9_Click();
  EXPECT_FALSE(fs::exists(t.node.home / "usdbnew.txt"));
}

TEST_F(UsdbBuildersTest, DailyFileIsMergedIntoTheDatabase) {
  Put(Files() / "usdbsorted.txt", "20240101 BC\nK1OLD CT\nW1AB NY\nW1SAME TX\r\n");
  Put(Unzipped() / "EN.dat", En("5", "W1AB", "MA") + En("6", "W1SAME", "TX") + En("7", "A1NEW", "ME"));
  builders.BuildUsDbFromFcc();
  EXPECT_EQ(Slurp(t.node.home / "usdbsorted.txt"), "A1NEW ME\nW1AB MA\nW1SAME TX\r\n");
  EXPECT_EQ(Slurp(t.node.home / "usdbTest.txt"), "A1NEW ME\nW1AB MA\nW1SAME TX\r\n");
  // Old and new lines of W1AB both stay; the later one gives the state when loaded.
  EXPECT_EQ(Slurp(Files() / "usdbsorted.txt"),
            "20261214 BC\nA1NEW ME\nK1OLD CT\nW1AB MA\nW1AB NY\nW1SAME TX\r\n");
}

TEST_F(UsdbBuildersTest, DailyBuildWithoutEnDatIsTheCallersFault) {
  EXPECT_THROW(builders.BuildUsDbFromFcc(), std::runtime_error);
}

TEST_F(UsdbBuildersTest, HsDatKeepsLicenceEvents) {
  Put(Unzipped() / "HS.dat", Hs("999999", "W1AB", "LIISS ") + Hs("1000000", "K1XY", "LIEXP ") +
                                 Hs("5", "N1Q", "LICAN ") + Hs("7", "W1ZZ", "LIMOD ") + Hs("8", "W1ZY", "LIISS"));
  builders.Command12_Click();
  EXPECT_EQ(Slurp(t.node.home / "hsnew.txt"),
            "K1XY 1000000 LIEXP \nN1Q 05 LICAN \nW1AB 0999999 LIISS \r\n");
  EXPECT_EQ(builders.Command12.Caption, "3");
  EXPECT_TRUE(builders.Command12.Enabled);

  fs::remove(Unzipped() / "HS.dat");
  builders.Command12_Click();
  EXPECT_EQ(builders.Command12.Caption, "Empty");
}

TEST_F(UsdbBuildersTest, CanadianListProvinces) {
  Put(Unzipped() / "amateur.txt",
      Amateur("VA3AA", "  ") +           // no province yet: ends in a blank
      Amateur("VE3XYZ", "ON") + Amateur("VA3BB", "  ") +  // takes ON from the line before
      Amateur("VE7AB", "ZZ", "BC") +      // second code, not remembered
      Amateur("VE7AC", "ZZ") +            // no second code: the last province
      std::string(100, 'V') + "\n" +      // too short to be a line of the list
      Amateur("VO1AA", "NL"));
  builders.Command10_Click();
  EXPECT_EQ(Slurp(t.node.home / "ve.txt"), "VA3AA \nVA3BB ON\nVE3XYZ ON\nVE7AB BC\nVE7AC ON\nVO1AA NL\r\n");
  EXPECT_EQ(builders.Command10.Caption, "Processed amateur.rpt");
  EXPECT_TRUE(builders.Command10.Enabled);
}

TEST_F(UsdbBuildersTest, MakeUsdbJoinsTheListsAndTheCorrections) {
  Put(t.node.home / "usdbnew.txt", "K1AB CT\nW1AB MA\nW1XY \r\n");
  Put(t.node.home / "ve.txt", "VA3AA \nVE3XYZ ON\r\n");
  Put(t.node.home / "usdbxtra.txt", "W1AB|x|NH\r\nN1NEW VT\r\n  K0ZZ IA  \r\nNOCODE\r\n");
  builders.Command11_Click();
  EXPECT_EQ(Slurp(t.node.home / "usdbsorted.txt"),
            "20261214 BC\nK0ZZ IA\nK1AB CT\nN1NEW VT\nVE3XYZ ON\nW1AB NH\r\n");
  EXPECT_EQ(builders.Command11.Caption, "USDB Done");
  EXPECT_TRUE(builders.Command11.Enabled);

  // What it writes loads as the state database.
  Put(Files() / "usdbsorted.txt", Slurp(t.node.home / "usdbsorted.txt"));
  usdb.GetStatesAndCall();
  EXPECT_EQ(usdb.ShowUSDB("W1AB"), "State/Province for W1AB is NH\r\n");
  EXPECT_EQ(usdb.ShowUSDB("N1NEW"), "State/Province for N1NEW is VT\r\n");
}

TEST_F(UsdbBuildersTest, MakeUsdbWithoutInputsWritesTheHeaderOnly) {
  builders.Command11_Click();
  EXPECT_EQ(Slurp(t.node.home / "usdbsorted.txt"), "20261214 BC\r\n");
}

}  // namespace
}  // namespace qz::geo::test

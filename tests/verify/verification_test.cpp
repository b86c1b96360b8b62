// The verification of feed spots through the whole chain, as the front end delivers the
// lines: held first reports, confirmations and the held line sent after them, repeats,
// busted near misses with their monitor lines and files, and sending without confirmation.
#include <map>
#include <string>
#include <vector>

#include "feeds/feed_test_support.h"

namespace qz::feeds::test {
namespace {

// The spot line a 75-column user gets: the feed line layout with the rewritten comment.
std::string Spot75(std::string_view spotter, std::string_view freq, std::string_view dx) {
  return FeedLine(spotter, freq, dx, "CW 24 dB 22 WPM CQ", "0440Z", 40) + "\r\n";
}

struct VerificationTest : FeedTest {
  VerificationTest() {
    t.node.settings.SkimmerCwSpotsVerified = true;
    t.node.settings.SkimmerDupesNotAllowed = false;
    Row(4).UserFlags |= kSkimmerDupes;  // W1AW sees every report
  }
  std::string BustedFile(std::string_view name) {
    return ::qz::test::Slurp(t.node.home / "data" / "busted" / std::string(name));
  }
};

TEST_F(VerificationTest, AConfirmedSpotGoesOutThenTheHeldFirstReport) {
  Rbn(FeedLine("DL1ABC-#", "14025.0", "K1ABC", kCq));
  EXPECT_EQ(Available(), "");  // one skimmer only: held

  Rbn(FeedLine("G0LUJ-#", "14025.1", "K1ABC", kCq));
  const std::string got = Available();
  const std::map<int, std::string> users = UserText(got);
  // G4ABC takes no skimmer dupes: the held report of the same signal is spared him.
  EXPECT_EQ(users.at(3), Spot75("G0LUJ-#", "14025.1", "K1ABC"));
  // W1AW (two decimals, 80 columns) sees the confirming report, then the held one.
  const std::string& w1aw = users.at(4);
  const std::size_t confirming = w1aw.find("DX de G0LUJ-#:  14025.10  K1ABC");
  const std::size_t held = w1aw.find("DX de DL1ABC-#: 14025.00  K1ABC");
  EXPECT_NE(confirming, std::string::npos) << w1aw;
  EXPECT_NE(held, std::string::npos) << w1aw;
  EXPECT_LT(confirming, held);
  EXPECT_EQ(users.count(5), 0u);  // VE3XYZ takes no skimmer spots
  EXPECT_EQ(got.find("PC11"), std::string::npos);  // no node link gets a feed spot
  EXPECT_EQ(got.find("PC61"), std::string::npos);
  EXPECT_EQ(Row(kRbnStream).LinkKind, 6);

  // The same skimmer again in the same minute: a repeat, dropped without a word.
  Rbn(FeedLine("G0LUJ-#", "14025.1", "K1ABC", kCq));
  EXPECT_EQ(Available(), "");
}

TEST_F(VerificationTest, HeldSpotsReleasedInOneArrivalAllGoOutInOrder) {
  Rbn(FeedLine("DL1ABC-#", "14025.0", "K1ABC", kCq));
  Rbn(FeedLine("DL1ABC-#", "7018.3", "RW1M", kCq));
  EXPECT_EQ(Available(), "");
  Feed("AA00^7^" + FeedLine("G0LUJ-#", "14025.0", "K1ABC", kCq) + "\r\n" +
       FeedLine("F6IIT-#", "7018.4", "RW1M", kCq) + "\r\n\x03");
  const std::string w1aw = UserText(Available())[4];
  std::vector<std::size_t> at;
  for (std::string_view head : {"DX de G0LUJ-#:  14025.00  K1ABC", "DX de DL1ABC-#: 14025.00  K1ABC",
                                "DX de F6IIT-#:   7018.40  RW1M", "DX de DL1ABC-#:  7018.30  RW1M"}) {
    at.push_back(w1aw.find(head));
    EXPECT_NE(at.back(), std::string::npos) << head << "\n" << w1aw;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << w1aw;
}

TEST_F(VerificationTest, ANearMissOfAWellConfirmedCallIsBusted) {
  for (std::string_view skimmer : {"DL1ABC-#", "G0LUJ-#", "DK9IP-#", "F8DGY-#"}) {
    Rbn(FeedLine(skimmer, "14025.0", "K1ABC", kCq));
  }
  Available();
  verify::UniqueSpotArray::Row& cw = t.node.verify.Unique.Rows[0];
  EXPECT_EQ(cw.count[static_cast<std::size_t>(cw.current)], " 4");

  Rbn(FeedLine("HB9JCB-#", "14025.0", "K1ABD", kCq));
  EXPECT_EQ(Available(), "");
  const std::string line = " 14-Dec 0440Z K1ABD        14025.0 K1ABC         4 HB9JCB CW" + std::string(9, ' ');
  ASSERT_EQ(line.size(), 69u);
  EXPECT_EQ(t.node.verify.BustedRing.Listing("H"), "\r\nH\r\n\r\n" + line + "\r\n");
  EXPECT_EQ(BustedFile("Busted-14-Dec-2026.txt"), line.substr(0, 61) + "\r\n");
  EXPECT_EQ(BustedFile("cw/CW-Busted-14-Dec-2026.txt"), line.substr(0, 61) + "\r\n");
  EXPECT_EQ(cw.count[static_cast<std::size_t>(cw.current)], " 3");

  // Below four confirmations the call is only doubted: "? " before it.
  Rbn(FeedLine("ON6ZQ-#", "14025.0", "K1ABE", kCq));
  EXPECT_EQ(Available(), "");
  const std::string doubted = " 14-Dec 0440Z K1ABE        14025.0 ? K1ABC       2 ON6ZQ CW" + std::string(10, ' ');
  EXPECT_NE(t.node.verify.BustedRing.Listing("H").find(doubted), std::string::npos);

  // SH/BUSTED lists the ring to the user who asks.
  link.CurrentStream = 3;
  t.node.verify.BustedShow(false);
  const std::string shown = UserText(Available())[3];
  EXPECT_NE(shown.find("  Date  Time  Busted        Freq   GoodCall  Spots Node\r\n"), std::string::npos);
  EXPECT_NE(shown.find(line), std::string::npos);
}

TEST_F(VerificationTest, HarmonicsOfARecentReportAreDropped) {
  Rbn(FeedLine("DL1ABC-#", "3509.0", "K1ABC", kCq));
  Rbn(FeedLine("G0LUJ-#", "3509.0", "K1ABC", kCq));
  Available();
  Rbn(FeedLine("DK9IP-#", "7018.0", "K1ABC", kCq));
  EXPECT_EQ(Available(), "");
  EXPECT_NE(t.node.verify.BustedRing.Listing("").find("*2nd Harmonic*"), std::string::npos);
}

TEST_F(VerificationTest, WithoutVerificationEachSpotGoesOutAtOnceWithAKeyOfItsOwn) {
  t.node.settings.SkimmerCwSpotsVerified = false;
  t.node.settings.SkimmerDupesNotAllowed = true;
  Rbn(FeedLine("DE1LON-#", "14025.5", "EI5JF", kCq));
  EXPECT_EQ(UserText(Available())[3], Spot75("DE1LON-#", "14025.5", "EI5JF"));
  const std::int64_t first = t.node.verify.FeedSpotKey;
  // Another signal heard by the same skimmer is no repeat of the first.
  Rbn(FeedLine("DE1LON-#", "7018.3", "RW1M", kCq));
  EXPECT_EQ(UserText(Available())[3], Spot75("DE1LON-#", "7018.3", "RW1M"));
  EXPECT_NE(t.node.verify.FeedSpotKey, first);
}

// A skimmer that sends the same report twice (one line stamped with the minute it heard the
// signal) is repeating itself, whichever minute of the clock each copy arrives in: only the
// first copy goes out. Another stamp is another report. A skimmer whose report confirms
// another skimmer's entry in the same minute of the clock takes the entry over with its own
// stamp.
TEST_F(VerificationTest, ASkimmersRepeatOfOneStampGoesOutOnce) {
  t.node.settings.SkimmerCwSpotsVerified = false;
  const struct {
    const char* name;
    const char* firstRead;
    const char* firstStamp;
    const char* againRead;
    const char* againStamp;
    bool againSent;
    const char* otherStamp = nullptr;  // another skimmer's report just before the first, if any
  } cases[] = {  // in the order of the clock
      {"read in two minutes", "2026-12-15T00:03:55Z", "0003Z", "2026-12-15T00:04:05Z", "0003Z", false},
      {"stamped a minute before both reads", "2026-12-15T00:04:05Z", "0003Z", "2026-12-15T00:04:35Z", "0003Z", false},
      {"a later stamp", "2026-12-15T00:04:40Z", "0003Z", "2026-12-15T00:04:50Z", "0004Z", true},
      {"read either side of midnight", "2026-12-15T23:59:40Z", "0000Z", "2026-12-16T00:00:20Z", "0000Z", false},
      {"stamped before midnight", "2026-12-16T23:59:50Z", "2359Z", "2026-12-17T00:00:10Z", "2359Z", false},
      {"taken over from another skimmer", "2026-12-17T04:40:10Z", "0439Z", "2026-12-17T04:41:10Z", "0439Z", false,
       "0440Z"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A call and a frequency of its own per case: no case sees another's entries.
    const std::string dx = "K" + std::to_string(++n) + "ABC";
    const std::string freq = std::to_string(14020 + 2 * n) + ".0";
    t.clock.SetWall(c.firstRead);
    // W1AW sees every report, a second skimmer's of a signal too.
    if (c.otherStamp != nullptr) {
      Rbn(FeedLine("G0LUJ-#", freq, dx, kCq, c.otherStamp));
      EXPECT_NE(UserText(Available())[4].find(dx), std::string::npos);
    }
    Rbn(FeedLine("DL1ABC-#", freq, dx, kCq, c.firstStamp));
    EXPECT_NE(UserText(Available())[4].find(dx), std::string::npos);
    t.clock.SetWall(c.againRead);
    Rbn(FeedLine("DL1ABC-#", freq, dx, kCq, c.againStamp));
    EXPECT_EQ(UserText(Available())[4].find(dx) != std::string::npos, c.againSent);
  }
}

TEST_F(VerificationTest, ARefusedSpotterOrCallIsRefusedAgainOnItsNextSpot) {
  t.node.settings.SkimmerCwSpotsVerified = false;
  // "Q" calls have no country: the spotter check refuses the first spot and the next.
  Rbn(FeedLine("QA1ABC-#", "14025.0", "K1ABC", kCq));
  Rbn(FeedLine("QA1ABC-#", "14025.0", "K1ABC", kCq));
  EXPECT_EQ(Available(), "");
  // A call on the sysop's bad DX list stays refused while it repeats.
  t.node.settings.DxNok.Append("K9BAD");
  Rbn(FeedLine("DL1ABC-#", "14025.0", "K9BAD", kCq));
  Rbn(FeedLine("DL1ABC-#", "14025.0", "K9BAD", kCq));
  EXPECT_EQ(Available(), "");
  EXPECT_EQ(t.node.verify.BustedCount, 2);
}

// The spotter check: a spotter the country file cannot place is refused, except from the
// reporter feed, whose spotter gets a second look as "PA/" and its call and keeps that form.
// A spotter refused even so stays refused, as every refused spotter does.
TEST_F(VerificationTest, TheSpotterCheckGivesAReporterStationASecondLookAsPa) {
  const struct {
    const char* name;
    int slot;
    std::string spotter;
    bool ok;
    std::string checked;  // the spotter as the spot carries it afterwards
  } cases[] = {
      {"reporter placed at once", kReporterSlot, "DL1ABC", true, "DL1ABC"},
      {"reporter placed as PA/", kReporterSlot, "1B1ABC", true, "PA/1B1ABC"},
      {"reporter not even as PA/", kReporterSlot, "AB/", false, "PA/AB/"},
      {"RBN", kRbnSlot, "1B1ABC", false, "1B1ABC"},
      {"skimmer", kSkimmerSlot, "1B1ABC", false, "1B1ABC"},
  };
  // With the lookup's test of a spotter's call form in place, a text that is no call fails
  // in its "PA/" form too.
  t.node.geo.lookup.ValidCall = [this](std::string& call) { return t.node.link.ValidCall(call, false); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t.node.geo.lookup.LookupSlot = c.slot;
    FeedSpot spot;
    spot.slot = c.slot;
    spot.reporter = c.slot == kReporterSlot;
    spot.spotter = c.spotter;
    std::string supplied;
    EXPECT_EQ(t.node.verify.CheckSkimmerSpotter(spot, supplied), c.ok);
    EXPECT_EQ(spot.spotter, c.checked);
    const FeedSlotState& state = t.node.feeds.Slots[static_cast<std::size_t>(c.slot)];
    EXPECT_EQ(state.LastSkSpotter, c.spotter);
    EXPECT_EQ(state.SkSpotterBad, !c.ok);
    if (c.ok) {
      EXPECT_EQ(t.node.geo.lookup.Slots[static_cast<std::size_t>(c.slot)].OriginPrefix, c.checked.substr(0, 2));
    }
  }
}

// The spotter check shows the spotter in the statistic labels: its lookup in green, its
// feed node, its locator green when one is known; the locator and state labels of the spot
// before it are cleared to white.
TEST_F(VerificationTest, TheSpotterCheckShowsTheSpotterInTheStatisticLabels) {
  ui::MainWindow& ui = t.node.ui;
  t.node.geo.AddGrid("DL2XYZ", "JO31");
  const struct {
    const char* spotter;
    std::string grid;  // statistic text 29
    std::uint32_t gridColour;
  } cases[] = {
      {"DL1ABC", "    ", ui::ColorWhite},
      {"DL2XYZ", "JO31", ui::ColorGreen},
  };
  t.node.link.CurrentStream = kRbnStream;
  t.node.geo.lookup.LookupSlot = kRbnSlot;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spotter);
    ui.SpotDataText[17] = "JO62";
    ui.SpotDataText[34] = "FN42";
    for (int i : {6, 7, 8, 9, 14, 16, 17, 22, 27, 29, 34, 40}) ui.SpotDataColour[static_cast<std::size_t>(i)] = ui::ColorCyan;
    FeedSpot spot;
    spot.slot = kRbnSlot;
    spot.spotter = c.spotter;
    std::string supplied;
    ASSERT_TRUE(t.node.verify.CheckSkimmerSpotter(spot, supplied));
    EXPECT_EQ(ui.SpotDataText[6], t.node.geo.lookup.OriginNormalisedCall);
    EXPECT_EQ(ui.SpotDataText[6], "DL");
    EXPECT_EQ(ui.SpotDataText[9], "DL");
    for (int i : {6, 7, 8, 9, 27, 40}) EXPECT_EQ(ui.SpotDataColour[static_cast<std::size_t>(i)], ui::ColorGreen) << i;
    for (int i : {14, 16, 17, 22, 34}) EXPECT_EQ(ui.SpotDataColour[static_cast<std::size_t>(i)], ui::ColorWhite) << i;
    EXPECT_EQ(ui.SpotDataText[17], "    ");
    EXPECT_EQ(ui.SpotDataText[34], "  ");
    EXPECT_EQ(ui.SpotDataText[16], "    ");
    EXPECT_EQ(ui.SpotDataText[27], "DK0RBN");
    EXPECT_EQ(ui.SpotDataText[40], "DK0RBN");
    EXPECT_EQ(ui.SpotDataText[29], c.grid);
    EXPECT_EQ(ui.SpotDataColour[29], c.gridColour);
  }
}

// The DX check shows the DX call it accepts in the statistic labels: its country, zones and
// position in green, its locator green when it has one; the labels of the locator learnt
// from the spot before it turn white, and the DX locator label is cleared.
TEST_F(VerificationTest, TheDxCheckShowsTheDxInTheStatisticLabels) {
  ui::MainWindow& ui = t.node.ui;
  const struct {
    const char* dx;
    const char* dxGrid;  // as the spot carries it
    std::string prefix;
    std::string grid;  // statistic text 28
    std::uint32_t gridColour;
  } cases[] = {
      {"G4XYZ", "IO91", "G", "IO91", ui::ColorGreen},
      {"K1ABC", "", "K", "    ", ui::ColorWhite},
  };
  t.node.link.CurrentStream = kRbnStream;
  t.node.geo.lookup.LookupSlot = kRbnSlot;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dx);
    ui.SpotDataText[33] = "JO62";
    for (int i : {1, 2, 3, 4, 13, 15, 21, 28, 33, 44}) ui.SpotDataColour[static_cast<std::size_t>(i)] = ui::ColorCyan;
    FeedSpot spot;
    spot.slot = kRbnSlot;
    spot.spotter = "DL1ABC";
    spot.dx = c.dx;
    spot.dxGrid = c.dxGrid;
    ASSERT_TRUE(t.node.verify.BadCwSkDx(spot));
    EXPECT_EQ(ui.SpotDataText[1], c.prefix);
    EXPECT_EQ(ui.SpotDataText[4], c.prefix);
    EXPECT_EQ(ui.SpotDataText[28], c.grid);
    EXPECT_EQ(ui.SpotDataText[33], "  ");
    EXPECT_FALSE(ui.SpotDataText[44].empty());
    EXPECT_EQ(ui.SpotDataText[44], t.node.feeds.FeedSlotTable[kRbnSlot][21]);
    for (int i : {1, 2, 3, 4, 44}) EXPECT_EQ(ui.SpotDataColour[static_cast<std::size_t>(i)], ui::ColorGreen) << i;
    for (int i : {13, 15, 21, 33}) EXPECT_EQ(ui.SpotDataColour[static_cast<std::size_t>(i)], ui::ColorWhite) << i;
    EXPECT_EQ(ui.SpotDataColour[28], c.gridColour);
  }
}

TEST(TempBadSpotterTest, KeepsOneSortedEntryPerCallAndIsBounded) {
  qz::test::TestNode t;
  verify::Verify& v = t.node.verify;
  v.TempBadSkSptr("W1XYZ");
  EXPECT_EQ(v.TempBadSkSptrList, (core::StringArray{" TempBadSkSptr", "W1XYZ"}));
  v.TempBadSkSptr("G4ABC");
  v.TempBadSkSptr("W1XYZ");
  EXPECT_EQ(v.TempBadSkSptrCount, 2);
  EXPECT_TRUE(v.IsTempBadSkSptr("G4ABC"));
  EXPECT_FALSE(v.IsTempBadSkSptr("K1ABC"));
  for (int i = 0; v.TempBadSkSptrCount < verify::Verify::kTempBadLimit; ++i) v.TempBadSkSptr("X" + std::to_string(i));
  v.TempBadSkSptr("K1ABC");
  EXPECT_EQ(v.TempBadSkSptrCount, 1);
  EXPECT_TRUE(v.IsTempBadSkSptr("K1ABC"));
}

}  // namespace
}  // namespace qz::feeds::test

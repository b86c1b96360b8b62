// The spot rate limits and the daily spot file, over scripted sequences of spots.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "spots/spot_test_support.h"
#include "support/files.h"

namespace qz::spots {
namespace {

using test::Offer;
using test::SpotBench;

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SpotLogTest : public ::testing::Test {
 protected:
  // The record line the intake would pass: the fields of the spot and a serial number
  // in place of the minute stamp, so that no two lines are alike unless asked for.
  std::string Line(const Offer& o, int serial) {
    return "QZ11^" + o.freq + "^" + o.dx + "^" + o.date + "^" + o.time + "^" + o.comment + "^" + o.spotter +
           "^99^QZ1NODE^QZ1NODE^8^5^28^14^^^K^DL^^^^0^42/-71^^" + std::to_string(serial);
  }

  bool Log(const Offer& o, int serial = -1) {
    b.Prepare(o);
    b.t.node.filters.bandPlan.SpotFreq = core::Freq::Parse(o.freq);
    core::StringArray f = b.Fields(o);
    return b.t.node.spots.AppendToDxLog(Line(o, serial < 0 ? ++serial_ : serial), f);
  }

  std::string DayFile(const char* date = "14-Dec-2026") {
    return ReadFile(b.t.node.spots.DxLogFile(date));
  }

  SpotBench b;
  int serial_ = 0;
  Spots& spots = b.t.node.spots;
  app::Settings& settings = b.t.node.settings;
};

TEST_F(SpotLogTest, ASpotStartsItsOwnLineAfterACutLastLine) {
  const std::filesystem::path file = spots.DxLogFile("14-Dec-2026");
  std::filesystem::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::binary);
    out << "QZ11^14025.0^K1CUT^14-Dec";  // a short write: no line end
  }
  ASSERT_TRUE(Log(Offer{.dx = "K2NEW"}));
  ASSERT_TRUE(Log(Offer{.dx = "K3NEW", .spotter = "G4ABC"}));
  const std::string text = DayFile();
  EXPECT_EQ(text.substr(0, 27), "QZ11^14025.0^K1CUT^14-Dec\r\n") << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
  EXPECT_NE(text.find("\r\nQZ11^14025.0^K2NEW^"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nQZ11^14025.0^K3NEW^"), std::string::npos) << text;
}

TEST_F(SpotLogTest, HundredSpotsPerSpotMinute) {
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(Log(Offer{.dx = "DX" + std::to_string(i), .spotter = "SP" + std::to_string(i)})) << i;
  }
  EXPECT_FALSE(Log(Offer{.dx = "DXA", .spotter = "SPA"}));
  EXPECT_FALSE(Log(Offer{.dx = "DXB", .spotter = "SPB"}));
  EXPECT_EQ(spots.SpotsThisMinute, 102);  // refused spots still count
  EXPECT_EQ(settings.HighestSpotsPerMin, 102);
  EXPECT_EQ(b.t.node.ui.SpotDataText[36], "102");
  // Another time field opens a new spot minute.
  EXPECT_TRUE(Log(Offer{.dx = "DXC", .time = "0441Z", .spotter = "SPC"}));
  EXPECT_EQ(spots.SpotsThisMinute, 1);
  EXPECT_EQ(b.t.node.ui.SpotDataText[36], "1");
}

// A new highest count shows in the spots dialog at once, and the spot that set it is the
// tool tip of the count's label, there again when the dialog is next opened.
TEST_F(SpotLogTest, ANewPeakShowsInTheSpotsDialogWithTheSpotThatSetIt) {
  ui::MaxSpotsDialog& dialog = b.t.node.ui.frmMax;
  dialog.Show();
  ASSERT_TRUE(Log(Offer{.comment = "one"}, 1));
  ASSERT_TRUE(Log(Offer{.comment = "two"}, 2));
  const std::string second = Line(Offer{.comment = "two"}, 2);
  const struct {
    int box, label;
  } peaks[] = {{12, 10}, {13, 9}, {14, 11}};  // spots, DX and spotter per minute
  for (const auto& p : peaks) {
    EXPECT_EQ(dialog("txtData", p.box).Text(), "2") << p.box;
    EXPECT_EQ(dialog("Label1", p.label).ToolTipText, second) << p.label;
  }
  dialog.Unload();
  dialog.Show();
  for (const auto& p : peaks) EXPECT_EQ(dialog("Label1", p.label).ToolTipText, second) << p.label;
}

// The peaks outlive a restart: cluster.cfg takes them a minute after the first rise it
// has not saved (a burst of rises is one write), and at once when the node ends.
TEST_F(SpotLogTest, NewPeaksReachClusterCfgWithoutASave) {
  const std::filesystem::path cfg = b.t.node.config.MainPath();
  const auto holds = [&](const std::string& setting) {
    return ReadFile(cfg).find("\r\n" + setting + "\r\n") != std::string::npos;
  };
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Log(Offer{.spotter = "SP" + std::to_string(i)}));
  b.t.loop.advance(std::chrono::milliseconds(Spots::kPeakSaveDelayMs - 1000));
  EXPECT_FALSE(holds("HighestSpotsPerMin^3"));
  ASSERT_TRUE(Log(Offer{.spotter = "SPX"}));  // a later rise does not put the write off
  b.t.loop.advance(std::chrono::milliseconds(1000));
  EXPECT_TRUE(holds("HighestSpotsPerMin^4"));
  EXPECT_TRUE(holds("HighestSpotsPerMinPerDx^4"));
  EXPECT_TRUE(holds("HighestSpotsPerMinPerSpotter^1"));

  ASSERT_TRUE(Log(Offer{.spotter = "SPY"}));
  b.t.node.app.ShutDown();
  EXPECT_TRUE(holds("HighestSpotsPerMin^5"));
}

TEST_F(SpotLogTest, TenSpotsOfOneDxInARow) {
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Log(Offer{.spotter = "SP" + std::to_string(i)})) << i;
  EXPECT_FALSE(Log(Offer{.spotter = "SPX"}));
  EXPECT_EQ(settings.HighestSpotsPerMinPerDx, 11);
  // Another DX in between starts the count again.
  EXPECT_TRUE(Log(Offer{.dx = "G3XYZ", .spotter = "SPY"}));
  EXPECT_TRUE(Log(Offer{.spotter = "SPZ"}));
  EXPECT_EQ(spots.SameDxCount, 1);
  // After a new spot minute the previous DX counts as its second spot.
  EXPECT_TRUE(Log(Offer{.time = "0441Z", .spotter = "SPW"}));
  EXPECT_EQ(spots.SameDxCount, 2);
}

TEST_F(SpotLogTest, FloodingSpotterIsHeldForTheRestOfItsMinute) {
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Log(Offer{.dx = "DX" + std::to_string(i), .spotter = "DL1ABC"}));
  EXPECT_FALSE(Log(Offer{.dx = "DXA", .spotter = "DL1ABC"}));
  EXPECT_EQ(spots.BlockedSpotter, "DL1ABC");
  EXPECT_EQ(settings.HighestSpotsPerMinPerSpotter, 11);
  // Held back, not counted, whatever the spot's time field; others go on.
  const int counted = spots.SpotsThisMinute;
  EXPECT_FALSE(Log(Offer{.dx = "DXB", .time = "0441Z", .spotter = "DL1ABC-3"}));
  EXPECT_EQ(spots.SpotsThisMinute, counted);
  EXPECT_TRUE(Log(Offer{.dx = "DXC", .spotter = "G4ABC"}));
  // The clock's minute passes: the spotter is released and counted afresh.
  b.Minutes(1);
  EXPECT_TRUE(Log(Offer{.dx = "DXD", .time = "0441Z", .spotter = "DL1ABC"}));
  EXPECT_EQ(spots.BlockedSpotter, "");
  EXPECT_EQ(spots.SameSpotterCount, 1);
}

TEST_F(SpotLogTest, ReleasedSpotterStillFloodingTripsAgain) {
  for (int i = 0; i < 11; ++i) Log(Offer{.dx = "DX" + std::to_string(i), .spotter = "DL1ABC"});
  ASSERT_EQ(spots.BlockedSpotter, "DL1ABC");
  b.Minutes(1);
  // Still the same spot minute and the same spotter in a row: over the limit at once.
  EXPECT_FALSE(Log(Offer{.dx = "DXZ", .spotter = "DL1ABC"}));
  EXPECT_EQ(spots.BlockedSpotter, "DL1ABC");
}

TEST_F(SpotLogTest, AnotherSpotterTrippingReleasesTheFirst) {
  for (int i = 0; i < 11; ++i) Log(Offer{.dx = "DX" + std::to_string(i), .spotter = "DL1ABC"});
  ASSERT_EQ(spots.BlockedSpotter, "DL1ABC");
  for (int i = 0; i < 11; ++i) Log(Offer{.dx = "EX" + std::to_string(i), .time = "0441Z", .spotter = "G4ABC"});
  EXPECT_EQ(spots.BlockedSpotter, "G4ABC");
  EXPECT_TRUE(Log(Offer{.dx = "FX", .time = "0441Z", .spotter = "DL1ABC"}));
}

TEST_F(SpotLogTest, ElevenOfOneDxFromOneSpotterTripTheDxLimitFirst) {
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Log(Offer{.freq = std::to_string(14000 + i), .spotter = "DL1ABC"}));
  EXPECT_FALSE(Log(Offer{.freq = "14020", .spotter = "DL1ABC"}));
  EXPECT_EQ(spots.BlockedSpotter, "");
}

TEST_F(SpotLogTest, RepeatOfTheLastWrittenSpotAsksTheDupeTestAgain) {
  const Offer first{.freq = "14025.0"};
  ASSERT_FALSE(b.Dupe(Offer{.dx = "FILLER"}));
  ASSERT_FALSE(b.Dupe(first));  // the intake's own dupe test stored it
  ASSERT_TRUE(Log(first));
  // The same spot within 0.11 kHz under another line: the dupe test finds it now.
  EXPECT_FALSE(Log(Offer{.freq = "14025.1"}));
  // A changed comment is no repeat.
  EXPECT_TRUE(Log(Offer{.freq = "14025.1", .comment = "QSX UP"}));
}

TEST_F(SpotLogTest, SameLineTwiceIsWrittenOnce) {
  const Offer o{};
  ASSERT_TRUE(Log(o, 7));
  // The very same line again, even when it comes from elsewhere, is refused.
  b.Prepare(Offer{.spotter = "G4ABC"});
  core::StringArray f = b.Fields(o);
  EXPECT_FALSE(spots.AppendToDxLog(Line(o, 7), f));
  EXPECT_EQ(DayFile(), Line(o, 7) + "\r\n");
}

TEST_F(SpotLogTest, ResendIsNeitherCountedNorWritten) {
  core::StringArray f = b.Fields(Offer{});
  spots.NodesOnlySpot = true;
  EXPECT_TRUE(spots.AppendToDxLog("", f));
  spots.NodesOnlySpot = false;
  EXPECT_FALSE(spots.AppendToDxLog("", f));
  EXPECT_FALSE(spots.AppendToDxLog("QZ11^14025^K1ABC^14-Dec-2026^0440Z^CQ^DL1ABC^99", f));
  EXPECT_EQ(spots.SpotsThisMinute, 0);
  EXPECT_FALSE(std::filesystem::exists(spots.DxLogFile("14-Dec-2026")));
}

TEST_F(SpotLogTest, SpotIsFiledUnderItsOwnDate) {
  ASSERT_TRUE(Log(Offer{.time = "2359Z", .date = "13-Dec-2026"}));
  EXPECT_TRUE(DayFile("13-Dec-2026").starts_with("QZ11^14025.0^K1ABC^13-Dec-2026^2359Z^"));
  EXPECT_FALSE(std::filesystem::exists(spots.DxLogFile("14-Dec-2026")));
}

TEST_F(SpotLogTest, DateThatIsNoDateWritesNothing) {
  const Offer o{.date = "../../../x"};
  EXPECT_FALSE(Log(o));
  EXPECT_FALSE(std::filesystem::exists(b.t.home.path() / "x.txt"));
  EXPECT_FALSE(Log(Offer{.date = "14-Dec-2026/x"}));
  EXPECT_FALSE(std::filesystem::exists(b.t.home.path() / "data" / "dx"));
}

TEST_F(SpotLogTest, MissingFolderIsMadeAgain) {
  ASSERT_TRUE(Log(Offer{}));
  std::filesystem::remove_all(b.t.home.path() / "data" / "dx");
  EXPECT_TRUE(Log(Offer{.dx = "G3XYZ"}));
  EXPECT_TRUE(DayFile().starts_with("QZ11^14025.0^G3XYZ^"));
}

TEST_F(SpotLogTest, DayFileHeldOpenFollowsDateAndHousekeeping) {
  ASSERT_TRUE(Log(Offer{.dx = "A1A"}));
  // A new date moves to its own file; the old one keeps its line.
  ASSERT_TRUE(Log(Offer{.dx = "B1B", .date = "15-Dec-2026"}));
  EXPECT_TRUE(DayFile().starts_with("QZ11^14025.0^A1A^"));
  EXPECT_EQ(DayFile().find("B1B"), std::string::npos);
  EXPECT_TRUE(DayFile("15-Dec-2026").starts_with("QZ11^14025.0^B1B^"));
  // Every line is on disk as soon as it is written.
  ASSERT_TRUE(Log(Offer{.dx = "C1C", .date = "15-Dec-2026"}));
  EXPECT_NE(DayFile("15-Dec-2026").find("C1C"), std::string::npos);

  // Housekeeping deletes the day file: the next spot makes it again.
  std::filesystem::remove(spots.DxLogFile("15-Dec-2026"));
  ASSERT_TRUE(Log(Offer{.dx = "D1D", .date = "15-Dec-2026"}));
  EXPECT_TRUE(DayFile("15-Dec-2026").starts_with("QZ11^14025.0^D1D^"));

  // Renamed away: the renamed file keeps what it had, the name gets a new file.
  const std::filesystem::path moved = b.t.home.path() / "moved.txt";
  std::filesystem::rename(spots.DxLogFile("15-Dec-2026"), moved);
  ASSERT_TRUE(Log(Offer{.dx = "E1E", .date = "15-Dec-2026"}));
  EXPECT_EQ(ReadFile(moved).find("E1E"), std::string::npos);
  EXPECT_TRUE(DayFile("15-Dec-2026").starts_with("QZ11^14025.0^E1E^"));

  // Back to an earlier date: appended after its old line.
  ASSERT_TRUE(Log(Offer{.dx = "F1F"}));
  const std::string first = DayFile();
  EXPECT_LT(first.find("A1A"), first.find("F1F"));
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 2);

  // Closed (as at shutdown), the next spot opens the file again.
  spots.CloseDxLog();
  ASSERT_TRUE(Log(Offer{.dx = "G1G"}));
  EXPECT_NE(DayFile().find("G1G"), std::string::npos);
}

// The day's spot file is the record of the spots, not their gate: a file it cannot append
// to takes nothing from a spot, which passes as it would have, and is named once, not per
// spot. The repeat test does not hang on the write: the very same line is still refused.
// Made a file again, it takes the next spot.
struct SpotLogUnwritable : SpotLogTest, ::testing::WithParamInterface<::qz::test::UnwritableFile> {};

TEST_P(SpotLogUnwritable, ASpotTheFileCannotTakeStillPasses) {
  const std::filesystem::path file = spots.DxLogFile("14-Dec-2026");
  ::qz::test::PutUnwritable(file, GetParam());
  for (int i = 1; i <= 5; ++i) {
    EXPECT_TRUE(Log(Offer{.dx = "DX" + std::to_string(i), .spotter = "SP" + std::to_string(i)}, i)) << i;
  }
  const Offer last{.dx = "DX5", .spotter = "SP5"};
  b.Prepare(last);
  core::StringArray f = b.Fields(last);
  EXPECT_FALSE(spots.AppendToDxLog(Line(last, 5), f));

  const std::string log = ReadFile(b.t.node.home / "data/debug/error-14-Dec-2026.log");
  EXPECT_EQ(::qz::test::TimesIn(log, file.string()), 1u) << log;

  std::filesystem::remove(file);
  ASSERT_TRUE(Log(Offer{.dx = "DX6", .spotter = "SP6"}, 6));
  EXPECT_EQ(DayFile(), Line(Offer{.dx = "DX6", .spotter = "SP6"}, 6) + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpotLogUnwritable, ::testing::ValuesIn(::qz::test::kUnwritableFiles),
                         [](const ::testing::TestParamInfo<::qz::test::UnwritableFile>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SpotLogTest, FrequencyResync) {
  b.Prepare(Offer{});
  core::StringArray f = b.Fields(Offer{.freq = "14028"});
  b.t.node.filters.bandPlan.SpotFreq = core::Freq::FromKHz(14025);
  ASSERT_TRUE(spots.AppendToDxLog(Line(Offer{.freq = "14028"}, 1), f));
  EXPECT_EQ(b.t.node.filters.bandPlan.SpotFreq, core::Freq::FromKHz(14028));
  f = b.Fields(Offer{.freq = "14031", .dx = "G3XYZ"});
  b.t.node.filters.bandPlan.SpotFreq = core::Freq::FromKHz(14025);
  ASSERT_TRUE(spots.AppendToDxLog(Line(Offer{.freq = "14031", .dx = "G3XYZ"}, 2), f));
  EXPECT_EQ(b.t.node.filters.bandPlan.SpotFreq, core::Freq::FromKHz(14025));
}

TEST_F(SpotLogTest, ScriptedSequenceGivesTheFixtureFile) {
  // Two spot minutes of traffic with a flood, a repeat and a re-sent line among it.
  Log(Offer{.freq = "14025.0", .dx = "K1ABC", .comment = "CQ", .spotter = "DL1ABC"}, 1);
  Log(Offer{.freq = "7010.5", .dx = "JA1XYZ", .comment = "up 2", .spotter = "G4ABC"}, 2);
  Log(Offer{.freq = "7010.5", .dx = "JA1XYZ", .comment = "up 2", .spotter = "G4ABC"}, 2);  // same line
  for (int i = 0; i < 11; ++i) {
    Log(Offer{.freq = "21074.0", .dx = "ZL" + std::to_string(i) + "AA", .comment = "FT8", .spotter = "W1AW"}, 10 + i);
  }
  b.Minutes(1);
  Log(Offer{.freq = "3505.0", .dx = "VK9XX", .time = "0441Z", .comment = "", .spotter = "W1AW"}, 30);
  EXPECT_EQ(DayFile(), ReadFile(std::filesystem::path(QZ_FIXTURES) / "spots" / "dx-14-Dec-2026.txt"));
}

}  // namespace
}  // namespace qz::spots

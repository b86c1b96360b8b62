// The grid database: load, verification pass, record changes, the deferred saves and the
// audit file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "geo/geo.h"
#include "support/test_node.h"
#include "support/files.h"

namespace qz::geo {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

using ::qz::test::Slurp;

using ::qz::test::Put;

fs::path Fixture(std::string_view name) { return fs::path(QZ_FIXTURES) / "geo" / name; }

struct GridDbTest : ::testing::Test {
  qz::test::TestNode t;  // 2026-12-14T04:40:00Z
  Geo& geo = t.node.geo;
  fs::path GridFile() const { return geo.GridFolder / "grid.dat"; }

  void LoadFixture(std::string_view name) {
    fs::create_directories(geo.GridFolder);
    fs::copy_file(Fixture(name), GridFile(), fs::copy_options::overwrite_existing);
    geo.LoadGrids();
  }
  void LoadText(std::string_view text) {
    Put(GridFile(), text);
    geo.LoadGrids();
  }
  // Elements 0..count.
  std::vector<std::string> Records() const {
    return {geo.GridDb.begin(), geo.GridDb.begin() + geo.GridDbCount + 1};
  }
  std::string Today() const { return geo.DateYymmdd(); }
};

TEST_F(GridDbTest, AFixtureRoundTripsByteForByte) {
  LoadFixture("grid_roundtrip.dat");
  EXPECT_EQ(geo.GridDbCount, 8);
  EXPECT_EQ(geo.GridFileHeader, "20240115");
  EXPECT_EQ(geo.GridDb[0], "20240115");
  // A load leaves spare slots, so the first save writes at once.
  EXPECT_TRUE(geo.WriteGridDat());
  EXPECT_EQ(Slurp(GridFile()), Slurp(Fixture("grid_roundtrip.dat")));
  EXPECT_EQ(Slurp(geo.GridFolder / "grid.dat.bak"), Slurp(Fixture("grid_roundtrip.dat")));
  // Loaded again from what was written: the same database.
  const auto before = Records();
  geo.LoadGrids();
  EXPECT_EQ(Records(), before);
}

TEST_F(GridDbTest, LoadDropsUndatedAndOldRecordsAndTheVerificationCleansTheRest) {
  LoadFixture("grid_messy.dat");
  EXPECT_EQ(Records(), (std::vector<std::string>{
                           "20240115 grid file",
                           "1A0KM JN61 240301",
                           "AB1CD JO33 240102",  // of two records of one call the later wins
                           "DL1ABC JO62 231205",
                           "G0XYZ IO91 240110",
                           "K1ABC FN42 221010",
                           "ZZ1ZZ JO22 240101",
                       }));
  EXPECT_EQ(Slurp(geo.GridFolder / "NotGood.dat"),
            "XX1XX JX22 240101\r\nYY1YY JO22 240101 extra\r\n");
  EXPECT_EQ(t.node.ui.SpotDataText[47], "6");
  EXPECT_EQ(t.node.ui.lblSpotData[47].Caption, "6");
  EXPECT_EQ(t.node.ui.lblSpotData[47].ToolTipText, "Number of calls with known grid squares.");
  EXPECT_EQ(t.node.ui.lblSpotData[49].Caption, "Pend'g");
  const std::string& monitor = t.node.ui.Monitor;
  EXPECT_NE(monitor.find("Loading grids   ... done\r\n"), std::string::npos);
  EXPECT_NE(monitor.find("Verifying Grids ..."), std::string::npos);
  EXPECT_NE(monitor.find("XX1XX JX22 240101"), std::string::npos);
}

TEST_F(GridDbTest, OnlyOldRecordsGiveAnEmptyDatabaseWithItsHeader) {
  LoadText("20240115\r\nAB1CD JO22 191231\r\nK1ABC FN42 150101\r\n");
  EXPECT_EQ(Records(), std::vector<std::string>{"20240115"});
}

TEST_F(GridDbTest, AMissingFileGivesAnEmptyDatabase) {
  geo.LoadGrids();
  EXPECT_EQ(Records(), std::vector<std::string>{" grid.dat"});
  EXPECT_EQ(t.node.ui.SpotDataText[47], "0");
}

TEST_F(GridDbTest, ATextHeaderBecomesTheNeutralOne) {
  LoadText(" grid.dat\r\nAB1CD JO22 240101\r\n");
  EXPECT_EQ(geo.GridDb[0], " grid.dat");
  LoadText("my grids\r\nAB1CD JO22 240101\r\n");
  EXPECT_EQ(geo.GridDb[0], " grid.dat");
}

TEST_F(GridDbTest, ANumericHeaderIsNeverSortedInAmongTheCalls) {
  // "1A0KM" sorts below "20240115"; a sort that took in the header would let step 3 of
  // the verification overwrite that record with the header.
  LoadText("20240115\r\nAB1CD JO22 240101\r\n1A0KM JN61 240301\r\n");
  geo.AddGrid("1A0AA", "JN61");
  geo.ReSortGrid2();
  EXPECT_EQ(Records(), (std::vector<std::string>{"20240115", "1A0AA JN61 " + Today(),
                                                 "1A0KM JN61 240301", "AB1CD JO22 240101"}));
}

TEST_F(GridDbTest, VerificationFilesCallsThatFailTheCallsignCheckInNotGood) {
  geo.lookup.ValidCall = [](std::string& call) { return call.find_first_of("0123456789") != std::string::npos; };
  LoadText(" grid.dat\r\nAB1CD JO22 240101\r\nNODIGIT JO22 240101\r\n");
  EXPECT_EQ(Records(), (std::vector<std::string>{" grid.dat", "AB1CD JO22 240101"}));
  EXPECT_EQ(Slurp(geo.GridFolder / "NotGood.dat"), "NODIGIT JO22 240101\r\n");
}

// Calls in small letters are kept in capitals, where a search finds them, and in their
// place among the others; a call that fails the callsign check goes to NotGood.dat as it
// stood in the file.
TEST_F(GridDbTest, VerificationKeepsCallsInCapitalsAndFilesTheBadOnes) {
  LoadFixture("grid_calls.dat");
  EXPECT_EQ(Records(), (std::vector<std::string>{
                           "20240115",
                           "AB1CD JO22 240101",
                           "DL1ABC JO62 231205",  // of two records of one call the later wins
                           "G4ABC IO91 240105",
                       }));
  EXPECT_EQ(Slurp(geo.GridFolder / "NotGood.dat"),
            "ABCDEF JO22 240101\r\nQA1ABC JO22 240101\r\nqq1xyz JO33 240101\r\n");
  EXPECT_NE(t.node.ui.Monitor.find("qq1xyz JO33 240101"), std::string::npos);
  std::string grid;
  EXPECT_TRUE(geo.GridForCall("G4ABC", grid));
  EXPECT_EQ(grid, "IO91");
  EXPECT_TRUE(geo.WriteGridDat());
  EXPECT_EQ(Slurp(GridFile()), "20240115\r\nAB1CD JO22 240101\r\nDL1ABC JO62 231205\r\nG4ABC IO91 240105\r\n");
}

TEST_F(GridDbTest, AddGridStoresTheCallWithoutItsSsid) {
  geo.LoadGrids();
  geo.AddGrid("AB1CD-2", "JO22");
  EXPECT_EQ(Records(), (std::vector<std::string>{" grid.dat", "AB1CD JO22 " + Today()}));
  EXPECT_EQ(t.node.ui.SpotDataText[47], "1");
  // Nothing for a short locator, a blank second character or a short call.
  geo.AddGrid("EF1GH", "JO2");
  geo.AddGrid("EF1GH", "J 22");
  geo.AddGrid("EF-1", "JO22");
  EXPECT_EQ(geo.GridDbCount, 1);
}

TEST_F(GridDbTest, ANewRecordIsSavedFiveSecondsLater) {
  LoadFixture("grid_roundtrip.dat");
  t.loop.advance(seconds(120));  // the save that follows the load, and its tick
  geo.AddGrid("PA0ABC", "JO22");
  t.loop.advance(milliseconds(4900));
  EXPECT_EQ(Slurp(GridFile()).find("PA0ABC"), std::string::npos);
  t.loop.advance(milliseconds(200));
  EXPECT_NE(Slurp(GridFile()).find("PA0ABC JO22 " + Today() + "\r\n"), std::string::npos);
}

TEST_F(GridDbTest, ARepeatedAddWithTheSameDataDoesNotRestartTheCountdown) {
  geo.LoadGrids();
  geo.AddGrid("AB1CD", "JO22");
  t.loop.advance(milliseconds(3000));
  geo.AddGrid("AB1CD", "JO22");
  EXPECT_FALSE(geo.GridDirty);
  t.loop.advance(milliseconds(2100));  // 5.1 s after the insert
  EXPECT_TRUE(fs::exists(GridFile()));
  // A changed locator does restart it.
  geo.AddGrid("AB1CD", "JO33");
  EXPECT_TRUE(t.node.scheduler.Timer1[0].Enabled());
  EXPECT_EQ(geo.GridDb[1], "AB1CD JO33 " + Today());
}

TEST_F(GridDbTest, AFailedWriteKeepsTheChangePendingUntilAWriteSucceeds) {
  geo.LoadGrids();
  geo.AddGrid("AB1CD", "JO22");
  // A file where the grid folder should be: nothing can be written there.
  fs::create_directories(geo.GridFolder.parent_path());
  Put(geo.GridFolder.parent_path() / "blocker", "");
  fs::remove_all(geo.GridFolder);
  fs::rename(geo.GridFolder.parent_path() / "blocker", geo.GridFolder);

  EXPECT_FALSE(geo.WriteGridDat());
  EXPECT_TRUE(geo.GridDirty);
  EXPECT_TRUE(geo.GridSavePending());
  EXPECT_FALSE(geo.WriteGridFile());
  EXPECT_TRUE(geo.GridDirty);

  fs::remove(geo.GridFolder);
  EXPECT_TRUE(geo.WriteGridFile());
  EXPECT_FALSE(geo.GridDirty);
  EXPECT_EQ(Slurp(GridFile()), " grid.dat\r\nAB1CD JO22 " + Today() + "\r\n");
}

// A grid.dat that is there but cannot be read (no file at all, or one the node may not
// read) still holds the locators learnt before: the node works on without them, says so
// once, and never writes its own table over it, neither on the save after a change nor at
// shutdown. A file the system keeps write-only stands in for one the node may not read.
TEST_F(GridDbTest, AGridFileThatCannotBeReadIsNeverWrittenOver) {
  const fs::path writeOnly = "/sys/bus/pci/rescan";
  std::error_code ec;
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* reason;
  } cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
      {"a file the node may not read", [&](const fs::path& p) { fs::create_symlink(writeOnly, p); }, "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string_view(c.name) == "a file the node may not read" && !fs::is_regular_file(writeOnly, ec)) continue;
    qz::test::TestNode site;
    Geo& g = site.node.geo;
    fs::create_directories(g.GridFolder);
    const fs::path file = g.GridFolder / "grid.dat";
    c.make(file);
    const auto kind = fs::symlink_status(file).type();
    g.LoadGrids();
    g.AddGrid("PA0ABC", "JO22");
    site.loop.advance(seconds(180));
    std::string grid;
    EXPECT_TRUE(g.GridForCall("PA0ABC", grid));
    EXPECT_EQ(grid, "JO22");
    site.node.app.ShutDown();
    EXPECT_EQ(fs::symlink_status(file).type(), kind);
    EXPECT_FALSE(fs::exists(g.GridFolder / "grid.dat.bak"));
    const std::string log = Slurp(site.home.path() / "data/debug/error-14-Dec-2026.log");
    const std::size_t at = log.find("grid.dat");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find("grid.dat", at + 1), std::string::npos) << log;
    EXPECT_NE(log.find(std::string(c.reason) + ": not written over until a start reads it"), std::string::npos) << log;
  }
}

TEST_F(GridDbTest, ShutdownWritesAPendingChangeAtOnce) {
  LoadFixture("grid_roundtrip.dat");
  t.loop.advance(seconds(180));  // the post-load save has run and the array has no spares
  ASSERT_EQ(static_cast<int>(geo.GridDb.size()) - 1, geo.GridDbCount);
  geo.AddGrid("AB1CD", "JO33");  // changed in place: no spare slot appears
  ASSERT_EQ(static_cast<int>(geo.GridDb.size()) - 1, geo.GridDbCount);
  t.node.app.ShutDown();
  EXPECT_NE(Slurp(GridFile()).find("AB1CD JO33 " + Today() + "\r\n"), std::string::npos);
  EXPECT_FALSE(geo.GridSavePending());
}

TEST_F(GridDbTest, ShutdownWithoutChangesLeavesTheFileAlone) {
  LoadFixture("grid_roundtrip.dat");
  t.loop.advance(seconds(180));
  fs::remove(GridFile());
  t.node.app.ShutDown();
  EXPECT_FALSE(fs::exists(GridFile()));
}

TEST_F(GridDbTest, ShutdownAlsoWritesMarkedCandidates) {
  geo.LoadGrids();
  geo.BadGridList = {"AB1CD JJ00 JO22 1 261214"};
  geo.BadGridCount = 0;
  geo.RestartGridSaveTimer();
  EXPECT_EQ(t.node.ui.SpotDataText[49], "0");
  t.node.app.ShutDown();
  EXPECT_EQ(Slurp(geo.GridFolder / "GridNew.dat"), "AB1CD JJ00 JO22 1 261214\r\n");
  EXPECT_FALSE(geo.BadGridDirty);
}

TEST_F(GridDbTest, GridForCallIgnoresTheSsid) {
  LoadFixture("grid_roundtrip.dat");
  std::string grid;
  EXPECT_TRUE(geo.GridForCall("AB1CD-9", grid));
  EXPECT_EQ(grid, "JO22");
  EXPECT_FALSE(geo.GridForCall("ZZ9ZZ", grid));
  EXPECT_EQ(grid, "    ");
}

TEST_F(GridDbTest, ShowGridAnswersForTheCallAsTyped) {
  LoadFixture("grid_roundtrip.dat");
  EXPECT_EQ(geo.ShowGrid("DL1ABC"), "Grid Square for DL1ABC is JO62\r\n");
  EXPECT_EQ(geo.ShowGrid("DL9ZZZ"), "Grid Square not found for DL9ZZZ\r\n");
}

TEST_F(GridDbTest, GridFixAppendStampsUtcTime) {
  geo.GridFixAppend("AB1CD added JO22");
  geo.GridFixAppend("K1ABC ok as FN42");
  EXPECT_EQ(Slurp(geo.GridFolder / "gridfix.dat"),
            "AB1CD added JO22 2612140440\r\nK1ABC ok as FN42 2612140440\r\n");
}

TEST_F(GridDbTest, ClearBadGridWithoutAPendingEntryDoesNothing) {
  LoadFixture("grid_roundtrip.dat");
  geo.ClearBadGrid("AB1CD");
  EXPECT_FALSE(fs::exists(geo.GridFolder / "gridfix.dat"));
  EXPECT_FALSE(geo.BadGridDirty);
}

TEST_F(GridDbTest, ClearBadGridDropsTheEntryAndAuditsAKnownCall) {
  LoadFixture("grid_roundtrip.dat");
  geo.BadGridList = {"AB1CD JO22 JO33 2 261214", "ZZ9ZZ JJ00 FN42 1 261214"};
  geo.BadGridCount = 1;
  geo.ClearBadGrid("AB1CD");
  EXPECT_EQ(geo.BadGridList, std::vector<std::string>{"ZZ9ZZ JJ00 FN42 1 261214"});
  EXPECT_EQ(geo.BadGridCount, 0);
  EXPECT_TRUE(geo.BadGridDirty);
  EXPECT_EQ(Slurp(geo.GridFolder / "gridfix.dat"), "AB1CD ok as JO22 2612140440\r\n");
  geo.ClearBadGrid("ZZ9ZZ");  // not in the database: no audit line
  EXPECT_TRUE(geo.BadGridList.empty());
  EXPECT_EQ(Slurp(geo.GridFolder / "gridfix.dat"), "AB1CD ok as JO22 2612140440\r\n");
}

TEST_F(GridDbTest, TheReSortButtonVerifiesAbout3Point1SecondsLater) {
  LoadText(" grid.dat\r\nAB1CD JO22 240101\r\n");
  geo.GridDb.insert(geo.GridDb.begin() + 1, "AB1CD JO11 230101");
  ++geo.GridDbCount;
  geo.TriggerReSort();
  t.loop.advance(milliseconds(3000));
  EXPECT_EQ(geo.GridDbCount, 2);
  t.loop.advance(milliseconds(150));
  EXPECT_EQ(Records(), (std::vector<std::string>{" grid.dat", "AB1CD JO22 240101"}));
}

TEST_F(GridDbTest, RemoveGridRecordAsksForTheSave) {
  LoadFixture("grid_roundtrip.dat");
  t.loop.advance(seconds(180));
  EXPECT_TRUE(geo.RemoveGridRecord("G0XYZ-1"));
  EXPECT_FALSE(geo.RemoveGridRecord("G0XYZ"));
  EXPECT_EQ(geo.GridDbCount, 7);
  t.loop.advance(seconds(61 + 57 + 1));
  EXPECT_EQ(Slurp(GridFile()).find("G0XYZ"), std::string::npos);
}

// A change reaches grid.dat within two minutes (61 s to the save, 57 s to the writer's
// tick), however often further changes follow: none puts off a save already counting down.
TEST_F(GridDbTest, AChangeIsSavedWithinTwoMinutesWhateverFollowsIt) {
  struct Case {
    const char* what;
    std::function<void()> first;
    std::function<void(int)> next;  // the n-th change after the first
    int every;                      // seconds between the changes that follow
    std::function<bool(const std::string&)> saved;
  } cases[] = {
      {"a locator changed, then another every 23 s", [&] { geo.AddGrid("AB1CD", "JN11"); },
       [&](int n) { geo.AddGrid("G0XYZ", n % 2 ? "IO92" : "IO93"); }, 23,
       [](const std::string& file) { return file.find("AB1CD JN11 ") != std::string::npos; }},
      {"a record removed, then a locator changed every 23 s", [&] { geo.RemoveGridRecord("AB1CD"); },
       [&](int n) { geo.AddGrid("G0XYZ", n % 2 ? "IO92" : "IO93"); }, 23,
       [](const std::string& file) { return file.find("AB1CD") == std::string::npos; }},
      {"a new record, then another every 4 s", [&] { geo.AddGrid("PA0NEW", "JO21"); },
       [&](int n) { geo.AddGrid("PA" + std::to_string(n) + "NEW", "JO21"); }, 4,
       [](const std::string& file) { return file.find("PA0NEW JO21 ") != std::string::npos; }},
      {"a locator changed, then a pending candidate every 20 s", [&] { geo.AddGrid("AB1CD", "JN11"); },
       [&](int) { geo.RestartGridSaveTimer(); }, 20,
       [](const std::string& file) { return file.find("AB1CD JN11 ") != std::string::npos; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadFixture("grid_roundtrip.dat");
    t.loop.advance(seconds(180));  // the save that follows the load has run
    c.first();
    for (int second = 1, n = 1; second <= 61 + 57 + 1; ++second) {
      t.loop.advance(seconds(1));
      if (second % c.every == 0) c.next(n++);
    }
    EXPECT_TRUE(c.saved(Slurp(GridFile())));
  }
}

}  // namespace
}  // namespace qz::geo

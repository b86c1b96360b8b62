/*
 * Checks which files the node's housekeeping deletes, moves or leaves, by building real folders
 * under a TestNode's home, setting its clock and looking at the disk afterwards. RemoveOldFiles is
 * the daily sweep, idle at weekends, and DateRollOver2 starts it when the day changes.
 * UserDirectoryCleanUp first moves badly named user files aside, then removes leftover files and
 * runs a stricter sweep on whatever day it is. Age is read from the date in a file's name, so each
 * test depends on the clock being set to suit its file names.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/housekeeping.h"
#include "app/startup.h"
#include "support/test_node.h"
#include "support/files.h"

namespace qz::app {
namespace {

namespace fs = std::filesystem;

using ::qz::test::Slurp;

// Makes missing parent folders and leaves the file holding one byte. Its modification time is that
// of the test run, so only the name can make it old.
void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << "x";
}

struct TreeEntry {
  bool deleted;
  std::string path;
};

// Gives the fixture's expectations in file order. The first word of a line decides: "delete" means
// the sweep must remove the path, and another word means it must stay. The path is the second
// word, so it cannot hold a blank.
std::vector<TreeEntry> ReadTree() {
  std::istringstream in(Slurp(fs::path(QZ_FIXTURES) / "app/old_files_tree.txt"));
  std::vector<TreeEntry> tree;
  std::string action, path;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    words >> action >> path;
    tree.push_back({action == "delete", path});
  }
  return tree;
}

// Every folder of a swept tree, as start-up creates them.
void MakeDataFolders(const fs::path& home) {
  for (std::string_view folder : DataFolders()) fs::create_directories(home / folder);
  // The sweep tables also name data/log and data/log/conn, which are written by others; this one
  // call makes both, as parents are created too.
  fs::create_directories(home / "data/log/conn");
}

// Reads the tree anew for each test. Build makes the folders before the files, and its paths are
// relative to the node's home.
struct OldFiles : ::testing::Test {
  void Build(qz::test::TestNode& t) {
    MakeDataFolders(t.node.home);
    for (const TreeEntry& e : tree) Touch(t.node.home / e.path);
  }
  std::vector<TreeEntry> tree = ReadTree();
};

TEST_F(OldFiles, TheDailySweepDeletesExactlyTheUndatedAndOldFilesOfItsFolders) {
  qz::test::TestNode t("2024-03-22T10:00:00Z");  // a Friday
  Build(t);
  // Keeps the loop below from passing on a fixture that was not found or came out nearly empty.
  ASSERT_GT(tree.size(), 30u);
  t.node.housekeeping.RemoveOldFiles();
  for (const TreeEntry& e : tree) {
    // Fails both ways: on an old file left behind and on a kept file that was deleted.
    EXPECT_EQ(fs::exists(t.node.home / e.path), !e.deleted) << e.path;
  }
  EXPECT_FALSE(t.node.housekeeping.RemovingOldFiles);
  const std::string& monitor = t.node.ui.Monitor;
  EXPECT_EQ(monitor.find("Deleting file(s)\r\n"), 0u);
  EXPECT_NE(monitor.find((t.node.home / "data/debug/error-05-Mar-2024.log").string() + "\r\n"),
            std::string::npos);
  // The limit lies between these two names: on 22 March, 5 March is 17 days back and goes, while 6
  // March is 16 days back and is not listed.
  EXPECT_EQ(monitor.find("error-06-Mar-2024"), std::string::npos);
}

TEST_F(OldFiles, NothingIsDeletedOnSaturdayOrSunday) {
  for (const char* weekend : {"2024-03-23T10:00:00Z", "2024-03-24T10:00:00Z"}) {
    qz::test::TestNode t(weekend);
    Build(t);
    t.node.housekeeping.RemoveOldFiles();
    for (const TreeEntry& e : tree) EXPECT_TRUE(fs::exists(t.node.home / e.path)) << weekend << " " << e.path;
    // Not even the heading is shown, so the weekend test comes before any output.
    EXPECT_EQ(t.node.ui.Monitor, "");
  }
}

TEST_F(OldFiles, TheWeekdayIsTheLocalOne) {
  // Friday 23:30 UTC is Saturday in a zone two hours ahead: no sweep.
  qz::test::TestNode t("2024-03-22T23:30:00Z");
  // The offset is in seconds: 7200 turns Friday 23:30 into Saturday 01:30.
  t.clock.SetUtcOffset(2 * 3600);
  Build(t);
  t.node.housekeeping.RemoveOldFiles();
  // By age the file would go on either day, 17 days back on Friday and 18 on Saturday, so only the
  // local weekday keeps it.
  EXPECT_TRUE(fs::exists(t.node.home / "data/debug/error-05-Mar-2024.log"));
}

TEST_F(OldFiles, AnOldLogIsDeletedOnTheMondayAfterAWeekend) {
  qz::test::TestNode t("2024-03-25T06:00:00Z");
  Touch(t.node.home / "data/debug/error-08-Mar-2024.log");  // 17 days back: no longer recent
  // 16 days back, one day short of the limit.
  Touch(t.node.home / "data/debug/error-09-Mar-2024.log");
  t.node.housekeeping.RemoveOldFiles();
  EXPECT_FALSE(fs::exists(t.node.home / "data/debug/error-08-Mar-2024.log"));
  EXPECT_TRUE(fs::exists(t.node.home / "data/debug/error-09-Mar-2024.log"));
}

TEST_F(OldFiles, NoFilesToDeleteShowNothing) {
  qz::test::TestNode t("2024-03-22T10:00:00Z");
  Touch(t.node.home / "data/debug/error-22-Mar-2024.log");
  t.node.housekeeping.RemoveOldFiles();
  // The heading appears only when there is something to delete.
  EXPECT_EQ(t.node.ui.Monitor, "");
}

TEST_F(OldFiles, NothingOutsideTheDataFoldersIsTouched) {
  qz::test::TempDir outside;
  // One name without a date and one long out of date: the two kinds a sweep deletes in its own
  // folders.
  Touch(outside.path() / "notes.txt");
  Touch(outside.path() / "old-01-Jan-2020.txt");
  qz::test::TestNode t("2024-03-22T10:00:00Z");
  MakeDataFolders(t.node.home);
  // A swept folder that is a link to elsewhere, and a swept name that is a link.
  fs::remove(t.node.home / "data/busted/psk");
  // The real folder had to go first, since a link cannot be made over an existing name.
  fs::create_directory_symlink(outside.path(), t.node.home / "data/busted/psk");
  fs::create_symlink(outside.path() / "notes.txt", t.node.home / "data/busted/link.txt");
  fs::remove(t.node.home / "data/dx");
  fs::create_directory_symlink(outside.path(), t.node.home / "data/dx");

  t.node.housekeeping.RemoveOldFiles();
  t.node.housekeeping.UserDirectoryCleanUp();

  EXPECT_TRUE(fs::exists(outside.path() / "notes.txt"));
  EXPECT_TRUE(fs::exists(outside.path() / "old-01-Jan-2020.txt"));
  // The link itself stays as well; is_symlink looks at the link and not at its target.
  EXPECT_TRUE(fs::is_symlink(t.node.home / "data/busted/link.txt"));
}

TEST(OldFileTables, TheSweptFoldersAreSpelledAsStartUpCreatesThem) {
  const auto created = DataFolders();
  for (const auto table : {OldFileSweepTable(), StartupSweepTable()}) {
    for (const SweepRow& row : table) {
      if (row.folder == "data/log" || row.folder == "data/log/conn") continue;  // written by others
      // The names are compared exactly: on a file system that tells case apart, a folder spelled
      // differently here would never be swept.
      EXPECT_NE(std::find(created.begin(), created.end(), row.folder), created.end()) << row.folder;
    }
  }
  // Fixed sizes, because the loop above would also pass with rows missing.
  EXPECT_EQ(OldFileSweepTable().size(), 15u);
  EXPECT_EQ(StartupSweepTable().size(), 8u);
}

TEST(DateRollOver, TheFirstRunOnlyRecordsTheDayAndADayChangeSweeps) {
  qz::test::TestNode t("2024-03-21T23:50:00Z");  // Thursday
  // 16 days old on Thursday the 21st and 17 on Friday the 22nd, so it falls due at the day change
  // below.
  Touch(t.node.home / "data/debug/error-05-Mar-2024.log");
  t.node.app.DateRollOver2();
  // Zero means that no day has been recorded yet.
  EXPECT_NE(t.node.housekeeping.LastRollOverDay, 0);
  const int thursday = t.node.housekeeping.LastRollOverDay;
  t.clock.SetWall("2024-03-21T23:59:00Z");
  t.node.app.DateRollOver2();
  EXPECT_TRUE(fs::exists(t.node.home / "data/debug/error-05-Mar-2024.log"));

  t.clock.SetWall("2024-03-22T00:05:00Z");
  t.node.app.DateRollOver2();
  EXPECT_FALSE(fs::exists(t.node.home / "data/debug/error-05-Mar-2024.log"));
  // Days are numbered consecutively, so the new record is one higher.
  EXPECT_EQ(t.node.housekeeping.LastRollOverDay, thursday + 1);
}

// A node started in the last quarter hour of a day sweeps at its first quarter-hour test,
// after midnight: the start-up sweep was that day's.
TEST(DateRollOver, ANodeStartedJustBeforeMidnightSweepsAfterIt) {
  qz::test::TestNode t("2024-03-21T23:49:31Z");  // Thursday
  // Kept by the daily sweep for 17 days, up to 21 March; the start-up sweep leaves it alone.
  const fs::path old = t.node.home / "data/busted/Busted-05-Mar-2024.txt";
  Touch(old);
  t.node.startup.Form_Load();
  ASSERT_TRUE(t.node.startup.Finished);
  EXPECT_TRUE(fs::exists(old));
  // A first DateRollOver2 only records the day, so Thursday must already be on record before
  // midnight for this sweep to happen.
  t.loop.advance(std::chrono::minutes(27));  // 00:16:31 on Friday
  EXPECT_FALSE(fs::exists(old));
}

// A structure check for the tests: letters, digits, "/" and "-", with a digit; upper-cases.
bool FakeValidCall(std::string& call) {
  bool digit = false;
  for (char& c : call) {
    // Written back through the reference, so a call that is refused further on has already been
    // changed in part.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (std::isdigit(static_cast<unsigned char>(c))) digit = true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '-') return false;
  }
  return digit;
}

// The letter p in a name stands for "/". Length counts: a plain call of nine characters passes and
// one of eleven does not, while K1ABCDEFGHIpP passes with its p part. K1-AB is refused although
// FakeValidCall accepts "-", and XONLX passes with neither digit nor extension, so both are
// decided by rules outside that check.
TEST(UserFiles, TheRulesSortOutFilesThatAreNoUsers) {
  struct Case {
    const char* name;
    bool bad;
  };
  const Case cases[] = {
      {"K1ABC.dat", false},         {"K1ABCpP.dat", false},      {"SHpDX.dat", true},
      {"K1ABCpQRP.dat", true},      {"K1ABCpAG.dat", true},      {"K1ABCpAE.dat", true},
      {"K1.dat", true},             {"K1ABC.dat.bak", true},     {"K1ABC", true},
      {"K1ABCK1ABC.dat", true},     {"K1ABCDEFG.dat", false},    {"K1ABCDEFGHIJ.dat", true},
      {"K1ABCDEFGHIpP.dat", false}, {"W1AWpPW1AWpP.dat", true},  {"GSWLpSHpDX.dat", false},
      {"BRS12.dat", false},         {"XONLX", false},            {"K1-AB.dat", true},
      {"ABCDE.dat", true},          {"DL1ABCpMM.dat", false},    {"DL1ABCDL1ABC.dat", true},
      {"K1ABCDEFGHI.dat", true},    {"K1ABCDEFGpP.dat", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsBadUserFileName(c.name, FakeValidCall), c.bad) << c.name;
}

// Half of an odd length ends in .5 and goes to the even neighbour: 4.5 to 4, 5.5 to 6, 6.5 to 6.
// That many characters from the front are compared with as many from the end, so in eleven
// characters the two halves overlap by one.
TEST(UserFiles, TheDoubledCallTestTakesHalfTheLengthRoundedToEven) {
  // Nine characters: halves of 4 ("K1AB" / "K1AB").
  EXPECT_TRUE(IsBadUserFileName("K1ABXK1AB.dat", FakeValidCall));
  // Eleven: halves of 6 — "K1ABC/" against "/K1ABC" differ, so this one stays.
  EXPECT_FALSE(IsBadUserFileName("K1ABCpK1ABC.dat", FakeValidCall));
  // Thirteen: halves of 6 again.
  EXPECT_TRUE(IsBadUserFileName("K1ABCDpK1ABCD.dat", FakeValidCall));
}

// Puts FakeValidCall in place before a clean-up can run, so the outcome depends on the simple
// check above. The clock starts on a Friday, when the daily sweep works too.
struct UserFolder : ::testing::Test {
  UserFolder() {
    t.node.housekeeping.ValidCall = FakeValidCall;
    MakeDataFolders(t.node.home);
  }
  // The name carries the fixture's starting day; after a test moves the clock to another day, the
  // node's log has another name.
  std::string Log() { return Slurp(t.node.home / "data/debug/error-22-Mar-2024.log"); }
  qz::test::TestNode t{"2024-03-22T10:00:00Z"};
  fs::path user() const { return t.node.home / "data/user"; }
};

TEST_F(UserFolder, BadFilesMoveIntoTheBadFolderReplacingAnOldCopy) {
  Touch(user() / "K1ABC.dat");
  Touch(user() / "SHpDX.dat");
  Touch(user() / "K1ABCK1ABC.dat");
  std::ofstream(user() / "bad/SHpDX.dat") << "old";
  // Replaces the "x" written above; the different texts show which copy ends up in the bad folder.
  std::ofstream(user() / "SHpDX.dat") << "new";

  t.node.housekeeping.UserDirectoryCleanUp();

  EXPECT_TRUE(fs::exists(user() / "K1ABC.dat"));
  EXPECT_FALSE(fs::exists(user() / "SHpDX.dat"));
  EXPECT_FALSE(fs::exists(user() / "K1ABCK1ABC.dat"));
  EXPECT_EQ(Slurp(user() / "bad/SHpDX.dat"), "new");
  EXPECT_TRUE(fs::exists(user() / "bad/K1ABCK1ABC.dat"));
  EXPECT_FALSE(t.node.housekeeping.CleaningUserFolder);
}

TEST_F(UserFolder, TheStartUpSweepKeepsTenDaysAndTheDailySweepSeventeen) {
  Touch(t.node.home / "data/debug/error-10-Mar-2024.log");  // 12 days back
  Touch(t.node.home / "data/debug/error-13-Mar-2024.log");  // 9 days back
  Touch(t.node.home / "data/badspotters/x-01-Mar-2024.log");
  Touch(t.node.home / "data/badnodes/y.log");
  Touch(t.node.home / "data/badinfo/z-10-Mar-2024.log");

  // Must run before the clean-up: a file 12 days old outlives the 17-day limit but not the ten-day
  // one, so the other order would leave nothing to compare.
  t.node.housekeeping.RemoveOldFiles();
  EXPECT_TRUE(fs::exists(t.node.home / "data/debug/error-10-Mar-2024.log"));

  t.node.housekeeping.UserDirectoryCleanUp();
  EXPECT_FALSE(fs::exists(t.node.home / "data/debug/error-10-Mar-2024.log"));
  EXPECT_TRUE(fs::exists(t.node.home / "data/debug/error-13-Mar-2024.log"));
  EXPECT_FALSE(fs::exists(t.node.home / "data/badspotters/x-01-Mar-2024.log"));
  EXPECT_FALSE(fs::exists(t.node.home / "data/badnodes/y.log"));
  EXPECT_FALSE(fs::exists(t.node.home / "data/badinfo/z-10-Mar-2024.log"));
  const std::string& monitor = t.node.ui.Monitor;
  // The heading of the start-up sweep is followed by an empty line.
  EXPECT_NE(monitor.find("Deleting file(s)\r\n\r\n"), std::string::npos);
  EXPECT_NE(monitor.find("error-10-Mar-2024.log\r\n"), std::string::npos);
}

TEST_F(UserFolder, TheStartUpSweepAlsoRunsAtTheWeekend) {
  t.clock.SetWall("2024-03-23T10:00:00Z");
  Touch(t.node.home / "data/debug/error-10-Mar-2024.log");
  Touch(t.node.home / "data/debug/error-01-Mar-2024.log");
  t.node.housekeeping.UserDirectoryCleanUp();
  EXPECT_FALSE(fs::exists(t.node.home / "data/debug/error-10-Mar-2024.log"));
  EXPECT_FALSE(fs::exists(t.node.home / "data/debug/error-01-Mar-2024.log"));
}

TEST_F(UserFolder, FilesOfEarlierVersionsAreRemoved) {
  Touch(t.node.home / "NodeList.txt");
  Touch(t.node.home / "PC92List.txt");
  Touch(t.node.home / "unsortedCty.txt");
  // Dated the same day, so no age rule would take it; the folder goes whole, with what it holds.
  Touch(t.node.home / "data/log/conn/conn-22-Mar-2024.txt");
  t.node.housekeeping.UserDirectoryCleanUp();
  EXPECT_FALSE(fs::exists(t.node.home / "NodeList.txt"));
  EXPECT_FALSE(fs::exists(t.node.home / "PC92List.txt"));
  EXPECT_FALSE(fs::exists(t.node.home / "unsortedCty.txt"));
  EXPECT_FALSE(fs::exists(t.node.home / "data/log/conn"));
}

TEST_F(UserFolder, AMissingBadFolderEndsTheCleanUpBeforeEitherSweep) {
  // Moving bad files is the first step. With nowhere to put SHpDX.dat the clean-up logs the
  // failure and ends, so the later steps leave their files alone.
  fs::remove_all(user() / "bad");
  Touch(user() / "SHpDX.dat");
  Touch(t.node.home / "data/debug/error-01-Mar-2024.log");
  Touch(t.node.home / "NodeList.txt");
  t.node.housekeeping.UserDirectoryCleanUp();
  EXPECT_TRUE(fs::exists(user() / "SHpDX.dat"));
  EXPECT_TRUE(fs::exists(t.node.home / "data/debug/error-01-Mar-2024.log"));
  EXPECT_TRUE(fs::exists(t.node.home / "NodeList.txt"));
  EXPECT_NE(Log().find("UserDirectoryCleanUp"), std::string::npos);
  // Cleared on the early way out too, so a failed clean-up does not look as if it were still
  // running.
  EXPECT_FALSE(t.node.housekeeping.CleaningUserFolder);
}

TEST_F(UserFolder, AMissingUserFolderContributesNothing) {
  // This takes the bad folder along, yet it is no failure: with no user files there is nothing to
  // move, and the sweep goes on.
  fs::remove_all(user());
  Touch(t.node.home / "data/debug/error-01-Mar-2024.log");
  t.node.housekeeping.UserDirectoryCleanUp();
  EXPECT_FALSE(fs::exists(t.node.home / "data/debug/error-01-Mar-2024.log"));
}

}  // namespace
}  // namespace qz::app

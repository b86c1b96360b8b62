/*
 * Runs the start-up load of a HistoryLoad inside a whole TestNode and checks what it leaves in the
 * node: masks, captions, progress text, the log and the user folder. StartUP does the load when
 * called directly, and cmdStart_Click reaches the same load through the button. A click also marks
 * cmdStartUsed, which a direct StartUP leaves alone, and once a click has loaded, a later click
 * does not load again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/history_load.h"
#include "support/test_node.h"
#include "support/files.h"

namespace qz::app {
namespace {

namespace fs = std::filesystem;

using ::qz::test::Slurp;

TEST(HistoryLoad, SetsTheOptionMasksAndTheSpotTimeWindow) {
  qz::test::TestNode t;
  HistoryLoad& h = t.node.history;
  EXPECT_EQ(h.NewUserFlags, 0);
  EXPECT_EQ(h.SpotTimeLow, 0);
  h.StartUP();
  EXPECT_EQ(h.NewUserFlags, 254);
  EXPECT_EQ(h.AllUserFlags, 0x3FFFFFFF);
  EXPECT_EQ(h.AllDxbmMask1, 0x7FFFFFFF);
  EXPECT_EQ(h.AllDxbmMask2, 0xFFF7);
  EXPECT_EQ(h.SpotTimeHigh, 4);
  EXPECT_EQ(h.SpotTimeLow, -4);
  EXPECT_EQ(t.node.ui.lblSpotData[60].Caption, "20000");
}

TEST(HistoryLoad, ShowsItsProgressAndEnablesTheLinkButton) {
  qz::test::TestNode t;
  t.node.settings.MaxAnn = 500;
  EXPECT_FALSE(t.node.openLink.cmdConnWinsockEnabled);
  t.node.history.StartUP();
  const std::string& monitor = t.node.ui.Monitor;
  const char* lines[] = {"Dimensioning Arrays\r\n", "Loading WWV   ... done\r\n", "Loading WCY   ... done\r\n",
                         "Loading Announcements   ... done\r\n", "Loading DX Spots   ... done\r\n"};
  std::size_t at = 0;
  for (const char* line : lines) {
    const std::size_t found = monitor.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << monitor;
    // The next search starts at this hit, so the lines must appear in this order; other text may
    // stand between them.
    at = found;
  }
  EXPECT_EQ(t.node.ui.lblSpotData[60].Caption, "500");
  EXPECT_TRUE(t.node.openLink.cmdConnWinsockEnabled);
  const std::string log = Slurp(t.node.home / "data/debug/error-14-Dec-2026.log");
  EXPECT_NE(log.find("3.397 in " + t.node.app.RunningProgram().string() + " StartUp sub running "),
            std::string::npos)
      << log;
}

TEST(HistoryLoad, RunsTheUserFolderCleanUp) {
  qz::test::TestNode t;
  // The clean-up stops early without data/user/bad and would then leave both files where they are.
  fs::create_directories(t.node.home / "data/user/bad");
  std::ofstream(t.node.home / "data/user/SHpDX.dat") << "x";
  std::ofstream(t.node.home / "NodeList.txt") << "x";
  t.node.history.StartUP();
  EXPECT_TRUE(fs::exists(t.node.home / "data/user/bad/SHpDX.dat"));
  EXPECT_FALSE(fs::exists(t.node.home / "NodeList.txt"));
}

TEST(HistoryLoad, TheStartButtonRunsTheLoadOnce) {
  qz::test::TestNode t;
  t.node.history.cmdStartVisible = true;
  t.node.history.cmdStart_Click();
  EXPECT_FALSE(t.node.history.cmdStartVisible);
  EXPECT_TRUE(t.node.ui.cmdStartUsed);
  EXPECT_EQ(t.node.history.NewUserFlags, 254);
  // Cleared so that a second load would show as 254 again; this time the click may only hide the
  // button.
  t.node.history.NewUserFlags = 0;
  t.node.history.cmdStartVisible = true;
  t.node.history.cmdStart_Click();
  EXPECT_FALSE(t.node.history.cmdStartVisible);
  EXPECT_EQ(t.node.history.NewUserFlags, 0);
}

TEST(HistoryLoad, ALoadByStartUpLeavesTheButtonUnused) {
  qz::test::TestNode t;
  t.node.history.StartUP();
  // The flag stays false after a direct StartUP, so the click below still loads and takes
  // NewUserFlags from 0 back to 254.
  EXPECT_FALSE(t.node.ui.cmdStartUsed);
  t.node.history.NewUserFlags = 0;
  t.node.history.cmdStart_Click();
  EXPECT_EQ(t.node.history.NewUserFlags, 254);
}

}  // namespace
}  // namespace qz::app

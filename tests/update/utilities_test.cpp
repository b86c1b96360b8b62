// The Utilities page: its downloads land under data/, its buttons hide while they run, and
// the process's current folder never changes.
#include "update/updater_test_support.h"

namespace qz::update::test {

namespace {

using qz::test::MakeZip;
using qz::test::Put;
using qz::test::Slurp;

TEST_F(UpdaterTest, UtilitiesFetchUnderDataAndTheirButtonsComeBack) {
  const fs::path folder = fs::current_path();
  http.Serve("/torlist/?exit", "192.0.2.1\n");
  http.Serve("/datafiles/amateur.zip", MakeZip({{"amateur.txt", "VE3ABC\r\n"}}));
  node.app.DeveloperMode = true;
  u.frmUpdate.Show();
  ui::Form& tools = u.frmUtilities;
  ASSERT_TRUE(tools.Visible()) << "developer mode shows the Utilities page";

  tools.UserClick("Command2", 2);
  EXPECT_FALSE(tools("Command2", 2).Visible) << "hidden while its download runs";
  Settle();
  EXPECT_TRUE(tools("Command2", 2).Visible);
  EXPECT_EQ(Slurp(node.home / "data" / "unzipped" / "Torlist.dat"), "192.0.2.1\n");

  tools.UserClick("Command2", 1);
  Settle();
  EXPECT_EQ(Slurp(node.home / "data" / "unzipped" / "amateur.txt"), "VE3ABC\r\n");
  EXPECT_EQ(tools("Command2", 1).Caption, "Doc Done");

  // An empty weekday box reads 1: the Sunday file.
  tools("txtIP", 2).SetText("");
  u.txtIP_LostFocus(2);
  EXPECT_EQ(tools("txtIP", 2).Text(), "1");
  tools.UserClick("Command2", 0);
  Settle();
  EXPECT_EQ(http.Requests().back(), "/download/pub/uls/daily/l_am_sun.zip");
  EXPECT_EQ(tools("Command2", 0).Caption, "Fcc Full");
  EXPECT_EQ(fs::current_path(), folder);
}

// The busted-log filter keeps the licence lines, drops the developer's repeats, and
// writes under data/downloads/.
TEST_F(UpdaterTest, BustedLogFilterWritesUnderData) {
  Put(node.home / "Busted-20-Feb-2021.txt",
      "a License x\r\nother\r\nb License QZ1DEV\r\nb License QZ1DEV\r\nc License\r\nc License\r\n");
  u.Command2_Click(5);
  EXPECT_EQ(Slurp(node.home / "data" / "downloads" / "NoLicense-20-Feb-2021.txt"),
            "\r\na License x\r\nb License QZ1DEV\r\nc License\r\nc License\r\n");
}

// A file of the same name left in data/unzipped/ by an earlier run gives way to the new one.
TEST_F(UpdaterTest, NewDownloadReplacesAnOlderUnzippedFile) {
  Put(node.home / "data" / "unzipped" / "SpecialCalls.dat", "19990101\r\n");
  http.Serve("/files/SpecialCalls.dat", "20250202\r\nQZ1ABC\r\n");
  Install(6);
  EXPECT_EQ(node.users.lists.SpecialCalls.at(0), "20250202");
}

}  // namespace
}  // namespace qz::update::test

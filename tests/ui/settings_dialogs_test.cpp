// The "Max Spots" and "Winsock" dialogs and the switches of the "Configuration" menu, driven
// through their models, with the settings and cluster.cfg lines that result.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/test_node.h"

namespace qz::ui {
namespace {

// Each test gets its own node, so settings and the configuration file start afresh. The references
// are shortcuts into that node, which is why it must be declared before them.
struct SettingsDialogTest : ::testing::Test {
  test::TestNode t;
  app::Settings& s = t.node.settings;
  MainWindow& ui = t.node.ui;

  // Reads the file as it is on disk at the moment of the call, in binary mode so that the CRLF
  // line ends survive for CfgHas.
  std::string Cfg() const {
    std::ifstream in(t.home.path() / "cluster.cfg", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Matches a whole line, not a part of one: the added leading CRLF lets the first line match too,
  // and the closing CRLF keeps "Auto Start^1" from matching "Auto Start^10".
  bool CfgHas(std::string_view line) const {
    return ("\r\n" + Cfg()).find("\r\n" + std::string(line) + "\r\n") != std::string::npos;
  }
};

TEST_F(SettingsDialogTest, MaxSpotsShowsTheSettingsAsWholeNumbers) {
  s.MaxSpots = 5000;
  s.ClusterMemoryMax = 1500;
  s.HighestSpotsPerMinPerDx = 7;
  s.MaximumTop = 300;
  s.MaximumLeft = 400;
  ui.frmMax.Show();
  MaxSpotsDialog& d = ui.frmMax;
  EXPECT_EQ(d.Caption, "Maximum/Default Spots");
  EXPECT_EQ(d("txtData", 0).Text(), "5000");
  // Boxes 5 and 9 show values this test never sets, so they pin the defaults of a new node.
  EXPECT_EQ(d("txtData", 5).Text(), "30");
  EXPECT_EQ(d("txtData", 8).Text(), "1500");
  EXPECT_EQ(d("txtData", 9).Text(), "100");
  EXPECT_EQ(d("txtData", 13).Text(), "7");
  EXPECT_EQ(d.Top, 300);
  EXPECT_EQ(d.Left, 400);
  // As tall as its frames and buttons need, no taller: the console opens it whole below the
  // tab captions of a 1280 x 800 page (7935 twips), the buttons in view.
  EXPECT_EQ(d.Height, 7350);
  constexpr int kTitleAndBorders = 400;
  // The bottom edge of each button plus 400 for title and borders has to fit into the window
  // height.
  for (int b = 0; b < 5; ++b) EXPECT_LE(d("Command1", b).Top + d("Command1", b).Height + kTitleAndBorders, d.Height) << b;
  EXPECT_EQ(d("txtData", 9).ToolTipText, "Max Allowed  DX Spots Per Min.  Must be > 100");
  EXPECT_EQ(d("Command1", 3).ToolTipText, "Clear Highwater.");
}

TEST_F(SettingsDialogTest, MaxSpotsSaveStoresEachBoxAsANumber) {
  ui.frmMax.Show();
  MaxSpotsDialog& d = ui.frmMax;
  struct Case {
    int box;
    std::string_view typed;
    int app::Settings::*setting;
    int stored;
  };
  // Each row pairs a box with the setting it feeds through a pointer to member. Text with a
  // leading number keeps that number, as "77x" gives 77, while "abc" and an empty box give 0.
  const Case cases[] = {
      {0, "150000", &app::Settings::MaxSpots, 150000},
      {1, "12.5", &app::Settings::MaxAnn, 12},  // half to even
      {2, "13.5", &app::Settings::MaximumDisplayDx, 14},
      {3, "abc", &app::Settings::MaximumDisplayAnn, 0},
      {4, "77x", &app::Settings::MaximumDisplayWwv, 77},
      {5, "25", &app::Settings::DefaultDisplayDx, 25},
      {6, "", &app::Settings::DefaultDisplayAnn, 0},
      {7, "99999999999", &app::Settings::DefaultDisplayWwv, 30},  // beyond 32 bits: kept
      {9, "50", &app::Settings::NewMaxSpotsPerMin, 50},
      {12, "1234", &app::Settings::HighestSpotsPerMin, 0},  // shown only
  };
  // All boxes are filled before the single Save, so the rows also show that one bad entry does not
  // stop the others from being stored.
  for (const Case& c : cases) d.UserEdit("txtData", c.box, c.typed, 0);
  d.UserClick("Command1", 0);
  for (const Case& c : cases) EXPECT_EQ(s.*c.setting, c.stored) << "box " << c.box;
  EXPECT_TRUE(CfgHas("Maximum DX Spots^150000"));
  EXPECT_TRUE(CfgHas("NewMaxSpotsPerMin^50"));
  EXPECT_TRUE(d.Visible()) << "the dialog stays open";
}

// Covers both sides of the limit: 799 is refused and the default of 1200 stays, while 800 is
// stored.
TEST_F(SettingsDialogTest, MaxMemIsStoredOnlyAbove799) {
  ui.frmMax.Show();
  MaxSpotsDialog& d = ui.frmMax;
  d.UserEdit("txtData", 8, "799", 0);
  d.UserClick("Command1", 0);
  EXPECT_EQ(s.ClusterMemoryMax, 1200);
  // The sysop is told, and the box shows what stays.
  EXPECT_EQ(d("txtData", 8).Text(), "1200");
  // The count is asserted first because the next line indexes the list of questions.
  ASSERT_EQ(ui.OpenQuestions().size(), 1U);
  EXPECT_NE(ui.OpenQuestions()[0].Text.find("799 is not taken, 1200 stays"), std::string::npos);
  d.UserEdit("txtData", 8, "800", 0);
  d.UserClick("Command1", 0);
  EXPECT_EQ(s.ClusterMemoryMax, 800);
}

TEST_F(SettingsDialogTest, LeavingTheRateBoxesBelowTenShowsTen) {
  ui.frmMax.Show();
  MaxSpotsDialog& d = ui.frmMax;
  struct Case {
    int box;
    std::string_view typed;
    std::string_view shown;
  };
  // The floor of ten applies to boxes 10 and 11. A fraction just below it, 9.9, is raised as well,
  // and exactly 10 passes. Box 9 is the counterexample: its 50 is left alone.
  const Case cases[] = {{10, "3", "10"}, {11, "", "10"}, {11, "9.9", "10"}, {10, "10", "10"}, {11, "25", "25"}, {9, "50", "50"}};
  for (const Case& c : cases) {
    d.UserEdit("txtData", c.box, c.typed, 0);
    // Moving the focus to another box is what triggers the check; editing alone does not show the
    // result yet.
    d.UserFocus("txtData", 0);
    EXPECT_EQ(d("txtData", c.box).Text(), c.shown) << c.box << " " << c.typed;
  }
  d.UserEdit("txtData", 10, "3", 0);
  d.UserClick("Command1", 0);  // the click takes the focus first
  // Save stores the raised 10, not the typed 3, because the check on leaving the box runs before
  // the click is handled.
  EXPECT_EQ(s.NewMaxSpotsPerMinPerDx, 10);
}

TEST_F(SettingsDialogTest, ResetThenUpdateShowsThreeZeros) {
  s.HighestSpotsPerMin = 300;
  s.HighestSpotsPerMinPerDx = 20;
  s.HighestSpotsPerMinPerSpotter = 30;
  ui.frmMax.Show();
  MaxSpotsDialog& d = ui.frmMax;
  // Button 3 clears the stored high marks but leaves the boxes as they were. Button 4 then reads
  // the settings again, which is when the zeros appear.
  d.UserClick("Command1", 3);
  EXPECT_EQ(d("txtData", 12).Text(), "300") << "Reset does not refresh the boxes";
  d.UserClick("Command1", 4);
  for (int box : {12, 13, 14}) EXPECT_EQ(d("txtData", box).Text(), "0");
}

TEST_F(SettingsDialogTest, ClosingMaxSpotsStoresItsPositionUnlessMinimised) {
  ui.frmMax.Show();
  ui.frmMax.UserMove(1111, 2222);
  ui.frmMax.UserClick("Command1", 1);
  EXPECT_FALSE(ui.frmMax.Loaded());
  EXPECT_EQ(s.MaximumLeft, 1111);
  EXPECT_EQ(s.MaximumTop, 2222);
  EXPECT_TRUE(CfgHas("Maximum Top^2222"));
  ui.frmMax.Show();
  ui.frmMax.UserMove(5, 6);
  // A minimised window must not overwrite the stored place, so the move to 5, 6 is dropped and
  // 1111 from the first close remains.
  ui.frmMax.UserMinimise(true);
  ui.frmMax.UserClose();
  EXPECT_EQ(s.MaximumLeft, 1111);
}

TEST_F(SettingsDialogTest, HelpOpensItsPageInTheSysopsBrowser) {
  std::string opened;
  // The hook catches the address in a local string, so the test can compare it with the configured
  // one.
  ui.OnShellOpen = [&](const std::string& address) { opened = address; };
  t.node.settings.MaxSpotsHelpUrl = "https://help.example/max";
  ui.frmMax.Show();
  ui.frmMax.UserClick("Command1", 2);
  EXPECT_EQ(opened, "https://help.example/max");
}

TEST_F(SettingsDialogTest, WinsockSaveTakesTheTextsAndClosesTheLink) {
  s.WinsockTop = 100;
  ui.frmNodeData.Show();
  NodeDataDialog& d = ui.frmNodeData;
  EXPECT_EQ(d.Caption, "Winsock");
  EXPECT_EQ(d("txtRemoteHost").Text(), "127.0.0.1");
  EXPECT_EQ(d("txtPort").Text(), "9003");
  // The box is emptied first so that the typed call stands alone. Typing key by key turns
  // "k1abc-2" into capitals, which the next check relies on.
  d.UserEdit("txtNode", -1, "", 0);
  d.UserType("txtNode", -1, "k1abc-2");
  EXPECT_EQ(d("txtNode").Text(), "K1ABC-2");
  d.UserEdit("txtRemoteHost", -1, " 10.0.0.1 ", 0);
  d.UserEdit("txtPort", -1, "9100", 0);
  d.UserClick("Command1", 0);
  EXPECT_EQ(s.ClusterCall, "K1ABC-2");
  EXPECT_EQ(s.WinsockIp, " 10.0.0.1 ") << "taken unchanged";
  EXPECT_EQ(s.WinsockPort, "9100");
  EXPECT_TRUE(CfgHas("Cluster Call^K1ABC-2"));
  // After the save the cluster socket is closed, so the old connection does not live on beside the
  // new host and port.
  EXPECT_EQ(t.node.link.WinsockCluster.State(), platform::TcpClient::sckClosed);
  d.UserMove(10, 20);
  // The position is read from the settings only after button 1 is clicked, since moving the window
  // is not what the test expects to store it.
  d.UserClick("Command1", 1);
  EXPECT_EQ(s.WinsockLeft, 10);
  EXPECT_EQ(s.WinsockTop, 20);
}

// --- the menu switches

TEST_F(SettingsDialogTest, AutoStartTurnsOffWhateverOnValueTheFileHeld) {
  // "Auto Start^1" is on; a bitwise Not would give -2, still on. The switch turns off.
  s.AutoStart = true;
  ui.frmCluster.Show();
  // Copies the setting into the menu ticks; it was assigned directly above, without going through
  // the menu.
  ui.ShowSettingsInMenus();
  EXPECT_TRUE(ui.frmCluster("AutoS").Checked);
  ui.frmCluster.UserClick("AutoS");
  EXPECT_FALSE(s.AutoStart);
  EXPECT_FALSE(ui.frmCluster("AutoS").Checked);
  EXPECT_TRUE(ui.frmCluster("cmdStart").Visible) << "the Start button comes back";
  // Off is written as 0 and on as -1, so the texts after the two clicks differ from the "1" that
  // also counts as on.
  EXPECT_TRUE(CfgHas("Auto Start^0"));
  ui.frmCluster.UserClick("AutoS");
  EXPECT_TRUE(s.AutoStart);
  EXPECT_TRUE(CfgHas("Auto Start^-1"));
}

TEST_F(SettingsDialogTest, AutoStartOffLeavesAUsedStartButtonHidden) {
  ui.frmCluster.Show();
  // With the button marked as used, the same switch that brings it back in the test above leaves
  // it hidden.
  ui.cmdStartUsed = true;
  ui.AutoS_Click();
  EXPECT_FALSE(ui.frmCluster("cmdStart").Visible);
}

TEST_F(SettingsDialogTest, SwitchesFlipTheirSettingAndTick) {
  ui.frmCluster.Show();
  struct Case {
    std::string_view item;
    bool app::Settings::*setting;
    std::string_view key;
  };
  const Case cases[] = {
      {"NoDupes", &app::Settings::SkimmerDupesNotAllowed, "Skimmer Dupes Not Allowed"},
      {"SkimCW", &app::Settings::SkimmerCwSpotsVerified, "Skimmer CW Spots Verified"},
      {"SkimData", &app::Settings::SkimmerDataSpotsVerified, "Skimmer Data Spots Verified"},
      {"SkimVhfUhf", &app::Settings::SkimmerVhfUhfSpotsVerified, "Skimmer VHF UHF Spots Verified"},
  };
  // Two clicks per item: the first must flip setting and tick together, the second must restore
  // the setting. The file check looks only for the key, since the value written depends on the
  // starting state.
  for (const Case& c : cases) {
    ui.ShowSettingsInMenus();
    const bool before = s.*c.setting;
    ui.frmCluster.UserClick(c.item);
    EXPECT_EQ(s.*c.setting, !before) << c.item;
    EXPECT_EQ(ui.frmCluster(c.item).Checked, !before) << c.item;
    EXPECT_NE(Cfg().find(std::string(c.key) + "^"), std::string::npos) << c.key;
    ui.frmCluster.UserClick(c.item);
    EXPECT_EQ(s.*c.setting, before) << c.item;
  }
}

// The label is visible exactly when the switch is off, so the two move in opposite directions,
// while the menu tick is set after both clicks and cannot be read as the state.
TEST_F(SettingsDialogTest, Pc9xEnabledTogglesTheSwitchAndLabelNineWhileTheTickStays) {
  ui.frmCluster.Show();
  EXPECT_FALSE(ui.Pc9xEnabled);
  ui.frmCluster.UserClick("PC9xE");
  EXPECT_TRUE(ui.Pc9xEnabled);
  EXPECT_FALSE(ui.lblTick[9].Visible);
  EXPECT_TRUE(ui.frmCluster("PC9xE").Checked);
  ui.frmCluster.UserClick("PC9xE");
  EXPECT_FALSE(ui.Pc9xEnabled);
  EXPECT_TRUE(ui.lblTick[9].Visible);
  EXPECT_TRUE(ui.frmCluster("PC9xE").Checked);
}

TEST_F(SettingsDialogTest, MenuItemsOpenTheirDialogs) {
  ui.frmCluster.Show();
  ui.frmCluster.UserClick("DataAvailable");
  ui.frmCluster.UserClick("WinsockData");
  EXPECT_TRUE(ui.frmMax.Visible());
  EXPECT_TRUE(ui.frmNodeData.Visible());
}

}  // namespace
}  // namespace qz::ui

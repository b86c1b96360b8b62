// The PC9x display setup driven through its model: what it shows of the saved views, the
// exact setting texts a Save writes, the pane widths it gives and the redraw it asks for.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_node.h"
#include "ui/pc9x_setup.h"

namespace qz::ui {
namespace {

struct Pc9xSetupTest : ::testing::Test {
  test::TestNode t;
  app::Settings& s = t.node.settings;
  MainWindow& ui = t.node.ui;
  Pc9xSetup& d = ui.frmSetup;

  Pc9xSetupTest() {
    t.node.app.StartingUp = false;
    ui.frmCluster.Show();
  }

  // The view ticked in each of the five frames (-1: none).
  std::vector<int> Ticked() {
    std::vector<int> out;
    for (int p = 1; p <= 5; ++p) {
      int view = -1;
      for (int k = 0; k < 12; ++k) {
        if (d("opt1", Pc9xSetup::OptionIndex(p, k)).Value() == 1) view = k;
      }
      out.push_back(view);
    }
    return out;
  }
  void Choose(int pane, int view) { d.UserClick("opt1", Pc9xSetup::OptionIndex(pane, view)); }
  std::vector<std::string> CfgLines(std::string_view prefix) const {
    std::ifstream in(t.home.path() / "cluster.cfg", std::ios::binary);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.starts_with(prefix)) out.push_back(line);
    }
    return out;
  }
};

TEST_F(Pc9xSetupTest, TheMenuOpensItAndTheRowsLineUp) {
  ui.frmCluster.UserClick("PC9xDisplay");
  ASSERT_TRUE(d.Visible());
  EXPECT_EQ(d.Caption, "PC9x Display Setup");
  EXPECT_EQ(d("lblDisplay", 6).Caption, "Off");
  EXPECT_EQ(d("lblDisplay", 9).Caption, "Select Display");
  EXPECT_EQ(d("lblDisplay", 12).Caption, "Delete UserList");
  for (int p = 1; p <= 5; ++p) EXPECT_EQ(d("fraDsiplay", p - 1).Caption, std::to_string(p));
  // Each option sits level with its row's label.
  for (std::size_t k = 0; k < kPc9xViews.size(); ++k) {
    const Control& label = d("lblDisplay", kPc9xViews[k].labelIndex);
    const Control& option = d("opt1", Pc9xSetup::OptionIndex(3, static_cast<int>(k)));
    EXPECT_EQ(840 + 240 + option.Top, label.Top) << kPc9xViews[k].label;
  }
}

// Moved and closed without choosing views, it opens again where the sysop left it.
TEST_F(Pc9xSetupTest, ItReopensWhereTheSysopMovedIt) {
  d.Show();
  d.UserMove(2400, 1800);
  d.UserClose();
  ASSERT_FALSE(d.Loaded());
  d.Show();
  EXPECT_EQ(std::make_pair(d.Left, d.Top), std::make_pair(2400, 1800));
}

TEST_F(Pc9xSetupTest, NoSavedViewsShowOffEverywhere) {
  d.Show();
  EXPECT_EQ(Ticked(), (std::vector<int>{0, 0, 0, 0, 0}));
}

TEST_F(Pc9xSetupTest, TheSavedViewsAreTickedAndOneOutOfRangeKeepsTheDesign) {
  s.PC9xData = {0, 1, 8, 12, -1, 11};
  s.PC9xTop = 700;
  s.PC9xLeft = 900;
  d.Show();
  EXPECT_EQ(Ticked(), (std::vector<int>{1, 8, 4, 5, 11}));
  EXPECT_EQ(d.Top, 700);
  EXPECT_EQ(d.Left, 900);
}

TEST_F(Pc9xSetupTest, SaveWritesTheExactSettingTexts) {
  d.Show();
  Choose(1, 1);   // Nodes + Users
  Choose(2, 3);   // Links
  Choose(3, 0);   // Off
  Choose(4, 8);   // Full User List
  Choose(5, 10);  // Add User List
  d.UserMove(1500, 2500);
  d.UserClick("cmdDisplay");
  EXPECT_TRUE(d.Visible()) << "the window stays open";
  EXPECT_EQ(CfgLines("PC9x"), (std::vector<std::string>{"PC9x Display Width^ 4000 2800 0000 2860 1800",
                                                        "PC9x Top^2500", "PC9x Left^1500",
                                                        "PC9x Data^0,1,3,0,8,10,0,0,0,0,0,0"}));
  // Saving again without a change writes the same.
  d.UserClick("cmdDisplay");
  EXPECT_EQ(CfgLines("PC9x Data"), (std::vector<std::string>{"PC9x Data^0,1,3,0,8,10,0,0,0,0,0,0"}));

  // The reopened dialog shows the choice.
  d.UserClose();
  d.Show();
  EXPECT_EQ(Ticked(), (std::vector<int>{1, 3, 0, 8, 10}));
}

TEST_F(Pc9xSetupTest, SaveSetsThePaneWidthsAndRedrawsEveryPane) {
  nodes::Nodes& n = t.node.nodes;
  n.AddUserList = {" AddUserList", "K1ABC 3"};
  n.LocalUserList = {" LocalUserList", "K1ABC 3"};
  ui.TabPagesShown(1, 3);
  Pc9xPage& page = ui.frmPc9x;
  d.Show();
  Choose(1, 1);
  Choose(2, 10);
  Choose(3, 0);
  Choose(4, 9);
  Choose(5, 11);
  d.UserClick("cmdDisplay");
  EXPECT_EQ(page("Rtb", 4).Width, 4000);
  EXPECT_EQ(page("Rtb", 5).Width, 1800);
  EXPECT_FALSE(page("Rtb", 6).Visible) << "an Off pane";
  EXPECT_EQ(page("Rtb", 7).Width, 2600);
  EXPECT_EQ(page("Rtb", 7).Left, page("Rtb", 5).Left + 1800 + 40);

  // No table changed since the page was drawn, yet the next refresh draws every pane anew.
  n.UpdateTab1();
  EXPECT_EQ(ui.Rtb[5].Text(), " AddUserList\r\nK1ABC 3");
  EXPECT_EQ(ui.Rtb[7].Text(), " LocalUserList\r\nK1ABC 3");
  EXPECT_EQ(page("lbl9x", 1).Caption, "   Add 1");
}

}  // namespace
}  // namespace qz::ui

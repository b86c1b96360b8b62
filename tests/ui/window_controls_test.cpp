// The filter page's help buttons, the keyword panel, the user editor's panels and load
// buttons, the WWV pane's "Web Unload" and Site label, the PC9x page's panels, the node
// dialogs' menu items, the Help menu's pages, the statistic labels written directly and the
// developer's "Expire", the box of the last refused callsign, the spots dialog's rate
// labels, the skimmer rate label, the list editor's frames, the Sysop page's "Updater"
// button and the Streams page's legend counts, walked as a table: each control stands in
// its window with its caption, in its container, at its designed place where it has one,
// inside the container's edges, clear of every other control beside it, and answers a click.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>

#include "support/test_node.h"

namespace qz::ui {
namespace {

struct DesignedPlace {
  int left = -1, top = -1, width = -1, height = -1;  // -1: follows the window
};

struct Expected {
  std::string_view form;  // "frmCluster", "frmUserSettings", "frmPc9x", "frmAnnNok" or "frmMax"
  std::string_view name;
  int index;
  std::string_view caption;
  std::string_view container;
  bool clicked;  // a click runs a handler of its own
  DesignedPlace place = {};
};

constexpr Expected kControls[] = {
    {"frmCluster", "cmdHelp", 0, "Help", "fra2(1)", true},
    {"frmCluster", "cmdHelp", 1, "Help", "fra2(0)", true},
    {"frmCluster", "cmdHelp", 2, "Help", "picDxbmBar", true},
    {"frmCluster", "cmdHelp", 3, "?", "fraFilterBands", true},
    {"frmCluster", "cmdHelp", 4, "?", "fraFilterBandsState", true},
    {"frmCluster", "cmdHelp", 5, "Help", "fraBandTime", true},
    {"frmUserSettings", "cmdHelp", 6, "Help", "fraUserInfo", true},
    {"frmUserSettings", "cmdHelp", 7, "Help", "Frame10", true},
    {"frmCluster", "Command4", -1, "Web Unload", "fraWeb", true},
    {"frmCluster", "Frame9", -1, "Keywords", "fra2(2)", false},
    {"frmCluster", "OptKeyword", 0, "Pass", "Frame9", true},
    {"frmCluster", "OptKeyword", 1, "Reject", "Frame9", true},
    {"frmUserSettings", "Frame10", -1, "User Callsign", "", false},
    {"frmUserSettings", "Frame11", -1, "Configure Dx Spot", "", false},
    {"frmUserSettings", "fraSettings", -1, "User Requests", "", false},
    {"frmUserSettings", "txtClone", 1, "", "fraUserInfo", false},
    {"frmUserSettings", "cmdClone", 1, "Ask Cluster", "fraUserInfo", true},
    {"frmUserSettings", "txtClone", 2, "", "Frame10", false},
    {"frmUserSettings", "cmdClone", 2, "Set", "Frame10", true},
    {"frmUserSettings", "cmdClone", 3, "Ask Cluster", "Frame10", true},
    {"frmPc9x", "Frame8", -1, "Connections", "", false, {120, 450, 3735, 2055}},
    {"frmPc9x", "lblPc9x", 0, "", "Frame8", false},
    {"frmPc9x", "Command6", -1, "Clear", "Frame8", true},
    {"frmPc9x", "Frame15", -1, "Packets", "", false, {120, 2520, 3735, 1095}},
    {"frmPc9x", "Frame13", -1, "Timers", "", false, {120, 3720, 3735}},
    {"frmPc9x", "Frame12", -1, "Local", "Frame13", false, {120, 240, 3495, 1095}},
    {"frmPc9x", "cmdC", -1, "Send C", "Frame12", true},
    {"frmPc9x", "Frame14", -1, "Dependant Nodes", "Frame13", false, {120, 1440, 3495}},
    {"frmCluster", "LocNode", -1, "Local Nodes", "mnuNodesSetup", true},
    {"frmCluster", "Nodes", -1, "Nodes", "mnuNodesSetup", true},
    {"frmCluster", "Connects", -1, "Outgoing Connections", "mnuNodesSetup", true},
    {"frmCluster", "lblStat", 2, "S Max", "Frame2", false},
    {"frmCluster", "lblStat", 1, "0", "Frame2", false},
    {"frmCluster", "lblStat", 7, "Skm", "Frame2", false},
    {"frmCluster", "lblStat", 8, "0", "Frame2", false},
    {"frmCluster", "lblExpire", -1, "Expire", "Frame2", false},
    {"frmCluster", "txtBadCall", -1, "", "", false},
    {"frmMax", "Label1", 10, "Spots/Min", "Frame1(4)", false},
    {"frmMax", "Label1", 9, "Dx/Min", "Frame1(4)", false},
    {"frmMax", "Label1", 11, "Spotter/Min", "Frame1(4)", false},
    {"frmAnnNok", "fraDisplay", -1, "Callsigns", "", false},
    {"frmCluster", "Commands", -1, "Commands", "mnuHelp", true},
    {"frmCluster", "Reflector", -1, "Reflector", "mnuHelp", true},
    {"frmCluster", "Usermanual", -1, "UserManual", "mnuHelp", true},
    {"frmCluster", "lblWeb1", -1, "Site", "fraWeb", false, {6990, 240, 3600, 255}},
    {"frmCluster", "cmdUpdate", -1, "Updater", "Picture3", true, {8550, 30, 915, 375}},
    {"frmCluster", "lblTick", 24, "0", "SSTab3", false, {3960, 360, 375, 255}},
    {"frmCluster", "lblTick", 25, "0", "SSTab3", false, {5040, 360, 375, 255}},
    {"frmCluster", "lblTick", 26, "0", "SSTab3", false, {6120, 360, 375, 255}},
    {"frmCluster", "lblTick", 27, "0", "SSTab3", false, {7200, 360, 375, 255}},
    {"frmCluster", "lblTick", 28, "0", "SSTab3", false, {8280, 360, 375, 255}},
    {"frmCluster", "lblTick", 29, "0", "SSTab3", false, {9360, 360, 375, 255}},
};

Form& WindowOf(MainWindow& ui, std::string_view name) {
  if (name == "frmUserSettings") return ui.frmUserSettings;
  if (name == "frmPc9x") return ui.frmPc9x;
  if (name == "frmAnnNok") return ui.frmAnnNok;
  if (name == "frmMax") return ui.frmMax;
  return ui.frmCluster;
}

bool Overlap(const Control& a, const Control& b) {
  return a.Left < b.Left + b.Width && b.Left < a.Left + a.Width && a.Top < b.Top + b.Height &&
         b.Top < a.Top + a.Height;
}

TEST(WindowControlsTest, EachControlStandsInItsPlaceWithItsCaptionAndHandler) {
  test::TestNode t;
  t.node.app.StartingUp = false;
  MainWindow& ui = t.node.ui;
  ui.frmCluster.Show();
  ui.frmUserSettings.Show();
  ui.frmPc9x.Show();
  ui.frmMax.Show();
  ui.frmCluster.UserClick("BadDx");  // the list editor on a list that keeps its designed captions
  for (const Expected& e : kControls) {
    Form& form = WindowOf(ui, e.form);
    const std::string what = std::string(e.form) + " " + std::string(e.name) + "(" + std::to_string(e.index) + ")";
    const Control* c = form.Find(e.name, e.index);
    if (c == nullptr) {
      ADD_FAILURE() << what << " is missing";
      continue;
    }
    EXPECT_EQ(c->Caption, e.caption) << what;
    EXPECT_EQ(c->Container, e.container) << what;
    EXPECT_EQ(static_cast<bool>(form.On(e.name).Click), e.clicked) << what;
    for (const auto& [designed, actual, edge] : {std::tuple{e.place.left, c->Left, "left"},
                                                 std::tuple{e.place.top, c->Top, "top"},
                                                 std::tuple{e.place.width, c->Width, "width"},
                                                 std::tuple{e.place.height, c->Height, "height"}}) {
      if (designed >= 0) {
        EXPECT_EQ(actual, designed) << what << " " << edge;
      }
    }
    const Control* box = e.container.empty() ? nullptr : form.FindKey(e.container);
    if (box != nullptr && box->Kind != ControlKind::TabStrip) {
      EXPECT_GE(c->Left, 0) << what;
      EXPECT_GE(c->Top, 0) << what;
      EXPECT_LE(c->Left + c->Width, box->Width) << what << " runs past the right edge of " << e.container;
      EXPECT_LE(c->Top + c->Height, box->Height) << what << " runs past the bottom of " << e.container;
    }
    for (const Control* other : form.Controls()) {
      if (other == c || other->Container != c->Container || other->ContainerTab != c->ContainerTab) continue;
      if (!other->Visible || other->Kind == ControlKind::Menu) continue;
      EXPECT_FALSE(Overlap(*c, *other)) << what << " covers " << other->Key();
    }
  }
}

}  // namespace
}  // namespace qz::ui

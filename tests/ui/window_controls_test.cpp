// The filter page's help buttons, the keyword panel, the user editor's panels and the WWV
// pane's "Web Unload", walked as a table: each control stands in its window with its
// caption, in its container, inside the container's edges, clear of every other control
// beside it, and answers a click.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/test_node.h"

namespace qz::ui {
namespace {

struct Expected {
  std::string_view form;  // "frmCluster" or "frmUserSettings"
  std::string_view name;
  int index;
  std::string_view caption;
  std::string_view container;
  bool clicked;  // a click runs a handler of its own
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
};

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
  for (const Expected& e : kControls) {
    Form& form = e.form == "frmCluster" ? static_cast<Form&>(ui.frmCluster) : ui.frmUserSettings;
    const std::string what = std::string(e.form) + " " + std::string(e.name) + "(" + std::to_string(e.index) + ")";
    const Control* c = form.Find(e.name, e.index);
    ASSERT_NE(c, nullptr) << what;
    EXPECT_EQ(c->Caption, e.caption) << what;
    EXPECT_EQ(c->Container, e.container) << what;
    EXPECT_EQ(static_cast<bool>(form.On(e.name).Click), e.clicked) << what;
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

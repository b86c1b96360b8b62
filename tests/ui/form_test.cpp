/*
 * Drives a form through a probe window that logs its events as text, so tests can check both the
 * resulting state and the exact order of events. Calls whose names start with User play the person
 * at the screen and pass through focus, key and visibility rules, while setters such as SetText
 * and SetValue play program code. The fixture shows its probe before each test and empties the
 * log. Tests about loading or fonts make a probe of their own, since those depend on the first
 * Show.
 */
#include "ui/form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz::ui {
namespace {

// A window whose events are written down in the order they come.
class Probe : public Form {
 public:
  // Handlers are attached by name before any control exists, as Design runs only on loading.
  // Design makes no control called tabs, so its handlers stay idle.
  Probe() : Form("frmProbe", "Probe") {
    for (std::string name : {"txtA", "txtB", "chk", "opt", "lst", "cmd", "tabs"}) {
      Handlers& h = On(name);
      // name is captured by copy because the loop variable is gone by the time an event comes.
      h.Click = [this, name](int i) { Log(name + "_Click", i); };
      h.Change = [this, name](int i) { Log(name + "_Change", i); };
      h.GotFocus = [this, name](int i) { Log(name + "_GotFocus", i); };
      h.LostFocus = [this, name](int i) { Log(name + "_LostFocus", i); };
    }
    // The key comes by reference, so the handler can replace it: 0 drops it, and 97 for a becomes
    // 65 for A. A refused x is already 0 at the second test and is left alone.
    On("txtA").KeyPress = [this](int, int& key) {
      if (key == 'x') key = 0;                     // refused
      if (key >= 'a' && key <= 'z') key -= 32;     // upper case
    };
  }
  std::vector<std::string> events;
  int loads = 0, unloads = 0, resizes = 0;
  bool cancelClose = false;

 protected:
  void Design() override {
    Add(ControlKind::TextBox, "txtA");
    Control& b = Add(ControlKind::TextBox, "txtB", 0);
    b.MultiLine = true;
    b.Visible = false;
    Add(ControlKind::CheckBox, "chk");
    Add(ControlKind::Frame, "fra");
    // Options 0 and 1 share the frame and option 2 sits on the form itself, which gives two
    // separate groups.
    for (int i = 0; i < 3; ++i) Add(ControlKind::OptionButton, "opt", i).Container = i < 2 ? "fra" : "";
    Control& list = Add(ControlKind::ListBox, "lst");
    list.List = {"one", "two"};
    Add(ControlKind::CommandButton, "cmd");
  }
  void Form_Load() override { ++loads; }
  void Form_Resize() override { ++resizes; }
  void Form_QueryUnload(int& Cancel, int) override { Cancel = cancelClose ? 1 : 0; }
  void Form_Unload() override { ++unloads; }

 private:
  void Log(const std::string& what, int index) {
    // A control outside an array has an index below 0 and logs as cmd_Click; an element logs with
    // its number, as in opt_Click(2).
    events.push_back(index < 0 ? what : what + "(" + std::to_string(index) + ")");
  }
};

struct FormTest : ::testing::Test {
  // Whatever Show raised is cleared, so a test sees only its own events.
  void SetUp() override { f.Show(); f.events.clear(); }
  Probe f;
};

TEST_F(FormTest, ShowLoadsDesignsAndResizesOnce) {
  Probe g;
  EXPECT_FALSE(g.Loaded());
  EXPECT_EQ(g.Find("txtA"), nullptr);
  g.Show();
  EXPECT_TRUE(g.Visible());
  EXPECT_EQ(g.loads, 1);
  EXPECT_EQ(g.resizes, 1);
  g.Show();
  EXPECT_EQ(g.loads, 1);
  EXPECT_NE(g.Find("txtA"), nullptr);
}

TEST_F(FormTest, SettingTextRaisesChangeOnlyWhenItDiffers) {
  f("txtA").SetText("abc");
  f("txtA").SetText("abc");
  EXPECT_EQ(f.events, std::vector<std::string>{"txtA_Change"});
}

TEST_F(FormTest, TypedKeysPassKeyPressWhichMayChangeOrRefuseThem) {
  f.UserType("txtA", -1, "axb");
  EXPECT_EQ(f("txtA").Text(), "AB");
  EXPECT_EQ(f("txtA").SelStart, 2);
  // Three keys give two changes, because the refused x alters nothing, and the focus arrives once,
  // ahead of the first key.
  EXPECT_EQ(f.events, (std::vector<std::string>{"txtA_GotFocus", "txtA_Change", "txtA_Change"}));
}

TEST_F(FormTest, TypingReplacesTheSelectionAndBackspaceDeletes) {
  f.UserEdit("txtA", -1, "HELLO", 5);
  // Start 1 and length 3 select ELL. The typed a becomes A and replaces it, giving HAO with the
  // caret at 2, so Backspace then removes that A.
  f.UserSetSelection("txtA", -1, 1, 3);
  f.UserKeyPress("txtA", -1, 'a');
  EXPECT_EQ(f("txtA").Text(), "HAO");
  f.UserKeyPress("txtA", -1, vbKeyBack);
  EXPECT_EQ(f("txtA").Text(), "HO");
  EXPECT_EQ(f("txtA").SelStart, 1);
}

TEST_F(FormTest, ReturnMakesALineEndOnlyInAMultiLineBox) {
  f.UserKeyPress("txtA", -1, vbKeyReturn);
  EXPECT_EQ(f("txtA").Text(), "");
  Control& b = f("txtB", 0);
  // The design hides this box, and a hidden control takes no keys.
  b.Visible = true;
  f.UserType("txtB", 0, "a\r\nb");
  EXPECT_EQ(b.Text(), "a\r\nb");
  // The first Backspace removes b, the second the carriage return and line feed together.
  f.UserKeyPress("txtB", 0, vbKeyBack);
  f.UserKeyPress("txtB", 0, vbKeyBack);
  EXPECT_EQ(b.Text(), "a") << "a line end goes as a whole";
}

TEST_F(FormTest, AClickMovesTheFocusFirstSoLostFocusComesBeforeTheClick) {
  f.UserFocus("txtA");
  f.events.clear();
  f.UserClick("cmd");
  EXPECT_EQ(f.events, (std::vector<std::string>{"txtA_LostFocus", "cmd_GotFocus", "cmd_Click"}));
}

TEST_F(FormTest, CheckBoxesToggleAndRaiseClick) {
  f.UserClick("chk");
  EXPECT_EQ(f("chk").Value(), vbChecked);
  f.UserClick("chk");
  EXPECT_EQ(f("chk").Value(), vbUnchecked);
  f.events.clear();
  // Setting the value from code raises Click just as a user's click does, so handlers run in both
  // cases.
  f("chk").SetValue(vbChecked);
  EXPECT_EQ(f.events, std::vector<std::string>{"chk_Click"});
}

TEST_F(FormTest, OptionButtonsAreExclusiveWithinTheirContainer) {
  // Selected first, so that the clicks inside the frame could disturb it if groups were mixed up.
  f("opt", 2).SetValue(1);
  f.UserClick("opt", 0);
  EXPECT_EQ(f("opt", 0).Value(), 1);
  f.UserClick("opt", 1);
  EXPECT_EQ(f("opt", 0).Value(), 0);
  EXPECT_EQ(f("opt", 1).Value(), 1);
  EXPECT_EQ(f("opt", 2).Value(), 1) << "another container";
  f.events.clear();
  f("opt", 1).SetValue(1);
  EXPECT_TRUE(f.events.empty()) << "setting a selected option again raises nothing";
}

TEST_F(FormTest, ListSelectionRaisesClick) {
  f.UserSelect("lst", -1, 1);
  EXPECT_EQ(f("lst").ListIndex(), 1);
  EXPECT_EQ(f.events.back(), "lst_Click");
  // The list has entries 0 and 1. A user's choice beyond them is ignored and the old one stays,
  // while code setting such an index gets an exception.
  f.UserSelect("lst", -1, 5);
  EXPECT_EQ(f("lst").ListIndex(), 1);
  EXPECT_THROW(f("lst").SetListIndex(2), std::out_of_range);
}

TEST_F(FormTest, HiddenAndDisabledControlsTakeNoClickAndNoKeys) {
  f.UserType("txtB", 0, "x");
  EXPECT_EQ(f("txtB", 0).Text(), "");
  f("cmd").Enabled = false;
  f.UserClick("cmd");
  EXPECT_TRUE(f.events.empty());
}

TEST_F(FormTest, LoadedArrayElementsCopyTheirTemplateHidden) {
  Control& t = f("txtB", 0);
  t.Width = 1335;
  t.SetText("template");
  // Element 3 copies element 0. Gaps in an array are allowed, so index 2 still does not exist, and
  // loading 3 twice is an error.
  Control& row = f.LoadControl("txtB", 3);
  EXPECT_FALSE(row.Visible);
  EXPECT_EQ(row.Width, 1335);
  EXPECT_TRUE(row.MultiLine);
  EXPECT_EQ(f.Indexes("txtB"), (std::vector<int>{0, 3}));
  EXPECT_THROW(f.LoadControl("txtB", 3), std::logic_error);
  EXPECT_THROW(f("txtB", 2), std::out_of_range);
  EXPECT_EQ(f.FindKey("txtB(3)"), &row);
  f.UnloadControl("txtB", 3);
  EXPECT_EQ(f.Find("txtB", 3), nullptr);
}

TEST_F(FormTest, TheFontFixUpTakesOnlyTheOldDialogFontExactly) {
  Probe g;
  g.Show();
  struct Case {
    std::string name;
    int size;
    std::string font;  // after the fix-up
    int fixedSize;
  };
  // The name must match whole and in the same case; the size then becomes 8 whatever it was
  // before.
  const std::vector<Case> cases = {
      {"MS Sans Serif", 10, "Tahoma", 8},
      {"MS Sans Serif", 8, "Tahoma", 8},
      {"ms sans serif", 10, "ms sans serif", 10},
      {"MS Sans Serif Bold", 10, "MS Sans Serif Bold", 10},
      {"Fixedsys", 9, "Fixedsys", 9},
      {"Small Fonts", 3, "Small Fonts", 3},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Control& c = g.Add(ControlKind::Label, "lblCase", static_cast<int>(i));
    c.FontName = cases[i].name;
    c.FontSize = cases[i].size;
  }
  Control& menu = g.Add(ControlKind::Menu, "mnuFile");
  g.FixFonts();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Control& c = g("lblCase", static_cast<int>(i));
    EXPECT_EQ(c.FontName, cases[i].font) << cases[i].name;
    EXPECT_EQ(c.FontSize, cases[i].fixedSize) << cases[i].name;
  }
  EXPECT_EQ(g("txtA").FontName, "Tahoma") << "a control of the design, in the design font";
  EXPECT_EQ(menu.FontName, "MS Sans Serif") << "a menu item has no font to fix";
}

TEST_F(FormTest, ControlsMadeAfterTheFixUpComeInTheFixedFont) {
  Probe g;
  EXPECT_EQ(g.Add(ControlKind::Label, "lblEarly").FontName, "MS Sans Serif") << "designed before any load";
  Probe h;
  h.Show();
  h.FixFonts();
  EXPECT_EQ(h.Add(ControlKind::Label, "lblRow", 1).FontName, "Tahoma") << "a row added while loaded";
  EXPECT_EQ(h.LoadControl("opt", 5).FontName, "Tahoma");
  h.Add(ControlKind::ListBox, "lstMore", 0).FontName = "Fixedsys";
  EXPECT_EQ(h.LoadControl("lstMore", 1).FontName, "Fixedsys") << "a loaded element copies its template's font";
  // Unloading forgets the fix-up, so the next Show starts from the design font again.
  h.Unload();
  h.Show();
  EXPECT_EQ(h("txtA").FontName, "MS Sans Serif") << "a new load designs anew, until its own fix-up";
}

TEST_F(FormTest, UnloadFromAHandlerLeavesTheHandlerSafe) {
  // The reference is taken before Unload and used after it, as a handler that closes its own form
  // may do.
  f.On("cmd").Click = [this](int) {
    Control& box = f("txtA");
    f.Unload();
    box.SetText("still alive until the next action");  // the control is retired, not freed
  };
  f.UserClick("cmd");
  EXPECT_FALSE(f.Loaded());
  EXPECT_EQ(f.unloads, 1);
  f.Show();
  EXPECT_EQ(f("txtA").Text(), "") << "a new load designs fresh controls";
}

TEST_F(FormTest, TheCloseBoxMayBeCancelled) {
  f.cancelClose = true;
  f.UserClose();
  EXPECT_TRUE(f.Loaded());
  f.cancelClose = false;
  f.UserClose();
  EXPECT_FALSE(f.Loaded());
  EXPECT_EQ(f.unloads, 1);
}

TEST_F(FormTest, MovingOnlyResizesWhenTheSizeChanges) {
  // Show has already raised a resize, so the counts are compared with this starting value. Moving
  // must not add to it.
  const int before = f.resizes;
  f.UserMove(100, 200);
  EXPECT_EQ(f.resizes, before);
  EXPECT_EQ(f.Left, 100);
  f.UserResize(5000, 4000);
  EXPECT_EQ(f.resizes, before + 1);
  f.UserMinimise(true);
  EXPECT_EQ(f.WindowState, vbMinimized);
}

}  // namespace
}  // namespace qz::ui

// The Logon & Logout Messages dialog: its texts, the port buttons, the blank-line rule and
// what Save writes to cluster.cfg.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "support/test_node.h"

namespace qz::ui {
namespace {

// The blank goes between two CR LF pairs that touch, so a lone pair gets none. In a run of three,
// the middle pair closes one empty line and opens the next: both gaps must be filled, which a
// replace that steps past each match would miss. Bare LF pairs are left as they are.
TEST(BlankEmptyLines, EveryEmptyLineHoldsOneBlank) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"one\r\ntwo", "one\r\ntwo"},
      {"one\r\n\r\ntwo", "one\r\n \r\ntwo"},
      {"one\r\n\r\n\r\ntwo", "one\r\n \r\n \r\ntwo"},
      {"\r\n\r\n", "\r\n \r\n"},
      {"one\n\ntwo", "one\n\ntwo"},
  };
  for (const Case& c : cases) EXPECT_EQ(BlankEmptyLines(c.in), c.out) << c.in;
}

// The references are bound to parts of t, so t must stay declared before them: members are
// initialised in the order of declaration.
struct LogonMessagesTest : ::testing::Test {
  test::TestNode t;
  LogonMessagesDialog& dlg = t.node.ui.frmLogonMsg;
  app::Settings& s = t.node.settings;

  // Binary mode keeps the CR LF pairs that the tests search for. A file that cannot be opened
  // reads as an empty string.
  std::string Cfg() const {
    std::ifstream in(t.home.path() / "cluster.cfg", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// Box 2 of txtLogonMsg is shared by the ports: it shows the text of the one chosen in optMsg.
TEST_F(LogonMessagesTest, OpensOnPortOneWithTheStoredTexts) {
  s.Logon1 = "Welcome";
  s.Logon2 = "Second";
  s.Logon4 = "SH/WWV";
  s.LogOut = "73";
  s.PortLogonText[1] = "port one";
  s.PortLogonText[2] = "port two";
  dlg.Show();
  EXPECT_EQ(dlg.Caption, "Logon & Logout Messages");
  EXPECT_EQ(dlg("txtLogonMsg", 0).Text(), "Welcome");
  EXPECT_EQ(dlg("txtLogonMsg", 1).Text(), "Second");
  EXPECT_EQ(dlg("txtLogonMsg", 2).Text(), "port one");
  EXPECT_EQ(dlg("txtLogonMsg4").Text(), "SH/WWV");
  EXPECT_EQ(dlg("txtLogOut").Text(), "73");
  EXPECT_EQ(dlg("optMsg", 1).Value(), 1);
  EXPECT_FALSE(dlg("optMsg", 0).Visible) << "Port 0 is never offered";
  for (int p = 1; p <= 8; ++p) {
    EXPECT_EQ(dlg("optMsg", p).Caption, "Port " + std::to_string(p));
    EXPECT_EQ(dlg("optMsg", p).Left, p * 1000 + 100);
    EXPECT_TRUE(dlg("optMsg", p).Visible);
  }
  EXPECT_EQ(dlg.FocusKey(), "txtLogonMsg(2)");
  EXPECT_FALSE(dlg.LogonLoading);
  // Filling the shared box changes its text just as typing does, yet port two's text must not land
  // in port one's slot.
  dlg.UserClick("optMsg", 2);
  EXPECT_EQ(dlg("txtLogonMsg", 2).Text(), "port two");
  EXPECT_EQ(s.PortLogonText[1], "port one") << "showing a port's text stores nothing";
}

// Moved and closed without Save, it opens again where the sysop left it.
TEST_F(LogonMessagesTest, ItReopensWhereTheSysopMovedIt) {
  dlg.Show();
  dlg.UserMove(2400, 1800);
  dlg.UserClick("cmdLoginMsg", 1);
  // The dialog must be unloaded here, or the second Show would merely find it still standing at
  // 2400, 1800.
  ASSERT_FALSE(dlg.Loaded());
  dlg.Show();
  EXPECT_EQ(std::make_pair(dlg.Left, dlg.Top), std::make_pair(2400, 1800));
}

// No Save is clicked: the keystrokes alone reach the setting, and only that of the chosen port.
TEST_F(LogonMessagesTest, APortTextIsStoredAtEveryKeystroke) {
  dlg.Show();
  dlg.UserClick("optMsg", 3);
  dlg.UserType("txtLogonMsg", 2, "Hi");
  EXPECT_EQ(s.PortLogonText[3], "Hi");
  EXPECT_EQ(s.PortLogonText[1], "");
}

TEST_F(LogonMessagesTest, TwoLineEndsTypedIntoAPortTextBecomeABlankLineAtOnce) {
  dlg.Show();
  dlg.UserType("txtLogonMsg", 2, "abc\r\n\r\n");
  EXPECT_EQ(dlg("txtLogonMsg", 2).Text(), "abc\r\n \r\n");
  EXPECT_EQ(s.PortLogonText[1], "abc\r\n \r\n");
  // The blank was put in by rewriting the box during typing. Were the caret left at the start by
  // that, this "d" would come before "abc".
  dlg.UserType("txtLogonMsg", 2, "d");
  EXPECT_EQ(s.PortLogonText[1], "abc\r\n \r\nd") << "the caret stays at the end";
}

// Only the first two texts get the blanks; the log-out text loses its outer spaces but keeps the
// inner ones.
TEST_F(LogonMessagesTest, SaveAppliesTheBlankLineRuleTrimsLogOutAndWritesCfg) {
  dlg.Show();
  dlg.UserEdit("txtLogonMsg", 0, "one\r\n\r\ntwo", 0);
  dlg.UserEdit("txtLogonMsg", 1, "a\r\n\r\n\r\nb", 0);
  dlg.UserEdit("txtLogonMsg4", -1, "SH/WWV\r\n\r\nDIR/NEW", 0);
  dlg.UserEdit("txtLogOut", -1, "  73 de node  ", 0);
  dlg.UserMove(1500, 2500);
  dlg.UserClick("cmdLoginMsg", 0);
  EXPECT_EQ(dlg("txtLogonMsg", 0).Text(), "one\r\n \r\ntwo");
  EXPECT_EQ(s.Logon1, "one\r\n \r\ntwo");
  EXPECT_EQ(s.Logon2, "a\r\n \r\n \r\nb");
  EXPECT_EQ(s.Logon4, "SH/WWV\r\n\r\nDIR/NEW") << "the commands are not changed";
  EXPECT_EQ(s.LogOut, "73 de node");
  EXPECT_EQ(s.LogonLeft, 1500);
  EXPECT_EQ(s.LogonTop, 2500);
  const std::string cfg = Cfg();
  // A text of several lines runs over several lines of the file, its key and "^" standing on the
  // first only.
  EXPECT_NE(cfg.find("Logon 1^one\r\n \r\ntwo\r\n"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("Log Out^73 de node\r\n"), std::string::npos);
  EXPECT_TRUE(dlg.Visible()) << "the dialog stays open";
}

TEST_F(LogonMessagesTest, AnEmptiedPortTextIsNotWritten) {
  s.PortLogonText[2] = "old text";
  dlg.Show();
  dlg.UserClick("optMsg", 2);
  dlg.UserEdit("txtLogonMsg", 2, "", 0);
  dlg.UserClick("cmdLoginMsg", 0);
  EXPECT_EQ(s.PortLogonText[2], "");
  // An empty text leaves no line at all, not a key without a value.
  EXPECT_EQ(Cfg().find("Logon Port 2"), std::string::npos);
}

// Unlike a port's text, the box at index 0 reaches its setting only through Save, so both ways out
// drop the edit.
TEST_F(LogonMessagesTest, ExitAndTheCloseBoxSaveNothing) {
  dlg.Show();
  dlg.UserEdit("txtLogonMsg", 0, "changed", 0);
  dlg.UserClick("cmdLoginMsg", 1);
  EXPECT_FALSE(dlg.Loaded());
  EXPECT_EQ(s.Logon1, "");
  dlg.Show();
  dlg.UserEdit("txtLogonMsg", 0, "changed", 0);
  dlg.UserClose();
  EXPECT_EQ(s.Logon1, "");
  EXPECT_FALSE(std::filesystem::exists(t.home.path() / "cluster.cfg"));
}

TEST_F(LogonMessagesTest, TheMenuItemShowsIt) {
  t.node.ui.frmCluster.Show();
  t.node.ui.frmCluster.UserClick("Logon");
  EXPECT_TRUE(dlg.Visible());
}

}  // namespace
}  // namespace qz::ui

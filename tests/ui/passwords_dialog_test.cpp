// The Passwords dialog driven through its model: rows from the "Sysop" list, edits, Add,
// Save and X, and what reaches the list file and the sysop tables.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/sysop_password.h"
#include "support/test_node.h"

namespace qz::ui {
namespace {

namespace fs = std::filesystem;

// Runs the Passwords dialog against a private test node and checks three places that must agree:
// the controls, the list file on disk and the in-memory tables in the settings. A test usually
// writes a list file and has the node read it, shows the dialog, plays user actions on controls by
// name and index, then reads the file back as lines and fields. The list must be read before the
// dialog is shown, because rows and window size come from it. Tests without a list start from an
// absent file, so they can also tell whether a save took place.
struct PasswordsDialogTest : ::testing::Test {
  // Must stay the first member: the two references below bind into it, and members are initialised
  // in the order they are declared.
  test::TestNode t;
  PasswordsDialog& dlg = t.node.ui.frmSysop;
  app::Settings& s = t.node.settings;

  fs::path ListPath() const { return t.home.path() / "data" / "cfg" / "Sysop.cfg"; }
  // Start-up creates the data folders; a list file is never written into a missing one.
  void SetUp() override { fs::create_directories(ListPath().parent_path()); }

  // A "Sysop" list file with these entries, read as start-up reads it.
  void GivenList(const std::vector<std::string>& entries, int height = 6000, int width = 9000) {
    // Made here as well as in SetUp, so that the helper does not depend on the folder still being
    // there.
    fs::create_directories(ListPath().parent_path());
    std::ofstream out(ListPath(), std::ios::binary);
    // Seven lines come before the first entry: the name, the bracketed form line, four numbers and
    // "[Items]". FileEntries skips exactly that many, so a change to this header has to be made
    // there too. Each entry brings its own leading line break, which is why "[Items]" ends without
    // one.
    out << "Sysop\r\n[Form.Top, .Left, .Height, .Width]\r\n100\r\n200\r\n" << height << "\r\n" << width
        << "\r\n[Items]";
    for (const auto& e : entries) out << "\r\n" << e;
    out << "\r\n";
    // Closing flushes the stream; without it the read on the next line could find a file that is
    // still empty or cut short.
    out.close();
    t.node.listFiles.ReadCfgFile("Sysop");
  }

  // The entries of the list file as written.
  std::vector<std::string> FileEntries() const {
    // Binary mode keeps the "\r\n" pairs as they are on disk, since the split below searches for
    // both characters. If the file does not exist nothing is read and the result is empty, so an
    // empty result alone does not tell a missing file from one that holds only its header.
    std::ifstream in(ListPath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> lines;
    std::string all = text.str();
    for (std::size_t at = 0; at < all.size();) {
      const auto end = all.find("\r\n", at);
      lines.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
      if (end == std::string::npos) break;
      at = end + 2;
    }
    // A final "\r\n" adds no line of its own, because the loop ends once it reaches the end of the
    // text. Only an additional blank line at the end leaves an empty string here, and one such
    // line is dropped.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines.size() > 7 ? std::vector<std::string>(lines.begin() + 7, lines.end()) : std::vector<std::string>{};
  }

  // Cuts at every single blank, so "AAA secret 1" gives the call at 0, the password at 1 and the
  // level at 2. Two blanks in a row give an empty field between them: "DDD  double 1" becomes four
  // fields. An empty line gives no fields, and at(0) on it throws.
  static std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, ' ');) out.push_back(f);
    return out;
  }

  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    for (const auto& e : FileEntries()) calls.push_back(Fields(e).at(0));
    return calls;
  }
};

TEST_F(PasswordsDialogTest, OpensWithOneRowPerWellFormedEntry) {
  // Two entries are well formed. The others each break one rule: CC is a call of two letters, DDD
  // has an empty field from its double blank, and EEE has no level.
  GivenList({"AAA secret 1", "BBB other 0", "CC third 1", "DDD  double 1", "EEE noLevel"});
  dlg.Show();
  EXPECT_EQ(dlg.Caption, "Passwords");
  ASSERT_EQ(dlg.SysopRowCount, 2);
  EXPECT_EQ(dlg("txtCall", 1).Text(), "AAA");
  EXPECT_EQ(dlg("chkActive", 1).Value(), vbChecked);
  EXPECT_EQ(dlg("txtCall", 2).Text(), "BBB");
  EXPECT_EQ(dlg("chkActive", 2).Value(), vbUnchecked);
  EXPECT_TRUE(dlg("txtCall", 1).Visible);
  EXPECT_FALSE(dlg("txtCall", 0).Visible) << "the template stays hidden";
  EXPECT_EQ(dlg.Find("txtCall", 3), nullptr);
  EXPECT_TRUE(dlg.SysopDialogLoaded);
}

TEST_F(PasswordsDialogTest, NeverShowsAStoredPassword) {
  GivenList({"AAA secret 1"});
  t.node.listFiles.SaveCfgFile("Sysop");  // an older plain password is hashed on writing
  dlg.Show();
  EXPECT_EQ(dlg("txtPassword", 1).Text(), "");
  EXPECT_EQ(dlg("txtPassword", 1).PasswordChar, "*");
  // Goes through every control, not just the password boxes, so a hash or a plain password that
  // ends up in some other text is caught too. "$argon2" is how an encoded Argon2 hash begins.
  for (const Control* c : dlg.Controls()) {
    EXPECT_EQ(c->Text().find("$argon2"), std::string::npos) << c->Key();
    EXPECT_EQ(c->Text().find("secret"), std::string::npos) << c->Key();
  }
}

TEST_F(PasswordsDialogTest, SaveKeepsAStoredPasswordUnlessANewOneIsTyped) {
  GivenList({"AAA secret 1", "BBB other 0"});
  dlg.Show();
  dlg.UserType("txtPassword", 2, "newpass");
  // In the cmdSysop array index 0 is Save, 1 is Exit and 2 is Add. Row 1 is saved with its
  // password box empty, which has to mean "keep the stored one" and not "no password".
  dlg.UserClick("cmdSysop", 0);
  const auto entries = FileEntries();
  ASSERT_EQ(entries.size(), 2u);
  const auto aaa = Fields(entries[0]);
  const auto bbb = Fields(entries[1]);
  // "secret" was read as plain text and nobody retyped it, yet the save writes it as a hash. The
  // field can be picked out by position only while the stored form contains no blank.
  EXPECT_TRUE(app::IsSysopPasswordHash(aaa.at(1)));
  EXPECT_TRUE(app::VerifySysopPassword(aaa.at(1), "secret"));
  EXPECT_TRUE(app::VerifySysopPassword(bbb.at(1), "newpass"));
  EXPECT_FALSE(app::VerifySysopPassword(bbb.at(1), "other"));
  EXPECT_TRUE(app::VerifySysopPassword(s.SysopPassword.at(2), "newpass"));
  EXPECT_EQ(dlg("txtPassword", 2).Text(), "") << "the reopened dialog shows no password";
}

TEST_F(PasswordsDialogTest, ALevelOfFiveShowsTickedAndIsSavedAsOne) {
  GivenList({"AAA secret 5"});
  dlg.Show();
  EXPECT_EQ(dlg("chkActive", 1).Value(), vbChecked);
  dlg.UserClick("cmdSysop", 0);
  // The dialog carries the level as a tick alone, so 5 goes in as ticked and comes out as 1; the
  // original number does not survive a save.
  EXPECT_EQ(Fields(FileEntries().at(0)).at(2), "1");
  EXPECT_EQ(s.SysopLevel.at(1), 1);
}

TEST_F(PasswordsDialogTest, AddWithAnEmptyCallDoesNothingNotEvenASave) {
  dlg.Show();
  dlg.UserType("txtAddIpAdd", -1, "pw");
  dlg.UserClick("cmdSysop", 2);
  // No list was given and SetUp made only the folder, so the file can exist only if something
  // saved it. Its absence shows that Add stopped before the save.
  EXPECT_FALSE(fs::exists(ListPath()));
  EXPECT_EQ(dlg.SysopRowCount, 0);
  EXPECT_EQ(dlg("txtAddIpAdd").Text(), "pw");
}

TEST_F(PasswordsDialogTest, AddSavesAtOnceSortedAndEmptiesTheAddRow) {
  GivenList({"AAA secret 1", "CCC other 0"});
  dlg.Show();
  dlg.UserType("txtAddCall", -1, "bbb");
  dlg.UserType("txtAddIpAdd", -1, "pw3");
  dlg.UserClick("chkAdd");
  dlg.UserClick("cmdSysop", 2);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"AAA", "BBB", "CCC"}));
  const auto bbb = Fields(FileEntries().at(1));
  EXPECT_TRUE(app::VerifySysopPassword(bbb.at(1), "pw3"));
  EXPECT_EQ(bbb.at(2), "1");
  EXPECT_EQ(dlg("txtAddCall").Text(), "");
  EXPECT_EQ(dlg("txtAddIpAdd").Text(), "");
  EXPECT_EQ(dlg("chkAdd").Value(), vbUnchecked);
  EXPECT_EQ(dlg.SysopRowCount, 3);
  EXPECT_EQ(dlg("txtCall", 2).Text(), "BBB") << "shown in sorted order";
  // The tables the log-in reads follow the list entry for entry.
  EXPECT_EQ(s.SysopCall, (std::vector<std::string>{"", "AAA", "BBB", "CCC"}));
  // Slot 0 is the header in the list and a placeholder in the tables, so k starts at 1. Each item
  // must equal call, password and level joined by blanks, with the password in its stored form; a
  // table sorted differently from the list would pair a call with another call's password.
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(s.SysopList.items.at(k), s.SysopCall.at(k) + " " + s.SysopPassword.at(k) + " " + std::to_string(s.SysopLevel.at(k)));
}

TEST_F(PasswordsDialogTest, XThenSaveRemovesTheCallFromFileAndPasswordCheck) {
  GivenList({"AAA secret 1", "BBB other 0"});
  dlg.Show();
  dlg.UserClick("cmdDel", 1);
  EXPECT_EQ(dlg("txtCall", 1).Text(), "");
  EXPECT_TRUE(dlg("txtCall", 1).Visible) << "the row stays until the save";
  dlg.UserClick("cmdSysop", 0);
  // The X only empties the call; it is the save that drops the row. BBB then moves up from slot 2
  // to slot 1 in the tables.
  EXPECT_EQ(Calls(), std::vector<std::string>{"BBB"});
  EXPECT_EQ(s.SysopCall, (std::vector<std::string>{"", "BBB"}));
}

TEST_F(PasswordsDialogTest, WithNoRowsLeftTheListHoldsOnlyItsHeader) {
  GivenList({"AAA secret 1"});
  dlg.Show();
  dlg.UserClick("cmdDel", 1);
  dlg.UserClick("cmdSysop", 0);
  EXPECT_TRUE(FileEntries().empty());
  // The one item left is the header, which count leaves out. The three tables likewise keep just
  // their slot 0, so indexing from 1 still holds for an empty list.
  EXPECT_EQ(s.SysopList.items.size(), 1u);
  EXPECT_EQ(s.SysopList.count, 0);
  EXPECT_EQ(s.SysopCall.size(), 1u);
  EXPECT_EQ(s.SysopPassword.size(), 1u);
  EXPECT_EQ(s.SysopLevel.size(), 1u);
}

TEST_F(PasswordsDialogTest, ATwoLetterCallIsSavedButNotShownAgain) {
  dlg.Show();
  dlg.UserType("txtAddCall", -1, "AB");
  dlg.UserType("txtAddIpAdd", -1, "pw");
  dlg.UserClick("cmdSysop", 2);
  EXPECT_EQ(Calls(), std::vector<std::string>{"AB"});
  // Saving accepts two letters while showing a row takes three, so the entry is in the file
  // although the dialog has no row for it.
  EXPECT_EQ(dlg.SysopRowCount, 0);
}

TEST_F(PasswordsDialogTest, RowsWithoutPasswordOrWithAOneLetterCallAreDropped) {
  dlg.Show();
  dlg.UserType("txtAddCall", -1, "A");
  dlg.UserType("txtAddIpAdd", -1, "pw");
  dlg.UserClick("cmdSysop", 2);
  dlg.UserType("txtAddCall", -1, "K1ABC");
  // No password is typed for this second Add, so K1ABC is dropped only if the first Add emptied
  // the password box, even though its own row was rejected.
  dlg.UserClick("cmdSysop", 2);
  EXPECT_TRUE(FileEntries().empty());
}

TEST_F(PasswordsDialogTest, CallsAreTypedInCapitalsAndTrimmedWhenLeft) {
  GivenList({"AAA secret 1"});
  dlg.Show();
  dlg.UserEdit("txtCall", 1, "", 0);
  dlg.UserType("txtCall", 1, "k1abc/p");
  EXPECT_EQ(dlg("txtCall", 1).Text(), "K1ABC/P");
  // Capitals are made key by key, so text put in whole stays in lower case. Trimming happens when
  // the focus leaves the box, which the next line brings about.
  dlg.UserEdit("txtAddCall", -1, "  w1aw  ", 8);  // pasted: no keys pass
  dlg.UserFocus("txtAddIpAdd");
  EXPECT_EQ(dlg("txtAddCall").Text(), "w1aw");
  dlg.UserType("txtAddIpAdd", -1, "Pass Word");
  EXPECT_EQ(dlg("txtAddIpAdd").Text(), "PassWord") << "a password keeps its case and takes no blank";
}

TEST_F(PasswordsDialogTest, ExitKeepsTheListAndStoresOnlyTheGeometry) {
  GivenList({"AAA secret 1"});
  dlg.Show();
  dlg.UserType("txtCall", 1, "X");
  // The arguments are left, then top, the reverse of the order in the list file's header.
  dlg.UserMove(777, 888);
  dlg.UserClick("cmdSysop", 1);
  EXPECT_FALSE(dlg.Loaded());
  EXPECT_FALSE(dlg.SysopDialogLoaded);
  EXPECT_EQ(s.SysopList.items.at(1), "AAA secret 1");
  EXPECT_EQ(s.SysopTop, 888);
  EXPECT_EQ(s.SysopLeft, 777);
}

TEST_F(PasswordsDialogTest, ASkippedLineDoesNotShiftTheTablesTheLogInReads) {
  GivenList({"AAA secret 1", "BB short 1", "CCC other 0"});
  dlg.Show();
  EXPECT_EQ(dlg.SysopRowCount, 2);
  ASSERT_GE(s.SysopCall.size(), 4u);
  // CCC is the second row on screen but slot 3 in the tables, because BB keeps slot 2 without
  // being shown. Row numbers and table slots are therefore not interchangeable. Only the first
  // four slots are compared, so longer tables pass.
  EXPECT_EQ(std::vector<std::string>(s.SysopCall.begin(), s.SysopCall.begin() + 4),
            (std::vector<std::string>{"", "AAA", "BB", "CCC"}));
  EXPECT_EQ(s.SysopPassword.at(2), "short");
  EXPECT_EQ(s.SysopPassword.at(3), "other");
}

TEST_F(PasswordsDialogTest, RowsStand300ApartAndWrapIntoColumns5000Right) {
  std::vector<std::string> entries;
  for (char c = 'A'; c <= 'H'; ++c) entries.push_back(std::string(3, c) + " pw 0");
  GivenList(entries, 4500, 12000);  // "Calls" frame 3500 high: rows up to 1900 in column one
  dlg.Show();
  struct Place {
    int row, left, top;
  };
  // X button lefts; call box tops.
  const Place places[] = {{1, 100, 520}, {2, 100, 820}, {3, 100, 1120}, {4, 100, 1420},
                          {5, 5100, 520}, {6, 5100, 820}, {7, 5100, 1120}, {8, 5100, 1420}};
  for (const Place& p : places) {
    EXPECT_EQ(dlg("cmdDel", p.row).Left, p.left) << p.row;
    EXPECT_EQ(dlg("txtCall", p.row).Top, p.top) << p.row;
    EXPECT_EQ(dlg("cmdDel", p.row).Top, p.top + 40) << p.row;
  }
  // Each box starts where the one before it ends, plus a gap of 60: 100 + 375 + 60 = 535, then 535
  // + 1335 + 60 = 1930, then 1930 + 2175 + 60 = 4165 for the Sysop heading, with the tick 155
  // further in at 4320.
  EXPECT_EQ(dlg("txtCall", 1).Left, 100 + 375 + 60);
  EXPECT_EQ(dlg("txtPassword", 1).Left, 535 + 1335 + 60);
  EXPECT_EQ(dlg("chkActive", 1).Left, 1930 + 2175 + 60 + 155);
  EXPECT_EQ(dlg("lblSysop", 3).Left, dlg("chkActive", 1).Left - 155);
  EXPECT_EQ(dlg("txtAddCall").Left, dlg("txtCall", 0).Left - 150);
  EXPECT_EQ(dlg("fraDisplay").Height, 3500);
  EXPECT_EQ(dlg("fraUpdate").Top, 1900);
  EXPECT_TRUE(dlg("fraDisplay").Visible);
}

// At the window's first size every column of a row, its heading and the Add row stand
// inside their frames; a wider window gives the password boxes their designed width again.
TEST_F(PasswordsDialogTest, AtItsFirstSizeTheSysopTickIsInsideTheWindow) {
  // At full password width the tick would start at 4320, beyond the frame's 3800, so at this
  // window width the password boxes have to be narrower than 2175.
  GivenList({"AAA secret 1"}, 6000, 4300);
  dlg.Show();
  const auto right = [&](const char* name, int index = -1) { return dlg(name, index).Left + dlg(name, index).Width; };
  const int frame = dlg("fraDisplay").Width;
  ASSERT_EQ(frame, 3800);
  for (const auto& [name, index] : std::vector<std::pair<const char*, int>>{
           {"chkActive", 1}, {"txtPassword", 1}, {"lblSysop", 3}, {"fraUpdate", -1}}) {
    EXPECT_LE(right(name, index), frame) << name;
  }
  EXPECT_EQ(dlg("lblSysop", 3).Left, dlg("chkActive", 1).Left - 155);
  // The same chain as at full width, but taken from the password box's actual width, so the tick
  // must follow the box when it shrinks.
  EXPECT_EQ(dlg("chkActive", 1).Left, dlg("txtPassword", 1).Left + dlg("txtPassword", 1).Width + 60 + 155);
  const int add = dlg("fraUpdate").Width;
  for (const auto& [name, index] : std::vector<std::pair<const char*, int>>{
           {"chkAdd", -1}, {"txtAddIpAdd", -1}, {"cmdSysop", 1}, {"cmdSysop", 0}, {"cmdSysop", 2}}) {
    EXPECT_LE(right(name, index), add) << name << index;
  }
  dlg.Move(dlg.Left, dlg.Top, 9000, dlg.Height);
  EXPECT_EQ(dlg("txtPassword", 1).Width, 2175);
  EXPECT_EQ(dlg("chkActive", 1).Left, 1930 + 2175 + 60 + 155);
}

TEST_F(PasswordsDialogTest, WithoutRowsTheHeadingsAndAddRowStandWhereTheLayoutPutsThem) {
  dlg.Show();
  std::vector<int> empty;
  // Both vectors are filled in the same order, since they are compared element by element at the
  // end.
  for (const char* name : {"txtAddCall", "txtAddIpAdd", "chkAdd"}) empty.push_back(dlg(name).Left);
  for (int i : {0, 1, 3}) empty.push_back(dlg("lblSysop", i).Left);
  dlg.Unload();
  GivenList({"AAA secret 1"}, 6000, 4300);  // the width the dialog had without a list
  dlg.Show();
  std::vector<int> laidOut;
  for (const char* name : {"txtAddCall", "txtAddIpAdd", "chkAdd"}) laidOut.push_back(dlg(name).Left);
  for (int i : {0, 1, 3}) laidOut.push_back(dlg("lblSysop", i).Left);
  EXPECT_EQ(empty, laidOut);
}

// The Add row's call, password and tick are labelled over them, as the list's columns are,
// at the window's first size and wider, with rows and without: each heading stands over its
// box, and headings, boxes and buttons stand inside the frame, one above the next.
TEST_F(PasswordsDialogTest, TheAddRowsBoxesHaveHeadingsOverThem) {
  const struct {
    std::vector<std::string> list;
    int width;
  } cases[] = {{{}, 4300}, {{"AAA secret 1"}, 4300}, {{"AAA secret 1"}, 9000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.list.size()) + " rows, width " + std::to_string(c.width));
    GivenList(c.list, 6000, c.width);
    dlg.Show();
    const Control& frame = dlg("fraUpdate");
    const struct {
      int heading;
      const char* caption;
      const char* box;
      int left;  // of the heading, from its box's
    } columns[] = {{0, "Call", "txtAddCall", 0}, {1, "Password", "txtAddIpAdd", 0}, {2, "Sysop", "chkAdd", -155}};
    for (const auto& column : columns) {
      SCOPED_TRACE(column.caption);
      // Looked up with Find, which gives null for a missing control, so the assertion below can
      // stop the test before the pointer is used.
      const Control* heading = dlg.Find("lblAdd", column.heading);
      ASSERT_NE(heading, nullptr);
      const Control& box = dlg(column.box);
      EXPECT_EQ(heading->Caption, column.caption);
      EXPECT_EQ(heading->Container, "fraUpdate");
      EXPECT_TRUE(heading->Visible);
      EXPECT_EQ(heading->Left, box.Left + column.left);
      EXPECT_LE(heading->Top + heading->Height, box.Top);
      EXPECT_GE(heading->Top, 200) << "below the frame's caption";
      EXPECT_LE(heading->Left + heading->Width, frame.Width);
      EXPECT_LE(box.Top + box.Height, dlg("cmdSysop", 2).Top);
    }
    // Closes the vertical chain: heading above box, box above button, button within the frame.
    EXPECT_LE(dlg("cmdSysop", 2).Top + dlg("cmdSysop", 2).Height, frame.Height);
    dlg.Unload();
  }
}

TEST_F(PasswordsDialogTest, TheMenuOpensItOnlyOnceStartUpHasFinished) {
  // Set explicitly both ways, so the test does not depend on the node's initial state. The other
  // tests call Show directly and do not pass through this check.
  t.node.app.StartingUp = true;
  t.node.ui.Sysop_Click();
  EXPECT_FALSE(dlg.Visible());
  t.node.app.StartingUp = false;
  t.node.ui.Sysop_Click();
  EXPECT_TRUE(dlg.Visible());
}

}  // namespace
}  // namespace qz::ui

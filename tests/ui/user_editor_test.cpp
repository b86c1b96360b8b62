// The sysop's user editor driven through its model: loading a user onto the console
// stream, the previews, what "Tell Cluster" runs, the field checks and the sysop entry.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/sysop_password.h"
#include "support/test_node.h"

namespace qz::ui {
namespace {

namespace fs = std::filesystem;

// Holds a node with its editor already shown, plus the list of lines the editor asks to run.
// Stream 0 of the node is the console stream into which the editor loads a user.
struct UserEditorTest : ::testing::Test {
  test::TestNode t;
  UserEditor& ed = t.node.ui.frmUserSettings;
  std::vector<std::string> sent;

  UserEditorTest() {
    // The stream table and the call labels need their entries before the editor is shown, as the
    // tests go on to load users into stream 0. The labels are only ever enlarged, never cut.
    t.node.link.StreamTable.resize(8);
    if (t.node.ui.lblcalls.size() < 8) t.node.ui.lblcalls.resize(8);
    // Records each request in the order it is made, so tests can compare whole command sequences.
    ed.OnRequest = [this](std::string_view line) { sent.emplace_back(line); };
    ed.Show();
  }

  fs::path UserFile(std::string_view base) const { return t.node.home / "data/user" / (std::string(base) + ".dat"); }
  // Creates the folder when needed and replaces the whole file, so a second Put for the same call
  // leaves nothing of the first.
  void Put(std::string_view base, std::string_view text) {
    fs::create_directories(UserFile(base).parent_path());
    std::ofstream(UserFile(base), std::ios::binary) << text;
  }
  // A file that does not exist reads as an empty string.
  std::string Read(std::string_view base) const {
    std::ifstream in(UserFile(base), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The sysop types a call into the settings panel's Call box and presses Enter.
  void Load(std::string_view call, int box = 2) {
    // The box is emptied first because typing adds to what is there. The list is cleared last, so
    // the requests made by the load itself do not count in the test that follows.
    ed("txtClone", box).SetText("");
    ed.UserType("txtClone", box, call);
    ed.UserKeyPress("txtClone", box, vbKeyReturn);
    sent.clear();
  }
  int Ticked(int box) { return ed("chkSettings", box).Value(); }
  std::vector<std::string> Location() {
    std::vector<std::string> out;
    for (int i = 0; i < 6; ++i) out.push_back(ed("txtLatLong", i).Text());
    return out;
  }
  // Keeps only the commands that change something, in order, so requests that merely show data do
  // not disturb the comparison.
  std::vector<std::string> SetCommands() const {
    std::vector<std::string> out;
    for (const std::string& s : sent)
      if (s.rfind("SET/", 0) == 0) out.push_back(s);
    return out;
  }
};

TEST_F(UserEditorTest, LoadingAStoredUserFillsEveryPanel) {
  // State or Country and CQ zone both set: the first of the order wins.
  const unsigned flags = 0x1000 | 0x200 | 0x2 | 0x8 | 0x100 | 0x800 | 0x10000;
  // The stored user is one SETTINGS line, one WIDTH line and five PC41 records, whose number after
  // the call picks the field: 1 name, 2 town, 3 location, 4 home node and 5 locator.
  Put("K1ABC", "SETTINGS^0^" + std::to_string(flags) + "\r\nWIDTH^0^100\r\nPC41^K1ABC^1^Joe\r\n" +
                   "PC41^K1ABC^2^Boston\r\nPC41^K1ABC^3^42 21 N 71 4 W\r\nPC41^K1ABC^4^QZ1AA\r\n" +
                   "PC41^K1ABC^5^FN42\r\n");
  std::string loadedFor;
  ed.OnUserLoaded = [&](const std::string& call, bool) { loadedFor = call; };
  Load("k1abc");
  EXPECT_TRUE(t.node.users.UserEditorLoaded);
  EXPECT_EQ(loadedFor, "K1ABC");
  EXPECT_EQ(ed("txtClone", 2).Text(), "K1ABC");
  EXPECT_EQ(ed("txtClone", 1).Text(), "K1ABC");
  EXPECT_EQ(ed("txtWidth").Text(), "100");
  EXPECT_EQ(ed("txtName").Text(), "Joe");
  EXPECT_EQ(ed("txtQTH").Text(), "Boston");
  EXPECT_EQ(ed("txtHome").Text(), "QZ1AA");
  EXPECT_EQ(ed("txtMyQRA").Text(), "FN42");
  EXPECT_EQ(Location(), (std::vector<std::string>{"42", "21", "N", "71", "4", "W"}));
  // Both 0x1000 and 0x200 are stored, but just one add-on option can be chosen. 0x1000 comes first
  // in the order, so option 1 wins and 0x200 is removed from the console stream below.
  EXPECT_EQ(ed("optSettings", 1).Value(), 1);
  EXPECT_EQ(ed.SpotAddOnKeyword, "DXSQTH");
  // DX Spots, BoB, Ann, WWV, WCY, Wx, Talk, Logins, Beep, 2 Digit Resolution
  const std::vector<int> expected{1, 0, 1, 0, 0, 0, 0, 1, 1, 1};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Ticked(i), expected[static_cast<std::size_t>(i)]) << i;
  const link::Stream& console = t.node.link.StreamTable[0];
  EXPECT_EQ(console.Callsign, "K1ABC");
  EXPECT_EQ(console.UserFlags & 0x200, 0u) << "the chosen option leaves one add-on bit";
  EXPECT_EQ(ed("txtPassword").Text(), "");
  EXPECT_EQ(ed("txtPassword").PasswordChar, "*");
}

TEST_F(UserEditorTest, AddOnOptionsInLoadOrder) {
  struct Case {
    unsigned bits;
    int option;
    const char* keyword;
  };
  // Where two bits are set, the row shows which one wins: 0x2000 and 0x400 both come before
  // 0x4000. No bit at all picks option 0. The same call is loaded each time, so a choice left from
  // the previous row would show up as a failure.
  for (const Case& c : {Case{0, 0, "NODXSQTH"}, Case{0x2000 | 0x4000, 2, "DXGRID"}, Case{0x400 | 0x4000, 4, "DXITU"},
                        Case{0x4000, 5, "USSTATE"}, Case{0x200, 3, "DXCQ"}}) {
    Put("W1XYZ", "SETTINGS^0^" + std::to_string(c.bits | 2) + "\r\n");
    Load("W1XYZ");
    EXPECT_EQ(ed("optSettings", c.option).Value(), 1) << c.keyword;
    EXPECT_EQ(ed.SpotAddOnKeyword, c.keyword);
  }
}

TEST_F(UserEditorTest, ALocationOfOtherThanSixFieldsLeavesTheBoxesEmpty) {
  Put("K1ABC", "PC41^K1ABC^3^42 21 N 71 4 W\r\n");
  Load("K1ABC");
  // The boxes must hold something first; otherwise finding them empty below would not show that
  // the load cleared them.
  ASSERT_EQ(Location()[0], "42");
  // One row has five fields and one has seven. Neither is filled in partly: all six boxes end up
  // empty.
  for (const char* stored : {"42 21 N 71 4", "42 21 N 71 4 W X"}) {
    Put("K1ABC", std::string("PC41^K1ABC^3^") + stored + "\r\n");
    Load("K1ABC");
    EXPECT_EQ(Location(), std::vector<std::string>(6)) << stored;
  }
}

TEST_F(UserEditorTest, ANewUserTellsTheSettingsShown) {
  // There is no file for this call, so the editor shows its defaults, such as width 75.
  Load("N0CALL");
  EXPECT_EQ(ed("txtName").Text(), "Unknown Name");
  EXPECT_EQ(ed("txtWidth").Text(), "75");
  ed.UserClick("cmdTell", 2);
  // Panel 2 sends each setting it shows, changed or not, in this fixed order: add-on, resolution,
  // width, beep, then the spot and message switches.
  EXPECT_EQ(sent, (std::vector<std::string>{"SET/NODXSQTH", "SET/RES 1", "SET/WIDTH 75", "SET/NOBEEP", "SET/DX",
                                            "SET/BOB", "SET/WWV", "SET/ANN", "SET/WX", "SET/TALK", "SET/NOLOGIN",
                                            "SET/WCY"}));
}

TEST_F(UserEditorTest, PreviewsChangeOnlyTheConsoleStream) {
  Load("N0CALL");
  link::Stream& console = t.node.link.StreamTable[0];
  // The preview holds the width between 45 and 130: 20 becomes 45, 200 becomes 130, and 80 passes
  // unchanged.
  for (const auto& [typed, width] : std::vector<std::pair<std::string, int>>{{"20", 45}, {"200", 130}, {"80", 80}}) {
    ed("txtWidth").SetText(typed);
    EXPECT_EQ(console.Width, width) << typed;
  }
  ed("txtWidth").SetText("200");
  // Two options are clicked in turn and the last one counts, so the add-on sent below is that of
  // option 0.
  ed.UserClick("optSettings", 2);
  ed.UserClick("optSettings", 0);
  // Box 9 sets bit 0x800 on the console stream at once, and the same tick later becomes "SET/RES
  // 2".
  ed.UserClick("chkSettings", 9);
  EXPECT_NE(console.UserFlags & 0x800, 0u);
  sent.clear();
  ed.UserClick("cmdTell", 2);
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(sent[0], "SET/NODXSQTH");
  EXPECT_EQ(sent[1], "SET/RES 2");
  // The limit of 130 applies to the preview only; the command carries the 200 from the box.
  EXPECT_EQ(sent[2], "SET/WIDTH 200") << "the text as typed";
}

TEST_F(UserEditorTest, TellClusterStoresTheWidthInTheUsersFile) {
  Put("K1ABC", "SETTINGS^0^254\r\nWIDTH^0^75\r\n");
  Load("K1ABC");
  ed("txtWidth").SetText("100");
  ed.UserClick("cmdTell", 2);
  // The file still held 75 after the load, so finding 100 shows that the command was carried out
  // and stored, not just sent.
  EXPECT_NE(Read("K1ABC").find("WIDTH^0^100"), std::string::npos) << Read("K1ABC");
}

TEST_F(UserEditorTest, UserInformationSendsOnlyChangedFields) {
  Put("K1ABC", "PC41^K1ABC^1^Joe\r\nPC41^K1ABC^2^Boston\r\nPC41^K1ABC^5^FN42\r\n");
  Load("K1ABC");
  ed("txtName").SetText("Joseph");
  ed("txtHome").SetText("QZ1AA");
  ed.UserClick("cmdTell", 3);
  // Name differs from the stored "Joe" and home was not stored at all, so both are sent. Town and
  // locator match the file and are left out.
  EXPECT_EQ(SetCommands(), (std::vector<std::string>{"SET/NAME Joseph", "SET/HOME QZ1AA"}));
  EXPECT_EQ(ed("txtName").Text(), "Joseph") << "reloaded from the stored result";
}

TEST_F(UserEditorTest, UserInformationSendsTheLocationJoined) {
  Load("K1ABC");
  const std::vector<std::string> boxes{"42", "21", "N", "71", "4", "W"};
  for (int i = 0; i < 6; ++i) ed("txtLatLong", i).SetText(boxes[static_cast<std::size_t>(i)]);
  ed.UserClick("cmdTell", 3);
  // The six boxes are joined by single blanks in index order into one command, the same form in
  // which a location is stored.
  EXPECT_EQ(SetCommands(), (std::vector<std::string>{"SET/LOC 42 21 N 71 4 W"}));
}

TEST_F(UserEditorTest, AnotherCallInTheInformationPanelIsLoadedNotTold) {
  Load("K1ABC");
  ed("txtName").SetText("Changed");
  // The call in panel 3 no longer matches the loaded user. Telling now would write one user's
  // fields to another, so the button loads W1XYZ instead and the changed name is not sent.
  ed("txtClone", 1).SetText("W1XYZ");
  ed.UserClick("cmdTell", 3);
  EXPECT_TRUE(SetCommands().empty());
  EXPECT_EQ(t.node.link.StreamTable[0].Callsign, "W1XYZ");
  EXPECT_EQ(ed("txtClone", 2).Text(), "W1XYZ");
}

TEST_F(UserEditorTest, FieldChecks) {
  struct Case {
    const char* box;
    int index;
    const char* typed;
    const char* left;
  };
  // Numbers are held in range: degrees of latitude up to 89, of longitude up to 179, minutes up to
  // 59, and negatives become 0. A wrong hemisphere letter falls back to N or W. A locator is
  // turned into capitals, and one that is malformed or too short is emptied.
  for (const Case& c : {Case{"txtLatLong", 0, "95", "89"}, Case{"txtLatLong", 0, "89", "89"},
                        Case{"txtLatLong", 1, "75", "59"}, Case{"txtLatLong", 4, "60", "59"},
                        Case{"txtLatLong", 3, "180", "179"}, Case{"txtLatLong", 1, "-5", "0"},
                        Case{"txtLatLong", 3, "-120", "0"}, Case{"txtLatLong", 2, "X", "N"},
                        Case{"txtLatLong", 2, "S", "S"}, Case{"txtLatLong", 5, "N", "W"},
                        Case{"txtLatLong", 5, "E", "E"}, Case{"txtMyQRA", -1, "ZZ99", ""},
                        Case{"txtMyQRA", -1, "fn42ab", "FN42AB"}, Case{"txtMyQRA", -1, "FN", ""}}) {
    SCOPED_TRACE(std::string(c.box) + " " + c.typed);
    Control& box = ed(c.box, c.index);
    box.SetText("");
    ed.UserType(c.box, c.index, c.typed);
    // The checks on the final text run when the focus leaves the box, so this has to come before
    // the comparison.
    ed.UserFocus("txtName");  // leaving the box
    EXPECT_EQ(box.Text(), c.left);
  }
}

TEST_F(UserEditorTest, SysopEntryNeverShowsOrKeepsAPasswordInClear) {
  app::Settings& s = t.node.settings;
  // Not listed, no password: no entry.
  Load("K1ABC");
  ed("chkSysop").SetValue(vbChecked);
  ed.UserClick("cmdTell", 3);
  // SysopCall has one element while the list is empty: slot 0 is not an entry, and real entries
  // start at index 1.
  EXPECT_EQ(s.SysopList.count, 0);
  EXPECT_EQ(s.SysopCall.size(), 1u);

  // A typed password makes an entry with its hash.
  ed("chkSysop").SetValue(vbChecked);
  ed("txtPassword").SetText("secret");
  ed.UserClick("cmdTell", 3);
  // Both sizes are asserted before index 1 is read. The count covers entries only, so it is one
  // less than the size of the call list.
  ASSERT_EQ(s.SysopList.count, 1);
  ASSERT_EQ(s.SysopCall.size(), 2u);
  EXPECT_EQ(s.SysopCall[1], "K1ABC");
  EXPECT_EQ(s.SysopLevel[1], 1);
  EXPECT_TRUE(app::IsSysopPasswordHash(s.SysopPassword[1]));
  EXPECT_TRUE(app::VerifySysopPassword(s.SysopPassword[1], "secret"));
  // The text line of the entry is checked too, since it holds the password field alongside the
  // call.
  EXPECT_EQ(s.SysopList.items[1].find("secret"), std::string::npos);
  EXPECT_EQ(ed("txtPassword").Text(), "") << "the reload never shows the stored password";
  EXPECT_EQ(ed("chkSysop").Value(), vbChecked);

  // Listed: an empty box keeps the stored hash; the Sysop box sets the flag.
  const std::string hash = s.SysopPassword[1];
  // The password box is empty after the reload, which means "no change": the hash stays as it is
  // while the level goes from 1 to 0.
  ed("chkSysop").SetValue(vbUnchecked);
  ed.UserClick("cmdTell", 3);
  EXPECT_EQ(s.SysopPassword[1], hash);
  EXPECT_EQ(s.SysopLevel[1], 0);
  // An entry's line is the call, the hash and the level, separated by blanks, and it has to agree
  // with the separate lists.
  EXPECT_EQ(s.SysopList.items[1], "K1ABC " + hash + " 0");
  ed("txtPassword").SetText("other");
  ed.UserClick("cmdTell", 3);
  EXPECT_TRUE(app::VerifySysopPassword(s.SysopPassword[1], "other"));
  // A new password replaces the hash in the existing entry; a second entry for the same call would
  // raise the count to 2.
  EXPECT_EQ(s.SysopList.count, 1);
}

TEST_F(UserEditorTest, EachLoadButtonLoadsTheCallOfItsPanel) {
  struct Case {
    int button;
    int box;  // txtClone of the button's panel
  };
  for (const Case c : {Case{1, 1}, Case{2, 2}, Case{3, 2}}) {
    const std::string what = "cmdClone(" + std::to_string(c.button) + ")";
    // The other panel's box gets a different call, so reading the wrong box would load W1XYZ and
    // fail. Button 3 takes its call from box 2, as button 2 does. After the load both boxes agree.
    ed("txtClone", 1).SetText(c.box == 1 ? "K1ABC" : "W1XYZ");
    ed("txtClone", 2).SetText(c.box == 2 ? "K1ABC" : "W1XYZ");
    ed.UserClick("cmdClone", c.button);
    EXPECT_EQ(t.node.link.StreamTable[0].Callsign, "K1ABC") << what;
    EXPECT_EQ(ed("txtClone", 1).Text(), "K1ABC") << what;
    EXPECT_EQ(ed("txtClone", 2).Text(), "K1ABC") << what;
  }
}

TEST_F(UserEditorTest, AnEmptyCallLoadsNothing) {
  Load("K1ABC");
  ed("txtName").SetText("left over");
  ed("txtClone", 2).SetText("");
  // Enter is pressed directly instead of through Load, which would clear the request list and hide
  // anything sent for an empty call.
  ed.UserKeyPress("txtClone", 2, vbKeyReturn);
  EXPECT_EQ(ed("txtName").Text(), "");
  EXPECT_EQ(ed("txtClone", 1).Text(), "");
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(t.node.link.StreamTable[0].Callsign, "");
}

TEST_F(UserEditorTest, TheTabLoadsOnceThenRefreshes) {
  // The fixture has already shown the editor, so it is hidden and marked as not loaded to bring
  // back the state before the tab is first opened.
  ed.Hide();
  t.node.users.UserEditorLoaded = false;
  ed("txtClone", 2).SetText("K1ABC");
  t.node.ui.TabPagesShown(3, 0);
  EXPECT_TRUE(ed.Visible());
  EXPECT_EQ(t.node.link.StreamTable[0].Callsign, "K1ABC");
  t.node.ui.TabPagesShown(0, 0);
  EXPECT_FALSE(ed.Visible());
  sent.clear();
  t.node.ui.TabPagesShown(3, 0);
  // The second opening keeps the loaded user and asks only for these three lists; the first one
  // loaded the user from the Call box.
  EXPECT_EQ(sent, (std::vector<std::string>{"SH/MYFDX/10", "SH/MYANN/10", "SH/WWV/4"}));
}

TEST_F(UserEditorTest, TellClusterWithoutAUserSendsNothing) {
  ed.Hide();
  t.node.users.UserEditorLoaded = false;
  t.node.ui.TabPagesShown(3, 0);  // an empty Call box: nobody is loaded
  sent.clear();
  for (int panel : {2, 3}) {
    ed.UserClick("cmdTell", panel);
    EXPECT_TRUE(sent.empty()) << panel;
    // Each panel explains the refusal in a label instead of failing silently.
    EXPECT_FALSE(ed("lblRefused").Caption.empty()) << panel;
  }
  // With an empty call the path would end in a bare ".dat", a file that belongs to nobody.
  EXPECT_FALSE(fs::exists(UserFile(""))) << "no settings file without a call";
  Load("K1ABC");
  EXPECT_TRUE(ed("lblRefused").Caption.empty()) << "a load takes the notice away";
  ed.UserClick("cmdTell", 2);
  EXPECT_FALSE(sent.empty());
}

// The pages through the main window's own tab strips, as the sysop opens them.
TEST_F(UserEditorTest, TheUserSettingsTabOpensTheEditorWhichLoadsTheFilterEditor) {
  t.node.app.StartingUp = false;
  MainForm& main = t.node.ui.frmCluster;
  main.Show();
  ed.Hide();
  t.node.users.UserEditorLoaded = false;
  Put("K1ABC", "FILTER^0^4^6^0^1^0^JA,K,0,0\r\n");
  ed("txtClone", 2).SetText("K1ABC");
  // Selects the page on the tab strip itself, so the strip's own handling is tested too, not just
  // TabPagesShown.
  main.UserSelect("SSTab1", -1, 3);
  EXPECT_TRUE(ed.Visible());
  EXPECT_EQ(t.node.link.StreamTable[0].Callsign, "K1ABC");
  // The filter editor of the same page now edits that user.
  FilterEditor& filters = t.node.ui.FilterEdit;
  // Loading a user into this editor also hands that user to the filter editor, with no separate
  // load there.
  EXPECT_TRUE(filters.HasUser());
  filters.SelectCountryKind(3);  // DX Country: the stored filter is on 20 m
  EXPECT_TRUE(filters.CountryDefined[6]);
  // The window sits below the tab strips, so the tabs stay in reach.
  const Control& strip = main("SSTab1");
  // The editor starts lower than the top of the strip, and its right edge stays within the main
  // window.
  EXPECT_GT(ed.Top, main.Top + strip.Top);
  EXPECT_LE(ed.Left + ed.Width, main.Left + main.Width);
  main.UserSelect("SSTab1", -1, 0);
  EXPECT_FALSE(ed.Visible());
}

}  // namespace
}  // namespace qz::ui

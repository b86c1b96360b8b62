// The list editor driven through its model: the menu items and what each opens, Add with its
// sorting and repeats, Delete, Save with the reload and the list file, Exit without Save, the
// window's geometry and the row layout on virtual time.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_node.h"
#include "ui/list_editor.h"

namespace qz::ui {
namespace {

using std::chrono::milliseconds;

struct ListEditorTest : ::testing::Test {
  test::TestNode t;
  app::Settings& s = t.node.settings;
  MainWindow& ui = t.node.ui;
  ListEditor& e = ui.frmAnnNok;

  ListEditorTest() {
    std::filesystem::create_directories(t.home.path() / "data" / "cfg");  // as the start-up makes it
    ui.frmCluster.Show();
  }

  static void Fill(app::StringList& list, const std::vector<std::string>& items) {
    list.Clear();
    for (const std::string& item : items) list.Append(item);
  }
  static std::vector<std::string> Entries(const app::StringList& list) {
    return {list.Entries().begin(), list.Entries().end()};
  }
  void OpenSpotters(const std::vector<std::string>& items) {
    Fill(s.SpotterNok, items);
    ui.frmCluster.UserClick("BadSpotters");
    ASSERT_TRUE(e.Visible());
  }
  void Add(std::string_view text) {
    e("txtCall").SetText(text);
    e.UserClick("cmdLockOuts", 0);
  }
  // The captions of rows 1 to the last row made.
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    for (int i = 1; i <= e.RowCount; ++i) out.push_back(e("lblItem", i).Caption);
    return out;
  }
  // The items of a list file.
  std::vector<std::string> FileItems(std::string_view name) const {
    std::ifstream in(t.home.path() / "data" / "cfg" / (std::string(name) + ".cfg"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const std::string items = "[Items]\r\n";
    const std::size_t at = all.find(items);
    if (at == std::string::npos) return {"no [Items] in: " + all};
    std::vector<std::string> out;
    std::istringstream lines(all.substr(at + items.size()));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) out.push_back(line);
    }
    return out;
  }
};

TEST_F(ListEditorTest, EachMenuItemOpensItsList) {
  s.HelpSiteUrl = "https://help.example/";
  struct Case {
    const char* item;
    const char* title;
    const char* help;  // empty: the Help button is hidden
    const char* display;
    const char* update;
  };
  const Case cases[] = {
      {"BadDx", "Bad DX", "https://help.example/dxnok.htm", "Callsigns", "Add Call"},
      {"BadAnnouncers", "Bad Announcers", "https://help.example/annnok.htm", "Callsigns", "Add Call"},
      {"BadNode", "Bad Nodes", "", "Callsigns", "Add Call"},
      {"BadSpotters", "Bad Spotters", "https://help.example/dxnok.htm", "Callsigns", " Add Call - No SSID"},
      {"LocalBadIpNr", "Local Bad Ip", "https://help.example/lockout.htm", "Bad IP", "Add IP"},
      {"LockOuts", "Lockout List", "https://help.example/lockout.htm", "Callsigns", "Add Call"},
      {"BullAdd", "Forwarded Bulletins", "https://help.example/bulladdress.htm", "Addresses",
       "Add Bulletin Address"},
      {"Badskimmers", "Bad Skimmers", "https://help.example/dxnok.htm", "Callsigns", "Add Call"},
      {"BadSkimmerDx", "Bad Skimmer DX", "https://help.example/dxnok.htm", "Callsigns", "Add Call"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    ui.frmCluster.UserClick(c.item);
    ASSERT_TRUE(e.Visible());
    EXPECT_EQ(e.Caption, c.title);
    EXPECT_EQ(e.Request.HelpPage, c.help);
    EXPECT_EQ(e("cmdLockOuts", 3).Visible, *c.help != '\0');
    EXPECT_EQ(e("fraDisplay").Caption, c.display);
    EXPECT_EQ(e("fraUpdate").Caption, c.update);
  }
  EXPECT_EQ(e("txtCall").Width, 1935);
  ui.frmCluster.UserClick("LocalBadIpNr");
  EXPECT_EQ(e("txtCall").Width, 1900);
  EXPECT_EQ(e("lblItem", 0).Width, 1900);

  // The skimmer nodes whose unique spots are kept: no menu item shows, but the editor knows it.
  EXPECT_FALSE(ui.frmCluster("SkimmerDoNotVerify").Visible);
  EXPECT_FALSE(ui.frmCluster("SkimmerDoNotVerify").Enabled);
  Fill(s.SkimmerDoNotVerify, {"SK1MMR"});
  e.OpenList("Do Not Drop Unique Spots from these Skimmer Nodes");
  EXPECT_EQ(e.Kind, 0);
  EXPECT_EQ(e("lblItem", 1).Caption, "SK1MMR");
  // Its captions after a Save are those of its load, whichever list was open before.
  e.UserClick("cmdLockOuts", 1);
  EXPECT_EQ(e("fraDisplay").Caption, "Callsigns");
  EXPECT_EQ(e("fraUpdate").Caption, "Add Call");
  EXPECT_EQ(Entries(s.SkimmerDoNotVerify), (std::vector<std::string>{"SK1MMR"}));
}

TEST_F(ListEditorTest, TheBulletinAddressesStartWithAll) {
  ui.frmCluster.UserClick("BullAdd");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"ALL"}));
}

TEST_F(ListEditorTest, AddSortsDropsRepeatsAndTheHashEnding) {
  OpenSpotters({"K2BBB", "K4DDD"});
  e.UserType("txtCall", -1, "k1aaa");
  EXPECT_EQ(e("txtCall").Text(), "K1AAA");
  e.UserClick("cmdLockOuts", 0);
  EXPECT_EQ(e("txtCall").Text(), "");
  Add("K3CCC-#");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"K1AAA", "K2BBB", "K3CCC", "K4DDD"}));
  EXPECT_EQ(e.WorkingList, (std::vector<std::string>{"", "K1AAA", "K2BBB", "K3CCC", "K4DDD"}));
  // An item already there leaves the list as it was; the row made for it stays empty.
  Add("K2BBB");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"K1AAA", "K2BBB", "K3CCC", "K4DDD", ""}));
  EXPECT_EQ(e.WorkingList.size(), 5u);
  Add("");  // an empty box adds nothing
  EXPECT_EQ(e.RowCount, 5);
  // Nothing reaches the list before Save.
  EXPECT_EQ(Entries(s.SpotterNok), (std::vector<std::string>{"K2BBB", "K4DDD"}));
}

// The list is kept without SSIDs: the row shows what the file will hold.
TEST_F(ListEditorTest, ACallAddedToANoSsidListIsShownWithoutItsSsid) {
  OpenSpotters({"K2BBB"});
  Add("N0BAD-5");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"K2BBB", "N0BAD"}));
  e.UserClick("cmdLockOuts", 1);
  EXPECT_EQ(FileItems("SpotterNok"), (std::vector<std::string>{"K2BBB", "N0BAD"}));
}

TEST_F(ListEditorTest, DeleteThenSaveReloadsTheListAndRewritesItsFile) {
  OpenSpotters({"K2BBB", "K4DDD", "K5EEE"});
  Add("K1AAA");
  e.UserClick("cmdDel", 2);  // K2BBB after the sort
  EXPECT_EQ(e("lblItem", 2).Caption, "");
  EXPECT_EQ(Entries(s.SpotterNok), (std::vector<std::string>{"K2BBB", "K4DDD", "K5EEE"}));
  e.UserClick("cmdLockOuts", 1);
  EXPECT_EQ(Entries(s.SpotterNok), (std::vector<std::string>{"K1AAA", "K4DDD", "K5EEE"}));
  EXPECT_EQ(s.SpotterNok.items[0], "");
  EXPECT_EQ(FileItems("SpotterNok"), (std::vector<std::string>{"K1AAA", "K4DDD", "K5EEE"}));
  // The window stands open again on the saved list.
  ASSERT_TRUE(e.Visible());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"K1AAA", "K4DDD", "K5EEE"}));
  EXPECT_EQ(e("fraUpdate").Caption, " Add Call - No SSID");

  // Every row deleted: the list is left with no items.
  for (int i = 1; i <= 3; ++i) e.UserClick("cmdDel", i);
  e.UserClick("cmdLockOuts", 1);
  EXPECT_EQ(s.SpotterNok.count, 0);
  EXPECT_EQ(s.SpotterNok.items, (std::vector<std::string>{""}));
  EXPECT_EQ(FileItems("SpotterNok"), std::vector<std::string>{});
}

TEST_F(ListEditorTest, ExitWithoutSaveKeepsTheOldListAndStillSaves) {
  OpenSpotters({"K2BBB"});
  Add("K1AAA");
  e.UserClick("cmdDel", 2);
  e.UserClick("cmdLockOuts", 2);
  EXPECT_FALSE(e.Loaded());
  EXPECT_EQ(Entries(s.SpotterNok), (std::vector<std::string>{"K2BBB"}));
  EXPECT_EQ(FileItems("SpotterNok"), (std::vector<std::string>{"K2BBB"}));

  // Opening another list with unsaved adds loses them the same way.
  ui.frmCluster.UserClick("BadSpotters");
  Add("K1AAA");
  ui.frmCluster.UserClick("BadDx");
  EXPECT_EQ(e.Caption, "Bad DX");
  EXPECT_EQ(Entries(s.SpotterNok), (std::vector<std::string>{"K2BBB"}));
}

TEST_F(ListEditorTest, ChangesMadeByCommandWhileOpenStay) {
  OpenSpotters({"K2BBB", "K4DDD"});
  // The sysop's commands change the list behind the window.
  Fill(s.SpotterNok, {"K4DDD", "W9ZZZ"});
  e.UserClose();
  EXPECT_EQ(Entries(s.SpotterNok), (std::vector<std::string>{"K4DDD", "W9ZZZ"}));

  OpenSpotters({"K2BBB", "K4DDD"});
  Add("K1AAA");
  Fill(s.SpotterNok, {"K4DDD", "W9ZZZ"});
  e.UserClick("cmdLockOuts", 1);
  EXPECT_EQ(Entries(s.SpotterNok), (std::vector<std::string>{"K1AAA", "K4DDD", "W9ZZZ"}));
}

TEST_F(ListEditorTest, HashEndingsAreShownAndSavedWithout) {
  OpenSpotters({"K1AAA-#-#", "K2BBB"});
  EXPECT_EQ(e("lblItem", 1).Caption, "K1AAA");
  EXPECT_EQ(e.WorkingList[1], "K1AAA-#-#");
  e.UserClick("cmdLockOuts", 1);
  EXPECT_EQ(Entries(s.SpotterNok), (std::vector<std::string>{"K1AAA", "K2BBB"}));
}

TEST_F(ListEditorTest, RowsPastAShortenedListShowNothingAndCountForNothing) {
  OpenSpotters({"A1A", "B2B", "C3C"});
  e.UserClick("cmdDel", 2);
  Add("A1A");  // the deleted row and the repeat both go: A1A C3C
  EXPECT_EQ(Rows(), (std::vector<std::string>{"A1A", "C3C", "", ""}));
  e.UserClick("cmdDel", 3);  // past the list's end: nothing
  e.UserClick("cmdLockOuts", 1);
  EXPECT_EQ(Entries(s.SpotterNok), (std::vector<std::string>{"A1A", "C3C"}));
}

TEST_F(ListEditorTest, LocalBadIpKeepsItsCaptionsAfterSave) {
  Fill(s.LocalBadIp, {"10.0.0.1"});
  ui.frmCluster.UserClick("LocalBadIpNr");
  Add("192.168.1.1");
  e.UserClick("cmdLockOuts", 1);
  EXPECT_EQ(Entries(s.LocalBadIp), (std::vector<std::string>{"10.0.0.1", "192.168.1.1"}));
  EXPECT_EQ(e("fraDisplay").Caption, "Bad IP");
  EXPECT_EQ(e("fraUpdate").Caption, " Add IP ");
}

TEST_F(ListEditorTest, TheCallBoxTakesNoSettingsBreakers) {
  OpenSpotters({});
  e.UserType("txtCall", -1, "k1^a\rb");
  EXPECT_EQ(e("txtCall").Text(), "K1AB");
  // A paste passes no key: Add takes the breakers out.
  e("txtCall").SetText("K9^X\r\nY");
  e.UserClick("cmdLockOuts", 0);
  EXPECT_EQ(e.WorkingList, (std::vector<std::string>{"", "K9XY"}));
}

// The list's page is in the help site's folder, written with or without its last "/", and
// with or without its "http://".
TEST_F(ListEditorTest, HelpOpensTheListsPage) {
  std::vector<std::string> opened;
  ui.OnShellOpen = [&](const std::string& address) { opened.push_back(address); };
  const struct {
    const char* site;
    const char* page;
  } cases[] = {
      {"https://help.example/", "https://help.example/bulladdress.htm"},
      {"https://help.example", "https://help.example/bulladdress.htm"},
      {"https://help.example/docs", "https://help.example/docs/bulladdress.htm"},
      {"help.example/docs", "http://help.example/docs/bulladdress.htm"},
      {"192.0.2.7:8080/", "http://192.0.2.7:8080/bulladdress.htm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.site);
    s.HelpSiteUrl = c.site;
    opened.clear();
    ui.frmCluster.UserClick("BullAdd");
    e.UserClick("cmdLockOuts", 3);
    EXPECT_EQ(opened, (std::vector<std::string>{c.page}));
    EXPECT_TRUE(ui.OpenQuestions().empty()) << ui.OpenQuestions().front().Text;
  }
}

TEST_F(ListEditorTest, GeometryIsKeptUnlessMaximised) {
  s.SpotterNokTop = 100;
  s.SpotterNokLeft = 200;
  s.SpotterNokWidth = 4000;
  s.SpotterNokHeight = 5000;
  OpenSpotters({});
  EXPECT_EQ(e.Top, 100);
  EXPECT_EQ(e.Width, 4000);
  e.UserMove(300, 400);
  e.UserResize(4500, 5500);
  e.UserClick("cmdLockOuts", 2);
  EXPECT_EQ(std::vector<int>({s.SpotterNokTop, s.SpotterNokLeft, s.SpotterNokWidth, s.SpotterNokHeight}),
            std::vector<int>({400, 300, 4500, 5500}));

  ui.frmCluster.UserClick("BadSpotters");
  e.UserMove(10, 20);
  e.WindowState = 2;  // maximised
  e.UserClose();
  EXPECT_EQ(s.SpotterNokTop, 400);
  EXPECT_EQ(s.SpotterNokLeft, 300);
}

TEST_F(ListEditorTest, AStoredSizeTooSmallOpensTheDesignedWindow) {
  s.BadNodeWidth = 0;
  s.BadNodeHeight = 0;
  ui.frmCluster.UserClick("BadNode");
  EXPECT_GT(e.Width, 3000);
  EXPECT_GT(e.Height, 4000);
  EXPECT_GT(e("fraDisplay").Height, 0);
}

TEST_F(ListEditorTest, RowsAreLaidOutInColumnsAfterTheLoad) {
  s.SpotterNokHeight = 4500;  // fraDisplay 2100 high: the template and four rows fit
  s.SpotterNokWidth = 3390;
  std::vector<std::string> calls;
  for (char c = 'A'; c <= 'H'; ++c) calls.push_back(std::string("K1") + c);
  OpenSpotters(calls);
  ASSERT_EQ(e("fraDisplay").Height, 2100);
  t.loop.advance(milliseconds(100));
  // The template row at -15 and rows 1..4 below it; row 5 starts the next column.
  std::vector<std::pair<int, int>> places;
  for (int i = 0; i <= 8; ++i) places.emplace_back(e("cmdDel", i).Left, e("cmdDel", i).Top);
  EXPECT_EQ(places, (std::vector<std::pair<int, int>>{{100, -15}, {100, 330}, {100, 675}, {100, 1020},
                                                      {100, 1365}, {3100, 360}, {3100, 705}, {3100, 1050},
                                                      {3100, 1395}}));
  EXPECT_EQ(e("lblItem", 6).Left, 3600);
  EXPECT_EQ(e("lblItem", 6).Top, 655);
  EXPECT_EQ(e.Width, 3100 + 2850);
  EXPECT_TRUE(e("fraDisplay").Visible);
}

}  // namespace
}  // namespace qz::ui

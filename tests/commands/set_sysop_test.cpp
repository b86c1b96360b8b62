// The sysop's SET entries: access-list edits, saved at once, and the grid-database edits.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/set_test_support.h"

namespace qz::test {
namespace {

class SetSysopTest : public SetTest {
 protected:
  SetSysopTest() {
    MakeSysop();
    // Start-up makes the data folders; the list files are saved into data/cfg.
    std::filesystem::create_directories(t.node.home / "data/cfg");
  }
  std::vector<std::string> DxNok() {
    const auto e = t.node.settings.DxNok.Entries();
    return {e.begin(), e.end()};
  }
};

TEST_F(SetSysopTest, AddsAndRemovesAreSaved) {
  EXPECT_EQ(Set("set/baddx k9xx"), "K9XX added to list.\r\n<P>");
  EXPECT_EQ(Set("set/dxnok K2AA"), "K2AA added to list.\r\n<P>");
  EXPECT_EQ(Set("set/baddx K9XX"), "K9XX already in list.\r\n<P>");
  EXPECT_EQ(DxNok(), (std::vector<std::string>{"K2AA", "K9XX"}));
  EXPECT_TRUE(std::filesystem::exists(t.node.home / "data/cfg/DxNok.cfg"));
  // Removals of the refused-DX list keep the item as typed.
  EXPECT_EQ(Set("set/nobaddx k9xx"), "k9xx not in list.\r\n<P>");
  EXPECT_EQ(Set("set/nobaddx K9XX"), "K9XX deleted from list.\r\n<P>");
  EXPECT_EQ(DxNok(), (std::vector<std::string>{"K2AA"}));
}

TEST_F(SetSysopTest, ACallWithASlashIsCutOnAddButNotOnATypedRemoval) {
  EXPECT_EQ(Set("set/dxnok K9XX/P"), "K9XX added to list.\r\n<P>");
  EXPECT_EQ(Set("set/nodxnok K9XX/P"), "K9XX/P not in list.\r\n<P>");
  EXPECT_EQ(Set("set/nolockouts K9XX/P"), "K9XX not in list.\r\n<P>");
}

TEST_F(SetSysopTest, EveryListHasItsWords) {
  struct Case {
    const char* add;
    const char* remove;
    app::StringList app::Settings::*list;
  };
  const Case cases[] = {
      {"set/annok", "set/noannok", &app::Settings::AnnNok},
      {"set/badannouncer", "set/nobadannouncer", &app::Settings::AnnNok},
      {"set/nodenok", "set/nonodenok", &app::Settings::BadNodes},
      {"set/badnode", "set/nobadnode", &app::Settings::BadNodes},
      {"set/spotternok", "set/nospotternok", &app::Settings::SpotterNok},
      {"set/badspotter", "set/nobadspotter", &app::Settings::SpotterNok},
      {"set/skimmernok", "set/noskimmernok", &app::Settings::SkimmerNok},
      {"set/badskimmer", "set/nobadskimmer", &app::Settings::SkimmerNok},
      {"set/skimmerdxnok", "set/noskimmerdxnok", &app::Settings::SkimmerDxNok},
      {"set/badskimmerdx", "set/nobadskimmerdx", &app::Settings::SkimmerDxNok},
      {"set/localnode", "set/nolocalnode", &app::Settings::LocalNodes},
      {"set/lockouts", "set/nolockouts", &app::Settings::LockOuts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.add);
    EXPECT_EQ(Set(std::string(c.add) + " K9XX"), "K9XX added to list.\r\n<P>");
    const auto entries = (t.node.settings.*c.list).Entries();
    EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.end()), std::vector<std::string>{"K9XX"});
    EXPECT_EQ(Set(std::string(c.remove) + " K9XX"), "K9XX deleted from list.\r\n<P>");
    EXPECT_TRUE((t.node.settings.*c.list).Entries().empty());
  }
  EXPECT_EQ(Set("set/localnode"), "* Command Incomplete *\r\n<P>");
}

TEST_F(SetSysopTest, GridSquareEntries) {
  EXPECT_EQ(Set("set/nogridsquare K9XX"), "K9XX not found!\r\n<P>");
  t.node.geo.AddGrid("K9XX", "FN42");
  EXPECT_EQ(Set("set/nogrid k9xx"), "<P>");
  std::string grid;
  EXPECT_FALSE(t.node.geo.GridForCall("K9XX", grid));
  EXPECT_EQ(Set("set/nogridsquare"), "");  // a fault: no reply, no prompt
  EXPECT_EQ(Set("set/gridsquare K9XX XX99"), "set/gridsquare K9XX XX99 command error\r\n<P>");
  EXPECT_EQ(Set("set/gridsquare K9XX"), "set/gridsquare K9XX command error\r\n<P>");
  EXPECT_EQ(Set("set/gridsquare K9XX FN42"), "<P>");
  EXPECT_EQ(Set("set/equals K9XX=DL"), "<P>");
  EXPECT_EQ(Set("set/stateadd K9XX MA"), "<P>");
}

}  // namespace
}  // namespace qz::test

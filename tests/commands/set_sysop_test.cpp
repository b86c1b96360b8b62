// The sysop's SET entries: access-list edits, saved at once, and the grid-database edits.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/set_test_support.h"
#include "support/files.h"

namespace qz::test {
namespace {

// Gives each test a user with sysop rights before its first command, as the constructor runs ahead
// of the test body.
class SetSysopTest : public SetTest {
 protected:
  SetSysopTest() {
    MakeSysop();
    // Start-up makes the data folders; the list files are saved into data/cfg.
    std::filesystem::create_directories(t.node.home / "data/cfg");
  }
  // Copies the entries into a vector so that a test can compare them with a literal, order
  // included.
  std::vector<std::string> DxNok() {
    const auto e = t.node.settings.DxNok.Entries();
    return {e.begin(), e.end()};
  }
};

TEST_F(SetSysopTest, AddsAndRemovesAreSaved) {
  EXPECT_EQ(Set("set/baddx k9xx"), "K9XX added to list.\r\n<P>");
  EXPECT_EQ(Set("set/dxnok K2AA"), "K2AA added to list.\r\n<P>");
  EXPECT_EQ(Set("set/baddx K9XX"), "K9XX already in list.\r\n<P>");
  // K9XX was added first but comes second: the list is kept in sorted order, not in order of
  // entry.
  EXPECT_EQ(DxNok(), (std::vector<std::string>{"K2AA", "K9XX"}));
  EXPECT_TRUE(std::filesystem::exists(t.node.home / "data/cfg/DxNok.cfg"));
  // Removals of the refused-DX list keep the item as typed.
  EXPECT_EQ(Set("set/nobaddx k9xx"), "k9xx not in list.\r\n<P>");
  EXPECT_EQ(Set("set/nobaddx K9XX"), "K9XX deleted from list.\r\n<P>");
  EXPECT_EQ(DxNok(), (std::vector<std::string>{"K2AA"}));
}

// Adding cuts the call at the slash, so K9XX is what gets stored. Removal from the refused-DX list
// looks for the text as typed and misses it, while the lockout removal cuts first, as its reply
// shows. K9XX is missing there because the lockouts are a separate list.
TEST_F(SetSysopTest, ACallWithASlashIsCutOnAddButNotOnATypedRemoval) {
  EXPECT_EQ(Set("set/dxnok K9XX/P"), "K9XX added to list.\r\n<P>");
  EXPECT_EQ(Set("set/nodxnok K9XX/P"), "K9XX/P not in list.\r\n<P>");
  EXPECT_EQ(Set("set/nolockouts K9XX/P"), "K9XX not in list.\r\n<P>");
}

// The bad-spotter list is compared with the spotter's base call: an SSID typed with the
// call is cut before the entry is stored, so it is found again and never stored twice.
TEST_F(SetSysopTest, ABadSpotterIsStoredAsItsBaseCall) {
  EXPECT_EQ(Set("set/badspotter K1BAD-5"), "K1BAD added to list.\r\n<P>");
  EXPECT_EQ(Set("set/badspotter K1BAD"), "K1BAD already in list.\r\n<P>");
  EXPECT_EQ(Set("set/badspotter k1bad-7"), "K1BAD already in list.\r\n<P>");
  EXPECT_EQ(Type("sh/badspotters"), "K1BAD\r\n<P>");
  // Saving must not bring the SSID back or change what SHOW prints.
  t.node.config.SaveCfg();
  EXPECT_EQ(Type("sh/badspotters"), "K1BAD\r\n<P>");
  EXPECT_EQ(Set("set/nobadspotter K1BAD-5"), "K1BAD deleted from list.\r\n<P>");
  EXPECT_EQ(Type("sh/badspotters"), "* none *\r\n<P>");
  // A list that already holds a call with and without SSID saves it once.
  t.node.settings.SpotterNok.Append("K2BAD-1");
  t.node.settings.SpotterNok.Append("K2BAD");
  t.node.config.SaveCfg();
  const std::string cfg = Slurp(t.node.home / "cluster.cfg");
  std::size_t n = 0;
  // The line end is part of the search text, so a line for K2BAD-1 would not be counted as one for
  // K2BAD.
  for (std::size_t at = cfg.find("SpotterNok^K2BAD\r\n"); at != std::string::npos;
       at = cfg.find("SpotterNok^K2BAD\r\n", at + 1)) {
    ++n;
  }
  EXPECT_EQ(n, 1u) << cfg;
}

TEST_F(SetSysopTest, EveryListHasItsWords) {
  struct Case {
    const char* add;
    const char* remove;
    // A pointer to member lets one loop reach a different list of the same Settings object for
    // each row.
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
  // Two pairs of words often share a list, so each pass must leave it empty. A K9XX left behind
  // would make the next add answer that it is already there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.add);
    EXPECT_EQ(Set(std::string(c.add) + " K9XX"), "K9XX added to list.\r\n<P>");
    // The parentheses are needed because .* binds more loosely than the member call after it.
    const auto entries = (t.node.settings.*c.list).Entries();
    EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.end()), std::vector<std::string>{"K9XX"});
    EXPECT_EQ(Set(std::string(c.remove) + " K9XX"), "K9XX deleted from list.\r\n<P>");
    EXPECT_TRUE((t.node.settings.*c.list).Entries().empty());
  }
  EXPECT_EQ(Set("set/localnode"), "* Command Incomplete *\r\n<P>");
}

// Every list word: the reply, the list as SHOW gives it, and the list file SaveCfg writes
// after each SET.
TEST_F(SetSysopTest, ListWordsReplyShowAndReachTheirFile) {
  struct Case {
    const char* add;
    const char* remove;
    const char* show;  // nullptr: no SHOW word
    const char* file;
  };
  const Case cases[] = {
      {"annok", "noannok", "annok", "AnnNok"},
      {"badannouncer", "nobadannouncer", "badannouncers", "AnnNok"},
      {"nodenok", "nonodenok", "nodenok", "BadNodes"},
      {"badnode", "nobadnode", "badnode", "BadNodes"},
      {"dxnok", "nodxnok", "dxnok", "DxNok"},
      {"baddx", "nobaddx", "baddx", "DxNok"},
      {"spotternok", "nospotternok", "spotternok", "SpotterNok"},
      {"badspotter", "nobadspotter", "badspotters", "SpotterNok"},
      {"skimmernok", "noskimmernok", "skimmernok", "SkimmerNok"},
      {"badskimmer", "nobadskimmer", "badskimmers", "SkimmerNok"},
      {"skimmerdxnok", "noskimmerdxnok", "skimmerdxnok", "SkimmerDxNok"},
      {"badskimmerdx", "nobadskimmerdx", "badskimmerdx", "SkimmerDxNok"},
      {"localnode", "nolocalnode", nullptr, "LocalNodes"},
      {"lockouts", "nolockouts", "lockouts", "LockOuts"},
  };
  // Reads the saved file and returns its items. The first seven lines are skipped, so the eighth
  // is the first item. The text is split at CR LF: after the seven lines, A1B and K9XX, each with
  // its line end, give two items and no empty third, because the loop stops once start reaches the
  // end of the text.
  const auto fileItems = [&](const char* file) {
    const std::string text = Slurp(t.node.home / "data/cfg" / (std::string(file) + ".cfg"));
    std::vector<std::string> items;
    std::size_t start = 0;
    for (int line = 0; start < text.size(); ++line) {
      const std::size_t end = text.find("\r\n", start);
      if (line >= 7) items.push_back(text.substr(start, end - start));
      // A last line without a line end is still taken whole, and start then moves to the end so
      // that the loop finishes.
      start = end == std::string::npos ? text.size() : end + 2;
    }
    return items;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.add);
    const std::string add = std::string("set/") + c.add;
    const std::string remove = std::string("set/") + c.remove;
    EXPECT_EQ(Set(add + " k9xx"), "K9XX added to list.\r\n<P>");
    EXPECT_EQ(Set(add + " A1B"), "A1B added to list.\r\n<P>");
    EXPECT_EQ(Set(add + " K9XX"), "K9XX already in list.\r\n<P>");
    // K9XX was typed first and in lower case, yet the file has it in upper case and after A1B.
    EXPECT_EQ(fileItems(c.file), (std::vector<std::string>{"A1B", "K9XX"}));
    if (c.show) {
      EXPECT_EQ(Type(std::string("sh/") + c.show), "A1B\r\nK9XX\r\n<P>");
    }
    EXPECT_EQ(Set(remove + " K9XX"), "K9XX deleted from list.\r\n<P>");
    EXPECT_EQ(Set(remove + " K9XX"), "K9XX not in list.\r\n<P>");
    // The file must lose the removed call at once while the other entry stays.
    EXPECT_EQ(fileItems(c.file), (std::vector<std::string>{"A1B"}));
    EXPECT_EQ(Set(remove + " A1B"), "A1B deleted from list.\r\n<P>");
    // Removing the last entry must save too, or the old A1B would still be in the file.
    EXPECT_EQ(fileItems(c.file), (std::vector<std::string>{}));
    if (c.show) {
      EXPECT_EQ(Type(std::string("sh/") + c.show), "* none *\r\n<P>");
    }
    EXPECT_EQ(Set(add), "* Command Incomplete *\r\n<P>");
  }
}

// A call without a stored grid gets a message, while a successful edit answers with the prompt
// alone. The removal also finds the call when it is typed in lower case.
TEST_F(SetSysopTest, GridSquareEntries) {
  EXPECT_EQ(Set("set/nogridsquare K9XX"), "K9XX not found!\r\n<P>");
  t.node.geo.AddGrid("K9XX", "FN42");
  EXPECT_EQ(Set("set/nogrid k9xx"), "<P>");
  std::string grid;
  EXPECT_FALSE(t.node.geo.GridForCall("K9XX", grid));
  // Without a call: one answer and one prompt, as for GRIDSQUARE, and no fault logged.
  const std::string logBefore = ErrorLog();
  EXPECT_EQ(Set("set/nogridsquare"), "set/nogridsquare command error\r\n<P>");
  EXPECT_EQ(ErrorLog(), logBefore);
  // A bad locator and a missing one get the same answer, which repeats the line as typed.
  EXPECT_EQ(Set("set/gridsquare K9XX XX99"), "set/gridsquare K9XX XX99 command error\r\n<P>");
  EXPECT_EQ(Set("set/gridsquare K9XX"), "set/gridsquare K9XX command error\r\n<P>");
  EXPECT_EQ(Set("set/gridsquare K9XX FN42"), "<P>");
  EXPECT_EQ(Set("set/equals K9XX=DL"), "<P>");
  EXPECT_EQ(Set("set/stateadd K9XX MA"), "<P>");
}

}  // namespace
}  // namespace qz::test

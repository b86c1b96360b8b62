// The SET keyword table, the dispatcher's endings and faults, the option words and the
// connection settings.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "commands/set_table.h"
#include "commands/set_test_support.h"
#include "link/link_test_support.h"
#include "link/user_flags.h"
#include "spots/custom_line.h"

namespace qz::test {
namespace {

using commands::FindSetEntry;
using commands::kLastEntry;
using commands::kLastPlainEntry;
using commands::kLastUserEntry;
using commands::SetTable;

// The entry a keyword selects when tried as the dispatcher does: the user rows, then the
// sysop rows; 0 when none.
int Selected(std::string_view keyword, std::size_t words = 1) {
  // The words count includes the keyword itself, so 1 means a keyword without arguments. Searching
  // the user rows first lets them win over a sysop row that the same abbreviation would fit.
  const commands::SetRow* row = FindSetEntry(keyword, words, 1, kLastUserEntry);
  if (row == nullptr) row = FindSetEntry(keyword, words, kLastUserEntry + 1, kLastEntry);
  return row == nullptr ? 0 : row->entry;
}

// Checks the table against itself: numbering, unique keywords, and the shortest and longest form
// each row accepts. A new row is covered without a change here, provided its number continues the
// sequence and kLastEntry moves along with it.
TEST(SetTableTest, EveryRowIsNumberedInOrderAndSelectedByItsKeyword) {
  int expected = 1;
  std::set<std::string_view> keywords;
  for (const commands::SetRow& row : SetTable()) {
    SCOPED_TRACE(row.keyword);
    EXPECT_EQ(row.entry, expected++);
    // insert reports false in its second member when the keyword is already in the set. The second
    // spellings go into the same set further down, so a clash between the two kinds is found as
    // well.
    EXPECT_TRUE(keywords.insert(row.keyword).second) << "keyword twice";
    // A minimum of 0 words is tried as 1, since the keyword is always there. Rows that want
    // arguments would not be selected with fewer.
    const std::size_t words = row.minWords == 0 ? 1 : row.minWords;
    // The whole keyword is looked up across the full table, so this also fails when an earlier row
    // would take it first.
    EXPECT_EQ(Selected(row.keyword, words), row.entry);
    // A minimum of 0 marks a row that must be typed in full. Otherwise it is the length of the
    // shortest abbreviation accepted.
    if (row.minimum == 0) {
      // A whole-word row takes neither an abbreviation nor a longer word.
      const commands::SetRow* shorter =
          FindSetEntry(row.keyword.substr(0, row.keyword.size() - 1), words, row.entry, row.entry);
      // The lookup range is this row alone; elsewhere in the table the shortened word might well
      // fit another row.
      EXPECT_EQ(shorter, nullptr);
    } else {
      const std::string_view shortest = row.keyword.substr(0, static_cast<std::size_t>(row.minimum));
      EXPECT_NE(FindSetEntry(shortest, words, row.entry, row.entry), nullptr);
      // With a minimum of 1, one character less would be the empty keyword, which is tested
      // separately.
      if (row.minimum > 1) {
        EXPECT_EQ(FindSetEntry(shortest.substr(0, shortest.size() - 1), words, row.entry, row.entry),
                  nullptr);
      }
    }
    // A keyword with anything after its full spelling is refused, whether or not the row takes
    // abbreviations.
    EXPECT_EQ(FindSetEntry(std::string(row.keyword) + "X", words, row.entry, row.entry), nullptr);
    if (!row.alsoKeyword.empty()) {
      EXPECT_TRUE(keywords.insert(row.alsoKeyword).second) << "keyword twice";
      EXPECT_EQ(Selected(row.alsoKeyword, words), row.entry);
    }
  }
  // expected has moved one past the last row, so a row added without raising kLastEntry, or the
  // reverse, fails here.
  EXPECT_EQ(expected - 1, kLastEntry);
}

TEST(SetTableTest, EarlierRowsWinAndTheMisspeltKeywordsStand) {
  struct Case {
    const char* keyword;
    int entry;
  };
  // The number is the entry selected, 0 for none. The rows worth reading together are those that
  // share a beginning: GRID is 77 but GRIDS is 111, SKIMMER is 58 but SKIMMERN goes on to 98, and
  // NODE is 74 while NODENOK is 85. NOCWPOTS and NOCWSPOTS both lead to 45, one row with two
  // spellings. DXS is too short for any row, though DXSQTH selects 32.
  const Case cases[] = {
      {"DX", 10},        {"LOC", 80},       {"GRID", 77},      {"GRIDS", 111},   {"SKIMM", 58},
      {"SKIMMER", 58},   {"SKIMMERN", 98},  {"NOSKIMM", 59},   {"NOCW", 45},     {"NOCWPOTS", 45},
      {"NOCWSPOTS", 45}, {"NOCWS", 45},     {"NOCWSPOTSX", 0}, {"NOCWPOTSX", 0}, {"NORT", 57},
      {"NORTTYSPOTS", 0}, {"FILTER", 4},    {"FIL", 4},        {"NOFILT", 5},    {"RES", 6},
      {"WID", 7},        {"BOB", 13},       {"NODXSQ", 35},    {"DXSQTH", 32},   {"DXS", 0},
      {"MSK", 50},       {"NOMSK1", 53},    {"NODE", 74},      {"NODENOK", 85},  {"BADDX", 90},
      {"NOBADDX", 93},   {"NOGRID", 112},   {"EQUALS", 91},    {"STATEADD", 108}, {"LOCKOUTS", 109},
      {"HOME", 71},      {"WWVX", 0},       {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Selected(c.keyword), c.entry) << c.keyword;
  // DXBANDMODE wants two words after its keyword.
  EXPECT_EQ(Selected("DXBANDMODE", 2), 0);
  EXPECT_EQ(Selected("DXBANDMODE", 3), 3);
  EXPECT_EQ(kLastPlainEntry, 7);
}

TEST(SetTableTest, TheSpotLineReadsTheSameOptionBits) {
  // Both headers define these bits. The comparison happens while compiling, so a bit moved in only
  // one of them stops the build, and nothing is left to check at run time.
  static_assert(spots::kFlagBeep == link::kFlagBeep);
  static_assert(spots::kFlagDxCq == link::kFlagDxCq);
  static_assert(spots::kFlagDxItu == link::kFlagDxItu);
  static_assert(spots::kFlagTwoDecimals == link::kFlagTwoDecimals);
  static_assert(spots::kFlagDxSqth == link::kFlagDxSqth);
  static_assert(spots::kFlagDxGrid == link::kFlagDxGrid);
  static_assert(spots::kFlagUsState == link::kFlagUsState);
  static_assert(spots::kAddOnMask == link::kAddOnMask);
  SUCCEED();
}

// ---- option words

struct OptionCase {
  // The word as typed after "set/"; the reply further down is likewise without the prompt that the
  // test adds.
  const char* word;
  // Chosen so that the change can be seen: usually 0 where the word sets a bit, and all ones where
  // it clears one.
  std::uint32_t before;
  // The whole flag word is compared, not one bit, so a side effect on any other option also fails.
  std::uint32_t after;
  const char* reply;
};

// Two things happen to a word of all ones: the option's bit goes, and so do the top two bits. For
// NODX, 0xFFFFFFFF without 0x2 and cut to 30 bits gives 0x3FFFFFFD.
constexpr std::uint32_t kAll = 0xFFFFFFFF;
// The extra fields of a spot line, 0x200, 0x400, 0x1000, 0x2000 and 0x4000 added up. Starting a
// row with all of them on shows that switching one on clears the other four.
constexpr std::uint32_t kAddOns = 0x7600;

// Some bits mean "off": NOCW, NORT, NOBEACONSPOTS, NOOWN and NOPSKR set theirs, and the positive
// words clear them. Keep that in mind before deriving a new row from its neighbour. DXSQTH and
// DXSCTY share the bit 0x1000 but answer differently, and NODXSCTY clears that bit alone, while
// NODXSQTH clears all five extra fields without a text.
const OptionCase kOptionCases[] = {
    {"QZ0QZ", 254, 254, "Enhanced Spots Enabled\r\n"},
    {"NOQZ0QZ", 254, 254, ""},
    {"DX_ANNOUNCEMENTS", 0, 0x2, "DX spots enabled\r\n"},
    {"DX", 0, 0x2, "DX spots enabled\r\n"},
    {"NODX_ANNOUNCEMENTS", kAll, 0x3FFFFFFD, "DX spots disabled\r\n"},
    {"NODX", kAll, 0x3FFFFFFD, "DX spots disabled\r\n"},
    {"DX_BOB_ANNOUNCEMENTS", 0, 0x4, "DX Bottom of Band spots/announcements enabled\r\n"},
    {"BOB", 0, 0x4, "DX Bottom of Band spots/announcements enabled\r\n"},
    {"NODX_BOB_ANNOUNCEMENTS", kAll, 0x3FFFFFFB, "DX Bottom of Band spots/announcements disabled\r\n"},
    {"NOBOB", kAll, 0x3FFFFFFB, "DX Bottom of Band spots/announcements disabled\r\n"},
    {"ANNOUNCEMENTS", 0, 0x8, "Announcements enabled\r\n"},
    {"ANN", 0, 0x8, "Announcements enabled\r\n"},
    {"NOANNOUNCEMENTS", kAll, 0x3FFFFFF7, "Announcements disabled\r\n"},
    {"WWV", 0, 0x10, "WWV spots enabled\r\n"},
    {"NOWWV", kAll, 0x3FFFFFEF, "WWV spots disabled\r\n"},
    {"WCY", 0, 0x20, "WCY spots enabled\r\n"},
    {"NOWCY", kAll, 0x3FFFFFDF, "WCY spots disabled\r\n"},
    {"WX", 0, 0x40, "Wx announcements enabled\r\n"},
    {"NOWX", kAll, 0x3FFFFFBF, "Wx announcements disabled\r\n"},
    {"TALK", 0, 0x80, "Talk enabled\r\n"},
    {"NOTALK", kAll, 0x3FFFFF7F, "Talk disabled\r\n"},
    {"BEEP", 0, 0x100, "Beeps Enabled\r\n"},
    {"NOBEEP", kAll, 0x3FFFFEFF, "Beeps Disabled\r\n"},
    {"DXCQ", kAddOns, 0x200, "DX Cq Zones Enabled\r\n"},
    {"NODXCQ", kAll, 0x3FFFFDFF, "DX Cq Zones Disabled\r\n"},
    {"DXITU", kAddOns, 0x400, "DX ITU Zones Enabled\r\n"},
    {"NODXITU", kAll, 0x3FFFFBFF, "DX ITU Zones Disabled\r\n"},
    {"DXSQTH", kAddOns, 0x1000, "DX country enabled\r\n"},
    {"DXSCTY", kAddOns, 0x1000, "Cty enabled\r\n"},
    {"NODXSCTY", kAll, 0x3FFFEFFF, "DX spotter state or province or country disabled\r\n"},
    {"NODXSQTH", kAll, 0x3FFF89FF, ""},
    {"DXGRID", kAddOns, 0x2000, "DX Grid Enabled\r\n"},
    {"NODXGRID", kAll, 0x3FFFDFFF, "DX Grid Disabled\r\n"},
    {"USSTATE", kAddOns, 0x4000, "US State Enabled\r\n"},
    {"NOUSSTATE", kAll, 0x3FFFBFFF, "US State Disabled\r\n"},
    {"SELFSPOTS", 0, 0x8000, "Self spots enabled\r\n"},
    {"NOSELFSPOTS", 0x8000, 0x8000, "Self spots enabled\r\n"},
    {"BEACONSPOTS", kAll, 0x3FFBFFFF, "Beacon spots enabled\r\n"},
    {"NOBEACONSPOTS", 0, 0x40000, "Beacon spots disabled\r\n"},
    {"CWSPOTS", kAll, 0x3F7FFFFF, "CW spots enabled\r\n"},
    {"NOCWPOTS", 0, 0x800000, "CW spots disabled\r\n"},
    {"NOCW", 0, 0x800000, "CW spots disabled\r\n"},
    {"NOCWSPOTS", 0, 0x800000, "CW spots disabled\r\n"},
    {"FT4SPOTS", 0, 0x4000000, "FT4 spots enabled\r\n"},
    {"NOFT4SPOTS", kAll, 0x3BFFFFFF, "FT4 spots disabled\r\n"},
    {"FT8SPOTS", 0, 0x400000, "FT8 spots enabled\r\n"},
    {"NOFT8SPOTS", kAll, 0x3FBFFFFF, "FT8 spots disabled\r\n"},
    {"MSKSPOTS", 0, 0x8000000, "MSK144 spots enabled\r\n"},
    {"NOMSKSPOTS", kAll, 0x37FFFFFF, "MSK144 spots disabled\r\n"},
    {"MSK144", 0, 0x8000000, "MSK144 spots enabled\r\n"},
    {"NOMSK144", kAll, 0x37FFFFFF, "MSK144 spots disabled\r\n"},
    {"PSKSPOTS", 0, 0x2000000, "PSK spots enabled\r\n"},
    {"NOPSKSPOTS", kAll, 0x3DFFFFFF, "PSK spots disabled\r\n"},
    {"RTTYSPOTS", kAll, 0x3EFFFFFF, "RTTY spots enabled\r\n"},
    {"NORTTYPOTS", 0, 0x1000000, "RTTY spots disabled\r\n"},
    {"NORT", 0, 0x1000000, "RTTY spots disabled\r\n"},
    {"SKIMMERSPOTS", 0, 0x80000, "Skimmer spots enabled\r\n"},
    {"NOSKIMMERSPOTS", kAll, 0x3FF7FFFF, "Skimmer spots disabled\r\n"},
    {"SKIMMERDUPES", 0, 0x200000, "Skimmer dupes enabled\r\n"},
    {"NOSKIMMERDUPES", kAll, 0x3FDFFFFF, "Skimmer dupes disabled\r\n"},
    {"NOOWN", 0, 0x10000000, "Skimmer own spots disabled\r\n"},
    {"OWN", kAll, 0x2FFFFFFF, "Skimmer own spots enabled\r\n"},
    {"NOPSKR", 0, 0x20000000, "PSKReporter spots disabled\r\n"},
    {"PSKR", kAll, 0x1FFFFFFF, "PSKReporter spots enabled\r\n"},
    {"LOGIN", 0, 0x10000, "Login announcements enabled\r\n"},
    {"NOLOGIN", kAll, 0x3FFEFFFF, "Login announcements disabled\r\n"},
    {"ECHO", 254, 254, "Echo is disabled\r\n"},
    {"NOECHO", 254, 254, "Echo is disabled\r\n"},
};

TEST_F(SetTest, EveryOptionWordChangesItsBitRepliesStoresAndPromptsOnce) {
  for (const OptionCase& c : kOptionCases) {
    SCOPED_TRACE(c.word);
    // The flags are written directly, so each row starts from its own value and the order of the
    // rows does not matter.
    User().UserFlags = c.before;
    EXPECT_EQ(Set(std::string("set/") + c.word), std::string(c.reply) + "<P>");
    EXPECT_EQ(User().UserFlags, c.after);
    // The word is stored as a signed decimal number, "SETTINGS^^254" for 254. Exactly one record
    // is expected even for words such as ECHO that change nothing.
    const std::vector<StoredSetting> expected{
        {"K1ABC", "SETTINGS^^" + std::to_string(static_cast<std::int32_t>(c.after)), true}};
    EXPECT_EQ(stored, expected);
    // A suppression left on would carry over into the following command and cost it its prompt.
    EXPECT_FALSE(t.node.commands.SuppressNextPrompt);
  }
}

TEST_F(SetTest, ANewUserSwitchingWwvOffKeepsTheRest) {
  EXPECT_EQ(Set("set/nowwv"), "WWV spots disabled\r\n<P>");
  // 254 is 0xFE; without the WWV bit 0x10 it is 0xEE, with the other options untouched.
  EXPECT_EQ(User().UserFlags, 0xEEu);
  EXPECT_EQ(Set("UNSET/WWV"), "WWV spots disabled\r\n<P>");
  EXPECT_EQ(Set("unset/beep"), "Beeps Disabled\r\n<P>");
  // UNSET/CWSPOTS asks for NOCWSPOTS, the spelling a user writes beside NOCWPOTS.
  EXPECT_EQ(Set("unset/cwspots"), "CW spots disabled\r\n<P>");
}

TEST_F(SetTest, ExtraFieldsStayExclusive) {
  Set("set/dxcq");
  Set("set/dxgrid");
  // The grid bit has replaced the zone bit set just before; the two are not added up.
  EXPECT_EQ(User().UserFlags & kAddOns, 0x2000u);
  // The word answers with a prompt only, so the flags are the one place where its effect shows.
  EXPECT_EQ(Set("set/nodxsqth"), "<P>");
  EXPECT_EQ(User().UserFlags & kAddOns, 0u);
}

TEST_F(SetTest, ResolutionChangesBitAndEndsWithOnePromptAfterTheReply) {
  EXPECT_EQ(Set("set/res 2"), "DX Spot resolution set to 2 digits.\r\n<P>");
  // The resolution is a single bit: set for 2 digits, clear for 1. 254 plus 0x800, which is 2048,
  // gives the 2302 stored below.
  EXPECT_EQ(User().UserFlags, 254u | 0x800u);
  EXPECT_EQ(stored, (std::vector<StoredSetting>{{"K1ABC", "SETTINGS^^2302", true}}));
  // Any other argument leaves the bit, and the word is stored all the same.
  EXPECT_EQ(Set("set/resolution 3"), "DX Spot resolution set to 2 digits.\r\n<P>");
  EXPECT_EQ(stored, (std::vector<StoredSetting>{{"K1ABC", "SETTINGS^^2302", true}}));
  EXPECT_EQ(Set("set/res 1"), "DX Spot resolution set to 1 digit.\r\n<P>");
  EXPECT_EQ(User().UserFlags, 254u);
  // Without an argument the current resolution is reported, and the unchanged flag word is still
  // stored. Set starts each command with an empty list, hence a size of 1 rather than 4.
  EXPECT_EQ(Set("set/res"), "DX Spot resolution set to 1 digit.\r\n<P>");
  EXPECT_EQ(stored.size(), 1u);
}

TEST_F(SetTest, TheOldClientsSkimmerFilterLineSwitchesSkimmerSpotsOn) {
  // The interpreter squeezes double blanks out of a slash command, so the line is handed
  // over as the clients' own SET path would.
  const std::string line = "SET/DX/FILTER ( SKIMMER  AND X )";
  // UserSet is called directly, without the interpreter that would normally split the line, so the
  // test has to supply the words itself. The filter expression stays one word, with its double
  // blank.
  t.node.commands.CmdWords = {"SET", "DX", "FILTER ( SKIMMER  AND X )"};
  // Type clears the transcript for its own lines; a direct call has to do it here.
  out.clear();
  t.node.commands.UserSet(line, {});
  // Two options answer, skimmer spots and then DX spots, but there is still only one prompt.
  EXPECT_EQ(out, "Skimmer spots enabled\r\nDX spots enabled\r\n<P>");
  EXPECT_NE(User().UserFlags & link::kFlagSkimmer, 0u);
  EXPECT_EQ(stored.size(), 1u);
  // Both changes go out in one record. The DX bit 0x2 is already in 254, so only the skimmer bit
  // 0x80000 is new.
  EXPECT_EQ(stored[0].record, "SETTINGS^^" + std::to_string(254 | 0x80000));
}

// ---- the dispatcher

TEST_F(SetTest, UnknownWordsAndTheEmptyKeyword) {
  EXPECT_EQ(Set("set/"), "set/ command error\r\n<P>");
  EXPECT_EQ(Set("set/nocwspotsx"), "set/nocwspotsx command error\r\n<P>");
  // LOCKOUTS is in the table as entry 109, yet a user who is no sysop gets the answer for an
  // unknown word, and the list of lockouts stays empty.
  EXPECT_EQ(Set("set/lockouts K9XX"), "set/lockouts K9XX command error\r\n<P>");
  EXPECT_TRUE(stored.empty());
  EXPECT_TRUE(t.node.settings.LockOuts.Entries().empty());
}

// UNSET runs the SET/NO... form of its word, but a line that fails is quoted as typed:
// the user never typed SET/NORTTYSPOTS.
TEST_F(SetTest, AFailedUnsetQuotesTheLineAsTyped) {
  struct Case {
    const char* line;
    const char* reply;
  };
  // UNSET/RTTYSPOTS asks for NORTTYSPOTS, which selects no row, while UNSET/RTTYPOTS asks for
  // NORTTYPOTS, which does. The quoted UNSET lines are in capitals because the interpreter has
  // already raised them; SET lines keep the case typed.
  const Case cases[] = {
      {"unset/rttyspots", "UNSET/RTTYSPOTS command error\r\n<P>"},
      {"set/norttyspots", "set/norttyspots command error\r\n<P>"},
      {"unset/nosuchthing", "UNSET/NOSUCHTHING command error\r\n<P>"},
      {"unset/lockouts K9XX", "UNSET/LOCKOUTS K9XX command error\r\n<P>"},
      {"set/nolockouts K9XX", "set/nolockouts K9XX command error\r\n<P>"},
      {"unset/rttypots", "RTTY spots disabled\r\n<P>"},
      {"unset/beep", "Beeps Disabled\r\n<P>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Set(c.line), c.reply) << c.line;
}

TEST_F(SetTest, AfterAnySetTheNextShowPromptsAsUsual) {
  // Tried after a SET that succeeds and after one that is refused, because both endings must leave
  // the prompt of the next command alone.
  Set("set/wwv");
  EXPECT_EQ(Type("sh/width"), "DX Spot width set to 75 characters.\r\n<P>");
  Set("set/nosuchthing");
  EXPECT_EQ(Type("sh/width"), "DX Spot width set to 75 characters.\r\n<P>");
}

TEST_F(SetTest, AFaultEndsSilentlyAndIsLogged) {
  // A store that fails stands for any fault of an entry.
  t.node.commands.OnStoreSetting = [](std::string_view, std::string_view, bool) {
    // The exception starts in the store callback, so it passes through the entry and the
    // dispatcher on its way out.
    throw std::out_of_range("Subscript out of range");
  };
  // A fault gives the user no text and no prompt. The line is 12 bytes long, the size the log
  // entry quotes.
  EXPECT_EQ(Set("set/node A B"), "");
  EXPECT_NE(ErrorLog().find("UserSet command of 12 bytes from K1ABC where = 0 Subscript out of range"),
            std::string::npos)
      << ErrorLog();
  // The clean-up has to happen on the fault path as well: prompts are allowed again, and the user
  // is still on his own stream.
  EXPECT_FALSE(t.node.commands.SuppressNextPrompt);
  EXPECT_EQ(t.node.link.CurrentStream, kUser);
}

// ---- connection settings

TEST_F(SetTest, WidthIsClampedStoredAndShownWithOnePrompt) {
  struct Case {
    const char* line;
    int width;
  };
  // Numbers past any range are a width too: the nearest limit.
  const Case cases[] = {{"set/width 200", 130},          {"set/width 20", 45},
                        {"set/wid 80", 80},              {"set/width abc", 45},
                        {"set/width 129.5", 130},        {"set/width 99999999999", 130},
                        {"set/width -99999999999", 45},  {"set/width 1e999", 130},
                        {"set/width -1e999", 45}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Set(c.line), "DX Spot width set to " + std::to_string(c.width) + " characters.\r\n<P>");
    EXPECT_EQ(User().Width, c.width);
    // What is stored is the width after clamping, not the number typed: "set/width 200" stores
    // WIDTH^^130.
    EXPECT_EQ(stored, (std::vector<StoredSetting>{
                          {"K1ABC", "WIDTH^^" + std::to_string(c.width), true}}));
  }
  // Without an argument the command only reports, here the 45 left by the last case, and stores
  // nothing.
  EXPECT_EQ(Set("set/width"), "DX Spot width set to 45 characters.\r\n<P>");
  EXPECT_TRUE(stored.empty());
  // The numbers past any range must be handled without raising a fault on the way, which the log
  // would show.
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(SetTest, PromptDxArpcNodePageAndLang) {
  EXPECT_EQ(Set("set/prompt %m>"), "User prompt set to QZ1NODE>\r\n<P>");
  // The %m is replaced when the prompt is set, so the stream holds the finished text with the
  // node's call.
  EXPECT_EQ(User().CustomPrompt, "QZ1NODE>");
  EXPECT_EQ(Set("set/prompt std"), "<P>");
  EXPECT_EQ(User().CustomPrompt, "");
  EXPECT_EQ(Set("set/prompt"), "<P>");

  EXPECT_EQ(Set("set/dx_arpc"),
            "SET/DX_ARPC command error\r\n"
            "You are using an old version of VI Dedi software.\r\n"
            "This software MUST be upgraded to use this cluster!\r\n"
            "Press the \"Update Program\" button in the top left-hand corner of this form.\r\n"
            "Follow the directions given.\r\n<P>");
  // Besides the long reply, the word marks the stream, so the client is still known as an old one
  // after this command.
  EXPECT_TRUE(User().OldArClient);

  EXPECT_EQ(Set("set/node qz2abc telnet"), "<P>");
  // Both words are raised to capitals and joined with a caret in one record.
  EXPECT_EQ(stored, (std::vector<StoredSetting>{{"K1ABC", "NODE^^QZ2ABC^TELNET", true}}));
  EXPECT_EQ(Set("set/node"), "<P>");
  EXPECT_EQ(Set("set/page 25"), "<P>");
  EXPECT_EQ(Set("set/lang DE"), "<P>");
  EXPECT_TRUE(stored.empty());
}

// ---- filters and band-mode masks

std::size_t Count(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(SetTest, FilterCommandsGoToTheFilterStore) {
  // Cleared first, so that the answer 32/0 below comes from this one command: 20-CW is the bit
  // 0x20, which is 32.
  User().DxbmMask = {0, 0};
  const std::string got = Set("set/filter dxbm/reject 20-cw");
  EXPECT_NE(User().DxbmMask[0] & 0x20, 0u);
  // The filter store's answer, the band-mode summary, one prompt.
  EXPECT_EQ(got, "BandMode Filter set to 32/0\r\nDX BandMode Filter set to Reject: 20-CW\r\n<P>");
  // Only a change to the band-mode filter brings the band-mode summary; the other kinds do not
  // touch the masks.
  EXPECT_EQ(Set("set/filter doc/off").find("BandMode"), std::string::npos);
}

TEST_F(SetTest, DxbmSetsBothMaskWordsAndShowsThem) {
  const std::string got = Set("set/dxbm 1006827524/15370");
  // The summary, then the store's prompt.
  EXPECT_TRUE(got.starts_with("BandMode Filter set to 1006827524/15370\r\nDX BandMode Filter "
                              "set to Reject: 2-CW,1-CW,70-CW,"))
      << got;
  EXPECT_TRUE(got.ends_with("\r\n<P>")) << got;
  EXPECT_EQ(Count(got, "<P>"), 1u);
  // The first number typed goes to the first mask word and the second to the other, both read as
  // unsigned 32-bit values.
  EXPECT_EQ(User().DxbmMask, (std::array<std::uint32_t, 2>{1006827524u, 15370u}));
  // The record keeps the line as typed, and it is not marked quiet, unlike the presets of
  // SET/NOFILTERS.
  EXPECT_EQ(stored, (std::vector<StoredSetting>{{"K1ABC", "DXBM^^set/dxbm 1006827524/15370", false}}));
  const std::string file = link::test::Slurp(t.node.filters.UserDataPath("K1ABC", false));
  // The user's file must hold one band-mode line only, so a new mask replaces the old one and is
  // not added below it.
  EXPECT_EQ(Count(file, "DXBM^"), 1u) << file;
  EXPECT_NE(file.find("DXBM^0^1006827524/15370\r\n"), std::string::npos) << file;

  // Words that are no numbers count as 0. This also leaves both masks at 0 for the refusals that
  // follow.
  EXPECT_TRUE(Set("set/dxbm x/y").starts_with("BandMode Filter set to 0/0\r\n"));
  EXPECT_EQ(User().DxbmMask, (std::array<std::uint32_t, 2>{0, 0}));

  // A line without both mask words, or with one beyond 32 bits, changes and stores nothing.
  for (const char* line : {"set/dxbm 7", "set/dxbm", "set/dxbm 1/99999999999"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Set(line), std::string(line) + " command error\r\n<P>");
    // In the last line the first word, 1, is a valid mask, but the second exceeds 4294967295. The
    // line is refused as a whole, so the 1 must not appear in the mask either.
    EXPECT_EQ(User().DxbmMask, (std::array<std::uint32_t, 2>{0, 0}));
    EXPECT_TRUE(stored.empty());
  }
}

TEST_F(SetTest, DxBandModeNeedsTwoWordsAfterItsKeyword) {
  // "5/6" is a single word after the keyword, so the row is not selected and the line is refused
  // as unknown.
  EXPECT_EQ(Set("set/dxbandmode 5/6"), "set/dxbandmode 5/6 command error\r\n<P>");
  // The x only makes up the number of words; the masks are taken from the 5 and the 6.
  const std::string got = Set("set/dxbandmode 5 x/6");
  EXPECT_TRUE(got.starts_with("BandMode Filter set to 5/6\r\nDX BandMode Filter set to Reject: 160-CW,"))
      << got;
  EXPECT_EQ(Count(got, "<P>"), 1u);
  EXPECT_EQ(stored, (std::vector<StoredSetting>{{"K1ABC", "DXBM^^set/dxbandmode 5 x/6", false}}));
}

TEST_F(SetTest, NoFiltersAndContestStoreTheirPresetsQuietly) {
  Set("set/nofilters");
  std::vector<std::string> records;
  for (const StoredSetting& s : stored) {
    EXPECT_TRUE(s.quiet) << s.record;
    records.push_back(s.record);
  }
  // The order is compared too. The record for the band-mode masks comes between those for the
  // state and country filters and those for keywords and band times.
  EXPECT_EQ(records, (std::vector<std::string>{
                         "FILTER^^SET/FILTER DOC/OFF", "FILTER^^SET/FILTER DOS/OFF",
                         "FILTER^^SET/FILTER DXCTY/OFF", "FILTER^^SET/FILTER DXSTATE/OFF",
                         "FILTER^^SET/FILTER WOC/OFF", "FILTER^^SET/FILTER WOS/OFF",
                         "FILTER^^SET/FILTER AOC/OFF", "FILTER^^SET/FILTER AOS/OFF",
                         "DXBM^^SET/DXBM 1006827524/15370", "FILTER^^SET/FILTER KEYWORD/OFF",
                         "FILTER^^SET/FILTER BANDTIME/OFF"}));
  // The preset is applied to the stream as well as stored: these are the two numbers of the DXBM
  // record.
  EXPECT_EQ(User().DxbmMask, (std::array<std::uint32_t, 2>{1006827524u, 15370u}));
  // Only the filter summary answers, with its one prompt at the end.
  EXPECT_TRUE(out.starts_with("DX Spot Orig Cty Filter")) << out;
  EXPECT_TRUE(out.ends_with("\r\n<P>")) << out;
  EXPECT_EQ(Count(out, "<P>"), 1u);

  Set("set/contest");
  // The list is reused, so the records of SET/NOFILTERS have to go first.
  records.clear();
  for (const StoredSetting& s : stored) records.push_back(s.record);
  EXPECT_EQ(records, (std::vector<std::string>{
                         "DXBM^^SET/DXBM 1610792964/65535",
                         "FILTER^^SET/FILTER KEYWORD/REJ CW,ROS,PSK,IOTA,JT65,JT9",
                         "FILTER^^SET/FILTER BANDTIME/OFF"}));
  EXPECT_EQ(Count(out, "<P>"), 1u);
  // What is in effect now is what the next log-in reads back.
  EXPECT_EQ(User().DxbmMask, (std::array<std::uint32_t, 2>{1610792964u, 65535u}));
  link::Stream& next = t.node.link.StreamTable[4];
  // A second, fresh stream for the same call plays the next log-in. It has none of the masks set
  // above, so whatever it shows afterwards came from the stored data.
  next = link::Stream("K1ABC", 9, 7);
  // GetUserData is given only the call; the data goes to the current stream, which therefore has
  // to be the new one.
  t.node.link.CurrentStream = 4;
  t.node.users.GetUserData("K1ABC");
  EXPECT_EQ(next.DxbmMask, (std::array<std::uint32_t, 2>{1610792964u, 65535u}));
}

// ---- SPOOF

TEST_F(SetTest, SpoofChangesTheTargetUsersSettingsAndAnswersTheConsole) {
  MakeSysop();
  // Stream 0 is the console, where the answers to a spoofed command go. It gets a name of its own,
  // so that a change landing there by mistake would be noticed.
  link::Stream& console = t.node.link.StreamTable[0];
  console.Callsign = "QZ1NODE";
  console.Name = "Console";
  console.Width = 75;
  link::Stream& target = t.node.link.StreamTable[4];
  // The call carries a suffix, to show where it is kept and where it is dropped.
  target = link::Stream("K2XYZ-2", 77, 7);
  target.Name = "Old";
  target.UserFlags = 254;

  EXPECT_EQ(Set("SPOOF K2XYZ-2 SET/NAME Bob Smith"), "Name set to Bob Smith\r\n<P>");
  EXPECT_EQ(target.Name, "Bob Smith");
  // Three names are compared after one command: the target's has changed, the console's and the
  // sysop's have not.
  EXPECT_EQ(console.Name, "Console");
  EXPECT_EQ(User().Name, "John");
  for (int s : replyStreams) EXPECT_EQ(s, 0);
  // The entry uses the call without its suffix: K2XYZ-2 is listed as K2XYZ.
  EXPECT_EQ(t.node.nodes.Pc41Lists[1].back(), "K2XYZ Bob Smith");
  EXPECT_EQ(t.node.link.CurrentStream, kUser);

  EXPECT_EQ(Set("SPOOF K2XYZ-2 SET/NOWWV now"), "WWV spots disabled\r\n<P>");
  // 254 without the WWV bit 0x10 is 238, or 0xEE. The same number is stored below, this time under
  // the full call with its suffix.
  EXPECT_EQ(target.UserFlags, 0xEEu);
  // Only settings may reach the target's stream; its connection number must survive, since it ties
  // the stream to the user's connection.
  EXPECT_EQ(target.ConnId, 77);
  EXPECT_EQ(stored, (std::vector<StoredSetting>{{"K2XYZ-2", "SETTINGS^^238", true}}));
  EXPECT_EQ(User().UserFlags, 254u);
}

TEST_F(SetTest, SpoofForAUserWhoIsNotLoggedInLeavesTheConsoleAlone) {
  MakeSysop();
  link::Stream& console = t.node.link.StreamTable[0];
  console.Callsign = "QZ1NODE";
  // An unusual value, unlike a new user's 254, so that any write to the console's flags shows at
  // the end.
  console.UserFlags = 0x12;
  EXPECT_EQ(Set("SPOOF K9OFF SET/NOWWV now"), "WWV spots disabled\r\n<P>");
  // No stream has this call, so the change exists only as a stored record, made from a new user's
  // 254.
  EXPECT_EQ(stored, (std::vector<StoredSetting>{{"K9OFF", "SETTINGS^^238", true}}));
  // The user's stored word is the one changed, not a new user's.
  Set("SPOOF K9OFF SET/BEEP now");
  // 238 plus the beep bit 0x100, which is 256, gives 494. Had the command started again from 254,
  // the record would read 510 and WWV would be back on.
  EXPECT_EQ(stored, (std::vector<StoredSetting>{{"K9OFF", "SETTINGS^^494", true}}));
  // The console answers for the absent user, but its own call and flags must be as they were
  // before.
  EXPECT_EQ(console.Callsign, "QZ1NODE");
  EXPECT_EQ(console.UserFlags, 0x12u);
  EXPECT_EQ(t.node.link.CurrentStream, kUser);
}

}  // namespace
}  // namespace qz::test

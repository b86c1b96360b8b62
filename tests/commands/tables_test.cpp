// Every row of the keyword tables under the abbreviation rule: too short, the shortest
// accepted form, the full word and one letter more; then the cases where the order of
// the rows decides.
#include "commands/tables.h"

#include <gtest/gtest.h>

#include <string>

namespace qz::commands {
namespace {

// Checks keyword lookup from both sides: a walk over each table that derives its inputs from the
// rows themselves, and fixed lists of typed words with the handler or entry they must reach. The
// walks compare row addresses, so a lookup passes only if it returns that very row and not another
// with the same handler. The fixed lists catch what the walks cannot, such as a changed minimum or
// a moved row that sends a short form elsewhere. Command rows go through FindCommand and SHOW rows
// through FindShowEntry, whose result Entry folds into one number.
std::string Shortest(const CommandRow& row) { return std::string(row.keyword.substr(0, row.minimum)); }

// Two conditions must hold together: the typed text has at least the minimum number of letters,
// and it is a prefix of the word. S fails the first, SHX passes it but parts from SHOW at the
// third letter, and SHOWS runs past the end.
TEST(CommandTables, CmdMatchRule) {
  EXPECT_TRUE(CmdMatch("SHOW", 2, "SH"));
  EXPECT_TRUE(CmdMatch("SHOW", 2, "SHOW"));
  EXPECT_FALSE(CmdMatch("SHOW", 2, "S"));
  EXPECT_FALSE(CmdMatch("SHOW", 2, "SHOWS"));
  EXPECT_FALSE(CmdMatch("SHOW", 2, "sh"));  // case significant: callers pass upper case
  EXPECT_FALSE(CmdMatch("SHOW", 2, "SHX"));
  // An empty text is a prefix of every word, so only the length condition can refuse it.
  EXPECT_FALSE(CmdMatch("SHOW", 1, ""));
}

// Whether an earlier row of the same table takes the row's shortest form.
bool ShadowedAtShortest(std::span<const CommandRow> table, const CommandRow& row) {
  // A lookup that finds no row at all also differs from the row's address and counts as shadowed,
  // so a row unreachable at its own minimum is reported too.
  const CommandRow* first = FindCommand(table, Shortest(row), Shortest(row));
  return first != &row;
}

// The one row of the tables whose shortest form is taken by an earlier row: R with
// arguments reads mail (READ comes before REPLY), so REPLY needs REP.
bool KnownShadow(const CommandRow& row) {
  // The minimum is part of the test because REPLY is also reachable in tables where R alone
  // matches nothing; only a row that claims R itself is excused.
  return row.keyword == "REPLY" && row.minimum == 1 && row.handler == Cmd::Reply;
}

// Rows are taken by reference because their addresses are the expected results; a copy in the loop
// would never equal what FindCommand returns.
void WalkCommandTable(std::span<const CommandRow> table) {
  for (const CommandRow& row : table) {
    SCOPED_TRACE(std::string(row.keyword));
    const std::string full(row.keyword);
    if (row.rule == Rule::Abbrev) {
      EXPECT_EQ(FindCommand(table, full, full), &row) << "full word";
      // The check is for a different result, not for none, since another row may rightly take the
      // longer or shorter text. In the one-word table RE reaches Reply although it also begins
      // READ.
      EXPECT_NE(FindCommand(table, full + "X", full + "X"), &row) << "longer than the word";
      // With a minimum of one letter, the too-short form would be the empty text, so such rows
      // skip this step.
      if (row.minimum > 1) {
        std::string tooShort = full.substr(0, row.minimum - 1);
        EXPECT_NE(FindCommand(table, tooShort, tooShort), &row) << "too short";
      }
      // Equality works in both directions: a new shadowed row fails here, and so does the known
      // one if it stops being shadowed.
      EXPECT_EQ(ShadowedAtShortest(table, row), KnownShadow(row)) << "shortest form";
    } else {
      // Whole words: no abbreviation, nothing longer.
      EXPECT_EQ(FindCommand(table, full, full), &row);
      std::string cut = full.substr(0, full.size() - 1);
      EXPECT_NE(FindCommand(table, cut, cut), &row);
      EXPECT_NE(FindCommand(table, full + "X", full + "X"), &row);
    }
  }
}

TEST(CommandTables, EverySlashRow) { WalkCommandTable(SlashTable()); }
TEST(CommandTables, EveryOneWordRow) { WalkCommandTable(OneWordTable()); }
TEST(CommandTables, EveryArgumentRow) { WalkCommandTable(ArgumentTable()); }
TEST(CommandTables, EverySysopRow) {
  WalkCommandTable(SysopOneWordTable());
  WalkCommandTable(SysopArgumentTable());
}

TEST(CommandTables, OrderAndMinimums) {
  // Gives the handler as a number, or -1 when no row matches, so hits and misses fit the same
  // comparison. The typed text defaults to the upper-case one and matters where a row looks at the
  // spelling.
  const auto hit = [](std::span<const CommandRow> t, const char* u, const char* typed = nullptr) {
    const CommandRow* r = FindCommand(t, u, typed ? typed : u);
    return r ? static_cast<int>(r->handler) : -1;
  };
  const auto id = [](Cmd c) { return static_cast<int>(c); };
  // Slash table
  EXPECT_EQ(hit(SlashTable(), "SH"), id(Cmd::Show));
  EXPECT_EQ(hit(SlashTable(), "SHO"), id(Cmd::Show));
  EXPECT_EQ(hit(SlashTable(), "S"), -1);
  EXPECT_EQ(hit(SlashTable(), "*"), id(Cmd::Show));
  EXPECT_EQ(hit(SlashTable(), "**"), -1);
  EXPECT_EQ(hit(SlashTable(), "SE"), id(Cmd::Set));
  // SEN is no prefix of SET, and SEND is not accepted at three letters, so it falls between the
  // two and matches nothing.
  EXPECT_EQ(hit(SlashTable(), "SEN"), -1);
  EXPECT_EQ(hit(SlashTable(), "SEND"), id(Cmd::SendMail));
  EXPECT_EQ(hit(SlashTable(), "SP"), id(Cmd::SendMail));
  EXPECT_EQ(hit(SlashTable(), "UNS"), -1);
  EXPECT_EQ(hit(SlashTable(), "D"), id(Cmd::Directory));
  EXPECT_EQ(hit(SlashTable(), "L"), id(Cmd::Directory));
  EXPECT_EQ(hit(SlashTable(), "R"), -1);
  EXPECT_EQ(hit(SlashTable(), "RE"), id(Cmd::Reply));
  // REB has left REPLY at its third letter and is still short of REBUILD, which needs more letters
  // than these.
  EXPECT_EQ(hit(SlashTable(), "REB"), -1);
  EXPECT_EQ(hit(SlashTable(), "REBUILD"), id(Cmd::Rebuild));
  // One-word table
  EXPECT_EQ(hit(OneWordTable(), "B"), id(Cmd::Bye));
  EXPECT_EQ(hit(OneWordTable(), "Q"), id(Cmd::Bye));
  EXPECT_EQ(hit(OneWordTable(), "R"), -1);
  EXPECT_EQ(hit(OneWordTable(), "RE"), id(Cmd::Reply));
  EXPECT_EQ(hit(OneWordTable(), "REA"), id(Cmd::Read));
  EXPECT_EQ(hit(OneWordTable(), "READ"), id(Cmd::Read));
  EXPECT_EQ(hit(OneWordTable(), "K"), -1);
  EXPECT_EQ(hit(OneWordTable(), "KILL"), id(Cmd::Kill));
  EXPECT_EQ(hit(OneWordTable(), "D"), -1);
  EXPECT_EQ(hit(OneWordTable(), "DI"), id(Cmd::Directory));
  EXPECT_EQ(hit(OneWordTable(), "DEL"), id(Cmd::Kill));
  EXPECT_EQ(hit(OneWordTable(), "S"), id(Cmd::SendMail));
  EXPECT_EQ(hit(OneWordTable(), "STAT"), id(Cmd::StatUser));
  EXPECT_EQ(hit(OneWordTable(), "HEL"), -1);
  EXPECT_EQ(hit(OneWordTable(), "W"), -1);
  EXPECT_EQ(hit(OneWordTable(), "WH"), id(Cmd::Who));
  EXPECT_EQ(hit(OneWordTable(), "KEEPALIVE"), -1);
  // Argument table
  EXPECT_EQ(hit(ArgumentTable(), "R"), id(Cmd::Read));
  EXPECT_EQ(hit(ArgumentTable(), "RE"), id(Cmd::Read));
  EXPECT_EQ(hit(ArgumentTable(), "REP"), id(Cmd::Reply));
  EXPECT_EQ(hit(ArgumentTable(), "K"), id(Cmd::Kill));
  EXPECT_EQ(hit(ArgumentTable(), "BY"), -1);
  EXPECT_EQ(hit(ArgumentTable(), "DX"), id(Cmd::Dx));
  EXPECT_EQ(hit(ArgumentTable(), "D"), -1);
  EXPECT_EQ(hit(ArgumentTable(), "DXT"), id(Cmd::Dx));
  EXPECT_EQ(hit(ArgumentTable(), "S"), id(Cmd::SendMail));
  EXPECT_EQ(hit(ArgumentTable(), "SP"), id(Cmd::SendMail));
  EXPECT_EQ(hit(ArgumentTable(), "T"), id(Cmd::Talk));
  EXPECT_EQ(hit(ArgumentTable(), "ECH"), -1);
  // The upper-case text is the same in these three calls, so the typed spelling alone decides:
  // only the mixed-case form is accepted.
  EXPECT_EQ(hit(ArgumentTable(), "KEEPALIVE", "KeepAlive"), id(Cmd::KeepAlive));
  EXPECT_EQ(hit(ArgumentTable(), "KEEPALIVE", "KEEPALIVE"), -1);
  EXPECT_EQ(hit(ArgumentTable(), "KEEPALIVE", "keepalive"), -1);
  // Sysop words
  EXPECT_EQ(hit(SysopOneWordTable(), "SHUT"), id(Cmd::ShutDown));
  EXPECT_EQ(hit(SysopOneWordTable(), "SHU"), -1);
  EXPECT_EQ(hit(SysopOneWordTable(), "RESTAR"), -1);
  EXPECT_EQ(hit(SysopOneWordTable(), "RESTART"), id(Cmd::Restart));
  // INIT begins both spellings. The longer ones share INITI and part at the sixth letter, so the
  // prefix rule refuses INITIALISE.
  EXPECT_EQ(hit(SysopArgumentTable(), "INIT"), id(Cmd::Initialise));
  EXPECT_EQ(hit(SysopArgumentTable(), "INITITIALISE"), id(Cmd::Initialise));
  EXPECT_EQ(hit(SysopArgumentTable(), "INITIALISE"), -1);  // only the clients' spelling
  EXPECT_EQ(hit(SysopArgumentTable(), "SPOO"), -1);
  EXPECT_EQ(hit(SysopArgumentTable(), "SPOOF"), id(Cmd::Spoof));
}

// --- SHOW

int Entry(const char* keyword, int sysop = 0) {
  // Folds the outcome into the entry number, with 54 and 62 standing for the two errors. No row
  // may use those numbers, or a case could not tell a hit from an error. The row is read only once
  // both errors are ruled out.
  ShowChoice c = FindShowEntry(keyword, sysop);
  if (c.outcome == ShowChoice::CommandError) return 54;
  if (c.outcome == ShowChoice::SysopCommandError) return 62;
  return c.row->entry;
}

TEST(ShowTable, EveryRow) {
  for (const ShowRow& row : ShowTable()) {
    SCOPED_TRACE(std::string(row.keyword));
    // Sysop rows are looked up at level 1, because at level 0 even their full word is refused.
    const int level = row.sysopOnly ? 1 : 0;
    const std::string full(row.keyword);
    EXPECT_EQ(FindShowEntry(full, level).row, &row) << "full word";
    ShowChoice longer = FindShowEntry(full + "X", level);
    EXPECT_TRUE(longer.row != &row) << "longer than the word";
    // Another row may own the shorter form: STAT gives entry 28, while STATU gives 29.
    if (row.minimum > 1) {
      ShowChoice tooShort = FindShowEntry(full.substr(0, row.minimum - 1), level);
      EXPECT_TRUE(tooShort.row != &row) << "too short";
    }
    // The plain user gets the same 54 as for an unknown word such as XYZ, not the sysop's 62.
    if (row.sysopOnly) {
      EXPECT_EQ(Entry(full.c_str(), 0), 54) << "a plain user meets the gate";
    }
  }
}

// The expected entry is a result of Entry, so 54 and 62 here mean an error, not a row.
struct ShowCase {
  const char* keyword;
  int sysop;
  int entry;
};

TEST(ShowTable, ShortestFormsAndOrder) {
  // Neighbouring forms are listed together because they change hands letter by letter: MYD gives
  // 17, MYDX gives 2 and MYDXC gives 17 again. The empty keyword must reach an error at both
  // levels and never the first row.
  const ShowCase cases[] = {
      {"D", 0, 1},          {"DX", 0, 1},          {"DXC", 0, 16},       {"DXCQ", 0, 37},
      {"MYD", 0, 17},       {"MYDX", 0, 2},        {"MYDXC", 0, 17},     {"WWV", 0, 3},
      {"WW", 0, 54},        {"FDX", 0, 4},         {"ZO", 0, 5},         {"CQ", 0, 5},
      {"FZO", 0, 6},        {"FCQ", 0, 6},         {"MYZO", 0, 7},       {"MYCQ", 0, 7},
      {"MYFZO", 0, 8},      {"MYFCQ", 0, 8},       {"ITU", 0, 9},        {"FITU", 0, 10},
      {"MYITU", 0, 11},     {"MYFITU", 0, 12},     {"MYFDX", 0, 13},     {"DXBY", 0, 14},
      {"RDX", 0, 15},       {"CONN", 0, 18},       {"CON", 0, 52},       {"C", 0, 52},
      {"FILT", 0, 19},      {"RES", 0, 20},        {"WID", 0, 21},       {"WCY", 0, 22},
      {"AN", 0, 23},        {"A", 0, 54},          {"MYAN", 0, 24},      {"WX", 0, 25},
      {"W", 0, 54},         {"MYWX", 0, 26},       {"PROMPT", 0, 27},    {"PROMP", 0, 54},
      {"ST", 0, 28},        {"STAT", 0, 28},       {"STATU", 0, 29},     {"SET", 0, 29},
      {"STATUSU", 0, 29},   {"SU", 0, 30},         {"VER", 0, 31},       {"LOG", 0, 32},
      {"BEEP", 0, 33},      {"DXS", 0, 34},        {"USSTATE", 0, 35},   {"USSTAT", 0, 54},
      {"DXGR", 0, 36},      {"DXIT", 0, 38},       {"NAME", 0, 39},      {"QTH", 0, 40},
      {"QRA", 0, 41},       {"CL", 0, 42},         {"H", 0, 43},         {"GRID", 0, 44},
      {"USDB", 0, 45},      {"USD", 0, 53},        {"TIME", 0, 46},      {"U", 0, 47},
      {"BUST", 0, 48},      {"BUSTEDNO", 0, 49},   {"UNIQ", 0, 50},      {"NOTVER", 0, 51},
      {"TNC", 0, 53},       {"NEWC", 0, 53},       {"CONT", 0, 53},      {"Q", 0, 53},
      {"QR", 0, 53},        {"QRZ", 0, 53},        {"CHAT", 0, 53},      {"XYZ", 0, 54},
      {"LOCKOUTS", 0, 54},  {"LOCKOUTS", 1, 55},   {"LOCKOUT", 1, 62},   {"ANNOK", 1, 56},
      {"BADANN", 1, 56},    {"BADNO", 1, 57},      {"NODENO", 1, 57},    {"SPOTTERNOK", 1, 58},
      {"BADSPOTTER", 1, 58}, {"BADSPOTTERS", 1, 58}, {"SKIMMERNOK", 1, 59}, {"BADSKIMMER", 1, 59},
      {"SKIMMERDXNOK", 1, 60}, {"BADSKIMMERDX", 1, 60}, {"SKIMMERDXNO", 1, 62}, {"DXNOK", 1, 61},
      {"BADDX", 1, 61},     {"XYZ", 1, 62},        {"", 0, 54},          {"", 1, 62},
  };
  for (const ShowCase& c : cases) {
    EXPECT_EQ(Entry(c.keyword, c.sysop), c.entry) << c.keyword << " sysop " << c.sysop;
  }
}

TEST(ShowTable, ShowDxModesAndOptionBits) {
  // These lines read through the row without looking at the outcome, so they suit only keywords
  // known to match.
  EXPECT_EQ(FindShowEntry("MYDXCC", 0).row->arg, 15);
  EXPECT_EQ(FindShowEntry("RDX", 0).row->arg, 13);
  EXPECT_EQ(FindShowEntry("MYFCQZONE", 0).row->arg, 6);
  const ShowRow* beeps = FindShowEntry("BEEPS", 0).row;
  EXPECT_EQ(beeps->label, "Beeps ");
  // 0x100 is 256, the same bit that set/beep adds to the option word in the user's file, where 254
  // becomes 510.
  EXPECT_EQ(beeps->arg, 0x100);
  EXPECT_EQ(FindShowEntry("USSTATE", 0).row->arg, 0x4000);
  EXPECT_EQ(FindShowEntry("DXITU", 0).row->label, "DX ITU Zones ");
}

}  // namespace
}  // namespace qz::commands

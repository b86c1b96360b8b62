/*
 * Holds the command vocabulary as constant rows and answers lookups by a linear scan in which the
 * first matching row wins. A level-0 word goes through FindCommand with whichever table the caller
 * picked, while a SHOW keyword goes through FindShowEntry, which also weighs the user's sysop
 * level. Both hand back pointers to the rows themselves, so the handler, the text it gets and the
 * SHOW arguments are read straight from the table. Nothing here changes at run time; behaviour is
 * altered by editing or moving rows.
 */
#include "commands/tables.h"

#include <array>

namespace qz::commands {

namespace {

using enum Rule;
using enum Gets;

// Slash commands: element 0 of the line split at "/".
constexpr std::array kSlash{
    CommandRow{"SHOW", 2, Abbrev, Cmd::Show, Upper},
    CommandRow{"*", 1, Abbrev, Cmd::Show, Upper},
    // SET stores what it is given: the cleaned line, so that a backspace typed in a name
    // or a client's "/CTCP DXS " prefix never reaches a user's settings.
    CommandRow{"SET", 2, Abbrev, Cmd::Set, Working},
    CommandRow{"UNSET", 4, Abbrev, Cmd::Unset, Upper},
    CommandRow{"ACCEPT", 3, Abbrev, Cmd::Accept, Upper},
    CommandRow{"REJECT", 3, Abbrev, Cmd::Reject, Upper},
    CommandRow{"CLEAR", 5, Abbrev, Cmd::Clear, Upper},
    CommandRow{"ANNOUNCE", 2, Abbrev, Cmd::Announce, Working},
    CommandRow{"WX", 2, Abbrev, Cmd::Wx, Upper},
    CommandRow{"DIRECTORY", 1, Abbrev, Cmd::Directory, Upper},
    CommandRow{"LIST", 1, Abbrev, Cmd::Directory, Upper},
    CommandRow{"SEND", 4, Abbrev, Cmd::SendMail, Upper},
    CommandRow{"SP", 2, Abbrev, Cmd::SendMail, Upper},
    CommandRow{"REPLY", 2, Abbrev, Cmd::Reply, Upper},
    CommandRow{"PURGE", 5, Abbrev, Cmd::Purge, Upper},
    CommandRow{"REBUILD", 7, Abbrev, Cmd::Rebuild, Upper},
};

// One-word lines: the word upper-cased.
constexpr std::array kOneWord{
    CommandRow{"HELP", 4, Abbrev, Cmd::Help, Working},
    CommandRow{"BYE", 1, Abbrev, Cmd::Bye, Working},
    CommandRow{"STATUSER", 4, Abbrev, Cmd::StatUser, Nothing},
    CommandRow{"QUIT", 1, Abbrev, Cmd::Bye, Working},
    CommandRow{"DIRECTORY", 2, Abbrev, Cmd::Directory, Working},
    CommandRow{"LIST", 1, Abbrev, Cmd::Directory, Working},
    CommandRow{"WHO", 2, Abbrev, Cmd::Who, Nothing},
    CommandRow{"REPLY", 2, Abbrev, Cmd::Reply, Working},
    CommandRow{"DELETE", 3, Abbrev, Cmd::Kill, Empty},
    CommandRow{"KILL", 4, Abbrev, Cmd::Kill, Empty},
    CommandRow{"SEND", 1, Abbrev, Cmd::SendMail, Empty},
    // READ alone reads the user's next unread message; after REPLY, so that RE stays REPLY.
    CommandRow{"READ", 3, Abbrev, Cmd::Read, Working},
};

// Lines with arguments: the first word upper-cased (KeepAlive as typed).
constexpr std::array kArguments{
    CommandRow{"KeepAlive", 0, WholeAsTyped, Cmd::KeepAlive, Received},
    CommandRow{"ANNOUNCE", 2, Abbrev, Cmd::Announce, Working},
    CommandRow{"WX", 2, Abbrev, Cmd::Wx, Working},
    CommandRow{"DX", 0, Whole, Cmd::Dx, Working},
    CommandRow{"DXTEST", 3, Abbrev, Cmd::Dx, Working},
    CommandRow{"READ", 1, Abbrev, Cmd::Read, Working},
    CommandRow{"KILL", 1, Abbrev, Cmd::Kill, Working},
    CommandRow{"DELETE", 3, Abbrev, Cmd::Kill, Working},
    CommandRow{"REPLY", 1, Abbrev, Cmd::Reply, Working},
    CommandRow{"SP", 2, Abbrev, Cmd::SendMail, Working},
    CommandRow{"SEND", 1, Abbrev, Cmd::SendMail, Working},
    CommandRow{"TALK", 1, Abbrev, Cmd::Talk, Working},
    CommandRow{"ECHO", 4, Abbrev, Cmd::Echo, Working},
};

// SHUT, SHUTD and so on up to SHUTDOWN all select the first row. RESTART has a minimum of 7, which
// is also its length, so only the full word will do.
constexpr std::array kSysopOneWord{
    CommandRow{"SHUTDOWN", 4, Abbrev, Cmd::ShutDown, Nothing},
    CommandRow{"RESTART", 7, Abbrev, Cmd::Restart, Nothing},
};

// The misspelt INITITIALISE is the word the sysops' clients send.
constexpr std::array kSysopArguments{
    CommandRow{"INITITIALISE", 4, Abbrev, Cmd::Initialise, Nothing},
    CommandRow{"SHUTDOWN", 4, Abbrev, Cmd::SysopShutDownArgs, Nothing},
    CommandRow{"SPOOF", 5, Abbrev, Cmd::Spoof, Received},
};

using A = ShowAction;
using app::Settings;

// Rows that share an entry number are alternative spellings and carry the same action and
// argument. Minimums and order work together: MYD is too short for MYDX (4) and falls through to
// MYDXCC (3), giving mode 15, whereas MYDX stops at its own row with mode 1. Likewise USD is too
// short for USDB and is caught by its own row in entry 53. Check every prefix of a new keyword
// against the rows after it, and those of earlier rows against the new one.
constexpr std::array kShow{
    ShowRow{1, "DX", 1, A::ShowDx, 0},
    ShowRow{2, "MYDX", 4, A::ShowDx, 1},
    ShowRow{3, "WWV", 3, A::Wwv},
    ShowRow{4, "FDX", 3, A::ShowDx, 2},
    ShowRow{5, "ZONE", 2, A::ShowDx, 3},
    ShowRow{5, "CQZONE", 2, A::ShowDx, 3},
    ShowRow{6, "FZONE", 3, A::ShowDx, 4},
    ShowRow{6, "FCQZONE", 3, A::ShowDx, 4},
    ShowRow{7, "MYZONE", 4, A::ShowDx, 5},
    ShowRow{7, "MYCQZONE", 4, A::ShowDx, 5},
    ShowRow{8, "MYFZONE", 5, A::ShowDx, 6},
    ShowRow{8, "MYFCQZONE", 5, A::ShowDx, 6},
    ShowRow{9, "ITUZONE", 3, A::ShowDx, 7},
    ShowRow{10, "FITUZONE", 4, A::ShowDx, 8},
    ShowRow{11, "MYITU", 5, A::ShowDx, 9},
    ShowRow{12, "MYFITU", 6, A::ShowDx, 10},
    ShowRow{13, "MYFDX", 5, A::ShowDx, 11},
    ShowRow{14, "DXBY", 4, A::ShowDx, 12},
    ShowRow{15, "RDX", 3, A::ShowDx, 13},
    ShowRow{16, "DXCC", 3, A::ShowDx, 14},
    ShowRow{17, "MYDXCC", 3, A::ShowDx, 15},
    ShowRow{18, "CONNECTED", 4, A::Connected},
    ShowRow{19, "FILTERS", 4, A::Filters},
    ShowRow{20, "RESOLUTION", 3, A::Resolution},
    ShowRow{21, "WIDTH", 3, A::Width},
    ShowRow{22, "WCY", 3, A::Wcy},
    ShowRow{23, "ANNOUNCEMENTS", 2, A::Announcements},
    ShowRow{24, "MYANNOUNCEMENTS", 4, A::MyAnnouncements},
    ShowRow{25, "WX", 2, A::Wx},
    ShowRow{26, "MYWX", 4, A::MyWx},
    ShowRow{27, "PROMPT", 6, A::Prompt},
    ShowRow{28, "STATION", 2, A::Station},
    ShowRow{29, "SETTINGS", 3, A::Settings},
    ShowRow{29, "STATUSER", 4, A::Settings},
    ShowRow{29, "STATUSUSER", 6, A::Settings},
    ShowRow{30, "SUN", 2, A::Sun},
    ShowRow{31, "VERSION", 3, A::Version},
    ShowRow{32, "LOG", 3, A::Log},
    ShowRow{33, "BEEPS", 4, A::OptionLine, 0x100, "Beeps "},
    ShowRow{34, "DXSQTH", 3, A::DxsQth},
    ShowRow{35, "USSTATE", 7, A::OptionLine, 0x4000, "US State "},
    ShowRow{36, "DXGRID", 4, A::OptionLine, 0x2000, "DX Grid "},
    ShowRow{37, "DXCQ", 4, A::OptionLine, 0x200, "DX Cq Zones "},
    ShowRow{38, "DXITU", 4, A::OptionLine, 0x400, "DX ITU Zones "},
    ShowRow{39, "NAME", 4, A::Name},
    ShowRow{40, "QTH", 3, A::Qth},
    ShowRow{41, "QRA", 3, A::Qra},
    ShowRow{42, "CLUSTER", 2, A::Cluster},
    ShowRow{43, "HEADING", 1, A::Heading},
    ShowRow{44, "GRIDSQUARE", 4, A::GridSquare},
    ShowRow{45, "USDB", 4, A::Usdb},
    ShowRow{46, "TIME", 4, A::Time},
    ShowRow{47, "USERS", 1, A::Users},
    ShowRow{48, "BUSTED", 4, A::Busted},
    ShowRow{49, "BUSTEDNOTSKIMSHOW", 8, A::BustedNotSkim},
    ShowRow{50, "UNIQUES", 4, A::Uniques},
    ShowRow{51, "NOTVERIFIED", 6, A::NotVerified},
    ShowRow{52, "CONFIGURATION", 1, A::Configuration},
    ShowRow{53, "TNC", 3, A::Nothing},
    ShowRow{53, "NEWCONFIGURATION", 4, A::Nothing},
    ShowRow{53, "CONT", 4, A::Nothing},
    ShowRow{53, "USD", 3, A::Nothing},
    ShowRow{53, "QRZ", 1, A::Nothing},
    ShowRow{53, "CHAT", 4, A::Nothing},
    // Entry 54 is the gate: the rows below are tried only for a sysop.
    ShowRow{55, "LOCKOUTS", 8, A::SysopList, 0, {}, true, &Settings::LockOuts},
    ShowRow{56, "ANNOK", 5, A::SysopList, 0, {}, true, &Settings::AnnNok},
    ShowRow{56, "BADANNOUNCERS", 6, A::SysopList, 0, {}, true, &Settings::AnnNok},
    ShowRow{57, "BADNODE", 5, A::SysopList, 0, {}, true, &Settings::BadNodes},
    ShowRow{57, "NODENOK", 6, A::SysopList, 0, {}, true, &Settings::BadNodes},
    ShowRow{58, "SPOTTERNOK", 10, A::SysopList, 0, {}, true, &Settings::SpotterNok},
    ShowRow{58, "BADSPOTTERS", 10, A::SysopList, 0, {}, true, &Settings::SpotterNok},
    ShowRow{59, "SKIMMERNOK", 10, A::SysopList, 0, {}, true, &Settings::SkimmerNok},
    ShowRow{59, "BADSKIMMERS", 10, A::SysopList, 0, {}, true, &Settings::SkimmerNok},
    ShowRow{60, "SKIMMERDXNOK", 12, A::SysopList, 0, {}, true, &Settings::SkimmerDxNok},
    ShowRow{60, "BADSKIMMERDX", 10, A::SysopList, 0, {}, true, &Settings::SkimmerDxNok},
    ShowRow{61, "DXNOK", 5, A::SysopList, 0, {}, true, &Settings::DxNok},
    ShowRow{61, "BADDX", 5, A::SysopList, 0, {}, true, &Settings::DxNok},
};

}  // namespace

// The spans view arrays that last as long as the program, so callers may keep them and the row
// pointers found through them.
std::span<const CommandRow> SlashTable() { return kSlash; }
std::span<const CommandRow> OneWordTable() { return kOneWord; }
std::span<const CommandRow> ArgumentTable() { return kArguments; }
std::span<const CommandRow> SysopOneWordTable() { return kSysopOneWord; }
std::span<const CommandRow> SysopArgumentTable() { return kSysopArguments; }
std::span<const ShowRow> ShowTable() { return kShow; }

// The caller must pass both forms of the same word, since each row's rule decides which one is
// compared. An empty word selects nothing in the tables of this file: each Abbrev row asks for at
// least one character, and the whole-word keywords are not empty.
const CommandRow* FindCommand(std::span<const CommandRow> table, std::string_view upper,
                              std::string_view typed) {
  // The row is taken by reference because its address is returned; a copy would leave the caller
  // with a pointer to a dead local.
  for (const CommandRow& row : table) {
    bool hit = false;
    switch (row.rule) {
      // In the one-word table DE is shorter than DELETE's minimum of 3 and does not begin
      // DIRECTORY, so it matches nothing, while DEL selects Kill.
      case Rule::Abbrev: hit = CmdMatch(row.keyword, row.minimum, upper); break;
      // Used for DX among the lines with arguments: a lone D must not start a spot, and DXT goes
      // on to the DXTEST row, whose minimum is 3.
      case Rule::Whole: hit = upper == row.keyword; break;
      // KEEPALIVE in capitals fails here, because the keyword is in mixed case and the typed form
      // is compared unchanged.
      case Rule::WholeAsTyped: hit = typed == row.keyword; break;
    }
    if (hit) return &row;
  }
  return nullptr;
}

// The keyword must already be upper case, as CmdMatch folds nothing. On a match the row points
// into kShow; on either error it is null, so callers must look at the outcome before using it.
ShowChoice FindShowEntry(std::string_view keyword, int sysopLevel) {
  for (const ShowRow& row : kShow) {
    // The test comes before the match, so at level 0 the scan ends at the first sysop row even if
    // the keyword would have matched it. An ordinary row placed below that point could therefore
    // never be reached by an ordinary user. Any level other than 0 goes on.
    if (row.sysopOnly && sysopLevel == 0) return {ShowChoice::CommandError, nullptr};
    if (CmdMatch(row.keyword, row.minimum, keyword)) return {ShowChoice::Matched, &row};
  }
  // A sysop has by now been through the whole table, and the separate outcome lets the caller word
  // his error differently from an ordinary user's.
  return {sysopLevel == 0 ? ShowChoice::CommandError : ShowChoice::SysopCommandError, nullptr};
}

}  // namespace qz::commands

#pragma once
// The user command vocabulary as data: the three level-0 keyword tables of the
// interpreter, the sysop-only words tried after them, and the SHOW keyword table. Each
// table is searched in its written order and the first row the typed word matches wins,
// so the order of the rows is part of the language (R 12 reads mail because READ comes
// before REPLY; SH/DXC is DXCC because DXCC comes before DXCQ).
#include <cstdint>
#include <span>
#include <string_view>

#include "app/settings.h"

namespace qz::commands {

// The abbreviation rule: the word is at least `minimum` characters, at most as long as the
// keyword, and the keyword begins with it (case significant; callers pass upper case).
constexpr bool CmdMatch(std::string_view keyword, int minimum, std::string_view word) {
  return static_cast<int>(word.size()) >= minimum && word.size() <= keyword.size() &&
         keyword.substr(0, word.size()) == word;
}

// How a row compares the typed word with its keyword.
enum class Rule : std::uint8_t {
  Abbrev,       // CmdMatch with the row's minimum, on the upper-cased word
  Whole,        // the upper-cased word equals the keyword
  WholeAsTyped  // the word exactly as typed equals the keyword
};

// The handler a level-0 row selects.
enum class Cmd : std::uint8_t {
  Show,
  Set,
  Unset,
  Accept,
  Reject,
  Clear,
  Announce,   // announcement, kind 0
  Wx,         // WX announcement, kind 1
  Directory,  // mail directory (DIRECTORY and LIST)
  SendMail,   // SEND and SP
  Reply,
  Read,
  Kill,  // KILL and DELETE
  Purge,
  Rebuild,
  Help,
  Bye,  // BYE and QUIT: goodbye, then log-out
  StatUser,
  Who,
  Dx,  // DX and DXTEST
  Talk,
  Echo,
  KeepAlive,
  // sysop-only words
  ShutDown,
  Restart,
  Initialise,  // accepted, no effect
  SysopShutDownArgs,  // SHUTDOWN with arguments: accepted, no effect
  Spoof,
};

// Which text the handler receives.
enum class Gets : std::uint8_t {
  Upper,     // the upper-cased line (slash commands, with the filter-kind aliases applied)
  Received,  // the text as it arrived
  Working,   // the normalised line in the case typed
  Nothing,
  Empty,  // an empty text
};

struct CommandRow {
  std::string_view keyword;
  int minimum;  // characters; 0 for the whole-word rules
  Rule rule;
  Cmd handler;
  Gets gets;
};

// The three tables, and the sysop-only words of one-word lines and of lines with
// arguments (tried only after their table failed and only for a sysop).
std::span<const CommandRow> SlashTable();
std::span<const CommandRow> OneWordTable();
std::span<const CommandRow> ArgumentTable();
std::span<const CommandRow> SysopOneWordTable();
std::span<const CommandRow> SysopArgumentTable();

// The first row the word selects, or nullptr. `upper` is the word upper-cased, `typed` the
// word as typed (read only by WholeAsTyped rows).
const CommandRow* FindCommand(std::span<const CommandRow> table, std::string_view upper,
                              std::string_view typed);

// --- SHOW

enum class ShowAction : std::uint8_t {
  ShowDx,  // arg: the ShowDx mode
  Wwv,
  Wcy,
  Announcements,
  MyAnnouncements,
  Wx,
  MyWx,
  Connected,
  Filters,
  Resolution,
  Width,
  Prompt,
  Station,
  Settings,
  Sun,
  Version,
  Log,
  OptionLine,  // label and arg (the UserFlags bit)
  DxsQth,
  Name,
  Qth,
  Qra,
  Cluster,
  Heading,
  GridSquare,
  Usdb,
  Time,
  Users,
  Busted,
  BustedNotSkim,
  Uniques,
  NotVerified,
  Configuration,
  Nothing,
  SysopList,  // list: the access list shown
};

struct ShowRow {
  int entry;  // the entry's number in the keyword list; alternatives share it
  std::string_view keyword;
  int minimum;
  ShowAction action;
  int arg = 0;
  std::string_view label = {};
  bool sysopOnly = false;
  app::StringList app::Settings::*list = nullptr;
};

std::span<const ShowRow> ShowTable();

// What the typed keyword selects for a user of the given sysop level.
struct ShowChoice {
  enum Outcome : std::uint8_t { Matched, CommandError, SysopCommandError };
  Outcome outcome;
  const ShowRow* row;  // set when Matched
};
ShowChoice FindShowEntry(std::string_view keyword, int sysopLevel);

}  // namespace qz::commands

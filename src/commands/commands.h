#pragma once
// The user command interpreter. Every line a logged-in user types, every "Logon 4" line
// run at log-in and every command the sysop types in the console arrives at UsersRequest
// for the current stream; it is cleaned, matched against the keyword tables (tables.h)
// and handed to its handler. The SHOW family, its history and user listings and the
// settings and status replies live here too; the handlers of other subsystems are
// reached through their classes.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/set_table.h"
#include "commands/tables.h"
#include "core/text.h"
#include "platform/clock.h"

namespace qz {
class Node;
}
namespace qz::link {
struct Stream;
}
namespace qz::nodes {
enum class Pc41Result;
}

namespace qz::commands {

// What the interpreter makes of one received line, before anything runs.
struct Route {
  enum class Outcome : std::uint8_t {
    Ignore,          // no reply and no prompt
    Run,             // the handler of a table row, `handler`
    Runaway,         // "SKIMMER/STATUS" in a slash command
    SettingsReport,  // "STAT/USER" anywhere in a slash command
    SlashError,      // "<line> command error", prompt
    WordError,       // "<line> command error" (long lines cut), prompt
    SysopWordError,  // "<line> - sysop command error", prompt
    SysopArgsError,  // "<line> - sysop command error", no prompt
  };
  Outcome outcome = Outcome::Ignore;
  Cmd handler = Cmd::Show;
  std::string received;     // the text as it arrived
  std::string working;      // the normalised line, in the case typed
  std::string upper;        // slash commands: upper-cased, aliases applied
  std::string text;         // what the handler receives
  core::StringArray words;  // CmdWords as the handlers will see it
};

// The clock value EpochMinutes at t: minutes since the start of DayNumber 0, UTC.
std::int64_t EpochMinutesAt(platform::WallTime t);

// The uptime form: days right-aligned in three, " day " or " days ", hours right-aligned
// in two, ":" and the minutes with two digits.
std::string UptimeText(std::int64_t days, std::int64_t hours, std::int64_t minutes);

class Commands {
 public:
  explicit Commands(Node& node);

  // --- the interpreter (interpreter.cpp)
  // Interprets one line for the current stream. Traps its own faults.
  void UsersRequest(std::string_view line);
  // The normalisation and table search of UsersRequest, without running anything: reads
  // the current stream's call, sysop level and state.
  Route Classify(std::string_view received) const;

  void UserHelp();
  void UserUnset(std::string_view line);

  // --- SHOW (show.cpp, show_history.cpp, show_users.cpp)
  // One SHOW command; upper-cases line in place. Sends its own prompt.
  void UserShow2(std::string& line);
  static std::string_view EnabledText(bool value) { return value ? "Enabled" : "Disabled"; }

  // --- settings and status replies (status_replies.cpp); none sends a prompt
  void StatUser();
  void ShowVersion();
  void ShowPrompt();
  void ShowResolution();
  void ShowWidth();
  // Refreshes NodeUptime and FrontEndUptime, at most once a minute.
  void RunningTime();
  // "Cluster: " with the node and user counts and the front end's uptime, and two line
  // ends: the SH/CLUSTER reply and a line of the welcome. The counts are the Users tab's
  // (the nodes without this one), the local ones taken afresh from the stream table.
  std::string ClusterText();

  // --- the SET family (set_family.cpp and the set_*.cpp files)
  // One SET command for the current stream's user. With an acting call (SPOOF) it runs for
  // that user on the sysop's behalf: the replies go to the console (stream 0), the
  // settings changed and stored are the acting user's. Traps its own faults. typed is the
  // line the user typed when it was not this one (UNSET runs its SET/NO... line), and the
  // replies that quote the user's line quote it.
  void UserSet(std::string_view line, std::string_view actingCall, std::string_view typed = {});

  // A user's own prompt (SET/PROMPT) belongs to his connection: a new log-in starts with
  // the standard one. It is kept on disk with the connection's id, so that a node restarted
  // while the front end holds the connection gives it back (set_connection.cpp).
  void KeepPrompt(int stream, const link::Stream& row);
  // The kept prompt of the connection the front end reports on the stream, when it is the
  // one that set it; a prompt kept for another connection is removed.
  void RestorePrompt(int stream);
  // The stream's connection is gone: its kept prompt goes with it.
  void DropKeptPrompt(int stream);

  // The words of the command being interpreted: the upper-cased line split at "/" for a
  // slash command, the working line split at blanks otherwise. Valid until the next line.
  core::StringArray CmdWords;
  // The count of SH/<keyword>/<n> (0 without one) and whether the first argument after
  // the keyword is a number; the history listings and other listers read them.
  int ShowCount = 0;
  bool ShowCountGiven = false;
  // Set by SET around the SHOW commands it runs to confirm a change: that SHOW sends no
  // prompt and clears it.
  bool SuppressNextPrompt = false;

  std::string NodeUptime;
  std::string FrontEndUptime;
  std::int64_t NodeStartMinute = 0;  // EpochMinutes when the node started
  std::int64_t UptimeMinute = -1;    // EpochMinutes of the last RunningTime
  // The front end's start time as its identification gave it (local date and time,
  // "dd-Mmm-yyyy hh:mm:ss" or "yyyy-mm-dd hh:mm:ss"); empty until known.
  std::string FrontEndStartTime;

  int SkimmerStatusRunaways = 0;  // "SKIMMER/STATUS" lines, shown in lblSpotData(92)
  std::vector<std::string> RunAwayEntries;  // what the runaway list box shows

  // Sees every text and prompt this subsystem hands to the link for a stream, just before
  // it goes: lets a test follow a user's conversation without a front end.
  std::function<void(int stream, std::string_view text)> OnReply;
  std::function<void(int stream)> OnPrompt;
  // Sees every record the SET family hands to the settings writer, with the call and the
  // quiet flag it passes.
  std::function<void(std::string_view call, std::string_view record, bool quiet)> OnStoreSetting;

 private:
  // --- the one road out: every reply and prompt of this subsystem passes here
  void Reply(std::string_view text);
  void Prompt();
  link::Stream& Current() const;
  int SysopLevel() const;

  // interpreter.cpp
  void Execute(Route& route);
  void RunHandler(Route& route);
  void KeepAlive(std::string_view received, std::string_view working);
  void RunawayTrap(std::string_view working);
  void Spoof(std::string_view received, std::string_view working);

  // show.cpp
  struct ShowContext;
  void RunShowEntry(const ShowRow& row, ShowContext& c, std::string& line);
  void ShowCluster();
  void ShowList(const app::StringList& list);
  // The replies of the geography subsystem, sent to the user.
  void ShowSun(std::string_view argument);
  void ShowHeading(std::string_view argument);
  void ShowTime(std::string_view argument);
  // The monitor pane is hidden while a SHOW command writes, when it may be written at all.
  void SetMonitorDisplay(bool on);
  // Every SHOW starts with the history lines in their own layout and the filter marks of
  // SH/DX cleared.
  void ResetShowItemContext();

  // show_history.cpp
  void ShowHistory(ShowAction form, const ShowContext& c);

  // show_users.cpp
  void ShowUsers();
  void ShowConfiguration(ShowContext& c);
  bool SystemTooBusy(std::string_view what);

  // --- the SET family
  struct SetContext;
  // How a SET entry ends: store the option word and prompt, prompt only, or nothing more
  // (the entry prompted itself, or ends silently).
  enum class SetEnding : std::uint8_t { Option, Prompt, Done };
  void RunSet(SetContext& c);
  // Picks the entry for the line and runs it; the ending that is left to take.
  SetEnding DispatchSet(SetContext& c);
  SetEnding RunSetEntry(const SetRow& row, SetContext& c);
  // The settings writer, with the current stream's call.
  // False, after telling the user, when the setting could not be stored.
  bool StoreSetting(std::string_view record, bool quiet);
  // The refusal of a line the entry cannot read: "<line> command error", then the prompt.
  SetEnding CommandError(const SetContext& c);
  // The SHOW command that confirms a stored station value, or the not-stored answer.
  void ConfirmStored(nodes::Pc41Result result, std::string_view show);
  // set_options.cpp
  SetEnding SetOptionWord(const SetRow& row);
  SetEnding SetResolution(SetContext& c);
  // set_filters.cpp
  SetEnding SetFilters(SetContext& c);
  SetEnding SetDxbm(SetContext& c);
  SetEnding SetNoFilters();
  SetEnding SetContest();
  void SetFilterCommand(std::string_view command, bool quiet);
  // set_connection.cpp
  SetEnding SetWidth(SetContext& c);
  SetEnding SetPrompt(SetContext& c);
  SetEnding SetDxArpc();
  SetEnding SetNodeRecord(SetContext& c);
  // set_station.cpp
  SetEnding SetName(SetContext& c);
  SetEnding SetQth(SetContext& c);
  SetEnding SetLocation(SetContext& c);
  SetEnding SetHomeNode(SetContext& c);
  SetEnding SetQra(SetContext& c);
  // set_sysop.cpp
  SetEnding SetListEdit(const SetRow& row, SetContext& c);
  SetEnding SetEqualsEntry();
  SetEnding SetStateAdd(SetContext& c);
  SetEnding SetGridSquare(SetContext& c);
  SetEnding SetNoGridSquare(SetContext& c);

  // --- what this subsystem needs of others that do not offer it yet
  bool SpotFilter(int spotFlags);
  void ShowFilter(std::string_view line);
  void UserDX(std::string_view line);
  // Both runaway counters into their statistic labels.
  void ShowRunawayCounts();
  // NodeUptime into the uptime label of the main window.
  void ShowNodeUptimeLabel();

  Node& node_;
  int showStep_ = 0;  // how far a listing got, for the fault line
};

}  // namespace qz::commands

// UsersRequest: normalising a received line, finding its handler in the keyword tables,
// the error replies, KeepAlive, the runaway trap and the sysop-only words.
#include <chrono>
#include <cstdio>
#include <ctime>

#include "app/node.h"
#include "commands/commands.h"
#include "commands/words.h"
#include "core/reporter.h"
#include "core/text.h"

namespace qz::commands {

namespace {

constexpr char kBackspace = '\x08';
constexpr std::string_view kCtcpPrefix = "/CTCP DXS ";
// The limit applies to the quoted line alone: 60 characters are quoted whole, 61 are cut to 60 and
// marked " ...".
constexpr std::size_t kLongLine = 60;

// Applies each backspace as a terminal would: it takes the character before it along, so "SHX",
// backspace, "OW" becomes "SHOW". The search restarts from the front after each erase because the
// positions have shifted; two backspaces in a row therefore remove two characters.
void RemoveBackspaces(std::string& line) {
  for (std::size_t at = line.find(kBackspace); at != std::string::npos;
       at = line.find(kBackspace)) {
    if (at > 0) {
      line.erase(at - 1, 2);
    } else {
      // A backspace at the very start has nothing to delete and goes alone; at - 1 would wrap
      // round here.
      line.erase(0, 1);
    }
  }
}

// Picks the form of the line that the table row asks for. Only the slash path of Classify fills
// upper, so a row in the word tables that asks for Gets::Upper receives an empty text.
std::string HandlerText(const Route& r, Gets gets) {
  switch (gets) {
    case Gets::Upper: return r.upper;
    case Gets::Received: return r.received;
    case Gets::Working: return r.working;
    case Gets::Nothing:
    case Gets::Empty: return {};
  }
  return {};
}

// Call this only once working, and upper for a slash command, are final: the handler's text is
// copied from them here.
void Select(Route& r, const CommandRow& row) {
  r.outcome = Route::Outcome::Run;
  r.handler = row.handler;
  r.text = HandlerText(r, row.gets);
}

// The runaway list's time stamp: UTC day of month, two blanks, hour and minute.
std::string RunawayStamp(platform::WallTime now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d  %02d:%02d", tm.tm_mday, tm.tm_hour, tm.tm_min);
  return buf;
}

}  // namespace

// Works in two stages: the loop rewrites the line until no rule asks for another pass, then the
// first word decides between the slash table, the one-word tables and the argument tables. The
// user tables are searched before the sysop ones, so a sysop word that is also a user word runs
// the user's handler. An early return with the default outcome means Ignore.
Route Commands::Classify(std::string_view received) const {
  using O = Route::Outcome;
  Route r;
  r.received = std::string(received);
  const link::Stream& stream = Current();
  const int sysop = stream.SysopLevel;

  std::string line(received);
  RemoveBackspaces(line);
  // Each pass that rewrites the line makes it shorter or removes the text that asked for
  // the rewrite, so the restarts end.
  for (;;) {
    // For a line of blanks find_first_not_of gives npos, which erases everything; the empty line
    // is then ignored without a prompt.
    if (!line.empty() && line.front() == ' ') line.erase(0, line.find_first_not_of(' '));
    if (line.empty()) return r;
    if (line.front() == '"') {
      const std::size_t last = line.find_last_not_of(' ');
      line.erase(last == std::string::npos ? 0 : last + 1);
      if (line.empty()) return r;
    }
    // The prefix is matched in either case, and the restart strips blanks left behind it: "/ctcp
    // dxs  sh/dx" ends as "sh/dx".
    if (line.front() == '/' && UCase(std::string_view(line).substr(0, kCtcpPrefix.size())) ==
                                   kCtcpPrefix) {
      line.erase(0, kCtcpPrefix.size());
      continue;
    }
    // A DX command written with the user's own call after "DX/" is a plain DX command.
    // Without a call every "DX/" line would qualify, so a stream without one is left alone.
    if (!stream.Callsign.empty()) {
      const std::string ownDx = "DX/" + stream.Callsign;
      // For the callsign N0CALL, "dx/n0call 14025" becomes "DX 14025". This must happen before the
      // split below, or the slash in the first word would send the line to the slash table.
      if (UCase(line).starts_with(ownDx)) line = "DX" + line.substr(ownDx.size());
    }

    core::StringArray words = Split(line, " ");
    bool slash = false;
    // Only a slash in the first word makes a slash command; one in an argument does not. Runs of
    // blanks are collapsed for slash commands alone, and the second pass then finds none and
    // leaves the loop. Word commands keep the blanks as typed.
    while (Contains(words[0], "/")) {
      if (!Contains(line, "  ")) {
        slash = true;
        break;
      }
      while (Contains(line, "  ")) ReplaceAll(line, "  ", " ");
      words = Split(line, " ");
    }
    r.working = line;

    if (slash) {
      std::string upper = UCase(line);
      // Must come before the replacements below: "DXORIGINATIONCTY" first turns into "DXORIGCTY"
      // and only then into "DOC". The spelling "DXORIGINCTY" is untouched by this and needs its
      // own replacement.
      ReplaceAll(upper, "ORIGINATION", "ORIG");
      if (Contains(upper, "SKIMMER/STATUS")) {
        r.upper = std::move(upper);
        r.outcome = O::Runaway;
        return r;
      }
      if (Contains(upper, "DXORIGCTY")) {
        ReplaceAll(upper, "DXORIGCTY", "DOC");
      } else {
        ReplaceAll(upper, "DXORIGINCTY", "DOC");
      }
      ReplaceAll(upper, "DXORIGSTATE", "DOS");
      ReplaceAll(upper, "ANNORIGCTY", "AOC");
      ReplaceAll(upper, "ANNORIGSTATE", "AOS");
      ReplaceAll(upper, "WXORIGCTY", "WOC");
      r.upper = std::move(upper);
      // Tested before the table search, so the text wins wherever it stands in the line. words
      // stays empty, and Execute leaves CmdWords alone for this outcome.
      if (Contains(r.upper, "STAT/USER")) {
        r.outcome = O::SettingsReport;
        return r;
      }
      r.words = Split(r.upper, "/");
      // The split is at "/" only, so arguments after a blank stay attached to the last word:
      // "SH/DX 20" gives "SH" and "DX 20".
      if (const CommandRow* row = FindCommand(SlashTable(), r.words[0], r.words[0])) {
        Select(r, *row);
      } else {
        // A sysop's unknown slash command goes unanswered.
        r.outcome = sysop == 0 ? O::SlashError : O::Ignore;
      }
      return r;
    }

    if (words.size() == 1) {
      r.words = std::move(words);
      // Copied before the word is upper-cased in place, since the table search takes both
      // spellings.
      const std::string typed = r.words[0];
      r.words[0] = UCase(typed);
      if (const CommandRow* row = FindCommand(OneWordTable(), r.words[0], typed)) {
        Select(r, *row);
      } else if (stream.StreamState == 2 || stream.StreamState == 3) {
        // In these two states an unknown single word gets no answer, and a sysop's is not looked
        // up in the sysop table either. Words in the user table have already been selected above
        // and still run.
        r.outcome = O::Ignore;
      } else if (sysop == 0) {
        r.outcome = O::WordError;
      } else if (const CommandRow* sysopRow = FindCommand(SysopOneWordTable(), r.words[0], typed)) {
        Select(r, *sysopRow);
      } else {
        r.outcome = O::SysopWordError;
      }
      return r;
    }

    const std::string upperFirst = UCase(words[0]);
    if (const CommandRow* row = FindCommand(ArgumentTable(), upperFirst, words[0])) {
      // Unlike the one-word case, these words keep the case typed, the first one included.
      r.words = std::move(words);
      Select(r, *row);
      return r;
    }
    // Rewritten into a slash command and sent round again, so "showsun sun" is handled as
    // "SHOW/SUN". The new line no longer contains the text searched for, which ends the restarts.
    if (Contains(UCase(line), "SHOWSUN SUN")) {
      line = UCase(line);
      ReplaceAll(line, "SHOWSUN SUN", "SHOW/SUN");
      continue;
    }
    r.words = std::move(words);
    if (sysop == 0) {
      r.outcome = O::WordError;
    } else if (const CommandRow* sysopRow = FindCommand(SysopArgumentTable(), upperFirst, r.words[0])) {
      Select(r, *sysopRow);
    } else {
      r.outcome = O::SysopArgsError;
    }
    return r;
  }
}

// Handlers may call this again from inside a command, as SET/WIDTH does with "sh/width". The inner
// line replaces CmdWords, so a handler must take what it needs from them before such a call.
void Commands::UsersRequest(std::string_view line) {
  core::TrapVoid(
      node_.core.errors, "UsersRequest ",
      [&] {
        Route route = Classify(line);
        Execute(route);
      },
      [&](const std::exception& e) {
        const int s = node_.link.CurrentStream;
        // The fault may come from a bad stream number itself, so the number is checked before the
        // row is read for the report.
        const bool known = s >= 0 && s <= node_.link.MaxStream();
        return "command of " + core::InputSize(line) + " from " + (known ? node_.link.Row(s).Callsign : std::string()) +
               " " + core::Describe(e);
      });
}

void Commands::Execute(Route& route) {
  using O = Route::Outcome;
  // Set before anything runs, because handlers such as UserUnset read CmdWords rather than the
  // route. An ignored line leaves the previous words in place.
  if (route.outcome != O::Ignore && route.outcome != O::SettingsReport) CmdWords = route.words;
  switch (route.outcome) {
    case O::Ignore: return;
    case O::Run: RunHandler(route); return;
    case O::Runaway: RunawayTrap(route.working); return;
    case O::SettingsReport:
      // The report sends no prompt of its own; the user's client waits for one.
      StatUser();
      Prompt();
      return;
    case O::SlashError:
      Reply(core::ControlsToBlanks(route.working) + " command error" + std::string(kCrLf));
      Prompt();
      return;
    case O::WordError:
      if (route.working.size() > kLongLine) {
        Reply(core::ControlsToBlanks(route.working.substr(0, kLongLine)) + " ...  command error" + std::string(kCrLf));
      } else {
        Reply(core::ControlsToBlanks(route.working) + " command error" + std::string(kCrLf));
      }
      Prompt();
      return;
    case O::SysopWordError:
      Reply(core::ControlsToBlanks(route.working) + " - sysop command error" + std::string(kCrLf));
      Prompt();
      return;
    case O::SysopArgsError:
      Reply(core::ControlsToBlanks(route.working) + " - sysop command error" + std::string(kCrLf));
      return;
  }
}

// Cases that call Prompt do so because what they ran sends none itself; check this when adding a
// handler, as a missing prompt leaves clients waiting and a second one confuses them.
void Commands::RunHandler(Route& route) {
  std::string& text = route.text;
  switch (route.handler) {
    case Cmd::Show: UserShow2(text); return;
    case Cmd::Set: UserSet(text, {}); return;
    case Cmd::Unset: UserUnset(text); return;
    case Cmd::Accept:
    case Cmd::Reject:
    case Cmd::Clear:
      // Old clients send these, and wait for the prompt after them; they change nothing.
      Reply(text.substr(0, text.find(' ')) + " not implemented - filters are set with SET/FILTER" +
            std::string(kCrLf));
      Prompt();
      return;
    case Cmd::Announce: node_.bulletins.UserAnn(text, 0); return;
    case Cmd::Wx: node_.bulletins.UserAnn(text, 1); return;
    case Cmd::Directory: node_.mail.UserDir(text); return;
    case Cmd::SendMail: node_.mail.UserSendMail(text); return;
    case Cmd::Reply: node_.mail.UserReply(text); return;
    case Cmd::Read: node_.mail.UserRead(text); return;
    case Cmd::Kill: node_.mail.UserKill(text); return;
    case Cmd::Purge: node_.mail.Purge(text, false); return;
    case Cmd::Rebuild: node_.mail.Rebuild(text); return;
    case Cmd::Help: UserHelp(); return;
    case Cmd::Bye:
      node_.link.UserBye(text);
      node_.link.UserLoggedInOut(false);
      return;
    case Cmd::StatUser:
      StatUser();
      Prompt();
      return;
    case Cmd::Who: node_.link.UserWho(false); return;
    case Cmd::Dx: UserDX(text); return;
    case Cmd::Talk: node_.bulletins.UserTalk(text); return;
    case Cmd::Echo: node_.link.UserEcho(text); return;
    case Cmd::KeepAlive: KeepAlive(route.received, route.working); return;
    case Cmd::ShutDown:
      node_.app.ShutDownForGood();
      Prompt();
      return;
    case Cmd::Restart:
      node_.app.RestartReason = " UserSysop";
      node_.app.StartRestartTimer();
      Prompt();
      return;
    // Accepted and then dropped: the sysop gets neither a reply nor a prompt.
    case Cmd::Initialise:
    case Cmd::SysopShutDownArgs: return;
    case Cmd::Spoof: Spoof(route.received, route.working); return;
  }
}

// The version is what follows the last capital V, or the whole text when there is none; "V2.30"
// ends here unanswered, "V2.31" goes on. The reply carries its own " QZC >" ending and no Prompt
// follows.
void Commands::KeepAlive(std::string_view received, std::string_view working) {
  const std::size_t v = received.rfind('V');
  const std::string_view version = v == std::string_view::npos ? received : received.substr(v + 1);
  if (core::Val(version) < 2.31) return;
  std::string reply;
  if (Current().SpotFormat != -1) {
    node_.link.SetClientSpotFormat(-1);
    reply = "Send Enhanced DX Spots";
    // Fields are the record type, the stream number and the text, with a separator after the last
    // one too.
    std::string record = "6";
    record.append(1, link::kFieldSep)
        .append(std::to_string(node_.link.CurrentStream))
        .append(1, link::kFieldSep)
        .append(reply)
        .append(1, link::kFieldSep);
    node_.link.SendToWinsockQuiet(record);
  } else {
    // The spot format is already -1, so nothing is switched and the client just gets its own line
    // back.
    reply = std::string(working);
  }
  Reply(reply + " QZC >" + std::string(kCrLf));
}

void Commands::ShowRunawayCounts() {
  ui::MainWindow& ui = node_.ui;
  ui.lblSpotData[92].Caption = std::to_string(SkimmerStatusRunaways);
  ui.SpotDataText[46] = std::to_string(node_.link.PromptRunaways);
}

void Commands::ShowNodeUptimeLabel() { node_.ui.lblDesc[9].Caption = NodeUptime; }

void Commands::RunawayTrap(std::string_view working) {
  // A copy, taken before DisconnectStream, so that the list entry below does not depend on what
  // the row holds afterwards. The reply and prompt also have to go out while the stream is still
  // connected.
  const std::string call = Current().Callsign;
  Reply(core::ControlsToBlanks(working) + std::string(kCrLf) + " SKIMMER/STATUS Fatal command error" +
        std::string(kCrLf));
  Prompt();
  ++SkimmerStatusRunaways;
  ShowRunawayCounts();
  node_.link.DisconnectStream("Runaway ");
  RunAwayEntries.push_back(call + " SS " + RunawayStamp(node_.clock.Now()));
}

// Runs a SET command for another user. "SPOOF N0CALL SET/QTH Boston" has the required four words
// and passes "SET/QTH Boston" to UserSet with N0CALL as the acting call. Fewer words, a third word
// that is not a SET or an invalid call gets the sysop error without a prompt.
void Commands::Spoof(std::string_view received, std::string_view working) {
  const core::StringArray words = Split(received, " ");
  std::string call;
  bool ok = words.size() >= 4 && Split(UCase(words[2]), "/")[0] == "SET";
  if (ok) {
    call = UCase(words[1]);
    ok = node_.link.ValidCall(call, false);
  }
  if (!ok) {
    Reply(core::ControlsToBlanks(working) + " - sysop command error" + std::string(kCrLf));
    return;
  }
  // Cut from the received text and not rebuilt from the words, so the argument keeps its case and
  // spacing. In the example above the cut is at 5 + 1 + 6 + 1 = 13.
  std::string command(received.substr(words[0].size() + 1 + words[1].size() + 1));
  command.erase(0, command.find_first_not_of(' '));
  // CmdWords still holds the SPOOF line from Execute; here it becomes "SET" and "QTH BOSTON", as
  // if the user had typed the command.
  CmdWords = Split(UCase(command), "/");
  UserSet(command, call);
}

// Turns "UNSET/BEEP" into "SET/NOBEEP", and changes CmdWords[1] to match. Words after the second
// are not carried over. The line as typed goes along so that replies can quote it.
void Commands::UserUnset(std::string_view line) {
  // A bare UNSET has no second word; the resize adds an empty one, and the command becomes
  // "SET/NO".
  if (CmdWords.size() < 2) CmdWords.resize(2);
  CmdWords[1] = "NO" + CmdWords[1];
  UserSet("SET/" + CmdWords[1], {}, line);
}

void Commands::UserHelp() {
  Reply("For Help please go to " + node_.settings.CommandsUrl + " " + std::string(kCrLf));
  Prompt();
}

}  // namespace qz::commands

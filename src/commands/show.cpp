// UserShow2: the SHOW dispatcher. It parses the count and arguments that the listers of
// several subsystems read, picks the entry from the SHOW table and answers the option
// displays and the station data inline.
#include <optional>

#include "app/node.h"
#include "commands/commands.h"
#include "commands/show_context.h"
#include "commands/words.h"
#include "core/reporter.h"

namespace qz::commands {

// Runs one SHOW command from its parsing to the prompt. CmdWords must already hold the words of
// this command; line is upper-cased in place, so the caller sees the change. Each return in the
// trapped body sets ended first, because the code after the trap takes a false ended to mean that
// an exception cut the body short, and then sends the prompt itself. A new early return that
// prompts has to set it too, or the user gets two prompts.
void Commands::UserShow2(std::string& line) {
  ShowContext c;
  showStep_ = 0;
  bool ended = false;
  const ShowRow* matched = nullptr;  // names the command in a fault report; the line cannot
  core::TrapVoid(
      node_.core.errors, "UserShow2",
      [&] {
        line = UCase(line);
        ResetShowItemContext();
        // ShowHistory fills this same slot, number 10, before it calls SpotFilter, so the two
        // numbers have to change together.
        node_.geo.lookup.LookupSlot = 10;
        c.userFlags = Current().UserFlags;

        c.words = Split(line, " ");
        const std::string keySegment = CmdWords.size() > 1 ? CmdWords[1] : std::string();
        // The monitor has not been switched off yet at this point, so this return need not bring
        // it back.
        if (keySegment.empty()) {
          Reply(line + " command error" + std::string(kCrLf));
          Prompt();
          ended = true;
          return;
        }
        c.keyWords = Split(keySegment, " ");
        c.keyCount = static_cast<int>(c.keyWords.size()) - 1;
        // This covers a number after a blank: SH/WWV 5 gives the key words WWV and 5. A number
        // after a slash, as in SH/WWV/5, goes into ShowCount further down and leaves this flag
        // false. The size test comes first because keyWords[1] may not exist.
        ShowCountGiven = c.keyCount >= 1 && core::IsReallyNumeric(c.keyWords[1]);

        if (c.words.size() > 1) c.secondWord = c.words[1];
        c.wordCount = static_cast<int>(c.words.size()) - 1;
        // EXACT is dropped from the arguments the handlers read; ShowDx gets the line
        // unchanged and reads it itself.
        bool exact = false;
        // Word i is the same word in both arrays, since word 0 of each holds the keyword. For
        // SH/HEADING EXACT JA keyCount is 2: at i = 1 wordCount falls from 2 to 1 and JA moves
        // down into words[1]; at i = 2 nothing is left to move. lastArgument then becomes JA.
        for (int i = 1; i <= c.keyCount; ++i) {
          if (c.keyWords[static_cast<std::size_t>(i)] == "EXACT") {
            exact = true;
            --c.wordCount;
          }
          if (exact && i != c.keyCount) {
            const auto at = static_cast<std::size_t>(i);
            if (at + 1 < c.words.size()) c.words[at] = c.words[at + 1];
          }
        }

        SetMonitorDisplay(false);

        // Zero stands for no count, and ShowHistory then takes its default. SH/WWV/5 splits
        // words[0] into SH, WWV and 5 and gives 5; a last part that is not a number, as in
        // SH/CONFIGURATION/NODES, leaves 0.
        ShowCount = 0;
        if (CmdWords.size() > 2) {
          const core::StringArray parts = Split(c.words[0], "/");
          const std::string& last = parts.back();
          if (core::IsReallyNumeric(last)) ShowCount = TypedInt32(last);
        }
        // wordCount no longer includes EXACT, so SH/SUN EXACT brings it to 0 and lastArgument
        // stays empty.
        if (c.wordCount > 0) c.lastArgument = Element(c.words, static_cast<std::size_t>(c.wordCount));

        const ShowChoice choice = FindShowEntry(c.keyWords[0], SysopLevel());
        if (choice.outcome == ShowChoice::Matched) matched = choice.row;
        switch (choice.outcome) {
          case ShowChoice::Matched:
            if (choice.row->action == ShowAction::ShowDx) {
              // ShowDx prompts itself, and the monitor comes back with its next line.
              node_.bulletins.ShowDx(line, choice.row->arg);
              ended = true;
              return;
            }
            RunShowEntry(*choice.row, c, line);
            break;
          case ShowChoice::CommandError:
            Reply(line + " command error." + std::string(kCrLf));
            break;
          case ShowChoice::SysopCommandError:
            Reply(line + " Sysop command error." + std::string(kCrLf));
            break;
        }
        ended = true;
        // The flag holds for one prompt and is cleared here, so the next command prompts again.
        if (SuppressNextPrompt) {
          SuppressNextPrompt = false;
        } else {
          Prompt();
        }
        SetMonitorDisplay(true);
      },
      [&](const std::exception& e) {
        // showStep_ is the last step number that a handler such as ShowConfiguration stored, or 0
        // when none did. It tells how far the command got.
        const std::string command = matched ? "SH/" + std::string(matched->keyword) : std::string("SH");
        return command + " of " + core::InputSize(line) + " " + core::Describe(e) + " " + std::to_string(showStep_);
      });
  if (!ended) {
    Prompt();
    SetMonitorDisplay(true);
  }
}

// Carries out one matched row and leaves the prompt to UserShow2, which sends it after the return.
// Handlers given c.lastArgument see the arguments without EXACT; those given line have to parse
// the whole command themselves.
void Commands::RunShowEntry(const ShowRow& row, ShowContext& c, std::string& line) {
  const link::Stream& s = Current();
  switch (row.action) {
    case ShowAction::ShowDx: node_.bulletins.ShowDx(line, row.arg); return;
    case ShowAction::Wwv:
    case ShowAction::Wcy:
    case ShowAction::Announcements:
    case ShowAction::MyAnnouncements:
    case ShowAction::Wx:
    case ShowAction::MyWx: ShowHistory(row.action, c); return;
    case ShowAction::Connected: return;  // ShowConnectedStub: nothing to say
    case ShowAction::Filters: ShowFilter(line); return;
    case ShowAction::Resolution: ShowResolution(); return;
    case ShowAction::Width: ShowWidth(); return;
    case ShowAction::Prompt: ShowPrompt(); return;
    case ShowAction::Station:
      // Without a call the user asks about his own station.
      node_.users.GetStationData(c.secondWord ? std::string_view(*c.secondWord) : std::string_view(s.Callsign));
      return;
    case ShowAction::Settings: StatUser(); return;
    case ShowAction::Sun: ShowSun(c.lastArgument); return;
    case ShowAction::Version: ShowVersion(); return;
    case ShowAction::Log: node_.users.ShowLogRequest(line); return;
    // For these rows arg is a mask for the user's option word and label is the text in front of
    // the state, so a further option display needs a table row and no code.
    case ShowAction::OptionLine:
      Reply(std::string(row.label) +
            std::string(EnabledText((c.userFlags & static_cast<std::uint32_t>(row.arg)) != 0)) +
            std::string(kCrLf));
      return;
    case ShowAction::DxsQth: {
      struct Option {
        std::string_view label;
        std::uint32_t bit;
      };
      // These are the same five bits as in kDisplayRows of the settings report, under other
      // labels. With c.userFlags at 0x1200 the first and third lines show their option as on and
      // the other three as off.
      static constexpr Option kOptions[] = {{"Spotter country ", 0x1000},
                                            {"Spotter state or province ", 0x4000},
                                            {"DX Cq Zones ", 0x200},
                                            {"DX ITU Zones ", 0x400},
                                            {"DX Grid ", 0x2000}};
      for (const Option& o : kOptions) {
        Reply(std::string(o.label) + std::string(EnabledText((c.userFlags & o.bit) != 0)) +
              std::string(kCrLf));
      }
      return;
    }
    case ShowAction::Name: Reply("Name set to " + s.Name + std::string(kCrLf)); return;
    case ShowAction::Qth: Reply("QTH set to " + s.Qth + std::string(kCrLf)); return;
    case ShowAction::Qra: Reply("Grid set to " + s.Locator + std::string(kCrLf)); return;
    case ShowAction::Cluster: ShowCluster(); return;
    case ShowAction::Heading: ShowHeading(c.lastArgument); return;
    case ShowAction::GridSquare: Reply(node_.geo.ShowGrid(c.lastArgument)); return;
    case ShowAction::Usdb: Reply(node_.geo.usdb.ShowUSDB(c.lastArgument)); return;
    case ShowAction::Time: ShowTime(c.lastArgument); return;
    case ShowAction::Users: ShowUsers(); return;
    case ShowAction::Busted: node_.verify.BustedShow(false); return;
    case ShowAction::BustedNotSkim: node_.verify.BustedNotSkimShow(false); return;
    case ShowAction::Uniques: node_.verify.UniquesShow(false); return;
    case ShowAction::NotVerified: node_.verify.NotVerifiedShow(false); return;
    case ShowAction::Configuration: ShowConfiguration(c); return;
    case ShowAction::Nothing: return;
    // row.list is a pointer to a member of Settings, so a row with this action must name a list;
    // the null pointer cannot be followed.
    case ShowAction::SysopList: ShowList(node_.settings.*row.list); return;
  }
}

// RunningTime comes first because ClusterText only copies the stored FrontEndUptime text.
void Commands::ShowCluster() {
  RunningTime();
  Reply(ClusterText());
}

// Builds the summary line followed by a blank line. It does not refresh the uptime, so a caller
// that wants the current one runs RunningTime before it, as ShowCluster does.
std::string Commands::ClusterText() {
  // A user being welcomed is logged in already, and counts: the timer that keeps the Users
  // tab's counts has not run for him yet, nor may the refresh after the last user named
  // elsewhere. The nodes are those besides this one.
  nodes::Nodes& nodes = node_.nodes;
  nodes.CountLocalConnections();
  nodes.CountNetwork();
  return "Cluster: " + std::to_string(nodes.TotalNodeCount() - 1) + " nodes  " +
         std::to_string(nodes.LocalUserCount) + " Locals  " + std::to_string(nodes.TotalUserCount()) +
         " Total users   Uptime " + FrontEndUptime + std::string(kCrLf) + std::string(kCrLf);
}

// The sun minutes travel both ways: user takes the stored values in, geo may replace them, and
// what user holds after the call is written back to the stream.
void Commands::ShowSun(std::string_view argument) {
  link::Stream& s = Current();
  geo::AskingUser user{s.Callsign, s.Location, s.SunriseMinutes, s.SunsetMinutes};
  std::string reply;
  node_.geo.ShowSun(argument, user, reply);
  // The user's own sun times serve the band-time filters.
  s.SunriseMinutes = user.sunriseMinute;
  s.SunsetMinutes = user.sunsetMinute;
  Reply(reply);
}

// Here user is const, so unlike ShowSun the stored sun minutes stay as they are.
void Commands::ShowHeading(std::string_view argument) {
  const link::Stream& s = Current();
  const geo::AskingUser user{s.Callsign, s.Location, s.SunriseMinutes, s.SunsetMinutes};
  std::string reply;
  node_.geo.ShowHeading(argument, user, reply);
  Reply(reply);
}

void Commands::ShowTime(std::string_view argument) {
  std::string reply;
  node_.geo.ShowTime(argument, reply);
  Reply(reply);
}

// These flags belong to the spots and filters objects and outlast a command, so each SHOW clears
// them before its entry runs.
void Commands::ResetShowItemContext() {
  node_.spots.HistoryDxDeLayout = false;
  node_.filters.KeywordRejected = false;
  node_.filters.BandFilterPassed = false;
}

// Switching off can be refused by the display, switching on cannot. The closing call with true
// therefore works whether or not the earlier one with false took effect. The two flags are set
// together and must stay equal.
void Commands::SetMonitorDisplay(bool on) {
  if (!on && !node_.ui.OkToUpdateMainDisplay()) return;
  node_.ui.MonitorVisible = on;
  node_.scheduler.MonitorShown = on;
}

// Sends one reply for each entry, in the list's own order, and a placeholder line for an empty
// list so that the sysop does get an answer.
void Commands::ShowList(const app::StringList& list) {
  const auto entries = list.Entries();
  if (entries.empty()) {
    Reply("* none *" + std::string(kCrLf));
    return;
  }
  for (const std::string& entry : entries) Reply(entry + std::string(kCrLf));
}

}  // namespace qz::commands

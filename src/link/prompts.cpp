// The fixed texts of a user's connection: the prompt after every reply (with its guard
// against clients that flood the node with commands), the welcome after log-in, the
// goodbye of BYE and QUIT, the ECHO reply, and the switch of a stream's spot format.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "app/node.h"
#include "commands/commands.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "link/link.h"
#include "link/record_fields.h"

namespace qz::link {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr int kPromptsPerMinute = 100;  // a stream past this many prompts in one minute is closed
// Room for the stamp UserPrompt writes in: the date, a blank and HHMM, which leaves 16 - 5 = 11
// characters for the date. The stamp replaces as many characters as it has itself, so a longer one
// would overwrite the "Z" and what follows, and a shorter one would leave blanks before it.
constexpr std::size_t kDateTimeWidth = 16;

// gmtime_r fills the caller's own tm, where plain gmtime would hand back a buffer shared by the
// whole process.
std::tm UtcTm(platform::WallTime t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return tm;
}

// Pads to two digits, 7 to "07"; the remainder keeps a larger number to its last two digits.
std::string TwoDigits(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n % 100);
  return buf;
}

// The companion client's format is not told to a front end of version 3.18 or older.
bool OldFrontEnd(const std::string& version) {
  // An unknown (empty) version does not count as old, so SetClientSpotFormat asks for
  // FrontEndHello as well. The versions compare as decimal numbers: 3.18 itself is old, 3.2 is
  // not.
  return !version.empty() && core::Val(version) <= 3.18;
}

}  // namespace

// Lays out both prompts once with blanks where date and time go, so that a prompt costs no
// formatting within a minute. The node's call is fixed in them until they are built again.
void Link::BuildPromptTemplates() {
  const std::string head = " de " + node_.settings.ClusterCall + " ";
  promptDateAt_ = head.size();
  promptStd_ = head + std::string(kDateTimeWidth, ' ') + "Z   QZC >" + std::string(kCrLf);
  promptOld_ = head + std::string(kDateTimeWidth, ' ') + "Z  not arc >" + std::string(kCrLf);
  // No real minute is -1, so the next UserPrompt is bound to write a stamp over the blanks.
  promptMinute_ = -1;
  promptBuilt_ = true;
}

// Sends the prompt to CurrentStream and counts it against the stream's limit for the running
// minute. Only state 7 gets one; once DisconnectStream has set state 9, further calls send
// nothing.
void Link::UserPrompt() {
  core::TrapVoid(
      node_.core.errors, "UserPrompt",
      [&] {
        if (!promptBuilt_) BuildPromptTemplates();
        Stream& row = Row(CurrentStream);
        if (row.StreamState != 7) return;
        if (!row.CustomPrompt.empty()) {
          SendToStream(row.CustomPrompt + std::string(kCrLf));
          return;
        }
        const platform::WallTime now = node_.clock.Now();
        const std::int64_t minute = commands::EpochMinutesAt(now);
        // The templates are shared by all streams: the first prompt of a new minute restamps both,
        // and the others in that minute only put the callsign in front.
        if (minute != promptMinute_) {
          const std::tm tm = UtcTm(now);
          const std::string stamp =
              core::EnglishDateOf(now) + " " + TwoDigits(tm.tm_hour) + TwoDigits(tm.tm_min);
          promptStd_.replace(promptDateAt_, stamp.size(), stamp);
          promptOld_.replace(promptDateAt_, stamp.size(), stamp);
          promptMinute_ = minute;
        }
        const std::string prompt = row.Callsign + (row.OldArClient ? promptOld_ : promptStd_);

        // RunawayText holds "minute^count", the minute counted from the epoch. An empty or
        // malformed text, or one of another minute, starts again at 1.
        const std::string thisMinute = std::to_string(minute);
        std::string& counter = row.RunawayText;
        const std::size_t caret = counter.find('^');
        if (counter.size() < 4 || caret == std::string::npos ||
            std::string_view(counter).substr(0, caret) != thisMinute) {
          counter = thisMinute + "^1";
        } else {
          // The count read here is of the prompts before this one. The second prompt of a minute
          // reads 1 and stores 2; the 101st reads 100 and still passes; the 102nd reads 101 and
          // closes the stream.
          const int count = static_cast<int>(core::Val(std::string_view(counter).substr(caret + 1)));
          if (count > HighestPromptCount) {
            HighestPromptCount = count;
            HighestPromptCall = row.Callsign;
            node_.ui.lblSpotData[91].Caption = std::to_string(HighestPromptCount) + " " + HighestPromptCall;
          }
          if (count <= kPromptsPerMinute) {
            counter = thisMinute + "^" + std::to_string(count + 1);
          } else {
            // The call is copied and the error text sent before DisconnectStream, which logs the
            // user out, writes the close record and sets state 9. The text must go ahead of that
            // record to reach the user.
            const std::string call = row.Callsign;
            SendToStream("Fatal Error: Runaway problem!." + std::string(kCrLf));
            DisconnectStream("Runaway ");
            const std::tm tm = UtcTm(now);
            node_.commands.RunAwayEntries.push_back(call + " --  " + TwoDigits(tm.tm_mday) + "  " +
                                                    TwoDigits(tm.tm_hour) + ":" +
                                                    TwoDigits(tm.tm_min));
            ++PromptRunaways;
            node_.ui.SpotDataText[46] = std::to_string(PromptRunaways);
          }
        }
        SendToStream(prompt);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

// Greets the user, runs the "Logon 4" commands as if he had typed them, tells of waiting mail and
// ends with a prompt. The stream is kept in s, because a command may leave CurrentStream
// elsewhere.
void Link::WelcomeMsg(bool callLine) {
  const int s = CurrentStream;
  core::TrapVoid(
      node_.core.errors, "WelcomeMsg",
      [&] {
        if (MaxStream() == 0) return;
        const std::string call = Row(s).Callsign;
        const std::string greeting = Row(s).Name.empty() ? call : Row(s).Name;
        if (callLine) SendToStream(call + std::string(kCrLf) + std::string(kCrLf));
        SendToStream("Hello " + greeting + "." + std::string(kCrLf) + std::string(kCrLf));
        const int port = Row(s).PortIndex;
        // A port without a text of its own, or an index outside the list, gives just an empty
        // line.
        const auto& greetings = node_.settings.PortLogonText;
        const std::string portText =
            port >= 0 && static_cast<std::size_t>(port) < greetings.size() ? greetings[static_cast<std::size_t>(port)]
                                                                           : std::string();
        SendToStream(portText + std::string(kCrLf));
        node_.commands.RunningTime();
        SendToStream(node_.commands.ClusterText());

        bool prompted = false;
        const std::string& logon4 = node_.settings.Logon4;
        std::size_t start = 0;
        // One command per line. Empty lines are skipped, so a line end after the last command does
        // no harm, and an empty setting makes one pass that runs nothing.
        while (start <= logon4.size()) {
          const std::size_t end = logon4.find(kCrLf, start);
          const std::string line =
              logon4.substr(start, end == std::string::npos ? std::string::npos : end - start);
          if (!line.empty()) {
            CurrentStream = s;
            node_.commands.UsersRequest(line);
            prompted = true;
          }
          if (end == std::string::npos) break;
          start = end + kCrLf.size();
        }
        CurrentStream = s;
        const core::StringArray& index = node_.mail.MessageIndex;
        if (index.size() > 1) {
          // Mail is addressed to the call without its suffix: "K1ABC-2" looks for "K1ABC". A call
          // without a hyphen is taken whole.
          const std::string base = call.substr(0, call.find('-'));
          // Runs from the last entry down to 1; slot 0 is never read as a message. The size check
          // above keeps the unsigned index from wrapping on an empty list.
          for (std::size_t i = index.size() - 1; i >= 1; --i) {
            const std::vector<std::string_view> f = core::SplitViews(index[i], '^');
            if (f.size() > 5 && mail::AddresseeCall(f[4]) == base && f[1] != "-") {
              // Strips leading zeros, "00042" to "42". For a number of zeros alone nothing is
              // left, and "0" is shown instead.
              const std::string_view digits = f[0].substr(std::min(f[0].find_first_not_of('0'), f[0].size()));
              SendToStream("You have mail from " + std::string(f[5]) + ".   Message # " +
                           std::string(digits.empty() ? "0" : digits) + "." + std::string(kCrLf));
              Row(s).MailToldOf.push_back(mail::MessageNumberOf(f[0]));
            }
          }
          UserPrompt();
          // The prompts of the log-in answer no command of the user's: the runaway count
          // starts with his first.
          Row(s).RunawayText.clear();
          return;
        }
        // Without stored messages no mail notice follows; a user whose "Logon 4" commands
        // did not prompt would then wait for a prompt that never comes.
        if (!prompted) UserPrompt();
        Row(s).RunawayText.clear();
      },
      [](const std::exception& e) { return core::Describe(e); });
  // Outside the trap, so that the caller has its stream back after the early returns too.
  CurrentStream = s;
}

// Sends the farewell and asks the front end to close the connection. Unlike DisconnectStream, the
// code here neither sets state 9 nor calls UserLoggedInOut itself.
bool Link::UserBye(std::string_view) {
  core::TrapVoid(
      node_.core.errors, "UserBye",
      [&] {
        const int s = CurrentStream;
        const Stream& row = Row(s);
        const platform::WallTime now = node_.clock.Now();
        const std::tm tm = UtcTm(now);
        const std::string pieces[] = {
            node_.settings.LogOut + " " + row.Name + ". ",
            row.Callsign,
            "de",
            node_.settings.ClusterCall,
            core::EnglishDateOf(now),
            TwoDigits(tm.tm_hour) + TwoDigits(tm.tm_min) + "Z",
            " QZC >",
            std::string(kCrLf),
        };
        std::string goodbye;
        // The pieces are joined by single blanks. The first is never empty, as it holds at least
        // the full stop, so each later piece, the line end included, gets a blank before it.
        for (const std::string& piece : pieces) {
          if (!goodbye.empty()) goodbye.push_back(' ');
          goodbye.append(piece);
        }
        SendToStream(goodbye);
        SendCompleted = 0;
        std::string record = "8";
        record.append(1, kFieldSep).append(std::to_string(s)).append(1, kFieldSep);
        record.append("Disconnect").append(1, kFieldSep).append(std::to_string(Row(s).ConnId));
        // The front end closes the connection once it has written the farewell, which
        // reaches it first: a node killed from here on does not leave him held there and
        // told to wait for the node. The stream is freed once the farewell has left (below).
        SendToWinsockQuiet(record);
        // SendToWinsockQuiet adds the record end itself, but the queue stores the record as given,
        // so it is appended only now. Added earlier, it would go out twice.
        record.push_back(kRecordEnd);
        DisconnectMsgQueueAdd(record);
        node_.users.SaidBye(s);
      },
      [](const std::exception& e) { return core::Describe(e); });
  return true;
}

bool Link::UserEcho(std::string_view line) {
  core::TrapVoid(
      node_.core.errors, "UserEcho",
      [&] {
        // Drops five characters, the length of "ECHO" and a blank: "ECHO hi" answers "hi". A
        // shorter line answers with an empty line.
        const std::string_view rest = line.size() > 5 ? line.substr(5) : std::string_view();
        SendToStream(std::string(rest) + std::string(kCrLf));
      },
      [](const std::exception& e) { return core::Describe(e); });
  return true;
}

// Format 0 switches back to the plain format and leaves CustomPrompt alone. For other values the
// prompt decides: a stream that already has the node's own prompt gets format 1 whatever was
// asked, and one without it gets format 1 only for 1, otherwise -1.
void Link::SetClientSpotFormat(int format) {
  core::TrapVoid(
      node_.core.errors, "SetClientSpotFormat",
      [&] {
        const int s = CurrentStream;
        Stream& row = Row(s);
        if (format == 0) {
          row.SpotFormat = 0;
          PaintLabel(ui::ColorYellow);
          return;
        }
        const std::string ownPrompt = node_.settings.ClusterCall + ">";
        if (row.CustomPrompt != ownPrompt) {
          if (format == 1) {
            // From now on UserPrompt sends this short text in place of the dated prompt. The path
            // then goes on below to set the format and tell the front end.
            row.CustomPrompt = ownPrompt;
            PaintLabel(kMagenta);
          } else {
            row.SpotFormat = -1;
            PaintLabel(ui::ColorGreen);
            if (FrontEndHello && !OldFrontEnd(FrontEndVersion)) {
              std::string record = "17";
              record.append(1, kFieldSep).append(std::to_string(s)).append(1, kFieldSep).append("QZU");
              SendToWinsockQuiet(record);
            }
            return;
          }
        }
        PaintLabel(kMagenta);
        row.SpotFormat = 1;
        std::string record = "16";
        record.append(1, kFieldSep).append(std::to_string(s)).append(1, kFieldSep).append("HRD");
        SendToWinsockQuiet(record);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

}  // namespace qz::link

// The settings report (STAT/USER, STATUSER, SH/SETTINGS), SH/VERSION, SH/PROMPT,
// SH/RESOLUTION, SH/WIDTH and the uptime texts. None of them prompts: the interpreter and
// the SHOW dispatcher do.
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>

#include "app/app.h"
#include "app/node.h"
#include "commands/commands.h"
#include "commands/words.h"
#include "core/reporter.h"

namespace qz::commands {

namespace {

// One Yes/No line of the settings report: the text in front, the bit tested in the user's option
// word, and which state of that bit reads as Yes.
struct ReportRow {
  std::string_view label;
  std::uint32_t bit;
  bool setMeansNo;  // the bits whose set state suppresses spots read "No" when set
};

// The option rows of the settings report, after the six station rows.
constexpr std::array<ReportRow, 23> kOptionRows{{
    {" Login Info Req: ", 0x10000, false},
    {"   Req Announce: ", 0x8, false},
    {"       Req Beep: ", 0x100, false},
    {"       Req Echo: ", 0x20000, false},
    {"       Req Talk: ", 0x80, false},
    {"        Req WCY: ", 0x20, false},
    {"        Req WWV: ", 0x10, false},
    {"         Req WX: ", 0x40, false},
    {"   Req DX Spots: ", 0x2, false},
    {" Dx 2 Digit Res: ", 0x800, false},
    {"  Req BoB Spots: ", 0x4, false},
    {" Req Self Spots: ", 0, true},  // always "Yes"
    {"Req Beacon Spot: ", 0x40000, true},
    {"Req FT4   Spots: ", 0x4000000, false},
    {"Req FT8   Spots: ", 0x400000, false},
    {"Req CW    Spots: ", 0x800000, true},
    {"Req RTTY  Spots: ", 0x1000000, true},
    {"Req PSK   Spots: ", 0x2000000, false},
    {"Req MSK144 Spot: ", 0x8000000, false},
    {"Req SkimmerSpot: ", 0x80000, false},
    {"Req Skimmer Own: ", 0x10000000, true},
    {"Req SkimmerDupe: ", 0x200000, false},
    {"Req PSKReporter: ", 0x20000000, true},
}};

// Kept apart from kOptionRows because StatUser puts the Enhanced DxSpot line, which depends on
// SpotFormat and not on a bit, between the two groups.
constexpr std::array<ReportRow, 5> kDisplayRows{{
    {"  Show US State: ", 0x4000, false},
    {" Show Cty/State: ", 0x1000, false},
    {"   Show CQ Zone: ", 0x200, false},
    {"   Show DX Grid: ", 0x2000, false},
    {"  Show ITU Zone: ", 0x400, false},
}};

// The answer is Yes when the bit's state differs from setMeansNo. For the CW row, 0x800000 set
// gives true against true, hence No. A row with bit 0 never counts as set, so with setMeansNo true
// it reads Yes for any flags.
std::string_view YesNo(std::uint32_t flags, const ReportRow& row) {
  const bool set = (flags & row.bit) != 0;
  return set != row.setMeansNo ? "Yes" : "No";
}

// Seconds since 1 January 1970 of a local date and time "dd-Mmm-yyyy hh:mm:ss" or
// "yyyy-mm-dd hh:mm:ss" (a "T" may stand for the blank); nothing when it is neither.
std::optional<std::int64_t> LocalSecondsOf(std::string_view text) {
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char month[4] = {};
  const std::string t(text);
  // For 2024-03-05 10:20:30 this form stops early: %3c takes "03-" and the next character is not
  // the hyphen it needs. Fewer than six values come back, and the numeric form below then
  // overwrites all of them.
  if (std::sscanf(t.c_str(), "%d-%3c-%d %d:%d:%d", &d, month, &y, &h, &mi, &s) == 6) {
    // The position has to be a multiple of 3, or a piece across two names such as "anF" would
    // pass. Mar is found at 6, which gives month 3. The match is case-sensitive.
    const std::size_t at = kMonths.find(std::string_view(month, 3));
    if (at == std::string_view::npos || at % 3 != 0) return std::nullopt;
    mo = static_cast<int>(at / 3) + 1;
  } else if (std::sscanf(t.c_str(), "%d-%d-%d%*1[ T]%d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{y}, std::chrono::month{
                                             static_cast<unsigned>(mo)},
                                         std::chrono::day{static_cast<unsigned>(d)}};
  // ok() turns down dates that do not exist, such as 31 February or month 0.
  if (!date.ok() || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return std::nullopt;
  const auto days = std::chrono::sys_days{date}.time_since_epoch().count();
  // The fields are counted as if they were UTC, so the result can only be compared with a time
  // shifted to local, as RunningTime does. 02-Jan-1970 01:02:03 gives 86400 + 3600 + 120 + 3 =
  // 90123.
  return std::int64_t{days} * 86400 + h * 3600 + mi * 60 + s;
}

}  // namespace

// Builds the whole report as one reply, and also passes the option word on to UpdateUserSettings,
// so asking for the report is not purely a read.
void Commands::StatUser() {
  core::TrapVoid(
      node_.core.errors, "StatUser",
      [&] {
        const link::Stream& s = Current();
        const std::uint32_t flags = s.UserFlags;
        // 6 station rows, 23 option rows, the DxSpot line, 5 display rows and 2 closing rows fill
        // 37 entries. The 38th stays empty, and joining it makes the text end with a line break.
        // An added row needs a larger array, as lines[n++] does not check its bounds.
        std::array<std::string, 38> lines;
        std::size_t n = 0;
        lines[n++] = "       Callsign: " + s.Callsign;
        lines[n++] = "           Name: " + s.Name;
        lines[n++] = "      Home Node: " + s.HomeNode;
        lines[n++] = "       Home QTH: " + s.Qth;
        lines[n++] = "       Location: " + s.Location;
        lines[n++] = "        Locator: " + s.Locator;
        for (const ReportRow& row : kOptionRows) {
          lines[n++] = std::string(row.label) + std::string(YesNo(flags, row));
        }
        lines[n++] = s.SpotFormat != 0 ? "Enhanced DxSpot: Yes" : "Enhanced DxSpot: No";
        for (const ReportRow& row : kDisplayRows) {
          lines[n++] = std::string(row.label) + std::string(YesNo(flags, row));
        }
        lines[n++] = "  DX Spot Width: " + std::to_string(s.Width);
        lines[n++] = "   Type of User: U ";
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
          if (i > 0) text += kCrLf;
          text += lines[i];
        }
        Reply(text);
        // The option word is written as a signed number: with only bit 31 set, the text is
        // -2147483648. Whoever reads it back must allow for the minus sign.
        node_.filters.UpdateUserSettings(s.Callsign,
                           "SETTINGS^^" + std::to_string(static_cast<std::int32_t>(flags)), true);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

// PopulateUpdate and RunningTime run before the first reply because the lines below only copy
// stored version and uptime texts.
void Commands::ShowVersion() {
  node_.update.PopulateUpdate();
  RunningTime();
  const auto& v = node_.update.CurrentVersions;
  const std::string crlf(kCrLf);
  Reply("Winsock:    Uptime " + FrontEndUptime + "    Version " + node_.link.FrontEndVersion + crlf);
  Reply("Cluster:    Uptime " + NodeUptime + "    Version " + std::string(app::ProgramVersion) +
        crlf);
  Reply("USDB (US/VE): " + v.at(1) + crlf);
  Reply("Grid Squares: " + v.at(2) + crlf);
  Reply("Countries:    " + v.at(3) + crlf);
  Reply("Bad Words:    " + v.at(4) + crlf);
  Reply("Special Call: " + v.at(6) + crlf);
  Reply("Win OS:       " + node_.environment.SystemName + crlf);
  Reply("Tor List:   " + v.at(7) + crlf);
}

// Without a custom prompt nothing is replied, and the user just sees the next prompt.
void Commands::ShowPrompt() {
  const std::string& prompt = Current().CustomPrompt;
  if (prompt.empty()) return;
  Reply("User prompt set to " + prompt + std::string(kCrLf));
}

void Commands::ShowResolution() {
  core::TrapVoid(
      node_.core.errors, "ShowResolution",
      [&] {
        // This is the bit that the settings report shows as Dx 2 Digit Res.
        Reply((Current().UserFlags & 0x800) != 0 ? "DX Spot resolution set to 2 digits.\r\n"
                                                 : "DX Spot resolution set to 1 digit.\r\n");
      },
      [](const std::exception&) { return std::string(); });
}

void Commands::ShowWidth() {
  core::TrapVoid(
      node_.core.errors, "ShowWidth",
      [&] {
        Reply("DX Spot width set to " + std::to_string(Current().Width) + " characters." +
              std::string(kCrLf));
      },
      [](const std::exception&) { return std::string(); });
}

// Refreshes FrontEndUptime and NodeUptime at most once a minute, so callers can run it before each
// use at little cost. The stored minute is updated last: if something throws on the way, the next
// call tries again.
void Commands::RunningTime() {
  core::TrapVoid(
      node_.core.errors, "RunningTime",
      [&] {
        const platform::WallTime now = node_.clock.Now();
        const std::int64_t minute = EpochMinutesAt(now);
        if (minute == UptimeMinute) return;
        // A start time the front end gave in a form not understood leaves its uptime as it
        // was rather than holding up the node's own.
        if (const auto start = LocalSecondsOf(FrontEndStartTime)) {
          // The start time is local, so the current time is moved to local by the UTC offset
          // before the two are subtracted.
          const std::int64_t localNow =
              std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count() +
              node_.clock.UtcOffsetSeconds(now);
          // 93784 seconds split into 1 day (93784 / 86400), 2 hours (26 % 24) and 3 minutes (1563
          // % 60); the 4 seconds left over are dropped.
          const std::int64_t seconds = localNow - *start;
          FrontEndUptime = UptimeText(seconds / 86400, seconds / 3600 % 24, seconds / 60 % 60);
        }
        // The node's own uptime is counted in whole minutes from the start, so no time zone enters
        // into it: 1563 minutes also give 1 day, 2 hours and 3 minutes.
        const std::int64_t m = minute - NodeStartMinute;
        NodeUptime = UptimeText(m / 1440, m / 60 % 24, m % 60);
        ShowNodeUptimeLabel();
        UptimeMinute = minute;
      },
      [](const std::exception&) { return std::string(); });
}

}  // namespace qz::commands

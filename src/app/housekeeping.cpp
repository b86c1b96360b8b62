/*
 * Keeps the node's data folders from filling up: it deletes files whose names carry no recent
 * date, moves badly named user files aside and removes temporary files whose process is gone.
 * UserDirectoryCleanUp does the start-up work and records the day in LastRollOverDay;
 * DateRollOver2 compares against that day and runs RemoveOldFiles when it has changed. The sweeps
 * reach their folders through SweepFolder, which refuses a folder that leads out of the data
 * folder. Two flags keep RemoveOldFiles and UserDirectoryCleanUp from being entered again while
 * they run.
 */
#include "app/housekeeping.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/node.h"
#include "core/files.h"
#include "core/numbers.h"
#include "core/reporter.h"

namespace qz::app {

namespace fs = std::filesystem;

namespace {

// Folders are spelled exactly as start-up creates them; names are case-sensitive here, so
// "badspotsTOR" would name a folder that never exists. The front end's own log folders
// are not swept: its folder comes from the front end's identity line, and the node deletes
// nothing outside its own data folders.
constexpr std::array<SweepRow, 15> kOldFileSweep = {{
    {"data/dx", "old*.*", false},
    {"data/debug", "*.log*", false},
    {"data/log", "*.dat*", true},
    {"data/badspots", "*.xxx", false},
    {"data/log/conn", "*.*", false},
    {"data/badinfo", "*2023.log", false},
    {"data/busted", "*.txt", false},
    {"data/busted/cw", "*.txt", false},
    {"data/busted/ft4", "*.txt", false},
    {"data/busted/ft8", "*.txt", false},
    {"data/busted/psk", "*.txt", false},
    {"data/busted/rtty", "*.txt", false},
    {"data/busted/unknown", "*.txt", false},
    {"data/badspotsIP", "*.txt", false},
    {"data/badspotsTor", "*.txt", false},
}};

// Differs from the daily table: it takes the .log files of badspots and every .log of badinfo,
// adds badspotters and badnodes, and leaves out the busted folders. A true in the last column
// compares only the start of the date.
constexpr std::array<SweepRow, 8> kStartupSweep = {{
    {"data/dx", "old*.*", false},
    {"data/debug", "*.log*", false},
    {"data/log", "*.dat*", true},
    {"data/badspots", "*.log*", false},
    {"data/log/conn", "*.*", false},
    {"data/badinfo", "*.log", false},
    {"data/badspotters", "*.log*", false},
    {"data/badnodes", "*.log*", false},
}};

constexpr std::array<std::string_view, 3> kNeverBadWords = {"GSWL", "BRS", "ONL"};
// Command texts as they look in a file name, where "p" stands for "/": "SHpDX" is SH/DX.
constexpr std::array<std::string_view, 4> kCommandWords = {"SHpDX", "pAG", "pAE", "pQRP"};
// Files that earlier versions left in the program folder.
constexpr std::array<std::string_view, 3> kLeftoverFiles = {"NodeList.txt", "PC92List.txt",
                                                            "unsortedCty.txt"};

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The folder when it exists and lies in the home folder's data folder, following links.
std::optional<fs::path> SweepFolder(const fs::path& home, std::string_view relative) {
  const fs::path folder = home / relative;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  // Resolving links first means that a data/log linking to /var/log is seen as /var/log and
  // refused.
  const fs::path real = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  const fs::path data = fs::canonical(home / "data", ec);
  if (ec) return std::nullopt;
  // Paths are compared part by part, not as text, so "/node/data2" does not pass as lying in
  // "/node/data". The folder is accepted only when every part of the data path was matched.
  auto [d, r] = std::mismatch(data.begin(), data.end(), real.begin(), real.end());
  if (d != data.end()) return std::nullopt;
  return folder;
}

// The plain files of a folder matching the pattern, by name. Links and folders are left
// alone whatever their names.
std::vector<std::string> MatchingFiles(const fs::path& folder, std::string_view pattern) {
  std::vector<std::string> names;
  std::error_code ec;
  // A listing error ends the loop without throwing, and the names found so far are still returned.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    // symlink_status looks at the entry itself; status would follow a link and report its target
    // as a regular file. An entry whose type cannot be read is skipped too.
    if (it->symlink_status(typeEc).type() != fs::file_type::regular) continue;
    std::string name = it->path().filename().string();
    if (core::MatchesWildcard(name, pattern)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the process that made a temporary file is gone. This process counts as gone:
// nothing of its own is being saved while it starts.
bool OwnerGone(long pid) {
  // To kill, zero and negative numbers mean process groups, so they prove nothing about one owner
  // and the file is kept.
  if (pid <= 0) return false;
  if (pid == static_cast<long>(::getpid())) return true;
  // Signal 0 sends nothing and only tests for the process. Only ESRCH counts as gone; EPERM means
  // that the process exists but belongs to another user.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool CarriesRecentDate(std::string_view name, const std::vector<std::string>& dates,
                       bool dayMonthOnly) {
  for (const std::string& date : dates) {
    // With dayMonthOnly the first six characters of the date are enough, so whatever follows them
    // in the date need not appear in the name.
    const std::string_view key = dayMonthOnly ? std::string_view(date).substr(0, 6) : date;
    if (Contains(name, key)) return true;
  }
  return false;
}

// 0 Sunday .. 6 Saturday of the local date.
int LocalWeekday(const platform::Clock& clock) {
  const platform::WallTime now = clock.Now();
  const auto local = now + std::chrono::seconds(clock.UtcOffsetSeconds(now));
  const auto days = std::chrono::floor<std::chrono::days>(local.time_since_epoch()).count();
  // The added 7 keeps the remainder from being negative for days before 1970. Day 0 gives (0 + 7 +
  // 4) % 7 = 4, Thursday; day -1 gives (-1 + 7 + 4) % 7 = 3, Wednesday.
  return static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1 January 1970 was a Thursday
}

}  // namespace

std::span<const SweepRow> OldFileSweepTable() { return kOldFileSweep; }
std::span<const SweepRow> StartupSweepTable() { return kStartupSweep; }

// The order of the tests matters: a never-bad word clears the name before anything else is looked
// at, and a command word condemns it before the call is checked. True means that
// UserDirectoryCleanUp moves the file to the bad folder.
bool IsBadUserFileName(std::string_view name, const std::function<bool(std::string&)>& validCall) {
  for (std::string_view word : kNeverBadWords) {
    if (Contains(name, word)) return false;
  }
  std::string m(name);
  // Every lower-case "p" is turned back into "/", so "W1AWpP.dat" is tested as the call "W1AW/P".
  std::replace(m.begin(), m.end(), 'p', '/');
  const std::size_t dot = m.find('.');
  // The name must hold exactly one dot; none, or a second one, makes it bad.
  if (dot == std::string::npos || m.find('.', dot + 1) != std::string::npos) return true;
  std::string call = m.substr(0, dot);
  for (std::string_view word : kCommandWords) {
    if (Contains(name, word)) return true;
  }
  if (call.size() < 3) return true;
  // validCall takes the call by reference and may change it, so the tests below work on what it
  // leaves. Without a validCall this test is skipped.
  if (validCall && !validCall(call)) return true;
  if (Contains(call, "-")) return true;
  // Calls of up to seven characters are accepted here and never reach the length and doubling
  // tests.
  if (call.size() <= 7) return false;
  if (call.size() > 10 && !Contains(call, "/")) return true;
  // A doubled call: the same half twice (halves of odd lengths round to even).
  const auto half = static_cast<std::size_t>(core::BankersRound(call.size() / 2.0));
  // Compares the first and the last `half` characters. Length 8 gives 4, so "K1ABK1AB" is bad;
  // length 9 gives 4.5, rounded to 4, so the middle character of "K1AB/K1AB" is ignored; length 11
  // gives 5.5, rounded to 6, so the two parts share the middle character.
  return call.compare(0, half, call, call.size() - half, half) == 0;
}

Housekeeping::Housekeeping(Node& node) : node_(node) {}

int Housekeeping::TodaysDayNumber() {
  std::string today = node_.core.dates.EnglishDate(0);
  return node_.core.dates.ConvertDate2Julian(today);
}

void Housekeeping::DateRollOver2() {
  int step = 10;
  core::TrapVoid(
      node_.core.errors, "DateRollOver2 ",
      [&] {
        node_.utc.DateRollOver();
        step = 20;
        const int day = TodaysDayNumber();
        step = 30;
        // Zero means that no day has been noted yet: this call only records today, and the sweep
        // waits for the next change of day.
        if (LastRollOverDay == 0) {
          LastRollOverDay = day;
          return;
        }
        // Any difference counts as a new day, so a clock set back to an earlier date also starts
        // the sweep.
        if (day == LastRollOverDay) return;
        step = 40;
        node_.users.UpdateIpNotOk();
        step = 50;
        RemoveOldFiles();
        // Noted last, so when UpdateIpNotOk throws, the day stays old and the next call tries
        // again. On a weekend RemoveOldFiles returns at once but the day is still noted, so old
        // files wait for a change of day that falls on a weekday.
        LastRollOverDay = day;
      },
      [&](const std::exception& e) {
        return " where = " + std::to_string(step) + " " + core::Describe(e);
      });
}

void Housekeeping::RemoveOldFiles() {
  const int weekday = LocalWeekday(node_.clock);
  // 0 is Sunday and 6 is Saturday, by local time.
  if (weekday == 0 || weekday == 6 || RemovingOldFiles) return;
  RemovingOldFiles = true;
  ui::MainWindow& ui = node_.ui;
  core::TrapVoid(
      node_.core.errors, "RemoveOldFiles ",
      [&] {
        std::vector<std::string> dates;
        // Day 0 is today, so the names kept are those carrying today's date or one of the
        // kDailySweepDays - 1 days before it.
        for (int n = 0; n < kDailySweepDays; ++n) dates.push_back(node_.core.dates.EnglishDate(n));

        // The whole list first, so deleting does not disturb the listings.
        std::vector<fs::path> doomed;
        doomed.reserve(100);
        for (const SweepRow& row : kOldFileSweep) {
          const std::optional<fs::path> folder = SweepFolder(node_.home, row.folder);
          if (!folder) continue;
          for (const std::string& name : MatchingFiles(*folder, row.pattern)) {
            // A matching file with no date in its name counts as old and is deleted.
            if (!CarriesRecentDate(name, dates, row.dayMonthOnly)) doomed.push_back(*folder / name);
          }
        }

        for (std::size_t i = 0; i < doomed.size(); ++i) {
          if (i == 0) {
            ui.ForceMonitorLine = true;
            ui.DisplayText("Deleting file(s)\r\n");
          }
          const std::string shown = doomed[i].string();
          ui.ForceMonitorLine = true;
          ui.DisplayText(shown + "\r\n");
          std::error_code ec;
          // The error_code form does not throw, so a file that cannot be deleted is reported and
          // the rest of the list is still worked through.
          fs::remove(doomed[i], ec);
          if (ec) {
            ui.ForceMonitorLine = true;
            ui.DisplayText("*** error ***   Can't delete " + shown + "\r\n");
            node_.core.errors.ErrorHandler("RemoveOldFiles " + ec.message() + " ", shown);
          }
        }
      },
      [&](const std::exception& e) { return core::Describe(e) + " "; });
  // Outside the trapped part, so the flag is also cleared after an exception; left set, it would
  // block every later sweep.
  RemovingOldFiles = false;
}

void Housekeeping::UserDirectoryCleanUp() {
  if (CleaningUserFolder) return;
  CleaningUserFolder = true;
  ui::MainWindow& ui = node_.ui;
  core::TrapVoid(
      node_.core.errors, "UserDirectoryCleanUp",
      [&] {
        const fs::path userFolder = node_.home / "data/user";
        const fs::path badFolder = userFolder / "bad";
        // A ValidCall set on this object takes the place of the link's own check.
        const std::function<bool(std::string&)> validCall =
            ValidCall ? ValidCall : [this](std::string& call) { return node_.link.ValidCall(call, false); };
        std::error_code ec;
        if (fs::is_directory(userFolder, ec)) {
          // MatchingFiles returns the complete list before the first file is moved, so the renames
          // do not disturb the listing. The bad folder itself is not in it, since only regular
          // files are.
          for (const std::string& name : MatchingFiles(userFolder, "*.*")) {
            if (!IsBadUserFileName(name, validCall)) continue;
            std::error_code ignored;
            // An older file of the same name in the bad folder makes way for the new one. Usually
            // there is none, so the outcome is ignored and the rename decides.
            fs::remove(badFolder / name, ignored);
            fs::rename(userFolder / name, badFolder / name);  // throws: ends the clean-up
          }
        }

        // This sweep is today's: the quarter-hour test sweeps again once the day has changed,
        // even when its first run falls after midnight (a start in the day's last minutes).
        LastRollOverDay = TodaysDayNumber();
        // On a weekend this call does nothing, but the start-up sweep below has no weekday test
        // and runs on any day.
        RemoveOldFiles();

        std::vector<std::string> dates;
        // This sweep counts its own number of days, apart from the daily one.
        for (int n = 0; n < kStartupSweepDays; ++n) dates.push_back(node_.core.dates.EnglishDate(n));
        bool first = true;
        for (const SweepRow& row : kStartupSweep) {
          const std::optional<fs::path> folder = SweepFolder(node_.home, row.folder);
          if (!folder) continue;
          for (const std::string& name : MatchingFiles(*folder, row.pattern)) {
            if (CarriesRecentDate(name, dates, row.dayMonthOnly)) continue;
            if (first) {
              ui.ForceMonitorLine = true;
              ui.DisplayText("Deleting file(s)\r\n\r\n");
              first = false;
            }
            ui.ForceMonitorLine = true;
            ui.DisplayText(name + "\r\n");
            fs::remove(*folder / name);  // throws: ends the clean-up
          }
        }

        for (std::string_view leftover : kLeftoverFiles) {
          const fs::path file = node_.home / leftover;
          if (fs::is_regular_file(file, ec)) node_.core.files.RemoveFile(file);
        }
        // Comes after the sweeps because both tables delete from this folder.
        node_.core.files.RemoveDirectory(node_.home / "data/log/conn");
      },
      [&](const std::exception& e) { return core::Describe(e); });
  CleaningUserFolder = false;
}

void Housekeeping::RemoveOrphanTempFiles(std::span<const std::string_view> dataFolders) {
  core::TrapVoid(
      node_.core.errors, "RemoveOrphanTempFiles",
      [&] {
        // The home folder is put in directly, because SweepFolder accepts only folders within data
        // and would refuse it.
        std::vector<fs::path> folders{node_.home};
        for (std::string_view relative : dataFolders) {
          if (auto folder = SweepFolder(node_.home, relative)) folders.push_back(*folder);
        }
        int removed = 0;
        for (const fs::path& folder : folders) {
          for (const std::string& name : MatchingFiles(folder, ".*.tmp-*-*")) {
            const std::optional<long> owner = core::TempFileOwner(name);
            // A file stays when its name yields no owner or when its process still runs, since
            // that save may not be finished.
            if (!owner || !OwnerGone(*owner)) continue;
            std::error_code ec;
            // Only real deletions are counted; a file that cannot be removed is passed over
            // without a message.
            if (fs::remove(folder / name, ec)) ++removed;
          }
        }
        // One log line gives the total, and nothing is logged when no file was removed.
        if (removed > 0) {
          node_.core.errors.ErrorHandler("RemoveOrphanTempFiles",
                                         std::to_string(removed) + " files of unfinished saves deleted");
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
}

}  // namespace qz::app

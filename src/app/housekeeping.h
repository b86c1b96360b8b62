#pragma once
// Old-file housekeeping: the node writes many daily files whose names carry the date, and
// deletes the old ones once a day (RemoveOldFiles, from the quarter-hour date test) and
// once per start with a shorter age (UserDirectoryCleanUp, from the history load), which
// also moves files out of the user folder that cannot be users.
//
// Nothing outside the home folder's data folders is ever deleted: every folder is one of
// the fixed rows below, and a folder that resolves elsewhere (a symbolic link) is skipped.
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace qz {
class Node;
}

namespace qz::app {

// One folder of a sweep: the files matching the pattern are deleted unless their name
// holds one of the recent dates (dayMonthOnly: its first six characters, dd-Mmm).
struct SweepRow {
  std::string_view folder;  // below the home folder
  std::string_view pattern;
  bool dayMonthOnly = false;
};

// The daily sweep over the last 17 days, in sweep order.
std::span<const SweepRow> OldFileSweepTable();
// The start-up sweep over the last 10 days, in sweep order.
std::span<const SweepRow> StartupSweepTable();

inline constexpr int kDailySweepDays = 17;
inline constexpr int kStartupSweepDays = 10;

// Whether a file of the user folder is no user (a command word, a mistyped or doubled
// call). validCall judges a callsign's structure and may upper-case it in place.
bool IsBadUserFileName(std::string_view name, const std::function<bool(std::string&)>& validCall);

class Housekeeping {
 public:
  explicit Housekeeping(Node& node);

  // The quarter-hour date test: the US/VE database age check, then, once the UTC day
  // number has changed since the last run (or since the start-up sweep), the date-change
  // steps.
  void DateRollOver2();
  // One daily sweep; nothing on Saturday and Sunday (local time) or while one runs.
  void RemoveOldFiles();
  // Once per start: moves the bad user files into data/user/bad, runs the daily sweep,
  // the start-up sweep and removes files left by earlier versions.
  void UserDirectoryCleanUp();

  // Once per start, before anything is saved: deletes the temporary files that saves cut
  // short (a crash, a kill) left in the home folder and in the given data folders below
  // it. Only names of the whole-file writers' own form, and only those whose process is
  // gone: the front end shares the home folder.
  void RemoveOrphanTempFiles(std::span<const std::string_view> dataFolders);

  // The structure check of a callsign; unset, the link's ValidCall without the log-in
  // checks.
  std::function<bool(std::string& call)> ValidCall;

  int LastRollOverDay = 0;  // the UTC day of the last sweep or date test; 0 before either
  bool RemovingOldFiles = false;
  bool CleaningUserFolder = false;

 private:
  int TodaysDayNumber();

  Node& node_;
};

}  // namespace qz::app

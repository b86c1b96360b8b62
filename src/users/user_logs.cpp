// The day logs of log-ins, log-outs and reconnects: three lists of the current UTC day in
// memory (by call, by arrival, by address), written whole to the day's three files at most
// once a minute, at the day turn and at shutdown, and read back at start-up. SH/LOG reads
// the files, which is why the two sorted lists stay sorted on insert.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/node.h"
#include "core/reporter.h"
#include "users/users.h"

namespace qz::users {

namespace {

constexpr int kWriteTimer = 19;

// Puts entry in order into a list whose every element is an entry; an empty element 0
// alone stands for an empty list. A repeated entry is kept once.
void AddSorted(core::StringArray& list, std::string entry) {
  if (list.empty() || (list.size() == 1 && list[0].empty())) {
    list.assign(1, std::move(entry));
    return;
  }
  const auto it = std::lower_bound(list.begin(), list.end(), entry);
  if (it != list.end() && *it == entry) return;
  list.insert(it, std::move(entry));
}

std::string JoinCrLf(const core::StringArray& list) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i != 0) out += "\r\n";
    out += list[i];
  }
  return out;
}

}  // namespace

std::filesystem::path Users::UserLogFolder() const { return node_.home / "data" / "log" / "user"; }

void Users::UpdateUserLog(std::string_view code) {
  const auto started = std::chrono::steady_clock::now();
  int step = 0;
  std::string call;
  core::TrapVoid(
      node_.core.errors, "UpdateUserLog ",
      [&] {
        platform::Timer& timer = node_.scheduler.Timer1[kWriteTimer];
        if (!timer.Enabled()) timer.Enabled(true);
        step = 1;
        const std::string today = node_.core.dates.EnglishDate(0);
        if (UserLogDate != today) {
          // The first event of a new day closes the old one.
          DelayedWriteUpdateUserLog();
          UserLogDate = today;
          DayLogByCall.assign(1, std::string());
          DayLogByTime.assign(1, std::string());
          DayLogByAddress.assign(1, std::string());
        }
        step = 2;
        const link::Stream& s = node_.link.Row(node_.link.CurrentStream);
        call = s.Callsign;
        const std::size_t dash = call.find('-');
        const std::string base = dash == std::string::npos ? call : call.substr(0, dash);
        const std::string ssid = dash == std::string::npos ? std::string("0") : call.substr(dash);
        step = 3;
        const int tsm = node_.utc.Tsm();
        char time[16];
        std::snprintf(time, sizeof time, "%02d%02d:%02d", tsm / 3600, tsm / 60 % 60, tsm % 60);
        const std::string when = " " + std::string(time) + " ";
        const std::string c(code);
        AddSorted(DayLogByCall, base + when + s.Address + " " + c + " " + ssid);
        step = 4;
        DayLogByTime.push_back(call + when + s.Address + " " + c);
        AddSorted(DayLogByAddress, s.Address + when + call + " " + c);
        UserLogUnwritten = true;
        step = 5;
        if (code != "0") {
          const auto us =
              std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
          node_.ui.lblSpotData[53].Caption = std::to_string(us.count()) + " us";
        }
      },
      [&](const std::exception& e) { return call + " where = " + std::to_string(step) + " " + core::Describe(e); });
}

void Users::DelayedWriteUpdateUserLog(std::string_view) {
  // Only lists with news are written: a day whose files could not be read at start-up is
  // not overwritten with nothing at shutdown.
  if (UserLogDate.empty() || !UserLogUnwritten) return;
  int step = 0;
  core::TrapVoid(
      node_.core.errors, "DelayedWriteUpdateUserLog where = ",
      [&] {
        core::Files& files = node_.core.files;
        const std::filesystem::path folder = UserLogFolder();
        files.AddDirectory(folder);
        const std::string prefix = UserLogDate;
        step = 1;
        bool ok = files.WriteToHd(folder / (prefix + "-time.dat"), JoinCrLf(DayLogByTime), false);
        step = 2;
        ok = files.WriteToHd(folder / (prefix + "-cs.dat"), JoinCrLf(DayLogByCall), false) && ok;
        step = 3;
        ok = files.WriteToHd(folder / (prefix + "-ip.dat"), JoinCrLf(DayLogByAddress), false) && ok;
        // A file that could not be written is tried again after the next event.
        UserLogUnwritten = !ok;
      },
      [&](const std::exception& e) { return std::to_string(step) + " " + core::Describe(e); });
}

void Users::LoadUserLogs() {
  core::TrapVoid(
      node_.core.errors, "LoadUserLogs",
      [&] {
        // A reload at a front-end reconnect would otherwise drop the events of the last
        // minute that the files do not hold yet.
        DelayedWriteUpdateUserLog();
        if (UserLogDate.empty()) UserLogDate = node_.core.dates.EnglishDate(0);
        const std::filesystem::path folder = UserLogFolder();
        DayLogByCall = LoadFileToArrayTrim(folder / (UserLogDate + "-cs.dat"), "\r\n");
        DayLogByAddress = LoadFileToArrayTrim(folder / (UserLogDate + "-ip.dat"), "\r\n");
        DayLogByTime = LoadFileToArrayTrim(folder / (UserLogDate + "-time.dat"), "\r\n");
      },
      [](const std::exception& e) { return core::Describe(e); });
}

core::StringArray Users::LoadFileToArrayTrim(const std::filesystem::path& path, std::string_view separator) {
  core::StringArray list;
  const std::string text = node_.core.files.GetBinaryData(path);
  if (text.empty()) {
    list.emplace_back();
    return list;
  }
  core::SplitToArray(text, list, separator);
  while (list.size() > 1 && list.back().size() < 10) list.pop_back();
  if (list.size() == 1 && list[0].size() < 10) list[0].clear();
  return list;
}

}  // namespace qz::users

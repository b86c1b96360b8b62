// The day logs of log-ins, log-outs and reconnects: three files per UTC day (by call, by
// arrival, by address). A busy node's day may hold millions of events, so the day is never
// read into memory: the events not yet written wait in three small lists. The by-arrival
// file takes them a second after they happen, by an append; the two sorted files, which
// SH/LOG bisects, are rewritten with them merged in at most once a minute, at the day turn
// and at shutdown. A node killed in between leaves its last events in the by-arrival file
// alone, and the next start merges them into the sorted files from there.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <system_error>
#include <vector>

#include "app/node.h"
#include "core/files.h"
#include "core/reporter.h"
#include "users/day_file.h"
#include "users/users.h"

namespace qz::users {

namespace {

constexpr int kWriteTimer = 19;
// How far back from its last event the by-arrival file is compared with the sorted files at
// start-up: well over the minute that the sorted files may lag it.
constexpr int kRecoverSeconds = 300;

// Seconds of the day of an entry's "hhmm:ss"; -1 when it is none.
int EntrySeconds(std::string_view time) {
  if (time.size() != 7 || time[4] != ':') return -1;
  int value[3] = {0, 0, 0};
  const std::size_t at[3] = {0, 2, 5};
  for (int i = 0; i < 3; ++i) {
    for (std::size_t k = at[i]; k < at[i] + 2; ++k) {
      if (time[k] < '0' || time[k] > '9') return -1;
      value[i] = value[i] * 10 + (time[k] - '0');
    }
  }
  return value[0] * 3600 + value[1] * 60 + value[2];
}

// What goes before events appended to the by-arrival file: its empty first line when the
// file is new, a line end when its last line lost its own (a write cut short), so that no
// event runs into the one before.
std::string_view AppendLead(const std::filesystem::path& path) {
  const std::optional<char> last = core::LastByteOf(path);
  return last == '\n' ? "" : "\r\n";
}

// The first line of a sorted day file that does not sort before key; empty when none.
std::string FirstLineFrom(DayFile& file, const std::string& key) {
  const std::uint64_t end = file.ContentEnd();
  const std::uint64_t at = file.Partition(end, [&](std::string_view line) { return line < key; });
  std::uint64_t next = end;
  return at < end ? file.LineAt(at, end, next) : std::string();
}

// Whether a sorted day file holds the entry as one of its lines.
bool SortedFileHolds(DayFile& file, const std::string& entry) { return FirstLineFrom(file, entry) == entry; }

// The three entries of one event: by call (base call first, its SSID last, "0" for none),
// by arrival, and by address. when is the event's "hhmm:ss".
struct DayLogEntries {
  std::string byCall, byTime, byAddress;
};
DayLogEntries MakeDayLogEntries(const std::string& call, std::string_view when, const std::string& address,
                                std::string_view code) {
  const std::size_t dash = call.find('-');
  const std::string base = dash == std::string::npos ? call : call.substr(0, dash);
  const std::string ssid = dash == std::string::npos ? std::string("0") : call.substr(dash);
  const std::string mid = " " + std::string(when) + " ";
  const std::string c(code);
  return {base + mid + address + " " + c + " " + ssid, call + mid + address + " " + c,
          address + mid + call + " " + c};
}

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

// The day file at path with the entries added: merged in order into a sorted file (an
// entry the file holds already is not added again), after the lines of the by-arrival file.
// The file's own lines are kept as they were always read back: without the short remnants
// (under 10 characters) at its end; with none left, the by-arrival file starts with its
// empty line. False when the old file could not be read or the new one not written; the
// old file then stays as it was.
bool MergeDayFile(core::Files& files, core::Reporter& log, const std::filesystem::path& path,
                  const core::StringArray& entries, bool sorted) {
  DayFile old(path);
  std::error_code ec;
  if (!old.ok() && std::filesystem::exists(path, ec)) {
    log.ErrorHandler("DelayedWriteUpdateUserLog", path.string() + " could not be read");
    return false;
  }
  // The end of the last line of 10 characters or more: what the day keeps of the file.
  std::uint64_t keepEnd = 0;
  if (old.ok() && !old.Backward(0, old.size(), [&](std::string_view line, std::uint64_t, std::uint64_t end) {
        if (line.size() < 10) return true;
        keepEnd = end;
        return false;
      })) {
    log.ErrorHandler("DelayedWriteUpdateUserLog", path.string() + " could not be read");
    return false;
  }
  bool readFailed = false;
  const bool written = files.WriteStreamToHd(path, [&](const core::Files::Put& put) {
    const auto line = [&](std::string_view text) { return put(text) && put("\r\n"); };
    std::size_t next = 0;  // the first entry not yet written
    const auto entry = [&]() -> const std::string* {
      while (next < entries.size() && entries[next].empty()) ++next;  // element 0 of an empty list
      return next < entries.size() ? &entries[next] : nullptr;
    };
    if (keepEnd == 0 && !sorted && !line("")) return false;
    // A take that answers false stops the walk for a failed write (reported as such) or a
    // failed read.
    bool stopped = false;
    const auto stop = [&] {
      stopped = true;
      return false;
    };
    const bool read =
        keepEnd == 0 || old.Forward(0, keepEnd, [&](std::string_view text, std::uint64_t start, std::uint64_t end) {
          if (sorted) {
            for (const std::string* e = entry(); e && *e < text; e = entry()) {
              if (!line(*e)) return stop();
              ++next;
            }
            if (const std::string* e = entry(); e && *e == text) ++next;
          }
          if (end - start <= DayFile::kMaxLine) return line(text) || stop();
          bool putOk = true;
          if (!old.Copy(start, end, [&](std::string_view piece) { return putOk = put(piece); })) {
            readFailed = putOk;
            return stop();
          }
          return put("\r\n") || stop();
        });
    if (!read) readFailed = true;
    if (!read || stopped) return false;
    for (const std::string* e = entry(); e; e = entry()) {
      if (!line(*e)) return false;
      ++next;
    }
    return true;
  });
  if (readFailed) log.ErrorHandler("DelayedWriteUpdateUserLog", path.string() + " could not be read");
  return written;
}

}  // namespace

std::filesystem::path Users::UserLogFolder() const { return node_.home / "data" / "log" / "user"; }

bool Users::LoggedInHere(std::string_view baseCall) {
  const std::string call(baseCall);
  if (call.empty()) return false;
  if (loggedHere_.contains(call)) return true;
  if (notLoggedHere_.contains(call)) return false;
  // The by-call entries begin with the base call and a blank: the day's events not yet
  // written, then every day file.
  const std::string key = call + " ";
  const auto held = std::lower_bound(DayLogByCall.begin(), DayLogByCall.end(), key);
  bool found = held != DayLogByCall.end() && held->starts_with(key);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(UserLogFolder(), ec), end; !found && !ec && it != end;
       it.increment(ec)) {
    if (!it->path().filename().string().ends_with("-cs.dat")) continue;
    DayFile file(it->path());
    found = file.ok() && FirstLineFrom(file, key).starts_with(key);
  }
  // A folder that could not be read is asked again next time.
  if (found) {
    loggedHere_.insert(call);
  } else if (!ec || ec == std::errc::no_such_file_or_directory) {
    // Mail passing through names calls without end; past the bound the memory starts anew,
    // which costs one search a call again, not a wrong answer.
    if (notLoggedHere_.size() >= kMaxNotLoggedHere) notLoggedHere_.clear();
    notLoggedHere_.insert(call);
  }
  return found;
}

void Users::BeginDayLogEvent() {
  platform::Timer& timer = node_.scheduler.Timer1[kWriteTimer];
  if (!timer.Enabled()) timer.Enabled(true);
  if (!byTimeWrite_.Enabled()) byTimeWrite_.Restart();
  const std::string today = node_.core.dates.EnglishDate(0);
  if (UserLogDate != today) {
    // The first event of a new day closes the old one. What its by-arrival file still did
    // not take is lost with it, and counted.
    DelayedWriteUpdateUserLog();
    if (DayLogByTime.size() > 1) byTimeDropped_ += DayLogByTime.size() - 1;
    UserLogDate = today;
    DayLogByCall.assign(1, std::string());
    DayLogByTime.assign(1, std::string());
    DayLogByAddress.assign(1, std::string());
  }
}

void Users::AddDayLogEvent(const std::string& call, const std::string& address, std::string_view code) {
  const int tsm = node_.utc.Tsm();
  char time[16];
  std::snprintf(time, sizeof time, "%02d%02d:%02d", tsm / 3600, tsm / 60 % 60, tsm % 60);
  DayLogEntries entries = MakeDayLogEntries(call, time, address, code);
  notLoggedHere_.erase(std::string(core::RemoveSsid(call)));
  AddSorted(DayLogByCall, std::move(entries.byCall));
  DayLogByTime.push_back(std::move(entries.byTime));
  AddSorted(DayLogByAddress, std::move(entries.byAddress));
  UserLogUnwritten = true;
  // A by-arrival file that takes nothing (a FIFO, a folder, a full disk) would have the
  // events pile up in memory all day. The oldest half goes at once, so that dropping costs
  // about one move an event, not a move of the whole list at every event.
  if (DayLogByTime.size() > kDayLogHeldMost + 1) {
    const std::size_t drop = DayLogByTime.size() - 1 - kDayLogHeldMost / 2;
    DayLogByTime.erase(DayLogByTime.begin() + 1, DayLogByTime.begin() + 1 + static_cast<std::ptrdiff_t>(drop));
    if (byTimeDropped_ == 0) {
      node_.core.errors.ErrorHandler("UpdateUserLog", (UserLogFolder() / (UserLogDate + "-time.dat")).string() +
                                                          " takes no events: of those waiting for it, at most the newest " +
                                                          std::to_string(kDayLogHeldMost) + " are kept");
    }
    byTimeDropped_ += drop;
  }
}

void Users::UpdateUserLog(std::string_view code) {
  const auto started = std::chrono::steady_clock::now();
  int step = 0;
  std::string call;
  core::TrapVoid(
      node_.core.errors, "UpdateUserLog ",
      [&] {
        step = 1;
        BeginDayLogEvent();
        step = 2;
        const int stream = node_.link.CurrentStream;
        const link::Stream& s = node_.link.Row(stream);
        call = s.Callsign;
        step = 3;
        AddDayLogEvent(call, s.Address, code);
        step = 4;
        NoteOpenLogIn(stream, s, code);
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
  WriteOpenLogIns();
  if (UserLogDate.empty() || !UserLogUnwritten) return;
  int step = 0;
  core::TrapVoid(
      node_.core.errors, "DelayedWriteUpdateUserLog where = ",
      [&] {
        core::Files& files = node_.core.files;
        const std::filesystem::path folder = UserLogFolder();
        files.AddDirectory(folder);
        const std::string prefix = UserLogDate;
        struct DayList {
          std::string_view suffix;
          core::StringArray& entries;
          bool sorted;
        };
        const DayList lists[] = {{"-cs.dat", DayLogByCall, true}, {"-ip.dat", DayLogByAddress, true}};
        // A list whose file could not be written keeps its events for the next write.
        bool ok = WriteUserLogByTime();
        for (const DayList& l : lists) {
          ++step;
          // A list written before, when another file failed, leaves its big file alone.
          if (l.entries.size() <= 1 && (l.entries.empty() || l.entries[0].empty())) continue;
          if (MergeDayFile(files, node_.core.errors, folder / (prefix + std::string(l.suffix)), l.entries, l.sorted)) {
            l.entries.assign(1, std::string());
          } else {
            ok = false;
          }
        }
        UserLogUnwritten = !ok;
      },
      [&](const std::exception& e) { return std::to_string(step) + " " + core::Describe(e); });
}

bool Users::WriteUserLogByTime() {
  if (UserLogDate.empty() || DayLogByTime.size() <= 1) return true;
  bool written = false;
  core::TrapVoid(
      node_.core.errors, "WriteUserLogByTime",
      [&] {
        const std::filesystem::path path = UserLogFolder() / (UserLogDate + "-time.dat");
        std::string text(AppendLead(path));
        for (std::size_t i = 1; i < DayLogByTime.size(); ++i) {
          if (i > 1) text += "\r\n";
          text += DayLogByTime[i];
        }
        written = node_.core.files.AppendToHd(path, text);
        if (!written) return;
        DayLogByTime.assign(1, std::string());
        if (byTimeDropped_ > 0) {
          node_.core.errors.ErrorHandler("WriteUserLogByTime", path.string() + " takes events again; " +
                                                                   std::to_string(byTimeDropped_) +
                                                                   " events of the by-arrival day log were dropped "
                                                                   "while it took none");
          byTimeDropped_ = 0;
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
  return written;
}

void Users::RecoverUserLogDay(const std::string& date) {
  const std::filesystem::path folder = UserLogFolder();
  const std::filesystem::path byTimePath = folder / (date + "-time.dat");
  // Anything but a regular file there is named once and passed over.
  if (!node_.core.files.ReadableFile(byTimePath)) return;
  DayFile byTime(byTimePath);
  if (!byTime.ok()) return;
  // The last events, newest first.
  std::vector<std::string> recent;
  int newest = -1;
  const bool read = byTime.Backward(0, byTime.ContentEnd(), [&](std::string_view line, std::uint64_t, std::uint64_t) {
    if (line.size() < 10) return true;
    const std::size_t blank = line.find(' ');
    const int secs = blank == std::string_view::npos ? -1 : EntrySeconds(line.substr(blank + 1, 7));
    if (secs < 0) return true;
    if (newest < 0) newest = secs;
    if (secs < newest - kRecoverSeconds) return false;
    recent.emplace_back(line);
    return true;
  });
  if (!read || recent.empty()) return;
  core::StringArray byCall{std::string()};
  core::StringArray byAddress{std::string()};
  DayFile cs(folder / (date + "-cs.dat"));
  DayFile ip(folder / (date + "-ip.dat"));
  for (const std::string& line : recent) {
    // <call> <time> <address> <code>; the address may be empty.
    const std::size_t p1 = line.find(' ');
    const std::size_t p2 = line.find(' ', p1 + 1);
    const std::size_t p3 = line.rfind(' ');
    if (p2 == std::string::npos) continue;
    const std::string address = p3 > p2 ? line.substr(p2 + 1, p3 - p2 - 1) : std::string();
    DayLogEntries entries = MakeDayLogEntries(line.substr(0, p1), std::string_view(line).substr(p1 + 1, p2 - p1 - 1),
                                              address, std::string_view(line).substr(p3 + 1));
    if (!cs.ok() || !SortedFileHolds(cs, entries.byCall)) AddSorted(byCall, std::move(entries.byCall));
    if (!ip.ok() || !SortedFileHolds(ip, entries.byAddress)) AddSorted(byAddress, std::move(entries.byAddress));
  }
  core::Files& files = node_.core.files;
  if (!byCall[0].empty()) MergeDayFile(files, node_.core.errors, folder / (date + "-cs.dat"), byCall, true);
  if (!byAddress[0].empty()) MergeDayFile(files, node_.core.errors, folder / (date + "-ip.dat"), byAddress, true);
}

void Users::LoadUserLogs() {
  core::TrapVoid(
      node_.core.errors, "LoadUserLogs",
      [&] {
        // Nothing of the day is read: the events of the last minute go to the files first,
        // and later ones are added to what the files hold.
        DelayedWriteUpdateUserLog();
        if (!UserLogDate.empty()) return;
        ReadOpenLogIns();
        UserLogDate = node_.core.dates.EnglishDate(0);
        // A node that was killed may have left its last events in the by-arrival file only
        // (yesterday's too, when it died at the day's end).
        RecoverUserLogDay(node_.core.dates.EnglishDate(1));
        RecoverUserLogDay(UserLogDate);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

}  // namespace qz::users

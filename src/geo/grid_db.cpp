// The grid database: one 4-character locator per callsign with the date it was last
// confirmed, kept as a sorted string list ("CALL GRID YYMMDD", element 0 the header) and
// saved by deferred timer jobs, so that a burst of changes costs one write.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "app/node.h"
#include "core/numbers.h"
#include "core/sorted_list.h"
#include "core/text.h"
#include "geo/geo.h"
#include "geo/locator.h"

namespace qz::geo {

namespace {

constexpr const char* kNoHeader = " grid.dat";
constexpr int kSpareSlots = 1000;

std::string_view FirstWord(std::string_view text) { return text.substr(0, text.find(' ')); }

std::string_view BeforeDash(std::string_view call) { return call.substr(0, call.find('-')); }

using core::TrimBlanks;

// The leading number of a text; a number too large for a double counts as none, so one
// damaged line cannot stop a load.
double LeadingNumber(std::string_view text) {
  try {
    return core::Val(text);
  } catch (const std::overflow_error&) {
    return 0;
  }
}

// Elements first..last out of ascending order, or two equal neighbours.
bool OutOfOrder(const core::StringArray& list, int first, int last) {
  for (int i = first + 1; i <= last; ++i)
    if (list[static_cast<std::size_t>(i - 1)] >= list[static_cast<std::size_t>(i)]) return true;
  return false;
}

// Sorts the records 1..count and leaves element 0 alone: a numeric header would otherwise
// be sorted in among calls that begin with a lower digit ("1A0KM") and be overwritten.
void SortRecords(core::StringArray& list, int count) {
  if (count < 2) return;
  std::sort(list.begin() + 1, list.begin() + count + 1);
}

std::string Joined(const core::StringArray& list, int count) {
  std::string out;
  const std::string* previous = nullptr;
  for (int i = 0; i <= count && i < static_cast<int>(list.size()); ++i) {
    const std::string& line = list[static_cast<std::size_t>(i)];
    if (line.empty() || (previous && *previous == line)) continue;
    if (previous) out += "\r\n";
    out += line;
    previous = &line;
  }
  return out;
}

}  // namespace

void Geo::Monitor(std::string_view text) {
  node_.ui.ForceMonitorLine = true;
  node_.ui.DisplayText(text);
}

void Geo::ShowGridStatistics() {
  const std::string count = std::to_string(GridDbCount);
  node_.ui.SpotDataText[47] = count;
  node_.ui.lblSpotData[47].Caption = count;
}

std::string Geo::DateYymmdd() const {
  const std::string& last = node_.core.dates.LastDateYymmdd;
  const bool sixDigits = last.size() == 6 && core::AllDigits(last);
  if (sixDigits) return last;
  // Before any date conversion the record still gets a date, or the next load would
  // drop it.
  return node_.core.dates.TodayUtcYyyymmdd().substr(2);
}

int Geo::FindGridRecord(std::string_view call, int& position) const {
  const int count = std::min<int>(GridDbCount, static_cast<int>(GridDb.size()) - 1);
  if (count < 1 || call.empty()) {
    position = 1;
    return 0;
  }
  // Records sort by their whole text and the blank after the call sorts below every
  // character of a call, so the order of the first words is the order of the records.
  const auto first = GridDb.begin() + 1;
  const auto last = GridDb.begin() + count + 1;
  const auto at = std::lower_bound(first, last, call, [](const std::string& element, std::string_view key) {
    return FirstWord(element) < key;
  });
  position = static_cast<int>(at - GridDb.begin());
  if (at != last && FirstWord(*at) == call) return position;
  return 0;
}

bool Geo::GridSavePending() const {
  return gridUnsaved_ || GridDirty || node_.scheduler.Timer1[0].Enabled();
}

void Geo::LoadGrids() {
  core::TrapVoid(
      node_.core.errors, "LoadGrids ",
      [&] {
        Monitor("Loading grids   ...");
        std::error_code readError;
        const std::string text = node_.core.files.ReadFile(GridFolder / kGridFile, readError);
        gridUnread_ = readError && readError != std::errc::no_such_file_or_directory;
        if (gridUnread_) {
          node_.core.errors.ErrorHandler("LoadGrids ", (GridFolder / kGridFile).string() + " " + readError.message() +
                                                           ": not written over until a start reads it");
        }
        core::StringArray db;
        int count = 0;
        if (text.empty()) {
          db.assign(1, std::string());
        } else {
          const auto started = std::chrono::steady_clock::now();
          // Lines end in CR LF; a bare LF is taken as well so that a file edited by hand
          // does not lose its records.
          std::size_t start = 0;
          while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string_view line(text.data() + start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (db.empty()) {
              db.emplace_back(line);
            } else {
              // A record needs a call, a locator and a date from 2020 on.
              const std::string_view trimmed = TrimBlanks(line);
              core::StringArray fields;
              core::SplitToArray(trimmed, fields, " ");
              if (fields.size() >= 3 && LeadingNumber(fields[2]) >= 200000) db.emplace_back(trimmed);
            }
            start = end + 1;
          }
          GridFileHeader = db[0];
          count = static_cast<int>(db.size()) - 1;
          while (count > 0 && db[static_cast<std::size_t>(count)].empty()) --count;
          if (OutOfOrder(db, 1, count)) SortRecords(db, count);
          db.resize(static_cast<std::size_t>(count) + 1 + kSpareSlots);
          const double seconds =
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
          char shown[32];
          std::snprintf(shown, sizeof shown, "%.2f", seconds);
          node_.ui.SpotDataText[48] = shown;
        }
        db[0] = kNoHeader;
        GridDb = std::move(db);
        GridDbCount = count;
        ShowGridStatistics();
        Monitor(" done\r\n");
        ReSortGrid2();
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Geo::GetNewGridSquares() {
  core::TrapVoid(
      node_.core.errors, "GetNewGridSquares", [&] { Monitor("Loading new grids skipped\r\n"); },
      [](const std::exception& e) { return core::Describe(e); });
}

void Geo::AddGrid(std::string_view call, std::string_view grid) {
  if (grid.size() != 4 || grid[1] == ' ') return;
  const std::string_view key = BeforeDash(call);
  if (key.size() < 3) return;
  if (GridDb.empty()) GridDb.assign(1, kNoHeader);
  int position = 1;
  const int index = FindGridRecord(key, position);
  const std::string date = DateYymmdd();
  std::string record;
  record.reserve(key.size() + 12);
  record.append(key).append(" ").append(grid).append(" ").append(date);
  if (index != 0) {
    std::string& stored = GridDb[static_cast<std::size_t>(index)];
    if (stored != record) {
      stored = std::move(record);
      gridUnsaved_ = true;
      node_.scheduler.RestartTimer1();
    }
    return;
  }
  core::ArrayInsertItem(GridDb, std::move(record), position, GridDbCount);
  gridUnsaved_ = true;
  ShowGridStatistics();
  // A new record is saved within 5 s; more new records meanwhile do not put that off.
  platform::Timer& save = node_.scheduler.Timer1[0];
  save.Interval(5000);
  save.Enabled(true);
}

bool Geo::RemoveGridRecord(std::string_view call) {
  int position = 0;
  const int index = FindGridRecord(BeforeDash(call), position);
  if (index == 0) return false;
  core::ArrayDeleteItems(GridDb, index, 1, GridDbCount);
  gridUnsaved_ = true;
  ShowGridStatistics();
  node_.scheduler.RestartTimer1();
  return true;
}

void Geo::GridFixAppend(std::string_view text) {
  core::TrapVoid(
      node_.core.errors, "GridFixAppend",
      [&] {
        const std::time_t now = std::chrono::system_clock::to_time_t(node_.clock.Now());
        std::tm utc{};
        gmtime_r(&now, &utc);
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d", utc.tm_year % 100, utc.tm_mon + 1,
                      utc.tm_mday, utc.tm_hour, utc.tm_min);
        std::string line(text);
        line.append(" ").append(stamp);
        node_.core.files.AppendToHd(GridFolder / kGridFixFile, line);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

bool Geo::WriteGridFile() {
  if (GridDb.empty() || gridUnread_) return false;
  node_.core.files.AddDirectory(GridFolder);
  if (!node_.core.files.WriteToHd(GridFolder / kGridFile, Joined(GridDb, GridDbCount), false))
    return false;
  GridDirty = false;
  gridUnsaved_ = false;
  ShowGridStatistics();
  return true;
}

bool Geo::WriteBadGridFile() {
  node_.core.files.AddDirectory(GridFolder);
  const std::filesystem::path file = GridFolder / kBadGridFile;
  const std::string text = Joined(BadGridList, BadGridCount);
  bool written = false;
  if (text.empty()) {
    // No candidates: no file, rather than a blank line.
    std::error_code ec;
    std::filesystem::remove(file, ec);
    written = !ec;
  } else {
    written = node_.core.files.WriteToHd(file, text, false);
  }
  if (written) BadGridDirty = false;
  return written;
}

bool Geo::WriteGridDat() {
  return core::Trap(
      node_.core.errors, "WriteGridDat", false,
      [&] {
        const std::filesystem::path gridFile = GridFolder / kGridFile;
        if (node_.app.ShuttingDown || node_.ui.Unloading) {
          // No tick runs after this: whatever is pending is written now or lost.
          bool written = false;
          if (!GridDb.empty() && GridSavePending()) {
            GridDb.resize(static_cast<std::size_t>(GridDbCount) + 1);
            written = WriteGridFile();
            if (written) {
              node_.scheduler.Timer1[0].Enabled(false);  // its save is done
              node_.core.files.MakeBackUpFile(gridFile);
            }
          }
          if (BadGridDirty) WriteBadGridFile();
          return written;
        }
        GridDirty = true;
        // The writer's countdown, once running, is not put off (as the save's is not).
        node_.scheduler.Timer1[24].Enabled(true);
        if (GridDb.empty() || static_cast<int>(GridDb.size()) - 1 == GridDbCount) return false;
        GridDb.resize(static_cast<std::size_t>(GridDbCount) + 1);
        if (!WriteGridFile()) return false;
        node_.core.files.MakeBackUpFile(gridFile);
        return true;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Geo::TriggerReSort() {
  node_.scheduler.ReSortTicks = 0;
  node_.scheduler.Timer1[8].Restart();
}

bool Geo::ValidGridCall(std::string_view call) {
  if (!lookup.ValidCall) return true;
  std::string checked(call);
  return lookup.ValidCall(checked);
}

void Geo::ReSortGrid2() {
  int step = 1;
  core::TrapVoid(
      node_.core.errors, "ResortGrid2 where = ",
      [&] {
        Monitor("Verifying Grids ...");
        if (GridDb.empty()) GridDb.assign(1, kNoHeader);
        const int count = std::min<int>(GridDbCount, static_cast<int>(GridDb.size()) - 1);
        step = 2;
        bool changed = false;
        // A call in small letters would sort after all others and never be found: a good
        // one is kept in capitals, in its place among the others. A bad one stays as it
        // stood, for NotGood.dat.
        for (int i = 1; i <= count; ++i) {
          std::string& record = GridDb[static_cast<std::size_t>(i)];
          const std::size_t end = std::min(record.find(' '), record.size());
          if (std::none_of(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(end),
                           [](char c) { return c >= 'a' && c <= 'z'; }))
            continue;
          std::string call = record.substr(0, end);
          for (char& c : call)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
          if (!ValidGridCall(call)) continue;
          record.replace(0, end, call);
          changed = true;
        }
        if (OutOfOrder(GridDb, 1, count)) {
          SortRecords(GridDb, count);
          changed = true;
        }
        step = 3;
        if (LeadingNumber(GridDb[0]) != LeadingNumber(GridFileHeader)) GridDb[0] = GridFileHeader;

        step = 4;
        core::StringArray fields;
        std::string lastCall;
        int j = 0;
        for (int i = 1; i <= count; ++i) {
          std::string& record = GridDb[static_cast<std::size_t>(i)];
          if (record.empty()) continue;
          core::SplitToArray(record, fields, " ");
          if (fields.size() == 3 && ValidGridCall(fields[0])) {
            std::string grid = fields[1];
            if (IsValidGrid(grid)) {
              // Kept in the normal form: a lower-case or 6-character locator would
              // otherwise break the in-place refresh of the date.
              std::string kept = fields[0] + " " + grid + " " + fields[2];
              if (fields[0] != lastCall) {
                lastCall = fields[0];
                ++j;
              }
              if (j != i || kept != record) changed = true;
              GridDb[static_cast<std::size_t>(j)] = std::move(kept);
              continue;
            }
          }
          node_.core.files.AppendToHd(GridFolder / kNotGoodFile, record);
          Monitor("Grid record to " + std::string(kNotGoodFile) + ": " + record + " (after " +
                  (lastCall.empty() ? std::string("the first record") : lastCall) + ")\r\n");
        }
        step = 5;
        if (j < count) {
          for (int i = j + 1; i <= count; ++i) GridDb[static_cast<std::size_t>(i)].clear();
          GridDbCount = j;
          changed = true;
        }
        step = 6;
        if (changed) gridUnsaved_ = true;
        node_.scheduler.RestartTimer1();
        Monitor(" done\r\n");
        ShowGridStatistics();
      },
      [&](const std::exception& e) { return std::to_string(step) + " " + core::Describe(e); });
}

void Geo::RestartGridSaveTimer() {
  BadGridDirty = true;
  // Candidates come with every other spot on a busy node: were each to restart the
  // writer's countdown, neither file would be written.
  node_.scheduler.Timer1[24].Enabled(true);
  const std::string count = std::to_string(BadGridCount);
  node_.ui.SpotDataText[49] = count;
  node_.ui.lblSpotData[49].Caption = count;
}

int Geo::FindBadGrid(std::string_view call, bool& found) const {
  found = false;
  if (BadGridList.empty()) return 0;
  const int count = std::min<int>(BadGridCount, static_cast<int>(BadGridList.size()) - 1);
  const auto first = BadGridList.begin();
  const auto last = BadGridList.begin() + count + 1;
  const auto at = std::lower_bound(first, last, call, [](const std::string& element, std::string_view key) {
    return FirstWord(element) < key;
  });
  found = at != last && FirstWord(*at) == call;
  return static_cast<int>(at - first);
}

void Geo::ClearBadGrid(std::string_view call) {
  core::TrapVoid(
      node_.core.errors, "ClearBadGrid",
      [&] {
        bool found = false;
        const int index = FindBadGrid(call, found);
        if (!found) return;
        BadGridList.erase(BadGridList.begin() + index);
        // No entries left: the list goes back to not existing, as at start.
        BadGridCount = BadGridList.empty() ? 0 : static_cast<int>(BadGridList.size()) - 1;
        int position = 0;
        const int record = FindGridRecord(call, position);
        if (record != 0)
          GridFixAppend(std::string(call) + " ok as " +
                        GridDb[static_cast<std::size_t>(record)].substr(call.size() + 1, 4));
        RestartGridSaveTimer();
      },
      [](const std::exception& e) { return core::Describe(e); });
}

bool Geo::GridForCall(std::string_view call, std::string& grid) {
  int position = 0;
  const int index = FindGridRecord(BeforeDash(call), position);
  if (index == 0) {
    grid = "    ";
    return false;
  }
  const std::string& record = GridDb[static_cast<std::size_t>(index)];
  const auto blank = record.find(' ');
  grid = blank == std::string::npos ? std::string() : record.substr(blank + 1, 4);
  if (grid.empty() || grid.front() == ' ') {
    grid.clear();
    return false;
  }
  return true;
}

std::string Geo::ShowGrid(std::string_view call) {
  return core::Trap(
      node_.core.errors, "ShowGrid", std::string(),
      [&] {
        int position = 0;
        const int index = FindGridRecord(call, position);
        if (index != 0) {
          core::StringArray fields;
          core::SplitToArray(GridDb[static_cast<std::size_t>(index)], fields, " ");
          if (fields.size() == 3)
            return "Grid Square for " + std::string(call) + " is " + fields[1] + "\r\n";
        }
        return "Grid Square not found for " + std::string(call) + "\r\n";
      },
      [](const std::exception& e) { return core::Describe(e); });
}

}  // namespace qz::geo

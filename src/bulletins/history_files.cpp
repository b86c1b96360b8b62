// The history load: at start-up each ring is refilled from its day (or month) files, the
// newest record at the highest index, walking back from today until the ring is full or
// the files run out; once the front-end link is open, GetMissedSpots appends what the
// current files gained meanwhile. Each file is read whole and split once; the spot fields
// that the dupe test and SH/DX compare are filled here, so they never split a line again.
#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "app/node.h"
#include "bulletins/bulletins.h"
#include "core/file_date.h"
#include "core/reporter.h"

namespace qz::bulletins {

namespace {

constexpr std::string_view kCrLf = "\r\n";

int KindIndex(std::string_view kind) {
  for (std::size_t i = 0; i < kHistoryKindNames.size(); ++i) {
    if (kHistoryKindNames[i] == kind) return static_cast<int>(i);
  }
  return -1;
}

bool Monthly(HistoryKind kind) { return kind == HistoryKind::Wwv || kind == HistoryKind::Wcy; }

// The complete lines of a file's text: those ended by CRLF. Text after the last CRLF is
// a line still being written.
void CompleteLines(std::string_view text, std::vector<std::string_view>& lines) {
  lines.clear();
  std::size_t start = 0;
  for (std::size_t end = text.find(kCrLf); end != std::string_view::npos; end = text.find(kCrLf, start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + kCrLf.size();
  }
}

void SplitCarets(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = line.find('^', start);
    if (end == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return;
    }
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
}

// A frequency field; a text that is no number, or none that fits, counts as 0.
core::Freq FrequencyOf(std::string_view text) {
  try {
    return core::Freq::Parse(text);
  } catch (const std::overflow_error&) {
    return core::Freq{};
  }
}

// The minute of the day of a "HHnnZ" time field; 5000 when it is no time.
int MinuteOf(std::string_view time) {
  if (time.size() < 4) return 5000;
  int hhmm = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (time[i] < '0' || time[i] > '9') return 5000;
    hhmm = hhmm * 10 + (time[i] - '0');
  }
  return hhmm / 100 * 60 + hhmm % 100;
}

// A spot record as the spot file holds it: a record name, a frequency, a DX call, a date and
// a time where they belong, and no control character anywhere. A damaged line (two glued
// together, random bytes) is none, and is never shown.
bool IsSpotRecord(const std::vector<std::string_view>& f) {
  for (const std::string_view field : f) {
    for (const char c : field) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    }
  }
  const auto alnum = [](std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
  };
  return alnum(f[0]) && FrequencyOf(f[1]) > core::Freq{} && !f[2].empty() && core::IsFileDate(f[3]) &&
         MinuteOf(f[4]) < 24 * 60 && !f[6].empty();
}

bool PassesFieldTest(HistoryKind kind, const std::vector<std::string_view>& fields) {
  switch (kind) {
    case HistoryKind::DxSpots: return fields.size() >= 22 && IsSpotRecord(fields);
    case HistoryKind::Ann: return fields.size() == AnnRecord::kFields;
    case HistoryKind::Wwv:
    case HistoryKind::Wcy: return fields.size() >= 11;
  }
  return false;
}

std::int32_t Int32Of(std::string_view text) {
  const double v = core::Val(text);
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) return 0;
  return static_cast<std::int32_t>(v);
}

std::string_view Mid(std::string_view s, std::size_t from, std::size_t n) {
  return from < s.size() ? s.substr(from, n) : std::string_view();
}

}  // namespace

bool Bulletins::StoreLoadedLine(HistoryKind kind, const std::vector<std::string_view>& f,
                                std::string_view line, int slot) {
  if (!PassesFieldTest(kind, f)) return false;
  const auto at = static_cast<std::size_t>(slot);
  switch (kind) {
    case HistoryKind::DxSpots: {
      StoredSpot s;
      s.record = line;
      s.frequency = FrequencyOf(f[1]);
      s.dxCall = f[2];
      s.spotter = f[6];
      s.comment = f[5];
      s.flags = Int32Of(f[21]);
      s.minute = MinuteOf(f[4]);
      s.epochMinutes = f.size() > 24 ? Int32Of(f[24]) : 0;
      s.hops = 0;
      s.dxState = f[14];
      s.spotterState = f[15];
      s.dxPrefix = f[16];
      s.spotterPrefix = f[17];
      SpotStore.Put(slot, s);
      return true;
    }
    case HistoryKind::Ann: {
      AnnStore.records.Write(at, line);
      AnnStore.senders.Write(at, core::TrimBlanks(f[3].substr(0, f[3].find(':'))));
      AnnStore.texts.Write(at, f[4]);
      return true;
    }
    case HistoryKind::Wwv: WwvStore.records.Write(at, line); return true;
    case HistoryKind::Wcy: WcyStore.records.Write(at, line); return true;
  }
  return false;
}

LoadResult Bulletins::LoadDataFromFile(std::string_view kindName, const std::filesystem::path& prefix,
                                       int capacity, int daysBack) {
  LoadResult result;
  int step = 0;
  core::Dates& dates = node_.core.dates;
  core::TrapVoid(
      node_.core.errors, "LoadDataFromFile",
      [&] {
        const int kindIndex = KindIndex(kindName);
        if (kindIndex < 0) throw std::invalid_argument("Unknown history kind");
        const auto kind = static_cast<HistoryKind>(kindIndex);
        LoadMark& mark = LoadMarks[static_cast<std::size_t>(kindIndex)];
        step = 1;
        LoadDateStamp = dates.EnglishDate(0);
        int n = 0;
        int count = 0;
        int slot = capacity;
        const std::string base = prefix.string();
        const auto nameFor = [&](int back) {
          const std::string date = dates.EnglishDate(back);
          return base + std::string(Monthly(kind) ? Mid(date, 3, std::string_view::npos) : date) + ".txt";
        };
        step = 2;
        std::string name = nameFor(0);
        mark.LastLoadedFile = name;
        mark.LastLoadedLine = -1;
        std::string lastVisited = name;
        std::vector<std::string_view> lines;
        std::vector<std::string_view> fields;
        for (;;) {
          step = 3;
          std::error_code ec;
          if (std::filesystem::exists(name, ec)) {
            step = 4;
            const std::string text = node_.core.files.GetBinaryData(name);
            CompleteLines(text, lines);
            if (name == mark.LastLoadedFile) mark.LastLoadedLine = static_cast<int>(lines.size()) - 1;
            if (kind == HistoryKind::Ann) node_.ui.lblSpotData[62].Caption = std::string(Mid(text, 0, 6));
            step = 5;
            bool full = false;
            for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
              SplitCarets(*it, fields);
              if (!StoreLoadedLine(kind, fields, *it, slot)) continue;
              ++count;
              --slot;
              if (slot <= 0 || count >= capacity) {
                full = true;
                break;
              }
            }
            if (kind == HistoryKind::Ann) node_.ui.lblSpotData[63].Caption = std::to_string(count);
            node_.ui.ShowProgress(count, capacity);
            if (full) break;
          } else if (n > daysBack) {
            break;
          }
          step = 7;
          ++n;
          name = nameFor(n);
          if (Monthly(kind)) {
            while (name == lastVisited) name = nameFor(++n);
            lastVisited = name;
          }
        }
        step = 9;
        node_.ui.HideProgress();
        result.head = capacity;
        if (count > 0) {
          result.oldest = capacity - count + 1;
        } else {
          // An empty spot ring's window starts on the empty slot after head, which is 0:
          // one past the last slot would be outside the ring.
          result.oldest = 0;
        }
        result.ok = true;
      },
      [&](const std::exception& e) { return std::string(kindName) + " " + core::Describe(e) + " " + std::to_string(step); });
  return result;
}

void Bulletins::GetMissedSpots(std::string_view kindName) {
  int slot = -1;
  core::TrapVoid(
      node_.core.errors, "GetMissedSpots",
      [&] {
        if (!LoadDateStamp.empty() && LoadDateStamp != node_.core.dates.EnglishDate(0)) return;
        const int kindIndex = KindIndex(kindName);
        if (kindIndex < 0) return;
        const auto kind = static_cast<HistoryKind>(kindIndex);
        LoadMark& mark = LoadMarks[static_cast<std::size_t>(kindIndex)];
        if (mark.LastLoadedFile.empty()) return;
        const std::string text = node_.core.files.GetBinaryData(mark.LastLoadedFile);
        std::vector<std::string_view> lines;
        std::vector<std::string_view> fields;
        CompleteLines(text, lines);
        ui::MainWindow& ui = node_.ui;
        for (int i = mark.LastLoadedLine + 1; i < static_cast<int>(lines.size()); ++i) {
          // The line counts as read whatever its fields: a bad line is never retried.
          mark.LastLoadedLine = i;
          const std::string_view line = lines[static_cast<std::size_t>(i)];
          SplitCarets(line, fields);
          if (!PassesFieldTest(kind, fields)) continue;
          switch (kind) {
            case HistoryKind::DxSpots:
              // An empty ring takes its first spot at head itself, as the intake does.
              slot = SpotStore[SpotStore.head].record.empty() ? SpotStore.head : SpotStore.Next(SpotStore.head);
              StoreLoadedLine(kind, fields, line, slot);
              SpotStore.head = slot;
              SpotStore.EmptyAfterHead();
              break;
            case HistoryKind::Ann:
              slot = AnnStore.Next(AnnStore.head);
              StoreLoadedLine(kind, fields, line, slot);
              AnnStore.head = slot;
              AnnStore.texts.Clear(static_cast<std::size_t>(AnnStore.Next(slot)));
              AnnStore.records.Clear(static_cast<std::size_t>(AnnStore.Next(slot)));
              break;
            case HistoryKind::Wwv:
            case HistoryKind::Wcy: {
              HistoryRing& ring = kind == HistoryKind::Wwv ? WwvStore : WcyStore;
              slot = ring.Next(ring.head);
              StoreLoadedLine(kind, fields, line, slot);
              ring.head = slot;
              ring.records.Clear(static_cast<std::size_t>(ring.Next(slot)));
              break;
            }
          }
        }
        if (kind == HistoryKind::DxSpots) ui.SpotDataText[20] = std::to_string(SpotStore.head);
        if (kind == HistoryKind::Ann) ui.SpotDataText[61] = std::to_string(AnnStore.head);
      },
      [&](const std::exception& e) {
        return std::string(kindName) + " " + core::Describe(e) + " " + std::to_string(slot);
      });
}

}  // namespace qz::bulletins

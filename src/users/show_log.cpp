// SH/LOG: the connection log of a call, of an address or of the whole node, searched in
// the day files from today back over two years. The command only parks the request; the
// search runs from the loop, ten files at a time, so other work goes on between, and
// answers the connection that asked (if it is still there). One search at a time.
#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "app/node.h"
#include "core/reporter.h"
#include "core/text.h"
#include "users/day_file.h"
#include "users/users.h"

namespace qz::users {

namespace {

constexpr int kShowLogTimer = 21;
constexpr int kLastDay = 730;
constexpr int kFilesPerStep = 10;

std::string_view Field(std::string_view line, int index) {
  for (int i = 0; i < index; ++i) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return {};
    line.remove_prefix(blank + 1);
  }
  return line.substr(0, line.find(' '));
}

int FieldCount(std::string_view line) {
  return static_cast<int>(std::count(line.begin(), line.end(), ' ')) + 1;
}

std::string Padded15(std::string_view text) {
  std::string out(text.substr(0, 15));
  out.resize(15, ' ');
  return out;
}

// The call of a by-call line: its base call with the SSID of its last field.
std::string CallOfByCallLine(std::string_view line) {
  std::string call(Field(line, 0));
  const std::string_view ssid = Field(line, 4);
  if (ssid.starts_with('-')) {
    call.append(ssid);
  } else if (core::AllDigits(ssid) && ssid.find_first_not_of('0') != std::string_view::npos) {
    call += "-";
    call.append(ssid);
  }
  return call;
}

// A by-call or by-address line as the by-arrival file holds the same event:
// "<call> <time> <address> <code>".
std::string AsArrivalLine(ShowLogSearch::Kind kind, std::string_view line) {
  const bool byCall = kind == ShowLogSearch::Kind::ByCall;
  const std::string call = byCall ? CallOfByCallLine(line) : std::string(Field(line, 2));
  const std::string_view address = byCall ? Field(line, 2) : Field(line, 0);
  return call + " " + std::string(Field(line, 1)) + " " + std::string(address) + " " + std::string(Field(line, 3));
}

// One result line: the day, the time, the event, the 15-character field and the last one.
// A user who is not a sysop sees no addresses.
std::string ResultLine(const ShowLogSearch& s, std::string_view date, std::string_view line) {
  const std::string_view first = Field(line, 0);
  const std::string_view time = Field(line, 1).substr(0, 4);
  const std::string_view third = Field(line, 2);
  const std::string_view code = Field(line, 3);
  std::string_view codeText = "                 ";
  if (code.size() == 1 && code[0] >= '0' && code[0] <= '2') codeText = LogCodeText[static_cast<std::size_t>(code[0] - '0')];
  // By call: the base call with its SSID; by address: the address; by time: the call.
  const std::string who = s.kind == ShowLogSearch::Kind::ByCall ? CallOfByCallLine(line) : std::string(first);
  std::string out(date);
  out += " ";
  out.append(time);
  out += " ";
  out.append(codeText);
  out += " ";
  if (!s.sysop) {
    // The last field is the address of the by-call and by-time lines.
    out.append(who.substr(0, 15));
    return out;
  }
  out += Padded15(who);
  out += " ";
  out.append(third);
  return out;
}

// Whether two lines of a sorted day file are of one call (or address) and one second.
bool SameSecond(std::string_view a, std::string_view b) {
  return Field(a, 0) == Field(b, 0) && Field(a, 1) == Field(b, 1);
}

// The events of one second ("hhmm:ss") in the order they came: the by-arrival file's, then
// those still held for it (held: its list, or null).
std::vector<std::string> ArrivalsAt(const std::filesystem::path& byTime, std::string_view time,
                                    const core::StringArray* held) {
  std::vector<std::string> out;
  DayFile file(byTime);
  if (file.ok()) {
    // The by-arrival file grows in time order: the second's events stand together.
    const std::uint64_t end = file.ContentEnd();
    const std::uint64_t from = file.Partition(end, [&](std::string_view line) { return Field(line, 1) < time; });
    file.Forward(from, end, [&](std::string_view line, std::uint64_t, std::uint64_t) {
      if (Field(line, 1) != time) return false;
      out.emplace_back(line);
      return true;
    });
  }
  if (held != nullptr) {
    for (const std::string& line : *held) {
      if (!line.empty() && Field(line, 1) == time) out.push_back(line);
    }
  }
  return out;
}

// The lines of a sorted day file (newest first) with the events of one call and one second
// put in the order they came: the sorted file orders them by address and event code, which
// put a log-out before the log-in of the same second.
void PutSecondsInArrivalOrder(ShowLogSearch::Kind kind, const std::filesystem::path& byTime,
                              const core::StringArray* held, std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size();) {
    std::size_t j = i + 1;
    while (j < lines.size() && SameSecond(lines[i], lines[j])) ++j;
    if (j - i > 1) {
      std::vector<std::string> arrivals = ArrivalsAt(byTime, Field(lines[i], 1), held);
      // Per line, where its event came among the second's (-1: not found, taken as first).
      std::vector<std::pair<long, std::string>> ranked;
      for (std::size_t k = i; k < j; ++k) {
        const auto at = std::find(arrivals.begin(), arrivals.end(), AsArrivalLine(kind, lines[k]));
        long rank = -1;
        if (at != arrivals.end()) {
          rank = static_cast<long>(at - arrivals.begin());
          at->clear();  // a second event alike takes the next one
        }
        ranked.emplace_back(rank, std::move(lines[k]));
      }
      std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      for (std::size_t k = i; k < j; ++k) lines[k] = std::move(ranked[k - i].second);
    }
    i = j;
  }
}

}  // namespace

void Users::ShowLogRequest(std::string_view line) {
  link::Link& link = node_.link;
  if (ShowLogBusy) {
    // SHOW prompts after this answer, as after the other.
    link.SendToStream("SH/LOG is currently busy.  Please try again in a few minutes.\r\n");
    return;
  }
  ShowLogBusy = true;
  link.SendToStream("*** Processing SH/LOG request may take some time.  QRX.\r\n\r\n");
  const link::Stream& row = link.Row(link.CurrentStream);
  ShowLogSearch s;
  s.connId = row.ConnId;
  s.stream = link.CurrentStream;
  s.sysop = row.SysopLevel != 0;
  // The count of this command, taken now: other commands run before the search starts.
  const app::Settings& settings = node_.settings;
  const int count = node_.commands.ShowCount;
  s.wanted = count <= 0 ? settings.DefaultDisplayDx : std::min(count, settings.MaxSpots);

  core::StringArray words;
  core::SplitToArray(line, words, " ");
  std::string pattern = words.size() >= 2 ? words.back() : std::string();
  if (!pattern.empty()) {
    if (pattern.back() == '*') {
      s.wildcard = true;
      pattern.pop_back();
    }
    if (pattern == "AGW" || pattern.find('.') != std::string::npos) {
      s.kind = ShowLogSearch::Kind::ByAddress;
    } else {
      s.kind = ShowLogSearch::Kind::ByCall;
      if (const std::size_t dash = pattern.find('-'); dash != std::string::npos) {
        s.ssid = pattern.substr(dash + 1);
        pattern.erase(dash);
      }
    }
  }
  s.pattern = std::move(pattern);
  search_ = std::move(s);
  platform::Timer& timer = node_.scheduler.Timer1[kShowLogTimer];
  timer.Enabled(false);
  timer.Enabled(true);
}

void Users::Showlog() {
  if (!search_) {
    ShowLogBusy = false;
    return;
  }
  if (search_->kind == ShowLogSearch::Kind::ByAddress && !search_->sysop) {
    // Who connected from where is the sysop's to know.
    link::StreamGuard guard(node_);
    link::Link& link = node_.link;
    const ShowLogSearch& s = *search_;
    if (s.stream >= 0 && s.stream <= link.MaxStream() && link.Row(s.stream).ConnId == s.connId) {
      link.CurrentStream = s.stream;
      link.SendToStream("Sorry, SH/LOG by address is for the sysop only.\r\n");
    }
    search_.reset();
    ShowLogBusy = false;
    return;
  }
  ShowLogStep();
}

void Users::ShowLogStep() {
  bool done = false;
  const bool ok = core::Trap(
      node_.core.errors, "Showlog", false,
      [&] {
        ShowLogSearch& s = *search_;
        std::string_view suffix = "-cs.dat";
        if (s.kind == ShowLogSearch::Kind::ByTime) suffix = "-time.dat";
        if (s.kind == ShowLogSearch::Kind::ByAddress) suffix = "-ip.dat";
        const std::filesystem::path folder = UserLogFolder();
        for (int files = 0; files < kFilesPerStep; ++files) {
          if (s.day > kLastDay || static_cast<int>(s.found.size()) >= s.wanted) {
            done = true;
            return true;
          }
          const std::string date = node_.core.dates.EnglishDate(s.day);
          ++s.day;
          const std::filesystem::path path = folder / (date + std::string(suffix));
          const bool sorted = s.kind != ShowLogSearch::Kind::ByTime;
          const std::string key = s.wildcard ? s.pattern : s.pattern + " ";
          const auto wanted = [&](std::string_view line) {
            if (line.empty()) return false;
            if (s.ssid.empty()) return true;
            std::string_view stored = Field(line, 4);
            if (stored.starts_with('-')) stored.remove_prefix(1);
            return stored == s.ssid;
          };
          const std::size_t room = static_cast<std::size_t>(s.wanted) - s.found.size();
          std::vector<std::string> lines;  // newest first, at most room
          // Read a piece at a time: a day file may be of any size, the answer is capped.
          DayFile file(path);
          if (file.ok() && file.size() == 0) {
            node_.core.files.GetBinaryData(path);  // which removes an empty file
          } else if (file.ok()) {
            std::uint64_t from = 0;
            std::uint64_t to = file.size();
            if (sorted) {
              // The files are sorted, so the lines of a call or an address form one block.
              // The empty lines after the last one are no lines of the order.
              const std::uint64_t end = file.ContentEnd();
              from = file.Partition(end, [&](std::string_view line) { return line < key; });
              to = file.Partition(end, [&](std::string_view line) { return line < key || line.starts_with(key); });
              std::uint64_t next = 0;
              if (s.wildcard && to > from && FieldCount(file.LineAt(from, end, next)) < 4) to = from;
            }
            const bool read = file.Backward(from, to, [&](std::string_view line, std::uint64_t, std::uint64_t) {
              if (wanted(line)) lines.emplace_back(line);
              return lines.size() < room;
            });
            if (!read) node_.core.errors.ErrorHandler("Showlog", path.string() + " could not be read");
          }
          const bool today = date == UserLogDate;
          if (sorted && today) {
            // The day's events not written to the sorted files yet (they are, at most once
            // a minute) are in the answer all the same, where the file would have them.
            const core::StringArray& held =
                s.kind == ShowLogSearch::Kind::ByCall ? DayLogByCall : DayLogByAddress;
            std::vector<std::string> unwritten;
            for (auto it = held.rbegin(); it != held.rend(); ++it) {
              if (it->starts_with(key) && wanted(*it)) unwritten.push_back(*it);
            }
            std::vector<std::string> merged;
            std::merge(lines.begin(), lines.end(), unwritten.begin(), unwritten.end(), std::back_inserter(merged),
                       std::greater<>());
            merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
            if (merged.size() > room) merged.resize(room);
            lines = std::move(merged);
          }
          if (sorted) {
            PutSecondsInArrivalOrder(s.kind, folder / (date + "-time.dat"), today ? &DayLogByTime : nullptr, lines);
          }
          for (const std::string& line : lines) s.found.push_back(ResultLine(s, date, line));
          if (static_cast<int>(s.found.size()) >= s.wanted) {
            done = true;
            return true;
          }
        }
        return true;
      },
      [](const std::exception& e) { return core::Describe(e); });
  if (!ok) {
    ShowLogFinish(false);
    return;
  }
  if (done) {
    ShowLogFinish(true);
    return;
  }
  // Let the loop serve others before the next ten files.
  node_.loop.post([this, alive = std::weak_ptr<int>(alive_)] {
    if (alive.expired() || !search_) return;
    ShowLogStep();
  });
}

void Users::ShowLogFinish(bool send) {
  if (send) {
    core::IgnoreFaults([&] {
      const ShowLogSearch& s = *search_;
      link::Link& link = node_.link;
      if (s.stream < 0 || s.stream > link.MaxStream() || link.Row(s.stream).ConnId != s.connId) return;
      std::string text;
      if (s.found.empty()) {
        text = s.pattern + " not found\r\n";
      } else {
        for (auto it = s.found.rbegin(); it != s.found.rend(); ++it) {
          text += "\r\n";
          text += *it;
        }
        // The last line is ended too: a spot line or a prompt sent next starts a line of its
        // own, where a logging program reading line by line finds it.
        text += "\r\n";
      }
      link::StreamGuard guard(node_);
      link.CurrentStream = s.stream;
      link.SendToStream(text);
    });
  }
  search_.reset();
  ShowLogBusy = false;
}

}  // namespace qz::users

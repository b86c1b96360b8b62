#include "core/error_log.h"

#include <cstdio>
#include <ctime>
#include <iostream>

#include "core/dates.h"
#include "core/files.h"
#include "platform/memory.h"

namespace qz::core {

namespace {

// "HHnn:ssZ" of the UTC time of t.
std::string UtcTimeText(platform::WallTime t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d%02d:%02dZ", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::int64_t MinuteOf(platform::WallTime t) {
  return std::chrono::duration_cast<std::chrono::minutes>(t.time_since_epoch()).count();
}

}  // namespace

ErrorLog::ErrorLog(std::filesystem::path home, platform::Clock& clock)
    : MemorySource(platform::ResidentSetBytes), home_(std::move(home)), clock_(clock) {}

std::filesystem::path ErrorLog::ErrorLogPath(platform::WallTime t) const {
  return home_ / "data/debug" / ("error-" + EnglishDateOf(t) + ".log");
}

std::string ErrorLog::GetMemoryUsed() {
  // Quiet on failure: the error log itself calls this for every line.
  std::optional<std::int64_t> bytes;
  try {
    if (MemorySource) bytes = MemorySource();
  } catch (...) {
    return {};
  }
  if (!bytes) return {};
  CurrentMemoryMb = static_cast<int>(*bytes / 1024000);
  std::string text = " mem = " + std::to_string(CurrentMemoryMb);
  if (MemoryShown) MemoryShown(text);
  return text;
}

template <typename Body>
void ErrorLog::Guarded(std::string_view where, std::string_view message, Body&& body) noexcept {
  // A report made while a line is being written (from the memory source, or from a
  // routine the watchdog calls) must not start another line: that is how the log could
  // feed on itself without end.
  if (writing_) {
    try {
      std::cerr << "error log (nested report): " << where << " " << message << std::endl;
    } catch (...) {
    }
    return;
  }
  writing_ = true;
  try {
    body();
  } catch (const std::exception& e) {
    try {
      if (Failed) Failed(" Error Handler " + Describe(e));
    } catch (...) {
    }
  } catch (...) {
    try {
      if (Failed) Failed(" Error Handler unknown error");
    } catch (...) {
    }
  }
  writing_ = false;
}

void ErrorLog::ErrorHandler(std::string_view where, std::string_view message) noexcept {
  Guarded(where, message, [&] {
    const platform::WallTime now = clock_.Now();
    if (Budget != nullptr) {
      LineBudget& b = *Budget;
      const std::int64_t minute = MinuteOf(now);
      if (minute != b.minute) WriteLeftOut(now, b, " in the minutes before", minute);
      if (b.written >= LineBudget::kLinesPerMinute) {
        ++b.leftOut;
        if (Watchdog) Watchdog(std::string(where) + " " + std::string(message), CurrentMemoryMb);
        return;
      }
      ++b.written;
    }
    WriteLine(now, where, message);
  });
}

void ErrorLog::EndBudgetMinute(LineBudget& budget) noexcept {
  Guarded("ErrorHandler", "count of lines left out", [&] {
    const platform::WallTime now = clock_.Now();
    const std::int64_t minute = MinuteOf(now);
    if (budget.minute >= 0 && minute != budget.minute) WriteLeftOut(now, budget, " in the minutes before", minute);
  });
}

void ErrorLog::CloseBudget(LineBudget& budget) noexcept {
  Guarded("ErrorHandler", "count of lines left out", [&] {
    WriteLeftOut(clock_.Now(), budget, " before its link closed", -1);
  });
}

void ErrorLog::WriteLeftOut(platform::WallTime now, LineBudget& budget, std::string_view when,
                            std::int64_t minute) {
  if (budget.leftOut > 0) {
    WriteLine(now, "ErrorHandler",
              std::to_string(budget.leftOut) + " lines about " + budget.source + " left out" + std::string(when));
  }
  budget.minute = minute;
  budget.written = 0;
  budget.leftOut = 0;
}

void ErrorLog::WriteLine(platform::WallTime now, std::string_view where, std::string_view message) {
  std::string line = EnglishDateOf(now);
  line.append(" ").append(UtcTimeText(now)).append(" ");
  line.append(where).append(" ").append(message);
  line.append(" ").append(GetMemoryUsed());  // the field begins with its own blank

  // Not AppendToHd: its failure report would come straight back here.
  const std::filesystem::path path = ErrorLogPath(now);
  AppendOutcome outcome = AppendLine(path, line);
  if (!outcome.ok && outcome.error == NotARegularFile()) {
    // Named once; the lines themselves still reach standard error, as they would if the
    // disk had refused them.
    if (notRegularTold_ != path) {
      std::cerr << "error log: " << path.string() << " is not a regular file: the log's lines go to standard error"
                << std::endl;
      notRegularTold_ = path;
    }
    std::cerr << line << std::endl;
  } else if (!outcome.ok) {
    std::cerr << "error log: cannot append to " << path.string() << " where = " << outcome.step << " "
              << outcome.error.message() << ": " << line << std::endl;
  }

  LastLoggedMemory = CurrentMemoryMb;
  if (Watchdog) Watchdog(line, CurrentMemoryMb);
}

}  // namespace qz::core

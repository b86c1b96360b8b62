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

void ErrorLog::ErrorHandler(std::string_view where, std::string_view message) noexcept {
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
    const platform::WallTime now = clock_.Now();
    if (Budget != nullptr) {
      LineBudget& b = *Budget;
      const std::int64_t minute =
          std::chrono::duration_cast<std::chrono::minutes>(now.time_since_epoch()).count();
      if (minute != b.minute) {
        if (b.leftOut > 0) {
          WriteLine(now, "ErrorHandler", std::to_string(b.leftOut) + " lines about " + b.source +
                                             " left out in the minutes before");
        }
        b.minute = minute;
        b.written = 0;
        b.leftOut = 0;
      }
      if (b.written >= LineBudget::kLinesPerMinute) {
        ++b.leftOut;
        if (Watchdog) Watchdog(std::string(where) + " " + std::string(message), CurrentMemoryMb);
        writing_ = false;
        return;
      }
      ++b.written;
    }
    WriteLine(now, where, message);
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

void ErrorLog::WriteLine(platform::WallTime now, std::string_view where, std::string_view message) {
  std::string line = EnglishDateOf(now);
  line.append(" ").append(UtcTimeText(now)).append(" ");
  line.append(where).append(" ").append(message);
  line.append(" ").append(GetMemoryUsed());  // the field begins with its own blank

  // Not AppendToHd: its failure report would come straight back here.
  const std::filesystem::path path = ErrorLogPath(now);
  AppendOutcome outcome = AppendLine(path, line);
  if (!outcome.ok)
    std::cerr << "error log: cannot append to " << path.string() << " where = " << outcome.step << " "
              << outcome.error.message() << ": " << line << std::endl;

  LastLoggedMemory = CurrentMemoryMb;
  if (Watchdog) Watchdog(line, CurrentMemoryMb);
}

}  // namespace qz::core

/*
 * Turns each report into one time-stamped line, echoes it to stderr if asked, and appends it to
 * the log file of its day.
 */
#include "front_log.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "core/dates.h"
#include "core/files.h"

namespace qz::front {

void FrontLog::ErrorHandler(std::string_view where, std::string_view message) noexcept {
  try {
    // One reading of the clock serves the line's time, its date and the file name.
    const auto now = clock_.Now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char time[16];
    std::snprintf(time, sizeof time, "%02d%02d:%02dZ", tm.tm_hour, tm.tm_min, tm.tm_sec);
    const std::string date = core::EnglishDateOf(now);
    std::string line = date + " " + time + " " + std::string(where) + " " + std::string(message);
    if (toStderr_) std::fprintf(stderr, "qzfront: %s\n", line.c_str());
    const auto path = home_ / "data" / "debug" / ("qzfront-" + date + ".log");
    // A line that already went to stderr is not repeated there.
    if (!core::AppendLine(path, line).ok && !toStderr_) {
      std::fprintf(stderr, "qzfront: cannot write %s: %s\n", path.c_str(), line.c_str());
    }
  } catch (...) {
  }
}

}  // namespace qz::front

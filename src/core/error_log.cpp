#include "core/error_log.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "app/node.h"
#include "core/dates.h"
#include "core/files.h"
#include "platform/memory.h"
#include "core/text.h"

namespace qz::core {

namespace {

// Texts that name an exhausted resource, looked for in the upper-cased line in this order.
constexpr std::array<std::string_view, 5> kResourceTexts = {
    "OUT OF MEMORY", "NO BUFFER SPACE", "OUT OF STRING SPACE", "NO TIMER AVAILABLE", "AUTOMATION ",
};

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

ErrorLog::ErrorLog(Node& node) : MemorySource(platform::ResidentSetBytes), node_(node) {}

std::filesystem::path ErrorLog::ErrorLogPath(platform::WallTime t) const {
  return node_.home / "data/debug" / ("error-" + EnglishDateOf(t) + ".log");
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
  node_.ui.MemoryButtonCaption = text;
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
    const platform::WallTime now = node_.clock.Now();
    std::string line = EnglishDateOf(now);
    line.append(" ").append(UtcTimeText(now)).append(" ");
    line.append(where).append(" ").append(message);
    line.append(" ").append(GetMemoryUsed());  // the field begins with its own blank

    // Not AppendToHd: its failure report would come straight back here.
    const std::filesystem::path path = ErrorLogPath(now);
    AppendOutcome outcome = AppendLine(path, line);
    if (!outcome.ok)
      std::cerr << "error log: cannot append to " << path.string() << " where = " << outcome.step
                << " " << outcome.error.message() << ": " << line << std::endl;

    LastLoggedMemory = CurrentMemoryMb;
    Watchdog(line);
  } catch (const std::exception& e) {
    try {
      node_.app.RestartReason = " Error Handler " + Describe(e);
      node_.app.StartRestartTimer();
    } catch (...) {
    }
  } catch (...) {
    try {
      node_.app.RestartReason = " Error Handler unknown error";
      node_.app.StartRestartTimer();
    } catch (...) {
    }
  }
  writing_ = false;
}

void ErrorLog::Watchdog(const std::string& line) {
  app::App& app = node_.app;
  ui::MainWindow& ui = node_.ui;
  ui::Label& indicator = ui.lblTick[7];
  const int ClusterMemoryMax = node_.settings.ClusterMemoryMax;

  // Once a restart runs, no second one is asked for from here.
  if (app.RestartInProgress) {
    ++ui.Beeps;
    ui.BackColor = ui::ColorRed;
    return;
  }
  if (app.StartupComplete && CurrentMemoryMb > ClusterMemoryMax) {
    indicator.Visible = true;
    app.RestartReason = " Memory Used > ClusterMemoryMax " + std::to_string(CurrentMemoryMb) + " " +
                        std::to_string(ClusterMemoryMax);
    app.StartRestartTimer();
    return;
  }
  const std::string upper = UpperAscii(line);
  for (std::string_view text : kResourceTexts) {
    if (upper.find(text) != std::string::npos) {
      indicator.Visible = true;
      app.RestartReason = " error found";
      app.StartRestartTimer();
      return;
    }
  }
  if (app.StartupComplete && CurrentMemoryMb > ClusterMemoryMax - 100) {
    indicator.Caption =
        " Memory Used = " + std::to_string(CurrentMemoryMb) + " so must restart soon.";
    indicator.Visible = true;
    ui.BackColor = ui::ColorYellow;
    ui.Label2.BackColor = ui::ColorYellow;
  }
}

}  // namespace qz::core

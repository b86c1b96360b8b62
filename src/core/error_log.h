#pragma once
// The node's one log and its watchdog. Every procedure reports its faults and notable
// events here; each report becomes one line of the day's file
//   <home>/data/debug/error-<dd-Mmm-yyyy>.log
// and is then handed to the node's watchdog, which looks for signs that the node should
// restart itself (memory above the limit, an exhausted resource named in the line).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/reporter.h"
#include "platform/clock.h"

namespace qz::core {

// How many lines one outside source (a node link) may add to the log in a minute. Lines
// past that are counted, not written, and the count is written once the minute has ended
// (EndBudgetMinute, or the source's first line of a later minute, whichever comes first)
// or when the source goes (CloseBudget): a peer that sends nothing but faults grows the log
// by a bounded amount, and the sysop still learns how much was left out.
struct LineBudget {
  static constexpr int kLinesPerMinute = 20;
  std::string source;            // named in the line that gives the count
  std::int64_t minute = -1;      // the minute (since the epoch) the count is for
  int written = 0;
  int leftOut = 0;
};

class ErrorLog : public Reporter {
 public:
  ErrorLog(std::filesystem::path home, platform::Clock& clock);

  // Writes "<date> <HHnn:ssZ> <where> <message> mem = <MB>" (two blanks before "mem"),
  // then runs the watchdog. Never throws, and never reports through itself: a failure to
  // write the line goes to stderr with the line, and a fault while making it goes to
  // Failed.
  void ErrorHandler(std::string_view where, std::string_view message) noexcept override;

  // " mem = <MB>" of the process's resident set, MB = bytes / 1024000 truncated. Stores
  // the figure in CurrentMemoryMb and hands the text to MemoryShown. When the figure
  // cannot be had, returns an empty text and keeps the previous figure.
  std::string GetMemoryUsed();

  // The day file for the UTC date of t.
  std::filesystem::path ErrorLogPath(platform::WallTime t) const;

  // Where the memory figure comes from: resident bytes, nothing when unknown.
  std::function<std::optional<std::int64_t>()> MemorySource;

  // What the node does with what the log learns; each does nothing while unset. Watchdog
  // reads every line written, with the memory figure it carries; Failed gets the reason
  // when a line could not be made; MemoryShown gets each new memory text.
  std::function<void(const std::string& line, int memoryMb)> Watchdog;
  std::function<void(std::string reason)> Failed;
  std::function<void(const std::string& text)> MemoryShown;

  // While set, every line reported counts against this budget (see LineBudget). The
  // watchdog still reads the lines left out.
  LineBudget* Budget = nullptr;
  // Writes the count of the lines a budget left out in a minute that has ended, and starts
  // it afresh; nothing while its minute lasts or when it left nothing out.
  void EndBudgetMinute(LineBudget& budget) noexcept;
  // The budget's source is gone (its link closed): the count of what it left out in its
  // last minute is written now, since no later line of it will carry it.
  void CloseBudget(LineBudget& budget) noexcept;

  int CurrentMemoryMb = 0;
  int LastLoggedMemory = 0;     // CurrentMemoryMb after the last line

 private:
  void WriteLine(platform::WallTime now, std::string_view where, std::string_view message);
  // The count line of a budget, when it left lines out, and the budget made new for minute.
  void WriteLeftOut(platform::WallTime now, LineBudget& budget, std::string_view when, std::int64_t minute);
  // Runs body as one report: nothing when a report is being written already, and a fault
  // goes to Failed.
  template <typename Body>
  void Guarded(std::string_view where, std::string_view message, Body&& body) noexcept;

  const std::filesystem::path home_;
  platform::Clock& clock_;
  bool writing_ = false;
  std::filesystem::path notRegularTold_;  // the day file last found to be no regular file
};

// While it lives, every line reported counts against one source's budget; then the log has
// the budget it had before again (one source's work may run inside another's).
class BudgetScope {
 public:
  BudgetScope(ErrorLog& log, LineBudget& budget) : log_(log), before_(log.Budget) { log.Budget = &budget; }
  ~BudgetScope() { log_.Budget = before_; }
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;

 private:
  ErrorLog& log_;
  LineBudget* before_;
};

}  // namespace qz::core

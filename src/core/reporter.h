#pragma once
// The one place every procedure reports its faults and notable events to. The error log
// implements it; tests use a recorder.
#include <exception>
#include <string>
#include <string_view>
#include <system_error>

namespace qz::core {

class Reporter {
 public:
  virtual void ErrorHandler(std::string_view where, std::string_view message) = 0;

 protected:
  ~Reporter() = default;
};

// A write tried again on every pass while it fails (a kept file rewritten as things
// change), told once: again only when it fails another way, or once more after it worked.
// A disk that stays full, or a folder that stays read-only, never floods the error log.
class RepeatedWrite {
 public:
  // The outcome of one try at file (as the report names it); nothing when it worked.
  void Note(Reporter& log, std::string_view where, std::string_view file, std::error_code outcome) {
    if (outcome && outcome != told_) log.ErrorHandler(where, std::string(file) + " not written: " + outcome.message());
    told_ = outcome;
  }

 private:
  std::error_code told_;  // why the last try failed, as told; nothing once one worked
};

// Text of the fault being handled, as the error log shows it.
inline std::string Describe(const std::exception& e) { return e.what(); }

// How a report names text that came from a user or a peer (a typed line, a sentence, a
// comment, a field): by its size, never by its bytes. The error log's watchdog restarts the
// node on words it finds in a line, so remote words there would let anyone restart it.
inline std::string InputSize(std::string_view text) { return std::to_string(text.size()) + " bytes"; }

// The error boundary of a procedure that traps its own faults: runs body; on any
// exception reports where and the message that describe(e) builds, then returns fallback.
// No exception ever leaves it.
template <class Body, class Describe, class R>
R Trap(Reporter& log, std::string_view where, R fallback, Body&& body, Describe&& describe) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    try {
      log.ErrorHandler(where, describe(e));
    } catch (...) {
    }
  } catch (...) {
    try {
      log.ErrorHandler(where, "unknown error");
    } catch (...) {
    }
  }
  return fallback;
}

// Same for procedures without a result.
template <class Body, class Describe>
void TrapVoid(Reporter& log, std::string_view where, Body&& body, Describe&& describe) noexcept {
  Trap(log, where, 0, [&] { body(); return 0; }, describe);
}

// For the few steps whose faults are ignored by design: runs body and swallows any fault
// without a report.
template <class Body>
void IgnoreFaults(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace qz::core

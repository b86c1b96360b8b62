#pragma once
// A reporter that keeps what it is told, for tests that check the error log's lines.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/reporter.h"

namespace qz::test {

struct RecordingReporter : core::Reporter {
  struct Entry {
    std::string where, message;
    bool operator==(const Entry&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Entry& e) {
      return out << '{' << e.where << " | " << e.message << '}';
    }
  };
  void ErrorHandler(std::string_view where, std::string_view message) override {
    entries.push_back({std::string(where), std::string(message)});
  }
  std::vector<Entry> entries;
};

}  // namespace qz::test

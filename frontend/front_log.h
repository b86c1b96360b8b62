#pragma once
// The front end's log: one line per event or fault, in the day's file
//   <home>/data/debug/qzfront-<dd-Mmm-yyyy>.log
// and on stderr. Only the notable goes here (the link coming and going, dialled
// connections, faults), never one line per user connection.
#include <filesystem>
#include <string_view>

#include "core/reporter.h"
#include "platform/clock.h"

namespace qz::front {

class FrontLog final : public core::Reporter {
 public:
  FrontLog(const platform::Clock& clock, std::filesystem::path home, bool toStderr = true)
      : clock_(clock), home_(std::move(home)), toStderr_(toStderr) {}

  void ErrorHandler(std::string_view where, std::string_view message) noexcept override;

 private:
  const platform::Clock& clock_;
  std::filesystem::path home_;
  bool toStderr_;
};

}  // namespace qz::front

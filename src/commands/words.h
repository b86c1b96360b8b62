#pragma once
// Small text helpers of the command handlers. Case folding is ASCII only: the line is
// bytes of the user's code page and only a to z change.
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"

namespace qz::commands {

inline constexpr std::string_view kCrLf = "\r\n";

inline std::string UCase(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  }
  return out;
}

inline bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

using core::ReplaceAll;

inline core::StringArray Split(std::string_view text, std::string_view delimiter) {
  core::StringArray out;
  core::SplitToArray(text, out, delimiter);
  return out;
}

// A whole number as a count argument: rounded half to even; none beyond the 32-bit range.
inline std::optional<std::int32_t> WholeInt32(double value) {
  const double r = core::BankersRound(value);
  if (!std::isfinite(r) || r < -2147483648.0 || r > 2147483647.0) return std::nullopt;
  return static_cast<std::int32_t>(r);
}

// The same, where a number beyond the range is a fault of the command.
inline std::int32_t ToInt32(double value) {
  const std::optional<std::int32_t> whole = WholeInt32(value);
  if (!whole) throw std::overflow_error("Overflow");
  return *whole;
}

// A count or size the user typed, read as Val reads it: a number past the 32-bit range, even
// one past a double's, is held at the end of the range on its side, so that the caller's own
// limits apply to it. What a user types is answered, never a fault.
inline std::int32_t TypedInt32(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\n");
  const bool negative = first != std::string_view::npos && text[first] == '-';
  double value = negative ? -HUGE_VAL : HUGE_VAL;
  core::IgnoreFaults([&] { value = core::BankersRound(core::Val(text)); });
  if (value <= -2147483648.0) return INT32_MIN;
  if (value >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(value);
}

// The element at index, or the fault a missing word is.
inline const std::string& Element(const core::StringArray& items, std::size_t index) {
  if (index >= items.size()) throw std::out_of_range("Subscript out of range");
  return items[index];
}

}  // namespace qz::commands

#pragma once
// The time stamp of a received PC92 or PC93 as a value that orders as the stamps were made:
// the second of the UTC day and, after a point, the sentence's count within that second.
// One or two digits there are hundredths (".1" is ten of them, ".01" one), as this node
// writes its own; three or more are the count itself, as a DXSpider goes on from ".99" to
// ".100" when it makes more than a hundred sentences in one second. Read as a decimal,
// ".100" would stand before ".99" and the sentence be taken for an old copy.
//
// Every comparison of a received stamp goes through this one reader: the time table, the
// PC92 record stamps and the fan-out's repeat test.
#include <cstdint>
#include <optional>
#include <string_view>

namespace qz::nodes {

struct Pc9xStamp {
  // Counts within one second stay below this; a stamp with more digits after its point
  // is no stamp.
  static constexpr std::int64_t kCountsPerSecond = 1'000'000;
  static constexpr std::int64_t kDaySeconds = 86400;

  std::int64_t value = 0;  // seconds * kCountsPerSecond + count

  constexpr std::int64_t Seconds() const { return value / kCountsPerSecond; }
  constexpr std::int64_t Count() const { return value % kCountsPerSecond; }
  // The stamp that many seconds later (earlier when negative), the count kept; the day
  // does not wrap.
  constexpr Pc9xStamp Plus(std::int64_t seconds) const { return {value + seconds * kCountsPerSecond}; }

  constexpr auto operator<=>(const Pc9xStamp&) const = default;
};

// "s", "s.c", "s.cc" or "s.ccc…": digits below 86400, and up to six digits after a point;
// nothing for any other text (a sign, a blank, an empty part, the time table's "-1").
constexpr std::optional<Pc9xStamp> ReadPc9xStamp(std::string_view text) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view part = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() || whole.size() > 5 || (point != std::string_view::npos && (part.empty() || part.size() > 6))) {
    return std::nullopt;
  }
  std::int64_t seconds = 0;
  for (const char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + (c - '0');
  }
  std::int64_t count = 0;
  for (const char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + (c - '0');
  }
  if (part.size() == 1) count *= 10;  // ".1" is ten hundredths
  if (seconds >= Pc9xStamp::kDaySeconds) return std::nullopt;
  return Pc9xStamp{seconds * Pc9xStamp::kCountsPerSecond + count};
}

}  // namespace qz::nodes

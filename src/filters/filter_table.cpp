/*
 * Splits stored filter texts at commas and reads their numbers into the structures the spot filter
 * compares against. The three parsers share one splitter and one number reader. An empty text
 * gives a default result, and an unreadable number sets the faulty flag, which callers must test
 * before they rely on the other fields.
 */
#include "filters/filter_table.h"

#include <algorithm>
#include <cmath>

#include "core/numbers.h"
#include "core/text.h"

namespace qz::filters {

namespace {

// Bisection past the point where the range has closed changes nothing, so a step count
// read from a damaged file is bounded here rather than walked per spot.
constexpr int kMaxSteps = 64;

// Keeps empty elements, so positions counted from the end stay right: "A,,2,1" gives four
// elements.
std::vector<std::string> SplitComma(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(',', start);
    if (at == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

bool ReadNumber(std::string_view text, double& value) {
  if (!core::IsReallyNumeric(text)) return false;
  value = core::Val(text);
  return std::isfinite(value);
}

}  // namespace

ParsedList ParseList(std::string_view text) {
  ParsedList p;
  if (text.empty()) return p;
  p.items = SplitComma(text);
  const std::size_t n = p.items.size() - 1;
  if (n < 1) return p;
  double flag = 0;
  double steps = 0;
  if (!ReadNumber(p.items[n], flag) || !ReadNumber(p.items[n - 1], steps)) {
    p.faulty = true;
    return p;
  }
  p.flag = flag != 0;
  // Clamped before the cast, so a huge or negative count cannot overflow the int: -3 becomes 0 and
  // 500 becomes 64.
  p.steps = static_cast<int>(std::clamp(core::BankersRound(steps), 0.0, double{kMaxSteps}));
  return p;
}

KeywordList ParseKeywords(std::string_view text) {
  KeywordList k;
  if (text.empty()) return k;
  k.set = true;
  std::vector<std::string> items = SplitComma(text);
  double flag = 0;
  if (!ReadNumber(items.back(), flag)) {
    k.faulty = true;
    return k;
  }
  k.pass = flag == 1;
  // With two elements or fewer there are no words, yet the list still counts as set.
  if (items.size() > 2) {
    items.resize(items.size() - 2);
    k.words = std::move(items);
  }
  return k;
}

BandWindow ParseBandWindow(std::string_view text) {
  BandWindow w;
  if (text.empty()) return w;
  w.set = true;
  const std::vector<std::string> f = SplitComma(text);
  double first = 0;
  double second = 0;
  if (f.size() < 3 || !ReadNumber(f[1], first) || !ReadNumber(f[2], second)) {
    w.faulty = true;
    return w;
  }
  w.sameDay = f[0] != "0";
  w.first = static_cast<int>(first);
  w.second = static_cast<int>(second);
  return w;
}

}  // namespace qz::filters

#pragma once
// Column helpers for the fixed-column feed lines: columns count from 1, as the line
// layouts are written down.
#include <string>
#include <string_view>

namespace qz::feeds {

// The column of the first what at or after column from; 0 when there is none.
inline int Col(std::string_view s, int from, std::string_view what) {
  if (from < 1) from = 1;
  if (static_cast<std::size_t>(from - 1) > s.size()) return 0;
  const std::size_t p = s.find(what, static_cast<std::size_t>(from - 1));
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

// Up to len characters from column col; empty outside the text.
inline std::string_view Mid(std::string_view s, int col, int len) {
  if (col < 1 || len <= 0 || static_cast<std::size_t>(col - 1) >= s.size()) return {};
  return s.substr(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(len));
}

// The character at a column; '\0' outside the text.
inline char At(std::string_view s, int col) {
  return col >= 1 && static_cast<std::size_t>(col) <= s.size() ? s[static_cast<std::size_t>(col - 1)] : '\0';
}

// Writes text over line from column col without making the line longer.
inline void Put(std::string& line, int col, std::string_view text) {
  if (col < 1 || static_cast<std::size_t>(col - 1) >= line.size()) return;
  const std::size_t at = static_cast<std::size_t>(col - 1);
  const std::size_t n = std::min(text.size(), line.size() - at);
  line.replace(at, n, text.substr(0, n));
}

}  // namespace qz::feeds

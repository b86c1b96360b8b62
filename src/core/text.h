#pragma once
// Small text helpers used everywhere. Compares are exact: case-sensitive, byte by byte.
#include <string>
#include <string_view>
#include <vector>

namespace qz::core {

using StringArray = std::vector<std::string>;

// Same length first, then the bytes.
inline bool StrEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && a == b;
}

// The text before the first "-" found at or after the fourth character.
inline std::string_view RemoveSsid(std::string_view call) {
  if (call.size() < 4) return call;
  auto dash = call.find('-', 3);
  return dash == std::string_view::npos ? call : call.substr(0, dash);
}

}  // namespace qz::core

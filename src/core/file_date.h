#pragma once
// The dd-Mmm-yyyy date that names the day files ("14-Dec-2026"). Only such a text may name
// a file, so that no record can steer a read or write outside its folder.
#include <string_view>

namespace qz::core {

inline bool IsFileDate(std::string_view d) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return d.size() == 11 && digit(d[0]) && digit(d[1]) && d[2] == '-' && letter(d[3]) && letter(d[4]) &&
         letter(d[5]) && d[6] == '-' && digit(d[7]) && digit(d[8]) && digit(d[9]) && digit(d[10]);
}

}  // namespace qz::core

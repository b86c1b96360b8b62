#pragma once
// The two framings of the front-end link, for tests that speak it from either side.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qz::test {

// Fields joined by Chr(3) and ended by Chr(4): a record as the node writes it.
inline std::string NodeRecord(std::initializer_list<std::string_view> fields) {
  std::string r;
  bool first = true;
  for (std::string_view f : fields) {
    if (!first) r.push_back('\x03');
    first = false;
    r.append(f);
  }
  r.push_back('\x04');
  return r;
}

// The fields of a record as the front end writes it (its Chr(3) end removed): split at "^".
inline std::vector<std::string> SplitCaret(const std::string& record) {
  std::vector<std::string> f;
  std::size_t start = 0;
  for (auto at = record.find('^'); at != std::string::npos; at = record.find('^', start)) {
    f.push_back(record.substr(start, at - start));
    start = at + 1;
  }
  f.push_back(record.substr(start));
  return f;
}

}  // namespace qz::test

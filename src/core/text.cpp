/*
 * Byte-level text helpers: splitting, joining, number checks, counting and clean-up filters. The
 * functions keep no state between calls; a result comes back by value, in the caller's own string
 * or array, or as views into the caller's text. SplitUpData is SplitToArray plus a cut, and both
 * numeric checks rest on IsDigit. Only CountChar and FastJoin throw for bad arguments; the others
 * have an answer for empty input.
 */
#include "core/text.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace qz::core {

// Two passes over text: one counts, one copies. "a^b^" split at "^" counts 2, sizes out to 3 and
// stores "a", "b" and "". The text must not be a view into an element of out, because those are
// overwritten while text is still being read.
void SplitToArray(std::string_view text, StringArray& out, std::string_view delimiter) {
  if (delimiter.empty()) {
    out.resize(1);
    out[0].assign(text);
    return;
  }
  // Counting first lets the array be sized once instead of growing per field.
  std::size_t count = 0;
  for (auto at = text.find(delimiter); at != std::string_view::npos;
       at = text.find(delimiter, at + delimiter.size())) {
    ++count;
  }
  out.resize(count + 1);
  std::size_t start = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Steps exactly as the counting loop did, so this search finds a delimiter in each of its
    // count rounds and at is never npos.
    auto at = text.find(delimiter, start);
    out[i].assign(text.substr(start, at - start));
    start = at + delimiter.size();
  }
  out[count].assign(text.substr(start));
}

void SplitUpData(std::string_view text, StringArray& out) {
  SplitToArray(text, out, "\r\n");
  // Starting at 1 is what keeps element 0. "A", "B", "", "C" is cut at i = 2 to "A", "B".
  for (std::size_t i = 1; i < out.size(); ++i) {
    if (out[i].empty()) {
      out.resize(i);
      break;
    }
  }
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

bool IsReallyNumeric(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  // One flag serves both sides of the point, so "5." and ".5" pass while "." and "+" fail.
  bool digits = false;
  while (i < n && IsDigit(text[i])) {
    ++i;
    digits = true;
  }
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDigit(text[i])) {
      ++i;
      digits = true;
    }
  }
  if (!digits) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'd')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    bool exponentDigits = false;
    while (i < n && IsDigit(text[i])) {
      ++i;
      exponentDigits = true;
    }
    if (!exponentDigits) return false;
  }
  while (i < n && text[i] == ' ') ++i;
  // Whatever the scan could not use refuses the text: "1 2" stops at the 2, short of n.
  return i == n;
}

std::string& CommaToDecimalPoint(std::string& text) {
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  return text;
}

int CountChar(std::string_view character, std::string_view text) {
  // Has to come before the loop, which reads character[0].
  if (character.empty()) throw std::invalid_argument("Invalid procedure call or argument");
  int count = 0;
  for (char c : text) count += c == character[0];
  return count;
}

std::string Dec2Bin(std::int64_t n) {
  // Through unsigned so that the magnitude of the most negative value is still exact.
  std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::string digits;
  while (magnitude != 0) {
    // The lowest bit comes out first, so each digit goes in front: 6 grows as "0", "10", "110".
    digits.insert(digits.begin(), static_cast<char>('0' + (magnitude & 1)));
    magnitude >>= 1;
  }
  return digits;
}

int LineNumber(std::int64_t position, std::string_view text) {
  if (position <= 0) return 0;
  // position is above 0 here, so the unsigned comparison is exact, and it is narrowed to size_t
  // only when it is below the text's size.
  std::size_t end = static_cast<std::uint64_t>(position) < text.size() ? static_cast<std::size_t>(position) : text.size();
  int feeds = 0;
  for (std::size_t i = 0; i < end; ++i) feeds += text[i] == '\n';
  return feeds == 0 ? 0 : feeds + 1;
}

std::string ShowCrLf(std::string_view text) {
  const bool hasCr = text.find('\r') != std::string_view::npos;
  const char mark = hasCr ? '\r' : '\n';
  const std::string_view shown = hasCr ? "<CR>" : "<LF>";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == mark) {
      out.append(shown);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string FastJoin(const StringArray& items, std::string_view delimiter, int count) {
  // The count > 0 test stands before the cast, so a negative count is never compared as a huge
  // unsigned number.
  if (count < -1 || (count > 0 && static_cast<std::size_t>(count) > items.size())) {
    throw std::out_of_range("Subscript out of range");
  }
  const std::size_t used = count == -1 ? items.size() : static_cast<std::size_t>(count);
  // Must return before the length is worked out: used - 1 would wrap round at 0.
  if (used == 0) return {};
  std::size_t length = delimiter.size() * (used - 1);
  for (std::size_t i = 0; i < used; ++i) length += items[i].size();
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < used; ++i) {
    if (i != 0) out.append(delimiter);
    out.append(items[i]);
  }
  return out;
}

std::string WithoutFieldBreakers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch != '^' && ch != '\x03' && ch != '\x04' && ch != '\r' && ch != '\n') out.push_back(ch);
  }
  return out;
}

std::string WithoutTelnetIac(std::string_view text) {
  std::string out(text);
  std::erase(out, '\xff');
  return out;
}

std::string ControlsToBlanks(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Without the cast, bytes from 128 up would be negative where char is signed, and would be
    // blanked as controls.
    if (static_cast<unsigned char>(c) < 32 || c == '\x7F') c = ' ';
  }
  return out;
}

// The pieces point into the caller's text and are valid only while its storage lives unchanged.
std::vector<std::string_view> SplitViews(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Built anew rather than replaced in place: GCC 12 at -O2 misreads the in-place form with
// constant texts as an overlapping copy (-Wrestrict), and one pass copies each byte once. A
// text without the search is left as it is, with nothing built.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  // rest looks into text itself, so text may not change until the final move. With "aaa", "aa" and
  // "b", the loop appends "b", leaves "a" in rest and ends with "ba".
  std::string_view rest(text);
  std::size_t at = rest.find(from);
  if (at == std::string_view::npos) return;
  std::string out;
  out.reserve(text.size());
  for (; at != std::string_view::npos; at = rest.find(from)) {
    out.append(rest.substr(0, at)).append(to);
    rest.remove_prefix(at + from.size());
  }
  out.append(rest);
  text = std::move(out);
}

}  // namespace qz::core

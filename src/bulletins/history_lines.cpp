// The lines of SH/ANNOUNCEMENTS, SH/WX, SH/WWV and SH/WCY: one stored record in fixed
// columns. A record of the wrong shape gives no line; the log names the converter and the
// field count, never the record, which holds text from users and peers.
#include <algorithm>
#include <string>

#include "app/node.h"
#include "bulletins/bulletins.h"

namespace qz::bulletins {

namespace {

constexpr std::string_view kCrLf = "\r\n";

std::vector<std::string_view> Fields(std::string_view record) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = record.find('^', start);
    out.push_back(record.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

// Right-aligned in n: at the right end of n blanks, cut to its first n characters.
void Right(std::string& out, std::string_view value, std::size_t n) {
  if (value.size() >= n) {
    out += value.substr(0, n);
  } else {
    out.append(n - value.size(), ' ');
    out += value;
  }
}

// Left-aligned in n, cut to its first n characters.
void Left(std::string& out, std::string_view value, std::size_t n) {
  out += value.substr(0, n);
  if (value.size() < n) out.append(n - value.size(), ' ');
}

std::string_view Mid(std::string_view s, std::size_t from, std::size_t n) {
  return from < s.size() ? s.substr(from, n) : std::string_view();
}

std::string_view TrimEnd(std::string_view s) {
  const std::size_t last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1);
}

// A field read as a whole number, as the hour columns show it.
std::string WholeNumber(std::string_view text) {
  const double v = core::Val(text);
  if (!(v > -1e15 && v < 1e15)) return "0";
  return std::to_string(static_cast<long long>(core::BankersRound(v)));
}

}  // namespace

std::string Bulletins::PC12toAnn(std::string_view record, bool datedForm) {
  const std::vector<std::string_view> f = Fields(record);
  if (f.size() != AnnRecord::kFields && f.size() != 15) {
    node_.core.errors.ErrorHandler("PC12toAnn", "Bad record of " + std::to_string(f.size()) + " fields");
    return {};
  }
  std::string line;
  if (!datedForm) {
    for (std::size_t i = 0; i <= 5; ++i) {
      if (i > 0) line += ' ';
      line += f[i];
    }
  } else {
    const std::string today = node_.core.dates.EnglishDate(0);
    line += Mid(f[0], 0, 2);
    line += Mid(f[0], 3, 3);
    line += Mid(today, 7, 4);
    line += '@';
    line += Mid(f[1], 0, 2);
    line += ':';
    line += Mid(f[1], 2, 2);
    line += ":00 ";
    line += TrimEnd(f[3]);
    line += " -> ";
    line += TrimEnd(f[2]);
    line += ' ';
    line += f[4];
  }
  line += kCrLf;
  return line;
}

std::string Bulletins::PC23toWWV(std::string_view record) {
  const std::vector<std::string_view> f = Fields(record);
  if (f.size() != 11) {
    node_.core.errors.ErrorHandler("PC23toWWV", "Bad record of " + std::to_string(f.size()) + " fields");
    return {};
  }
  std::string line(f[1]);
  Right(line, WholeNumber(f[2]), 5);
  Right(line, f[3], 6);
  Right(line, f[4], 4);
  Right(line, f[5], 4);
  // A long forecast is shown whole.
  const std::string forecast = " " + std::string(f[6]);
  line += forecast;
  if (forecast.size() < 39) line.append(39 - forecast.size(), ' ');
  line += '<';
  line += f[7];
  line += '>';
  line += kCrLf;
  return line;
}

std::string Bulletins::PC73toWcy(std::string_view record) {
  const std::vector<std::string_view> f = Fields(record);
  if (f.size() != 15) {
    node_.core.errors.ErrorHandler("PC73toWcy", "Bad record of " + std::to_string(f.size()) + " fields");
    return {};
  }
  std::string line(f[1]);
  line += ' ';
  Right(line, WholeNumber(f[2]), 4);
  line += ' ';
  Right(line, f[3], 5);
  line += ' ';
  Right(line, f[4], 3);
  line += ' ';
  Right(line, f[5], 3);
  line += ' ';
  Right(line, f[6], 5);
  line += ' ';
  Right(line, f[7], 3);
  line += ' ';
  Left(line, f[8], 5);
  line += ' ';
  Left(line, f[9], 5);
  line += ' ';
  Right(line, f[10], 6);
  line += " <";
  line += f[11];
  line += "> ";
  line += kCrLf;
  return line;
}

}  // namespace qz::bulletins

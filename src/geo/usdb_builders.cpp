/*
 * Turns raw licence data into sorted text lists of "CALL ST" lines and combines them into the
 * callsign database. BuildUsDbFromFcc and Command9_Click share one extraction: ReadRecords cuts
 * the file into records, ExtractEn keeps one state per call, and the result is joined and written
 * out. Command10_Click does the same kind of work on fixed-column text, and Command11_Click needs
 * the files that Command9_Click and Command10_Click leave in the home folder, so it must run after
 * them. Command12_Click writes a list of its own that no other method here reads. BuildUsDbFromFcc
 * lets exceptions pass to its caller, while the button methods trap them and then restore their
 * button.
 */
#include "geo/usdb_builders.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "app/node.h"
#include "core/numbers.h"
#include "core/text.h"

namespace qz::geo {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPieceSize = 1'000'000;

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Field n of a "|"-separated record, and how many fields it has, without splitting it.
struct Fields {
  // An empty record still counts as one field, because the count is the number of separators plus
  // one.
  explicit Fields(std::string_view record) : text(record) {
    count = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '|'));
  }
  // Requires n < count, so callers check count first: past the last separator find gives npos, and
  // npos + 1 wraps to 0, which would start again at the first field. For "a|b", n = 1 starts at
  // offset 2, finds no further separator and returns "b". The result is a view into the record and
  // lives no longer than it.
  std::string_view operator[](std::size_t n) const {
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) start = text.find('|', start) + 1;
    const auto end = text.find('|', start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  }
  std::string_view text;
  std::size_t count;
};

// Reads a large file of CR LF records in pieces of a million bytes, handing each complete
// record to the rule. A last record without its line end is left out: that is what a
// transfer cut short leaves behind. False when the file was empty (it is then deleted).
// afterPiece is told the bytes read so far and the file's length.
using PieceRead = std::function<void(std::uintmax_t done, std::uintmax_t total)>;

bool ReadRecords(const fs::path& path, const std::function<void(std::string_view)>& rule,
                 const PieceRead& afterPiece = {}) {
  // Throws when the file does not exist, so callers test with IsFile beforehand. The length is
  // taken once; bytes added to the file during the read are not looked at.
  const auto length = fs::file_size(path);
  if (length == 0) {
    fs::remove(path);
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("File not found " + path.string());
  std::string piece(kPieceSize, '\0');
  std::string text;
  std::uintmax_t position = 0;
  while (position < length) {
    const auto size = static_cast<std::size_t>(std::min<std::uintmax_t>(kPieceSize, length - position));
    in.read(piece.data(), static_cast<std::streamsize>(size));
    // A short read means the file shrank or failed under the loop. Stopping here keeps stale bytes
    // of the previous piece from being taken as data.
    if (in.gcount() != static_cast<std::streamsize>(size)) throw std::runtime_error("Input past end of file");
    position += size;
    // What is left in text from the previous piece comes first, so a record, or even a CR LF pair,
    // that straddles two pieces is whole again before the search.
    text.append(piece, 0, size);
    std::size_t start = 0;
    for (auto end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
      // The rule gets a view into text, which the erase below invalidates, so it must copy
      // whatever it wants to keep.
      rule(std::string_view(text).substr(start, end - start));
      start = end + 2;
    }
    // Only the unfinished tail stays, which bounds memory to about one piece plus one record.
    // After the last piece that tail is simply dropped.
    text.erase(0, start);
    if (afterPiece) afterPiece(position, length);
  }
  return true;
}

// Converts an identifier to 32 bits. Text that is not numeric and values out of range throw; the
// range is tested on the double, since casting a value that does not fit would be undefined. A
// fraction is cut off.
std::int32_t ParseUsi(std::string_view text) {
  if (!core::IsReallyNumeric(text)) throw std::runtime_error("Type mismatch");
  const double value = core::Val(text);
  if (value < -2147483648.0 || value > 2147483647.0) throw std::overflow_error("Overflow");
  return static_cast<std::int32_t>(value);
}

// EN.dat to one "CALL ST" line per callsign, ascending, each with the state of the
// callsign's licence record with the highest unique system identifier. False when the
// file was empty.
bool ExtractEn(const fs::path& path, core::StringArray& lines, const PieceRead& afterPiece = {}) {
  // First pass: collect "CALL USI STATE" strings so that one text sort brings all records of a
  // call together. The second pass then needs to remember only the current call.
  core::StringArray records;
  const bool read = ReadRecords(path, [&](std::string_view record) {
    const Fields f(record);
    // One record with too few fields ends the whole extraction with an exception, before anything
    // is written. Records that are long enough but lack a call, identifier or state are just
    // skipped.
    if (f.count < 18) throw std::out_of_range("Subscript out of range");
    const std::string_view call = f[4], usi = f[1], state = f[17];
    if (call.empty() || usi.empty() || state.empty()) return;
    std::string line;
    line.reserve(call.size() + usi.size() + state.size() + 2);
    line.append(call).append(" ").append(usi).append(" ").append(state);
    records.push_back(std::move(line));
  }, afterPiece);
  if (!read) return false;
  std::sort(records.begin(), records.end());

  lines.clear();
  std::string rememberedCall;
  std::int32_t rememberedUsi = 0;
  for (const std::string& record : records) {
    const auto first = record.find(' ');
    const auto second = first == std::string::npos ? first : record.find(' ', first + 1);
    // Exactly two blanks are accepted. A field with a blank inside it would shift the words, so
    // such a record is passed over.
    if (second == std::string::npos || record.find(' ', second + 1) != std::string::npos) continue;
    const std::string_view rec(record);
    const std::string_view call = rec.substr(0, first);
    const std::string_view usi = rec.substr(first + 1, second - first - 1);
    const std::string_view state = rec.substr(second + 1);
    // The first record of a call opens its output line; later ones can only change the state in
    // that line. Since the calls arrive in ascending order, the lines come out ascending too.
    if (call != rememberedCall) {
      lines.push_back(std::string(call) + " " + std::string(state));
      rememberedCall = std::string(call);
      rememberedUsi = ParseUsi(usi);
    } else if (const std::int32_t value = ParseUsi(usi); value > rememberedUsi) {
      // The identifiers were sorted as text, so the last record is not necessarily the highest and
      // the numbers must be compared. "K1ABC 1000000 MA" sorts before "K1ABC 999999 NY"; 999999 is
      // not above 1000000, so MA stays. On equal identifiers the first record wins.
      lines.back() = std::string(call) + " " + std::string(state);
      rememberedUsi = value;
    }
  }
  return true;
}

// Text made up entirely of the given characters becomes empty.
void TrimTrailing(std::string& text, std::string_view characters) {
  const auto last = text.find_last_not_of(characters);
  text.erase(last == std::string::npos ? 0 : last + 1);
}

// On a sorted list from start on: trailing blanks cut, empty and repeated lines dropped.
void DropEmptyAndRepeated(core::StringArray& lines, std::size_t start) {
  // Trimming comes before the comparison, so that "K1ABC MA " and "K1ABC MA" count as the same
  // line. std::unique sees only neighbours, which is why the list has to be sorted. Elements
  // before start are left alone.
  for (std::size_t i = start; i < lines.size(); ++i) TrimTrailing(lines[i], " ");
  auto first = lines.begin() + static_cast<std::ptrdiff_t>(std::min(start, lines.size()));
  auto kept = std::remove_if(first, lines.end(), [](const std::string& s) { return s.empty(); });
  kept = std::unique(first, kept);
  lines.erase(kept, lines.end());
}

// Splits on LF; a file written with CR LF leaves a CR on its last line, which goes.
core::StringArray SplitLines(std::string_view text) {
  core::StringArray lines;
  core::SplitToArray(text, lines, "\n");
  for (std::string& line : lines)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  return lines;
}

// Column numbers start at 1: Columns("ABCDEF", 3, 2) is "CD". A line that ends before the first
// column gives an empty view, and one that ends inside the range gives what there is.
std::string_view Columns(std::string_view line, std::size_t first, std::size_t count) {
  if (line.size() < first) return {};
  return line.substr(first - 1, count);
}

std::string TrimmedRight(std::string_view text) {
  std::string out(text);
  TrimTrailing(out, " ");
  return out;
}

// Make USDB and Process amateur.rpt end quietly on a fault; only the button comes back.
struct SilentReporter final : core::Reporter {
  void ErrorHandler(std::string_view, std::string_view) override {}
};

}  // namespace

UsdbBuilders::UsdbBuilders(Node& node) : node_(node) {}

void UsdbBuilders::BuildUsDbFromFcc() {
  const fs::path en = node_.home / "data/unzipped/EN.dat";
  if (!IsFile(en)) throw std::runtime_error("File not found " + en.string());
  core::StringArray lines;
  // An empty EN.dat leaves every output file as it was.
  if (!ExtractEn(en, lines)) return;
  DropEmptyAndRepeated(lines, 0);
  const std::string fresh = core::FastJoin(lines, "\n", -1);
  node_.core.files.WriteToHd(node_.home / "usdbsorted.txt", fresh, false);
  node_.core.files.WriteToHd(node_.home / "usdbTest.txt", fresh, false);

  const fs::path database = node_.home / "data/files/usdbsorted.txt";
  // Without an existing database there is nothing to merge into, so only the two files in the home
  // folder are written.
  if (!IsFile(database)) return;
  // The two texts are joined with nothing between them, so the database text has to end in a line
  // end to keep its last line apart from the first fresh one.
  core::StringArray merged = SplitLines(node_.core.files.GetBinaryData(database) + fresh);
  // Element 0 is the old header line and gets today's date. It must be replaced before the sort,
  // while its place is still known.
  merged[0] = node_.core.dates.TodayUtcYyyymmdd() + " BC";
  // The header begins with digits, which sort ahead of letters, so it stays in front of calls that
  // begin with a letter. Empty lines sort even earlier, but the next step removes them.
  std::sort(merged.begin(), merged.end());
  DropEmptyAndRepeated(merged, 0);
  node_.core.files.WriteToHd(database, core::FastJoin(merged, "\n", -1), false);
}

void UsdbBuilders::Command9_Click() {
  if (command9Running_) return;
  command9Running_ = true;
  Command9.Caption = " EN.Dat... ";
  core::TrapVoid(
      node_.core.errors, "Command9_click",
      [&] {
        const fs::path en = node_.home / "data/unzipped/EN.dat";
        core::StringArray lines;
        const auto progress = [this](std::uintmax_t done, std::uintmax_t total) {
          node_.ui.ShowProgress(static_cast<std::int64_t>(done / 1024), static_cast<std::int64_t>(total / 1024));
        };
        // A missing file and an empty one end the same way, with the caption "Empty" and no output
        // written.
        const bool read = IsFile(en) && ExtractEn(en, lines, progress);
        node_.ui.HideProgress();
        if (!read) {
          Command9.Caption = "Empty";
          return;
        }
        node_.core.files.WriteToHd(node_.home / "usdbnew.txt", core::FastJoin(lines, "\n", -1), false);
        Command9.Caption = "EN.DAT Done";
        Command9.BackColor = ui::ColorGreen;
      },
      [](const std::exception& e) { return core::Describe(e); });
  // Repeated outside the trapped block, because a fault during the extraction skips the call
  // inside it.
  node_.ui.HideProgress();
  Command9.Enabled = true;
  command9Running_ = false;
}

void UsdbBuilders::Command12_Click() {
  if (command12Running_) return;
  command12Running_ = true;
  Command12.Enabled = false;
  core::TrapVoid(
      node_.core.errors, "Command12_click",
      [&] {
        const fs::path hs = node_.home / "data/unzipped/HS.dat";
        if (!IsFile(hs)) {
          Command12.Caption = "Empty";
          return;
        }
        core::StringArray records;
        const auto rule = [&](std::string_view record) {
          const Fields f(record);
          if (f.count < 6) throw std::out_of_range("Subscript out of range");
          const std::string_view code = f[5];
          // The code field is compared with its trailing blank included; records with other codes
          // are dropped.
          if (code != "LIISS " && code != "LIEXP " && code != "LICAN ") return;
          std::string usi(f[1]);
          // One leading zero lets six- and seven-digit identifiers sort as text in numeric order:
          // 999999 becomes "0999999" and comes before "1000000".
          if (core::Val(usi) < 1'000'000) usi.insert(0, "0");
          records.push_back(std::string(f[3]) + " " + usi + " " + std::string(code));
        };
        const auto progress = [&](std::uintmax_t done, std::uintmax_t total) {
          // Runs after each piece, so the caption shows how many records have been kept so far.
          Command12.Caption = std::to_string(records.size());
          node_.ui.ShowProgress(static_cast<std::int64_t>(done / 1024), static_cast<std::int64_t>(total / 1024));
        };
        const bool read = ReadRecords(hs, rule, progress);
        node_.ui.HideProgress();
        if (!read) {
          Command12.Caption = "Empty";
          return;
        }
        std::sort(records.begin(), records.end());
        node_.core.files.WriteToHd(node_.home / "hsnew.txt", core::FastJoin(records, "\n", -1), false);
      },
      [](const std::exception& e) { return core::Describe(e); });
  node_.ui.HideProgress();
  Command12.Enabled = true;
  command12Running_ = false;
}

void UsdbBuilders::Command10_Click() {
  Command10.Enabled = false;
  SilentReporter quiet;
  core::TrapVoid(
      quiet, "Command10_click",
      [&] {
        const std::string text = node_.core.files.GetBinaryData(node_.home / "data/unzipped/amateur.txt");
        core::StringArray lines;
        core::SplitToArray(text, lines, "\n");
        core::StringArray out;
        std::string lastProvince;
        for (const std::string& line : lines) {
          // Short lines are not licence records. A line of 151 to 186 characters passes, but has
          // no column 187 and so takes the previous province below.
          if (line.size() <= 150) continue;
          std::string province(Columns(line, 187, 2));
          if (province != "ZZ") {
            // A blank province repeats the last one seen in columns 187-188, so the lines must be
            // handled in file order and sorted only afterwards.
            if (province.find_first_not_of(' ') != std::string::npos)
              lastProvince = province;
            else
              province = lastProvince;
          } else {
            const std::string second = TrimmedRight(Columns(line, 458, 2));
            // "ZZ" sends the search to columns 458-459. With "ON" there the line gets ON, but
            // lastProvince keeps its value. Before any province has been seen the result can be
            // empty, leaving a line that ends in a blank, which Command11_Click removes.
            province = second.empty() ? lastProvince : second;
          }
          out.push_back(TrimmedRight(Columns(line, 1, 6)) + " " + province);
        }
        std::sort(out.begin(), out.end());
        node_.core.files.WriteToHd(node_.home / "ve.txt", core::FastJoin(out, "\n", -1), false);
        Command10.Caption = "Processed amateur.rpt";
      },
      [](const std::exception& e) { return core::Describe(e); });
  Command10.Enabled = true;
}

void UsdbBuilders::Command11_Click() {
  if (command11Running_) return;
  command11Running_ = true;
  Command11.Enabled = false;
  SilentReporter quiet;
  core::TrapVoid(
      quiet, "Command11_click",
      [&] {
        core::Files& files = node_.core.files;
        const std::string us = files.GetBinaryData(node_.home / "usdbnew.txt");
        const std::string ve = files.GetBinaryData(node_.home / "ve.txt");
        std::string extra = files.GetBinaryData(node_.home / "usdbxtra.txt");
        // Only the CR goes, so the LF remains as the line separator.
        for (auto at = extra.find("\r\n"); at != std::string::npos; at = extra.find("\r\n", at))
          extra.erase(at, 1);
        // Brings a correction such as "K1ABC|x|MA" into the "K1ABC MA" form of the list.
        for (auto at = extra.find("|x|"); at != std::string::npos; at = extra.find("|x|", at))
          extra.replace(at, 3, " ");

        core::StringArray list = SplitLines(us + ve);
        std::sort(list.begin(), list.end());
        // The header takes element 0 only after the sort, and every later step starts at the
        // second element, so the header never takes part in comparisons.
        list[0] = node_.core.dates.TodayUtcYyyymmdd() + " BC";
        // A line whose code is missing ends in a blank; empty lines carry nothing.
        list.erase(std::remove_if(list.begin() + 1, list.end(),
                                  [](const std::string& s) { return s.empty() || s.back() == ' '; }),
                   list.end());

        const auto firstWord = [](std::string_view s) { return s.substr(0, s.find(' ')); };
        core::StringArray corrections;
        core::SplitToArray(extra, corrections, "\n");
        for (std::string& line : corrections) {
          // Outer blanks would make an empty callsign that sorts nowhere.
          TrimTrailing(line, " ");
          line.erase(0, line.find_first_not_of(' '));
          const auto blank = line.find(' ');
          // A correction needs a call and something after it; empty lines and single words are
          // ignored.
          if (blank == std::string::npos) continue;
          const std::string_view call(line.data(), blank);
          // The bisection compares first words only, which agrees with the sort of whole lines
          // because a blank sorts before letters, digits and "/". Replacing a line of the same
          // call or inserting at the found position keeps the list sorted for the next correction,
          // and a later correction for the same call overrides an earlier one.
          auto it = std::lower_bound(list.begin() + 1, list.end(), call,
                                     [&](const std::string& e, std::string_view key) {
                                       return firstWord(e) < key;
                                     });
          if (it != list.end() && firstWord(*it) == call)
            *it = line;
          else
            list.insert(it, line);
        }
        // Written to the home folder, not to data/files, where BuildUsDbFromFcc looks for the
        // database it merges into.
        files.WriteToHd(node_.home / "usdbsorted.txt", core::FastJoin(list, "\n", -1), false);
        Command11.Caption = "USDB Done";
      },
      [](const std::exception& e) { return core::Describe(e); });
  command11Running_ = false;
  Command11.Enabled = true;
}

}  // namespace qz::geo

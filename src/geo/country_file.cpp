#include "geo/country_file.h"

#include <algorithm>
#include <stdexcept>

#include "app/node.h"
#include "geo/country_check.h"
#include "core/numbers.h"
#include "core/text.h"

namespace qz::geo {

namespace {

constexpr std::string_view kFolder = "data/files";
constexpr std::string_view kFileName = "cty_wt_mod.dat";
constexpr int kMissingFileRetryMs = 15 * 60 * 1000;

// A prefix or exact-call item as read, before the tables are built: the entry, its
// record text (the sort key and the dump line) and the "*" mark of its country.
struct Item {
  PrefixEntry Entry;
  std::string Record;
  bool Starred = false;
};

std::string WithoutBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

// Each line of the text without its line end: the first one too, and a last line without
// its line end.
template <class Fn>
void ForEachLine(std::string_view text, Fn fn) {
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    fn(line);
  }
}

bool IsBlankLine(std::string_view line) {
  return line.find_first_not_of(' ') == std::string_view::npos;
}

// The text between open and the first close after it ("" when open is absent); without
// a close it runs to the end.
std::string Between(std::string_view item, char open, char close) {
  const auto start = item.find(open);
  if (start == std::string_view::npos) return {};
  const auto end = item.find(close, start + 1);
  return std::string(item.substr(start + 1, end == std::string_view::npos
                                                ? std::string_view::npos
                                                : end - start - 1));
}

// Splits one alias item into its bare prefix (or "=" call) and its overrides. The bare
// text ends at the first override mark of any kind, "{" (a continent override, which the
// tables have no column for) included, so that no mark is ever left inside a prefix.
struct ParsedItem {
  std::string Bare;
  std::string Cq, Itu, Latitude, Longitude, Utc;
  bool HasOverride = false;
};

ParsedItem ParseItem(std::string_view item) {
  ParsedItem p;
  const auto mark = item.find_first_of("([<~{");
  p.HasOverride = mark != std::string_view::npos;
  p.Bare = std::string(item.substr(0, mark));
  if (!p.HasOverride) return p;
  p.Cq = Between(item, '(', ')');
  p.Itu = Between(item, '[', ']');
  const std::string position = Between(item, '<', '>');
  if (!position.empty()) {
    const auto slash = position.find('/');
    p.Latitude = position.substr(0, slash);
    if (slash != std::string::npos) p.Longitude = position.substr(slash + 1);
  }
  p.Utc = Between(item, '~', '~');
  return p;
}

std::string PositionText(std::string_view latitude, std::string_view longitude) {
  return TrimPosition(latitude) + "/" + TrimPosition(longitude);
}

// The version: the eight characters after the first "VER" of "VER20"; a file without
// the mark names it in characters 3 to 10. Unreadable gives 0: the version is only shown
// and reported, so it is no reason to refuse the country data.
std::int32_t ReadVersion(std::string_view text) {
  const auto mark = text.find("VER20");
  std::string_view digits;
  if (mark != std::string_view::npos)
    digits = text.substr(mark + 3, 8);
  else if (text.size() > 2)
    digits = text.substr(2, 8);
  if (digits.empty() || !core::IsReallyNumeric(digits)) return 0;
  const double value = core::Val(digits);
  if (value < 0 || value > 2147483647.0) return 0;
  return static_cast<std::int32_t>(value);
}

// Why the text cannot be a whole country file, which is all text and ends with the ";" of
// its last record's alias list; empty when it may be one. A download or a copy cut short
// ends anywhere else, and a binary file in its place holds control bytes.
std::string WhyNoWholeCountryFile(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\r' && c != '\n' && byte != 0x1a) return "holds bytes that no text file holds";
  }
  std::string_view last;
  ForEachLine(text, [&](std::string_view line) {
    if (!IsBlankLine(line) && line.front() != '#' && line != "\x1a") last = line;
  });
  while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
  if (last.empty() || last.back() != ';') return "is cut short: its last record does not end with \";\"";
  return {};
}

constexpr std::array<std::pair<std::string_view, int SpecialCountries::*>, 15> kSpecial = {{
    {"JA", &SpecialCountries::JA},     {"K", &SpecialCountries::K},
    {"KG4", &SpecialCountries::KG4},   {"KH0", &SpecialCountries::KH0},
    {"KH2", &SpecialCountries::KH2},   {"KH6", &SpecialCountries::KH6},
    {"KH8", &SpecialCountries::KH8},   {"KH8/S", &SpecialCountries::KH8S},
    {"KH9", &SpecialCountries::KH9},   {"KL", &SpecialCountries::KL},
    {"KP1", &SpecialCountries::KP1},   {"KP2", &SpecialCountries::KP2},
    {"KP4", &SpecialCountries::KP4},   {"KP5", &SpecialCountries::KP5},
    {"VE", &SpecialCountries::VE},
}};

int FindEntry(const std::vector<PrefixEntry>& table, std::string_view key) {
  if (key.empty() || table.size() < 2) return 0;
  auto it = std::lower_bound(table.begin() + 1, table.end(), key,
                             [](const PrefixEntry& e, std::string_view k) { return e.Prefix < k; });
  if (it == table.end() || it->Prefix != key) return 0;
  return static_cast<int>(it - table.begin());
}

}  // namespace

std::string_view TextStore::Keep(std::string_view text) {
  if (text.empty()) return {};
  constexpr std::size_t kChunk = 16384;
  if (chunks_.empty() || used_ + text.size() > size_) {
    size_ = std::max(kChunk, text.size());
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(size_));
    used_ = 0;
  }
  char* at = chunks_.back().get() + used_;
  std::copy(text.begin(), text.end(), at);
  used_ += text.size();
  return {at, text.size()};
}

std::string LeadingBlankNumber(double value) {
  std::string text = core::FormatDecimal(value, 4);
  return text.front() == '-' ? text : " " + text;
}

std::string TrimPosition(std::string_view number) {
  std::string text(number);
  if (text.find('.') == std::string::npos) return text;
  for (int removed = 0; removed < 3 && !text.empty(); ++removed) {
    const char last = text.back();
    if (last == '.') {
      text.pop_back();
      break;
    }
    if (last != '0') break;
    text.pop_back();
  }
  return text;
}

// Everything one load builds; it replaces the node's tables only when the load completes.
struct CountryFile::Tables {
  std::vector<Country> countries{1};
  std::vector<Item> prefixes;
  std::vector<Item> exactCalls;
  std::array<std::vector<std::string>, 6> continents;
  SpecialCountries special;
  int maxPrefixLength = 0;
  std::int32_t version = 0;

  TextStore texts;      // the entries' texts, installed with the tables
  std::string_view comment;  // the group comment in force, kept in texts
  std::string aliases;  // alias lines joined until the list ends

  void Header(std::string_view line);
  void Comment(std::string_view line);
  void Alias(std::string_view line);
  void FlushAliases();
  void AddItem(std::string_view text);
  void Build(std::vector<PrefixEntry>& prefixTable, std::vector<PrefixEntry>& exactTable);
};

void CountryFile::Tables::Comment(std::string_view line) {
  FlushAliases();
  if (line.size() > 2) comment = texts.Keep(line.substr(2));
}

void CountryFile::Tables::Header(std::string_view line) {
  // An alias list left open by the record before still belongs to that record.
  FlushAliases();
  comment = {};
  const std::string name(line.substr(0, line.find(':')));
  core::StringArray fields;
  core::SplitToArray(WithoutBlanks(line), fields, ":");
  if (fields.size() < 8) throw std::runtime_error("Record header with fewer than 8 fields");

  Country c;
  c.Name = name;
  c.Prefix = core::UpperAscii(fields[7]);
  if (!c.Prefix.empty() && c.Prefix.front() == '*') {
    c.Prefix.erase(0, 1);
    c.Starred = true;
  }
  const int n = static_cast<int>(countries.size());
  if (c.Starred && c.Prefix == "GM/S") special.GMS = n;
  // A record with an unknown continent is in no continent list.
  for (std::size_t k = 0; k < kContinents.size(); ++k)
    if (fields[3] == kContinents[k]) continents[k].push_back(c.Prefix);
  if (static_cast<int>(c.Prefix.size()) > maxPrefixLength &&
      c.Prefix.find('/') == std::string::npos)
    maxPrefixLength = static_cast<int>(c.Prefix.size());
  c.Cq = LeadingBlankNumber(core::Val(fields[1]));
  c.Itu = LeadingBlankNumber(core::Val(fields[2]));
  c.Continent = fields[3];
  c.Latitude = fields[4];
  c.Longitude = fields[5];
  c.LatLong = PositionText(c.Latitude, c.Longitude);
  c.UtcOffset = fields[6];
  for (const auto& [prefix, member] : kSpecial)
    if (c.Prefix == prefix) special.*member = n;
  countries.push_back(std::move(c));
}

void CountryFile::Tables::Alias(std::string_view line) {
  const std::string text = WithoutBlanks(line);
  aliases += text;
  if (!text.empty() && text.back() == ';') FlushAliases();
}

// Ends the alias list: the ";" (or the "," of a list that was never closed) goes, and
// each item is filed under the record read last.
void CountryFile::Tables::FlushAliases() {
  if (aliases.empty()) return;
  if (aliases.back() == ';' || aliases.back() == ',') aliases.pop_back();
  // Aliases ahead of the first record belong to no country and are dropped.
  if (countries.size() > 1) {
    std::size_t start = 0;
    while (start <= aliases.size()) {
      auto end = aliases.find(',', start);
      if (end == std::string::npos) end = aliases.size();
      if (end > start) AddItem(std::string_view(aliases).substr(start, end - start));
      start = end + 1;
    }
  }
  aliases.clear();
}

void CountryFile::Tables::AddItem(std::string_view text) {
  const ParsedItem p = ParseItem(text);
  const bool exact = !p.Bare.empty() && p.Bare.front() == '=';
  if (!p.HasOverride && !exact && static_cast<int>(p.Bare.size()) > maxPrefixLength &&
      p.Bare.find('/') == std::string::npos)
    maxPrefixLength = static_cast<int>(p.Bare.size());

  Item item;
  const std::string_view prefix = exact ? std::string_view(p.Bare).substr(1) : std::string_view(p.Bare);
  if (prefix.empty()) return;
  item.Entry.Prefix = texts.Keep(prefix);
  const int n = static_cast<int>(countries.size()) - 1;
  item.Entry.Country = n;
  item.Entry.Cq = texts.Keep(p.Cq);
  item.Entry.Itu = texts.Keep(p.Itu);
  if (!p.Latitude.empty() || !p.Longitude.empty())
    item.Entry.LatLong = texts.Keep(PositionText(p.Latitude, p.Longitude));
  if (!p.Utc.empty()) item.Entry.Utc = texts.Keep(LeadingBlankNumber(core::Val(p.Utc)));
  item.Entry.Comment = comment;
  item.Starred = exact && countries[static_cast<std::size_t>(n)].Starred;

  // The record: bare text ("*" marking a starred exact call, so that it sorts right after
  // the plain record of the same call), the override fields, the comment, the country.
  std::string& r = item.Record;
  r = prefix;
  if (item.Starred) r += '*';
  if (!p.Cq.empty() || !p.Itu.empty() || !p.Latitude.empty() || !p.Longitude.empty() ||
      !p.Utc.empty()) {
    r += '\t' + p.Cq + '\t' + p.Itu + "\t\t" + p.Latitude + '\t' + p.Longitude + '\t' + p.Utc;
  }
  r += '\t';
  if (!comment.empty()) (r += comment) += '\t';
  r += std::to_string(n);
  (exact ? exactCalls : prefixes).push_back(std::move(item));
}

void CountryFile::Tables::Build(std::vector<PrefixEntry>& prefixTable,
                                std::vector<PrefixEntry>& exactTable) {
  const auto byRecord = [](const Item& a, const Item& b) { return a.Record < b.Record; };
  std::sort(prefixes.begin(), prefixes.end(), byRecord);
  std::sort(exactCalls.begin(), exactCalls.end(), byRecord);

  // FixStars: a call listed both in a plain and in a "*"-marked country keeps one entry,
  // that of the marked country, which sorts directly after the plain one.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < exactCalls.size(); ++i) {
    Item& item = exactCalls[i];
    if (item.Starred) {
      item.Record.erase(item.Entry.Prefix.size(), 1);
      if (kept > 0 && exactCalls[kept - 1].Entry.Prefix == item.Entry.Prefix) --kept;
    }
    if (kept != i) exactCalls[kept] = std::move(item);
    ++kept;
  }
  exactCalls.resize(kept);
  if (!std::is_sorted(exactCalls.begin(), exactCalls.end(), byRecord))
    std::sort(exactCalls.begin(), exactCalls.end(), byRecord);

  prefixTable.assign(1, PrefixEntry{});
  prefixTable.reserve(prefixes.size() + 1);
  for (const Item& item : prefixes) prefixTable.push_back(item.Entry);
  exactTable.assign(1, PrefixEntry{});
  exactTable.reserve(exactCalls.size() + 1);
  for (const Item& item : exactCalls) exactTable.push_back(item.Entry);
}

std::size_t CountryFilePrefixCount(std::string_view text) {
  // As the reader files them: the comma-separated items of the alias lines after a record
  // header of eight fields, up to the ";" that ends each list; "=" marks an exact call.
  std::size_t count = 0;
  bool inRecord = false;
  ForEachLine(text, [&](std::string_view line) {
    if (IsBlankLine(line) || line.front() == '#') return;
    if (line.back() == ':') {
      inRecord = std::count(line.begin(), line.end(), ':') >= 8;
    } else if (line.front() == ' ' && inRecord) {
      const std::string items = WithoutBlanks(line);
      std::size_t at = 0;
      while (at < items.size()) {
        std::size_t next = items.find_first_of(",;", at);
        if (next == std::string::npos) next = items.size();
        if (next > at && items[at] != '=') ++count;
        at = next + 1;
      }
    }
  });
  return count;
}

CountryFile::CountryFile(Node& node) : node_(node) {}

std::filesystem::path CountryFile::Path() const {
  return node_.home / kFolder / kFileName;
}

void CountryFile::LoadWl_cty() {
  core::TrapVoid(
      node_.core.errors, "LoadWl_cty",
      [&] {
        cmdCtyxEnabled = false;
        node_.ui.ForceMonitorLine = true;
        node_.ui.DisplayText("Loading Country File\r\n");
        ReadWT_Mod();
        node_.ui.DisplayText("Version " + std::to_string(CtyFileVersion) + "\r\n");
        cmdCtyxEnabled = true;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void CountryFile::ReadWT_Mod() {
  ui::Label& tick = node_.ui.lblTick[5];
  tick.Caption = "Cty.Dat";
  tick.BackColor = ui::ColorRed;
  tick.Visible = true;

  const std::filesystem::path path = Path();
  const std::string text = node_.core.files.GetBinaryData(path);
  if (text.empty()) {
    ReportMissingFile();
    return;
  }
  missingReported_ = false;

  // A file that cannot be right would replace good tables and the files made from them
  // with a part of them, or with nothing.
  if (const std::string why = WhyNoWholeCountryFile(text); !why.empty()) {
    const std::string line = path.string() + " " + why + "; the country tables in use (" +
                             std::to_string(PrefixTable.size() - 1) + " prefixes) and the files made from them are kept";
    node_.core.errors.ErrorHandler("ReadWt_Mod", line);
    node_.ui.ForceMonitorLine = true;
    node_.ui.DisplayText("  Country file not loaded: " + line + "\r\n");
    if (CountryCount() == 0 && node_.startup.OnWarning)
      node_.startup.OnWarning("country file " + path.string() + " " + why + ": no spot is taken until a whole one is there");
    if (CountryCount() > 330) tick.Visible = false;
    return;
  }

  Tables built;
  std::size_t lineNumber = 0;
  const bool read = core::Trap(
      node_.core.errors, "ReadWt_Mod", false,
      [&] {
        built.version = ReadVersion(text);
        // Blank lines carry nothing and are passed over.
        ForEachLine(text, [&](std::string_view line) {
          ++lineNumber;
          if (IsBlankLine(line)) return;
          if (line.front() == '#')
            built.Comment(line);
          else if (line.back() == ':')
            built.Header(line);
          else if (line.front() == ' ')
            built.Alias(line);
        });
        built.FlushAliases();
        return true;
      },
      [&](const std::exception& e) { return core::Describe(e) + " " + std::to_string(lineNumber); });
  if (!read) return;

  // A file that is no country file (an error page saved in its place) would leave every spot
  // without its country: tables of a real file in use stay.
  const std::size_t inUse = PrefixTable.size() - 1;
  if (built.prefixes.size() < kPlausibleCountryPrefixes && inUse >= kPlausibleCountryPrefixes) {
    const std::string why = path.string() + " gives " + std::to_string(built.prefixes.size()) +
                            " prefixes; the " + std::to_string(inUse) + " in use are kept";
    node_.core.errors.ErrorHandler("ReadWt_Mod", why);
    node_.ui.ForceMonitorLine = true;
    node_.ui.DisplayText("  Country file not loaded: " + why + "\r\n");
    if (CountryCount() > 330) tick.Visible = false;
    return;
  }

  Install(std::move(built));

  if (CountryCount() > 330) tick.Visible = false;
  node_.ui.ForceMonitorLine = true;
  node_.ui.DisplayText("  " + std::to_string(PrefixTable.size() - 1) + " prefixes  ... done\r\n");
}

void CountryFile::Install(Tables&& built) {
  std::vector<PrefixEntry> prefixTable;
  std::vector<PrefixEntry> exactTable;
  built.Build(prefixTable, exactTable);

  // The three dumps are for the sysop's eyes; the node never reads them back.
  const std::filesystem::path folder = node_.home / kFolder;
  core::StringArray lines;
  lines.reserve(built.prefixes.size() + 1);
  lines.emplace_back(" \t0");
  for (const Item& item : built.prefixes) lines.push_back(item.Record);
  int count = 0;
  node_.core.files.WriteArrayToFile(folder / "AllPrefixes.dat", lines, false, count);

  std::string primaries = "  ";
  for (std::size_t i = 1; i < built.countries.size(); ++i)
    primaries += "\r\n" + built.countries[i].Prefix;
  node_.core.files.WriteToHd(folder / "Std.dat", primaries, false);

  std::string exact;
  for (const Item& item : built.exactCalls) exact += "\r\n" + item.Record;
  node_.core.files.WriteToHd(folder / "alleqcalls.dat", exact, false);

  built.countries[0] = Country{};
  built.countries[0].Prefix = "  ";
  CountryTable = std::move(built.countries);
  texts_ = std::move(built.texts);
  PrefixTable = std::move(prefixTable);
  ExactCallTable = std::move(exactTable);
  ContinentLists = std::move(built.continents);
  Special = built.special;
  MaxPrefixLength = built.maxPrefixLength;
  CtyFileVersion = built.version;
  node_.core.lists.GmsCountryIndex = Special.GMS;

  primaryIndex_.clear();
  primaryIndex_.reserve(CountryTable.size());
  for (std::size_t i = 1; i < CountryTable.size(); ++i)
    primaryIndex_.emplace_back(CountryTable[i].Prefix, static_cast<int>(i));
  std::sort(primaryIndex_.begin(), primaryIndex_.end());
}

void CountryFile::ReportMissingFile() {
  const std::string path = Path().string();
  node_.ui.ForceMonitorLine = true;
  node_.ui.DisplayText(" ... Fatal Error. File missing. " + path + "\r\n");
  node_.ui.lblTick[5].ToolTipText = "Fatal Error. File missing. " + path;
  // One line per spell without the file, in the error log and on standard error: a node
  // without it takes no spot, which nothing else would say to a sysop who runs it headless.
  if (!missingReported_) {
    node_.core.errors.ErrorHandler("ReadWt_Mod", "Fatal Error. File missing. " + path);
    if (node_.startup.OnWarning)
      node_.startup.OnWarning("no country file at " + path + ": no spot is taken until one is there");
  }
  missingReported_ = true;
  // Looked for again every 15 minutes, as often as the updater that may bring it asks.
  platform::Timer& retry = node_.scheduler.Timer1[10];
  retry.Interval(kMissingFileRetryMs);
  retry.Enabled(false);
  retry.Enabled(true);
}

int CountryFile::FindPrefix(std::string_view prefix) const { return FindEntry(PrefixTable, prefix); }

int CountryFile::FindExactCall(std::string_view call) const {
  return FindEntry(ExactCallTable, call);
}

int CountryFile::FindPrimaryPrefix(std::string_view prefix) const {
  if (prefix.empty()) return 0;
  auto it = std::lower_bound(
      primaryIndex_.begin(), primaryIndex_.end(), prefix,
      [](const std::pair<std::string, int>& e, std::string_view k) { return e.first < k; });
  if (it == primaryIndex_.end() || it->first != prefix) return 0;
  return it->second;
}

int CountryFile::SpecialIndexOf(std::string_view prefix) const {
  for (const auto& [name, member] : kSpecial)
    if (prefix == name) return Special.*member;
  return 0;
}

}  // namespace qz::geo

#pragma once
// The country file (data/files/cty_wt_mod.dat, the public CTY.DAT layout) and the tables
// built from it: countries with their zones, continent, position and UTC offset, the
// prefixes and the exact callsigns that belong to them. Every callsign lookup searches
// these tables, so they are plain sorted vectors searched by bisection.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qz {
class Node;
}

namespace qz::geo {

// One record of the file, numbered 1..N in file order; row 0 is "no country".
struct Country {
  std::string Prefix;     // primary prefix, upper case, without the "*" mark
  std::string Name;       // as written, blanks kept
  std::string Cq;         // " 14": a leading blank for positive zones
  std::string Itu;
  std::string Continent;  // "NA", "EU", "AF", "AS", "SA" or "OC" as written
  std::string Latitude;   // degrees north, as written
  std::string Longitude;  // degrees west, as written
  std::string LatLong;    // trimmed latitude "/" trimmed longitude
  std::string UtcOffset;  // hours, as written
  bool Starred = false;   // "*": a country the node counts separately
};

// A prefix of the PrefixTable, or a call of the ExactCallTable, with the overrides its
// item carried (empty when none). The tables hold some 30,000 of these, so the texts are
// views into the country file's own text store, kept as long as the tables are.
struct PrefixEntry {
  std::string_view Prefix;
  int Country = 0;
  std::string_view Cq;       // as written in the file
  std::string_view Itu;      // as written
  std::string_view LatLong;  // trimmed latitude "/" trimmed longitude
  std::string_view Utc;      // as a number with a leading blank for positive values
  std::string_view Comment;  // the "#" group comment in force for the item
};

// Texts that tables point into: fixed chunks, so that a view stays valid however the
// store and the tables are moved.
class TextStore {
 public:
  std::string_view Keep(std::string_view text);

 private:
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t used_ = 0;
  std::size_t size_ = 0;
};

// Country indices that the lookup, the state database and the call checks name; 0 while
// the file has no such country.
struct SpecialCountries {
  int JA = 0, K = 0, KG4 = 0, KH0 = 0, KH2 = 0, KH6 = 0, KH8 = 0, KH8S = 0, KH9 = 0;
  int KL = 0, KP1 = 0, KP2 = 0, KP4 = 0, KP5 = 0, VE = 0;
  int GMS = 0;  // only for a "*"-marked GM/S record
};

inline constexpr std::array<std::string_view, 6> kContinents = {"NA", "EU", "AF",
                                                                "AS", "SA", "OC"};

class CountryFile {
 public:
  explicit CountryFile(Node& node);

  // Reload with its progress lines in the monitor: what start-up, the reload button and
  // the retry timer run.
  void LoadWl_cty();
  void cmdCtyx_Click() { LoadWl_cty(); }
  // Reads the file and replaces every table. A file that is missing, or one that stops
  // on a fault, leaves the tables of the last good load in place (empty before the
  // first); a missing file re-arms the 15-minute retry, Timer1(10).
  void ReadWT_Mod();
  // Whether the last load found no file.
  bool FileMissing() const { return missingReported_; }

  std::filesystem::path Path() const;

  // Exact searches; each answers the table index, 0 when absent or when the key is empty.
  int FindPrefix(std::string_view prefix) const;
  int FindExactCall(std::string_view call) const;
  // The country whose primary prefix is exactly this text.
  int FindPrimaryPrefix(std::string_view prefix) const;
  // The special index of a state-database prefix ("K", "VE", "KH8/S", ...), 0 for others.
  int SpecialIndexOf(std::string_view prefix) const;

  int CountryCount() const { return static_cast<int>(CountryTable.size()) - 1; }

  // Entry 0 of each table is the empty "nothing found" entry.
  std::vector<Country> CountryTable{1};
  std::vector<PrefixEntry> PrefixTable{1};
  std::vector<PrefixEntry> ExactCallTable{1};
  // Primary prefixes in file order, one list per continent (0 NA .. 5 OC); the filter
  // editor shows the first 80 of each.
  std::array<std::vector<std::string>, 6> ContinentLists;
  SpecialCountries Special;
  int MaxPrefixLength = 0;
  std::int32_t CtyFileVersion = 0;
  bool cmdCtyxEnabled = true;  // the reload button "WT Cty"

 private:
  struct Tables;
  void Install(Tables&& built);
  void ReportMissingFile();

  Node& node_;
  TextStore texts_;  // the texts of PrefixTable and ExactCallTable
  // Primary prefixes sorted for the exact search, with their country index.
  std::vector<std::pair<std::string, int>> primaryIndex_;
  bool missingReported_ = false;
};

// The number as text with a leading blank unless it is negative (" 14", "-5.5"), the form
// the country and state tables keep zones and offsets in.
std::string LeadingBlankNumber(double value);

// Drops trailing zeros after the decimal point, and then the point itself, at most three
// characters in all ("41.90" gives "41.9", "45.00" gives "45", "100" stays).
std::string TrimPosition(std::string_view number);

}  // namespace qz::geo

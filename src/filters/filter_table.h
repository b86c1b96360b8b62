#pragma once
// The parsed forms of one user's filters, kept in the user's stream row beside the texts
// they are made from. The spot filter runs for every user and every spot, so lists and
// band-time windows are split and read once, when they are stored or loaded, and the
// filter only compares. Only the filter subsystem writes these; it keeps them in step with
// the stream's FilterDoc/.../BandTime texts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz::filters {

// FilterKind numbers.
enum FilterKindNumber : int {
  kDoc = 1,
  kAoc = 2,
  kWoc = 3,
  kDxcty = 4,
  kDos = 5,
  kAos = 6,
  kWos = 7,
  kDxstate = 8,
  kDxbm = 9,
  kBandTime = 10,
  kKeyword = 11,
  kDoz = 12,
  kDxz = 13,
};

inline constexpr int kFilterBands = 17;  // BandIndex 0 (All) to 16 (4 m)
inline constexpr int kTimeBands = 18;    // band-time windows are kept for 0 to 17
inline constexpr int kListKinds = 8;     // DOC to DXSTATE have a FilterTable

// One stored FilterList split at ",": the values in stored order, then the step count and
// the flag. The last two are read once here.
struct ParsedList {
  std::vector<std::string> items;
  int steps = 0;        // bisection steps before the final scan
  bool flag = false;    // True: PASS
  bool faulty = false;  // the step count or the flag is no number
};

// A FilterList text split into its ParsedList; an empty text gives an empty list.
ParsedList ParseList(std::string_view text);

// The keyword list: every element but the last two, and the flag.
struct KeywordList {
  bool set = false;
  bool faulty = false;  // the flag element is no number
  bool pass = false;
  std::vector<std::string> words;
};
KeywordList ParseKeywords(std::string_view text);

// A band's window in minutes of the day. Inside one day: passes from..to inclusive. Across
// midnight: rejects what lies strictly between to and from (as stored: stop, start).
struct BandWindow {
  bool set = false;
  bool faulty = false;  // fewer than three fields: every spot of the band fails
  bool sameDay = true;
  int first = 0;   // field 2 of the stored text
  int second = 0;  // field 3
};
// The window of a stored BandTimeWindow text ("1,360,540"); unset for an empty text.
BandWindow ParseBandWindow(std::string_view text);

// The parsed table of one stream. FilterTable stays empty until the first list is stored,
// so a user without country or state lists costs no more than the empty vector.
struct CompiledFilters {
  std::vector<ParsedList> lists;  // (kind - 1) * kFilterBands + band, kinds 1 to 8
  KeywordList keyword;
  std::array<BandWindow, kTimeBands> bandTime{};

  // The entry of a list kind and band; null when none is stored.
  const ParsedList* Find(int kind, int band) const {
    if (lists.empty() || kind < 1 || kind > kListKinds || band < 0 || band >= kFilterBands) return nullptr;
    const ParsedList& p = lists[static_cast<std::size_t>((kind - 1) * kFilterBands + band)];
    return p.items.empty() ? nullptr : &p;
  }
  ParsedList& At(int kind, int band) {
    if (lists.empty()) lists.resize(static_cast<std::size_t>(kListKinds * kFilterBands));
    return lists.at(static_cast<std::size_t>((kind - 1) * kFilterBands + band));
  }
  void Clear(int kind, int band) {
    if (!lists.empty()) At(kind, band) = ParsedList{};
  }
};

}  // namespace qz::filters

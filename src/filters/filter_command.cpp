// SET/FILTER: reads the command text of a FILTER record, checks the listed values, switches
// the user's filter in memory at once and hands back the line the settings file keeps.
#include <algorithm>
#include <array>
#include <string>

#include "app/node.h"
#include "core/numbers.h"
#include "filters/filters.h"
#include "core/text.h"

namespace qz::filters {

namespace {

struct KindName {
  std::string_view name;
  int kind;
};

// Several names share one kind, such as DOC and DXORIGCTY. Only the kind number goes into the
// stored line, so the spelling the user typed is not kept there.
constexpr std::array<KindName, 19> kKindNames = {{
    {"DOC", kDoc},           {"DXORIGCTY", kDoc}, {"AOC", kAoc},          {"WOC", kWoc},
    {"DXCTY", kDxcty},       {"DOS", kDos},       {"DXORIGSTATE", kDos},  {"AOS", kAos},
    {"WOS", kWos},           {"DXSTATE", kDxstate}, {"DXBM", kDxbm},      {"DXBANDMODE", kDxbm},
    {"BANDTIME", kBandTime}, {"BT", kBandTime},   {"KEYWORD", kKeyword},  {"KEY", kKeyword},
    {"INFO", kKeyword},      {"DOZ", kDoz},       {"DXZ", kDxz},
}};

// The match is exact and in upper case. Zero means unknown to FilterCommand, so no kind may have
// that value.
int KindOf(std::string_view name) {
  for (const KindName& k : kKindNames)
    if (k.name == name) return k.kind;
  return 0;
}

// For these kinds FilterCommand never looks at the band word and stores band 0.
bool AllOnlyKind(int kind) { return kind == kAoc || kind == kWoc || kind == kAos || kind == kWos; }

using core::SplitViews;

// The bisection steps the list test makes for a list whose last index is lastIndex.
int StepCount(int lastIndex) {
  // Ties must round to the even number: halving 1 gives 0.5, which becomes 0 and ends the loop,
  // whereas rounding up would keep it at 1 forever. A last index of 10 runs 5, 2, 1, 0, leaves at
  // r = 4 and returns 2; 0 and 1 both return 0.
  double n = lastIndex;
  for (int r = 1;; ++r) {
    n = core::BankersRound(n / 2);
    if (n < 1) return std::max(r - 2, 0);
  }
}

// The word-1 and word-2 bits of one band-mode item; both 0 for a word that names nothing.
std::pair<std::uint32_t, std::uint32_t> BandModeBits(std::string_view item) {
  // The searches do not stop at the first match, because one word can name a group and several
  // segments: MW-MW matches the group 0x6000 and the separate bits 0x2000 and 0x4000.
  std::uint32_t w1 = 0;
  std::uint32_t w2 = 0;
  for (const DxbmGroup& g : DxbmGroups()) {
    if (g.word == item) {
      w1 |= g.word1;
      w2 |= g.word2;
    }
  }
  for (const DxbmSegment& s : DxbmWord1Segments())
    if (s.name == item) w1 |= s.bit;
  for (const DxbmSegment& s : DxbmWord2Segments())
    if (s.name == item) w2 |= s.bit;
  return {w1, w2};
}

// Band of the command word: -1 when the band word is none the command knows.
int BandOfCommandWord(std::string_view word0) {
  // SET/FILTER has two parts and means all bands, band 0. SET/FILTER/20 has three and gives index
  // 6, while a fourth part is refused. MW is not numeric, so it needs its own case.
  const std::vector<std::string_view> parts = SplitViews(word0, '/');
  if (parts.size() <= 2) return 0;
  if (parts.size() > 3) return -1;
  const std::string_view band = parts[2];
  if (core::IsReallyNumeric(band)) return Filters::IndexIn16Table(band);
  if (band == "ALL") return 0;
  if (band == "MW") return 15;
  return -1;
}

}  // namespace

// Returns the position in BandIndex, not the wavelength: "70" gives 14 and "4" gives 16. The names
// outside 1 to 16 are never matched.
int Filters::IndexIn16Table(std::string_view word) {
  for (int i = 1; i <= 16; ++i)
    if (BandIndex[static_cast<std::size_t>(i)] == word) return i;
  return 0;
}

// The whole line is put in upper case because the filter names, actions and band words are
// compared exactly.
void Filters::SetFilter(std::string_view line, bool quiet) {
  const std::string call = Current().Callsign;
  if (!UpdateUserSettings(call, "FILTER^^" + core::UpperAscii(line), quiet)) Reply(std::string(kNotStoredReply));
}

// Passes the given country for the three country origin kinds and switches the other five filters
// off, so older settings of those kinds do not narrow the result.
void Filters::SetHomeOriginFilters(std::string_view call, std::string_view prefix) {
  const std::string p(prefix);
  const std::array<std::string, 8> records = {
      "FILTER^^SET/FILTER DOC/PASS " + p, "FILTER^^SET/FILTER DXCTY/OFF",
      "FILTER^^SET/FILTER AOC/PASS " + p, "FILTER^^SET/FILTER WOC/PASS " + p,
      "FILTER^^SET/FILTER DOS/OFF",       "FILTER^^SET/FILTER DXSTATE/OFF",
      "FILTER^^SET/FILTER AOS/OFF",       "FILTER^^SET/FILTER WOS/OFF",
  };
  bool stored = true;
  // The call stands before the && so that a failed record does not keep the later ones from being
  // tried. The user gets one reply for the whole set.
  for (const std::string& r : records) stored = UpdateUserSettings(call, r, true) && stored;
  if (!stored) Reply(std::string(kNotStoredReply));
}

// Reads "SET/FILTER[/band] NAME/ACTION [list]", changes the current stream's filter and returns
// the line to store. The end flag marks a command that was refused or has been dealt with here,
// leaving the caller no line to use.
Filters::CommandResult Filters::FilterCommand(std::string_view text, int slot, std::string_view call,
                                              bool quiet) {
  CommandResult result;
  // A command the filter language cannot read is refused whole, before anything changes.
  const auto refused = [&] {
    Reply(core::ControlsToBlanks(text) + " command error\r\n");
    result.end = true;
    return result;
  };
  const std::vector<std::string_view> words = SplitViews(text, ' ');
  if (words.size() < 2) return refused();
  const std::size_t firstBlank = text.find(' ');
  // The rest runs to the end of the text and keeps its blanks, so a keyword of several words stays
  // whole; words[2] would stop at the next blank.
  const std::size_t secondBlank = text.find(' ', firstBlank + 1);
  const bool hasRest = secondBlank != std::string_view::npos;
  const std::string_view rest = hasRest ? text.substr(secondBlank + 1) : std::string_view{};

  const std::size_t slash = words[1].find('/');
  if (slash == std::string_view::npos) return refused();
  const std::string_view kindName = words[1].substr(0, slash);
  const std::string_view action = words[1].substr(slash + 1);

  const int kind = KindOf(kindName);
  if (kind == 0) {
    result.end = true;
    // A name that is no filter kind may be a country prefix, as in SET/FILTER K/PASS. The records
    // this produces name known kinds, so they cannot lead back to this branch.
    if (action == "PASS" && words.size() == 2) {
      SetHomeOriginFilters(call, kindName);
    } else {
      Reply("Invalid filter name = " + std::string(kindName) + "\r\n");
    }
    return result;
  }

  int band = AllOnlyKind(kind) ? 0 : BandOfCommandWord(words[0]);
  // The band-mode items carry their own bands, so for kDxbm a band word is ignored and even an
  // unknown one counts as 0.
  const bool usesBand = kind != kDxbm;
  if (usesBand && band < 0) return refused();
  if (band < 0) band = 0;

  std::string flag;
  const bool off = action == "OFF";
  if (action == "PASS") {
    flag = "1";
  } else if (action == "REJ" || action == "REJE" || action == "REJEC" || action == "REJECT") {
    flag = "0";
  } else if (off) {
    // OFF for all bands shares flag 0 with REJECT, and clearKind tells them apart. A single band
    // gets flag 2, which leaves the other bands' filters alone.
    flag = band == 0 ? "0" : "2";
    if (band == 0) result.clearKind = kind;
  } else {
    result.end = true;
    Reply("Invalid filter parameter = " + std::string(action) + "\r\n");
    return result;
  }

  const std::string head = "FILTER^" + std::to_string(slot) + "^" + std::to_string(kind) + "^" +
                           std::to_string(band) + "^";
  link::Stream& s = Current();

  if (kind == kBandTime) {
    std::string f4 = flag;
    std::string f6;
    std::string f7;
    if (band == 0 && flag == "0") {
      // SetupUserBandTime recognises OFF by the value 2 and, for band 0, still insists on two
      // times, so zeros are supplied.
      f4 = "2";
      f6 = "0";
      f7 = "0";
      result.clearKind = kBandTime;
      if (!quiet) Reply("BandTime Filter set OFF\r\n");
    } else if (band != 0) {
      // One band switched off needs no times.
      if (!hasRest && flag != "2") return refused();
      // Anything but exactly two items leaves both times empty, which SetupUserBandTime refuses
      // unless one band is being switched off.
      const std::vector<std::string_view> items = SplitViews(rest, ',');
      if (hasRest && items.size() == 2) {
        for (int i = 0; i < 2; ++i) {
          std::string item(core::TrimBlanks(items[static_cast<std::size_t>(i)]));
          // A short time is padded on the left: "930" becomes "0000930", and dropping its first
          // three characters leaves "0930". Sun times such as SR/10 are not numeric and pass
          // unchanged.
          if (core::IsReallyNumeric(item) && item.size() != 4) item = ("0000" + item).substr(item.size());
          (i == 0 ? f6 : f7) = std::move(item);
        }
      }
    }
    // The empty field after f4 is needed: SetupUserBandTime requires eight fields and reads the
    // times from the last two.
    result.line = head + f4 + "^^" + f6 + "^" + f7;
    if (!SetupUserBandTime(result.line)) {
      result.end = true;
      if (node_.link.CurrentStream != 0) Reply("Invalid filter setup = " + std::string(text) + "\r\n");
    }
    return result;
  }

  if (kind == kDxbm) {
    // These are references into the stream's own masks, so the assignments below take effect at
    // once. A set bit marks a rejected segment.
    std::uint32_t& word1 = s.DxbmMask[0];
    std::uint32_t& word2 = s.DxbmMask[1];
    if (off || (flag == "0" && words.size() == 2)) {
      word1 = 0;
      word2 = 0;
    } else {
      if (words.size() == 2) return refused();
      std::uint32_t bits1 = 0;
      std::uint32_t bits2 = 0;
      const std::string list = core::UpperAscii(words[2]);
      for (const std::string_view item : SplitViews(list, ',')) {
        const auto [b1, b2] = BandModeBits(item);
        // An unknown item is reported and skipped, and the rest of the list still applies.
        if ((b1 | b2) == 0) {
          Reply("Invalid Filter = " + std::string(item) + "\r\n");
          continue;
        }
        bits1 |= b1;
        bits2 |= b2;
      }
      if (flag == "0") {
        word1 |= bits1;
        word2 |= bits2;
      } else {
        // PASS clears the named bits and also trims each word to the bits in use: the top bit of
        // word 1 and 0x8 in word 2 belong to no segment.
        word1 &= 0x7FFFFFFFu & ~bits1;
        word2 &= 0xFFFFu & ~0x8u & ~bits2;
      }
    }
    result.dxbm = true;
    // Rejecting 20 on empty masks sets 0x100020 and 0x10, stored as 1048608/16.
    result.line = "DXBM^" + std::to_string(slot) + "^" + std::to_string(static_cast<std::int32_t>(word1)) +
                  "/" + std::to_string(static_cast<std::int32_t>(word2));
    return result;
  }

  // The list kinds. An OFF takes no list: whatever follows it is not stored.
  std::string f5;
  std::string f6;
  std::string f7;
  if (hasRest && !off) {
    const std::vector<std::string_view> typed = SplitViews(rest, ',');
    const int lastIndex = static_cast<int>(typed.size()) - 1;
    if (kind == kDoz || kind == kDxz) {
      // Zone lists are kept in the order typed and are not checked: "14,15" with PASS gives f5 = 1
      // and f7 = "14,15,0,1".
      f5 = std::to_string(lastIndex);
      f6 = "0";
      f7 = std::string(rest) + ",0," + flag;
    } else {
      core::StringArray accepted;
      for (const std::string_view raw : typed) {
        const std::string_view item = core::TrimBlanks(raw);
        if (item.empty()) continue;
        // Keywords can be any text, so they keep this value; country and state items must pass a
        // lookup, with GM/S accepted outright.
        bool ok = true;
        if (kind == kDoc || kind == kAoc || kind == kWoc || kind == kDxcty) {
          ok = item == "GM/S" || node_.geo.cty.FindPrimaryPrefix(item) != 0;
          if (!ok) {
            Reply("Error setting filter " + std::string(kindName) + " - Invalid standard country prefix = " +
                  std::string(item) + "\r\n" +
                  "The prefix must match one from the latest country file (CTY.DAT).\r\n");
          }
        } else if (kind != kKeyword) {
          ok = node_.geo.usdb.IsKnownState(item);
          if (!ok) {
            Reply("Error setting filter " + std::string(kindName) +
                  " - Invalid standard state/province abbreviation = " + std::string(item) + "\r\n");
          }
        }
        if (ok) accepted.emplace_back(item);
      }
      if (!accepted.empty()) {
        const int steps = StepCount(lastIndex);
        // Sorting comes first because unique removes only neighbouring duplicates, and a search by
        // bisection needs ordered values.
        std::sort(accepted.begin(), accepted.end());
        accepted.erase(std::unique(accepted.begin(), accepted.end()), accepted.end());
        f5 = std::to_string(lastIndex);
        f6 = std::to_string(steps);
        // For VE,G,K with PASS the last index is 2 and the step count 0, so f7 becomes
        // "G,K,VE,0,1".
        for (const std::string& a : accepted) f7 += a + ",";
        f7 += std::to_string(steps) + "," + flag;
      }
    }
  }
  // Also reached with an empty f7, for an OFF or when no item was accepted, so memory and the
  // returned line carry the same value.
  StoreFilterValue(s, kind, band, f7);
  result.line = head + flag + "^" + f5 + "^" + f6 + "^" + f7;
  return result;
}

}  // namespace qz::filters

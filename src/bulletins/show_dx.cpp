// SH/DX and its sixteen variants: the words of the line become one query (criteria,
// count, band or range, output form, and the errors of missing or bad values, reported
// together), then the spot store is walked from the newest spot back and the matches go
// out as one reply, oldest first unless a count came with an option.
//
// The walk may visit the whole ring, so it reads the parallel fields of the store and
// splits a stored line only for the zone and locator tests; the values the user's own
// filters read are set only when those filters take part.
#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/node.h"
#include "bulletins/bulletins.h"
#include "commands/tables.h"
#include "core/text.h"
#include "filters/band_plan.h"

namespace qz::bulletins {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr int kSpotItem = 2;
constexpr int kShowDxEnded = -14;
constexpr int kShowDxFailed = -15;
constexpr std::uint32_t kTwoDecimalsFlag = 0x800;
constexpr std::int32_t kFlagNotShown = 4;

// Indexes of DxQuery::errors, in the order the messages are joined. A message is stored when its
// keyword is read and removed when a usable value follows; both state options share a slot, as do
// BY and INFO.
enum ErrorSlot : std::uint8_t { kCall, kQra, kDxZone, kByZone, kState, kSpotterOrInfo, kCountry };
constexpr std::string_view kCallMissing = "Callsign Missing.  ";
constexpr std::string_view kQraMissing = "QRA Missing.  ";
constexpr std::string_view kZoneBad = "Zone missing or bad.  ";
constexpr std::string_view kStateBad = "State missing or bad.";
constexpr std::string_view kSpotterBad = "Spotter Callsign missing or bad.  ";
constexpr std::string_view kInfoMissing = "Info word to match is missing.  ";
constexpr std::string_view kCountryBad = "Bad or missing country.  ";

// The variants, by mode number: what each asks for before any word is read.
struct ShowDxMode {
  bool realTime;
  bool useFilters;
  bool dxCq;
  bool dxItu;
  bool spotter;
  bool country;
};
// Indexed by mode; row 13 sets nothing and so searches as row 0 does here. A mode outside 0 to 15
// leaves the query at its defaults.
constexpr std::array<ShowDxMode, 16> kModes = {{
    {false, false, false, false, false, false},  // 0 DX
    {false, true, false, false, false, false},   // 1 MYDX
    {true, false, false, false, false, false},   // 2 FDX
    {false, false, true, false, false, false},   // 3 ZONE, CQZONE
    {true, false, true, false, false, false},    // 4 FZONE, FCQZONE
    {false, true, true, false, false, false},    // 5 MYZONE, MYCQZONE
    {true, true, true, false, false, false},     // 6 MYFZONE, MYFCQZONE
    {false, false, false, true, false, false},   // 7 ITUZONE
    {true, false, false, true, false, false},    // 8 FITUZONE
    {false, true, false, true, false, false},    // 9 MYITU
    {true, true, false, true, false, false},     // 10 MYFITU
    {true, true, false, false, false, false},    // 11 MYFDX
    {false, false, false, false, true, false},   // 12 DXBY
    {false, false, false, false, false, false},  // 13 RDX
    {false, false, false, false, false, true},   // 14 DXCC
    {false, true, false, false, false, true},    // 15 MYDXCC
}};

// Empty parts are kept, so even an empty text yields one word, and two blanks in a row give an
// empty word between them. ParseDxQuery relies on this when it takes words[0] and args[0]
// unchecked.
std::vector<std::string> SplitWords(std::string_view text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(sep, start);
    out.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

// Converting a double outside the range of int is undefined in C++, so the value is clamped first:
// 3e9 gives 2147483647. The negated test also catches NaN, which becomes 0; a fraction is cut
// toward zero.
int SaturatedInt(double v) {
  if (!(v > -2147483648.0)) return v != v ? 0 : -2147483647 - 1;
  if (v > 2147483647.0) return 2147483647;
  return static_cast<int>(v);
}

// The zones of a word such as 14,15,16: every part whose value is not 0.
std::vector<std::int32_t> ZoneList(std::string_view word) {
  std::vector<std::int32_t> zones;
  for (const std::string& part : SplitWords(word, ',')) {
    const int zone = SaturatedInt(core::Val(part));
    // 0 marks a zone list still waiting for its value, so it cannot stand for a zone: 14,0,16
    // gives 14 and 16.
    if (zone != 0) zones.push_back(zone);
  }
  return zones;
}

// The entries of a word such as MA,NH,VT.
std::vector<std::string> TextList(std::string_view word) {
  std::vector<std::string> entries;
  for (std::string& part : SplitWords(word, ',')) {
    if (!part.empty()) entries.push_back(std::move(part));
  }
  return entries;
}

// A frequency range in kHz: the separator exactly once between two numbers.
bool ReadRange(std::string_view word, char sep, core::Freq& low, core::Freq& high) {
  // 14000-14030 is a range, 14000-14010-14020 is not. low may already be changed when high
  // overflows, so callers use the bounds only after a true result.
  const std::size_t at = word.find(sep);
  if (at == std::string_view::npos || word.find(sep, at + 1) != std::string_view::npos) return false;
  const std::string_view a = word.substr(0, at);
  const std::string_view b = word.substr(at + 1);
  if (!core::IsReallyNumeric(a) || !core::IsReallyNumeric(b)) return false;
  try {
    low = core::Freq::FromDouble(core::Val(a));
    high = core::Freq::FromDouble(core::Val(b));
  } catch (const std::overflow_error&) {
    return false;
  }
  return true;
}

// Field n of a stored line, without splitting the rest.
std::string_view FieldAt(std::string_view line, int n) {
  // n counts from 0: field 1 of a^b^c is b, found by stepping over one caret. A line with too few
  // fields gives an empty view; the result points into line and lives no longer than it.
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) {
    start = line.find('^', start);
    if (start == std::string_view::npos) return {};
    ++start;
  }
  const std::size_t end = line.find('^', start);
  return line.substr(start, end == std::string_view::npos ? end : end - start);
}

int FieldCount(std::string_view line) {
  return static_cast<int>(std::count(line.begin(), line.end(), '^')) + 1;
}

std::string_view TrimLeading(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : s.substr(first);
}

bool ZoneIn(std::string_view field, const std::vector<std::int32_t>& zones) {
  const int zone = SaturatedInt(core::Val(field));
  return std::find(zones.begin(), zones.end(), zone) != zones.end();
}

void UpperInto(std::string& out, std::string_view in) {
  out.assign(in);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
}

}  // namespace

// band is written only on success. Flag 1 demands a unit on every word but MW, so after ON the
// word 20 is refused while 20M is stripped to 20 and looked up; flag -1 takes the bare number.
bool BandWordToIndex(std::string& word, int& band, int flag) {
  if (flag != -1 && word.size() < 2) return false;
  // These also end in M, so they must be caught before the M is stripped; 3CM and 6MM alike give
  // band 15, the number unread.
  if (word.ends_with("CM") || word.ends_with("MM")) {
    band = 15;
    return true;
  }
  if (word.ends_with('M')) {
    word.pop_back();
  } else if (flag == 1 && word != "MW") {
    return false;
  }
  for (int i = 1; i <= 16; ++i) {
    if (word == filters::BandIndex[static_cast<std::size_t>(i)]) {
      band = i;
      return true;
    }
  }
  if (word == "3") band = 2;
  else if (word == "220") band = 13;
  else if (word == "2000") band = 15;
  else return false;
  return true;
}

// What ParseDxQuery read from one line, for SearchSpots to apply. The value lists start with one
// entry, 0 or an empty text, meaning that no value has been read yet; front() can therefore be
// tested without a size check.
struct Bulletins::DxQuery {
  bool useFilters = false;
  int count = 0;
  bool bandGiven = false;
  int band = 0;
  bool rangeGiven = false;
  core::Freq low, high;
  bool spotterSearch = false;
  std::string spotter;
  bool dxCqSearch = false, dxItuSearch = false;
  std::vector<std::int32_t> dxZones{0};
  bool byCqSearch = false, byItuSearch = false;
  std::vector<std::int32_t> byZones{0};
  bool dxStateSearch = false;
  std::vector<std::string> dxStates{""};
  bool byStateSearch = false;
  std::vector<std::string> byStates{""};
  bool infoSearch = false;
  std::vector<std::string> infoWords{""};
  bool countrySearch = false;
  bool callSearch = false;
  bool exactCall = false;
  std::string key;
  std::size_t keyLength = 0;
  bool locatorSearch = false;
  std::string locator;
  // With an option on the line a lone number is a count, not a band, and the list runs newest
  // first.
  bool optionGiven = false;
  bool newestFirst = false;
  std::array<std::string_view, 7> errors{};
};

// The query of one SH/DX line; false when a value is missing or bad, after the combined
// error reply and the prompt.
bool Bulletins::ParseDxQuery(std::string_view line, int mode, DxQuery& q) {
  spots::Spots& spots = node_.spots;
  geo::Lookup& lookup = node_.geo.lookup;
  // A call to search for or by is only checked for its form: SH/DX never refuses or
  // disconnects the user who asks.
  const auto validCall = [&](const std::string& word) {
    std::string call = word;
    return node_.link.ValidCall(call, false);
  };
  const auto dxPrefixOf = [&](std::string_view call) {
    return lookup.NewLookUpCallsign(call, 1) ? lookup.Slot().DxPrefix : std::string();
  };

  const std::vector<std::string> words = SplitWords(line, ' ');
  const std::vector<std::string> slash = SplitWords(words[0], '/');
  // SH/DX/25 splits into SH, DX and 25, so SlashCount becomes 25; any other number of parts leaves
  // it at the 0 set by ShowDx.
  if (slash.size() == 3) SlashCount = SaturatedInt(core::Val(slash[2]));

  if (mode >= 0 && mode < static_cast<int>(kModes.size())) {
    const ShowDxMode& m = kModes[static_cast<std::size_t>(mode)];
    if (m.realTime) spots.HistoryDxDeLayout = true;
    q.useFilters = m.useFilters;
    q.dxCqSearch = m.dxCq;
    q.dxItuSearch = m.dxItu;
    if (m.dxCq || m.dxItu) q.errors[kDxZone] = kZoneBad;
    q.spotterSearch = m.spotter;
    if (m.spotter) q.errors[kSpotterOrInfo] = kSpotterBad;
    if (m.country) {
      q.countrySearch = true;
      // SH/DXCC G 10 therefore reads 10 as a count, while SH/DXBY G3ABC 220 reads 220 as a band,
      // since that variant sets no option.
      q.optionGiven = true;
      q.errors[kCountry] = kCountryBad;
    }
  }

  std::string numberText;
  double number = 0;
  const std::size_t blank = line.find(' ');
  if (blank != std::string_view::npos) {
    std::vector<std::string> args = SplitWords(line.substr(blank + 1), ' ');
    const std::size_t last = args.size() - 1;

    // The variant's own first word.
    std::string& first = args[0];
    if (q.spotterSearch) {
      if (validCall(first)) {
        q.spotter = first;
        q.errors[kSpotterOrInfo] = {};
        first.clear();
      } else {
        // The search is dropped but its message stays, and that message is what refuses the line
        // after the first pass.
        q.spotterSearch = false;
      }
    } else if (q.dxCqSearch || q.dxItuSearch) {
      std::vector<std::int32_t> zones = ZoneList(first);
      if (zones.empty()) {
        q.dxCqSearch = q.dxItuSearch = false;
      } else {
        q.dxZones = std::move(zones);
        q.errors[kDxZone] = {};
        first.clear();
      }
    } else if (q.countrySearch && !first.empty()) {
      q.key = dxPrefixOf(first);
      q.errors[kCountry] = {};
      first.clear();
    }

    // First pass: the options and their values.
    std::size_t onAt = args.size();
    // ON is used up only when a band or a range follows; onAt equal to args.size() means no ON so
    // far.
    bool bandOrRangeAfterOn = false;
    // One word per turn, tried in a fixed order: a keyword sets its flag and message, and a later
    // turn takes the value. With BY_ZONES 14,15 the first word sets byCqSearch; the second finds
    // byZones.front() still 0, stores 14 and 15 and clears the message. From then on front() is 14
    // and the branch lets further words pass. Reordering the branches changes which words count as
    // values.
    for (std::size_t i = 0; i < args.size(); ++i) {
      std::string& w = args[i];
      if (w.empty()) continue;
      if (w.front() == '*' && w.size() > 1) {
        // "*G3" asks for the country of what follows the star.
        const std::string prefix = dxPrefixOf(std::string_view(w).substr(1));
        if (!prefix.empty()) {
          q.countrySearch = true;
          q.key = prefix;
          w.clear();
          continue;
        }
      }
      bool usedUp = true;
      if (w == "REAL" || w == "RT") {
        spots.HistoryDxDeLayout = true;
        q.optionGiven = true;
      } else if (commands::CmdMatch("BY_ZONES", 7, w)) {
        q.byCqSearch = true;
        q.optionGiven = true;
        q.errors[kByZone] = kZoneBad;
      } else if (commands::CmdMatch("BY_ITUS", 6, w)) {
        q.byItuSearch = true;
        q.optionGiven = true;
        q.errors[kByZone] = kZoneBad;
      } else if ((q.byCqSearch || q.byItuSearch) && q.byZones.front() == 0) {
        std::vector<std::int32_t> zones = ZoneList(w);
        if (zones.empty()) {
          // Turning the search off also stops it from claiming the next word.
          q.byCqSearch = q.byItuSearch = false;
        } else {
          q.byZones = std::move(zones);
          q.errors[kByZone] = {};
        }
      } else if (w == "BY" && i != last) {
        // As the last word, BY has no call after it and is left for the second pass, which
        // searches for DX calls that begin with BY.
        q.spotterSearch = true;
        q.optionGiven = true;
        q.errors[kSpotterOrInfo] = kSpotterBad;
      } else if (q.spotterSearch && q.spotter.empty()) {
        if (validCall(w)) {
          q.spotter = w;
          q.errors[kSpotterOrInfo] = {};
        } else {
          q.spotterSearch = false;
        }
      } else if (commands::CmdMatch("STATES", 5, w)) {
        q.dxStateSearch = true;
        q.optionGiven = true;
        q.errors[kState] = kStateBad;
      } else if (q.dxStateSearch && q.dxStates.front().empty()) {
        std::vector<std::string> states = TextList(w);
        if (states.empty()) {
          q.dxStateSearch = false;
        } else {
          q.dxStates = std::move(states);
          q.errors[kState] = {};
        }
      } else if (commands::CmdMatch("BY_STATES", 8, w)) {
        q.byStateSearch = true;
        q.optionGiven = true;
        q.errors[kState] = kStateBad;
      } else if (q.byStateSearch && q.byStates.front().empty()) {
        std::vector<std::string> states = TextList(w);
        if (states.empty()) {
          q.byStateSearch = false;
        } else {
          q.byStates = std::move(states);
          q.errors[kState] = {};
        }
      } else if (w == "INFO") {
        q.infoSearch = true;
        q.optionGiven = true;
        q.errors[kSpotterOrInfo] = kInfoMissing;
      } else if (q.infoSearch && q.infoWords.front().empty()) {
        std::vector<std::string> infoWords = TextList(w);
        if (infoWords.empty()) {
          q.infoSearch = false;
        } else {
          q.infoWords = std::move(infoWords);
          q.errors[kSpotterOrInfo] = {};
        }
      } else if (w == "DXCC") {
        q.countrySearch = true;
        q.optionGiven = true;
      } else if (q.countrySearch && q.key.empty()) {
        q.key = lookup.NewLookUpCallsign(w, 2) ? lookup.Slot().OriginPrefix : std::string();
      } else if (commands::CmdMatch("ZONES", 4, w)) {
        q.dxCqSearch = true;
        q.optionGiven = true;
        q.errors[kDxZone] = kZoneBad;
      } else if (commands::CmdMatch("ITUS", 3, w)) {
        q.dxItuSearch = true;
        q.optionGiven = true;
        q.errors[kDxZone] = kZoneBad;
      } else if ((q.dxCqSearch || q.dxItuSearch) && q.dxZones.front() == 0) {
        std::vector<std::int32_t> zones = ZoneList(w);
        if (zones.empty()) {
          q.dxCqSearch = q.dxItuSearch = false;
        } else {
          q.dxZones = std::move(zones);
          q.errors[kDxZone] = {};
        }
      } else if (w == "EXACT") {
        q.exactCall = true;
        q.errors[kCall] = kCallMissing;
      } else if (q.exactCall && q.key.empty()) {
        q.key = w;
        q.callSearch = true;
        q.errors[kCall] = {};
      } else if (w == "FILTER") {
        q.useFilters = true;
        q.optionGiven = true;
      } else if (w == "QRA" || w == "LOCATOR" || w == "GRID" || w == "GRIDSQUARE") {
        q.locatorSearch = true;
        q.optionGiven = true;
        q.errors[kQra] = kQraMissing;
      } else if (q.locatorSearch && q.locator.empty()) {
        q.locator = w;
        q.errors[kQra] = {};
      } else if (w == "ON") {
        // ON stays in place for now: without a band or range after it, the second pass takes it as
        // the start of a callsign, as in SH/DX ON.
        onAt = i;
        usedUp = false;
      } else if (onAt < i) {
        // BandWordToIndex strips the M even when it then finds no band, so it works on a copy; w
        // must reach the second pass whole.
        std::string bandWord = w;
        if (ReadRange(w, '/', q.low, q.high) || ReadRange(w, '-', q.low, q.high)) {
          q.rangeGiven = true;
          q.optionGiven = true;
          bandOrRangeAfterOn = true;
        } else if (BandWordToIndex(bandWord, q.band, 1)) {
          q.bandGiven = true;
          q.optionGiven = true;
          bandOrRangeAfterOn = true;
        } else {
          usedUp = false;
        }
      } else {
        usedUp = false;
      }
      if (usedUp) w.clear();
    }

    std::string errors;
    for (std::string_view e : q.errors) errors += e;
    if (!errors.empty()) {
      Reply("\"" + core::ControlsToBlanks(line) + "\" command error.  " + errors + std::string(kCrLf));
      Prompt();
      return false;
    }
    if (onAt < args.size() && bandOrRangeAfterOn) args[onAt].clear();

    // Second pass: ranges, a lone number, quoted info words and the callsign asked for.
    for (std::string& w : args) {
      if (w.empty()) continue;
      if (!q.rangeGiven && (ReadRange(w, '-', q.low, q.high) || ReadRange(w, '/', q.low, q.high))) {
        q.rangeGiven = true;
      } else if (core::IsReallyNumeric(w)) {
        number = core::Val(w);
        numberText = w;
      } else if (const std::size_t quote = w.find('\''); quote != std::string::npos) {
        // 'QRP' becomes the info word QRP, added to the words that INFO gave. A word with no
        // closing quote, or with nothing between the quotes, is dropped and not taken as a
        // callsign.
        const std::size_t close = w.find('\'', quote + 1);
        if (close != std::string::npos && close > quote + 1) {
          std::string word = w.substr(quote + 1, close - quote - 1);
          if (q.infoWords.back().empty()) {
            q.infoWords.back() = std::move(word);
          } else {
            q.infoWords.push_back(std::move(word));
          }
          q.infoSearch = true;
        }
      } else if (w.find("WHERE") != std::string::npos) {
        // a word of the long form "SH/DX WHERE ..." carries nothing
      } else if (w.size() > 1 && w.back() == '*') {
        // A callsign followed by "*" asks for that callsign's country.
        q.key = dxPrefixOf(std::string_view(w).substr(0, w.size() - 1));
        q.countrySearch = true;
        // SearchSpots tests for a callsign before it tests for a country, so a callsign read
        // earlier must be switched off or the country would not be looked at.
        q.callSearch = false;
      } else {
        // What no other test claimed is the start of a DX call, the last such word winning: G3 has
        // keyLength 2 and matches G3ABC.
        q.key = w;
        q.callSearch = true;
        q.keyLength = w.size();
      }
    }
  }

  const app::Settings& settings = node_.settings;
  q.count = settings.DefaultDisplayDx;
  // SH/DX BY G3ABC 220 asks for 220 spots, newest first; SH/DX 220 asks for a band; a number that
  // names no band is a plain count. A typed 0 counts as no number.
  if (number != 0) {
    if (q.optionGiven) {
      SlashCount = SaturatedInt(number);
      q.newestFirst = true;
    } else if (BandWordToIndex(numberText, q.band, -1)) {
      q.bandGiven = true;
    } else {
      q.count = SaturatedInt(number);
    }
  }
  // SH/DX/25 with a plain count after it still asks for 25, but a number beside an option has just
  // replaced SlashCount.
  if (SlashCount != 0) q.count = SlashCount;
  if (q.count > settings.MaximumDisplayDx) q.count = settings.MaximumDisplayDx;
  return true;
}

// Walks back from head until count matches are found or the stored spots end. Each spot is tested
// for its flags, then range or band, then the user's filters, and last for the search asked for.
// The line itself is not read again; the criteria all come from q.
void Bulletins::SearchSpots(std::string_view, const DxQuery& q) {
  spots::Spots& spots = node_.spots;
  filters::Filters& filters = node_.filters;
  geo::LookupSlotData& current = node_.geo.lookup.Slots.at(10);
  link::Stream& stream = node_.link.Row(node_.link.CurrentStream);
  spots::SpotUser user{node_.link.CurrentStream, stream.Callsign, stream.SpotFormat, stream.UserFlags,
                       stream.Width};

  const SpotStoreRing& store = SpotStore;
  std::vector<std::string> lines;
  int found = 0;
  if (store.Dimensioned()) {
    // The bound ends the walk in a ring without an empty slot, once each slot has been seen.
    const int visits = store.MaxIndex() + 1;
    int slot = store.head;
    // previous trails one step behind the walk, so at an empty slot it names the oldest spot
    // stored.
    int previous = slot;
    for (int visit = 0; visit < visits; ++visit, previous = slot, slot = store.Prev(slot)) {
      const StoredSpot& s = store[slot];
      if (s.record.empty()) {
        // Head itself may be empty and is passed over; an empty slot met later ends the walk.
        if (visit == 0) continue;
        const std::string& older = store[previous].record;
        // Date and time are fields 3 and 4, so five fields are needed. An empty record, as in a
        // ring with nothing stored, counts as one field and sends no line.
        if (FieldCount(older) >= 5) {
          Reply("Search ended " + std::string(FieldAt(older, 3)) + " " + std::string(FieldAt(older, 4)) +
                std::string(kCrLf));
        }
        break;
      }
      const bool shown = [&] {
        if (q.useFilters) {
          // The spot in hand, as the filters read it.
          current.DxPrefix = s.dxPrefix;
          current.DxState = s.dxState;
          current.OriginPrefix = s.spotterPrefix;
          current.OriginState = s.spotterState;
          spots.SpotMinuteOfDay = s.minute;
          spots.SpotComment = s.comment;
          // Also serves the info search below, which upper-cases the comment itself only when no
          // filters are in use.
          UpperInto(spots.SpotCommentUpper, s.comment);
          spots.SpotFlags = s.flags;
        }
        if (s.flags & kFlagNotShown) return false;
        if (q.rangeGiven) {
          // Both ends belong to the range, and a range takes the place of a band given on the same
          // line.
          if (s.frequency < q.low || s.frequency > q.high) return false;
        } else if (q.bandGiven || q.useFilters) {
          filters.bandPlan.SpotFreq = s.frequency;
          filters.spotfreq2DxBM();
          if (q.bandGiven && filters.bandPlan.SpotBand != q.band) return false;
        }
        if (q.useFilters) {
          if (q.rangeGiven) {
            // The range branch above skipped the band plan, which would otherwise still hold an
            // earlier frequency when SpotFilter runs.
            filters.bandPlan.SpotFreq = s.frequency;
            filters.spotfreq2DxBM();
          }
          spots.OriginIsKVe = s.spotterPrefix == "K" || s.spotterPrefix == "VE";
          spots.DxIsKVe = s.dxPrefix == "K" || s.dxPrefix == "VE";
          if (!filters.SpotFilter(s.flags)) return false;
        }
        // A search by spotter, his zone or his state decides alone, in that order; DX criteria and
        // info words play no part beside it.
        if (q.spotterSearch) return s.spotter == q.spotter;
        // Fields 12 and 13 are the spotter's ITU and CQ zone, 10 and 11 those of the DX; with both
        // kinds asked for, CQ is used.
        if (q.byCqSearch || q.byItuSearch) return ZoneIn(FieldAt(s.record, q.byCqSearch ? 13 : 12), q.byZones);
        if (q.byStateSearch) {
          const std::string_view state = TrimLeading(s.spotterState);
          return !state.empty() && std::find(q.byStates.begin(), q.byStates.end(), state) != q.byStates.end();
        }
        if (q.dxCqSearch || q.dxItuSearch) {
          // The DX tests only reject; a spot that passes the one in force goes on to the info
          // words.
          if (!ZoneIn(FieldAt(s.record, q.dxCqSearch ? 11 : 10), q.dxZones)) return false;
        } else if (q.dxStateSearch) {
          const std::string_view state = TrimLeading(s.dxState);
          if (state.empty() || std::find(q.dxStates.begin(), q.dxStates.end(), s.dxState) == q.dxStates.end()) {
            return false;
          }
        } else if (q.locatorSearch) {
          if (FieldAt(s.record, 18) != q.locator) return false;
        } else if (q.callSearch) {
          // An exact search compares the whole call, any other its first keyLength characters, so
          // a call shorter than the key cannot match.
          if (q.exactCall ? s.dxCall != q.key : std::string_view(s.dxCall).substr(0, q.keyLength) != q.key) {
            return false;
          }
        } else if (q.countrySearch) {
          if (s.dxPrefix != q.key) return false;
        }
        if (!q.infoSearch) return true;
        if (!q.useFilters) UpperInto(spots.SpotCommentUpper, s.comment);
        for (const std::string& word : q.infoWords) {
          if (spots.SpotCommentUpper.find(word) != std::string::npos) return true;
        }
        return false;
      }();
      if (shown) {
        lines.push_back(spots.OldSpot(slot, user) + std::string(kCrLf));
        ++found;
      }
      // ">=": a count below one still ends the walk at once.
      if (found >= q.count) break;
    }
  }
  // Width is the one setting copied back from the local user, so a change made to it while the
  // lines were built is kept.
  stream.Width = user.Width;

  std::string reply;
  if (found == 0) {
    // A search the user's own filters leave empty is explained to him alone: it is no
    // fault of the node, and a line per search would bury the faults in the error log.
    if (q.useFilters && filters.KeywordRejected) {
      reply = "*** no records pass your KEYWORD FILTER.  Enter \"SH/FILTER KEYWORD\"";
    } else if (q.useFilters && q.bandGiven && !filters.BandFilterPassed) {
      reply = "*** no records pass your BAND Filter.  Enter \"SH/FILTER DXBM \"";
    } else {
      reply = "*** no records found.";
    }
    reply += kCrLf;
  } else {
    std::size_t size = 0;
    for (const std::string& l : lines) size += l.size();
    reply.reserve(size);
    // The walk gathered the lines newest first; reversed, the newest spot stands at the bottom of
    // the reply.
    if (q.newestFirst) {
      for (const std::string& l : lines) reply += l;
    } else {
      for (auto it = lines.rbegin(); it != lines.rend(); ++it) reply += *it;
    }
  }
  core::Dates& dates = node_.core.dates;
  // Taken before the reply goes out, so sending is not in the time shown. PerfStart was set by
  // ShowDx.
  dates.PerfEnd = core::Dates::PerfCounter();
  Reply(reply);
  node_.ui.lblSpotData[73].Caption = dates.ElapsedTime();
}

// Runs one command from start to finish: clears what the last search left, parses, searches and
// prompts, unless SuppressNextPrompt holds the prompt back. An exception in these steps is caught
// by Trap, and the code after it still tries to prompt.
void Bulletins::ShowDx(std::string& line, int mode) {
  ui::MainWindow& ui = node_.ui;
  const bool ok = core::Trap(
      node_.core.errors, "ShowDx", false,
      [&] {
        // The parser only turns this flag on, and SlashCount lasts from line to line, so both are
        // cleared first, or one RT or SH/DX/25 would affect the next command.
        node_.spots.HistoryDxDeLayout = false;
        node_.link.ItemKind = kSpotItem;
        node_.geo.lookup.LookupSlot = 10;
        SlashCount = 0;
        node_.core.dates.PerfStart = core::Dates::PerfCounter();

        DxQuery q;
        // A refused line counts as success, because ParseDxQuery has already prompted; false would
        // bring a second prompt from the fallback below.
        if (!ParseDxQuery(line, mode, q)) return true;

        if (ui.OkToUpdateMainDisplay()) {
          ui.MonitorVisible = false;
          node_.scheduler.MonitorShown = false;
        }
        ui.FanOutActive = 0;
        node_.spots.HistoryTwoDecimals = (node_.link.Row(node_.link.CurrentStream).UserFlags & kTwoDecimalsFlag) != 0;

        SearchSpots(line, q);

        // A reference, so the request is used up here and holds back one prompt only.
        bool& skipPrompt = node_.commands.SuppressNextPrompt;
        if (skipPrompt) {
          skipPrompt = false;
        } else {
          Prompt();
        }
        ui.ShowMonitorPane();
        node_.link.ItemKind = kShowDxEnded;
        return true;
      },
      [&](const std::exception& e) {
        // The stream number is checked before Row is asked for the callsign; outside the range the
        // text starts with an empty callsign.
        const link::Stream* s = node_.link.CurrentStream >= 0 && node_.link.CurrentStream <= node_.link.MaxStream()
                                    ? &node_.link.Row(node_.link.CurrentStream)
                                    : nullptr;
        return (s ? s->Callsign : std::string()) + " mode " + std::to_string(mode) + " " + core::Describe(e);
      });
  if (!ok) {
    // A prompt that fails as well must not keep ItemKind and the monitor pane from being set
    // below.
    core::IgnoreFaults([&] { Prompt(); });
    node_.link.ItemKind = kShowDxFailed;
    ui.ShowMonitorPane();
  }
}

}  // namespace qz::bulletins

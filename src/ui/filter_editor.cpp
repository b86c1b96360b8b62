// The filter editor's model. Ticks are recorded only for what the sysop does; a reload from
// stream 0 replaces them, so the page always shows what the node stores unless the sysop has
// changed something and not yet told the node.
#include "ui/filter_editor.h"

#include <algorithm>
#include <set>

#include "app/node.h"
#include "core/text.h"
#include "filters/filter_table.h"
#include "filters/filters.h"

namespace qz::ui {

namespace {

// The index is the band number used throughout: it selects the entry of stream 0's per-band
// filters and the word put into the command. Band 6 is "20" and gives "SET/FILTER/20 ", while band
// 0, "All", is sent with no band word. The order must therefore match the stored arrays.
constexpr std::array<std::string_view, 17> kBandWords = {
    "All", "160", "80", "60", "40", "30", "20", "17", "15", "12", "10", "6", "2", "1", "70", "MW", "4"};
// Indexed by the kind selected on the tab. Kinds 0 and 3 have a stored list for each band, kinds 1
// and 2 a single one; CountryValue and the "banded" tests depend on these positions. The state
// words below follow the same pattern.
constexpr std::array<std::string_view, 4> kCountryKindWords = {"DOC", "AOC", "WOC", "DXCTY"};
constexpr std::array<std::string_view, 4> kStateKindWords = {"DOS", "AOS", "WOS", "DxState"};
constexpr std::string_view kAreaNames = "W1W2W3W4W5W6W7W8W9W0VE";
// One string for each area in the order of kAreaNames, two letters to a state. Box numbers are
// simply the running position from 1 across all the strings: CT is 1, VT 6, NJ 7 and YT 62.
// Inserting or moving a code renumbers every box after it.
constexpr std::array<std::string_view, 11> kAreaStates = {
    "CTMAMENHRIVT", "NJNY",         "DCDEMDPA", "ALGAKYNCFLSCTNVA", "ARLAMSNMOKTX",
    "CA",           "AZIDMTNVORWAWYUT", "MIOHWV", "INILWI",           "COIAKSMNMONENDSD",
    "NBNSPENLQCONMBSKABBCNTNUYT"};

// The limits are text because they are only handed out for display by LowText and HighText; no
// code here calculates with them.
struct Segment {
  std::string_view name, low, high;
};
// Boxes 31..75; an empty name is a bit that stands for no segment.
constexpr std::array<Segment, 45> kSegments = {{
    {"160-cw", "1800", "1850"},     {"80-cw", "3500", "3580"},       {"", "", ""},
    {"40-cw", "7000", "7040"},      {"30-cw", "10100", "10130"},     {"20-cw", "14000", "14070"},
    {"17-cw", "18068", "18100"},    {"15-cw", "21000", "21070"},     {"12-cw", "24890", "24920"},
    {"10-cw", "28000", "28070"},    {"6-cw", "50000", "50080"},      {"2-cw", "144000", "144100"},
    {"1-cw", "220000", "221000"},   {"70-cw", "420000", "433000"},   {"", "", ""},
    {"", "", ""},                   {"80-rtty", "3580", "3600"},     {"", "", ""},
    {"40-rtty", "7040", "7100"},    {"30-rtty", "10130", "10150"},   {"20-rtty", "14070", "14150"},
    {"17-rtty", "18100", "18110"},  {"15-rtty", "21070", "21200"},   {"12-rtty", "24920", "24930"},
    {"10-rtty", "28070", "28300"},  {"6-ssb", "50080", "51000"},     {"2-ssb", "144100", "145000"},
    {"1-ssb", "221000", "222000"},  {"70-ssb", "433000", "442000"},  {"", "", ""},
    {"160-ssb", "1850", "2000"},    {"80-ssb", "3700", "4000"},      {"60-ssb", "5258", "5407"},
    {"40-ssb", "7100", "7300"},     {"", "", ""},                    {"20-ssb", "14150", "14350"},
    {"17-ssb", "18110", "18168"},   {"15-ssb", "21200", "21450"},    {"12-ssb", "24930", "24990"},
    {"10-ssb", "28300", "29700"},   {"6-fm", "51000", "54000"},      {"2fm", "145000", "148000"},
    {"1-fm", "222000", "224000"},   {"70-fm", "442000", "450000"},   {"mw", "500000", "21000000"},
}};

// These two boxes share their tick with an additional mask bit. Box n from 62 up uses bit n - 62
// of the second word, so the last box, 75, has bit 13, and the two extra bits are the next ones,
// 14 and 15.
constexpr int kSixFmBox = 71;
constexpr int kMwBox = 75;
constexpr std::uint32_t kFourMetreBit = 0x8000;
constexpr std::uint32_t kSecondMwBit = 0x4000;

// A stored FilterList split into its values (without the steps and the flag) and its flag.
struct StoredList {
  std::vector<std::string> values;
  bool pass = false;
};
// The last field is the flag and the one before it the steps; what precedes them are the values.
// "K,VE,2,1" gives the values K and VE with pass true. Text of one or two fields has no values,
// but its flag is still read.
StoredList SplitStored(std::string_view text) {
  StoredList l;
  if (text.empty()) return l;
  std::vector<std::string> f;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    f.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  l.pass = f.back() == "1";
  if (f.size() > 2) f.resize(f.size() - 2);
  else f.clear();
  l.values = std::move(f);
  return l;
}

// Strips spaces only, not tabs, and gives an empty string for text made up of spaces.
std::string Trimmed(std::string_view s) {
  const std::size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  const std::size_t b = s.find_last_not_of(' ');
  return std::string(s.substr(a, b - a + 1));
}

// Returns field n, counted from 0, of text parted by '^', or an empty string when there are too
// few fields. For "a^b^c", field 1 is "b" and field 3 is empty.
std::string Field(std::string_view text, int n) {
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) {
    start = text.find('^', start);
    if (start == std::string_view::npos) return {};
    ++start;
  }
  const std::size_t end = text.find('^', start);
  return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// Turns minutes of the day into four clock digits: 65 becomes 1 * 100 + 5 = 105 and then "0105",
// and 1439 becomes "2359". The min keeps the unsigned subtraction from wrapping should the number
// have more than four digits.
std::string MinuteText(int minute) {
  std::string t = std::to_string(minute / 60 * 100 + minute % 60);
  return std::string(4 - std::min<std::size_t>(4, t.size()), '0') + t;
}

}  // namespace

FilterEditor::FilterEditor(Node& node) : node_(node) { CountryKindColour.fill(StandardColour); }

std::string_view FilterEditor::BandWord(int band) { return kBandWords.at(static_cast<std::size_t>(band)); }

// Gives null while the table is empty, which the readers below treat as nothing stored. The
// pointer leads into the table itself, so the methods that run a command fetch it again
// afterwards.
link::Stream* FilterEditor::Stream0() const {
  auto& table = node_.link.StreamTable;
  return table.empty() ? nullptr : &table[0];
}

// Carries out one command line as stream 0, just as a typed one. No result comes back, so callers
// learn whether the node accepted the line by looking at what it stored. The inner block ends the
// guard's life before the filters are passed on.
void FilterEditor::Run(const std::string& line) {
  Sent.push_back(line);
  {
    link::StreamGuard keep(node_);
    node_.link.CurrentStream = 0;
    node_.commands.UsersRequest(line);
  }
  PassToUserOnTheAir();
}

// The command stored the filter in the user's file, which his connections read only as he
// logs in: those open now take it at once, as if he had typed it himself, and without a word
// to him. A connection whose call has its own settings (an SSID of 16 or more) keeps its own.
void FilterEditor::PassToUserOnTheAir() {
  auto& table = node_.link.StreamTable;
  const link::Stream* console = Stream0();
  if (console == nullptr || console->Callsign.empty()) return;
  const std::string call = core::UpperAscii(console->Callsign);
  // A connection must match in both the base name and the settings slot; the base name alone would
  // also reach the user's connections that keep settings of their own.
  const std::string base = filters::UserFileBaseName(call);
  const int slot = filters::SettingsSlot(call);
  constexpr int kLoggedInUser = 7;
  // Starts at 1 because row 0 is the console stream that the filters are copied from.
  for (std::size_t s = 1; s < table.size(); ++s) {
    link::Stream& row = table[s];
    if (row.StreamState != kLoggedInUser || row.Callsign.empty()) continue;
    const std::string other = core::UpperAscii(row.Callsign);
    if (filters::UserFileBaseName(other) != base || filters::SettingsSlot(other) != slot) continue;
    filters::Filters::CopyStreamFilters(*console, row);
  }
}

bool FilterEditor::HasUser() const {
  const link::Stream* s = Stream0();
  return UserLoaded() && s != nullptr && !s->Callsign.empty();
}

bool FilterEditor::RefuseWithoutUser() {
  // The flag is set on each attempt, so a later one with a user loaded clears the earlier refusal.
  // The Tell methods call this before Run, since the command acts on whatever callsign stream 0
  // holds.
  NoUserRefused = !HasUser();
  return NoUserRefused;
}

void FilterEditor::ShowUserFilters() {
  NoUserRefused = false;
  // Allocates the cells for all bands, kinds, continents and slots. This must come before
  // ShowBandFilterChecks, which fills no cells while the vector is empty; the other country
  // methods likewise take an empty vector to mean that no user has been shown yet.
  countrySelection_.assign(static_cast<std::size_t>(kBands * kCountryKinds * kContinents * kSlots), 0);
  CountryNotice.clear();
  StateNotice.clear();
  ShowBandFilterChecks();
  ShowStateFilterChecks();
  SetupLocalDxbm();
  ReloadBandTime();
  ReloadKeyword();
}

// --- Country tab

std::vector<std::string> FilterEditor::ContinentPrefixes(int continent) const {
  const auto& lists = node_.geo.cty.ContinentLists;
  if (continent < 0 || continent >= kContinents) return {};
  const auto& all = lists[static_cast<std::size_t>(continent)];
  std::vector<std::string> out;
  for (const std::string& p : all) {
    // The list ends at its first empty entry or at kSlots prefixes, whichever comes first. A slot
    // number is therefore a position in this result and stays below kSlots, as Cell needs.
    if (p.empty() || out.size() == kSlots) break;
    out.push_back(p);
  }
  return out;
}

int& FilterEditor::Cell(int band, int kind, int continent, int slot) {
  // The slot varies fastest, then the continent, the kind and the band. at() checks only the total
  // size, so a slot that is too large would silently land in the next continent's cells; callers
  // must check or clamp each part first.
  return countrySelection_.at(static_cast<std::size_t>(((band * kCountryKinds + kind) * kContinents + continent) * kSlots + slot));
}

bool FilterEditor::CountryCell(int band, int kind, int continent, int slot) const {
  if (countrySelection_.empty()) return false;
  return countrySelection_.at(static_cast<std::size_t>(((band * kCountryKinds + kind) * kContinents + continent) * kSlots + slot)) == 1;
}

std::string FilterEditor::CountryValue(int kind, int band) const {
  const link::Stream* s = Stream0();
  if (s == nullptr) return {};
  // Kinds 1 and 2 have a single list, so the band is ignored for them. The value is returned as a
  // copy and does not follow later changes in stream 0.
  switch (kind) {
    case 0: return s->FilterDoc.at(static_cast<std::size_t>(band));
    case 1: return s->FilterAoc;
    case 2: return s->FilterWoc;
    default: return s->FilterDxcty.at(static_cast<std::size_t>(band));
  }
}

std::vector<FilterEditor::Box> FilterEditor::CountryBoxes() const {
  std::vector<Box> boxes;
  if (countrySelection_.empty()) return boxes;
  const std::vector<std::string> prefixes = ContinentPrefixes(CountryTabContinent);
  const int c = static_cast<int>(prefixes.size());
  // Uses as many columns as are needed for at most ten boxes each, then evens out the rows. With
  // 23 prefixes there are 3 columns and (23 + 2) / 3 = 8 rows, and box 17 stands in column 2, row
  // 1, both counted from 0. With no prefixes rows is 0, but the loop that divides by it does not
  // run.
  const int columns = (c + 9) / 10;
  const int rows = columns == 0 ? 0 : (c + columns - 1) / columns;
  for (int i = 0; i < c; ++i) {
    Box b;
    b.Caption = prefixes[static_cast<std::size_t>(i)];
    b.Ticked = CountryCell(CountryTabBand, CountryTabKind, CountryTabContinent, i);
    b.Colour = b.Ticked ? CountryTabColour : StandardColour;
    b.Column = i / rows;
    b.Row = i % rows;
    boxes.push_back(std::move(b));
  }
  return boxes;
}

int FilterEditor::CountryCount(int continent) const {
  int n = 0;
  // Going through all the slots is harmless: those past the end of a continent's prefixes are
  // cleared at each reload and count nothing.
  for (int slot = 0; slot < kSlots; ++slot) n += CountryCell(CountryTabBand, CountryTabKind, continent, slot) ? 1 : 0;
  return n;
}

std::uint32_t FilterEditor::CountryCountColour(int continent) const {
  return CountryCount(continent) == 0 ? StandardColour : CountryTabColour;
}

void FilterEditor::SyncCountryColours() {
  // All kinds are reset first, so the colour of the kind selected before does not linger.
  CountryKindColour.fill(StandardColour);
  CountryKindColour.at(static_cast<std::size_t>(CountryTabKind)) = CountryTabColour;
}

// Replaces the choice and the ticks of the selected kind and band with what stream 0 stores, so
// ticks made there and not yet told are lost. It also marks which bands have a filter; for the
// kinds with a single list no band is marked and the band frame is hidden.
void FilterEditor::ShowBandFilterChecks() {
  const int k = CountryTabKind;
  const int b = CountryTabBand;
  const bool banded = k == 0 || k == 3;
  CountryBandFrameVisible = banded;
  for (int band = 0; band < kBands; ++band) CountryDefined.at(static_cast<std::size_t>(band)) = banded && !CountryValue(k, band).empty();
  const std::string value = CountryValue(k, banded ? b : 0);
  const StoredList stored = SplitStored(value);
  // A stored filter shows its own choice; without one the tab selects Reject, with no box
  // ticked, as a stored Reject shows.
  CountryPass = !value.empty() && stored.pass;
  CountryTabColour = CountryPass ? PassColour : RejectColour;
  SyncCountryColours();
  CountryNotice.clear();
  if (countrySelection_.empty()) return;
  const std::set<std::string> values(stored.values.begin(), stored.values.end());
  for (int c = 0; c < kContinents; ++c) {
    const std::vector<std::string> prefixes = ContinentPrefixes(c);
    for (int slot = 0; slot < kSlots; ++slot) {
      // Slots beyond the continent's prefixes are written as 0 too, so no tick remains from a
      // longer list.
      Cell(b, k, c, slot) = slot < static_cast<int>(prefixes.size()) && values.count(prefixes[static_cast<std::size_t>(slot)]) ? 1 : 0;
    }
  }
}

void FilterEditor::SelectCountryKind(int kind) {
  // The kind is clamped because it is used as an index into the cells, the colours and the command
  // words.
  CountryTabKind = std::clamp(kind, 0, kCountryKinds - 1);
  ShowBandFilterChecks();
}

void FilterEditor::SelectContinent(int continent) {
  // Nothing is reloaded here: the continents are pages of one filter, and ticks made on one must
  // survive while the sysop looks at another.
  CountryTabContinent = std::clamp(continent, 0, kContinents - 1);
  CountryNotice.clear();
}

void FilterEditor::SelectCountryBand(int band) {
  CountryTabBand = std::clamp(band, 0, kBands - 1);
  ShowBandFilterChecks();
}

void FilterEditor::SelectCountryPassReject(bool pass) {
  // Changes only the page; the node hears of it when the sysop tells it, which is what the notice
  // reminds him of.
  CountryPass = pass;
  CountryTabColour = pass ? PassColour : RejectColour;
  SyncCountryColours();
  CountryNotice = kTellNotice;
}

void FilterEditor::TickCountry(int slot, bool ticked) {
  if (countrySelection_.empty()) return;
  // The bound is the number of prefixes shown, so a tick can neither mark a slot without a prefix
  // nor spill into another continent's cells.
  if (slot < 0 || slot >= static_cast<int>(ContinentPrefixes(CountryTabContinent).size())) return;
  Cell(CountryTabBand, CountryTabKind, CountryTabContinent, slot) = ticked ? 1 : 0;
  CountryNotice = kTellNotice;
}

void FilterEditor::SetShownCountries(bool ticked) {
  if (countrySelection_.empty()) return;
  // Only the continent in view is changed; ticks on the others stay and are still part of the
  // command.
  const int n = static_cast<int>(ContinentPrefixes(CountryTabContinent).size());
  for (int slot = 0; slot < n; ++slot) Cell(CountryTabBand, CountryTabKind, CountryTabContinent, slot) = ticked ? 1 : 0;
  CountryNotice = kTellNotice;
}

// Gathers the ticks of the continents into one list, because the node keeps one list for the kind
// and band and the line replaces it whole. K and VE ticked for DOC on band 6 with Reject give
// "SET/FILTER/20 DOC/REJECT K,VE"; with nothing ticked the line is "SET/FILTER/20 DOC/OFF".
std::string FilterEditor::CountryCommand() const {
  std::string list;
  for (int c = 0; c < kContinents; ++c) {
    const std::vector<std::string> prefixes = ContinentPrefixes(c);
    if (prefixes.empty()) break;
    for (int slot = 0; slot < static_cast<int>(prefixes.size()); ++slot) {
      if (CountryCell(CountryTabBand, CountryTabKind, c, slot)) list += prefixes[static_cast<std::size_t>(slot)] + ",";
    }
  }
  std::string command = CountryTabBand == 0 ? "SET/FILTER " : "SET/FILTER/" + std::string(BandWord(CountryTabBand)) + " ";
  command += kCountryKindWords.at(static_cast<std::size_t>(CountryTabKind));
  if (list.empty()) return command + "/OFF";
  list.pop_back();
  return command + (CountryPass ? "/PASS " : "/REJECT ") + list;
}

// Whether stream 0 now stores what a list command asked for: the same values (in any
// order) and, for a list, the same flag.
static bool StoredAsSent(std::string_view stored, std::vector<std::string> sent, bool pass) {
  const StoredList l = SplitStored(stored);
  // An empty list was sent as OFF, which succeeded only if nothing is stored any more; the flag
  // does not matter then.
  if (sent.empty()) return stored.empty();
  if (stored.empty() || l.pass != pass) return false;
  std::vector<std::string> have = l.values;
  // Upper case, sorting and dropping repeats make the comparison depend on the set of values
  // alone: k, VE and K as sent become K and VE.
  for (std::string& v : sent) v = core::UpperAscii(v);
  std::sort(have.begin(), have.end());
  std::sort(sent.begin(), sent.end());
  sent.erase(std::unique(sent.begin(), sent.end()), sent.end());
  return have == sent;
}

void FilterEditor::TellCty() {
  if (RefuseWithoutUser()) return;
  // The ticks and the flag are copied before the command runs, so the check compares the stored
  // filter with what was really asked for.
  std::vector<std::string> sent;
  for (int c = 0; c < kContinents; ++c) {
    const std::vector<std::string> prefixes = ContinentPrefixes(c);
    for (int slot = 0; slot < static_cast<int>(prefixes.size()); ++slot) {
      if (CountryCell(CountryTabBand, CountryTabKind, c, slot)) sent.push_back(prefixes[static_cast<std::size_t>(slot)]);
    }
  }
  const bool pass = CountryPass;
  Run(CountryCommand());
  const bool banded = CountryTabKind == 0 || CountryTabKind == 3;
  CountryRefused = !StoredAsSent(CountryValue(CountryTabKind, banded ? CountryTabBand : 0), sent, pass);
  // The reload shows what the node holds, so ticks it did not take disappear from the page;
  // CountryRefused is left to tell the sysop why.
  AskCty();
}

void FilterEditor::AskCty() {
  if (countrySelection_.empty()) return;
  ShowBandFilterChecks();
}

// --- State tab

std::string_view FilterEditor::StateCode(int slot) {
  // Counts the codes from 1 through the areas in order, so slot 7 is the first code of the second
  // area, NJ. Slot 0 or one beyond the last code gives an empty result.
  int n = 0;
  for (std::string_view area : kAreaStates) {
    for (std::size_t i = 0; i + 1 < area.size(); i += 2) {
      if (++n == slot) return area.substr(i, 2);
    }
  }
  return {};
}

// Areas count from 1: area 10 starts at character 18, "W0". The caller must stay within 1 to 11,
// since an area of 0 makes substr throw.
std::string_view FilterEditor::AreaName(int area) { return kAreaNames.substr(static_cast<std::size_t>(area - 1) * 2, 2); }

// Counts in the same order as StateCode, and the two must stay in step, or an area would tick
// another area's states. Area 2 gives slots 7 and 8; an unknown area gives none.
std::vector<int> FilterEditor::AreaSlots(int area) {
  std::vector<int> slots;
  int n = 0;
  for (int a = 1; a <= 11; ++a) {
    const std::string_view codes = kAreaStates.at(static_cast<std::size_t>(a - 1));
    for (std::size_t i = 0; i < codes.size(); i += 2) {
      ++n;
      if (a == area) slots.push_back(n);
    }
  }
  return slots;
}

std::string FilterEditor::StateValue(int kind, int band) const {
  const link::Stream* s = Stream0();
  if (s == nullptr) return {};
  // Follows CountryValue: kinds 1 and 2 have one list whatever the band.
  switch (kind) {
    case 0: return s->FilterDos.at(static_cast<std::size_t>(band));
    case 1: return s->FilterAos;
    case 2: return s->FilterWos;
    default: return s->FilterDxstate.at(static_cast<std::size_t>(band));
  }
}

void FilterEditor::ShowStateFilterChecks() {
  // StateTicks holds only the kind and band in view, so a change of either comes through here and
  // drops ticks not yet told. Slots count from 1, which leaves entry 0 unused.
  StateTicks.fill(false);
  const int k = StateTabKind;
  const bool banded = k == 0 || k == 3;
  StateBandFrameVisible = banded;
  for (int band = 0; band < kBands; ++band) StateDefined.at(static_cast<std::size_t>(band)) = banded && !StateValue(k, band).empty();
  const std::string value = StateValue(k, banded ? StateTabBand : 0);
  const StoredList stored = SplitStored(value);
  // With no stored filter the choice falls to Reject, as on the country tab.
  StatePass = !value.empty() && stored.pass;
  StateTabColour = StatePass ? PassColour : RejectColour;
  for (int slot = 1; slot <= kStateBoxes; ++slot) {
    const std::string_view code = StateCode(slot);
    StateTicks.at(static_cast<std::size_t>(slot)) =
        std::find(stored.values.begin(), stored.values.end(), code) != stored.values.end();
  }
  StateNotice.clear();
}

void FilterEditor::SelectStateKind(int kind) {
  StateTabKind = std::clamp(kind, 0, 3);
  ShowStateFilterChecks();
}

void FilterEditor::SelectStateBand(int band) {
  StateTabBand = std::clamp(band, 0, kBands - 1);
  ShowStateFilterChecks();
}

void FilterEditor::SelectStatePassReject(bool pass) {
  StatePass = pass;
  StateTabColour = pass ? PassColour : RejectColour;
  StateNotice = kTellNotice;
}

void FilterEditor::TickState(int slot, bool ticked) {
  if (slot < 1 || slot > kStateBoxes) return;
  StateTicks.at(static_cast<std::size_t>(slot)) = ticked;
  StateNotice = kTellNotice;
}

void FilterEditor::TickArea(int area) {
  // Adds the area's states to those already ticked and clears none, so several areas can be
  // combined in one filter.
  for (int slot : AreaSlots(area)) StateTicks.at(static_cast<std::size_t>(slot)) = true;
  StateNotice = kTellNotice;
}

void FilterEditor::ClearStates() {
  // Clears the page only; telling the node afterwards sends the OFF line, because no state is
  // ticked.
  StateTicks.fill(false);
  StateNotice = kTellNotice;
}

// NJ and NY ticked for DOS on band 0 with Reject give "SET/FILTER DOS/REJECT NJ,NY". The codes
// come out in slot order, not in the order they were ticked.
std::string FilterEditor::StateCommand() const {
  std::string list;
  for (int slot = 1; slot <= kStateBoxes; ++slot) {
    if (StateTicks.at(static_cast<std::size_t>(slot))) list += std::string(StateCode(slot)) + ",";
  }
  std::string command = StateTabBand == 0 ? "SET/FILTER " : "SET/FILTER/" + std::string(BandWord(StateTabBand)) + " ";
  command += kStateKindWords.at(static_cast<std::size_t>(StateTabKind));
  if (list.empty()) return command + "/Off";
  list.pop_back();
  return command + (StatePass ? "/PASS " : "/REJECT ") + list;
}

void FilterEditor::TellState() {
  if (RefuseWithoutUser()) return;
  // As in TellCty, the request is copied first, then compared with what stream 0 holds after the
  // command, and at the end the page is reloaded from the stored filter.
  std::vector<std::string> sent;
  for (int slot = 1; slot <= kStateBoxes; ++slot) {
    if (StateTicks.at(static_cast<std::size_t>(slot))) sent.emplace_back(StateCode(slot));
  }
  const bool pass = StatePass;
  Run(StateCommand());
  const bool banded = StateTabKind == 0 || StateTabKind == 3;
  StateRefused = !StoredAsSent(StateValue(StateTabKind, banded ? StateTabBand : 0), sent, pass);
  ShowStateFilterChecks();
}

// --- band modes

std::string_view FilterEditor::SegmentName(int box) {
  // Gives an empty name both for a number outside the boxes and for a bit without a segment, so
  // TickBand can turn both away with one test.
  if (box < kFirstBandBox || box > kLastBandBox) return {};
  return kSegments.at(static_cast<std::size_t>(box - kFirstBandBox)).name;
}
std::string_view FilterEditor::LowText(int box) {
  if (box < kFirstBandBox || box > kLastBandBox) return {};
  return kSegments.at(static_cast<std::size_t>(box - kFirstBandBox)).low;
}
std::string_view FilterEditor::HighText(int box) {
  if (box < kFirstBandBox || box > kLastBandBox) return {};
  return kSegments.at(static_cast<std::size_t>(box - kFirstBandBox)).high;
}

std::uint32_t FilterEditor::BandBoxColour(int box) const {
  const bool ticked = BandTicks.at(static_cast<std::size_t>(box));
  // The colour shows the effect and not the tick: in pass mode a ticked box has the pass colour,
  // in reject mode an unticked one has it.
  return ticked == DxbmPass ? PassColour : RejectColour;
}

void FilterEditor::SetupLocalDxbm() {
  const link::Stream* s = Stream0();
  const std::uint32_t w1 = s != nullptr ? s->DxbmMask[0] : 0;
  const std::uint32_t w2 = s != nullptr ? s->DxbmMask[1] : 0;
  // A set bit in the mask means rejected, so the ticks are its inverse and the page opens in pass
  // mode. A first word of 5 has bits 0 and 2 set and leaves boxes 31 and 33 unticked. Without a
  // stream both words are 0 and the boxes are all ticked.
  for (int b = 0; b <= 30; ++b) BandTicks.at(static_cast<std::size_t>(kFirstBandBox + b)) = (w1 & (1U << b)) == 0;
  for (int b = 0; b <= 13; ++b) BandTicks.at(static_cast<std::size_t>(62 + b)) = (w2 & (1U << b)) == 0;
  DxbmPass = true;
  // DxbmCommand compares the ticks with this copy to see whether a box was changed, and takes the
  // bits without a box from the saved word.
  loadedBandTicks_ = BandTicks;
  loadedWord2_ = w2;
}

void FilterEditor::TickBand(int box, bool ticked) {
  if (box < kFirstBandBox || box > kLastBandBox || SegmentName(box).empty()) return;
  BandTicks.at(static_cast<std::size_t>(box)) = ticked;
}

// Prepares a standard choice on the page without sending it: everything passes except the 60-ssb,
// 2, 1 and 70 segments and mw. Box 60 in the list has no segment, and its bit is set by
// DxbmCommand whatever its tick.
void FilterEditor::DefaultDxbm() {
  DxbmNoticeShown = true;
  DxbmPass = true;
  for (int k = kFirstBandBox; k <= kLastBandBox; ++k) BandTicks.at(static_cast<std::size_t>(k)) = true;
  for (int k : {42, 43, 44, 57, 58, 59, 60, 63, 72, 73, 74, 75}) BandTicks.at(static_cast<std::size_t>(k)) = false;
}

std::string FilterEditor::DxbmCommand() const {
  std::uint32_t w1 = 0;
  std::uint32_t w2 = 0;
  for (int k = kFirstBandBox; k <= kLastBandBox; ++k) {
    const bool ticked = BandTicks.at(static_cast<std::size_t>(k));
    const bool hidden = SegmentName(k).empty();
    // Bits without a segment are always set, and the others are set where the band is to be
    // rejected: the unticked boxes in pass mode, the ticked ones in reject mode. With all boxes
    // ticked in pass mode and neither extra bit kept, the line is "SET/DXBM 537051140/8", made up
    // of the segmentless bits alone.
    const bool set = hidden || (DxbmPass ? !ticked : ticked);
    if (!set) continue;
    if (k < 62) w1 |= 1U << (k - kFirstBandBox);
    else w2 |= 1U << (k - 62);
  }
  if (DxbmPass) {
    // The 4 m and second MW bits have no box of their own: an untouched 6 m FM or MW box
    // keeps what the user had stored, so adjusting another band never drops them.
    const auto same = [&](int box) {
      return BandTicks.at(static_cast<std::size_t>(box)) == loadedBandTicks_.at(static_cast<std::size_t>(box));
    };
    if (same(kSixFmBox)) w2 |= loadedWord2_ & kFourMetreBit;
    if (same(kMwBox)) w2 |= loadedWord2_ & kSecondMwBit;
  } else {
    // In reject mode the extra bits follow their box: a tick on MW sets bit 13 through the loop
    // and bit 14 here.
    if (BandTicks.at(kSixFmBox)) w2 |= kFourMetreBit;
    if (BandTicks.at(kMwBox)) w2 |= kSecondMwBit;
  }
  return "SET/DXBM " + std::to_string(w1) + "/" + std::to_string(w2);
}

void FilterEditor::TellDxbm() {
  if (RefuseWithoutUser()) return;
  const std::string line = DxbmCommand();
  Run(line);
  const link::Stream* s = Stream0();
  // Builds the line again from the stored masks and compares the texts, so a difference in either
  // word counts as a refusal.
  DxbmRefused = s == nullptr || "SET/DXBM " + std::to_string(s->DxbmMask[0]) + "/" + std::to_string(s->DxbmMask[1]) != line;
}

// --- band time

std::string_view FilterEditor::BandTimeCaptionText(CaptionState state) {
  switch (state) {
    case CaptionState::Hint: return "\"Tell Cluster\" to enable changes";
    case CaptionState::Reloaded: return "Time Filter Per Band";
    default: return "Time Filter per Band";
  }
}

void FilterEditor::EditBandTimeRow(int row, bool ticked, std::string start, std::string stop) {
  // The times are kept as typed; they are trimmed only when BandTimeLines builds the command.
  if (row < 0 || row >= kBandTimeRows) return;
  BandTimeRow& r = BandTimeRows.at(static_cast<std::size_t>(row));
  r.Ticked = ticked;
  r.Start = std::move(start);
  r.Stop = std::move(stop);
  BandTimeCaption = CaptionState::Hint;
}

void FilterEditor::ReloadBandTime() {
  const link::Stream* s = Stream0();
  for (int i = 0; i < kBandTimeRows; ++i) {
    BandTimeRow& r = BandTimeRows.at(static_cast<std::size_t>(i));
    // Row i stands for band i + 1, because band 0 means all bands and has no row. ConsoleBandTime,
    // by contrast, is indexed by the row itself.
    const std::string window = s != nullptr ? s->BandTime.at(static_cast<std::size_t>(i + 1)) : std::string();
    r.Ticked = !window.empty();
    r.Start.clear();
    r.Stop.clear();
    if (window.empty()) continue;
    // The times as typed when the set-up recorded this very window; otherwise the window
    // itself, so the row never shows less than stream 0 holds.
    const std::string& recorded = node_.filters.ConsoleBandTime.at(static_cast<std::size_t>(i));
    // A record holds the window, the start and the stop, parted by '^'. Its times are used only if
    // its window equals the stored one, so a record left from an earlier window or another user is
    // not shown.
    if (!recorded.empty() && Field(recorded, 0) == window) {
      r.Start = Field(recorded, 1);
      r.Stop = Field(recorded, 2);
      continue;
    }
    const filters::BandWindow w = filters::ParseBandWindow(window);
    // A window that cannot be read leaves the row ticked with empty times: the filter exists, but
    // there are no times to show.
    if (w.faulty) continue;
    // When the window is not within one day the two minutes are exchanged: first 120 and second
    // 1320 are shown as start "2200" and stop "0200". Within one day they are shown in their
    // stored order.
    r.Start = MinuteText(w.sameDay ? w.first : w.second);
    r.Stop = MinuteText(w.sameDay ? w.second : w.first);
  }
  BandTimeCaption = CaptionState::Reloaded;
}

// Makes a line for every row, ticked or not, so that line i belongs to row i; TellBandTime relies
// on this to assign the refusals.
std::vector<std::string> FilterEditor::BandTimeLines() const {
  std::vector<std::string> lines;
  for (int i = 0; i < kBandTimeRows; ++i) {
    const BandTimeRow& r = BandTimeRows.at(static_cast<std::size_t>(i));
    const std::string band(BandWord(i + 1));
    if (r.Ticked) {
      lines.push_back("set/filter/" + band + " bandtime/pass " + Trimmed(r.Start) + "," + Trimmed(r.Stop));
    } else {
      // The OFF line carries two empty times. The band-time set-up switches one band off
      // without reading them: were they read, the empty times would refuse the line, and
      // the band the sysop unticked would stay filtered for the user while the row showed
      // it off.
      lines.push_back("set/filter/" + band + " bandtime/off  , ");
    }
  }
  return lines;
}

void FilterEditor::TellBandTime() {
  if (RefuseWithoutUser()) return;
  const std::vector<std::string> lines = BandTimeLines();
  std::array<bool, kBandTimeRows> refused{};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const link::Stream* s = Stream0();
    // Whether the band had a window must be read before the command, since a successful OFF
    // removes it.
    const bool had = s != nullptr && !s->BandTime.at(i + 1).empty();
    const int before = node_.filters.ConsoleBandTimeRecords;
    Run(lines[i]);
    // An OFF of a band that had no window changes nothing and needs nothing.
    const bool needed = BandTimeRows.at(i).Ticked || had;
    // The set-up's record counter serves as the receipt: if it stands where it was although a
    // change was needed, the line was not accepted. Counting also works when the same window is
    // sent again, where comparing the stored text would show no difference.
    refused.at(i) = needed && node_.filters.ConsoleBandTimeRecords == before;
  }
  // The reload replaces the typed times with the stored ones but leaves Refused alone, so the
  // flags from this round are written separately.
  ReloadBandTime();
  for (std::size_t i = 0; i < refused.size(); ++i) BandTimeRows.at(i).Refused = refused.at(i);
}

// --- keyword pane

void FilterEditor::ReloadKeyword() {
  const link::Stream* s = Stream0();
  const filters::KeywordList k = filters::ParseKeywords(s != nullptr ? s->FilterKeyword : std::string());
  // A faulty stored list counts as not set, although the words read from it still appear in the
  // box.
  KeywordSet = k.set && !k.faulty;
  KeywordPass = k.pass;
  KeywordText.clear();
  for (const std::string& w : k.words) KeywordText += (KeywordText.empty() ? "" : ",") + w;
}

std::string FilterEditor::KeywordCommand(bool pass) const {
  std::string words;
  for (char c : KeywordText) {
    // Spaces and commas both part words, and a run of them counts as one: " cq,, dx " becomes
    // "cq,dx" once the trailing comma is removed. If only separators were typed, no word is left
    // and the filter is switched off, whichever choice was passed in.
    if (c == ' ' || c == ',') {
      if (!words.empty() && words.back() != ',') words += ',';
    } else {
      words += c;
    }
  }
  if (!words.empty() && words.back() == ',') words.pop_back();
  if (words.empty()) return "SET/FILTER KEYWORD/OFF";
  return std::string("SET/FILTER KEYWORD/") + (pass ? "PASS " : "REJECT ") + words;
}

void FilterEditor::TellKeyword(bool pass) {
  if (RefuseWithoutUser()) return;
  // The choice comes from the caller, not from KeywordPass, which only reflects the stored filter.
  // The reload then puts the stored words in the box, so words that were not taken vanish from it.
  Run(KeywordCommand(pass));
  ReloadKeyword();
}

// --- tab strip

void FilterEditor::TabChanged(int previous, int selected) {
  // Entering one of the first three tabs reloads it from stream 0, so edits there that were not
  // told to the node are dropped when the sysop comes back.
  if (previous == 1) StateNotice.clear();
  switch (selected) {
    case 0: ShowBandFilterChecks(); break;
    case 1: ShowStateFilterChecks(); break;
    case 2:
      SetupLocalDxbm();
      ReloadBandTime();
      ReloadKeyword();  // the keyword box stands on this tab too
      break;
    case 3: node_.ui.frmUserSettings.RefreshUserPanels(); break;
    default: break;
  }
}

}  // namespace qz::ui

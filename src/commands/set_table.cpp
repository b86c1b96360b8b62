/*
 * Holds the SET vocabulary as one constant table and finds the row that a typed keyword selects.
 * DispatchSet searches it by ranges of entry numbers: first the plain entries, then the remaining
 * user entries, and the sysop entries only when the one who typed the command has a sysop level.
 * RunSetEntry then branches on the row's action, and the handlers read the other columns as data,
 * such as the bit to change, the reply, the SHOW command to run or the list to edit. A new option
 * word of an existing kind therefore takes a row here and no new handler.
 */
#include "commands/set_table.h"

#include <array>

#include "commands/tables.h"
#include "link/user_flags.h"

namespace qz::commands {

namespace {

using enum SetAction;
using enum BitOp;
using app::Settings;
namespace f = link;

// The first match wins, so order matters where words overlap: GRID is taken by row 77, ahead of
// GRIDSQUARE with its minimum of 4. The leading number puts a row in its search range; a sysop row
// numbered at or below kLastUserEntry would be open to every user. Rows with a SHOW command belong
// above kLastPlainEntry, where DispatchSet holds that command's prompt back. Bits named Refused
// work the other way round: BEACONSPOTS clears its bit to enable the spots, NOBEACONSPOTS sets it.
// SetAddOn also drops the other bits of kAddOnMask, while Clear touches the row's own bit alone.
constexpr std::array kSet{
    // Filters and band-mode masks; RESOLUTION and WIDTH. These prompt for themselves.
    SetRow{1, "CONTEST", 7, Contest},
    SetRow{2, "DXBM", 4, Dxbm},
    SetRow{3, "DXBANDMODE", 3, DxBandMode, None, 0, {}, {}, nullptr, 0, 3},
    SetRow{4, "FILTERS", 3, Filters},
    SetRow{5, "NOFILTERS", 6, NoFilters},
    SetRow{6, "RESOLUTION", 3, Resolution},
    SetRow{7, "WIDTH", 3, Width},
    // Option words.
    SetRow{8, "QZ0QZ", 0, ClientFormat, None, 0, "Enhanced Spots Enabled", {}, nullptr, -1},
    SetRow{9, "NOQZ0QZ", 0, ClientFormat, None, 0, {}, {}, nullptr, 0},
    SetRow{10, "DX_ANNOUNCEMENTS", 2, Option, Set, f::kFlagDx, "DX spots enabled"},
    SetRow{11, "NODX_ANNOUNCEMENTS", 4, Option, Clear, f::kFlagDx, "DX spots disabled"},
    SetRow{12, "DX_BOB_ANNOUNCEMENTS", 6, Option, Set, f::kFlagBottomOfBand,
           "DX Bottom of Band spots/announcements enabled"},
    SetRow{13, "BOB", 0, Option, Set, f::kFlagBottomOfBand,
           "DX Bottom of Band spots/announcements enabled"},
    SetRow{14, "NODX_BOB_ANNOUNCEMENTS", 8, Option, Clear, f::kFlagBottomOfBand,
           "DX Bottom of Band spots/announcements disabled"},
    SetRow{15, "NOBOB", 0, Option, Clear, f::kFlagBottomOfBand,
           "DX Bottom of Band spots/announcements disabled"},
    SetRow{16, "ANNOUNCEMENTS", 3, Option, Set, f::kFlagAnnouncements, "Announcements enabled"},
    SetRow{17, "NOANNOUNCEMENTS", 5, Option, Clear, f::kFlagAnnouncements,
           "Announcements disabled"},
    SetRow{18, "WWV", 0, Option, Set, f::kFlagWwv, "WWV spots enabled"},
    SetRow{19, "NOWWV", 0, Option, Clear, f::kFlagWwv, "WWV spots disabled"},
    SetRow{20, "WCY", 0, Option, Set, f::kFlagWcy, "WCY spots enabled"},
    SetRow{21, "NOWCY", 0, Option, Clear, f::kFlagWcy, "WCY spots disabled"},
    SetRow{22, "WX", 0, Option, Set, f::kFlagWx, "Wx announcements enabled"},
    SetRow{23, "NOWX", 0, Option, Clear, f::kFlagWx, "Wx announcements disabled"},
    SetRow{24, "TALK", 0, Option, Set, f::kFlagTalk, "Talk enabled"},
    SetRow{25, "NOTALK", 0, Option, Clear, f::kFlagTalk, "Talk disabled"},
    SetRow{26, "BEEP", 0, Option, Set, f::kFlagBeep, {}, "SH/BEEP"},
    SetRow{27, "NOBEEP", 0, Option, Clear, f::kFlagBeep, {}, "SH/BEEP"},
    SetRow{28, "DXCQ", 0, Option, SetAddOn, f::kFlagDxCq, {}, "SH/DXCQ"},
    SetRow{29, "NODXCQ", 0, Option, Clear, f::kFlagDxCq, {}, "SH/DXCQ"},
    SetRow{30, "DXITU", 0, Option, SetAddOn, f::kFlagDxItu, {}, "SH/DXITU"},
    SetRow{31, "NODXITU", 0, Option, Clear, f::kFlagDxItu, {}, "SH/DXITU"},
    SetRow{32, "DXSQTH", 6, Option, SetAddOn, f::kFlagDxSqth, "DX country enabled"},
    SetRow{33, "DXSCTY", 6, Option, SetAddOn, f::kFlagDxSqth, "Cty enabled"},
    SetRow{34, "NODXSCTY", 8, Option, Clear, f::kFlagDxSqth,
           "DX spotter state or province or country disabled"},
    SetRow{35, "NODXSQTH", 5, Option, ClearAddOns, f::kAddOnMask},
    SetRow{36, "DXGRID", 0, Option, SetAddOn, f::kFlagDxGrid, {}, "SH/DXGRID"},
    SetRow{37, "NODXGRID", 0, Option, Clear, f::kFlagDxGrid, {}, "SH/DXGRID"},
    SetRow{38, "USSTATE", 0, Option, SetAddOn, f::kFlagUsState, {}, "SH/USSTATE"},
    SetRow{39, "NOUSSTATE", 0, Option, Clear, f::kFlagUsState, {}, "SH/USSTATE"},
    SetRow{40, "SELFSPOTS", 4, Option, Set, f::kFlagSelfSpots, "Self spots enabled"},
    // Accepted and confirmed like SELFSPOTS; nothing clears that bit.
    SetRow{41, "NOSELFSPOTS", 4, Option, None, 0, "Self spots enabled"},
    SetRow{42, "BEACONSPOTS", 3, Option, Clear, f::kFlagBeaconsRefused, "Beacon spots enabled"},
    SetRow{43, "NOBEACONSPOTS", 5, Option, Set, f::kFlagBeaconsRefused, "Beacon spots disabled"},
    SetRow{44, "CWSPOTS", 2, Option, Clear, f::kFlagCwRefused, "CW spots enabled"},
    SetRow{45, "NOCWPOTS", 4, Option, Set, f::kFlagCwRefused, "CW spots disabled", {}, nullptr, 0, 0,
           "NOCWSPOTS"},
    SetRow{46, "FT4SPOTS", 3, Option, Set, f::kFlagFt4, "FT4 spots enabled"},
    SetRow{47, "NOFT4SPOTS", 5, Option, Clear, f::kFlagFt4, "FT4 spots disabled"},
    SetRow{48, "FT8SPOTS", 3, Option, Set, f::kFlagFt8, "FT8 spots enabled"},
    SetRow{49, "NOFT8SPOTS", 5, Option, Clear, f::kFlagFt8, "FT8 spots disabled"},
    SetRow{50, "MSKSPOTS", 3, Option, Set, f::kFlagMsk144, "MSK144 spots enabled"},
    SetRow{51, "NOMSKSPOTS", 5, Option, Clear, f::kFlagMsk144, "MSK144 spots disabled"},
    SetRow{52, "MSK144", 3, Option, Set, f::kFlagMsk144, "MSK144 spots enabled"},
    SetRow{53, "NOMSK144", 5, Option, Clear, f::kFlagMsk144, "MSK144 spots disabled"},
    SetRow{54, "PSKSPOTS", 3, Option, Set, f::kFlagPsk, "PSK spots enabled"},
    SetRow{55, "NOPSKSPOTS", 5, Option, Clear, f::kFlagPsk, "PSK spots disabled"},
    SetRow{56, "RTTYSPOTS", 4, Option, Clear, f::kFlagRttyRefused, "RTTY spots enabled"},
    SetRow{57, "NORTTYPOTS", 4, Option, Set, f::kFlagRttyRefused, "RTTY spots disabled"},
    SetRow{58, "SKIMMERSPOTS", 3, Option, Set, f::kFlagSkimmer, "Skimmer spots enabled"},
    SetRow{59, "NOSKIMMERSPOTS", 5, Option, Clear, f::kFlagSkimmer, "Skimmer spots disabled"},
    SetRow{60, "SKIMMERDUPES", 11, Option, Set, f::kFlagSkimmerDupes, "Skimmer dupes enabled"},
    SetRow{61, "NOSKIMMERDUPES", 13, Option, Clear, f::kFlagSkimmerDupes,
           "Skimmer dupes disabled"},
    SetRow{62, "NOOWN", 5, Option, Set, f::kFlagOwnSkimmerRefused, "Skimmer own spots disabled"},
    SetRow{63, "OWN", 3, Option, Clear, f::kFlagOwnSkimmerRefused, "Skimmer own spots enabled"},
    SetRow{64, "NOPSKR", 6, Option, Set, f::kFlagPskReporterRefused,
           "PSKReporter spots disabled"},
    SetRow{65, "PSKR", 4, Option, Clear, f::kFlagPskReporterRefused, "PSKReporter spots enabled"},
    SetRow{66, "LOGIN", 0, Option, Set, f::kFlagLoginNotices, "Login announcements enabled"},
    SetRow{67, "NOLOGIN", 0, Option, Clear, f::kFlagLoginNotices, "Login announcements disabled"},
    SetRow{68, "ECHO", 0, Option, None, 0, "Echo is disabled"},
    SetRow{69, "NOECHO", 0, Option, None, 0, "Echo is disabled"},
    // Connection settings and station data.
    SetRow{70, "PAGE", 0, Page},
    SetRow{71, "HOMENODE", 4, HomeNode},
    SetRow{72, "DX_ARPC", 0, DxArpc},
    SetRow{73, "PROMPT", 0, Prompt},
    SetRow{74, "NODE", 0, NodeRecord},
    SetRow{75, "LANG", 0, Page},
    SetRow{76, "QRA", 0, Qra},
    SetRow{77, "GRID", 0, Qra},
    SetRow{78, "NAME", 0, Name},
    SetRow{79, "QTH", 0, Qth},
    SetRow{80, "LOCATION", 3, Location},
    // The sysop's entries.
    SetRow{81, "ANNOK", 5, ListAdd, None, 0, {}, {}, &Settings::AnnNok},
    SetRow{82, "BADANNOUNCER", 6, ListAdd, None, 0, {}, {}, &Settings::AnnNok},
    SetRow{83, "NOANNOK", 5, ListRemove, None, 0, {}, {}, &Settings::AnnNok},
    SetRow{84, "NOBADANNOUNCER", 8, ListRemove, None, 0, {}, {}, &Settings::AnnNok},
    SetRow{85, "NODENOK", 5, ListAdd, None, 0, {}, {}, &Settings::BadNodes},
    SetRow{86, "BADNODE", 6, ListAdd, None, 0, {}, {}, &Settings::BadNodes},
    SetRow{87, "NONODENOK", 5, ListRemove, None, 0, {}, {}, &Settings::BadNodes},
    SetRow{88, "NOBADNODE", 6, ListRemove, None, 0, {}, {}, &Settings::BadNodes},
    SetRow{89, "DXNOK", 5, ListAdd, None, 0, {}, {}, &Settings::DxNok},
    SetRow{90, "BADDX", 5, ListAdd, None, 0, {}, {}, &Settings::DxNok},
    SetRow{91, "EQUALS", 6, Equals},
    SetRow{92, "NODXNOK", 7, ListRemoveAsTyped, None, 0, {}, {}, &Settings::DxNok},
    SetRow{93, "NOBADDX", 7, ListRemoveAsTyped, None, 0, {}, {}, &Settings::DxNok},
    SetRow{94, "SPOTTERNOK", 5, ListAdd, None, 0, {}, {}, &Settings::SpotterNok},
    SetRow{95, "BADSPOTTER", 10, ListAdd, None, 0, {}, {}, &Settings::SpotterNok},
    SetRow{96, "NOSPOTTERNOK", 7, ListRemoveAsTyped, None, 0, {}, {}, &Settings::SpotterNok},
    SetRow{97, "NOBADSPOTTER", 12, ListRemoveAsTyped, None, 0, {}, {}, &Settings::SpotterNok},
    SetRow{98, "SKIMMERNOK", 5, ListAdd, None, 0, {}, {}, &Settings::SkimmerNok},
    SetRow{99, "BADSKIMMER", 10, ListAdd, None, 0, {}, {}, &Settings::SkimmerNok},
    SetRow{100, "NOSKIMMERNOK", 7, ListRemoveAsTyped, None, 0, {}, {}, &Settings::SkimmerNok},
    SetRow{101, "NOBADSKIMMER", 12, ListRemoveAsTyped, None, 0, {}, {}, &Settings::SkimmerNok},
    SetRow{102, "SKIMMERDXNOK", 12, ListAdd, None, 0, {}, {}, &Settings::SkimmerDxNok},
    SetRow{103, "BADSKIMMERDX", 10, ListAdd, None, 0, {}, {}, &Settings::SkimmerDxNok},
    SetRow{104, "NOSKIMMERDXNOK", 14, ListRemoveAsTyped, None, 0, {}, {}, &Settings::SkimmerDxNok},
    SetRow{105, "NOBADSKIMMERDX", 12, ListRemoveAsTyped, None, 0, {}, {}, &Settings::SkimmerDxNok},
    SetRow{106, "LOCALNODE", 8, ListAdd, None, 0, {}, {}, &Settings::LocalNodes},
    SetRow{107, "NOLOCALNODE", 10, ListRemove, None, 0, {}, {}, &Settings::LocalNodes},
    SetRow{108, "STATEADD", 8, StateAdd},
    SetRow{109, "LOCKOUTS", 8, ListAdd, None, 0, {}, {}, &Settings::LockOuts},
    SetRow{110, "NOLOCKOUTS", 10, ListRemove, None, 0, {}, {}, &Settings::LockOuts},
    SetRow{111, "GRIDSQUARE", 4, GridSquare},
    SetRow{112, "NOGRIDSQUARE", 6, NoGridSquare},
};

// The array takes its size from the rows, so this stops a build in which a row was added or
// removed without moving kLastEntry; a row numbered past that bound would never be found. It
// checks the count alone: duplicate numbers, or a kLastPlainEntry or kLastUserEntry not moved
// along with an inserted row, still compile.
static_assert(kSet.size() == kLastEntry);

bool SelectsSpelling(std::string_view spelling, int minimum, std::string_view keyword) {
  // A minimum of 0 asks for the whole word: WX is selected by "WX", not by "W" or "WXX". The
  // comparison is case-sensitive and the table is in upper case, so the keyword has to arrive
  // upper-cased, as SetContext keeps it.
  if (minimum == 0) return keyword == spelling;
  return CmdMatch(spelling, minimum, keyword);
}

// The word count is a condition on top of the spelling. A row whose keyword fits but whose words
// are too few is passed over, and the search goes on with the rows after it, so the handler is not
// entered at all.
bool Selects(const SetRow& row, std::string_view keyword, std::size_t segmentWords) {
  // The count includes the keyword itself and stops at the next slash. DXBANDMODE asks for 3:
  // "SET/DXBANDMODE 5/6" has the segment "DXBANDMODE 5", which is 2 words, so row 3 does not take
  // it.
  if (segmentWords < row.minWords) return false;
  // Both spellings share the row's one minimum; row 45 answers to NOCWSPOTS this way. The test for
  // an empty second spelling is needed because, with a minimum of 0, an empty spelling would equal
  // an empty keyword and select the row.
  return SelectsSpelling(row.keyword, row.minimum, keyword) ||
         (!row.alsoKeyword.empty() && SelectsSpelling(row.alsoKeyword, row.minimum, keyword));
}

}  // namespace

// The span views the constant array itself, so it stays valid for the whole run. It carries the
// sysop rows too: the limits by entry number are applied in FindSetEntry, not here.
std::span<const SetRow> SetTable() { return kSet; }

// Returns a pointer into the constant table, which the caller may keep but must not free, or null
// when no row in the range fits. Authority is not checked here: the caller grants it by the range
// it asks for.
const SetRow* FindSetEntry(std::string_view keyword, std::size_t segmentWords, int first,
                           int last) {
  for (const SetRow& row : kSet) {
    // Both bounds are inclusive, so the caller starts each following range at the previous last
    // entry plus 1. The test uses the number written in the row, not its position in the array.
    if (row.entry < first || row.entry > last) continue;
    if (Selects(row, keyword, segmentWords)) return &row;
  }
  // Null is an ordinary outcome: DispatchSet tries its next range and answers with a command error
  // only after the last one it may search. A sysop word typed by a plain user thus gets the same
  // answer as an unknown word.
  return nullptr;
}

}  // namespace qz::commands

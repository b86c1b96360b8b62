/*
 * Loads a list of US and Canadian calls with their states and answers which state a call belongs
 * to. GetStatesAndCall fills USDB and StateIndex, two parallel arrays in which one index means one
 * call, and sets up a StateTable row for each state it meets; ReadState then adds positions to
 * those rows, so it has to run second. Element 0 of the arrays holds no call: USDB[0] is the
 * file's first line, and index 0 means "not found" or "no state" throughout. FindCall bisects, so
 * the calls must be sorted before it is used.
 */
#include "geo/usdb.h"

#include <algorithm>
#include <system_error>

#include "app/node.h"
#include "core/numbers.h"
#include "geo/country_file.h"

namespace qz::geo {

namespace fs = std::filesystem;

// Each entry gives the code, its row in StateTable, the CQ and ITU zones and the country prefix.
// The row numbers index StateTable and are stored in StateIndex as single bytes, so they must stay
// unique, inside the table and below 256. The codes with row 0 are recognised but count as no
// state, and row 70 is unused.
const std::array<StateCode, 74> kStateCodes = {{
    {"CA", 1, 3, 6, "K"},     {"TX", 2, 4, 7, "K"},     {"FL", 3, 5, 8, "K"},
    {"NY", 4, 5, 8, "K"},     {"OH", 5, 4, 8, "K"},     {"WA", 6, 3, 6, "K"},
    {"PA", 7, 5, 8, "K"},     {"IL", 8, 4, 8, "K"},     {"MI", 9, 4, 8, "K"},
    {"NC", 10, 5, 8, "K"},    {"VA", 11, 5, 8, "K"},    {"AZ", 12, 3, 6, "K"},
    {"GA", 13, 5, 8, "K"},    {"IN", 14, 4, 8, "K"},    {"NJ", 15, 5, 8, "K"},
    {"ON", 16, 4, 4, "VE"},   {"TN", 17, 4, 8, "K"},    {"MA", 18, 5, 8, "K"},
    {"OR", 19, 3, 6, "K"},    {"MO", 20, 4, 7, "K"},    {"CO", 21, 4, 7, "K"},
    {"QC", 22, 5, 4, "VE"},   {"MD", 23, 5, 8, "K"},    {"MN", 24, 4, 7, "K"},
    {"WI", 25, 4, 8, "K"},    {"AL", 26, 4, 8, "K"},    {"OK", 27, 4, 7, "K"},
    {"UT", 28, 3, 6, "K"},    {"BC", 29, 3, 2, "VE"},   {"KY", 30, 4, 8, "K"},
    {"CT", 31, 5, 8, "K"},    {"SC", 32, 5, 8, "K"},    {"KS", 33, 4, 7, "K"},
    {"AR", 34, 4, 7, "K"},    {"LA", 35, 4, 7, "K"},    {"WV", 36, 5, 8, "K"},
    {"IA", 37, 4, 7, "K"},    {"NM", 38, 4, 7, "K"},    {"NV", 39, 3, 6, "K"},
    {"NH", 40, 5, 8, "K"},    {"ID", 41, 3, 6, "K"},    {"MS", 42, 4, 8, "K"},
    {"ME", 43, 5, 8, "K"},    {"AB", 44, 4, 2, "VE"},   {"NE", 45, 4, 7, "K"},
    {"MT", 46, 4, 7, "K"},    {"RI", 47, 5, 8, "K"},    {"VT", 48, 5, 8, "K"},
    {"NS", 49, 5, 9, "VE"},   {"SD", 50, 4, 7, "K"},    {"WY", 51, 4, 7, "K"},
    {"ND", 52, 4, 7, "K"},    {"DE", 53, 5, 8, "K"},    {"MB", 54, 4, 3, "VE"},
    {"NB", 55, 5, 9, "VE"},   {"SK", 56, 4, 3, "VE"},   {"NL", 57, 5, 9, "VE"},
    {"DC", 58, 5, 8, "K"},    {"PE", 59, 5, 9, "VE"},   {"YT", 60, 1, 2, "VE"},
    {"NT", 61, 1, 2, "VE"},   {"NU", 62, 2, 4, "VE"},   {"PR", 63, 8, 11, "KP4"},
    {"HI", 64, 31, 61, "KH6"}, {"AK", 65, 1, 1, "KL"},   {"GU", 66, 27, 64, "KH2"},
    {"MP", 67, 27, 64, "KH0"}, {"VI", 68, 8, 11, "KP2"}, {"AS", 69, 32, 62, "KH8"},
    {"SI", 71, 32, 70, "KH8/S"},
    {"AE", 0, 0, 0, ""},      {"AP", 0, 0, 0, ""},      {"AA", 0, 0, 0, ""},
    {"UM", 0, 0, 0, ""},
}};

namespace {

constexpr std::string_view kFolder = "data/files";

// The comparison is exact and case-sensitive; an unknown code gives nullptr, which the caller has
// to test.
const StateCode* MatchCode(std::string_view code) {
  for (const StateCode& c : kStateCodes)
    if (c.Code == code) return &c;
  return nullptr;
}

// Columns are counted from 1, so first must be at least 1. A line that ends before the first
// column gives an empty text, and one that ends inside the field gives the part that is there.
std::string_view Columns(std::string_view line, std::size_t first, std::size_t count) {
  if (line.size() < first) return {};
  return line.substr(first - 1, count);
}

using core::TrimBlanks;

bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Takes the file from the program folder when the data folder has none, and moves it
// there for next time.
std::string ReadFromDataOrHome(Node& node, std::string_view name, bool binary) {
  const fs::path file = node.home / kFolder / name;
  const fs::path old = node.home / name;
  // Binds to one of the two paths without copying, which is what lets the address comparison below
  // tell where the text came from.
  const fs::path& source = IsFile(file) ? file : old;
  if (!IsFile(source)) return {};
  std::string text = binary ? node.core.files.GetBinaryData(source) : node.core.files.LoadFile(source);
  // The move comes after the read, so a failed one costs nothing now: it is reported, the text is
  // still returned, and the next load finds the file in the old place again. The target folder has
  // to exist before the rename.
  if (&source == &old && IsFile(old)) {
    node.core.files.AddDirectory(file.parent_path());
    std::error_code ec;
    fs::rename(old, file, ec);
    if (ec) node.core.errors.ErrorHandler("Move " + std::string(name), ec.message());
  }
  return text;
}

}  // namespace

// Pads to six digits and puts a comma wherever a multiple of three digits is left: 1234 gives
// "001,234", 1234567 gives "1,234,567" and -5 gives "-000,005".
std::string MonitorCount(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

Usdb::Usdb(Node& node, CountryFile& cty) : node_(node), cty_(cty) {
  // Row 0 stands for "no state". Its two blanks also make it non-empty, which keeps
  // GetStatesAndCall from filling it from a code that matched nothing.
  StateTable[0].Abbreviation = "  ";
}

// Reloads everything in the required order: the calls create the state rows, then the positions go
// into them.
void Usdb::Command3_Click() {
  GetStatesAndCall();
  ReadState();
  const auto now = node_.clock.Now();
  const auto local = now + std::chrono::seconds(node_.clock.UtcOffsetSeconds(now));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(local.time_since_epoch());
  // Seconds since local midnight: the offset was added before the remainder is taken, so half past
  // one local time gives 5400.
  node_.scheduler.HeartbeatTime = static_cast<int>(seconds.count() % 86400);
  // The age check otherwise waits for the next day change, and until then the lookup
  // would take every call missing from an old file for an unlicensed one.
  node_.utc.DateRollOver();
}

void Usdb::GetStatesAndCall() {
  // The date stays 0 until a load has run to its end, so an early return or a fault leaves the
  // database marked as undated.
  UsdbDate = 0;
  auto show = [&](const std::string& text) {
    node_.ui.ForceMonitorLine = true;
    node_.ui.DisplayText(text);
  };
  show("Loading callsign data\r\n");

  const bool present = IsFile(node_.home / kFolder / "usdbsorted.txt") ||
                       IsFile(node_.home / "usdbsorted.txt");
  if (!present) {
    show("...  file not found\r\n");
    // Leaves just the unused element 0, so that FindCall finds nothing and the two arrays keep the
    // same length.
    USDB.assign(1, std::string());
    StateIndex.assign(1, 0);
    callCount_ = 0;
    return;
  }
  const std::string text = ReadFromDataOrHome(node_, "usdbsorted.txt", true);
  if (text.empty()) {
    show("...  file empty\r\n");
    return;
  }

  // Declared outside the trapped body so that the fault text can name the line being read.
  int i = 0;
  const bool completed = core::Trap(
      node_.core.errors, "GetStatesAndCall", false,
      [&] {
        core::SplitToArray(text, USDB, "\n");
        // The first piece is the header line, so the calls are numbered 1 to n.
        const int n = static_cast<int>(USDB.size()) - 1;
        show("   ... done\r\n" + MonitorCount(n) + " calls loaded\r\nProcessing Calls ... \r\n");
        StateIndex.assign(USDB.size(), 0);
        callCount_ = 0;
        // Clears the positions as well, which is why ReadState has to follow every load.
        StateTable = {};
        StateTable[0].Abbreviation = "  ";
        // A first line whose number is not above the line count is replaced by that count. A
        // larger number is kept and read as a date at the end.
        if (core::Val(USDB[0]) <= n) USDB[0] = std::to_string(n);

        // The piece after the last line feed is empty in a file with a final line end; a
        // last line without one is read like the others. Calls are moved down over the
        // lines that are not kept.
        int kept = 0;
        int processed = 1;
        for (i = 1; i <= n; ++i) {
          std::string& element = USDB[static_cast<std::size_t>(i)];
          const auto blank = element.find(' ');
          // "CALL ST" and nothing else. A line that begins with a blank is passed over
          // like any other line that is not of that form.
          if (blank == std::string::npos || blank == 0 ||
              element.find(' ', blank + 1) != std::string::npos || blank + 1 == element.size())
            continue;
          // The code is copied out because the resize below cuts it off the element, and a view
          // into the element would then refer to removed text. For "CALL MA" the blank is at 4,
          // the code is "MA" and the element shrinks to "CALL". Codes longer than seven characters
          // are cut, which cannot make them match a two-letter one.
          char codeBuffer[8] = {};
          const std::size_t codeLength = std::min<std::size_t>(element.size() - blank - 1, 7);
          element.copy(codeBuffer, codeLength, blank + 1);
          const std::string_view code(codeBuffer, codeLength);
          element.resize(blank);

          const StateCode* match = MatchCode(code);
          // The last line of a file written with CR LF carries the CR.
          if (match == nullptr && code.size() == 3) match = MatchCode(code.substr(0, 2));
          // An unknown code gives no state.
          const int row = match != nullptr ? match->Row : 0;
          ++kept;
          // kept never exceeds i, so the target is a line already read. The test avoids moving a
          // string onto itself, and from here on the call is read from its new place because
          // element may have been moved from.
          if (kept != i) USDB[static_cast<std::size_t>(kept)] = std::move(element);
          const std::string& call = USDB[static_cast<std::size_t>(kept)];
          StateIndex[static_cast<std::size_t>(kept)] = static_cast<std::uint8_t>(row);

          StateRow& state = StateTable[static_cast<std::size_t>(row)];
          // The first call of a state fills its row; later ones find it filled. match is not null
          // here, because an unmatched code leads to row 0, whose abbreviation is never empty.
          if (state.Abbreviation.empty()) {
            state.Abbreviation = std::string(match->Code);
            state.Cq = std::to_string(row == kNewfoundlandRow && call.starts_with("VO2") ? 2 : match->Cq);
            state.Itu = std::to_string(match->Itu);
            state.Prefix = std::string(match->Prefix);
            state.Country = cty_.SpecialIndexOf(state.Prefix);
          }
          ++processed;
        }
        // Drops the leftovers above the last kept call. Both arrays must have their final, equal
        // length before SortCalls permutes them together.
        USDB.resize(static_cast<std::size_t>(kept) + 1);
        StateIndex.resize(USDB.size());
        SortCalls();
        Command3ToolTip = "Reload USDB " + std::to_string(processed);
        show(MonitorCount(processed) + " calls processed\r\n");
        // Rows that no call has used add empty strings, which sort to the front; IsKnownState
        // turns an empty text away before it searches.
        StateList.clear();
        for (const StateRow& row : StateTable) StateList.push_back(row.Abbreviation);
        std::sort(StateList.begin(), StateList.end());
        // processed began at 1, so this is the number of calls kept.
        callCount_ = processed - 1;
        UsdbDate = node_.core.dates.YyyymmddToDayNumber(USDB[0]);
        return true;
      },
      [&](const std::exception&) { return std::to_string(i); });
  // Covers a fault in the middle of a load, when the arrays may be only partly processed.
  if (!completed) UsdbDate = 0;
}

// Gives latitude and longitude to the states already loaded. A line for a state without any call
// matches no row and is passed over.
void Usdb::ReadState() {
  core::TrapVoid(
      node_.core.errors, "ReadState",
      [&] {
        std::string text = ReadFromDataOrHome(node_, "state.dat", false);
        if (text.empty()) {
          // The file only gives positions to the states the database loaded; a home without
          // the database (a new one: the updater or the builders bring it) loses nothing.
          const bool anyState = std::any_of(StateTable.begin() + 1, StateTable.end(),
                                            [](const StateRow& row) { return !row.Abbreviation.empty(); });
          if (anyState)
            node_.core.errors.ErrorHandler("ReadState", "state.dat missing or empty: the US/VE states have no positions");
          return;
        }
        // The fields are found by column, so quotes would shift them. The cleaned text is written
        // back, and the next load has nothing left to strip.
        if (text.find('"') != std::string::npos) {
          std::erase(text, '"');
          node_.core.files.WriteToHd(node_.home / kFolder / "state.dat", text, false);
        }
        core::StringArray lines;
        core::SplitToArray(text, lines, "\r\n");
        for (const std::string& line : lines) {
          if (line.size() < 2) continue;
          const std::string_view code(line.data(), 2);
          // Starts at 1 because row 0's two blanks would match a line that begins with two blanks.
          for (std::size_t r = 1; r < StateTable.size(); ++r) {
            StateRow& row = StateTable[r];
            if (row.Abbreviation != code) continue;
            // Latitude is in columns 30 to 36 and longitude in 38 to 44.
            const std::string_view latitude = Columns(line, 30, 7);
            const std::string_view longitude = Columns(line, 38, 7);
            row.Latitude = core::Val(latitude);
            row.Longitude = core::Val(longitude);
            // The same "latitude/longitude" form as a country's LatLong. ShowHeading takes a
            // non-empty Position as the sign that the two numbers may be used.
            row.Position = std::string(TrimBlanks(latitude)) + "/" + std::string(TrimBlanks(longitude));
            break;
          }
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
}

std::string Usdb::ShowUSDB(std::string_view call) const {
  const int i = FindCall(call);
  if (i == 0) return "State/Province not found for " + std::string(call) + "\r\n";
  // A call whose code was unknown is found too, and its state is shown as the two blanks of row 0.
  return "State/Province for " + std::string(call) + " is " +
         StateTable[StateIndex[static_cast<std::size_t>(i)]].Abbreviation + "\r\n";
}

// Returns the index shared by USDB and StateIndex. The search starts behind the header, which is
// why 0 is free to mean "not found". It is case-sensitive and lands on the first of several equal
// calls.
int Usdb::FindCall(std::string_view call) const {
  if (call.empty() || USDB.size() < 2) return 0;
  const auto it = std::lower_bound(USDB.begin() + 1, USDB.end(), call);
  if (it == USDB.end() || *it != call) return 0;
  return static_cast<int>(it - USDB.begin());
}

// The file is written sorted; a hand-edited one may not be, and a bisection over it would
// miss calls. A call listed more than once takes the state of its last line.
void Usdb::SortCalls() {
  const auto first = USDB.begin() + 1;
  if (!std::is_sorted(first, USDB.end())) {
    // Sorts the positions instead of the calls, so that each state can follow its call. The sort
    // is stable: equal calls keep their file order, which the last loop relies on.
    std::vector<std::size_t> order(USDB.size() - 1);
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k + 1;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return USDB[a] < USDB[b]; });
    core::StringArray calls(USDB.size());
    std::vector<std::uint8_t> states(USDB.size());
    calls[0] = std::move(USDB[0]);
    for (std::size_t k = 0; k < order.size(); ++k) {
      calls[k + 1] = std::move(USDB[order[k]]);
      states[k + 1] = StateIndex[order[k]];
    }
    USDB = std::move(calls);
    StateIndex = std::move(states);
  }
  // Runs from the back so that the last state travels through a whole group: for three equal calls
  // with states 1, 2, 3 it gives 1, 3, 3 and then 3, 3, 3. FindCall, landing on the first, then
  // sees the last line's state. The loop ends before the header would be compared.
  for (std::size_t k = USDB.size() - 1; k > 1; --k)
    if (USDB[k - 1] == USDB[k]) StateIndex[k - 1] = StateIndex[k];
}

bool Usdb::IsKnownState(std::string_view abbreviation) const {
  if (abbreviation.empty()) return false;
  // Needs StateList in the order GetStatesAndCall sorted it; the views compare the strings without
  // copying them.
  return std::binary_search(StateList.begin(), StateList.end(), abbreviation,
                            [](std::string_view a, std::string_view b) { return a < b; });
}

// Asks the country file again by prefix instead of using the row's Country, which dates from the
// load. Row 0 and rows outside the table give 0.
int Usdb::StateCountry(int row) const {
  if (row <= 0 || row >= kStateRows) return 0;
  return cty_.SpecialIndexOf(StateTable[static_cast<std::size_t>(row)].Prefix);
}

}  // namespace qz::geo

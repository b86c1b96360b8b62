// The checks of a feed spot's spotter and DX call, and the list of spotters found invalid.
#include <algorithm>

#include "app/node.h"
#include "geo/locator.h"
#include "verify/verify.h"
#include "ui/form.h"

namespace qz::verify {

namespace {

bool BeginsWithBlank(std::string_view s) { return !s.empty() && s.front() == ' '; }

// A 15-character reason: text from column 1, then "-" and the number ending in column 15.
std::string CountedReason(std::string_view text, int number) {
  std::string reason(text);
  reason.resize(15, ' ');
  const std::string tail = "-" + std::to_string(number);
  if (tail.size() <= 15) reason.replace(15 - tail.size(), tail.size(), tail);
  return reason;
}

std::string Fixed15(std::string_view text) {
  std::string r(text.substr(0, 15));
  r.resize(15, ' ');
  return r;
}

// The contest words a CW decoder takes for the end of a call, in the order they are tried.
struct ContestWordRow {
  std::string_view word;
  std::string_view reason;
  int counter;  // 0 CwtCount, 1 MstCount, 2 ContestWordCount
};
constexpr ContestWordRow kContestWords[] = {
    {"CWT", "...CWT", 0},  {"WSEM", "...WSEM", 2}, {"BERU", "...BERU", 2}, {"TEST", "...TEST", 2},
    {"NST", "...NST", 2},  {"SST", "...SST", 2},   {"MST", "...MST", 1},
};

// The two error-log lines of an FT8 reporter spot refused for a DX locator that lies outside
// its country.
void LogBadFt8Grid(Node& node, const feeds::FeedSpot& spot, std::string_view grid) {
  // The error log's watchdog reads every line, so the feed's own text reaches it only where
  // it can hold no word: a locator of locator form, and the calls by their size. The whole
  // spot stands in the busted monitor's day file.
  std::string shown(grid);
  if (!geo::IsValidGrid(shown) || shown.size() != 4) shown = core::InputSize(grid);
  const geo::LookupSlotData& slot = node.geo.lookup.Slot();
  core::ErrorLog& log = node.core.errors;
  log.ErrorHandler("WinsockFT8-DataArrival ", " Bad DX Grid =" + shown + " CQ= " + slot.DxCq + " CTY=" + slot.DxPrefix);
  log.ErrorHandler("WinsockFT8-DataArrival ", " FT8 spot on " + spot.freqText + " kHz dropped, DX call of " +
                                                  core::InputSize(spot.dx) + ", spotter of " +
                                                  core::InputSize(spot.spotter));
}

}  // namespace

void Verify::TempBadSkSptr(std::string_view call) {
  core::IgnoreFaults([&] {
    if (TempBadSkSptrCount == 0 || TempBadSkSptrCount >= kTempBadLimit) {
      TempBadSkSptrList.assign({std::string(" TempBadSkSptr"), std::string(call)});
      TempBadSkSptrCount = 1;
      return;
    }
    const auto first = TempBadSkSptrList.begin() + 1;
    const auto last = TempBadSkSptrList.begin() + 1 + TempBadSkSptrCount;
    const auto at = std::lower_bound(first, last, call, [](const std::string& a, std::string_view b) { return a < b; });
    if (at != last && *at == call) return;
    TempBadSkSptrList.insert(at, std::string(call));
    ++TempBadSkSptrCount;
  });
}

bool Verify::IsTempBadSkSptr(std::string_view call) {
  if (TempBadSkSptrCount == 0) return false;
  const auto first = TempBadSkSptrList.begin() + 1;
  const auto last = TempBadSkSptrList.begin() + 1 + TempBadSkSptrCount;
  return std::binary_search(first, last, call, [](std::string_view a, std::string_view b) { return a < b; });
}

bool Verify::CheckSkimmerSpotter(feeds::FeedSpot& spot, std::string& suppliedLocator) {
  const int s = spot.slot;
  if (s != feeds::kRbnSlot && s != feeds::kSkimmerSlot && s != feeds::kReporterSlot && s != feeds::kRbnFt8Slot)
    return false;
  feeds::FeedSlotState& state = node_.feeds.Slots[static_cast<std::size_t>(s)];
  bool ok = false;
  core::IgnoreFaults([&] {
    geo::Geo& geo = node_.geo;
    geo.GridCheckSide = 2;
    // A skimmer repeats itself for long runs: the verdict on it stands, a refusal too.
    if (spot.spotter == state.LastSkSpotter) {
      ok = !state.SkSpotterBad;
      return;
    }
    state.LastSkSpotter = spot.spotter;
    state.SkSpotterBad = true;  // until the check has run to its end
    geo::LookupSlotData& slot = geo.lookup.Slot();
    slot.OriginStateIndex = 0;
    slot.OriginState = "  ";
    ui::MainWindow& ui = node_.ui;
    const auto colour = [&](int i, std::uint32_t c) { ui.SpotDataColour[static_cast<std::size_t>(i)] = c; };
    // The spotter locators of the spot before stand no more.
    for (int i : {17, 34}) {
      std::string& t = ui.SpotDataText[static_cast<std::size_t>(i)];
      if (!t.empty() && !BeginsWithBlank(t)) {
        t.replace(0, std::min<std::size_t>(4, t.size()), std::string(std::min<std::size_t>(4, t.size()), ' '));
        colour(i, ui::ColorWhite);
      }
    }
    feeds::FeedRow& row = node_.feeds.FeedSlotTable[static_cast<std::size_t>(s)];
    row[6] = spot.spotter + "-#";
    link::Link& link = node_.link;
    const std::string& streamCall = link.Row(link.CurrentStream).Callsign;
    if (state.SlotFeedNode != streamCall) state.SlotFeedNode = streamCall;
    if (row[9] != state.SlotFeedNode) row[9] = state.SlotFeedNode;

    if (!geo.lookup.NewLookUpCallsign(spot.spotter, 2)) {
      if (node_.settings.MonitorMode == 6) ui.DupeMsg(" Dropped, Bad Spotter", ui::ColorMagenta);
      // A reporter station whose call the country file cannot place gets a second look as
      // "PA/" and the call, and the spot keeps that form; only when that cannot be placed
      // either is the spotter refused, and the refusal stands for its next spots as every
      // other spotter's does.
      if (!spot.reporter) return;
      spot.spotter.insert(0, "PA/");
      if (!geo.lookup.NewLookUpCallsign(spot.spotter, 2)) return;
    }

    // The spotter's locator: the grid database's, or the one the spot carries.
    bool settled = false;
    std::string stored;
    const bool found = geo.GridForCall(spot.spotter, stored);
    int position = 0;
    const bool haveRecord = found || geo.FindGridRecord(spot.spotter.substr(0, spot.spotter.find('-')), position) != 0;
    if (found) {
      settled = true;
      if (!suppliedLocator.empty()) {
        geo.AddGrid(spot.spotter, suppliedLocator);
        state.SpotterGrid = suppliedLocator;
      } else {
        state.SpotterGrid = stored;
      }
    } else if (!suppliedLocator.empty()) {
      geo.AddGrid(spot.spotter, suppliedLocator);
      state.SpotterGrid = suppliedLocator;
      settled = true;
    } else {
      state.SpotterGrid = "    ";
    }
    if (!settled) {
      if (haveRecord) {
        const int index = geo.FindGridRecord(spot.spotter.substr(0, spot.spotter.find('-')), position);
        const std::string& record = geo.GridDb[static_cast<std::size_t>(index)];
        const std::size_t blank = record.find(' ');
        state.SpotterGrid = blank == std::string::npos ? "    " : record.substr(blank + 1, 4);
        row[19] = state.SpotterGrid;
      } else {
        state.SpotterGrid = "    ";
        row[19].clear();
      }
    } else {
      row[19] = state.SpotterGrid;
    }
    slot.OriginLocator = state.SpotterGrid;
    row[12] = slot.OriginItu;
    row[13] = slot.OriginCq;
    row[17] = slot.OriginPrefix;
    if (slot.OriginState.size() != 2) slot.OriginState = "  ";
    row[15] = BeginsWithBlank(slot.OriginState) ? "" : slot.OriginState;

    ui.SpotDataText[6] = geo.lookup.OriginNormalisedCall;
    ui.SpotDataText[7] = slot.OriginCq;
    ui.SpotDataText[8] = slot.OriginItu;
    ui.SpotDataText[9] = slot.OriginPrefix;
    ui.SpotDataText[11] = slot.OriginState;
    for (int i : {6, 7, 8, 9}) colour(i, ui::ColorGreen);
    for (int i : {14, 16, 22}) colour(i, ui::ColorWhite);
    if (ui.SpotDataText[27] != streamCall) ui.SpotDataText[27] = streamCall;
    ui.SpotDataText[40] = ui.SpotDataText[27];
    colour(27, ui::ColorGreen);
    colour(40, ui::ColorGreen);
    ui.SpotDataText[29] = state.SpotterGrid;
    colour(29, BeginsWithBlank(state.SpotterGrid) ? ui::ColorWhite : ui::ColorGreen);
    ui.SpotDataText[34] = "  ";
    colour(34, ui::ColorWhite);
    ui.SpotDataText[16] = "    ";
    state.SkSpotterBad = false;
    ok = true;
  });
  return ok;
}

bool Verify::BadCwSkDx(feeds::FeedSpot& spot) {
  const std::size_t s = static_cast<std::size_t>(spot.slot);
  feeds::FeedSlotState& state = node_.feeds.Slots.at(s);
  feeds::FeedRow& row = node_.feeds.FeedSlotTable.at(s);
  geo::Geo& geo = node_.geo;
  geo::Lookup& lookup = geo.lookup;
  geo::LookupSlotData& slot = lookup.Slot();
  ui::MainWindow& ui = node_.ui;
  const bool diag = node_.settings.MonitorMode == 6;
  const BustedSpot busted{spot.dx, spot.spotter, spot.freqText, spot.timeText, spot.skMode, spot.reporter};
  bool ok = false;
  core::IgnoreFaults([&] {
    geo.GridCheckSide = 1;
    if (spot.dx.empty()) return;

    // A repeat of the slot's last DX call: a call found bad stays refused, any other passes
    // without a test. The pass takes the locator and row of the slot's last built spot, so
    // it is only for the call that spot was of; a call refused for its locator while the
    // slot's last built spot is of another call is looked at afresh, as its first spot would be.
    if (spot.dx == state.LastSkDx && (state.DxRefused || spot.dx == state.LastBuiltDx)) {
      if (state.DxRefused) {
        if (diag) ui.DupeMsg(" Dropped, Bad dx", ui::ColorMagenta);
        MonitorBustedSpot(slot.Reason, busted);
        ui.DupeMsg("  " + slot.Reason, 0);
      } else {
        spot.dxGrid = state.LastSkDxGrid;
        ok = true;
      }
      return;
    }
    slot.NotResolved = false;
    state.LastSkDx = spot.dx;
    // Whatever road a refusal leaves by, the slot's flag as it stands then is the verdict on
    // the call: a refusal for the locator the spot carries leaves it clear, so the call's next
    // spot, from another reporter perhaps, is not refused for that locator.
    struct Verdict {
      feeds::FeedSlotState& state;
      const geo::LookupSlotData& slot;
      const bool& accepted;
      ~Verdict() { state.DxRefused = !accepted && slot.NotResolved; }
    } verdict{state, slot, ok};
    slot.DxCall = spot.dx;
    auto refuse = [&](std::string reason) {
      slot.Reason = std::move(reason);
      MonitorBustedSpot(slot.Reason, busted);
      slot.NotResolved = true;
    };

    for (const std::string& e : node_.settings.DxNok.Entries()) {
      if (e == spot.dx) return refuse("*Sysop Add*2   ");
    }
    if (node_.users.lists.Isbadskimdx()) {
      MonitorBustedSpot(slot.Reason, busted);
      return;
    }
    if (spot.skMode == 0) {
      if (spot.dx.size() >= 7) {
        for (const ContestWordRow& w : kContestWords) {
          if (!spot.dx.ends_with(w.word)) continue;
          int& counter = w.counter == 0 ? CwtCount : w.counter == 1 ? MstCount : ContestWordCount;
          return refuse(CountedReason(w.reason, ++counter));
        }
      }
      users::AccessLists& lists = node_.users.lists;
      for (std::size_t i = 1; i < lists.BadCwSkDxList.size(); ++i) {
        if (lists.BadCwSkDxList[i] != spot.dx) continue;
        if (lists.BadCwSkDxHits.size() <= i) lists.BadCwSkDxHits.resize(lists.BadCwSkDxList.size(), 0);
        return refuse(CountedReason("BadCwSkDx", ++lists.BadCwSkDxHits[i]));
      }
    }

    std::string call = spot.dx;
    node_.link.ValidCall(call, false);
    spot.dx = call;
    slot.DxCall = spot.dx;
    lookup.StateUnresolved = false;
    if (lookup.NewLookUpCallsign(spot.dx, 1)) {
      state.DxCountry = lookup.DxCountryIndex;
      if (lookup.StateUnresolved) {
        if (diag) ui.DupeMsg("  No License 2 " + spot.dx, 0);
        return refuse("*No License*2  ");
      }
      slot.NotResolved = false;
      if (lookup.DxCountryIndex != 0 && lookup.DxCountryIndex == geo.cty.Special.JA &&
          !lookup.ValidJaCall(node_.users.lists.IsSpecialCall(spot.dx))) {
        return refuse("*JA BAD CALL*  ");
      }
    } else {
      state.DxCountry = 0;
      if (spot.dx.ends_with("/MM")) slot.DxPrefix = "QQ";
      lookup.ClearDxSlotFields();
    }

    // The locator the spot carries (FT8, FT4).
    bool settled = false;
    enum class Next { Database, RowLocator, Zones } next = Next::Database;
    std::string& grid = spot.dxGrid;
    const bool maritime = spot.dx.find("/MM") != std::string::npos;
    if (grid.empty()) {
      grid = "    ";
    } else if (BeginsWithBlank(grid)) {
      next = maritime ? Next::RowLocator : Next::Database;
    } else if (geo.GoodGrid(grid, slot.DxPrefix, slot.DxCq, spot.dx)) {
      settled = true;
      geo.AddGrid(spot.dx, grid);
      next = Next::RowLocator;
    } else if (spot.dx.starts_with("D0") || spot.dx.starts_with("D1")) {
      return;
    } else if (maritime) {
      next = Next::Zones;
    } else if (grid == std::string_view(spot.dx).substr(0, 4)) {
      grid = "    ";
    } else {
      if (node_.settings.MonitorMode != 4) ui.DupeMsg(" Wrong Grid For Cty ", ui::ColorMagenta);
      lookup.NewLookUpCallsign(spot.dx, 1);
      slot.Reason = Fixed15("Grid Cty " + grid + "  ");
      MonitorBustedSpot(slot.Reason, busted);
      if (spot.reporter && spot.skMode == 1 && state.DxCountry != 0) LogBadFt8Grid(node_, spot, grid);
      return;
    }

    if (next == Next::Database) {
      if (slot.NotResolved) return;
      std::string stored;
      int position = 0;
      if (geo.GridForCall(spot.dx, stored)) {
        if (geo.GoodGrid(stored, slot.DxPrefix, slot.DxCq, spot.dx)) {
          grid = stored;
          settled = true;
          geo.AddGrid(spot.dx, grid);
          next = Next::RowLocator;
        } else {
          geo.AddGrid(spot.dx, " BAD");
          grid = "    ";
          next = Next::Zones;
        }
      } else {
        (void)position;
        if (grid.size() != 4) grid = "    ";
        next = Next::RowLocator;
      }
    }
    if (next == Next::RowLocator) {
      if (settled) {
        row[18] = grid;
      } else {
        if (!(grid.size() == 4 && BeginsWithBlank(grid))) grid = "    ";
        if (row[18].size() != 4) {
          row[18].clear();
        } else if (!BeginsWithBlank(row[18])) {
          row[18] = "    ";
        }
      }
    }

    // Zones, state, prefix and position.
    row[10] = slot.DxItu;
    row[11] = slot.DxCq;
    const auto& states = geo.usdb.StateTable;
    const std::size_t si = static_cast<std::size_t>(slot.DxStateIndex);
    slot.DxState = si < states.size() ? states[si].Abbreviation : std::string();
    if (slot.DxState.size() != 2) slot.DxState = "  ";
    if (!BeginsWithBlank(slot.DxState)) {
      row[14] = slot.DxState;
    } else if (!row[14].empty()) {
      row[14].clear();
    }
    row[16] = slot.DxPrefix;
    if (grid.empty()) grid = "    ";
    if (!BeginsWithBlank(grid)) {
      state.DxPosition = geo.GridToLatLong(grid);
    } else if (state.DxCountry == 0) {
      state.DxPosition.clear();
    } else if ((slot.DxPrefix == "K" || slot.DxPrefix == "VE") && slot.DxStateIndex > 0 && si < states.size()) {
      state.DxPosition = states[si].Position;
    } else {
      state.DxPosition = slot.DxLatLong;
    }
    row[21] = state.DxPosition;

    ui.SpotDataText[1] = slot.DxPrefix;
    ui.SpotDataText[2] = slot.DxCq;
    ui.SpotDataText[3] = slot.DxItu;
    ui.SpotDataText[4] = slot.DxPrefix;
    ui.SpotDataText[10] = slot.DxState;
    ui.SpotDataText[28] = grid;
    ui.SpotDataText[33] = "  ";
    ui.SpotDataText[44] = state.DxPosition;
    for (int i : {1, 2, 3, 4, 44}) ui.SpotDataColour[static_cast<std::size_t>(i)] = ui::ColorGreen;
    for (int i : {13, 15, 21, 33}) ui.SpotDataColour[static_cast<std::size_t>(i)] = ui::ColorWhite;
    ui.SpotDataColour[28] = BeginsWithBlank(grid) ? ui::ColorWhite : ui::ColorGreen;
    ok = true;
  });
  return ok;
}

}  // namespace qz::verify

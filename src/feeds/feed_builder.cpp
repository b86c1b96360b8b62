// The feed spot builder: the spotter and DX checks, the slot's row of FeedSlotTable, the
// QZ11 line and the two "DX de" lines of a parsed feed line.
#include "app/node.h"
#include "feeds/columns.h"
#include "feeds/feeds.h"
#include "spots/spot_lines.h"

namespace qz::feeds {

namespace {

// Ends the QZ11 line; JoinQZ11 reserves room for it although MakeSkimmerSpots appends it.
constexpr std::string_view kCrLf = "\r\n";

// Writes value into field when it differs; in place when the length is the same, so a
// field that keeps its length from spot to spot is never reallocated.
void SetField(std::string& field, std::string_view value) {
  if (field == value) return;
  if (field.size() == value.size()) {
    field.replace(0, value.size(), value);
  } else {
    field.assign(value);
  }
}

// False for an empty text, so callers can tell "nothing there" from a value made of blanks, which
// they write to the row as an empty field.
bool BeginsWithBlank(std::string_view s) { return !s.empty() && s.front() == ' '; }

}  // namespace

// Lays the parts on 66 blanks by column, counted from 1; Put drops whatever would run past the
// end. Spotter "W3LPL-#" puts the colon in column 14, "14025.0" goes to columns 18 to 24, "K1ABC"
// starts in 27 and the comment in 40.
std::string FeedDxDeLine(std::string_view spotter, std::string_view freq, std::string_view dx,
                         std::string_view comment) {
  std::string line("DX de ");
  line.resize(66, ' ');
  Put(line, 7, spotter);
  const int c = 7 + static_cast<int>(spotter.size());
  Put(line, c, ":");
  const int l = static_cast<int>(freq.size());
  // The frequency ends in column 24 while it fits there. Otherwise it starts c + l - 24 columns
  // after the colon, which is at least one, so the colon is never overwritten.
  const int f = c + l < 25 ? 25 - l : c + (c + l - 24);
  Put(line, f, freq);
  const int d = f + l + 2;
  Put(line, d, dx);
  const int e = d + static_cast<int>(dx.size()) + 2;
  // A long call pushes the comment right, two blanks behind the call, and the comment then loses
  // more of its end.
  Put(line, e < 41 ? 40 : e, comment);
  return line;
}

// Joins fields 0 to last of the current slot's row. The two substitutions at the top are written
// into the row itself, not just into the result, so they remain there after the call.
std::string Feeds::JoinQZ11(int last, std::string_view delimiter) {
  const int s = node_.geo.lookup.LookupSlot;
  FeedRow& row = Row();
  if (s == kReporterSlot) row[9] = "REP0RTER";
  if (Slots.at(static_cast<std::size_t>(s)).DxCountry == 0) row[16] = "QQ";
  // last + 1 fields need last delimiters.
  std::size_t size = static_cast<std::size_t>(last) * delimiter.size();
  for (int i = 0; i <= last; ++i) size += row[static_cast<std::size_t>(i)].size();
  std::string out;
  out.reserve(size + kCrLf.size());
  for (int i = 0; i <= last; ++i) {
    if (i != 0) out.append(delimiter);
    out.append(row[static_cast<std::size_t>(i)]);
  }
  return out;
}

// Chooses the date in field 3 for a spot whose time may lie on the other side of midnight from the
// clock. The two scales differ: t is hhmm, m is minutes of the day, so t = 2355 is minute 1435,
// and m = 1429 is 23:49. A spot of 2358 handled at minute 3 gets EnglishDate(1), one of 0002
// handled at minute 1437 gets EnglishDate(-1).
void Feeds::CheckSkimmerSpotTime(const FeedSpot& spot) {
  core::IgnoreFaults([&] {
    const int t = static_cast<int>(core::Val(spot.timeText));
    const int m = node_.utc.MinuteOfDay;
    std::string& field = Row()[3];
    core::Dates& dates = node_.core.dates;
    if (t >= 2355) {
      if (m >= 1429) {
        SetField(field, node_.utc.TodayDate);
      } else if (m < 6) {
        SetField(field, dates.EnglishDate(1));
      }
    } else if (t < 6) {
      if (m < 12) {
        SetField(field, node_.utc.TodayDate);
      } else if (m > 1428) {
        SetField(field, dates.EnglishDate(-1));
      } else {
        SetField(field, dates.EnglishDate(1));
      }
    } else {
      SetField(field, node_.utc.TodayDate);
    }
  });
}

// Runs between DxSplitter and OkSendSpot; on false, from a failed check or a fault,
// ProcessSkimmerFeedLine drops the line. The row is filled first, because the QZ11 line and both
// "DX de" lines are made from its fields.
bool Feeds::MakeSkimmerSpots(FeedSpot& spot) {
  return core::Trap(
      node_.core.errors, "MakeSkimmerSpots ", false,
      [&] {
        geo::Lookup& lookup = node_.geo.lookup;
        verify::Verify& verify = node_.verify;
        const std::size_t s = static_cast<std::size_t>(lookup.LookupSlot);
        FeedSlotState& state = Slots.at(s);
        FeedRow& row = FeedSlotTable.at(s);
        geo::LookupSlotData& slot = lookup.Slot();

        // 1-2. the spotter; a repeat of the slot's last spotter costs no lookup
        std::string supplied;
        if (!verify.CheckSkimmerSpotter(spot, supplied)) return false;
        SetField(row[1], spot.freqText);
        SetField(row[6], spot.spotter + "-#");
        SetField(row[12], slot.OriginItu);
        SetField(row[13], slot.OriginCq);
        // An empty grid leaves field 19 as it was, a blank one empties it, any other is written.
        if (!state.SpotterGrid.empty()) SetField(row[19], BeginsWithBlank(state.SpotterGrid) ? "" : state.SpotterGrid);

        // 3. the DX call
        if (!verify.BadCwSkDx(spot)) return false;
        link::Link& link = node_.link;
        link::Stream& stream = link.Row(link.CurrentStream);
        // Reached only when both the spotter and the DX check have passed, so a refused line does
        // not reset the count here.
        stream.StreamIdleCount = 0;

        // 5-8. the row
        if (row[0].empty()) row[0] = "QZ11";
        SetField(row[2], spot.dx);
        CheckSkimmerSpotTime(spot);
        SetField(row[4], spot.timeText);
        SetField(row[5], spot.comment);
        row[7] = "1";
        SetField(row[10], slot.DxItu);
        SetField(row[11], slot.DxCq);
        // Anything but two characters becomes two blanks, which the next line writes as an empty
        // field 14.
        if (slot.DxState.size() != 2) slot.DxState = "  ";
        SetField(row[14], BeginsWithBlank(slot.DxState) ? "" : slot.DxState);
        SetField(row[9], stream.Callsign);
        SetField(row[20], std::to_string(spot.flags));

        // 9. the DX position, once per new DX call of the slot
        if (spot.dx != state.LastBuiltDx) {
          // Has to follow the writes above, since it empties fields 10, 11 and 14 that they have
          // just filled.
          if (slot.DxPrefix == "QQ") {
            state.DxPosition.clear();
            row[10].clear();
            row[11].clear();
            row[14].clear();
            row[16].clear();
          } else if (!spot.dxGrid.empty() && !BeginsWithBlank(spot.dxGrid)) {
            // A grid given with the spot goes first, then the state's position for K and VE, then
            // the slot's own DxLatLong.
            state.DxPosition = node_.geo.GridToLatLong(spot.dxGrid);
          } else {
            if (spot.dxGrid.empty()) spot.dxGrid = "    ";
            if ((slot.DxPrefix == "K" || slot.DxPrefix == "VE") && !slot.DxState.empty() &&
                !BeginsWithBlank(slot.DxState) && slot.DxStateIndex > 0 &&
                static_cast<std::size_t>(slot.DxStateIndex) < node_.geo.usdb.StateTable.size()) {
              state.DxPosition = node_.geo.usdb.StateTable[static_cast<std::size_t>(slot.DxStateIndex)].Position;
            } else {
              state.DxPosition = slot.DxLatLong;
            }
          }
        }
        // Outside the block on purpose of repeats: the same DX call again takes the position kept
        // in the slot's state.
        SetField(row[21], state.DxPosition);

        // 11-13. the lines
        spot.qz11Line = JoinQZ11(22, "^");
        spot.qz11Line += kCrLf;
        const spots::FrequencyTexts f = spots::MakeFrequencyTexts(spot.freqText);
        spot.dxDeLine1 = FeedDxDeLine(row[6], f.T1, spot.dx, row[5]);
        spot.dxDeLine2 = FeedDxDeLine(row[6], f.T2, spot.dx, row[5]);

        // 14-16.
        link.ItemKind = 2;
        slot.DxCall = spot.dx;
        slot.DxLocator = spot.dxGrid;
        slot.OriginLocator = state.SpotterGrid;
        spot.commentUpper = row[5];
        // toupper is defined only for unsigned char values and EOF, hence the inner cast.
        for (char& c : spot.commentUpper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        node_.nodes.LastHopFlag = true;
        state.LastSkDxGrid = spot.dxGrid;
        // Set after all the work, so a fault on the way leaves the old call here and the next spot
        // of this DX works out the position again.
        state.LastBuiltDx = spot.dx;
        return true;
      },
      [](const std::exception&) { return std::string(" handler incomplete "); });
}

}  // namespace qz::feeds

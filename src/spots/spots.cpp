/*
 * Builds the texts of the spot in hand, works out its time and position, and renders stored spots
 * on request. The methods pass results through members: MakeFrequencyTexts has to run before
 * BuildRecordTexts and BuildNodeLines, which read the frequency texts, and ResetCustomLineCache
 * before the per-user lines of a new spot. Rendering for one user is trapped, so a fault there is
 * reported and yields an empty or partial result instead of ending the fan-out.
 */
#include "spots/spots.h"

#include "app/node.h"
#include "spots/old_spot.h"

namespace qz::spots {

namespace {

// Minutes from 1 January 1970 to 31 December 2004, the day numbered 0.
constexpr std::int64_t kUnixToDayZeroMinutes = 18407520;

// A field the sentence lacks reads as empty. The view points into fields and lasts only while that
// array is unchanged.
std::string_view At(const core::StringArray& fields, std::size_t i) {
  return i < fields.size() ? std::string_view(fields[i]) : std::string_view();
}

}  // namespace

Spots::Spots(Node& node) : node_(node), peakSave_(node.loop, kPeakSaveDelayMs) {
  peakSave_.OnTick([this] { SavePeaksNow(); });
}

void Spots::PeaksChanged() {
  if (!peakSave_.Enabled()) peakSave_.Enabled(true);
}

// The timer's enabled state doubles as the mark of an unsaved peak, so a call with nothing pending
// writes nothing.
void Spots::SavePeaksNow() {
  if (!peakSave_.Enabled()) return;
  peakSave_.Enabled(false);
  node_.config.SaveCfg();
}

void Spots::MakeFrequencyTexts() {
  if (SpotPc11Fields.size() < 2) SpotPc11Fields.resize(2);
  FrequencyTexts t = spots::MakeFrequencyTexts(SpotPc11Fields[1]);
  FreqText1 = std::move(t.T1);
  FreqText2 = std::move(t.T2);
}

void Spots::BuildRecordTexts() {
  // The bit must be set before BuildRecordLines, which takes the flags as an argument.
  if (SkimmerSpotKind == 1) SpotFlags |= 2;
  BuildRecordLines(QZ11Record, SpotFlags, At(SpotPc11Fields, 4), At(SpotPc11Fields, 6), SpotFileLine,
                   QZ11Line);
  BuildDxDeLines(QZ11Record[6], FreqText1, FreqText2, QZ11Record[2], QZ11Record[5], DxDeLine1, DxDeLine2);
}

void Spots::BuildNodeLines(bool isPc61) {
  spots::BuildNodeLines(node_.nodes.LastHopFlag, isPc61, SpotPc11Fields, SpotPc61Fields, FreqText1,
                        Pc11Line, Pc61Line, Pc61AddrLine);
}

void Spots::SpotTimeToMinutes(std::string_view date, int minuteOfDay) {
  // The day is reused only for the very same date text: "5-Mar-2024" is not a day of
  // "15-Mar-2024", although the one text contains the other.
  if (date == cachedDate_) {
    if (minuteOfDay == cachedMinute_) return;
  } else {
    cachedDate_.assign(date);
    std::string text(date);
    cachedDayMinutes_ = std::int64_t{node_.core.dates.ConvertDate2Julian(text)} * 1440;
  }
  cachedMinute_ = minuteOfDay;
  // Day 1 at minute 90 gives 1440 + 90 = 1530 minutes, and (1530 + 18407520) * 60 = 1104543000
  // Unix seconds, 01:30 on 1 January 2005.
  SpotMinutes = cachedDayMinutes_ + minuteOfDay;
  SpotUnixSeconds = (SpotMinutes + kUnixToDayZeroMinutes) * 60;
}

void Spots::ResetCustomLineCache() {
  customLines.ResetCustomLineCache(SidesFromLookup(node_.geo.lookup), SpotTimeText);
}

const std::string& Spots::BuildCustomSpot2(std::string_view baseLine, bool lineEnd, SpotUser& user) {
  const std::string* line = core::Trap(
      node_.core.errors, "BuildCustomSpot2", static_cast<const std::string*>(&emptyLine_),
      [&] { return &customLines.BuildCustomSpot2(baseLine, lineEnd, user.Width, user.UserFlags); },
      [](const std::exception& e) { return core::Describe(e); });
  return *line;
}

std::string Spots::SpotPositionText() {
  return core::Trap(
      node_.core.errors, "SpotPositionText", std::string(),
      [&] {
        geo::Lookup& lookup = node_.geo.lookup;
        geo::LookupSlotData& slot = lookup.Slot();
        if (!slot.OriginLocator.empty() && slot.OriginLocator.front() != ' ') {
          return node_.geo.GridToLatLong(slot.OriginLocator);
        }
        // This changes the shared lookup slot: an empty locator becomes four blanks, which the
        // test above also takes for no locator.
        if (slot.OriginLocator.empty()) slot.OriginLocator = "    ";
        if (lookup.DxCountryIndex == 0) return std::string();
        if (slot.DxPrefix != "K" && slot.DxPrefix != "VE") return slot.DxLatLong;
        if (!slot.DxState.empty() && slot.DxState.front() != ' ') {
          // For K and VE the state's position is preferred to the country's. An index outside the
          // table makes at() throw, and the trap then returns an empty text.
          return node_.geo.usdb.StateTable.at(static_cast<std::size_t>(slot.DxStateIndex)).Position;
        }
        return slot.DxLatLong;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

std::string Spots::OldSpot(int index, SpotUser& user) {
  std::string result;
  std::string stored;
  core::TrapVoid(
      node_.core.errors, "OldSpot",
      [&] {
        EnsureSpotStore();
        stored = node_.bulletins.SpotStore.Record(index);
        const std::string& record = stored;
        if (user.SpotFormat != 0) {
          result = record;
          return;
        }
        // Kept because FormatOldSpot may correct user.Width; only a real change is sent on and
        // stored. As result is assigned first, a fault in that sending still returns the finished
        // line.
        const int before = user.Width;
        result = FormatOldSpot(record, HistoryDxDeLayout, HistoryTwoDecimals, user.UserFlags, user.Width,
                               SidesFromLookup(node_.geo.lookup), customLines);
        if (!HistoryDxDeLayout && user.Width != before) {
          node_.link.SendToWinsockQuiet("2\x03" + std::to_string(user.Stream) + "\x03" + std::to_string(user.Width));
          node_.filters.UpdateUserSettings(user.Callsign, "WIDTH^^" + std::to_string(user.Width), false);
        }
      },
      [&](const std::exception& e) {
        return " User = " + user.Callsign + " UserWidth = " + std::to_string(user.Width) +
               " index " + std::to_string(index) + " " + core::Describe(e);
      });
  return result;
}

void Spots::EnsureSpotStore() {
  bulletins::SpotStoreRing& store = node_.bulletins.SpotStore;
  if (!store.Dimensioned()) store.Dimension(node_.settings.MaxSpots);
}

}  // namespace qz::spots

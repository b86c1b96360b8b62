/*
 * Builds the text line of one spot for given user settings and caches it, so that users with the
 * same settings share a string. ResetCustomLineCache takes the spot's sides and time and has to
 * run before the first BuildCustomSpot2 of each spot, because neither is part of the cache key.
 * BuildCustomSpot2 looks up the base line and a key made from the settings; on a miss, Build lays
 * the line out from pieces that GetPiece makes once per spot.
 */
#include "spots/custom_line.h"

#include "geo/lookup.h"
#include "spots/spot_lines.h"

namespace qz::spots {

namespace {

bool StateKnown(std::string_view state) { return !state.empty() && state.front() != ' '; }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Four columns: a two-digit zone as blank, zone, blank; a one-digit zone as two blanks,
// zone, blank.
std::string ZonePiece(std::string_view text, int number) {
  std::string zone(Trimmed(text));
  // Blank text falls back on the number: blank with 14 gives " 14 ".
  if (zone.empty()) zone = std::to_string(number);
  if (zone.size() >= 2) return " " + zone.substr(0, 2) + " ";
  return "  " + zone + " ";
}

}  // namespace

int FitLineWidth(int width) {
  if (width == kDefaultWidth) return width;
  // Too narrow gives the default rather than 45, too wide is cut to the limit: 44 becomes
  // kDefaultWidth, 200 becomes 130.
  if (width < 45) return kDefaultWidth;
  if (width > 130) return 130;
  return width;
}

SpotSides SidesFromLookup(const geo::Lookup& lookup) {
  // An out-of-range slot number falls back to slot 0. Texts come from the slot, while country
  // indexes and zone numbers come from the lookup itself.
  const int index = lookup.LookupSlot >= 0 && lookup.LookupSlot < geo::Lookup::kSlots ? lookup.LookupSlot : 0;
  const geo::LookupSlotData& slot = lookup.Slots[static_cast<std::size_t>(index)];
  SpotSides s;
  s.Dx.Prefix = slot.DxPrefix;
  s.Dx.Country = lookup.DxCountryIndex;
  s.Dx.Cq = slot.DxCq;
  s.Dx.Itu = slot.DxItu;
  s.Dx.CqNumber = lookup.DxCqNumber;
  s.Dx.ItuNumber = lookup.DxItuNumber;
  s.Dx.State = slot.DxState;
  s.Dx.Locator = slot.DxLocator;
  s.Spotter.Prefix = slot.OriginPrefix;
  s.Spotter.Country = lookup.OriginCountryIndex;
  s.Spotter.Cq = slot.OriginCq;
  s.Spotter.Itu = slot.OriginItu;
  s.Spotter.CqNumber = lookup.OriginCqNumber;
  s.Spotter.ItuNumber = lookup.OriginItuNumber;
  s.Spotter.State = slot.OriginState;
  s.Spotter.Locator = slot.OriginLocator;
  return s;
}

void CustomLineBuilder::ResetCustomLineCache(const SpotSides& sides, std::string_view spotTimeText) {
  sides_ = sides;
  time_.assign(spotTimeText);
  // Only the keys recorded in used are set back to -1, which readies each table for another base
  // line without sweeping it whole.
  for (std::size_t b = 0; b < baseCount_; ++b) {
    for (std::uint16_t key : bases_[b].used) bases_[b].line[key] = -1;
    bases_[b].used.clear();
  }
  baseCount_ = 0;
  used_ = 0;
  for (Piece& p : pieces_) p.built = false;
}

CustomLineBuilder::AddOn CustomLineBuilder::AddOnOf(std::uint32_t userFlags) {
  // The tests run in order of precedence: with both the state and the grid flag set, the state is
  // shown.
  if (userFlags & kFlagDxSqth) return kSqth;
  if (userFlags & kFlagUsState) return kState;
  if (userFlags & kFlagDxGrid) return kGrid;
  if (userFlags & kFlagDxCq) return kCq;
  if (userFlags & kFlagDxItu) return kItu;
  return kNone;
}

int CustomLineBuilder::BaseIndex(std::string_view baseLine) {
  for (std::size_t i = 0; i < baseCount_; ++i) {
    if (bases_[i].text == baseLine) return static_cast<int>(i);
  }
  if (baseCount_ == bases_.size()) bases_.emplace_back();
  bases_[baseCount_].text.assign(baseLine);
  return static_cast<int>(baseCount_++);
}

const CustomLineBuilder::Piece& CustomLineBuilder::GetPiece(PieceId id) {
  Piece& p = pieces_[id];
  // When shown is false, text may still hold an earlier spot's value, so callers test shown first.
  if (p.built) return p;
  const SideValues& dx = sides_.Dx;
  const SideValues& sp = sides_.Spotter;
  switch (id) {
    case kDxPrefix:
      p.shown = dx.Country != 0;
      if (p.shown) p.text = " " + dx.Prefix + " ";
      break;
    case kSpotterPrefix:
      p.shown = sp.Country != 0;
      if (p.shown) p.text = " " + sp.Prefix;
      break;
    case kDxState:
      p.shown = StateKnown(dx.State);
      if (p.shown) {
        std::string two = dx.State.substr(0, 2);
        two.resize(2, ' ');
        p.text = " " + two + " ";
      }
      break;
    case kSpotterState:
      p.shown = StateKnown(sp.State);
      if (p.shown) p.text = " " + sp.State;
      break;
    case kDxLocator:
      p.shown = !dx.Locator.empty();
      if (p.shown) p.text = " " + dx.Locator.substr(0, 5);
      break;
    case kSpotterLocator:
      p.shown = !sp.Locator.empty();
      if (p.shown) p.text = " " + sp.Locator.substr(0, 4);
      break;
    case kDxCq:
      p.shown = dx.CqNumber != 0;
      if (p.shown) p.text = ZonePiece(dx.Cq, dx.CqNumber);
      break;
    case kDxItu:
      p.shown = dx.ItuNumber != 0;
      if (p.shown) p.text = ZonePiece(dx.Itu, dx.ItuNumber);
      break;
    case kSpotterCq:
      p.shown = !sp.Cq.empty();
      if (p.shown) p.text = " " + sp.Cq;
      break;
    case kSpotterItu:
      // Shown by its text, for every user of the spot alike.
      p.shown = !sp.Itu.empty();
      if (p.shown) p.text = " " + sp.Itu;
      break;
    case kPieceCount:
      break;
  }
  p.built = true;
  return p;
}

void CustomLineBuilder::Build(std::string& line, std::string_view baseLine, bool lineEnd, int width,
                              AddOn addOn, bool beep) {
  line.assign(static_cast<std::size_t>(width), ' ');
  WriteAt(line, 1, baseLine);
  // The line comes back empty here, without beep or line end, and is cached like any other.
  if (sides_.Dx.CqNumber == 0 && sides_.Dx.Prefix == "K") {
    line.clear();
    return;
  }

  if (addOn != kNone) {
    // Both tables are indexed by the AddOn value, so their order must follow the enum.
    static constexpr PieceId kDxPiece[] = {kDxPrefix, kDxPrefix, kDxState, kDxLocator, kDxCq, kDxItu};
    static constexpr PieceId kSpotterPiece[] = {kSpotterPrefix, kSpotterPrefix, kSpotterState,
                                                kSpotterLocator, kSpotterCq, kSpotterItu};
    const Piece& spotter = GetPiece(kSpotterPiece[addOn]);
    if (spotter.shown) line += spotter.text;
    const Piece& dx = GetPiece(kDxPiece[addOn]);
    if (dx.shown) {
      // At width 80 the prefix "DL" makes " DL ", four long, and starts in column 72, so its L
      // falls in column 74.
      const int length = static_cast<int>(dx.text.size());
      // Every DX item ends in column width - 6; the locator's fifth character falls on
      // the blank before the time and is covered by it.
      const int column = addOn == kSqth ? width - (length + 4) : addOn == kGrid ? width - 10 : width - 8;
      WriteAt(line, column, dx.text);
    }
  }

  WriteAt(line, width - 5, " ");
  WriteAt(line, width - 4, time_);
  // Trimming comes before the beep and the line end, which would otherwise hide the trailing
  // blanks.
  if (!line.empty() && line.back() == ' ') {
    const std::size_t last = line.find_last_not_of(' ');
    line.erase(last == std::string::npos ? 0 : last + 1);
  }
  if (beep) line += '\x07';
  if (lineEnd) line += kCrLf;
}

// The fitted width is written back to the caller. The returned string's slot is reused after the
// next ResetCustomLineCache, so the reference must not be kept past it.
const std::string& CustomLineBuilder::BuildCustomSpot2(std::string_view baseLine, bool lineEnd, int& width,
                                                       std::uint32_t userFlags) {
  width = FitLineWidth(width);
  const AddOn addOn = AddOnOf(userFlags);
  const bool beep = (userFlags & kFlagBeep) != 0;
  // Each combination gets its own number: the factor 6 leaves room for the add-on, the two factors
  // of 2 for beep and line end. Width 80, add-on 2, no beep and a line end give ((480 + 2) * 2 +
  // 0) * 2 + 1 = 1929.
  const int key = ((width * 6 + addOn) * 2 + (beep ? 1 : 0)) * 2 + (lineEnd ? 1 : 0);
  Base& base = bases_[static_cast<std::size_t>(BaseIndex(baseLine))];
  const std::int32_t known = base.line[static_cast<std::size_t>(key)];
  if (known >= 0) return lines_[static_cast<std::size_t>(known)];
  if (used_ == lines_.size()) lines_.emplace_back();
  std::string& line = lines_[used_];
  base.line[static_cast<std::size_t>(key)] = static_cast<std::int32_t>(used_++);
  base.used.push_back(static_cast<std::uint16_t>(key));
  Build(line, baseLine, lineEnd, width, addOn, beep);
  return line;
}

}  // namespace qz::spots

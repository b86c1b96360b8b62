#pragma once
// The SET keyword table as data. Its 112 rows are tried in their written order and the
// first row the typed keyword selects wins, so the order is part of the language: SET/DX
// is DX_ANNOUNCEMENTS, SET/SKIMM is SKIMMERSPOTS (a sysop types SKIMMERN for SKIMMERNOK),
// SET/GRID is GRID and never GRIDSQUARE. The keywords NOCWPOTS and NORTTYPOTS keep the
// spelling the command has always had, so NOCW and NORT select them. NOCWPOTS also answers
// to NOCWSPOTS, which users type and UNSET/CWSPOTS asks for; NORTTYSPOTS is longer than
// its keyword and selects nothing.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "app/settings.h"

namespace qz::commands {

enum class SetAction : std::uint8_t {
  // filters, band-mode masks and presets
  Contest,
  Dxbm,
  DxBandMode,
  Filters,
  NoFilters,
  // option bits
  Resolution,
  Option,        // op on bit, then reply or show
  ClientFormat,  // arg: the spot format; reply when given
  // connection
  Width,
  Page,  // PAGE and LANG: accepted, nothing changes
  DxArpc,
  Prompt,
  NodeRecord,
  // station data
  HomeNode,
  Qra,  // QRA and GRID
  Name,
  Qth,
  Location,
  // sysop entries
  ListAdd,
  ListRemove,
  ListRemoveAsTyped,  // the item keeps its case and any "/" in it
  Equals,
  StateAdd,
  GridSquare,
  NoGridSquare,
};

// What an option word does to its bit.
enum class BitOp : std::uint8_t {
  None,
  Set,
  Clear,        // also clears bits 30 and 31 (see kFullOptionMask)
  SetAddOn,     // sets the bit and clears the other extra-field bits
  ClearAddOns,  // clears every extra-field bit
};

struct SetRow {
  int entry;  // 1..112, the row's number in the table
  std::string_view keyword;
  int minimum;  // characters of the abbreviation; 0: the whole keyword only
  SetAction action;
  BitOp op = BitOp::None;
  std::uint32_t bit = 0;
  std::string_view reply = {};  // the confirmation line, without its CRLF
  std::string_view show = {};   // the SHOW command run instead of a reply
  app::StringList app::Settings::*list = nullptr;
  int arg = 0;
  // The keyword segment must hold at least this many blank-separated words.
  std::size_t minWords = 0;
  // A second spelling of the keyword, taken with the same minimum.
  std::string_view alsoKeyword = {};
};

inline constexpr int kLastPlainEntry = 7;   // WIDTH: the rows up to here prompt for themselves
inline constexpr int kLastUserEntry = 80;   // the rows after it are the sysop's
inline constexpr int kLastEntry = 112;

std::span<const SetRow> SetTable();

// The first row among entries first..last that the upper-cased keyword selects, given the
// number of blank-separated words of the keyword segment; nullptr when none does.
const SetRow* FindSetEntry(std::string_view keyword, std::size_t segmentWords, int first,
                           int last);

}  // namespace qz::commands

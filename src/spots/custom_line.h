#pragma once
// The "DX de" line of one user: the spot's 66-column base line fitted to the user's line
// width, with his frequency resolution, at most one add-on (country prefix, state,
// locator, CQ or ITU zone of the DX station, with the same item of the spotter after the
// line), the spot's time in the last five columns and an optional bell.
//
// The fan-out asks for a line per user, thousands of times per spot, but the line depends
// only on the spot and on (base line, width, add-on, bell, line end). So each distinct
// line is built once per spot and handed out by reference after that; the piece texts of
// the add-ons are built once per spot as well.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace qz::geo {
class Lookup;
}

namespace qz::spots {

// The UserFlags bits the line reads.
inline constexpr std::uint32_t kFlagBeep = 0x100;
inline constexpr std::uint32_t kFlagDxCq = 0x200;
inline constexpr std::uint32_t kFlagDxItu = 0x400;
inline constexpr std::uint32_t kFlagTwoDecimals = 0x800;
inline constexpr std::uint32_t kFlagDxSqth = 0x1000;
inline constexpr std::uint32_t kFlagDxGrid = 0x2000;
inline constexpr std::uint32_t kFlagUsState = 0x4000;
inline constexpr std::uint32_t kAddOnMask = 0x7600;

inline constexpr int kDefaultWidth = 75;

// The width a line is built for: 75 as it is, else clamped to 45..130 with anything
// below 45 taken as 75. The caller stores the corrected width back.
int FitLineWidth(int width);

// What one side of the spot's lookup shows in the add-ons.
struct SideValues {
  std::string Prefix;   // country prefix
  int Country = 0;      // country index; 0: no country
  std::string Cq, Itu;  // zones as texts
  int CqNumber = 0, ItuNumber = 0;  // 0: no zone
  std::string State;    // abbreviation; known when not empty and not beginning with a blank
  std::string Locator;
};
struct SpotSides {
  SideValues Dx;
  SideValues Spotter;
};
// The sides as the current lookup slot and the last lookup left them.
SpotSides SidesFromLookup(const geo::Lookup& lookup);

class CustomLineBuilder {
 public:
  // Starts a new spot: every piece and line of the spot before is forgotten (their
  // buffers are kept for the next spot).
  void ResetCustomLineCache(const SpotSides& sides, std::string_view spotTimeText);

  // The line for a user with these UserFlags and this line width, built from the base
  // line (DxDeLine2 for users with two decimals, else DxDeLine1). width is corrected in
  // place when out of range. An empty line means the spot is not shown to plain users (a
  // "K" DX without CQ zone). The reference stays valid until the next reset.
  const std::string& BuildCustomSpot2(std::string_view baseLine, bool lineEnd, int& width,
                                      std::uint32_t userFlags);

  // How many distinct lines the current spot has needed so far.
  std::size_t LinesBuilt() const { return used_; }

 private:
  enum AddOn : std::uint8_t { kNone, kSqth, kState, kGrid, kCq, kItu };
  // Each distinct line sits in lines_; a base line's table maps every (width, add-on,
  // bell, line end) to its line there, so a further user costs one index look-up.
  static constexpr int kKeys = 131 * 6 * 2 * 2;
  struct Base {
    std::string text;
    std::vector<std::int32_t> line = std::vector<std::int32_t>(kKeys, -1);
    std::vector<std::uint16_t> used;  // the keys set for the current spot
  };
  struct Piece {
    bool built = false;
    bool shown = false;
    std::string text;
  };
  enum PieceId : std::uint8_t {
    kDxPrefix, kSpotterPrefix, kDxState, kSpotterState, kDxLocator, kSpotterLocator,
    kDxCq, kDxItu, kSpotterCq, kSpotterItu, kPieceCount
  };

  static AddOn AddOnOf(std::uint32_t userFlags);
  int BaseIndex(std::string_view baseLine);
  const Piece& GetPiece(PieceId id);
  void Build(std::string& line, std::string_view baseLine, bool lineEnd, int width, AddOn addOn,
             bool beep);

  SpotSides sides_;
  std::string time_;
  std::vector<Base> bases_;
  std::size_t baseCount_ = 0;
  std::deque<std::string> lines_;  // a deque: lines handed out stay where they are as it grows
  std::size_t used_ = 0;
  Piece pieces_[kPieceCount];
};

}  // namespace qz::spots

#pragma once
// How a spot comment is read for locators. VHF operators write the two stations'
// locators in many forms (JO22<>JN33, JO22 ES JN33, FM JO22, >JN33, 559 IN JN33); the
// reader decides which locator belongs to which side. Reading is pure; the learning that
// follows (three sightings before a locator is trusted) lives in Geo::GridByComments.
#include <optional>
#include <string>
#include <string_view>

namespace qz::geo {

// The comment upper-cased and trimmed, double blanks squeezed, then the replacement
// table applied until no entry occurs (")" to ">", ":ES:" to "<>", ...).
std::string NormaliseGridComment(std::string_view comment);

// A word that links two locators: "<>", "ES", "-", a number, "<SAT>", ...
bool IsGridSeparator(std::string_view word);

enum class GridSide { None, Dx, Spotter };

// What a comment says, given the DX and spotter locators known so far ("JJ00" marks an
// open side).
struct CommentReading {
  enum class Kind {
    Nothing,
    Candidate,      // side, grid
    Pair,           // grid and second, in the order of the comment
    ClearPending,   // side: the locator was confirmed, its pending candidate goes
    RdaIota,        // word ("RDA" or "IOTA"): the DX locator is a district, not a place
  };
  Kind kind = Kind::Nothing;
  GridSide side = GridSide::None;
  std::string grid;
  std::string second;
  std::string word;
  // Locators the reader showed in the DX (33) and spotter (34) entries as it went.
  std::optional<std::string> showDx;
  std::optional<std::string> showSpotter;
};

CommentReading ReadGridComment(std::string_view comment, std::string_view dx,
                               std::string_view spotter);

// Which side a pair of comment locators teaches, by the pair table.
struct PairResult {
  GridSide side = GridSide::None;
  std::string grid;
  bool bothKnown = false;  // the entries first show the slot's position data
  bool noneMatches = false;  // both known and neither locator is one of them
};
PairResult AssignPair(std::string_view g1, std::string_view g2, std::string_view dx,
                      std::string_view spotter);

}  // namespace qz::geo

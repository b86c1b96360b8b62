#pragma once
// ITU zones of the US states and Canadian provinces that lie across a zone boundary: the
// locator of a station tells which side it is on.
#include <cstdint>
#include <string_view>

namespace qz::geo {

// When a rule for the state (a StateTable row) matches the locator, sets zone and
// answers True; otherwise leaves zone alone and answers False. A locator longer than four
// characters is judged by its first four.
bool GetItuZoneByStateGrid(int stateIndex, std::string_view locator, std::int32_t& zone);

}  // namespace qz::geo

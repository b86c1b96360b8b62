#pragma once
// SH/TIME and SH/HEADING: the local standard time at a station from the country file's
// UTC offsets, and heading and distance from the user to a locator, to what a station
// announced for itself, to its known locator and to its country. The handlers are
// members of Geo; this header holds the guard they share with SH/STATION.
#include <string_view>

namespace qz::geo {

// Whether a text typed after a command may name a station's user file: 3 to 20
// characters, only "A".."Z", "0".."9", "/" and "-", beginning with a letter or digit.
// The file name is built from the call, so anything else ("..", a path separator, a
// control byte) must never get that far.
bool IsCallForUserFile(std::string_view call);

}  // namespace qz::geo

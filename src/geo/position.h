#pragma once
// The three forms of a position and the maths between them. A Maidenhead locator (two
// field letters, two square digits), the six-word LocationText in degrees and minutes
// ("52 30 N 1 15 W") and the LatLongText in decimal degrees ("51.5/-1"). Latitude is
// positive North and longitude positive WEST, as in the country file.
#include <optional>
#include <string>
#include <string_view>

#include "core/reporter.h"

namespace qz::geo {

struct LatLong {
  double latitude = 0;
  double longitude = 0;  // positive West
};

// Latitude and longitude in their shortest decimal forms joined by "/".
std::string LatLongText(double latitude, double longitude);

// The centre of the square of a locator's first four characters. The letters are taken by
// their codes without a range check; nothing when the text is shorter than four or a
// square digit is not a digit.
std::optional<LatLong> LocatorCentre(std::string_view locator);

// The LatLongText of a locator's square centre, as GridToLatLong answers it: "0/0" for an
// empty locator, a blank-led one or one that does not convert; "" for a length other than
// 4 or 6.
std::string GridToLatLongText(std::string_view locator);

// Reads a LocationText: exactly six blank-separated words, degrees and minutes as decimal
// numbers, "N" North (anything else South), "W" West (anything else East). Latitudes
// within 0.2 degrees of a pole are moved to 89.8. A word that is not a number is logged
// (where "Loc2LatnLong)") and gives False; the latitude is written before the longitude
// is read.
bool Loc2LatnLong(std::string_view text, double& latitude, double& longitude,
                  core::Reporter& log);

// True for " ^ ^" followed by a plausible LocationText: eight words, hemisphere letters
// N/S and W/E, degrees and minutes in range by their leading numbers.
bool IsValidLocation(std::string_view text);

// The 4-character locator of a LocationText; a position on the line between two squares
// belongs to the square north and east of it. False (locator unchanged) for another
// number of words, bad hemisphere letters or a position outside the grid.
bool GridSqCalculator(std::string_view text, std::string& locator, core::Reporter& log);

// Great-circle heading and distance, each rounded to a whole number.
struct Heading {
  int degrees = 0;  // 0..359
  int km = 0;
  int miles = 0;
};

// From point 1 to point 2, by the node's long-standing formula (pi taken as 3.141592,
// Earth radius 6372.8 km / 3959.871 miles).
Heading GreatCircle(double latitude1, double longitude1, double latitude2, double longitude2);

// The texts a heading line prints: degrees right-aligned in 3, distances in 5 characters.
std::string HeadingColumn(int degrees);
std::string DistanceColumn(int distance);

}  // namespace qz::geo
